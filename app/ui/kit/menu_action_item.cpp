#include "app/ui/kit/menu_action_item.h"

#include "app/ui/icons/lucide_icon_view.h"
#include "app/ui/kit/tone_text.h"

#include <QHBoxLayout>
#include <QPainter>

namespace zota {

QColor selectedTintColor(const AppThemeTokens& tokens) {
  const QColor over = tokens.primary;
  const QColor under = tokens.surface;
  const qreal a = 0.12;
  return QColor::fromRgbF(over.redF() * a + under.redF() * (1 - a), over.greenF() * a + under.greenF() * (1 - a),
                          over.blueF() * a + under.blueF() * (1 - a), 1.0);
}

MenuActionItem::MenuActionItem(QWidget* parent) : TapSurface(parent) {
  setFixedHeight(itemHeight);
  setRadius(5);
  setTransitionMilliseconds(0);
  auto color = [this](const AppThemeTokens&) { return contentColor(); };
  icon_ = new LucideIconView(0, 20, color, this);
  label_ = new ToneText(QString(), 17, 400, color, this);
  label_->setElideMode(Qt::ElideRight);
  label_->setMaximumLines(1);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 0, 12, 0);
  row->setSpacing(0);
  row->addWidget(icon_);
  row->addSpacing(11);
  row->addWidget(label_, 1);
  connect(this, &TapSurface::tapped, this, [this] {
    if (spec_.enabled) emit chosen(spec_.value);
  });
  apply({});
}

QColor MenuActionItem::contentColor() const {
  const AppThemeTokens tokens = appThemeTokensOf(this);
  if (!spec_.enabled) return tokens.textTertiary;
  if (spec_.destructive) return tokens.dangerForeground;
  if (spec_.selected) return tokens.primary;
  return tokens.textPrimary;
}

void MenuActionItem::apply(const MenuActionItemSpec& spec) {
  spec_ = spec;
  label_->setSourceText(spec.label);
  label_->setColorPicker([this](const AppThemeTokens&) { return contentColor(); });
  icon_->setVisible(spec.icon.has_value());
  if (spec.icon) icon_->setCodePoint(*spec.icon);
  if (QLayoutItem* gap = layout()->itemAt(1)) gap->spacerItem()->changeSize(spec.icon ? 11 : 0, 0);
  layout()->invalidate();
  setFill([this](const AppThemeTokens& tokens) { return spec_.selected ? selectedTintColor(tokens) : QColor(Qt::transparent); });
  setTappable(spec.enabled);
  setEnabled(spec.enabled);
  setAccessibleName(label_->translatedText());
  setAccessibleDescription(spec.selected ? QStringLiteral("selected") : QString());
  update();
}

void MenuActionItem::paintDecoration(QPainter& painter) {
  QColor line = appThemeTokensOf(this).border;
  line.setAlphaF(0.5);
  painter.fillRect(QRectF(0, height() - 0.5, width(), 0.5), line);
}

MenuActionItem* initMenuActionItem(MenuActionItem* item, const QString& label, const QVariant& value, bool enabled,
                                   bool destructive, bool selected, std::optional<char32_t> icon) {
  item->apply({value, label, enabled, destructive, selected, icon});
  return item;
}

}  // namespace zota

#include "moc_menu_action_item.cpp"
