/*
 * Runs the about parser on hand-built documents, then drives the service and the card against a
 * fake back end behind an HTTPS server on port 443. The parser tests need neither server nor
 * store. The fixture tests share one preferences store and one back end per test: setDocument
 * fixes what the path answers from then on, while queueAnswer supplies the answer for the next
 * request, ahead of that document. Coroutines are run to their end with runTask, except in the
 * card test, which waits for the card's own refreshes.
 */
#include "app/settings/app_about_service.h"

#include "app/base/app_lifecycle.h"
#include "app/settings/app_about_card.h"

#include "app/base/errors.h"
#include "app/base/preferences_store.h"
#include "app/net/http_error.h"
#include "testing/campus/fake_back_end.h"
#include "testing/coroutine_runner.h"
#include "testing/fake_https_server.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace zota {
namespace {

using namespace std::chrono_literals;
using testing::FakeHttpsServer;
using testing::FakeResponse;
using testing::campus::FakeBackEnd;
using zota::testing::runTask;

const QString path = FakeBackEnd::appAboutPath;

// The kind is passed as raw wire text, not as an AppAboutContactKind, so that a table can also
// hold names the parser must refuse, such as "phone".
Json contact(const QString& label, const char* kind, const QString& value) {
  return Json{{"label", label.toStdString()}, {"kind", kind}, {"value", value.toStdString()}};
}
// Version and schema are taken as Json so that the number type survives: 2.0 stays a
// floating-point number and must parse as version 2, while 2.5 must be refused.
Json aboutJson(Json version, Json contacts = Json::array(), Json schema = 1) {
  return Json{{"schema_version", schema}, {"version", version}, {"contacts", contacts}};
}
// Every contact built here is valid on its own, so with contacts(12) and contacts(13) the count
// alone decides between acceptance and refusal.
Json contacts(int count) {
  Json list = Json::array();
  for (int i = 0; i < count; ++i) list.push_back(contact(QString("联系 %1").arg(i), "text", "值"));
  return list;
}

// Turns success and refusal into one comparable text. An exception other than FormatError is not
// caught here and so fails the test.
QString parseOutcome(const Json& object) {
  try {
    parseAppAboutConfig(object);
    return QStringLiteral("parsed");
  } catch (const FormatError& error) {
    return error.text();
  }
}

TEST(AppAboutConfigTest, OneBadContactRefusesTheWholeDocument) {
  const QString config = "Invalid about configuration";
  const QString developer = "Invalid developer contact";
  const QString website = "Invalid contact website";
  const QString email = "Invalid contact email";
  const QString wide = QStringLiteral("\U00020000").repeated(40);  // 40 characters, 80 UTF-16 units
  // Most limits come as a pair, the last accepted value and the first refused one. Label length is
  // counted in UTF-16 units: 40 characters of two units each make 80 and pass, one more makes 82
  // and fails. The expected text also fixes the order of the checks: an e-mail address ending in a
  // line break is reported as a bad developer contact, not as a bad e-mail, because control
  // characters are refused before the address is looked at.
  const struct {
    const char* name;
    Json object;
    QString expected;
  } cases[] = {
      {"12 contacts", aboutJson(1, contacts(12)), "parsed"},
      {"13 contacts", aboutJson(1, contacts(13)), config},
      {"no contacts", aboutJson(0), "parsed"},
      {"contacts missing", Json{{"schema_version", 1}, {"version", 1}}, config},
      {"schema 2", aboutJson(1, Json::array(), 2), config},
      {"schema 1.0", aboutJson(1, Json::array(), 1.0), "parsed"},
      {"version 2.0", aboutJson(2.0), "parsed"},
      {"version 2.5", aboutJson(2.5), config},
      {"version -1", aboutJson(-1), config},
      {"an item that is a text", aboutJson(1, Json::array({"官网"})), config},
      {"label of 80", aboutJson(1, Json::array({contact(QString(80, QChar(u'a')), "text", "v")})), "parsed"},
      {"label of 81", aboutJson(1, Json::array({contact(QString(81, QChar(u'a')), "text", "v")})), developer},
      {"label of 80 UTF-16 units", aboutJson(1, Json::array({contact(wide, "text", "v")})), "parsed"},
      {"label of 82 UTF-16 units",
       aboutJson(1, Json::array({contact(wide + QStringLiteral("\U00020000"), "text", "v")})), developer},
      {"value of 500", aboutJson(1, Json::array({contact("l", "text", QString(500, QChar(u'v')))})), "parsed"},
      {"value of 501", aboutJson(1, Json::array({contact("l", "text", QString(501, QChar(u'v')))})), developer},
      {"blank label", aboutJson(1, Json::array({contact(" \t ", "text", "v")})), developer},
      {"label with a line break", aboutJson(1, Json::array({contact("微信\n群", "text", "v")})), developer},
      {"value with DEL", aboutJson(1, Json::array({contact("l", "text", "a\x7f")})), developer},
      {"unknown kind", aboutJson(1, Json::array({contact("l", "phone", "123")})), developer},
      {"label a number", aboutJson(1, Json::array({Json{{"label", 1}, {"kind", "text"}, {"value", "v"}}})),
       developer},
      {"https without port", aboutJson(1, Json::array({contact("l", "website", "https://zota.example/a")})),
       "parsed"},
      {"https port 443", aboutJson(1, Json::array({contact("l", "website", "https://zota.example:443/")})),
       "parsed"},
      {"http", aboutJson(1, Json::array({contact("l", "website", "http://zota.example/")})), website},
      {"user information",
       aboutJson(1, Json::array({contact("l", "website", "https://user:pw@zota.example/")})), website},
      {"port 8443", aboutJson(1, Json::array({contact("l", "website", "https://zota.example:8443/")})), website},
      {"no host", aboutJson(1, Json::array({contact("l", "website", "https:///path")})), website},
      {"relative", aboutJson(1, Json::array({contact("l", "website", "zota.example")})), website},
      {"e-mail", aboutJson(1, Json::array({contact("l", "email", "dev.team+qx@mail.zota.example")})), "parsed"},
      {"e-mail without domain dot", aboutJson(1, Json::array({contact("l", "email", "dev@localhost")})), email},
      {"e-mail with a space", aboutJson(1, Json::array({contact("l", "email", "dev team@zota.example")})), email},
      {"e-mail with a one-letter end", aboutJson(1, Json::array({contact("l", "email", "dev@zota.e")})), email},
      {"e-mail domain ending in a hyphen",
       aboutJson(1, Json::array({contact("l", "email", "dev@zota-.example")})), email},
      {"e-mail with a trailing line break", aboutJson(1, Json::array({contact("l", "email", "dev@zota.example\n")})),
       developer},
      {"e-mail starting with a hyphenated domain",
       aboutJson(1, Json::array({contact("l", "email", "dev@-zota.example")})), email},
  };
  for (const auto& c : cases) EXPECT_EQ(parseOutcome(c.object), c.expected) << c.name;
}

// Blank labels are refused, yet the spaces around an accepted label or value must survive both
// parsing and writing, which the comparison with the source document proves.
TEST(AppAboutConfigTest, ContactsKeepTheirTextAndWriteBackInOrder) {
  const Json document = aboutJson(
      4, Json::array({contact("  官网 ", "website", "https://zota.example/"), contact("邮箱", "email", "a@zota.example"),
                      contact("群号", "text", " 12345 ")}));
  const AppAboutConfig config = parseAppAboutConfig(document);
  ASSERT_EQ(config.contacts.size(), 3u);
  EXPECT_EQ(config.contacts[0].label, QStringLiteral("  官网 "));
  EXPECT_EQ(config.contacts[2].value, QStringLiteral(" 12345 "));
  EXPECT_EQ(appAboutToJson(config), document);
  // Compared as bytes, so the member order and the absence of white space are fixed as well as the
  // values. The empty configuration still writes its contacts as an empty list.
  EXPECT_EQ(toJsonBytes(appAboutToJson(AppAboutConfig{})),
            QByteArray(R"({"schema_version":1,"version":0,"contacts":[]})"));

  EXPECT_EQ(contactLaunchUri(config.contacts[0]), QUrl("https://zota.example/"));
  EXPECT_EQ(contactLaunchUri(config.contacts[1])->toString(), QStringLiteral("mailto:a@zota.example"));
  EXPECT_EQ(contactLaunchUri(config.contacts[2]), std::nullopt);
}

class AppAboutServiceTest : public ::testing::Test {
 protected:
  // The routes are mounted in the body, when all members exist and before a test can send a
  // request.
  AppAboutServiceTest() : server(FakeHttpsServer::Options{.address = QHostAddress(), .port = 443}) {
    backEnd.mount(server);
  }

  void SetUp() override {
    // Skipping in SetUp keeps the test body from running, so a machine that may not listen on this
    // port reports these tests as skipped rather than failed.
    if (!FakeHttpsServer::canListenOnPrivilegedPorts()) GTEST_SKIP() << "needs port 443";
  }

  // Each call builds a new service with its own client, but all of them use the fixture's
  // preferences, so a copy stored by one can be read by another.
  std::unique_ptr<AppAboutService> service() {
    AppAboutService::Options options;
    // The extra "/" is deliberate input: the cache key is expected without it, so the service has
    // to normalise the URL before building the key.
    options.backEndBaseUrl = server.baseUrl().toString() + "/";
    options.client = createHttpClient(6, zota::testing::testTlsConfiguration());
    // The time limits are shortened to 1 s between chunks and 2 s in total so that the time-out
    // cases end quickly. The document limit keeps its default of 32768 bytes.
    options.limits.chunkTimeout = 1s;
    options.limits.totalTimeout = 2s;
    return std::make_unique<AppAboutService>(preferences, std::move(options));
  }

  // Queues one answer, fetches once and names the outcome. HttpError is reduced to its type name,
  // while other errors give their text, which the table compares word for word.
  QString fetchFailure(FakeResponse answer) {
    backEnd.queueAnswer(path, std::move(answer));
    auto about = service();
    try {
      runTask(about->fetchAppAbout());
      return QStringLiteral("fetched");
    } catch (const HttpError&) {
      return QStringLiteral("HttpError");
    } catch (const Error& error) {
      return error.text();
    }
  }

  // The declaration order matters. The store's path comes from folder, which must therefore be
  // constructed first, and server is destroyed before backEnd, which is mounted on it.
  QTemporaryDir folder;
  PreferencesStore preferences{folder.filePath("preferences.json")};
  FakeBackEnd backEnd;
  FakeHttpsServer server;
};

TEST_F(AppAboutServiceTest, TheDemoConfigurationIsFetchedStoredAndReadBack) {
  auto about = service();
  EXPECT_EQ(about->appAboutCacheKey(), QStringLiteral("app.about.v1.") + server.baseUrl().toString());
  // Nothing is stored yet, so the empty configuration is expected here; the same call after the
  // refresh must return what was fetched.
  EXPECT_EQ(about->loadCachedAppAbout(), AppAboutConfig{});
  // The back end's initial document has version 2, which is not lower than the 0 passed in, so it
  // is taken and stored.
  const AppAboutConfig config = runTask(about->refreshAppAbout(AppAboutConfig{}));
  EXPECT_EQ(config.version, 2);
  ASSERT_EQ(config.contacts.size(), 3u);
  EXPECT_EQ(config.contacts[1].kind, AppAboutContactKind::email);
  EXPECT_EQ(about->loadCachedAppAbout(), config);
  EXPECT_EQ(server.lastRequest().header("Accept"), "application/json");
}

TEST_F(AppAboutServiceTest, FetchFailuresSayWhy) {
  // The smallest valid document. Padding it with spaces changes its size but not its meaning, so
  // the 32768 and 32769 byte cases differ in length alone.
  const QByteArray good = toJsonBytes(aboutJson(1));
  FakeResponse declared = FakeResponse::oversized(40000, "application/json");
  // Size is refused in two ways: a length declared above the limit makes the answer unavailable,
  // while a chunked body without a declared length is found too large as it is read, here in the
  // second 20000-byte chunk. In the slow cases, a gap of 1500 ms breaks the 1 s chunk limit,
  // whereas gaps of 300 ms stay below it and leave the 2 s total to end the fetch.
  const struct {
    const char* name;
    FakeResponse answer;
    QString expected;
  } cases[] = {
      {"declared 40000", declared, "About configuration unavailable"},
      {"undeclared 40000", FakeResponse::chunked({QByteArray(20000, ' '), QByteArray(20000, ' ')}),
       "About configuration too large"},
      {"32768 bytes", FakeResponse::json(good + QByteArray(32768 - good.size(), ' ')), "fetched"},
      {"32769 bytes", FakeResponse::json(good + QByteArray(32769 - good.size(), ' ')), "About configuration unavailable"},
      {"302", FakeResponse::redirect(302, server.url(path + "?next").toEncoded()), "About configuration unavailable"},
      {"404", FakeResponse::json(good, 404), "About configuration unavailable"},
      {"malformed UTF-8", FakeResponse::json("{\"a\":\"\xc3\x28\"}"), "Invalid JSON"},
      {"a list", FakeResponse::json("[]"), "Invalid about configuration"},
      {"chunk gap past the limit", FakeResponse::slow(good, 8, 1500ms), "HttpError"},
      {"whole fetch past the limit", FakeResponse::slow(good, 4, 300ms), "HttpError"},
  };
  // One request per case also means that a failed fetch is not retried; a retry would raise the
  // count checked below.
  for (const auto& c : cases) EXPECT_EQ(fetchFailure(c.answer), c.expected) << c.name;
  EXPECT_EQ(backEnd.requestCount(path), int(std::size(cases)));  // the redirect was not followed
}

TEST_F(AppAboutServiceTest, RefreshNeverTakesALowerVersionAndKeepsWhatIsShownOnFailure) {
  auto about = service();
  const AppAboutConfig shown{3, {AppAboutContact{"旧", AppAboutContactKind::text, "v3"}}};
  // Version 2 is lower than the 3 being shown, so the answer is valid but dropped: the caller gets
  // its own configuration back and nothing is stored.
  backEnd.setDocument(path, aboutJson(2, Json::array({contact("新", "text", "v2")})));
  EXPECT_EQ(runTask(about->refreshAppAbout(shown)), shown);
  EXPECT_FALSE(preferences.contains(about->appAboutCacheKey()));

  // An equal version is taken. Contacts changed under the same version 3 replace those shown and
  // are stored.
  backEnd.setDocument(path, aboutJson(3, Json::array({contact("同版本", "text", "v3b")})));
  EXPECT_EQ(runTask(about->refreshAppAbout(shown)).contacts.at(0).value, QStringLiteral("v3b"));
  EXPECT_EQ(about->loadCachedAppAbout().contacts.at(0).value, QStringLiteral("v3b"));

  // Version 9 would win, but 13 contacts make the document invalid, so its version does not count.
  backEnd.queueAnswer(path, FakeResponse::json(toJsonBytes(aboutJson(9, contacts(13)))));
  EXPECT_EQ(runTask(about->refreshAppAbout(shown)), shown);
  backEnd.queueAnswer(path, FakeResponse::droppedMidBody("{\"schema", 100));
  EXPECT_EQ(runTask(about->refreshAppAbout(shown)), shown);
  // Neither failure touched the stored copy, which still comes from the last successful refresh.
  EXPECT_EQ(about->loadCachedAppAbout().contacts.at(0).value, QStringLiteral("v3b"));
}

TEST_F(AppAboutServiceTest, ADamagedOrOversizedStoredCopyReadsAsEmpty) {
  auto about = service();
  const QString key = about->appAboutCacheKey();
  const QString valid = QString::fromUtf8(toJsonBytes(aboutJson(5, contacts(1))));
  // Version 0 stands for the empty configuration and 5 for a usable copy. The limit counts UTF-8
  // bytes: a character such as 值 is one UTF-16 unit but three bytes, so the padding is worked out
  // from the UTF-8 size and not from the length of the QString.
  const struct {
    const char* name;
    QString stored;
    qint64 version;
  } cases[] = {
      {"valid", valid, 5},
      {"exactly 32768 bytes", valid + QString(32768 - valid.toUtf8().size(), QChar(u' ')), 5},
      {"32769 bytes", valid + QString(32769 - valid.toUtf8().size(), QChar(u' ')), 0},
      {"not JSON", "{", 0},
      {"a list", "[]", 0},
      {"13 contacts", QString::fromUtf8(toJsonBytes(aboutJson(5, contacts(13)))), 0},
  };
  // The same service reads all the cases, so loadCachedAppAbout must go back to the store at each
  // call instead of remembering an earlier result.
  for (const auto& c : cases) {
    runTask(preferences.setText(key, c.stored));
    EXPECT_EQ(about->loadCachedAppAbout().version, c.version) << c.name;
  }
  // A number under the key is no text at all; it has to read as empty too, without an exception.
  runTask(preferences.setInt(key, 3));
  EXPECT_EQ(about->loadCachedAppAbout(), AppAboutConfig{});
}

TEST_F(AppAboutServiceTest, TheCardRefreshesAtStartAndOnResumeOneAtATime) {
  // The card receives lifecycle and preferences as pointers, so both must outlive it. Being
  // declared before the card, lifecycle is also destroyed after it.
  ManualLifecycleSource lifecycle;
  AppAboutCard::Options options;
  options.service.backEndBaseUrl = server.baseUrl().toString();
  options.service.client = createHttpClient(6, zota::testing::testTlsConfiguration());
  options.preferences = &preferences;
  options.lifecycle = &lifecycle;
  options.copy = [](const QString&) {};
  auto card = std::make_unique<AppAboutCard>(QStringLiteral("1.2.5"), std::move(options));
  // No refresh is requested here: version 2 can arrive only through the one the card starts by
  // itself.
  ASSERT_TRUE(zota::testing::waitUntil([&] { return card->configuration().version == 2; }));
  EXPECT_EQ(backEnd.requestCount(path), 1);

  backEnd.setDocument(path, aboutJson(5, contacts(1)));
  // The queued answer and the document both have version 5 but differ in contacts, 2 against 1.
  // The delay of 600 ms keeps the first refresh running while the second resume arrives. A second
  // refresh would have fetched the document and, the version being equal, left 1 contact.
  backEnd.queueAnswer(path, FakeResponse::json(toJsonBytes(aboutJson(5, contacts(2)))).withHeadersDelay(600ms));
  for (int i = 0; i < 2; ++i) {
    lifecycle.setState(AppLifecycleState::paused);
    lifecycle.setState(AppLifecycleState::resumed);
  }
  EXPECT_TRUE(card->isRefreshing());
  ASSERT_TRUE(zota::testing::waitUntil([&] { return !card->isRefreshing(); }));
  EXPECT_EQ(backEnd.requestCount(path), 2);  // the second resume found a refresh running
  EXPECT_EQ(card->configuration().contacts.size(), 2u);

  // Version 1 is below the 5 on show, so the resume sends a third request but the configuration
  // stays.
  backEnd.setDocument(path, aboutJson(1, contacts(3)));
  lifecycle.setState(AppLifecycleState::paused);
  lifecycle.setState(AppLifecycleState::resumed);
  // Both conditions are needed: the request is counted before its answer has been handled, and
  // isRefreshing alone would not show that a refresh had taken place.
  ASSERT_TRUE(zota::testing::waitUntil([&] { return backEnd.requestCount(path) == 3 && !card->isRefreshing(); }));
  EXPECT_EQ(card->configuration().version, 5);
  card.reset();  // closes the client
}

}  // namespace
}  // namespace zota
