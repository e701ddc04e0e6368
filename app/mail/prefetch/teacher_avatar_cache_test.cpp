// The portrait cache against a photo host on a loopback address at port 443 (the fake HTTPS server with
// the test CA), a second host it must never trust, and a directory of the test's own.
#include "app/mail/prefetch/teacher_avatar_cache.h"

#include "app/campus/directory/staff_photo.h"
#include "app/net/http_client.h"
#include "testing/coroutine_runner.h"
#include "testing/fake_https_server.h"
#include "testing/test_certificate_authority.h"
#include "testing/test_images.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace zota {
namespace {

using namespace std::chrono_literals;
using testing::FakeHttpRequest;
using testing::FakeHttpsServer;
using testing::FakeRoute;
using testing::FakeResponse;
using testing::runTask;
using testing::waitUntil;

FakeHttpsServer::Options onPort443() {
  FakeHttpsServer::Options options;
  options.address = QHostAddress();  // a free 127.0.0.100-254
  options.port = 443;
  return options;
}

// The people and organisations the test names; counts what the cache asked.
class AvatarTestDirectory final : public PublicContactsDirectory, public PublicDirectoryClient {
 public:
  QCoro::Task<void> loadContactsDirectoryOnce() override {
    ++contactLoads;
    co_return;
  }
  QCoro::Task<void> loadPublicContacts(bool) override { co_return; }
  QList<DirectoryPerson> contacts() const override { return people; }
  QList<DirectoryOrganization> assetOrganizations() const override { return organizations; }
  QCoro::Task<QList<DirectoryOrganization>> loadOrganizations() override {
    ++organizationLoads;
    co_return organizations;
  }
  QCoro::Task<QList<DirectoryOrganization>> loadPublicOrganizations() override { co_return organizations; }
  QCoro::Task<QList<DirectoryPerson>> searchTeachers(QString, int) override {
    ++searches;
    if (searchFails) throw PublicDirectoryException(QStringLiteral("目录服务暂不可用"));
    co_return teachers;
  }

  QList<DirectoryPerson> people;
  QList<DirectoryOrganization> organizations;
  QList<DirectoryPerson> teachers;
  bool searchFails = false;
  int contactLoads = 0;
  int organizationLoads = 0;
  int searches = 0;
};

// The process's directory client is the same test directory, so its counters see every call.
class DirectoryClientView final : public PublicDirectoryClient {
 public:
  explicit DirectoryClientView(AvatarTestDirectory& directory) : directory_(directory) {}
  QCoro::Task<QList<DirectoryOrganization>> loadOrganizations() override { return directory_.loadOrganizations(); }
  QCoro::Task<QList<DirectoryOrganization>> loadPublicOrganizations() override {
    return directory_.loadPublicOrganizations();
  }
  QCoro::Task<QList<DirectoryPerson>> searchTeachers(QString query, int limit) override {
    return directory_.searchTeachers(std::move(query), limit);
  }

 private:
  AvatarTestDirectory& directory_;
};

void setAge(const QString& path, std::chrono::seconds age) {
  const qint64 then = QDateTime::currentSecsSinceEpoch() - age.count();
  const timespec times[2] = {{then, 0}, {then, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

void writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

QByteArray picture(QColor colour, int side = 200) { return testing::solidImage(colour, side, side); }

class TeacherAvatarCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!FakeHttpsServer::canListenOnPrivilegedPorts()) GTEST_SKIP() << "needs port 443";
    photos = std::make_unique<FakeHttpsServer>(onPort443());
    outside = std::make_unique<FakeHttpsServer>(onPort443());
    TeacherAvatarCache::Options options;
    options.folder = folder.path() + QStringLiteral("/mail_teacher_avatars_v1");
    options.trust = StaffPhotoTrust{QStringLiteral("faculty.school.test"), {photos->address().toString()},
                                    QStringLiteral("school.test"), QStringLiteral("mail.school.test")};
    options.contacts = &directory;
    options.directoryClient = [this] { return std::make_unique<DirectoryClientView>(directory); };
    options.client = createHttpClient(6, testing::testTlsConfiguration());
    options.sleeper = &sleeps;
    cache = std::make_unique<TeacherAvatarCache>(std::move(options));
  }
  void TearDown() override {
    if (cache) EXPECT_TRUE(waitUntil([&] { return cache->isIdle(); }));
  }

  // A trusted attachment link on the photo host, told apart by its "afc".
  QString link(const QString& name) const {
    return photos->url(QStringLiteral("/virtual_attach_file.vsb?afc=") + name + QStringLiteral("&oid=1&e=.png")).toString();
  }
  FakeRoute& photoRoute(const QString& name) {
    return photos->routeWhen([name](const FakeHttpRequest& request) {
      return QUrlQuery(QString::fromLatin1(request.rawQuery)).queryItemValue(QStringLiteral("afc")) == name;
    });
  }
  static FakeResponse image(const QByteArray& bytes) { return FakeResponse::text(200, bytes, "image/png"); }

  // Runs the task, waking the retry pauses as they fall due; `slept` is how long they waited in all.
  template <typename T>
  T run(QCoro::Task<T> task, std::chrono::microseconds* slept = nullptr) {
    std::optional<T> result;
    auto wrapper = [&]() -> QCoro::Task<void> { result = co_await std::move(task); };
    auto running = wrapper();
    std::chrono::microseconds total{0};
    while (!result) {
      EXPECT_TRUE(waitUntil([&] { return result || sleeps.pendingSleepCount() > 0; }, 20s));
      if (!result && sleeps.nextWakeIn()) {
        const auto wake = *sleeps.nextWakeIn();
        total += wake;
        sleeps.advance(wake);
      } else if (!result) {
        break;
      }
    }
    if (slept) *slept = total;
    return result.value_or(T{});
  }

  QTemporaryDir folder;
  FakeClock sleeps;
  AvatarTestDirectory directory;
  std::unique_ptr<FakeHttpsServer> photos;
  std::unique_ptr<FakeHttpsServer> outside;
  std::unique_ptr<TeacherAvatarCache> cache;
};

TEST_F(TeacherAvatarCacheTest, RedirectsRetriesAndRefusedAnswers) {
  const QByteArray green = picture(Qt::green);
  const QString hop = QStringLiteral("/virtual_attach_file.vsb?afc=%1&oid=1&e=.png");
  photoRoute("r3").respond(FakeResponse::redirect(302, hop.arg("r3-1").toLatin1()));
  photoRoute("r3-1").respond(FakeResponse::redirect(301, hop.arg("r3-2").toLatin1()));
  photoRoute("r3-2").respond(FakeResponse::redirect(307, photos->url(hop.arg("r3-3")).toEncoded()));
  photoRoute("r3-3").respond(image(green));
  photoRoute("r4").respond(FakeResponse::redirect(302, hop.arg("r4-1").toLatin1()));
  photoRoute("r4-1").respond(FakeResponse::redirect(302, hop.arg("r4-2").toLatin1()));
  photoRoute("r4-2").respond(FakeResponse::redirect(302, hop.arg("r4-3").toLatin1()));
  photoRoute("r4-3").respond(FakeResponse::redirect(302, hop.arg("r4-4").toLatin1()));
  photoRoute("r4-4").respond(image(green));
  photoRoute("away").respond(FakeResponse::redirect(302, outside->url(hop.arg("x")).toEncoded()));
  outside->routePrefix("GET", "/").respond(image(green));
  photoRoute("busy").respondInOrder({FakeResponse(503), image(green)});
  photoRoute("down").respond(FakeResponse(503));
  photoRoute("text").respond(FakeResponse::text(200, green, "text/html"));
  photoRoute("big").respond(FakeResponse::chunked({QByteArray(1024 * 1024, 'x'), QByteArray(1024 * 1024, 'x'),
                                                   QByteArray(16, 'x')},
                                                  {}, "image/png"));
  FakeResponse endless = FakeResponse::redirect(302, hop.arg("r3-3").toLatin1());
  endless.generatedBodySize = qint64(1) << 40;
  endless.framing = FakeResponse::Framing::Chunked;
  photoRoute("endless").respond(endless);

  struct Row {
    const char* name;
    bool photo;
    int requests;                          // to the photo host
    std::chrono::milliseconds slept{0};    // retry pauses
  } rows[] = {
      {"r3", true, 4},       {"r4", false, 4},      {"away", false, 1},           {"busy", true, 2, 300ms},
      {"down", false, 3, 1200ms}, {"text", false, 1}, {"big", false, 1},           {"endless", true, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    photos->clearRequests();
    std::chrono::microseconds slept{0};
    const std::optional<QByteArray> photo = run(cache->loadStaffPhoto(link(row.name)), &slept);
    EXPECT_EQ(photo.has_value(), row.photo);
    EXPECT_EQ(photos->requestCount(), row.requests);
    EXPECT_EQ(slept, row.slept);
    for (const FakeHttpRequest& request : photos->requests()) EXPECT_EQ(request.header("accept"), "image/*");
  }
  EXPECT_EQ(outside->requestCount(), 0);
  EXPECT_EQ(cache->changeCounter(), 3);
}

TEST_F(TeacherAvatarCacheTest, StoredPhotosMustBeValidPortraitsAndBadImagesGiveNothing) {
  const QByteArray blue = picture(Qt::blue);
  photoRoute("tall").respond(image(blue));
  photoRoute("heavy").respond(image(blue));
  photoRoute("huge").respond(image(testing::encodedImage(QImage(5000, 4000, QImage::Format_Mono), "PNG")));
  photoRoute("corrupt").respond(image(QByteArray("\x89PNG\r\n\x1a\n garbage", 17)));

  // A stored photo of 330 px, and one of 98,305 bytes: neither counts, both are fetched again.
  writeFile(cache->photoFileFor(link("tall"), 96), testing::solidImage(Qt::red, 330, 330));
  QByteArray padded = testing::solidImage(Qt::red, 90, 90);
  padded.append(QByteArray(TeacherAvatarCache::kMaxPortraitBytes + 1 - padded.size(), '\0'));
  writeFile(cache->photoFileFor(link("heavy"), 96), padded);
  for (const char* name : {"tall", "heavy"}) {
    EXPECT_FALSE(run(cache->hasValidStoredPhoto(link(name)))) << name;
    const std::optional<QByteArray> photo = run(cache->loadStaffPhoto(link(name)));
    ASSERT_TRUE(photo) << name;
    EXPECT_TRUE(TeacherAvatarCache::isValidPortrait(*photo));
    EXPECT_TRUE(run(cache->hasValidStoredPhoto(link(name)))) << name;
  }
  EXPECT_EQ(photos->requestCount(), 2);
  for (const char* name : {"huge", "corrupt"}) {
    EXPECT_EQ(run(cache->loadStaffPhoto(link(name))), std::nullopt) << name;
    EXPECT_FALSE(QFile::exists(cache->photoFileFor(link(name), 96))) << name;
  }
  // Untrusted links are refused before any request.
  const int before = photos->requestCount();
  EXPECT_EQ(run(cache->loadStaffPhoto(link("tall") + QStringLiteral("&x=1"))), std::nullopt);
  EXPECT_EQ(photos->requestCount(), before);
}

TEST_F(TeacherAvatarCacheTest, AStalePhotoAnswersAtOnceAndSurvivesAFailedRefresh) {
  const QByteArray old = *normalizeStaffPhoto(picture(Qt::yellow));
  const QString path = cache->photoFileFor(link("stale"), 96);
  writeFile(path, old);
  setAge(path, std::chrono::hours(24 * 31));
  photoRoute("stale").respond(FakeResponse(404));

  EXPECT_EQ(run(cache->loadStaffPhoto(link("stale"))), old);
  ASSERT_TRUE(waitUntil([&] { return photos->requestCount() == 1 && cache->isIdle(); }));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), old);
  EXPECT_EQ(run(cache->loadStaffPhoto(link("stale"))), old);  // memory now
  EXPECT_FALSE(run(cache->hasValidStoredPhoto(link("stale"))));  // stale on disk
  EXPECT_EQ(cache->changeCounter(), 0);

  // A fresh file answers without the network at all.
  writeFile(cache->photoFileFor(link("fresh"), 320), old);
  EXPECT_EQ(run(cache->loadStaffPhoto(link("fresh"), false, 400)), old);
  EXPECT_EQ(photos->requestCount(), 1);
}

TEST_F(TeacherAvatarCacheTest, SenderPortraitsAndTheRememberedMiss) {
  photoRoute("wang").respond(image(picture(Qt::cyan)));
  directory.people = {DirectoryPerson{.name = QStringLiteral("王老师"), .email = QStringLiteral(" Wang.Li@School.test "), .photo_url = link("wang")}};
  const QString address = QStringLiteral("wang.li@school.test");

  const std::optional<QByteArray> photo = run(cache->loadPersonPhoto(QStringLiteral("王老师 <wang.li@school.test>")));
  ASSERT_TRUE(photo);
  EXPECT_TRUE(QFile::exists(cache->portraitFileFor(address)));
  EXPECT_TRUE(QFile::exists(cache->photoFileFor(link("wang"), 96)));
  EXPECT_TRUE(cache->memoryKeys().contains(address));
  EXPECT_EQ(directory.searches, 0);  // the contact list knew the sender

  // Students' own mail and outside mail are never looked up.
  for (const char* sender : {"2023010001@mail.school.test", "li@other.test", "li@school.test <x@evil.test>"}) {
    EXPECT_EQ(run(cache->loadPersonPhoto(QString::fromLatin1(sender))), std::nullopt) << sender;
  }
  EXPECT_EQ(directory.contactLoads, 1);

  // A failed search is not sure: nothing is remembered and the next request asks again.
  directory.searchFails = true;
  const QString zhao = QStringLiteral("zhao@school.test");
  EXPECT_EQ(run(cache->loadPersonPhoto(zhao)), std::nullopt);
  EXPECT_FALSE(QFile::exists(cache->markerFileFor(zhao)));
  // A search that knows nobody with a photo marks the sender absent for two hours.
  directory.searchFails = false;
  directory.teachers = {DirectoryPerson{.name = QStringLiteral("赵"), .email = zhao}};
  EXPECT_EQ(run(cache->loadPersonPhoto(zhao)), std::nullopt);
  EXPECT_TRUE(QFile::exists(cache->markerFileFor(zhao)));
  EXPECT_EQ(directory.searches, 2);
  const int loads = directory.contactLoads;
  EXPECT_EQ(run(cache->loadPersonPhoto(zhao)), std::nullopt);
  EXPECT_EQ(directory.contactLoads, loads);
  EXPECT_EQ(directory.searches, 2);
  // After three hours the directories are asked again, and a photo found there clears the marker.
  setAge(cache->markerFileFor(zhao), std::chrono::hours(3));
  photoRoute("zhao").respond(image(picture(Qt::magenta)));
  directory.teachers = {DirectoryPerson{.name = QStringLiteral("赵"), .email = zhao, .photo_url = link("zhao")}};
  EXPECT_TRUE(run(cache->loadPersonPhoto(zhao)));
  EXPECT_FALSE(QFile::exists(cache->markerFileFor(zhao)));
  EXPECT_EQ(directory.searches, 3);
}

TEST_F(TeacherAvatarCacheTest, MemoryOrderSharedLoadsAndTheLimiter) {
  // 49 photos on disk read into memory: the first one read leaves.
  const QByteArray stored = *normalizeStaffPhoto(picture(Qt::gray));
  for (int i = 0; i < 49; ++i) writeFile(cache->photoFileFor(link(QString::number(i)), 96), stored);
  for (int i = 0; i < 49; ++i) run(cache->loadStaffPhoto(link(QString::number(i))));
  QStringList keys = cache->memoryKeys();
  EXPECT_EQ(keys.size(), TeacherAvatarCache::kMemoryEntries);
  EXPECT_FALSE(keys.contains(TeacherAvatarCache::memoryKeyFor(link("0"), 96)));
  EXPECT_EQ(keys.first(), TeacherAvatarCache::memoryKeyFor(link("1"), 96));
  // Using an entry moves it to the back.
  run(cache->loadStaffPhoto(link("1")));
  EXPECT_EQ(cache->memoryKeys().last(), TeacherAvatarCache::memoryKeyFor(link("1"), 96));

  // Two overlapping requests for one link start one download.
  photoRoute("shared").respond(FakeResponse::slow(picture(Qt::darkGreen), 512, 20ms, "image/png"));
  QCoro::Task<std::optional<QByteArray>> first = cache->loadStaffPhoto(link("shared"));
  QCoro::Task<std::optional<QByteArray>> second = cache->loadStaffPhoto(link("shared"));
  const std::optional<QByteArray> a = run(std::move(first));
  const std::optional<QByteArray> b = run(std::move(second));
  ASSERT_TRUE(a);
  EXPECT_EQ(a, b);
  EXPECT_EQ(photos->requestsTo(QStringLiteral("/virtual_attach_file.vsb")).size(), 1);

  // With four permits held a fifth waits; a release hands the permit to the first waiter, not a later one.
  for (int i = 0; i < TeacherAvatarCache::kPermits; ++i) runTask(cache->acquirePhotoPermit());
  QStringList order;
  auto waiter = [&](QString name) -> QCoro::Task<void> {
    co_await cache->acquirePhotoPermit();
    order.append(name);
  };
  QCoro::Task<void> fifth = waiter(QStringLiteral("fifth"));
  QCoro::Task<void> sixth = waiter(QStringLiteral("sixth"));
  EXPECT_EQ(cache->waitingForPermits(), 2);
  cache->releasePhotoPermit();
  ASSERT_TRUE(waitUntil([&] { return !order.isEmpty(); }));
  EXPECT_EQ(order, QStringList{QStringLiteral("fifth")});
  EXPECT_EQ(cache->heldPermits(), TeacherAvatarCache::kPermits);
  cache->releasePhotoPermit();
  ASSERT_TRUE(waitUntil([&] { return order.size() == 2; }));
  for (int i = 0; i < TeacherAvatarCache::kPermits; ++i) cache->releasePhotoPermit();
  EXPECT_EQ(cache->heldPermits(), 0);
}

}  // namespace
}  // namespace zota
