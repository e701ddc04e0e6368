#include "app/community/avatar/avatar_render_cache.h"

#include "app/community/avatar/avatar_issues.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

namespace zota {
namespace {

QColor colorAt(const QImage& image, double x, double y) {
  return image.pixelColor(int(x * image.width()), int(y * image.height()));
}

TEST(AvatarRenderCacheTest, QtSvgDrawsTheShippedAvatarsSymbolMaskAndClip) {
  QFile file(QStringLiteral(ZOTA_SOURCE_DIR "/app/community/avatar/expected/seed-42.svg"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray svg = file.readAll();
  const QString folder = QDir(QStringLiteral(ZOTA_BUILD_DIR)).filePath(QStringLiteral("screenshots"));
  QDir().mkpath(folder);
  for (const int side : {24, 32, 56}) {
    const QImage image = drawSvgPicture(svg, side, 2);
    ASSERT_EQ(image.width(), side * 2);
    image.save(QDir(folder).filePath(QStringLiteral("avatar_seed42_%1.png").arg(side)));
    // The tinted square: white under the 20 % green wash.
    const QColor corner = colorAt(image, 0.04, 0.04);
    EXPECT_GT(corner.green(), corner.red()) << side;
    EXPECT_GT(corner.red(), 200) << side;
    // The ellipse at the bottom, darkened by its half-black twin.
    const QColor bottom = colorAt(image, 0.5, 0.97);
    EXPECT_LT(bottom.red(), 110) << side;
    // The symbol drawn through `use` with a bare href: the stroke crosses the middle column above the centre.
    bool stroke = false;
    for (double y = 0.15; y < 0.5; y += 0.01) {
      const QColor c = colorAt(image, 0.5, y);
      if (c.red() < 150 && c.green() > 150) stroke = true;
    }
    EXPECT_TRUE(stroke) << side;
  }
}

TEST(AvatarRenderCacheTest, KeepsTheLastSeedsAndEvictsTheOldest) {
  AvatarRenderCache& cache = AvatarRenderCache::instance();
  const QString first = QStringLiteral("evict-0");
  const QString text = cache.render(first);
  for (int i = 1; i <= 128; ++i) cache.render(QStringLiteral("evict-%1").arg(i));
  EXPECT_FALSE(cache.contains(first));
  EXPECT_EQ(cache.size(), AvatarRenderCache::kCapacity);
  const qint64 before = cache.renderCount();
  EXPECT_EQ(cache.render(first), text);
  EXPECT_EQ(cache.renderCount(), before + 1);
  cache.render(first);
  EXPECT_EQ(cache.renderCount(), before + 1);
  // Two sizes of one seed share the text.
  cache.picture(first, 24, 1);
  cache.picture(first, 56, 2);
  EXPECT_EQ(cache.renderCount(), before + 1);
  EXPECT_THROW(cache.render(QString(1025, u'x')), InvalidAvatarOptions);
  EXPECT_FALSE(cache.contains(QString(1025, u'x')));
}

}  // namespace
}  // namespace zota
