// Renders the control gallery in both themes at the four reference widths and saves each page into
// ZOTA_BUILD_DIR/screenshots, then checks that the page is laid out within its width.
#include "app/ui/gallery/control_gallery.h"

#include "app/ui/theme/app_theme.h"
#include "app/ui/kit/file_drop_zone.h"
#include "app/ui/kit/zota_card.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLayout>
#include <gtest/gtest.h>

namespace zota {
namespace {

QString screenshotFolder() {
  QString build = qEnvironmentVariable("ZOTA_BUILD_DIR");
#ifdef ZOTA_BUILD_DIR
  if (build.isEmpty()) build = QStringLiteral(ZOTA_BUILD_DIR);
#endif
  if (build.isEmpty()) build = QDir::currentPath();
  return QDir(build).filePath(QStringLiteral("screenshots"));
}

class ControlGalleryScreenshotTest : public ::testing::TestWithParam<std::tuple<AppBrightness, int>> {};

TEST_P(ControlGalleryScreenshotTest, RendersEveryControlWithinTheWidth) {
  const auto [brightness, width] = GetParam();
  std::unique_ptr<QWidget> gallery = buildControlGallery(brightness, width);
  gallery->show();
  QApplication::processEvents();
  const int height = gallery->layout()->hasHeightForWidth() ? gallery->layout()->heightForWidth(width)
                                                            : gallery->sizeHint().height();
  gallery->resize(width, std::max(height, 600));
  QApplication::processEvents();
  QApplication::processEvents();

  const QImage image = gallery->grab().toImage();
  const QString folder = screenshotFolder();
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString name = QStringLiteral("controls-%1-%2.png")
                           .arg(brightness == AppBrightness::dark ? QStringLiteral("dark") : QStringLiteral("light"))
                           .arg(width);
  ASSERT_TRUE(image.save(QDir(folder).filePath(name))) << name.toStdString();
  // Tall pages are also saved in parts of at most 1400 px, easier to look at one by one.
  for (int top = 0, part = 1; top < image.height(); top += 1400, ++part) {
    const QImage piece = image.copy(0, top, image.width(), std::min(1400, image.height() - top));
    piece.save(QDir(folder).filePath(QString(name).replace(QStringLiteral(".png"), QStringLiteral("-part%1.png").arg(part))));
  }

  // Every card lies inside the page, and the page background is the theme's.
  const AppThemeTokens tokens = brightness == AppBrightness::dark ? darkAppThemeTokens() : lightAppThemeTokens();
  EXPECT_EQ(image.pixelColor(2, image.height() - 2), tokens.background);
  const QList<ZotaCard*> cards = gallery->findChildren<ZotaCard*>();
  ASSERT_GE(cards.size(), 10);
  for (ZotaCard* card : cards) {
    const QRect area(card->mapTo(gallery.get(), QPoint(0, 0)), card->size());
    EXPECT_GE(area.left(), 0) << name.toStdString();
    EXPECT_LE(area.right(), width - 1) << name.toStdString();
    EXPECT_LE(area.bottom(), gallery->height()) << name.toStdString();
  }
  EXPECT_NE(gallery->findChild<QWidget*>(QStringLiteral("assignment-file-drop-zone")), nullptr);
}

INSTANTIATE_TEST_SUITE_P(ThemesAndWidths, ControlGalleryScreenshotTest,
                         ::testing::Combine(::testing::Values(AppBrightness::light, AppBrightness::dark),
                                            ::testing::Values(600, 700, 1100, 1400)));

}  // namespace
}  // namespace zota
