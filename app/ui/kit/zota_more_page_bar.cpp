#include "app/ui/kit/zota_more_page_bar.h"

#include "app/ui/icons/lucide_icon_view.h"
#include "app/ui/icons/lucide_icons.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/kit/zota_app_bar.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_theme.h"

#include <QEvent>
#include <QVBoxLayout>

namespace zota {

namespace {

const QString kShare = QStringLiteral("share");
const QString kReload = QStringLiteral("reload");

class MoreButton : public ZotaMenuButton {
 public:
  using ZotaMenuButton::ZotaMenuButton;

  void refresh() {
    setIcon(lucideIcon(lucide::ellipsis, appThemeTokensOf(this).textPrimary));
    setIconSize(QSize(24, 24));
    setToolTip(translateAppText(this, QStringLiteral("更多")));
    setAccessibleName(toolTip());
  }

 protected:
  void changeEvent(QEvent* event) override {
    ZotaMenuButton::changeEvent(event);
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange ||
        event->type() == QEvent::StyleChange) {
      refresh();
    }
  }
};

}  // namespace

ZotaMorePageBar::ZotaMorePageBar(ZotaMorePageBarOptions options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)) {
  setObjectName(QStringLiteral("zota-more-page-bar"));
  ZotaAppBarOptions bar;
  bar.title = options_.title;
  bar.actions = options_.actions;
  bar.foreground = tone::of(&AppThemeTokens::textPrimary);
  bar.background = tone::of(&AppThemeTokens::background);
  if (options_.onSaveOrShare || options_.onReload) {
    auto* more = new MoreButton([this] { return menuEntries(); });
    more->setObjectName(QStringLiteral("zota-more-page-bar-menu"));
    more->setFixedSize(24 + 2 * 8, 24 + 2 * 8);
    more->refresh();
    connect(more, &ZotaMenuButton::selected, this, &ZotaMorePageBar::choose);
    more_ = more;
    bar.actions.append(more);
  }
  bar_ = new ZotaAppBar(std::move(bar), this);
  bar_->titleText()->setMaximumLines(2);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(bar_);
  setFixedHeight(bar_->height());
}

QList<ZotaMenuEntry> ZotaMorePageBar::menuEntries() const {
  QList<ZotaMenuEntry> entries;
  // The header line: the title, never chosen.
  entries.append(MenuActionItemSpec{QVariant(), options_.title, false, false, false, std::nullopt});
  if (options_.onSaveOrShare) entries.append(MenuActionItemSpec{kShare, QStringLiteral("保存或分享")});
  if (options_.onReload) entries.append(MenuActionItemSpec{kReload, QStringLiteral("刷新")});
  return entries;
}

void ZotaMorePageBar::choose(const QVariant& value) {
  const QString chosen = value.toString();
  if (chosen == kShare && options_.onSaveOrShare) {
    options_.onSaveOrShare();
  } else if (chosen == kReload && options_.onReload) {
    options_.onReload();
  }
}

ZotaPagePadding::ZotaPagePadding(QWidget* child, int top, int bottom, QWidget* parent)
    : QWidget(parent), child_(child), top_(top), bottom_(bottom) {
  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(0);
  if (child_) layout->addWidget(child_);
  applyPadding();
}

int ZotaPagePadding::sidePaddingFor(int availableWidth) { return availableWidth < 0 || availableWidth > 699 ? 24 : 16; }

void ZotaPagePadding::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  applyPadding();
}

void ZotaPagePadding::applyPadding() {
  const int side = sidePaddingFor(width());
  layout()->setContentsMargins(side, top_, side, bottom_);
}

}  // namespace zota

#include "moc_zota_more_page_bar.cpp"
