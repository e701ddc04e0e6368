/*
 * Stacks the entries in an inner column widget that fills the surface. The surface paints the
 * rounded background, while a mask on the column, renewed at each of its resizes, cuts the entries
 * to the same radius.
 */
#include "app/services/campus_card/settings_group_box.h"

#include <QEvent>
#include <QPainterPath>
#include <QRegion>
#include <QVBoxLayout>

namespace zota {

SettingsGroupBox::SettingsGroupBox(const QList<QWidget*>& entries, QWidget* parent)
    : TapSurface(parent), column_(new QWidget(this)), layout_(new QVBoxLayout(column_)) {
  setObjectName(QStringLiteral("user-settings-group"));
  setFill([](const AppThemeTokens& tokens) { return tokens.surface; });
  setBorder({});
  setRadius(cornerRadius);
  setTransitionMilliseconds(200);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
  column_->setAutoFillBackground(false);
  // The mask follows the column's own size, so its resizes are watched, not those of the surface.
  column_->installEventFilter(this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  outer->addWidget(column_);
  setEntries(entries);
}

void SettingsGroupBox::addEntry(QWidget* entry) {
  layout_->addWidget(entry);
}

// The old entries are deleted, so the new list must not contain any of them. They are hidden first
// because deleteLater leaves them in the column until the event loop runs. A layout item does not
// own its widget, hence the separate delete.
void SettingsGroupBox::setEntries(const QList<QWidget*>& entries) {
  while (QLayoutItem* item = layout_->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
  for (QWidget* entry : entries) addEntry(entry);
}

QList<QWidget*> SettingsGroupBox::entries() const {
  QList<QWidget*> result;
  for (int i = 0; i < layout_->count(); ++i) {
    if (QWidget* widget = layout_->itemAt(i)->widget()) result.append(widget);
  }
  return result;
}

bool SettingsGroupBox::eventFilter(QObject* watched, QEvent* event) {
  if (watched == column_ && event->type() == QEvent::Resize) updateClip();
  return TapSurface::eventFilter(watched, event);
}

void SettingsGroupBox::updateClip() {
  // The surface paints its own edge anti-aliased; the entries are held inside the same rounded shape.
  QPainterPath path;
  path.addRoundedRect(QRectF(column_->rect()), cornerRadius, cornerRadius);
  column_->setMask(QRegion(path.toFillPolygon().toPolygon()));
}

}  // namespace zota

#include "moc_settings_group_box.cpp"
