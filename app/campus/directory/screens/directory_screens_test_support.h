// What the directory screens' tests share: the fake directory on a loopback HTTPS server, a client over a
// test cache in the test's folder, and people and organisations built in a line.
#pragma once

#include "app/campus/directory/back_end_directory_client.h"
#include "app/campus/directory/directory_test_support.h"
#include "testing/campus/fake_public_directory.h"
#include "testing/fake_https_server.h"
#include "testing/wait_until.h"

#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace zota::testing {

class DirectoryScreensFixture {
 public:
  DirectoryScreensFixture() { directory.mount(server); }
  // Requests of closed screens still run on the cache: they end before it goes.
  ~DirectoryScreensFixture() {
    using namespace std::chrono_literals;
    if (!cache) return;
    // Quiet for 150 ms: no download of the cache and no new request at the server.
    for (int round = 0; round < 40; ++round) {
      const int before = server.requestCount();
      QTest::qWait(150);
      if (cache->downloadsInFlight() == 0 && server.requestCount() == before) break;
    }
    // A search still waiting on a stalled answer would retry on `pauses` and read `cache` after they
    // are gone: the server answers every request 404 from now on and drops the open ones, and the
    // clients made here must be released before the fixture goes.
    const auto clientsAlive = [this] {
      for (const std::weak_ptr<BackEndDirectoryClient>& client : clients) {
        if (!client.expired()) return true;
      }
      return false;
    };
    if (clientsAlive()) {
      server.routeWhen([](const FakeHttpRequest&) { return true; }).respond(FakeResponse(404));
      server.abortAllConnections();
      EXPECT_TRUE(waitUntil([&] { return !clientsAlive(); }, 30s)) << "a directory client outlives its fixture";
    }
  }

  std::shared_ptr<BackEndDirectoryClient> makeClient() {
    using namespace std::chrono_literals;
    if (!cache) cache = makeTestDirectoryCache(folder.path(), clock, 2000ms);
    BackEndDirectoryClient::Options options;
    options.cache = cache.get();
    options.assetsFolder = QStringLiteral(ZOTA_SOURCE_DIR "/assets");
    options.baseUrl = server.baseUrl().toString();
    options.sleeper = &pauses;
    auto client = std::make_shared<BackEndDirectoryClient>(std::move(options));
    clients.push_back(client);
    return client;
  }

  // `count` teachers of the unit, named "教师<n>" with addresses t<n>@campus.test.
  void addUnitTeachers(const QString& unit, int count, const QString& prefix = QStringLiteral("t")) {
    for (int n = 0; n < count; ++n) {
      directory.people().push_back(campus::DirectoryJson{
          {"name", QStringLiteral("教师%1%2").arg(prefix).arg(n).toStdString()},
          {"email", QStringLiteral("%1%2@campus.test").arg(prefix).arg(n).toStdString()},
          {"unit_names", campus::DirectoryJson::array({unit.toStdString()})}});
    }
  }

  int teacherRequests() const { return directory.requestCount(campus::FakePublicDirectory::teachersPath); }

  QTemporaryDir folder;
  FakeClock clock;
  PauseRecorder pauses;
  FakeHttpsServer server;
  campus::FakePublicDirectory directory{QStringLiteral("www.campus.test")};
  std::unique_ptr<PublicDirectoryHttpCache> cache;
  std::vector<std::weak_ptr<BackEndDirectoryClient>> clients;  // every one makeClient() gave out
};

inline DirectoryPerson directoryPersonFor(QString name, QString email, QString nameEn = {}) {
  DirectoryPerson person;
  person.name = std::move(name);
  person.email = std::move(email);
  person.name_en = std::move(nameEn);
  return person;
}

}  // namespace zota::testing
