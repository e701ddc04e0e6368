/*
 * Reconciles the cards with a new list of configs: setCards empties the layout, carries each
 * reused card from the old map into a new one, deletes the leftovers and places the cards again in
 * config order.
 */
#include "app/campus/catalog/screens/life_unit_card_grid.h"

#include <QGridLayout>

namespace zota {

LifeUnitCardGrid::LifeUnitCardGrid(QWidget* parent) : QWidget(parent), grid_(new QGridLayout(this)) {
  grid_->setContentsMargins(0, 0, 0, 0);
}

void LifeUnitCardGrid::setCards(QList<LifeUnitCardConfig> configs, int columns, int gap) {
  columns_ = std::max(1, columns);
  while (grid_->count() > 0) delete grid_->takeAt(0);
  QMap<QString, LifeUnitCard*> kept;
  ordered_.clear();
  for (LifeUnitCardConfig& config : configs) {
    // Copied first, because config is moved from before the id is used as a key again.
    const QString id = config.entry.id;
    // Taking a card out leaves in byId_ only those no config asked for, which are deleted below.
    LifeUnitCard* card = byId_.take(id);
    if (card) {
      card->setConfig(std::move(config));
    } else {
      card = new LifeUnitCard(std::move(config), this);
    }
    kept.insert(id, card);
    ordered_ << card;
  }
  for (LifeUnitCard* gone : std::as_const(byId_)) gone->deleteLater();
  byId_ = std::move(kept);
  grid_->setHorizontalSpacing(gap);
  grid_->setVerticalSpacing(gap);
  // Also clears columns a wider layout used: going from 4 to 2 resets columns 2 and 3.
  for (int column = 0; column < 4; ++column) grid_->setColumnStretch(column, column < columns_ ? 1 : 0);
  for (int index = 0; index < ordered_.size(); ++index) {
    grid_->addWidget(ordered_[index], index / columns_, index % columns_, Qt::AlignTop);
    ordered_[index]->show();
  }
}

// Rounds up: 5 cards in 2 columns give (5 + 2 - 1) / 2 = 3 rows.
int LifeUnitCardGrid::rowCount() const { return ordered_.isEmpty() ? 0 : int((ordered_.size() + columns_ - 1) / columns_); }

}  // namespace zota

#include "moc_life_unit_card_grid.cpp"
