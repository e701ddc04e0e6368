// The official map page in a real window (offscreen) over the school web host's route set: the fallback
// drawing first, the verified copy after a load, the quarter turn on tall windows, zoom limits and resets,
// the retry button, save-as, and screenshots of each state in both themes.
#include "app/campus/map/screens/official_campus_map_page.h"

#include "app/campus/map/official_campus_map_store.h"
#include "app/ui/kit/zota_button.h"
#include "app/ui/kit/zota_more_page_bar.h"
#include "app/ui/theme/app_theme.h"
#include "testing/campus/fake_school_web.h"
#include "testing/coroutine_runner.h"
#include "testing/fake_https_server.h"
#include "testing/scripted_file_selector.h"
#include "testing/wait_until.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QVBoxLayout>

namespace zota {
namespace {

using namespace std::chrono_literals;
using testing::FakeHttpsServer;
using testing::FakeResponse;
using testing::runTask;
using testing::campus::FakeSchoolWeb;

// Members are destroyed in reverse order, so the page goes before the window that is its parent
// and before the store it points to, even if TearDown did not run.
class OfficialCampusMapPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch.isValid());
    schoolWeb.mount(server);
    new QVBoxLayout(&window);
    window.layout()->setContentsMargins(0, 0, 0, 0);
    window.resize(1280, 800);
    window.show();
  }
  void TearDown() override {
    // The page holds a plain pointer to the store, so it is destroyed before the store's remaining
    // load is waited out.
    page.reset();
    if (store) runTask(waitForStore());
  }
  // Awaits a load and checks the flag again, so it returns only once the store reports no running
  // load.
  QCoro::Task<void> waitForStore() {
    while (store->isLoadRunning()) co_await store->loadOfficialCampusMap();
  }

  // A test that needs its own answer for the map sets the route before this call. Passing a folder
  // that does not exist takes the fallback drawing away as well.
  void makeStore(const QString& assets = QStringLiteral(ZOTA_SOURCE_DIR "/assets")) {
    OfficialCampusMapStore::Options options;
    options.imageUrl = server.url(FakeSchoolWeb::campusMapPath).toString();
    options.applicationSupportFolder = scratch.path();
    options.client = createHttpClient(6, testing::testTlsConfiguration());
    options.assetsFolder = assets;
    store = std::make_unique<OfficialCampusMapStore>(std::move(options));
  }
  // Needs makeStore first: with a null store in the options the page would use the process's own
  // store. Opening again destroys the previous page.
  OfficialCampusMapPage* openPage(bool withDownloads = true) {
    OfficialCampusMapPage::Options options;
    options.store = store.get();
    if (withDownloads) {
      DownloadServices services;
      services.fileSelector = &selector;
      options.downloads = services;
    }
    page = std::make_unique<OfficialCampusMapPage>(std::move(options));
    // The layout makes the window the page's parent, while `page` still owns it. Destroying the
    // page first takes it off the window's children, so it is deleted once.
    window.layout()->addWidget(page.get());
    // Lets the layout give the page its size before a test looks at it.
    QApplication::processEvents();
    return page.get();
  }
  // Waits for both flags, because a finished load still leaves its picture to be decoded. A
  // timeout fails the test but returns only from this helper, so the lines after the call still
  // run.
  void settle() {
    ASSERT_TRUE(testing::waitUntil([&] { return !page->isDecoding() && !store->isLoadRunning(); }, 10s));
    QApplication::processEvents();
  }
  // Checks only that the picture could be written, not how it looks. Without ZOTA_BUILD_DIR the
  // screenshots folder is made under the current directory.
  void shoot(const QString& name) {
    QApplication::processEvents();
    const QString shots = QDir(qEnvironmentVariable("ZOTA_BUILD_DIR", QDir::currentPath())).filePath("screenshots");
    QDir().mkpath(shots);
    EXPECT_TRUE(window.grab().save(QDir(shots).filePath(name + QStringLiteral(".png"))));
  }
  void resizeTo(int width, int height) {
    window.resize(width, height);
    // Runs the pending layout and resize events, so that the orientation is up to date when the
    // caller checks it.
    QApplication::processEvents();
  }

  FakeHttpsServer server;
  FakeSchoolWeb schoolWeb;
  QTemporaryDir scratch;
  testing::ScriptedFileSelector selector;
  std::unique_ptr<OfficialCampusMapStore> store;
  QWidget window;
  std::unique_ptr<OfficialCampusMapPage> page;
};

TEST_F(OfficialCampusMapPageTest, TheDrawingShowsFirstThenTheVerifiedCopyAndAReloadStartsAgainAtOneTimes) {
  // The failed download leaves only the drawing from the assets folder to show.
  server.route("GET", FakeSchoolWeb::campusMapPath).respond(FakeResponse(404));
  makeStore();
  OfficialCampusMapPage* shown = openPage();
  settle();
  EXPECT_TRUE(shown->showsFallback()) << "first start without network: the app's own drawing";
  EXPECT_FALSE(shown->mapView()->image().isNull());
  EXPECT_EQ(shown->mapView()->accessibleName(), QStringLiteral("官方校园地图"));
  EXPECT_FALSE(QDir(QDir(scratch.path()).filePath("official-campus-map-v1")).exists()) << "nothing written";
  ASSERT_TRUE(shown->bar()->moreButton());

  server.route("GET", FakeSchoolWeb::campusMapPath).handle([](const auto&) {
    return FakeResponse::text(200, FakeSchoolWeb::publishedCampusMap(), "image/jpeg");
  });
  // Moves the view off 1x, since otherwise the reset after the reload could not be seen.
  shown->mapView()->zoomAt(QPointF(200, 200), 3);
  EXPECT_DOUBLE_EQ(shown->mapView()->zoomScale(), 3);
  // Goes through the bar's menu entry, so the link from the menu to the reload is tested too.
  shown->bar()->choose(QStringLiteral("reload"));
  settle();
  EXPECT_FALSE(shown->showsFallback());
  EXPECT_EQ(shown->mapView()->image().width(), 4800);
  // The counter starts at 0 and the reload alone raises it: opening the page with the drawing did
  // not count.
  EXPECT_EQ(shown->resetCounter(), 1);
  EXPECT_DOUBLE_EQ(shown->mapView()->zoomScale(), 1);
}

TEST_F(OfficialCampusMapPageTest, ATallWindowTurnsTheMapAndAnOrientationChangeResetsTheZoom) {
  // A published map wider than tall, whatever shape the campus drawing has.
  QImage wide(1600, 900, QImage::Format_RGB32);
  // Only the 16:9 shape matters here, so one flat colour will do.
  wide.fill(QColor(60, 140, 90));
  QByteArray wideJpeg;
  QBuffer buffer(&wideJpeg);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(wide.save(&buffer, "JPEG", 90));
  // The handler keeps its own copy of the bytes, because the server outlives this test's local
  // variables.
  server.route("GET", FakeSchoolWeb::campusMapPath).handle([wideJpeg](const auto&) {
    return FakeResponse::text(200, wideJpeg, "image/jpeg");
  });
  makeStore();
  OfficialCampusMapPage* shown = openPage();
  settle();
  ASSERT_FALSE(shown->showsFallback());
  OfficialMapView* view = shown->mapView();
  EXPECT_FALSE(view->isPortrait());
  QRectF bounds = view->shownBounds();
  EXPECT_GT(bounds.width(), bounds.height());
  EXPECT_NEAR(bounds.center().x(), view->width() / 2.0, 1);

  // Zooms in first, so that the return to 1x after the resize is a real change.
  view->zoomAt(QPointF(100, 100), 2.5);
  // From 1280x800 to 600x900 the window goes from wider than tall to taller than wide, which turns
  // the map.
  resizeTo(600, 900);
  EXPECT_TRUE(view->isPortrait());
  EXPECT_DOUBLE_EQ(view->zoomScale(), 1) << "orientation changed";
  bounds = view->shownBounds();
  EXPECT_GT(bounds.height(), bounds.width()) << "the wide map turned to fill the tall window";
  EXPECT_LE(bounds.height(), view->height() + 1);

  // Zoom stays within 1x to 8x, around the pointer; at 1x the map cannot be dragged away.
  view->zoomAt(QPointF(50, 50), 100);
  EXPECT_DOUBLE_EQ(view->zoomScale(), OfficialMapView::maximumScale);
  // 8 x 0.001 would be 0.008, so the scale stops at the lower limit of 1.
  view->zoomAt(QPointF(50, 50), 0.001);
  EXPECT_DOUBLE_EQ(view->zoomScale(), OfficialMapView::minimumScale);
  // At 1x the fitted picture does not exceed the view in either direction, so the whole shift is
  // clamped back to zero.
  view->panBy(QPointF(300, 300));
  EXPECT_EQ(view->pan(), QPointF(0, 0));
  view->zoomAt(view->rect().center(), 4);
  // At 4x the turned map is wider than the 600 pixel window. The shift is far more than it can
  // travel, so its left edge must stop at the view's edge and leave no gap.
  view->panBy(QPointF(5000, 0));
  EXPECT_LE(view->shownBounds().left(), 0.5) << "a zoomed map stops at its edge";
}

TEST_F(OfficialCampusMapPageTest, APictureThatCannotBeShownOffersARetry) {
  server.route("GET", FakeSchoolWeb::campusMapPath).respond(FakeResponse(404));
  // With the download failing and no assets folder there is neither a copy nor a drawing, which is
  // what brings up the error panel.
  makeStore(scratch.filePath(QStringLiteral("no-assets")));
  OfficialCampusMapPage* shown = openPage();
  settle();
  ASSERT_TRUE(shown->showsError());
  // The button is found by its object name, so the page must keep that name.
  auto* retry = shown->findChild<ZotaButton*>(QStringLiteral("official-map-retry"));
  ASSERT_TRUE(retry);
  EXPECT_EQ(retry->labelSource(), QStringLiteral("内容暂不可用，重试"));
  for (const bool dark : {false, true}) {
    applyApplicationTheme(dark ? darkThemeData() : lightThemeData());
    shoot(dark ? QStringLiteral("official_map_error_dark") : QStringLiteral("official_map_error_light"));
  }
  // The theme belongs to the whole application and would otherwise carry over into later tests.
  applyApplicationTheme(lightThemeData());

  // The assets are still missing, so the retry can succeed only with the picture from the server.
  server.route("GET", FakeSchoolWeb::campusMapPath).handle([](const auto&) {
    return FakeResponse::text(200, FakeSchoolWeb::publishedCampusMap(), "image/jpeg");
  });
  retry->click();
  settle();
  EXPECT_FALSE(shown->showsError());
  EXPECT_FALSE(shown->showsFallback());
}

TEST_F(OfficialCampusMapPageTest, SaveAsOffersTheShownPictureUnderItsName) {
  server.route("GET", FakeSchoolWeb::campusMapPath).respond(FakeResponse(404));
  makeStore();
  OfficialCampusMapPage* shown = openPage();
  settle();
  const QString target = scratch.filePath(QStringLiteral("chosen.jpg"));
  // The scripted selector answers the save dialog with this path.
  selector.nextSavePath = target;
  runTask(shown->saveOfficialCampusMapAs());
  EXPECT_EQ(selector.lastSaveRequest.proposedName, QStringLiteral("campus-map.jpg"));
  QFile saved(target);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  QFile asset(store->fallbackImagePath());
  ASSERT_TRUE(asset.open(QIODevice::ReadOnly));
  // Comparing bytes shows that the file is copied as it is and not encoded again.
  EXPECT_EQ(saved.readAll(), asset.readAll()) << "no stored copy: the drawing is saved";
  EXPECT_FALSE(shown->isSaveRunning());

  // Without a save dialog the save fails quietly into the toast and can be tried again.
  OfficialCampusMapPage::Options none;
  none.store = store.get();
  // A second page on the same store. It is local to the test, so it is gone before TearDown
  // touches the store.
  OfficialCampusMapPage bare(std::move(none));
  runTask(bare.saveOfficialCampusMapAs());
  EXPECT_FALSE(bare.isSaveRunning());
}

// Sets no route of its own, so the answers come from the school web mounted in SetUp.
TEST_F(OfficialCampusMapPageTest, Screenshots) {
  makeStore();
  for (const bool dark : {false, true}) {
    applyApplicationTheme(dark ? darkThemeData() : lightThemeData());
    const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
    page.reset();
    // The first round leaves the window at 600x900, so the wide size is set again before the next
    // page opens.
    resizeTo(1280, 800);
    openPage();
    // Taken before settle, to catch the page before its picture is ready.
    shoot(QStringLiteral("official_map_decoding_") + theme);
    settle();
    shoot(QStringLiteral("official_map_wide_") + theme);
    page->mapView()->zoomAt(QPointF(640, 400), 3);
    shoot(QStringLiteral("official_map_zoomed_") + theme);
    // This also puts the zoom back to 1x, so the portrait shot shows the whole map.
    resizeTo(600, 900);
    shoot(QStringLiteral("official_map_portrait_") + theme);
  }
  applyApplicationTheme(lightThemeData());
}

}  // namespace
}  // namespace zota
