/*
 * Checks which picture a backdrop widget shows, at what size and opacity, and that widgets share
 * decoded images. The fixture writes an artwork set into a temporary folder and loads it into one
 * service. Each test then builds widgets on themed parent pages and reads back their state. The
 * parent's theme decides the light or dark half of the slot key, so a page gets its theme before
 * its widgets are built, and changing the theme later moves existing widgets to the other slot.
 */
#include "app/ui/artwork/page_backdrop.h"

#include "app/base/sha256.h"
#include "app/core/artwork/page_backdrop_service.h"
#include "app/ui/theme/app_theme.h"
#include "testing/coroutine_runner.h"
#include "testing/test_files.h"
#include "testing/test_images.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

namespace zota {
namespace {

using zota::testing::runTask;

// A stored artwork set on disk (as a refresh leaves it) with a published image for "user/dark" only,
// opacity for "user/light", and fallback assets for the user slots.
class PageBackdropTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PageBackdropService::Options options;
    options.backEndBaseUrl = "https://backdrop.invalid";
    options.applicationDataFolder = data.filePath("data");
    options.assetsFolder = data.filePath("assets");
    options.displaySize = QSize(100, 40);
    // The ".invalid" host never resolves, so the views' background refresh fails fast and harmlessly.
    options.client = createHttpClient();
    service = std::make_unique<PageBackdropService>(options);
    const QString folder = service->artworkCacheDirectory();
    // The digest ties the slot entry to the stored picture: it is the entry's hash, the last part
    // of its image path and the name of the ".image" file, so all three must come from the same
    // bytes.
    const std::string digest = sha256Hex(published).toStdString();
    Json slotMap = Json::object();
    // Every slot starts as an empty object and two are then replaced. That leaves "user/dark"
    // without an opacity, "user/light" without an image and "directory/light" with neither.
    for (const char* key : {"directory/light", "directory/dark", "qx-life/light", "qx-life/dark", "user/light", "user/dark"})
      slotMap[key] = Json::object();
    slotMap["user/dark"] = Json{{"sha256", digest}, {"image", "/v1/public/page-backgrounds/photos/" + digest}};
    slotMap["user/light"] = Json{{"opacity", 0.4}};
    testing::writeTestFile(QDir(folder).filePath("next.json"),
              toJsonBytes(Json{{"schema_version", 1}, {"version", 1}, {"slots", slotMap}}));
    testing::writeTestFile(QDir(folder).filePath(QString::fromStdString(digest) + ".image"), published);
    testing::writeTestFile(data.filePath("assets/user/user_header_light.png"), testing::solidImage(Qt::green, 20, 10));
    // Runs to its end here, after the files are written, so the tests can read slots without
    // waiting.
    runTask(service->ensureArtworkLoaded());
  }
  // Runs before the fixture's members are destroyed, so this task finishes while the service and
  // its folder still exist.
  void TearDown() override { runTask(service->startPageArtwork()); }

  // Declared before the service: members are destroyed in reverse order, so the folder outlives
  // the service that uses it.
  QTemporaryDir data;
  const QByteArray published = testing::solidImage(Qt::red, 800, 200);
  std::unique_ptr<PageBackdropService> service;
};

TEST_F(PageBackdropTest, ShowsThePublishedPictureOrTheFallbackAtTheRightOpacity) {
  QWidget darkPage;
  applyAppTheme(&darkPage, darkThemeData());
  // The page owns the widget and deletes it at the end of the test.
  auto* dark = new PageBackdrop("user", Qt::AlignTop | Qt::AlignHCenter, 1.0, *service, &darkPage);
  EXPECT_EQ(dark->slotKey(), "user/dark");
  EXPECT_EQ(dark->objectName(), "page-backdrop-user/dark");
  EXPECT_FALSE(dark->showsFallback());
  // Covering 100 x 40 from 800 x 200 needs the larger of 100/800 and 40/200, which is 0.2, hence
  // 160 x 40.
  EXPECT_EQ(dark->picture().size(), QSize(160, 40)) << "decoded just large enough to cover the display";
  EXPECT_DOUBLE_EQ(dark->effectiveOpacity(), 1.0) << "no published opacity: the default";

  QWidget lightPage;
  applyAppTheme(&lightPage, lightThemeData());
  auto* light = new PageBackdrop("user", Qt::AlignTop | Qt::AlignHCenter, 1.0, *service, &lightPage);
  EXPECT_EQ(light->slotKey(), "user/light");
  EXPECT_TRUE(light->showsFallback());
  // The fallback keeps its own size although it is smaller than the 100 x 40 display.
  EXPECT_EQ(light->picture().size(), QSize(20, 10));
  EXPECT_DOUBLE_EQ(light->effectiveOpacity(), 0.4) << "the published opacity applies to the fallback too";

  // A slot without a fallback file on disk draws nothing but still carries its key.
  auto* directory = new PageBackdrop("directory", Qt::AlignTop | Qt::AlignHCenter, 0.3, *service, &lightPage);
  EXPECT_EQ(directory->objectName(), "page-backdrop-directory/light");
  EXPECT_TRUE(directory->picture().isNull());
  // The slot entry is empty, so the opacity given to the constructor stands.
  EXPECT_DOUBLE_EQ(directory->effectiveOpacity(), 0.3);

  // A theme change rebuilds for the other slot.
  applyAppTheme(&lightPage, darkThemeData());
  // Read right after applyAppTheme returns, so the same widget must have switched slots by then.
  EXPECT_EQ(light->slotKey(), "user/dark");
  EXPECT_FALSE(light->showsFallback());
}

TEST_F(PageBackdropTest, CoversItsBoxAtTheAlignment) {
  QWidget page;
  applyAppTheme(&page, darkThemeData());
  page.resize(100, 100);
  // The 160 x 40 red picture covers 100 x 100 as 400 x 100, cropped; drawn at full opacity on white.
  auto* left = new PageBackdrop("user", Qt::AlignLeft | Qt::AlignTop, 1.0, *service, &page);
  left->setGeometry(0, 0, 100, 100);
  QImage shot(100, 100, QImage::Format_ARGB32);
  // White shows up any pixel the backdrop leaves undrawn, and would tint the red if the opacity
  // were below 1.
  shot.fill(Qt::white);
  left->render(&shot);
  EXPECT_EQ(QColor(shot.pixel(0, 0)), QColor(Qt::red));
  // The far corner proves the covering: fitted inside the box instead, the picture would be 100 x
  // 25 at the top and this pixel would stay white.
  EXPECT_EQ(QColor(shot.pixel(99, 99)), QColor(Qt::red));
}

TEST_F(PageBackdropTest, ViewsShareTheServicesOneDecode) {
  // Copies of a QImage keep the same cacheKey until one is modified, so equal keys below mean
  // shared pixels, which equal sizes or colours would not prove.
  const std::optional<QImage> decoded = service->slotImage("user/dark");
  ASSERT_TRUE(decoded);
  QWidget darkPage;
  applyAppTheme(&darkPage, darkThemeData());
  QWidget lightPage;
  applyAppTheme(&lightPage, lightThemeData());
  std::vector<PageBackdrop*> dark, light;
  for (int i = 0; i < 3; ++i) {
    dark.push_back(new PageBackdrop("user", Qt::AlignTop | Qt::AlignHCenter, 1.0, *service, &darkPage));
    light.push_back(new PageBackdrop("user", Qt::AlignTop | Qt::AlignHCenter, 1.0, *service, &lightPage));
  }
  for (PageBackdrop* view : dark) EXPECT_EQ(view->picture().cacheKey(), decoded->cacheKey());
  for (PageBackdrop* view : light) {
    EXPECT_TRUE(view->showsFallback());
    EXPECT_FALSE(view->picture().isNull());
    EXPECT_EQ(view->picture().cacheKey(), light.front()->picture().cacheKey()) << "one fallback decode too";
  }
  // A theme change takes the other slot's shared copy.
  applyAppTheme(&lightPage, darkThemeData());
  for (PageBackdrop* view : light) EXPECT_EQ(view->picture().cacheKey(), decoded->cacheKey());
}

}  // namespace
}  // namespace zota
