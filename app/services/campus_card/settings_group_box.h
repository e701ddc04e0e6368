// The user tab's rounded group of entries: a column of the given widgets sized to its content, on the
// theme's card colour with 14 px corners; colour changes animate over 200 ms. The entries are clipped to
// the rounded shape, so an entry's hover or press tint never shows past the corners. UI thread only.
#pragma once

#include "app/ui/kit/tap_surface.h"

#include <QList>

class QVBoxLayout;

namespace zota {

class SettingsGroupBox : public TapSurface {
  Q_OBJECT

 public:
  static constexpr qreal cornerRadius = 14;

  explicit SettingsGroupBox(const QList<QWidget*>& entries = {}, QWidget* parent = nullptr);

  void addEntry(QWidget* entry);
  void setEntries(const QList<QWidget*>& entries);
  QList<QWidget*> entries() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void updateClip();

  QWidget* column_;
  QVBoxLayout* layout_;
};

}  // namespace zota
