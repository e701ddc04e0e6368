// The home screen's service tiles ("home-quick-access-panel"): a rule, then the tiles in rows of three
// (compact windows) or four. Tiles share the width equally and scale their icon and title with it, within
// 0.9 to 1.1 of their design size. The panel is an empty box while there are no tiles (the layout not yet
// loaded, or every tile hidden). UI thread only.
#pragma once

#include "app/ui/kit/tap_surface.h"
#include "app/ui/text/app_enumerations.h"

#include <QList>
#include <QString>

#include <array>
#include <functional>

namespace zota {

class LucideIconView;
class ToneText;

struct HomeServiceTile {
  HomeServiceCard card = HomeServiceCard::lernio;
  char32_t icon = 0;
  QString sourceTitle;  // also the tile's key
  QString shownTitle;   // a back-end text shown as it stands instead; empty: sourceTitle translated
  std::function<void()> onTap;
};

// The tiles in panel order with their fixed titles and icons (Lucide code points, drawn at weight 300).
struct HomeServiceTileRow {
  HomeServiceCard card;
  const char16_t* title;
  char32_t icon;
};
const std::array<HomeServiceTileRow, 14>& homeServiceTileTable();

class HomeQuickAccessTile : public TapSurface {
  Q_OBJECT

 public:
  HomeQuickAccessTile(HomeServiceTile tile, bool compact, QWidget* parent = nullptr);

  const HomeServiceTile& tile() const { return tile_; }
  // Scale, icon and title sizes follow the width the panel gives.
  void setTileWidth(int width);
  qreal tileScale() const { return scale_; }
  int tileHeight() const;
  LucideIconView* icon() const { return icon_; }
  ToneText* title() const { return title_; }

 protected:
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void place();
  void updateAccessibleNode();

  HomeServiceTile tile_;
  bool compact_;
  qreal scale_ = 1.0;
  LucideIconView* icon_;
  ToneText* title_;
};

class HomeQuickAccessPanel : public QWidget {
  Q_OBJECT

 public:
  HomeQuickAccessPanel(QList<HomeServiceTile> tiles, bool compact, QWidget* parent = nullptr);

  int tilesPerRow() const { return compact_ ? 3 : 4; }
  int columnGap() const { return compact_ ? 2 : 10; }
  int rowGap() const { return compact_ ? 8 : 12; }
  // The width of each tile in a panel of the given width.
  double tileWidthFor(int panelWidth) const;
  QList<HomeQuickAccessTile*> tiles() const { return tiles_; }
  // Whether the panel already shows these tiles, in this order and width class (openers aside).
  bool shows(const QList<HomeServiceTile>& tiles, bool compact) const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return !tiles_.isEmpty(); }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  static constexpr int kRuleGap = 16;
  void place();

  bool compact_;
  QList<HomeQuickAccessTile*> tiles_;
};

}  // namespace zota
