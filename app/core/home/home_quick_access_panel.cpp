#include "app/core/home/home_quick_access_panel.h"

#include "app/ui/icons/lucide_icon_view.h"
#include "app/ui/kit/accessible_node.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/theme/app_theme.h"

#include <QEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace zota {

const std::array<HomeServiceTileRow, 14>& homeServiceTileTable() {
  static const std::array<HomeServiceTileRow, 14> table{{
      {HomeServiceCard::campusDirectory, u"政教信息", 58467},
      {HomeServiceCard::portal, u"统一门户", 57914},
      {HomeServiceCard::lernio, u"Lernio", 57908},
      {HomeServiceCard::campusLandmarks, u"QX生活", 58000},
      {HomeServiceCard::campusNavigation, u"校园导航", 58685},
      {HomeServiceCard::officialMap, u"官方地图", 57616},
      {HomeServiceCard::mis, u"MIS 教务", 58105},
      {HomeServiceCard::publicDirectory, u"公开目录", 58467},
      {HomeServiceCard::academicCalendar, u"校历", 58041},
      {HomeServiceCard::gradeReport, u"绩点", 58892},
      {HomeServiceCard::leaveApplication, u"请假申请", 58144},
      {HomeServiceCard::checkIn, u"打卡查看", 57881},
      {HomeServiceCard::ecard, u"eCard", 58903},
      {HomeServiceCard::pelkan, u"佩坎校园墙", 58381},
  }};
  return table;
}

HomeQuickAccessTile::HomeQuickAccessTile(HomeServiceTile tile, bool compact, QWidget* parent)
    : TapSurface(parent), tile_(std::move(tile)), compact_(compact) {
  setObjectName(QStringLiteral("home-quick-action-") + tile_.sourceTitle);
  setFill([](const AppThemeTokens&) { return QColor(Qt::transparent); });
  setBorder(nullptr);
  setRadius(appThemeTokensOf(parent).radiusS);
  setTappable(true);
  setFocusPolicy(Qt::StrongFocus);
  connect(this, &TapSurface::tapped, this, [this] {
    if (tile_.onTap) tile_.onTap();
  });
  icon_ = new LucideIconView(tile_.icon, 23, [](const AppThemeTokens& t) { return t.textSecondary; }, this,
                             LucideWeight::w300);
  const bool backEndText = !tile_.shownTitle.isEmpty();
  title_ = new ToneText(backEndText ? tile_.shownTitle : tile_.sourceTitle, compact_ ? 11 : 13, 400,
                        tone::of(&AppThemeTokens::textPrimary), this);
  title_->setTranslated(!backEndText);
  title_->setObjectName(QStringLiteral("home-service-title-") + tile_.sourceTitle);
  title_->setAlignment(compact_ ? Qt::AlignHCenter | Qt::AlignTop : Qt::AlignLeft | Qt::AlignVCenter);
  title_->setElideMode(Qt::ElideRight);
  title_->setMaximumLines(1);
  title_->setAttribute(Qt::WA_TransparentForMouseEvents);
  setTileWidth(compact_ ? 116 : 190);
  updateAccessibleNode();
}

void HomeQuickAccessTile::setTileWidth(int width) {
  scale_ = std::clamp(width / (compact_ ? 116.0 : 190.0), 0.9, 1.1);
  icon_->setIconSize(qRound((compact_ ? 23 : 20) * scale_));
  title_->setPixelSize((compact_ ? 11 : 13) * scale_);
  place();
}

int HomeQuickAccessTile::tileHeight() const {
  const int line = qRound(title_->font().pixelSize() * 1.5);
  if (compact_) return 10 + icon_->iconSize() + 6 + line + 10;
  return std::max(icon_->iconSize(), line) + 2 * 14;
}

void HomeQuickAccessTile::place() {
  const int line = qRound(title_->font().pixelSize() * 1.5);
  const int iconSize = icon_->iconSize();
  if (compact_) {
    icon_->move((width() - iconSize) / 2, 10);
    title_->setGeometry(4, 10 + iconSize + 6, std::max(0, width() - 8), line);
  } else {
    const int top = (height() - iconSize) / 2;
    icon_->move(14, top);
    const int left = 14 + iconSize + 10;
    title_->setGeometry(left, (height() - line) / 2, std::max(0, width() - left - 10), line);
  }
}

void HomeQuickAccessTile::resizeEvent(QResizeEvent* event) {
  TapSurface::resizeEvent(event);
  place();
}

void HomeQuickAccessTile::changeEvent(QEvent* event) {
  TapSurface::changeEvent(event);
  if (event->type() == QEvent::LanguageChange || event->type() == QEvent::ParentChange) updateAccessibleNode();
}

void HomeQuickAccessTile::updateAccessibleNode() {
  AccessibleNodeSpec node;
  node.role = QAccessible::Button;
  node.name = tile_.shownTitle.isEmpty() ? translateAppText(this, tile_.sourceTitle) : tile_.shownTitle;
  node.press = [this] { emit tapped(); };
  setAccessibleNode(this, std::move(node));
}

HomeQuickAccessPanel::HomeQuickAccessPanel(QList<HomeServiceTile> tiles, bool compact, QWidget* parent)
    : QWidget(parent), compact_(compact) {
  setObjectName(QStringLiteral("home-quick-access-panel"));
  for (HomeServiceTile& tile : tiles) tiles_ << new HomeQuickAccessTile(std::move(tile), compact, this);
  QSizePolicy policy(QSizePolicy::Preferred, tiles_.isEmpty() ? QSizePolicy::Fixed : QSizePolicy::Preferred);
  policy.setHeightForWidth(!tiles_.isEmpty());
  setSizePolicy(policy);
  if (tiles_.isEmpty()) setFixedHeight(0);
}

bool HomeQuickAccessPanel::shows(const QList<HomeServiceTile>& tiles, bool compact) const {
  if (compact != compact_ || tiles.size() != tiles_.size()) return false;
  for (qsizetype i = 0; i < tiles.size(); ++i) {
    const HomeServiceTile& shown = tiles_[i]->tile();
    if (shown.card != tiles[i].card || shown.icon != tiles[i].icon || shown.sourceTitle != tiles[i].sourceTitle ||
        shown.shownTitle != tiles[i].shownTitle)
      return false;
  }
  return true;
}

double HomeQuickAccessPanel::tileWidthFor(int panelWidth) const {
  const int n = tilesPerRow();
  return std::max(0.0, (panelWidth - (n - 1) * columnGap()) / double(n));
}

QSize HomeQuickAccessPanel::sizeHint() const {
  if (tiles_.isEmpty()) return {0, 0};
  return {400, heightForWidth(400)};
}

QSize HomeQuickAccessPanel::minimumSizeHint() const { return tiles_.isEmpty() ? QSize(0, 0) : QSize(0, 1); }

int HomeQuickAccessPanel::heightForWidth(int width) const {
  if (tiles_.isEmpty()) return 0;
  const int rows = int((tiles_.size() + tilesPerRow() - 1) / tilesPerRow());
  // Tile heights depend on the scale the width gives.
  const qreal scale = std::clamp(tileWidthFor(width) / (compact_ ? 116.0 : 190.0), 0.9, 1.1);
  const int line = qRound(qRound((compact_ ? 11 : 13) * scale) * 1.5);
  const int iconSize = qRound((compact_ ? 23 : 20) * scale);
  const int tileHeight = compact_ ? 10 + iconSize + 6 + line + 10 : std::max(iconSize, line) + 2 * 14;
  return 1 + kRuleGap + rows * tileHeight + (rows - 1) * rowGap();
}

void HomeQuickAccessPanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place();
}

void HomeQuickAccessPanel::place() {
  if (tiles_.isEmpty()) return;
  const double tileWidth = tileWidthFor(width());
  for (HomeQuickAccessTile* tile : tiles_) tile->setTileWidth(int(std::floor(tileWidth)));
  const int tileHeight = tiles_.first()->tileHeight();
  for (int i = 0; i < tiles_.size(); ++i) {
    const int row = i / tilesPerRow();
    const int column = i % tilesPerRow();
    const int x = int(std::round(column * (tileWidth + columnGap())));
    const int nextX = int(std::round(column * (tileWidth + columnGap()) + tileWidth));
    tiles_[i]->setGeometry(x, 1 + kRuleGap + row * (tileHeight + rowGap()), nextX - x, tileHeight);
  }
}

void HomeQuickAccessPanel::paintEvent(QPaintEvent*) {
  if (tiles_.isEmpty()) return;
  QPainter(this).fillRect(QRect(0, 0, width(), 1), appThemeTokensOf(this).border);
}

}  // namespace zota

#include "moc_home_quick_access_panel.cpp"
