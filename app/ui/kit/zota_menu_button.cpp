#include "app/ui/kit/zota_menu_button.h"

#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_theme.h"

#include <QMenu>

#include <algorithm>
#include <QPainter>
#include <QWidgetAction>

namespace zota {

ZotaMenuEntry rewriteMenuEntry(const ZotaMenuEntry& entry, const QVariant& initialValue) {
  const auto* plain = std::get_if<PlainMenuEntry>(&entry);
  if (!plain) return entry;
  if (!plain->enabled && plain->height < 44) return entry;
  if (!plain->value.isValid() && plain->text.isEmpty()) return entry;
  const bool selected = plain->checkable ? plain->checked : (plain->value.isValid() && plain->value == initialValue);
  return MenuActionItemSpec{plain->value, plain->text, plain->enabled, false, selected, std::nullopt};
}

ZotaMenuButton::ZotaMenuButton(ItemBuilder itemBuilder, QWidget* parent)
    : QToolButton(parent), itemBuilder_(std::move(itemBuilder)) {
  setCursor(Qt::PointingHandCursor);
  setAutoRaise(true);
  connect(this, &QToolButton::clicked, this, &ZotaMenuButton::openMenu);
}

void ZotaMenuButton::setMenuWidth(int minimum, int maximum) {
  minimumWidth_ = minimum;
  maximumWidth_ = maximum;
}

QList<ZotaMenuEntry> ZotaMenuButton::entries() const {
  QList<ZotaMenuEntry> result;
  if (!itemBuilder_) return result;
  for (const ZotaMenuEntry& entry : itemBuilder_()) result.append(rewriteMenuEntry(entry, initialValue_));
  return result;
}

QPoint ZotaMenuButton::menuPosition(int menuWidth) const {
  QPoint at = mapToGlobal(QPoint(0, height()));
  const QWidget* top = window();
  if (top && at.x() + menuWidth > top->mapToGlobal(QPoint(top->width(), 0)).x()) {
    at.setX(mapToGlobal(QPoint(width(), 0)).x() - menuWidth);
  }
  return at;
}

void ZotaMenuButton::openMenu() {
  if (menu_) menu_->deleteLater();
  menu_ = new QMenu(this);
  const AppThemeTokens tokens = appThemeTokensOf(this);
  menu_->setStyleSheet(QStringLiteral("QMenu { background: %1; border: 1px solid %2; border-radius: 8px; padding: 0px; }")
                           .arg(tokens.surfaceMuted.name(), tokens.border.name()));
  menu_->setMinimumWidth(minimumWidth_);
  menu_->setMaximumWidth(maximumWidth_);
  bool chose = false;
  for (const ZotaMenuEntry& entry : entries()) {
    auto* action = new QWidgetAction(menu_);
    if (const auto* spec = std::get_if<MenuActionItemSpec>(&entry)) {
      auto* item = new MenuActionItem;
      item->apply(*spec);
      connect(item, &MenuActionItem::chosen, this, [this, &chose](const QVariant& value) {
        chose = true;
        menu_->close();
        emit selected(value);
      });
      action->setDefaultWidget(item);
    } else if (const auto* plain = std::get_if<PlainMenuEntry>(&entry)) {
      auto* line = new QLabel(translateAppText(this, plain->text));
      line->setFixedHeight(plain->height);
      line->setContentsMargins(12, 0, 12, 0);
      line->setEnabled(plain->enabled);
      action->setDefaultWidget(line);
    } else {
      auto* gap = new QWidget;
      gap->setFixedHeight(std::get<MenuDivider>(entry).height);
      action->setDefaultWidget(gap);
    }
    menu_->addAction(action);
  }
  if (heightLimit_) menu_->setMaximumHeight(heightLimit_());
  emit opened();
  const QSize size(std::clamp(menu_->sizeHint().width(), minimumWidth_, maximumWidth_),
                   std::min(menu_->sizeHint().height(), menu_->maximumHeight()));
  QPoint at = menuPosition(size.width());
  if (opensAbove_) at.setY(mapToGlobal(QPoint(0, 0)).y() - size.height());
  menu_->exec(at);
  if (!chose) emit canceled();
}

}  // namespace zota

#include "moc_zota_menu_button.cpp"
