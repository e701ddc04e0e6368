// PageArtworkSource: where page backdrops get their decoded pictures from. The page artwork service of the
// composition root implements it and installs itself as the process's default when it is created; screens
// below the root draw their header artwork through this seam. Without an installed source the default
// gives no pictures (a backdrop then shows only what lies under it). UI thread only.
#pragma once

#include <QImage>
#include <QObject>
#include <QString>

#include <optional>

namespace zota {

// What a view of a slot draws: its published picture, else its fallback asset image (null when that file
// is missing or does not decode).
struct ArtworkPicture {
  QImage image;
  bool fallback = true;
};

class PageArtworkSource : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  // The published opacity of a slot key ("qx-life/dark"), none when the slot has none.
  virtual std::optional<double> opacity(const QString& slotKey) const = 0;
  virtual ArtworkPicture picture(const QString& slotKey) = 0;
  // Starts the artwork's load and background refresh once per process, without waiting.
  virtual void startArtworkInBackground() = 0;

 Q_SIGNALS:
  // Once the start-up load has found the pictures to show.
  void artworkChanged();
};

// The installed source, else one that has no pictures.
PageArtworkSource& defaultPageArtworkSource();
// Installs the process's source (nullptr: back to none); the source must outlive every backdrop view.
void setDefaultPageArtworkSource(PageArtworkSource* source);

}  // namespace zota
