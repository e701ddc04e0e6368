// AvatarRenderCache: the process-wide cache of generated avatar texts (128 seeds, least recently used
// first out, never cleared), and beside it the drawn pictures of those texts by seed, pixel size and device
// pixel ratio, since list rows redraw often. A seed that cannot be rendered (longer than the options
// allow, or the shipped style failing to load) raises; nothing is kept for it. UI thread only.
#pragma once

#include <QHash>
#include <QImage>
#include <QString>

#include <list>

namespace zota {

class AvatarRenderCache {
 public:
  static constexpr qsizetype kCapacity = 128;
  static constexpr qsizetype kPictureCapacity = 256;

  static AvatarRenderCache& instance();

  // The SVG text for `seed` with the shipped style at size 128. Raises InvalidAvatarOptions,
  // InvalidStyleDefinition.
  QString render(const QString& seed);
  // The text drawn into a square of `side` logical pixels (kept aspect, centred), transparent around it.
  QImage picture(const QString& seed, int side, qreal devicePixelRatio);

  bool contains(const QString& seed) const { return index_.contains(seed); }
  qsizetype size() const { return qsizetype(order_.size()); }
  // How many texts were rendered (cache misses) so far.
  qint64 renderCount() const { return renders_; }

 private:
  struct Entry {
    QString seed;
    QString svg;
  };
  struct Picture {
    QString key;
    QImage image;
  };

  std::list<Entry> order_;
  QHash<QString, std::list<Entry>::iterator> index_;
  std::list<Picture> pictures_;
  QHash<QString, std::list<Picture>::iterator> pictureIndex_;
  qint64 renders_ = 0;
};

// Draws an SVG text into a transparent square of `side` × `side` logical pixels, aspect kept and centred.
QImage drawSvgPicture(const QByteArray& svg, int side, qreal devicePixelRatio);

}  // namespace zota
