#include "app/ui/artwork/page_header_fade.h"

#include "app/ui/artwork/page_backdrop.h"
#include "app/core/artwork/page_backdrop_service.h"
#include "app/ui/theme/app_theme.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace zota {
namespace {

// A red page under the header, so that translucency shows as red.
class RedPage : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Qt::red); }
};

class PageHeaderFadeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PageBackdropService::Options options;
    // Not an https URL: nothing is loaded or fetched, so every slot shows its fallback asset.
    options.backEndBaseUrl = "http://artwork.invalid";
    options.applicationDataFolder = scratch.filePath("data");
    options.assetsFolder = scratch.filePath("assets");
    service = std::make_unique<PageBackdropService>(options);
    applyAppTheme(&page, lightThemeData());
    page.resize(300, 200);
  }

  // The colour of the header's bottom row, drawn over the red page.
  QColor bottomColour(qreal fadeDistance) {
    auto* fade = new PageHeaderFade("directory", fadeDistance, service.get(), &page);
    fade->setGeometry(0, 0, 300, 100);
    fade->show();
    page.show();
    QApplication::processEvents();
    const QImage image = page.grab().toImage();
    delete fade;
    return image.pixelColor(150, 99);
  }

  QTemporaryDir scratch;
  std::unique_ptr<PageBackdropService> service;
  RedPage page;
};

TEST_F(PageHeaderFadeTest, OpaqueWithoutFadeDistanceAndTranslucentAtTheLowerEdgeWithIt) {
  const QColor pageColour = lightAppThemeTokens().background;
  const QColor opaque = bottomColour(0);
  EXPECT_EQ(opaque.rgb(), pageColour.rgb());

  // Half-opaque page colour over red at the very bottom (128/255).
  const QColor translucent = bottomColour(40);
  EXPECT_NEAR(translucent.red(), 255 + (pageColour.red() - 255) * 128 / 255, 6);
  EXPECT_NEAR(translucent.green(), pageColour.green() * 128 / 255, 6);
}

TEST_F(PageHeaderFadeTest, TranslucentFormLetsMouseInputThroughAndCarriesItsKeys) {
  PageHeaderFade opaque("qx-life", 0, service.get());
  EXPECT_FALSE(opaque.testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_EQ(opaque.findChild<QWidget*>("page-header-translucency-qx-life"), nullptr);
  ASSERT_NE(opaque.findChild<QWidget*>("page-header-fade-qx-life"), nullptr);
  EXPECT_EQ(opaque.backdrop()->slotKey(), "qx-life/light");
  EXPECT_DOUBLE_EQ(opaque.backdrop()->effectiveOpacity(), 0.3);

  PageHeaderFade translucent("directory", 30, service.get());
  translucent.resize(300, 120);
  EXPECT_TRUE(translucent.testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_NE(translucent.findChild<QWidget*>("page-header-translucency-directory"), nullptr);
  EXPECT_DOUBLE_EQ(translucent.maskStop(), 0.75);
  // A fade distance beyond the height runs over the whole height.
  translucent.resize(300, 20);
  EXPECT_DOUBLE_EQ(translucent.maskStop(), 0.0);
}

}  // namespace
}  // namespace zota
