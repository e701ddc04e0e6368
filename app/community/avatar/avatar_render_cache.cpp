#include "app/community/avatar/avatar_render_cache.h"

#include "app/community/avatar/avatar_renderer.h"

#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

namespace zota {

AvatarRenderCache& AvatarRenderCache::instance() {
  static AvatarRenderCache cache;
  return cache;
}

QString AvatarRenderCache::render(const QString& seed) {
  const auto found = index_.constFind(seed);
  if (found != index_.constEnd()) {
    order_.splice(order_.end(), order_, *found);
    return order_.back().svg;
  }
  const QString svg = createAvatar(loadEmbeddedAvatarStyle(), Json{{"seed", utf8Of(seed)}, {"size", 128}}).svg;
  ++renders_;
  if (qsizetype(order_.size()) >= kCapacity) {
    index_.remove(order_.front().seed);
    order_.pop_front();
  }
  order_.push_back({seed, svg});
  index_.insert(seed, std::prev(order_.end()));
  return svg;
}

QImage AvatarRenderCache::picture(const QString& seed, int side, qreal devicePixelRatio) {
  const QString key = QString::number(side) + u'@' + QString::number(devicePixelRatio) + u':' + seed;
  const auto found = pictureIndex_.constFind(key);
  if (found != pictureIndex_.constEnd()) {
    pictures_.splice(pictures_.end(), pictures_, *found);
    return pictures_.back().image;
  }
  const QImage image = drawSvgPicture(render(seed).toUtf8(), side, devicePixelRatio);
  if (qsizetype(pictures_.size()) >= kPictureCapacity) {
    pictureIndex_.remove(pictures_.front().key);
    pictures_.pop_front();
  }
  pictures_.push_back({key, image});
  pictureIndex_.insert(key, std::prev(pictures_.end()));
  return image;
}

QImage drawSvgPicture(const QByteArray& svg, int side, qreal devicePixelRatio) {
  const int pixels = qMax(1, int(std::ceil(side * devicePixelRatio)));
  QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QSvgRenderer renderer(svg);
  renderer.setAspectRatioMode(Qt::KeepAspectRatio);
  if (renderer.isValid()) {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, pixels, pixels));
  }
  image.setDevicePixelRatio(devicePixelRatio);
  return image;
}

}  // namespace zota
