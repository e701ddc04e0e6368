// The area where the user adds files, by clicking (the caller's file picker) or by dragging files from
// the desktop onto it.
//
// It takes drops only while it is enabled and its page is the current route of its navigator (and no
// ancestor switched interaction off), so a page kept alive behind another route or in a hidden tab
// never receives drops meant for the visible page. Files dragged over a drop-enabled zone highlight it
// (accent border and tint, "松手上传"); a drop hands every dropped local file, in the order the drag
// listed them, to filesDropped in one call. Choosing, filtering and uploading are the caller's.
//
// Drag and drop comes straight from Qt's own drag events on this desktop build (they carry what the
// drag-and-drop plug-in would report: each file's path and name); the zone's enabled flag is the
// widget's acceptDrops. The zone is "assignment-file-drop-zone", announced as a button. UI thread only.
#pragma once

#include "app/ui/kit/tap_surface.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QMimeData;

namespace zota {

class LucideIconView;
class Route;
class ToneText;

struct DroppedFile {
  QString path;
  QString name;

  friend bool operator==(const DroppedFile&, const DroppedFile&) = default;
};

class FileDropZone : public QWidget {
  Q_OBJECT

 public:
  FileDropZone(bool enabled, std::function<void(const QList<DroppedFile>&)> onFilesDropped,
               std::function<void()> onTap, QWidget* child = nullptr, QWidget* parent = nullptr);

  bool isZoneEnabled() const { return enabled_; }
  void setZoneEnabled(bool enabled);

  bool isDropEnabled() const;
  bool isHighlighted() const { return highlight_ && isDropEnabled(); }
  void setDropHighlight(bool value);

  TapSurface* zone() const { return zone_; }
  ToneText* idleText() const { return idle_; }
  ToneText* releaseText() const { return release_; }

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void followRoute();
  void rebuild();
  static QList<DroppedFile> filesOf(const QMimeData* mime);

  bool enabled_;
  bool highlight_ = false;
  bool inLayout_ = false;
  std::function<void(const QList<DroppedFile>&)> onFilesDropped_;
  std::function<void()> onTap_;
  TapSurface* zone_;
  LucideIconView* icon_;
  ToneText* idle_;
  ToneText* release_;
  QPointer<Route> route_;
  QMetaObject::Connection routeConnection_;
};

}  // namespace zota
