// Header scaling. With scale 1 the child is shown as it is; the compact chrome of sheets and editors
// uses 0.65, at which the kit's headers (ZotaSheetHeader, TitledModalBody) draw every nominal size —
// heights, fonts, icons — times the scale, so the whole header appears at that scale. Qt widgets cannot
// be scaled as a picture and stay interactive, so the scale is read by the headers from the nearest
// ZotaHeaderBar (scaleOf) rather than applied to arbitrary children.
#pragma once

#include <QWidget>

namespace zota {

class ZotaHeaderBar : public QWidget {
  Q_OBJECT

 public:
  static constexpr qreal compactScale = 0.65;

  explicit ZotaHeaderBar(qreal scale = 1.0, QWidget* parent = nullptr);

  qreal scale() const { return scale_; }
  void setChild(QWidget* child);
  QWidget* child() const { return child_; }

  // The scale of the nearest header bar at or above the widget; 1 when there is none.
  static qreal scaleOf(const QWidget* context);

 private:
  qreal scale_;
  QWidget* child_ = nullptr;
};

}  // namespace zota
