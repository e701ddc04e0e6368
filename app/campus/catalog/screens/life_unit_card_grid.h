// LifeUnitCardGrid: the hub's cards in rows of equal-width cells, filled in order (the cells after the last
// entry stay empty). Cards are kept by entry id across updates, so a card that stays keeps its spotlight,
// policy and ticker registration and only hears its new configuration. UI thread only.
#pragma once

#include "app/campus/catalog/screens/life_unit_card.h"

#include <QMap>
#include <QWidget>

#include <functional>

class QGridLayout;

namespace zota {

class LifeUnitCardGrid : public QWidget {
  Q_OBJECT

 public:
  explicit LifeUnitCardGrid(QWidget* parent = nullptr);

  // One card per config, in order, in `columns` columns, `gap` apart.
  void setCards(QList<LifeUnitCardConfig> configs, int columns, int gap);
  QList<LifeUnitCard*> cards() const { return ordered_; }
  int columns() const { return columns_; }
  // Rows (the last one may have empty cells).
  int rowCount() const;

 private:
  QGridLayout* grid_;
  QMap<QString, LifeUnitCard*> byId_;
  QList<LifeUnitCard*> ordered_;
  int columns_ = 1;
};

}  // namespace zota
