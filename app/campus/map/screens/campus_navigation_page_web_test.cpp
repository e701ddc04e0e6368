// The campus navigation page in the real engine against the back end's map page over HTTPS on loopback:
// script calls only after "ready" (the stub page records them), hostile events, a place marked, named,
// kept over a restart, edited and deleted, the building a room search finds highlighted by the map page,
// the provider's resources admitted while its pages are not, and pictures of every state in both themes.
#include "app/campus/map/screens/campus_navigation_page.h"

#include "app/base/preferences_store.h"
#include "app/campus/map/screens/campus_place_editor_sheet.h"
#include "app/campus/map/screens/official_campus_map_page.h"
#include "app/schoolweb/webview/web_page_controller.h"
#include "app/schoolweb/webview/zota_web_view.h"
#include "app/campus/map/campus_user_places.h"
#include "app/ui/kit/primary_action_button.h"
#include "app/ui/kit/zota_button.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/text/translated_text.h"
#include "app/ui/theme/app_theme.h"
#include "testing/campus/fake_back_end.h"
#include "testing/coroutine_runner.h"
#include "testing/fake_https_server.h"
#include "testing/wait_until.h"
#include "testing/web_page_load.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QAbstractButton>
#include <QWebEngineView>

namespace zota {
namespace {

using testing::campus::FakeBackEnd;

// Before main makes the application object, which starts the engine with these flags: the provider's
// host name leads to loopback, where the test's second fake listens.
const bool kProviderHostMapped = [] {
  // Appending keeps whatever flags the environment already carries; with the variable unset, the
  // array starts empty and trimmed() takes off the leading space.
  QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
  // The inner quotes keep the rule, which contains spaces, as one flag. Only name resolution
  // changes: the URL keeps its host and port, so host rules and certificate checks still see
  // webapi.maps.test.
  flags += " --host-resolver-rules=\"MAP webapi.maps.test 127.0.0.1\"";
  return qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.trimmed());
}();

// Gives each test its own server, preferences file and navigator. A test opens a page, plays the
// map page by running scripts in it, and then reads the page's getters, the visible widgets or the
// stored preferences. Work crosses the event loop and the engine, so results are waited for, while
// the absence of an effect is checked after a fixed pause.
class CampusNavigationPageWebTest : public ::testing::Test {
 protected:
  // The theme belongs to the application, not to the fixture, so it is set on both sides of a
  // test: one that stops at a failed assertion while dark must not darken the next.
  void SetUp() override {
    applyApplicationTheme(lightThemeData());
    backEnd.mount(server);
  }
  void TearDown() override {
    navigator.reset();
    applyApplicationTheme(lightThemeData());
  }

  // Each call replaces the navigator, so a page from an earlier call must not be used afterwards.
  // The server and the preferences stay, which is why a second call acts as a restart. The back
  // end's address, the preferences and the authorities are overwritten here; the owner, landmark,
  // query and provider hosts pass through from the caller.
  CampusNavigationPage* open(CampusNavigationPageOptions options = {}, int width = 1280, int height = 860) {
    navigator = std::make_unique<Navigator>();
    navigator->resize(width, height);
    navigator->pushPage(new QWidget, QStringLiteral("home"));
    options.preferences = &preferences;
    options.baseUrl = server.baseUrl().toString();
    // The fake server speaks HTTPS with a test certificate, so its authority has to be named for
    // the map page to load.
    options.extraAuthorities = QList<QSslCertificate>{testing::TestCertificateAuthority::shared().certificate()};
    auto* page = new CampusNavigationPage(std::move(options));
    navigator->pushPage(page, QStringLiteral("campus-navigation"));
    navigator->show();
    return page;
  }

  // All three conditions are needed: the inner engine view may not exist yet, and "not loading"
  // alone would also hold before the first load starts. True says nothing about "ready", which is
  // a separate event; after 20 seconds the result is false.
  static bool loaded(CampusNavigationPage* page) {
    return testing::waitUntil(
        [&] { return page->webView()->webView() && page->webView()->state().loadedOnce() && !page->webView()->state().loading(); },
        std::chrono::seconds(20));
  }

  // Runs in the page's main world because the tests read the page's own globals, such as
  // window.__calls, which an isolated script world would not see.
  static Json run(CampusNavigationPage* page, const QString& script) {
    return testing::runTask(evaluatePageScript(page->pageController(), script, PageScriptWorld::main));
  }

  // What the map page itself sends: a navigation to the event address.
  static void send(CampusNavigationPage* page, const QString& url) {
    // The address is written as a JSON string, quotes and escapes included, so no character in it
    // can break out of the script. The closing "true" gives the script a plain result instead of
    // that of the assignment.
    run(page, QStringLiteral("window.location.href = %1; true").arg(QString::fromUtf8(toJsonBytes(Json(utf8Of(url))))));
  }

  // The result is a JSON string holding the array's text, so no calls compares equal to
  // Json("[]"), and callers parse the string a second time to reach single calls.
  Json stubCalls(CampusNavigationPage* page) { return run(page, QStringLiteral("JSON.stringify(window.__calls)")); }

  // Several widgets can carry the same name, for instance one that is hidden and its replacement,
  // so the first visible one is taken. Qt's isVisible() also requires every ancestor to be
  // visible.
  QWidget* shown(const QString& name) const {
    for (QWidget* widget : navigator->findChildren<QWidget*>(name)) {
      if (widget->isVisible()) return widget;
    }
    return nullptr;
  }

  // The widget once it shows (new rows show from the event loop).
  template <typename Widget>
  Widget* showing(const QString& name) const {
    testing::waitUntil([&] { return shown(name) != nullptr; });
    // A widget of another type gives null just like a missing one. The failure recorded below does
    // not stop the test, so the name and the type asked for must both match before the result is
    // dereferenced.
    auto* widget = qobject_cast<Widget*>(shown(name));
    if (!widget) ADD_FAILURE() << "not shown: " << name.toStdString();
    return widget;
  }

  // Compares the source text rather than the displayed one, so the Chinese literals in the tests
  // do not depend on a translation. Notices count whether or not they are visible.
  QStringList toasts() const {
    QStringList texts;
    for (auto* text : navigator->findChildren<TranslatedText*>(QStringLiteral("zota-notice-message"))) {
      texts << text->sourceText();
    }
    return texts;
  }

  void shoot(const QString& name) {
    // Past the route's entrance and the rows that show from the event loop.
    testing::runEventsFor(1500);
    const QString shots = QDir(qEnvironmentVariable("ZOTA_BUILD_DIR", QDir::currentPath())).filePath("screenshots");
    QDir().mkpath(shots);
    // Only the writing is checked, not the picture's content; a folder that could not be made
    // shows up here as a failed save. A repeated name overwrites the earlier picture.
    EXPECT_TRUE(navigator->grab().save(QDir(shots).filePath(QStringLiteral("campus-navigation-") + name + ".png")));
  }

  // Fills the open editor and presses "保存".
  void save(const QString& name, const QString& note) {
    // A failed ASSERT leaves only this helper, not the calling test, which goes on to its own next
    // check.
    ASSERT_TRUE(testing::waitUntil([&] { return shown(QStringLiteral("campus-user-place-name")) != nullptr; }));
    auto* nameField = showing<QLineEdit>(QStringLiteral("campus-user-place-name"));
    // Replaces the whole content, so the same helper serves new and existing places; an empty note
    // clears the old one.
    nameField->setText(name);
    showing<QPlainTextEdit>(QStringLiteral("campus-user-place-note"))->setPlainText(note);
    showing<QPushButton>(QStringLiteral("campus-user-place-save"))->click();
  }

  testing::FakeHttpsServer server{testing::FakeHttpsServer::Options{.address = QHostAddress()}};
  FakeBackEnd backEnd;
  QTemporaryDir folder;
  // Built from the folder's path, so the folder has to be declared above it. In destruction the
  // order reverses: the store goes before its directory is removed.
  PreferencesStore preferences{QDir(folder.path()).filePath(QStringLiteral("preferences.json"))};
  std::unique_ptr<Navigator> navigator;
};

TEST_F(CampusNavigationPageWebTest, ScriptCallsWaitForReadyAndHostileEventsDoNothing) {
  backEnd.setCampusMapStub(true);
  CampusNavigationPage* page = open();
  ASSERT_TRUE(loaded(page));
  // Lets the list settle first, so the exact number of calls counted below does not depend on when
  // loading ends.
  ASSERT_TRUE(testing::waitUntil([&] { return !page->arePlacesLoading(); }));
  EXPECT_EQ(page->mapPageUrl(), server.baseUrl().toString() + QStringLiteral("/public/campus-map"));
  EXPECT_EQ(page->webView()->objectName(), QStringLiteral("campus-amap-sdk-view"));
  EXPECT_EQ(page->owner(), QStringLiteral("local"));
  // Before "ready" nothing reaches the map page, however much the page changes.
  page->toggleMarkMode();
  page->selectBuilding(campusBuildingTable()[1]);
  // The counter includes calls that were not sent. A value above zero proves the page did try, so
  // the empty list below comes from holding calls back and not from having nothing to say.
  EXPECT_GT(page->scriptCallCount(), 0);
  testing::runEventsFor(200);
  EXPECT_EQ(stubCalls(page), Json("[]"));

  send(page, QStringLiteral("vorlazota://campus-map/ready"));
  ASSERT_TRUE(testing::waitUntil([&] { return page->isMapReady(); }));
  // The calls arrive asynchronously; the pause lets both come in and gives an unwanted third one
  // time to show.
  testing::runEventsFor(200);
  const std::string callText = stubCalls(page).get<std::string>();
  const Json calls = parseJson(QByteArray::fromStdString(callText));
  // Earlier calls are not replayed after "ready". The page sends its current state once and the
  // mark mode once, however many changes came before.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0][0], "applyState");
  EXPECT_EQ(calls[0][1], parseJson(R"({"officialQuery":"佐塔学院 A2 · 致远楼","selectedUserId":"","userPlaces":[]})"));
  // Mark mode was switched on before the building was selected, yet false is sent: selecting a
  // building ends mark mode.
  EXPECT_EQ(calls[1], parseJson(R"(["setMarkMode",false])"));

  // Hostile events, each through the engine: none opens the editor, none changes the selection.
  const int routes = int(navigator->routes().size());
  // Each address fails for its own reason: mark mode is off, the id is unknown, the path has an
  // extra segment, the host is not the map's, or it is a web page.
  for (const char* url : {"vorlazota://campus-map/tap?longitude=120.08&latitude=30.3",  // not in mark mode
                          "vorlazota://campus-map/select?id=place-unknown", "vorlazota://campus-map/select/x?id=a",
                          "vorlazota://other/ready", "https://evil.test/"}) {
    send(page, QString::fromUtf8(url));
  }
  // With mark mode on, the next taps can only be refused for their coordinates: not a number, just
  // past the limit of 90, or without a latitude.
  page->toggleMarkMode();
  for (const char* url : {"vorlazota://campus-map/tap?longitude=NaN&latitude=30.3",
                          "vorlazota://campus-map/tap?longitude=120.08&latitude=90.01",
                          "vorlazota://campus-map/tap?longitude=120.08"}) {
    send(page, QString::fromUtf8(url));
  }
  // Nothing happening cannot be waited for, so the events get a fixed time in which to do harm.
  testing::runEventsFor(400);
  EXPECT_EQ(int(navigator->routes().size()), routes);
  // A refused tap does not use up mark mode; the user can still tap a valid point, as the next
  // step does.
  EXPECT_TRUE(page->isMarkMode());
  EXPECT_EQ(page->selectedBuilding().id, QStringLiteral("a2"));
  EXPECT_FALSE(page->selectedPlace().has_value());
  // A tap at the edge of the range in mark mode opens the editor and ends mark mode.
  send(page, QStringLiteral("vorlazota://campus-map/tap?longitude=-180&latitude=90"));
  ASSERT_TRUE(testing::waitUntil([&] { return shown(QStringLiteral("campus-user-place-editor")) != nullptr; }));
  EXPECT_FALSE(page->isMarkMode());
}

TEST_F(CampusNavigationPageWebTest, ALandmarkWithAPositionOpensSelectedOneWithoutWaitsForItsSelectEvent) {
  backEnd.setCampusMapStub(true);
  CampusLandmark library;
  library.id = QStringLiteral("central-library");
  library.longitude = 120.085;
  library.latitude = 30.301;
  CampusNavigationPageOptions options;
  options.landmark = library;
  options.landmarkTitle = QStringLiteral("图书馆");
  CampusNavigationPage* page = open(options);
  EXPECT_TRUE(page->isLandmarkSelected());
  EXPECT_EQ(page->screenContext().title, QStringLiteral("校园导航"));
  // A landmark is not reported as a selected item: the context carries the page's general title
  // and an empty id.
  EXPECT_TRUE(page->screenContext().selectedItemId.isEmpty());
  ASSERT_TRUE(loaded(page));
  send(page, QStringLiteral("vorlazota://campus-map/ready"));
  ASSERT_TRUE(testing::waitUntil([&] { return page->isMapReady(); }));
  testing::runEventsFor(200);
  const std::string callText = stubCalls(page).get<std::string>();
  const Json calls = parseJson(QByteArray::fromStdString(callText));
  ASSERT_FALSE(calls.empty());
  // The landmark travels to the map as an entry among the user places, its id prefixed:
  // "central-library" becomes "landmark-central-library". The building query is empty because the
  // landmark takes precedence over the building.
  EXPECT_EQ(calls[0][1], parseJson(R"({"officialQuery":"","selectedUserId":"landmark-central-library","userPlaces":[)"
                                   R"({"id":"landmark-central-library","name":"图书馆","longitude":120.085,"latitude":30.301}]})"));
  EXPECT_EQ(showing<TranslatedText>(QStringLiteral("campus-detail-title"))->text(), QStringLiteral("图书馆"));

  // Without a position the building shows until the map page names the landmark.
  library.longitude.reset();
  library.latitude.reset();
  options.landmark = library;
  // open() takes its options by value, so the first call left this copy whole and the landmark's
  // title is still set.
  page = open(options);
  EXPECT_FALSE(page->isLandmarkSelected());
  EXPECT_NE(showing<QPushButton>(QStringLiteral("campus-official-map-button")), nullptr);
  page->handleMapUrlEvent(QStringLiteral("vorlazota://campus-map/select?id=landmark-central-library"));
  EXPECT_TRUE(page->isLandmarkSelected());
  // An id that is not this page's landmark is ignored, and the selection made just before stays.
  page->handleMapUrlEvent(QStringLiteral("vorlazota://campus-map/select?id=landmark-other"));
  EXPECT_TRUE(page->isLandmarkSelected());
}

TEST_F(CampusNavigationPageWebTest, TheFiftyFirstPlaceIsRefusedAndAFailedLoadSaysSo) {
  backEnd.setCampusMapStub(true);
  Json stored = Json::array();
  // Writes the stored form directly, under the owner's key and before the page opens, so the page
  // starts exactly at the limit without 50 trips through the editor.
  for (int i = 0; i < 50; ++i) {
    stored.push_back(Json{{"id", "place-" + std::to_string(i)}, {"name", "点" + std::to_string(i)},
                          {"longitude", 120.08}, {"latitude", 30.3}, {"created_at", "2026-03-01T08:00:00Z"},
                          {"updated_at", "2026-03-01T08:00:00Z"}});
  }
  testing::runTask(preferences.setText(campusUserPlacesKey(QStringLiteral("local")), QString::fromUtf8(toJsonBytes(stored))));
  CampusNavigationPage* page = open();
  ASSERT_TRUE(testing::waitUntil([&] { return page->places().size() == 50; }));
  ASSERT_TRUE(loaded(page));
  send(page, QStringLiteral("vorlazota://campus-map/ready"));
  ASSERT_TRUE(testing::waitUntil([&] { return page->isMapReady(); }));
  page->toggleMarkMode();
  send(page, QStringLiteral("vorlazota://campus-map/tap?longitude=120.08&latitude=30.3"));
  save(QStringLiteral("第五十一个"), QString());
  ASSERT_TRUE(testing::waitUntil([&] { return toasts().contains(QStringLiteral("最多保存 50 个地点")); }));
  EXPECT_EQ(page->places().size(), 50);
  // A fresh store reads the preferences again, so the refusal is proved for what is kept and not
  // only for the list in the page.
  CampusUserPlaceStore store(preferences);
  EXPECT_EQ(testing::runTask(store.loadCampusUserPlaces(QStringLiteral("local"))).size(), 50);

  // An owner the store refuses: the page says its places did not load.
  CampusNavigationPageOptions options;
  options.owner = QStringLiteral("   ");
  page = open(options);
  ASSERT_TRUE(testing::waitUntil([&] { return toasts().contains(QStringLiteral("我的地点加载失败")); }));
  // A failed load must still end the loading state. The list stays empty although "local" has 50
  // places in the same preferences: another owner's places are not shown instead.
  EXPECT_FALSE(page->arePlacesLoading());
  EXPECT_TRUE(page->places().isEmpty());
}

// The route builds the page itself, bypassing open(), so the fake back end's address is not passed
// on. The checks therefore cover only what the page holds right after construction and wait for no
// load.
TEST_F(CampusNavigationPageWebTest, TheNamedRouteTakesTheQueryAndTheOwner) {
  navigator = std::make_unique<Navigator>();
  navigator->resize(900, 700);
  registerCampusNavigationRoute(navigator.get(), {&preferences, std::nullopt});
  navigator->pushNamed(QString::fromLatin1(kCampusNavigationRouteName),
                       QVariantMap{{QStringLiteral("query"), QStringLiteral(" library ")}, {QStringLiteral("owner"), QStringLiteral("S2026")}});
  auto* page = qobject_cast<CampusNavigationPage*>(navigator->currentRoute()->content());
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(navigator->currentRoute()->name(), QString::fromLatin1(kCampusNavigationRouteName));
  EXPECT_EQ(page->query(), QStringLiteral("library"));
  EXPECT_EQ(page->selectedBuilding().id, QStringLiteral("lib"));
  EXPECT_EQ(page->owner(), QStringLiteral("S2026"));
}

TEST_F(CampusNavigationPageWebTest, ARoomSearchHighlightsItsBuildingOnTheDrawnCampus) {
  CampusNavigationPageOptions options;
  options.initialQuery = QStringLiteral("  A2-305 ");
  CampusNavigationPage* page = open(options);
  EXPECT_EQ(page->query(), QStringLiteral("A2-305"));
  EXPECT_EQ(page->selectedBuilding().id, QStringLiteral("a2"));
  // The real map page says "ready" once it has drawn the campus data.
  ASSERT_TRUE(testing::waitUntil([&] { return page->isMapReady(); }, std::chrono::seconds(20)));
  ASSERT_TRUE(testing::waitUntil([&] {
    return run(page, QStringLiteral("(document.querySelector('.building.highlight') || {dataset: {}}).dataset.code || ''")) ==
           Json("A2");
  }));
  // A floor rather than an exact count: it shows that the campus was drawn, while the building
  // data can still grow.
  EXPECT_GT(run(page, QStringLiteral("document.querySelectorAll('.building').length")).get<int>(), 15);
  const AssistantPageContext context = page->screenContext();
  EXPECT_EQ(context.title, QStringLiteral("A2 · 致远楼"));
  shoot(QStringLiteral("expanded-light"));
  applyApplicationTheme(darkThemeData());
  shoot(QStringLiteral("expanded-dark"));

  // A text that finds no building: the banner, and the selection stays.
  CampusNavigationPageOptions nothing;
  nothing.initialQuery = QStringLiteral("不存在的楼");
  page = open(nothing, 600, 900);
  EXPECT_EQ(page->selectedBuilding().id, campusBuildingTable().front().id);
  EXPECT_NE(shown(QStringLiteral("campus-building-empty")), nullptr);
  ASSERT_TRUE(testing::waitUntil([&] { return page->isMapReady(); }, std::chrono::seconds(20)));
  shoot(QStringLiteral("compact-no-building-dark"));
  applyApplicationTheme(lightThemeData());
  shoot(QStringLiteral("compact-no-building-light"));
  page = open({}, 900, 800);
  ASSERT_TRUE(testing::waitUntil([&] { return page->isMapReady(); }, std::chrono::seconds(20)));
  shoot(QStringLiteral("medium-light"));

  // Both ways to the official map: the bar's action and the building card's button.
  for (const QString& key : {QStringLiteral("campus-official-map-action"), QStringLiteral("campus-official-map-button")}) {
    showing<QAbstractButton>(key)->click();
    ASSERT_TRUE(testing::waitUntil([&] { return qobject_cast<OfficialCampusMapPage*>(navigator->currentRoute()->content()); }))
        << key.toStdString();
    navigator->pop();
    // The next round clicks a widget of this page, so the page has to be the current route again
    // first.
    ASSERT_TRUE(testing::waitUntil([&] { return navigator->currentRoute()->content() == page; }));
  }
}

TEST_F(CampusNavigationPageWebTest, APlaceIsMarkedKeptOverARestartEditedAndDeleted) {
  CampusNavigationPage* page = open({}, 600, 1000);
  ASSERT_TRUE(testing::waitUntil([&] { return page->isMapReady() && !page->arePlacesLoading(); }, std::chrono::seconds(20)));
  showing<QPushButton>(QStringLiteral("campus-add-place-button"))->click();
  EXPECT_TRUE(page->isMarkMode());
  // The page's own flag changes at once, but the map's only when the script call arrives. A tap
  // sent earlier could reach a map that is not marking yet.
  ASSERT_TRUE(testing::waitUntil([&] { return run(page, QStringLiteral("document.body.classList.contains('marking')")) == Json(true); }));
  shoot(QStringLiteral("compact-marking-light"));
  // A tap on the map itself, at the middle of the drawn campus.
  QWidget* surface = page->webView()->webView()->focusProxy();
  // The engine takes mouse input through an inner widget, the view's focus proxy; events sent to
  // the outer view would not reach the map.
  ASSERT_NE(surface, nullptr);
  const QPoint middle = surface->rect().center();
  QTest::mousePress(surface, Qt::LeftButton, {}, middle);
  QTest::mouseRelease(surface, Qt::LeftButton, {}, middle, 50);
  ASSERT_TRUE(testing::waitUntil([&] { return shown(QStringLiteral("campus-user-place-name")) != nullptr; }));
  // Saving without a name says so and keeps the sheet.
  showing<QPushButton>(QStringLiteral("campus-user-place-save"))->click();
  auto* sheet = navigator->findChild<CampusPlaceEditorSheet*>();
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->nameError(), QStringLiteral("请输入地点名称"));
  shoot(QStringLiteral("editor-error-light"));
  save(QStringLiteral("  自行车停放点 "), QStringLiteral(" 靠近北门 "));
  ASSERT_TRUE(testing::waitUntil([&] { return page->places().size() == 1; }));
  const CampusUserPlace place = page->places().first();
  EXPECT_EQ(place.name, QStringLiteral("自行车停放点"));
  EXPECT_EQ(place.note, QStringLiteral("靠近北门"));
  EXPECT_TRUE(place.id.startsWith(QStringLiteral("place-")));
  // The coordinates are optional, so their presence is asserted before they are dereferenced
  // below.
  ASSERT_TRUE(place.longitude && place.latitude);
  // The tap goes to a pixel, not to a coordinate, so the middle is accepted within 0.01 degrees: a
  // longitude of about 120.075 to 120.095 passes.
  EXPECT_NEAR(*place.longitude, 120.085, 0.01);
  EXPECT_NEAR(*place.latitude, 30.30, 0.01);
  EXPECT_EQ(page->selectedPlace(), place);
  EXPECT_TRUE(toasts().contains(QStringLiteral("地点已保存")));
  ASSERT_TRUE(testing::waitUntil([&] { return run(page, QStringLiteral("document.querySelectorAll('.pin.selected').length")) == Json(1); }));
  // The context gives the general title, not the name the user typed for the place.
  EXPECT_EQ(page->screenContext().title, QStringLiteral("我的地点"));
  shoot(QStringLiteral("compact-place-light"));
  applyApplicationTheme(darkThemeData());
  shoot(QStringLiteral("compact-place-dark"));

  // A restart: a new page of the same owner reads the place back.
  page = open({}, 1280, 860);
  ASSERT_TRUE(testing::waitUntil([&] { return page->places().size() == 1; }));
  // The place was copied before the first page went away, so this compares every field its
  // equality covers after the round trip through the preferences.
  EXPECT_EQ(page->places().first(), place);
  ASSERT_TRUE(testing::waitUntil([&] { return page->isMapReady(); }, std::chrono::seconds(20)));
  showing<QAbstractButton>(QStringLiteral("campus-place-chip-") + place.id)->click();
  EXPECT_EQ(page->selectedPlace(), place);

  showing<QToolButton>(QStringLiteral("campus-place-edit"))->click();
  ASSERT_TRUE(testing::waitUntil([&] { return shown(QStringLiteral("campus-user-place-name")) != nullptr; }));
  EXPECT_EQ(showing<QLineEdit>(QStringLiteral("campus-user-place-name"))->text(), place.name);
  shoot(QStringLiteral("editor-dark"));
  applyApplicationTheme(lightThemeData());
  shoot(QStringLiteral("editor-light"));
  save(QStringLiteral("车棚"), QString());
  ASSERT_TRUE(testing::waitUntil([&] { return page->places().first().name == u"车棚"; }));
  // An edit keeps the place's identity and creation time and moves only the update time forward,
  // so an edited place is not a new one.
  EXPECT_EQ(page->places().first().id, place.id);
  EXPECT_EQ(page->places().first().createdAt, place.createdAt);
  EXPECT_GT(page->places().first().updatedAt, place.updatedAt);
  EXPECT_TRUE(toasts().contains(QStringLiteral("地点已更新")));

  showing<QToolButton>(QStringLiteral("campus-place-delete"))->click();
  ASSERT_TRUE(testing::waitUntil([&] { return shown(QStringLiteral("campus-place-delete-dialog")) != nullptr; }));
  auto* body = showing<TranslatedText>(QStringLiteral("campus-place-delete-body"));
  EXPECT_EQ(body->text(), QStringLiteral("车棚"));
  // The name is the user's own text and must appear as typed, so the dialog shows it outside
  // translation.
  EXPECT_FALSE(body->isTranslated());
  shoot(QStringLiteral("delete-light"));
  applyApplicationTheme(darkThemeData());
  shoot(QStringLiteral("delete-dark"));
  showing<QPushButton>(QStringLiteral("campus-place-delete-accept"))->click();
  ASSERT_TRUE(testing::waitUntil([&] { return page->places().isEmpty(); }));
  EXPECT_FALSE(page->selectedPlace().has_value());
  EXPECT_NE(showing<QPushButton>(QStringLiteral("campus-official-map-button")), nullptr);  // the building card again
  EXPECT_TRUE(toasts().contains(QStringLiteral("地点已删除")));
  // Read through a new store: the deletion has to reach the preferences, not just the list on the
  // page.
  CampusUserPlaceStore store(preferences);
  EXPECT_TRUE(testing::runTask(store.loadCampusUserPlaces(QStringLiteral("local"))).isEmpty());
}

// A second HTTPS server plays the provider. Its certificate names the mapped host, because the
// engine checks the certificate against the name in the URL even though that name resolves to
// loopback.
TEST_F(CampusNavigationPageWebTest, TheProvidersResourcesLoadButItsPagesDoNot) {
  testing::FakeHttpsServer provider{testing::FakeHttpsServer::Options{.dnsNames = {QStringLiteral("webapi.maps.test")}}};
  // The port is whichever one the server got, while the admitted entry below is a bare host name:
  // admission goes by host, not by port.
  const QString origin = QStringLiteral("https://webapi.maps.test:%1").arg(provider.port());
  provider.route("GET", "/maps.js").respond(testing::FakeResponse::text(200, "window.providerLoaded = true;", "text/javascript"));
  QImage dot(4, 4, QImage::Format_RGB32);
  dot.fill(Qt::red);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  dot.save(&buffer, "PNG");
  testing::FakeResponse image(200);
  image.headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("image/png")});
  image.pieces.append({png, {}});
  provider.route("GET", "/tile.png").respond(image);
  provider.route("GET", "/page").respond(testing::FakeResponse::html("<title>provider page</title>"));
  const QByteArray html = QStringLiteral(
      "<!DOCTYPE html><title>map</title><script src='%1/maps.js'></script><img id='tile' src='%1/tile.png'>")
                              .arg(origin).toUtf8();
  backEnd.queueAnswer(FakeBackEnd::campusMapPath, testing::FakeResponse::html(html));
  CampusNavigationPageOptions options;
  options.providerHosts = QStringList{QStringLiteral("webapi.maps.test")};
  CampusNavigationPage* page = open(options);
  ASSERT_TRUE(loaded(page));
  ASSERT_TRUE(testing::waitUntil([&] {
    // A natural width of 4 matches the picture made above and proves it was decoded; an image that
    // failed to load would report 0.
    return run(page, QStringLiteral("window.providerLoaded === true && document.getElementById('tile').naturalWidth === 4")) ==
           Json(true);
  })) << "the provider's script and picture load";
  send(page, origin + QStringLiteral("/page"));
  testing::runEventsFor(800);
  EXPECT_EQ(page->webView()->webView()->url().host(), server.baseUrl().host());
  // The unchanged address and title show that the map page stayed; the empty request list shows
  // that the navigation was stopped before anything reached the provider.
  EXPECT_TRUE(provider.requestsTo(QStringLiteral("/page")).isEmpty());
  EXPECT_EQ(page->webView()->webView()->title(), QStringLiteral("map"));
}

}  // namespace
}  // namespace zota
