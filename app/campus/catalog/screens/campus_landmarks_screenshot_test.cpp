// Screenshots of the campus-life hub (wide and compact), the four tag templates and the card states, in
// both themes, Chinese and English, 1280 and 400 px wide, into the build folder's "screenshots", against
// the back end's demo catalog.
#include "app/campus/catalog/screens/campus_landmarks_page.h"

#include "app/campus/catalog/screens/campus_landmarks_compact_view.h"
#include "app/campus/catalog/screens/catalog_screens_test_support.h"
#include "app/campus/catalog/screens/landmark_photo_image.h"
#include "app/campus/catalog/screens/landmark_photo_viewer.h"
#include "app/campus/catalog/screens/life_style_tag.h"
#include "app/campus/catalog/screens/life_unit_card_grid.h"
#include "app/ui/artwork/page_artwork_source.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_theme.h"

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace zota {
namespace {

using testing::waitUntil;

// The header artwork's fallback pictures straight from the source tree.
class AssetArtwork final : public PageArtworkSource {
 public:
  std::optional<double> opacity(const QString&) const override { return std::nullopt; }
  // Only the end of the key counts: one ending in "/dark" gets the dark header and any other the
  // light one, so all slots of a theme share a picture. The file is read during the call, which
  // leaves nothing to wait for.
  ArtworkPicture picture(const QString& slotKey) override {
    const bool dark = slotKey.endsWith(QStringLiteral("/dark"));
    return {QImage(QStringLiteral(ZOTA_SOURCE_DIR "/assets/qx_life/") +
                   (dark ? QStringLiteral("header-campus-dark.png") : QStringLiteral("header-campus.png"))),
            true};
  }
  void startArtworkInBackground() override {}
};

// The artwork source, the theme and the app text are set for the whole application, so TearDown
// puts them back before another test runs.
class CampusLandmarksScreenshotTest : public ::testing::Test, public testing::CatalogScreensFixture {
 protected:
  // Hands out a pointer to a member of this fixture. TearDown has to clear it, since the member is
  // gone once the test object is destroyed.
  void SetUp() override { setDefaultPageArtworkSource(&artwork); }
  void TearDown() override {
    setDefaultPageArtworkSource(nullptr);
    applyApplicationTheme(lightThemeData());
    AppTextScope::instance()->setApplicationAppText(AppText::chinese());
  }

  // Calls back eight times: two themes, two languages, two widths. Theme and language are set
  // before the call, so widgets built inside it start out with them. A failed ASSERT in the
  // callback leaves only that call, and the next look still runs.
  template <typename Each>
  void forEveryLook(Each each) {
    for (const bool dark : {false, true}) {
      for (const bool english : {false, true}) {
        applyApplicationTheme(dark ? darkThemeData() : lightThemeData());
        AppTextScope::instance()->setApplicationAppText(english ? AppText(AppLocale{"en", {}, {}}) : AppText::chinese());
        for (const int width : {1280, 400}) {
          // The first arg() fills %1 and %2 together and the second fills %3, giving names such as
          // "dark-en-400".
          each(QStringLiteral("%1-%2-%3").arg(dark ? "dark" : "light", english ? "en" : "zh").arg(width), width);
        }
      }
    }
  }

  static void shoot(QWidget* widget, const QString& name) {
    // Keeps the event loop running for a moment so that pending layout and repaint work is done
    // before the picture is taken.
    QTest::qWait(80);
    QApplication::processEvents();
    const QString shots = QDir(QStringLiteral(ZOTA_BUILD_DIR)).filePath(QStringLiteral("screenshots"));
    QDir().mkpath(shots);
    // Sized in device pixels: at a ratio of 2, a widget 400 wide gets a pixmap 800 wide. Setting
    // the same ratio on the pixmap lets render() go on working in the widget's own coordinates.
    QPixmap picture(widget->size() * widget->devicePixelRatioF());
    picture.setDevicePixelRatio(widget->devicePixelRatioF());
    // A new pixmap has undefined content, so places the widget does not paint would otherwise show
    // noise.
    picture.fill(appThemeTokensOf(widget).background);
    widget->render(&picture);
    EXPECT_TRUE(picture.save(QDir(shots).filePath(name + QStringLiteral(".png")))) << name.toStdString();
  }

  AssetArtwork artwork;
};

TEST_F(CampusLandmarksScreenshotTest, TheHubWideAndCompact) {
  // Loaded once and shared by all eight looks, while each look builds and destroys its own page.
  CampusCatalogService* service = loadedService();
  forEveryLook([&](const QString& look, int width) {
    CampusLandmarksPage::Options options;
    options.service = service;
    options.ticker = &ticker;
    options.assetsFolder = QStringLiteral(ZOTA_SOURCE_DIR "/assets");
    CampusLandmarksPage page(std::move(options));
    page.resize(width, 860);
    page.show();
    ASSERT_TRUE(waitUntil([&] { return !service->isLoading(); }));
    QApplication::processEvents();
    // The cards live in a different grid for each layout, so the wait has to ask the one that the
    // page's width put in use.
    const LifeUnitCardGrid* grid = page.isWideLayout() ? page.grid() : page.compactView()->grid();
    ASSERT_TRUE(waitUntil([&] { return testing::lifeUnitCardsSettled(grid); }));
    shoot(&page, QStringLiteral("qx-life-hub-") + look);
  });
}

TEST_F(CampusLandmarksScreenshotTest, TagTemplatesAndCardStates) {
  CampusCatalogService* service = loadedService();
  const CampusCatalog& catalog = *service->catalog();
  forEveryLook([&](const QString& look, int width) {
    QWidget sheet;
    sheet.setAutoFillBackground(true);
    auto* column = new QVBoxLayout(&sheet);
    // Has no parent yet. When addLayout() joins it to the column, its tags become children of the
    // sheet, which then deletes them.
    auto* tags = new QHBoxLayout;
    for (const char* id : {"plain", "brand-blue", "flame", "rank"}) {
      for (const qreal scale : {0.75, 1.0, 1.15}) {
        tags->addWidget(new LifeStyleTag(QStringLiteral("人气榜"), catalog.styleById(QString::fromLatin1(id)), scale, true), 0,
                        Qt::AlignVCenter);
      }
      tags->addSpacing(12);
    }
    tags->addStretch(1);
    column->addLayout(tags);

    // Adds a card to the column and returns it. The sheet owns it through the layout, so the
    // pointer is good for the rest of this look only. The id must exist in the demo catalog, since
    // the lookup is dereferenced at once.
    const auto card = [&](const char* id) {
      LifeUnitCardConfig config;
      config.entry = *catalog.landmarkById(QString::fromLatin1(id));
      config.catalog = std::make_shared<const CampusCatalog>(catalog);
      config.service = service;
      config.spotlightCursor = service->communityGeneration();
      config.scale = width > 700 ? 1.1 : 1.0;
      config.ticker = &ticker;
      auto* shown = new LifeUnitCard(config);
      column->addWidget(shown);
      return shown;
    };
    card("north-canteen");                 // score, rank tag on the cover, featured text
    card("east-gym");                      // the tag mode's slot tag
    card("print-shop");                    // ratings not published: no score
    LifeUnitCard* closed = card("lakeside-cafe");  // the fallback policy after a failed refresh
    column->addStretch(1);
    sheet.resize(width, 900);
    sheet.show();
    // The first policy has to be in before the 503 is queued; queued earlier, the failure could
    // answer that first request instead of the refresh.
    ASSERT_TRUE(waitUntil([&] { return closed->state()->policy().has_value(); }));
    community.queueAnswer(policyPath(), testing::FakeResponse(503));
    testing::runTask(closed->state()->refreshLifeUnitPolicy());
    // Confirms that the failed refresh replaced the earlier policy, so the picture shows the
    // fallback and not the first answer.
    ASSERT_EQ(*closed->state()->policy(), closedCommunityPolicy());
    // Waits for any state other than loading, so a cover that fails ends the wait as well as one
    // that arrives.
    for (LifeUnitCard* each : sheet.findChildren<LifeUnitCard*>()) {
      ASSERT_TRUE(waitUntil([&] { return each->cover()->state() != LandmarkPhotoState::loading; }));
    }
    shoot(&sheet, QStringLiteral("qx-life-cards-") + look);
  });
}

TEST_F(CampusLandmarksScreenshotTest, ThePhotoViewer) {
  CampusCatalogService* service = loadedService();
  const QList<LandmarkPhoto> photos = service->catalog()->landmarkById(QStringLiteral("central-library"))->photos;
  for (const bool dark : {false, true}) {
    applyApplicationTheme(dark ? darkThemeData() : lightThemeData());
    for (const int width : {1280, 600}) {
      const QString look = QStringLiteral("%1-%2").arg(dark ? "dark" : "light").arg(width);
      // The index counts within the row's own list: "failed" opens number 4 of the full list,
      // while "single" holds one photo and so opens number 0, although that photo is number 3 in
      // the catalog. The catalog entry therefore needs at least five photos.
      const struct {
        const char* name;
        QList<LandmarkPhoto> photos;
        int index;
      } shots[] = {{"credits", photos, 0}, {"author-only", photos, 2}, {"failed", photos, 4}, {"single", {photos[3]}, 0}};
      for (const auto& shot : shots) {
        LandmarkPhotoViewer::Options options;
        options.service = service;
        options.photos = shot.photos;
        options.title = QStringLiteral("中心图书馆");
        options.defaultLanguage = QStringLiteral("zh-Hans");
        // The viewer is told where to start by photo id, so the index is turned into the id of
        // that row's photo first.
        options.initialPhotoId = shot.photos[shot.index].id;
        LandmarkPhotoViewer viewer(options);
        viewer.resize(width, 760);
        viewer.show();
        LandmarkPhotoImage* image = viewer.pageAt(viewer.index())->image();
        ASSERT_TRUE(waitUntil([&] { return image->state() != LandmarkPhotoState::loading; }));
        // Gives names such as "landmark-photo-viewer-failed-dark-600", sixteen in all: four
        // openings, two widths, two themes.
        shoot(&viewer, QStringLiteral("landmark-photo-viewer-%1-").arg(QLatin1String(shot.name)) + look);
      }
    }
  }
}

}  // namespace
}  // namespace zota
