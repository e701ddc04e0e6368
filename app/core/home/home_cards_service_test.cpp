/*
 * Checks layout parsing by itself, then the whole service against a fake HTTPS back end and a
 * preferences file in a temporary folder. A service test puts a layout in the preferences or
 * leaves them empty, sets or queues what the back end answers, runs the coroutine to its end and
 * compares the returned layout with what is stored. The table loops create a new service per case,
 * because the highest version seen lives in the service and would otherwise carry over. The
 * fixture's tests are skipped where port 443 cannot be used.
 */
#include "app/core/home/home_cards_service.h"

#include "app/base/errors.h"
#include "app/base/preferences_store.h"
#include "testing/campus/fake_back_end.h"
#include "testing/coroutine_runner.h"
#include "testing/fake_https_server.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace zota {
namespace {

using namespace std::chrono_literals;
using testing::FakeHttpsServer;
using testing::FakeResponse;
using testing::campus::FakeBackEnd;
using zota::testing::runTask;

const QString path = FakeBackEnd::homeCardsPath;

// The parameters are Json rather than typed values so that a case can pass a wrong type. The
// defaults make a valid document: layoutJson(3) gives schema_version 1, version 3 and an empty
// cards object.
Json layoutJson(Json version, Json cards = Json::object(), Json schema = 1) {
  return Json{{"schema_version", schema}, {"version", version}, {"cards", cards}};
}

QString jsonText(const Json& value) { return QString::fromUtf8(toJsonBytes(value)); }

// Returns "parsed" on success, so accepted and refused documents fit one table. An exception that
// is not a FormatError passes through and fails the test.
QString parseFailure(const Json& object) {
  try {
    parseHomeCardsLayout(object);
    return QStringLiteral("parsed");
  } catch (const FormatError& error) {
    return error.text();
  }
}

TEST(HomeCardsLayoutTest, ParseRefusesEachFaultWithItsOwnText) {
  const QString version = "首页卡片配置版本无效。";
  const QString format = "首页卡片配置格式无效。";
  const QString value = "首页卡片可见值无效。";
  // Three groups of faults have three texts: a bad schema_version, a bad version or cards
  // container, and a card value that is not a boolean. Numbers are judged by value, so 1.0 and 2.0
  // pass while 1.5 and 3.5 are refused. A null cards container is refused, although a null value
  // for one card is accepted.
  const struct {
    const char* name;
    Json object;
    QString expected;
  } cases[] = {
      {"schema 2", layoutJson(1, Json::object(), 2), version},
      {"schema missing", Json{{"version", 1}, {"cards", Json::object()}}, version},
      {"schema text", layoutJson(1, Json::object(), "1"), version},
      {"schema 1.5", layoutJson(1, Json::object(), 1.5), version},
      {"schema 1.0", layoutJson(1, Json::object(), 1.0), "parsed"},
      {"version 3.5", layoutJson(3.5), format},
      {"version -1", layoutJson(-1), format},
      {"version text", layoutJson("3"), format},
      {"version missing", Json{{"schema_version", 1}, {"cards", Json::object()}}, format},
      {"version 2.0", layoutJson(2.0), "parsed"},
      {"cards a list", layoutJson(1, Json::array()), format},
      {"cards null", layoutJson(1, nullptr), format},
      {"cards missing", Json{{"schema_version", 1}, {"version", 1}}, format},
      {"lernio no", layoutJson(1, Json{{"ecard", false}, {"lernio", "no"}}), value},
      {"value 0", layoutJson(1, Json{{"mis", 0}}), value},
  };
  for (const auto& c : cases) EXPECT_EQ(parseFailure(c.object), c.expected) << c.name;
}

TEST(HomeCardsLayoutTest, MissingAndNullCardsAreVisibleAndTheWrittenFormHoldsAllFourteenInOrder) {
  // The text under "unknown_card" would be refused under a known name, so parsing it without an
  // error shows that unknown names are skipped before their values are checked.
  const HomeCardsLayout layout = parseHomeCardsLayout(
      layoutJson(4, Json{{"ecard", false}, {"mis", nullptr}, {"unknown_card", "ignored"}, {"check_in", true}}));
  EXPECT_EQ(layout.version, 4);
  // Three known cards were given, one of them null; parsing fills in the rest as visible.
  EXPECT_EQ(layout.cards.size(), 14u);
  EXPECT_FALSE(isServiceCardVisible(layout, HomeServiceCard::ecard));
  EXPECT_TRUE(isServiceCardVisible(layout, HomeServiceCard::mis));
  EXPECT_TRUE(isServiceCardVisible(layout, HomeServiceCard::pelkan));
  EXPECT_TRUE(isServiceCardVisible(defaultHomeCardsLayout(), HomeServiceCard::ecard));
  EXPECT_EQ(defaultHomeCardsLayout().version, 0);

  // Compared as bytes because the order matters here: "ecard" was given first but must be written
  // thirteenth, by its place in the enumeration.
  EXPECT_EQ(toJsonBytes(homeCardsLayoutToJson(layout)),
            QByteArray(R"({"schema_version":1,"version":4,"cards":{"campus_directory":true,"portal":true,)"
                       R"("lernio":true,"campus_landmarks":true,"campus_navigation":true,"official_map":true,)"
                       R"("mis":true,"public_directory":true,"academic_calendar":true,"grade_report":true,)"
                       R"("leave_application":true,"check_in":true,"ecard":false,"pelkan":true}})"));
  // Equality also compares the card maps. The round trip holds because a parsed layout has a value
  // for each card; a layout built with an empty map would come back with fourteen entries and
  // compare unequal.
  EXPECT_EQ(parseHomeCardsLayout(homeCardsLayoutToJson(layout)), layout);
}

class HomeCardsServiceTest : public ::testing::Test {
 protected:
  HomeCardsServiceTest() : server(FakeHttpsServer::Options{.address = QHostAddress(), .port = 443}) {
    backEnd.mount(server);
  }

  // The skip belongs here and not in the constructor: the macro returns from its function, and a
  // skip in SetUp keeps the test body from running.
  void SetUp() override {
    if (!FakeHttpsServer::canListenOnPrivilegedPorts()) GTEST_SKIP() << "needs port 443";
  }

  // Cuts both waits from 8 s to 1 s, so an answer held back for 1500 ms times out quickly. The
  // body limit keeps its default. The store is a parameter so that a test can pass one that cannot
  // be written.
  std::unique_ptr<HomeCardsService> service(PreferencesStore& store) {
    HomeCardsService::Options options;
    options.backEndBaseUrl = server.baseUrl().toString();
    options.client = createHttpClient(6, zota::testing::testTlsConfiguration());
    options.limits.headTimeout = 1s;
    options.limits.chunkTimeout = 1s;
    return std::make_unique<HomeCardsService>(store, std::move(options));
  }

  // Writes past the service, as another writer would: the highest version the service remembers
  // does not move.
  void storeText(const QString& text) { runTask(preferences.setText(homeCardsPreferenceKey, text)); }
  void storeLayout(qint64 version, Json cards = Json::object()) {
    storeText(jsonText(layoutJson(version, cards)));
  }
  QString storedText() const { return preferences.readText(homeCardsPreferenceKey).value_or(QString()); }
  void serve(const Json& document) { backEnd.setDocument(path, document); }
  // A queued answer serves one request. Without one, the back end answers with its current
  // document, which starts out as a demo layout of version 3.
  void answerNext(FakeResponse answer) { backEnd.queueAnswer(path, std::move(answer)); }

  // Order matters: the preferences path is built from the folder, and members are destroyed in
  // reverse, so the server goes before the back end mounted on it and the folder goes last.
  QTemporaryDir folder;
  PreferencesStore preferences{folder.filePath("preferences.json")};
  FakeBackEnd backEnd;
  FakeHttpsServer server;
};

// Padded with trailing spaces to exactly `size` bytes of valid JSON.
QByteArray paddedDocument(const Json& document, qsizetype size) {
  QByteArray bytes = toJsonBytes(document);
  // Trailing spaces are legal JSON, so a padded document can be refused for its length alone.
  bytes.append(QByteArray(size - bytes.size(), ' '));
  return bytes;
}

TEST_F(HomeCardsServiceTest, TheDemoLayoutIsFetchedAndStored) {
  auto cards = service(preferences);
  const HomeCardsLayout layout = runTask(cards->fetchHomeCardsLayout());
  EXPECT_EQ(layout.version, 3);
  EXPECT_FALSE(isServiceCardVisible(layout, HomeServiceCard::pelkan));
  EXPECT_TRUE(isServiceCardVisible(layout, HomeServiceCard::portal));
  EXPECT_EQ(cards->highestVersion(), 3);
  EXPECT_EQ(runTask(cards->loadStoredHomeCardsLayout()), layout);

  const testing::FakeHttpRequest request = server.lastRequest();
  EXPECT_EQ(request.path, path);
  EXPECT_EQ(request.header("Accept"), "application/json");
  EXPECT_TRUE(request.body.isEmpty());
}

TEST_F(HomeCardsServiceTest, EveryBadAnswerLeavesTheStoredCopyAndShowsIt) {
  const Json good = layoutJson(9);
  // One byte over the limit, with valid content of version 9. If the limit were not applied, 9
  // would replace the stored 2 and the case would fail.
  const QByteArray over = paddedDocument(good, HomeCardsService::documentLimit + 1);
  FakeResponse declared = FakeResponse::json("{}");
  // The body is two bytes long, but the declared length of 40000 is already above the limit of
  // 32768.
  declared.declaredLength = 40000;
  // The chunked case sends 20000 and then 12769 bytes: each chunk is below the limit, and their
  // sum is 32769. The two slow cases wait 1500 ms against the 1 s limits set by the fixture.
  const struct {
    const char* name;
    FakeResponse answer;
  } cases[] = {
      {"schema 2", FakeResponse::json(toJsonBytes(layoutJson(9, Json::object(), 2)))},
      {"version 3.5", FakeResponse::json(toJsonBytes(layoutJson(3.5)))},
      {"version -1", FakeResponse::json(toJsonBytes(layoutJson(-1)))},
      {"lernio no", FakeResponse::json(toJsonBytes(layoutJson(9, Json{{"lernio", "no"}})))},
      {"32769 bytes", FakeResponse::json(over)},
      {"32769 bytes chunked", FakeResponse::chunked({over.left(20000), over.mid(20000)})},
      {"declared 40000", declared},
      {"302", FakeResponse::redirect(302, server.url(path + "?moved").toEncoded())},
      {"500", FakeResponse::json(toJsonBytes(good), 500)},
      {"head wait past the limit", FakeResponse::json(toJsonBytes(good)).withHeadersDelay(1500ms)},
      {"chunk gap past the limit", FakeResponse::slow(toJsonBytes(good), 10, 1500ms)},
      {"malformed UTF-8", FakeResponse::json(R"({"schema_version":1,"version":9,"cards":{"x":")" "\xff\xfe" R"("}})")},
      {"top-level list", FakeResponse::json("[1]")},
      {"not JSON", FakeResponse::html("<html></html>")},
      {"dropped connection", FakeResponse::droppedMidBody(toJsonBytes(good).left(10), 200)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The stored copy hides the e-card tile, which tells it apart from the default layout, where
    // every tile shows.
    storeLayout(2, Json{{"ecard", false}});
    const QString before = storedText();
    server.clearRequests();
    answerNext(c.answer);
    // A new service starts at highest version -1, so no case depends on what an earlier one read.
    auto cards = service(preferences);
    const HomeCardsLayout layout = runTask(cards->fetchHomeCardsLayout());
    EXPECT_EQ(layout.version, 2);
    EXPECT_FALSE(isServiceCardVisible(layout, HomeServiceCard::ecard));
    EXPECT_EQ(storedText(), before);
    EXPECT_EQ(server.requestCount(), 1);  // a redirect is never followed
  }
}

TEST_F(HomeCardsServiceTest, WithNothingStoredAFailureShowsEveryTile) {
  answerNext(FakeResponse(503));
  auto cards = service(preferences);
  EXPECT_EQ(runTask(cards->fetchHomeCardsLayout()), defaultHomeCardsLayout());
  // The default layout is shown but not written, so a failure does not create a stored copy.
  EXPECT_FALSE(preferences.contains(homeCardsPreferenceKey));
}

TEST_F(HomeCardsServiceTest, ADocumentOfExactlyTheLimitIsTaken) {
  // Exactly 32768 bytes pass while 32769 are refused above: the limit is inclusive.
  answerNext(FakeResponse::json(paddedDocument(layoutJson(6, Json{{"mis", false}}), HomeCardsService::documentLimit)));
  auto cards = service(preferences);
  const HomeCardsLayout layout = runTask(cards->fetchHomeCardsLayout());
  EXPECT_EQ(layout.version, 6);
  EXPECT_FALSE(isServiceCardVisible(layout, HomeServiceCard::mis));
  EXPECT_EQ(runTask(cards->loadStoredHomeCardsLayout())->version, 6);
}

TEST_F(HomeCardsServiceTest, VersionsOnlyMoveForward) {
  // With 7 stored, a fetched 5 is refused and the stored 7 is shown. Unreadable stored text counts
  // as nothing stored, so even version 0 is accepted, being above the initial -1.
  const struct {
    const char* name;
    std::optional<QString> stored;  // none: nothing stored
    qint64 fetched;
    qint64 shown;
    qint64 storedAfter;
  } cases[] = {
      {"older than stored", jsonText(layoutJson(7)), 5, 7, 7},
      {"equal to stored", jsonText(layoutJson(7)), 7, 7, 7},
      {"newer than stored", jsonText(layoutJson(7)), 8, 8, 8},
      {"stored garbage", QStringLiteral("not json {"), 0, 0, 0},
      {"stored a list", QStringLiteral("[]"), 0, 0, 0},
      {"nothing stored", std::nullopt, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    runTask(preferences.remove(homeCardsPreferenceKey));
    if (c.stored) storeText(*c.stored);
    // The fetched copy hides the e-card tile, so an equal version written again shows in the stored text.
    serve(layoutJson(c.fetched, Json{{"ecard", false}}));
    auto cards = service(preferences);
    const HomeCardsLayout layout = runTask(cards->fetchHomeCardsLayout());
    EXPECT_EQ(layout.version, c.shown);
    const std::optional<HomeCardsLayout> stored = runTask(cards->loadStoredHomeCardsLayout());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->version, c.storedAfter);
    // The tile is visible in the stored copy just when the fetched one was refused: 5 < 7 keeps
    // the old copy, while 7 < 7 is false because the equal version was written over it.
    EXPECT_EQ(isServiceCardVisible(*stored, HomeServiceCard::ecard), c.fetched < c.storedAfter);
    EXPECT_EQ(cards->highestVersion(), c.storedAfter);
  }
}

TEST_F(HomeCardsServiceTest, AStoreRefusesWhatIsOlderThanAnythingSeen) {
  auto cards = service(preferences);
  EXPECT_EQ(cards->highestVersion(), -1);
  EXPECT_TRUE(runTask(cards->storeHomeCardsLayout(HomeCardsLayout{4, {}})));
  // Another writer put an older copy in place: the service still knows 4.
  storeLayout(1);
  // The stored version 1 alone would let 3 through; the remembered 4 refuses it.
  EXPECT_FALSE(runTask(cards->storeHomeCardsLayout(HomeCardsLayout{3, {}})));
  // A newer copy written by someone else is read again by the store step itself.
  storeLayout(10);
  // Here the remembered 4 would let 5 through, and the stored 10 refuses it. Reading 10 also
  // raises the highest version, as checked below.
  EXPECT_FALSE(runTask(cards->storeHomeCardsLayout(HomeCardsLayout{5, {}})));
  EXPECT_EQ(runTask(cards->loadStoredHomeCardsLayout())->version, 10);
  EXPECT_EQ(cards->highestVersion(), 10);
}

// A QCoro task starts running when it is called, so all three requests are under way before the
// first co_await. The awaits just collect the results in call order.
QCoro::Task<std::vector<HomeCardsLayout>> fetchThreeAtOnce(HomeCardsService& cards) {
  QCoro::Task<HomeCardsLayout> start = cards.fetchHomeCardsLayout();
  QCoro::Task<HomeCardsLayout> resume = cards.fetchHomeCardsLayout();
  QCoro::Task<HomeCardsLayout> pull = cards.fetchHomeCardsLayout();
  std::vector<HomeCardsLayout> results;
  results.push_back(co_await std::move(start));
  results.push_back(co_await std::move(resume));
  results.push_back(co_await std::move(pull));
  co_return results;
}

TEST_F(HomeCardsServiceTest, FetchesAnsweredInReverseOrderLeaveTheNewestStored) {
  // Whichever request arrives first gets the oldest layout, answered last.
  answerNext(FakeResponse::json(toJsonBytes(layoutJson(1))).withHeadersDelay(700ms));
  answerNext(FakeResponse::json(toJsonBytes(layoutJson(2))).withHeadersDelay(350ms));
  answerNext(FakeResponse::json(toJsonBytes(layoutJson(3))));
  auto cards = service(preferences);
  const std::vector<HomeCardsLayout> results = runTask(fetchThreeAtOnce(*cards));
  // The fetches that received versions 1 and 2 have their stores refused and return the stored 3
  // instead.
  for (const HomeCardsLayout& layout : results) EXPECT_EQ(layout.version, 3);
  EXPECT_EQ(runTask(cards->loadStoredHomeCardsLayout())->version, 3);
  EXPECT_EQ(server.requestCount(), 3);
}

TEST_F(HomeCardsServiceTest, PreferencesRefusingTheWriteStillShowTheFetchedLayout) {
  // A preferences file below a regular file can never be written, not even by root.
  QFile blocker(folder.filePath("blocker"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  PreferencesStore refusing(folder.filePath("blocker/preferences.json"));
  auto cards = service(refusing);
  // The same refused write is an error for a direct store, but a fetch absorbs it and still
  // returns what it received.
  EXPECT_THROW(runTask(cards->storeHomeCardsLayout(HomeCardsLayout{1, {}})), FormatError);
  const HomeCardsLayout layout = runTask(cards->fetchHomeCardsLayout());
  EXPECT_EQ(layout.version, 3);
  EXPECT_FALSE(isServiceCardVisible(layout, HomeServiceCard::pelkan));
}

TEST_F(HomeCardsServiceTest, AnInvalidBaseUrlFallsBackWithoutAsking) {
  storeLayout(2);
  HomeCardsService::Options options;
  // The plain http scheme makes the setting invalid. The client is a working one, so the request
  // count of 0 comes from the setting.
  options.backEndBaseUrl = QStringLiteral("http://insecure.example");
  options.client = createHttpClient(6, zota::testing::testTlsConfiguration());
  HomeCardsService cards(preferences, std::move(options));
  EXPECT_TRUE(cards.layoutUrl().isEmpty());
  EXPECT_EQ(runTask(cards.fetchHomeCardsLayout()).version, 2);
  EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(HomeCardsServiceTest, AServiceGoneWhileItsFetchWaitsTouchesNothingWhenItEnds) {
  storeLayout(1);
  const QString before = storedText();
  answerNext(FakeResponse::json(toJsonBytes(layoutJson(4))).withHeadersDelay(300ms));
  auto cards = service(preferences);
  bool ended = false;
  // The lambda captures nothing and takes the task by value, so all it needs lives in its
  // coroutine frame or, like the flag, in the test body.
  auto watch = [](QCoro::Task<HomeCardsLayout> fetch, bool& done) -> QCoro::Task<void> {
    const HomeCardsLayout layout = co_await std::move(fetch);
    // Holds for the stored and the default layout alike: the test leaves open which one comes
    // back, but the fetch must end without an error.
    done = layout.version >= 0;
  };
  QCoro::Task<void> running = watch(cards->fetchHomeCardsLayout(), ended);
  // The fetch is waiting for its delayed answer at this point. Version 4 would be newer than the
  // stored 1, so unchanged text shows that the late answer was not stored.
  cards.reset();
  runTask(std::move(running));
  EXPECT_TRUE(ended);
  EXPECT_EQ(storedText(), before);
}

}  // namespace
}  // namespace zota
