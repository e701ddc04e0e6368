/*
 * Runs the contacts directory and its search against a fake HTTPS server, a fake clock and a
 * temporary support folder. Directories made within a case share these and one HTTP cache, so a
 * second directory stands for a restart over the same files. Cases compare request counts, the
 * loaded people and the messages of raised errors. Time moves just where a case advances the
 * clock. The last case needs none of this and looks at the entries of a single organisation.
 */
#include "app/campus/directory/process_contacts_directory.h"

#include "app/base/iso_time.h"
#include "app/base/json_helpers.h"
#include "app/campus/directory/directory_test_support.h"
#include "testing/campus/fake_public_directory.h"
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
using testing::runTask;
using testing::campus::FakePublicDirectory;

// The offline client still needs the shipped organisations: a directory whose asset cannot be read
// fails its first load for good and would not get to the people in the file.
const QString kShippedAssets = QStringLiteral(ZOTA_SOURCE_DIR "/assets");

QString contactsFailure(const std::function<void()>& run) {
  try {
    run();
  } catch (const Error& error) {
    return error.text();
  }
  return QStringLiteral("(no failure)");
}

// Builds a file in the directory's stored form; updatedAt sets the age of the list. Everyone gets
// 物理学院 as unit, which a search later shows as the entry's detail.
QByteArray contactsFile(Instant updatedAt, const QList<std::pair<QString, QString>>& people) {
  Json items = Json::array();
  for (const auto& [name, email] : people)
    items.push_back({{"name", utf8Of(name)}, {"name_en", ""}, {"email", utf8Of(email)},
                     {"unit_names", Json::array({"物理学院"})}, {"photo_url", ""}});
  return toJsonBytes(Json{{"updated_at", utf8Of(formatLocalIsoInstant(updatedAt))}, {"items", items}});
}

class ContactsDirectoryTest : public ::testing::Test {
 protected:
  ContactsDirectoryTest() { fake.mount(server); }

  // The cache is made on first use and kept, so directories of one case see the same HTTP copies
  // until forgetHttpCopies() drops it. They are handed *cache without a share in it, so a
  // directory must be gone before that call.
  std::unique_ptr<ProcessContactsDirectory> makeDirectory() {
    if (!cache) cache = testing::makeTestDirectoryCache(folder.path(), clock, 2s);
    return testing::makeTestContactsDirectory(*cache, server.baseUrl().toString(), folder.path(), clock, noPause);
  }

  void writeContacts(const QByteArray& bytes) {
    QFile file(folder.filePath(QStringLiteral("public-contacts-v1.json")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
  }

  // The HTTP cache would answer a second contacts request from its copy: each round starts without it.
  void forgetHttpCopies() {
    cache.reset();
    QDir(folder.filePath(QStringLiteral("public-directory-v1"))).removeRecursively();
  }

  int contactRequests() const { return fake.requestCount(FakePublicDirectory::contactsPath); }
  int organizationRequests() const { return fake.requestCount(FakePublicDirectory::organizationsPath); }

  QTemporaryDir folder;
  FakeClock clock;
  testing::PauseRecorder noPause;
  FakeHttpsServer server;
  FakePublicDirectory fake;
  std::unique_ptr<PublicDirectoryHttpCache> cache;
};

TEST_F(ContactsDirectoryTest, ADayOldFileIsDownloadedAgainAndAYoungerOneIsNot) {
  struct Row {
    std::chrono::hours age;
    int downloads;
  };
  // 23 h is under kRefreshAfter and keeps the one person of the file; exactly 24 h already counts
  // as a day old and brings the server's 300 people. The organisations are requested in both
  // rounds.
  for (const Row& row : {Row{23h, 0}, Row{24h, 1}}) {
    SCOPED_TRACE(row.age.count());
    forgetHttpCopies();
    writeContacts(contactsFile(clock.now() - row.age, {{QStringLiteral("李四"), QStringLiteral("li.si@campus.test")}}));
    auto directory = makeDirectory();
    const int contactsBefore = contactRequests();
    const int organizationsBefore = organizationRequests();
    runTask(directory->loadPublicContacts(false));
    EXPECT_EQ(organizationRequests() - organizationsBefore, 1);
    EXPECT_EQ(contactRequests() - contactsBefore, row.downloads);
    EXPECT_EQ(directory->people().size(), row.downloads ? 300 : 1);
    EXPECT_EQ(directory->organizations().size(), 25);
  }
}

TEST_F(ContactsDirectoryTest, AFailedDownloadHoldsOffForAMinute) {
  writeContacts(contactsFile(clock.now() - 48h, {{QStringLiteral("李四"), QStringLiteral("li.si@campus.test")}}));
  fake.queueAnswer(FakePublicDirectory::contactsPath, FakeResponse(500));
  auto directory = makeDirectory();
  const QString unavailable = QStringLiteral("联系人目录暂时不可用。");
  const QString later = QStringLiteral("联系人目录暂时不可用，请稍后重试。");
  EXPECT_EQ(contactsFailure([&] { runTask(directory->loadPublicContacts(false)); }), unavailable);
  EXPECT_EQ(contactRequests(), 1);
  // 59 s after the failure is inside kBackOff: even a forced call is refused, with the other
  // message, and the request count stays at 1.
  clock.advance(59s);
  EXPECT_EQ(contactsFailure([&] { runTask(directory->loadPublicContacts(true)); }), later);
  EXPECT_EQ(contactRequests(), 1);
  EXPECT_EQ(directory->people().size(), 1) << "the people from before stay";
  // 59 + 2 = 61 s is past the 60 s, and the people held are still two days old, so an unforced
  // call downloads again.
  clock.advance(2s);
  EXPECT_EQ(contactsFailure([&] { runTask(directory->loadPublicContacts(false)); }), QStringLiteral("(no failure)"));
  EXPECT_EQ(contactRequests(), 2);
  EXPECT_EQ(directory->people().size(), 300);
}

// The rows fail at different stages. The oversized body stops at the size limit and [] at the
// cache's shape check; {"items": [1]} passes that check, as items is an array, and is refused when
// the people are read; the 404 comes back from the cache as a result with its status. The message
// is the same for the four.
TEST_F(ContactsDirectoryTest, BadContactAnswersAreUnavailable) {
  const std::vector<std::pair<const char*, FakeResponse>> rows = {
      {"over 4 MiB", FakeResponse::oversized(PublicDirectoryHttpCache::kMaxBodyBytes + 1, "application/json")},
      {"a number among the people", FakeResponse::json(R"({"items": [1]})")},
      {"a JSON array", FakeResponse::json("[]")},
      {"a 404", FakeResponse(404)},
  };
  for (const auto& [label, answer] : rows) {
    SCOPED_TRACE(label);
    forgetHttpCopies();
    fake.queueAnswer(FakePublicDirectory::contactsPath, answer);
    auto directory = makeDirectory();
    EXPECT_EQ(contactsFailure([&] { runTask(directory->loadPublicContacts(true)); }),
              QStringLiteral("联系人目录暂时不可用。"));
    EXPECT_TRUE(directory->people().isEmpty());
    EXPECT_FALSE(QFile::exists(directory->contactsFilePath()));
  }
}

TEST_F(ContactsDirectoryTest, TheFileKeepsFiveFieldsAndServesTheNextStartOffline) {
  auto directory = makeDirectory();
  runTask(directory->loadPublicContacts(true));
  QFile file(directory->contactsFilePath());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const Json stored = parseJson(file.readAll());
  ASSERT_EQ(stored["items"].size(), 300u);
  QStringList keys;
  for (auto it = stored["items"][0].begin(); it != stored["items"][0].end(); ++it) keys.append(QString::fromStdString(it.key()));
  EXPECT_EQ(keys, (QStringList{"name", "name_en", "email", "unit_names", "photo_url"}));
  // The fake clock has not moved since the download, so the stored local time must read back as
  // exactly this instant.
  EXPECT_EQ(parseIsoInstantOrLocal(qStringOf(stored["updated_at"].get<std::string>())), clock.now());

  // A new start with the network gone: suggestions come from the file at once.
  writeContacts(contactsFile(clock.now(), {{QStringLiteral("欧阳晓晨"), QStringLiteral("xiaochen.ouyang@campus.test")},
                                           {QStringLiteral("李四"), QStringLiteral("li.si@campus.test")}}));
  BackEndDirectoryClient::Options offline;
  offline.cache = cache.get();
  offline.assetsFolder = kShippedAssets;
  // The cache keys its copies by URL, so under this other address the copies from the first half
  // are not found.
  offline.baseUrl = QStringLiteral("https://127.0.0.1:1");
  offline.sleeper = &noPause;
  ProcessContactsDirectory::Options options;
  options.client = std::make_unique<BackEndDirectoryClient>(std::move(offline));
  options.supportFolder = [this] { return folder.path(); };
  options.clock = &clock;
  ProcessContactsDirectory restarted(std::move(options));
  PublicContactsSearch search(restarted);
  // Waits for the first load and starts no refresh. 晓晨 is the end of 欧阳晓晨, so a match need not
  // begin at the start of the name, and 李四 stays out.
  const QList<PublicDirectoryEntry> found = runTask(search.searchLoadedContacts(QStringLiteral("晓晨")));
  ASSERT_EQ(found.size(), 1);
  EXPECT_EQ(found[0].email, "xiaochen.ouyang@campus.test");
  EXPECT_EQ(found[0].detail, QStringLiteral("物理学院"));
  EXPECT_TRUE(runTask(search.searchPublicContacts(QStringLiteral("   "))).isEmpty());
}

TEST_F(ContactsDirectoryTest, ConcurrentCallersShareOneLoadAndOneRefresh) {
  auto directory = makeDirectory();
  QCoro::Task<void> first = directory->loadPublicContacts(false);
  // A QCoro task runs from its creation up to its first suspension, so the unforced refresh is
  // already under way here. The forced call joins it, and its flag does not bring a second
  // download.
  QCoro::Task<void> forced = directory->loadPublicContacts(true);
  runTask(std::move(first));
  runTask(std::move(forced));
  EXPECT_EQ(contactRequests(), 1);
  EXPECT_EQ(organizationRequests(), 1);
}

TEST_F(ContactsDirectoryTest, SearchFindsDemoStaffByNamePinyinAndAddress) {
  auto directory = makeDirectory();
  PublicContactsSearch search(*directory);
  struct Row {
    QString query;
    QString firstName;
    QString firstAddress;  // empty: any
  };
  // The first query downloads the people; the clock stands still, so the later ones find them
  // fresh and contactRequests() is still 1 at the end. Two people are called 潘雨桐, so the name
  // queries leave the address open, while the query by address must put its owner first.
  const std::vector<Row> rows = {
      {QStringLiteral("潘雨桐"), QStringLiteral("潘雨桐"), {}},
      {QStringLiteral("Yutong Pan"), QStringLiteral("潘雨桐"), {}},
      {QStringLiteral("yutong.pan@campus.test"), QStringLiteral("潘雨桐"), QStringLiteral("yutong.pan@campus.test")},
      {QStringLiteral("教务处"), QStringLiteral("教务处"), QStringLiteral("ao@campus.test")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.query.toStdString());
    const QList<PublicDirectoryEntry> found = runTask(search.searchPublicContacts(row.query));
    ASSERT_FALSE(found.isEmpty());
    EXPECT_EQ(found[0].name, row.firstName);
    if (!row.firstAddress.isEmpty()) {
      EXPECT_EQ(found[0].email, row.firstAddress);
    }
    EXPECT_LE(found.size(), kMaxRecipientCandidates);
  }
  // Two people share the demo name: both addresses are offered.
  const QList<PublicDirectoryEntry> twins = runTask(search.searchLoadedContacts(directory->people()[3].name));
  QStringList addresses;
  for (const PublicDirectoryEntry& entry : twins) addresses.append(entry.email);
  EXPECT_TRUE(addresses.contains(QStringLiteral("yutong.pan@campus.test")));
  EXPECT_TRUE(addresses.contains(QStringLiteral("yutong.pan2@campus.test")));
  EXPECT_EQ(contactRequests(), 1);
}

// What a process killed during a write leaves behind (the write goes to "<file>.tmp" and is renamed over
// the file): the old file with a cut or a whole ".tmp" beside it, or the new file alone. Every state reads
// as one of the two lists, and the next write replaces the leftover.
TEST_F(ContactsDirectoryTest, AWriteCutShortLeavesAUsableFile) {
  const QByteArray before = contactsFile(clock.now(), {{QStringLiteral("欧阳晓晨"), QStringLiteral("xiaochen.ouyang@campus.test")}});
  const QByteArray after = contactsFile(clock.now(), {{QStringLiteral("李四"), QStringLiteral("li.si@campus.test")},
                                                      {QStringLiteral("王五"), QStringLiteral("wang.wu@campus.test")}});
  struct Row {
    const char* label;
    QByteArray file;
    QByteArray temporary;  // empty: none
    qsizetype people;
  };
  // The lists differ in length, so the count tells which was read. In the first two rows the old
  // file is in place and its one person must load whatever the .tmp holds; in the third the rename
  // is done and the two new people count.
  const std::vector<Row> rows = {
      {"killed while writing", before, after.left(after.size() / 2), 1},
      {"killed before the rename", before, after, 1},
      {"killed after the rename", after, {}, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    forgetHttpCopies();
    writeContacts(row.file);
    const QString temporary = folder.filePath(QStringLiteral("public-contacts-v1.json.tmp"));
    QFile::remove(temporary);
    if (!row.temporary.isEmpty()) {
      QFile file(temporary);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(row.temporary);
    }
    auto directory = makeDirectory();
    // The first load reads the file without downloading contacts, so the count is that of the
    // row's list. The forced refresh then writes 300 people through the same .tmp name, and its
    // rename takes the leftover away.
    runTask(directory->loadContactsDirectoryOnce());
    EXPECT_EQ(directory->people().size(), row.people);
    runTask(directory->loadPublicContacts(true));
    EXPECT_FALSE(QFile::exists(temporary));
    auto restarted = makeDirectory();
    runTask(restarted->loadContactsDirectoryOnce());
    EXPECT_EQ(restarted->people().size(), 300);
  }
}

// Two addresses of the organisation, one of its contact and one of the staff member give 4
// entries. The member's address stands in both email and contact_emails and must come out once;
// taken twice it would make 5.
TEST(ContactsEntries, OrganisationEntries) {
  DirectoryOrganization organization;
  organization.name_cn = QStringLiteral("物理学院");
  organization.short_name = QStringLiteral("PHY");
  organization.emails = {QStringLiteral("phy@campus.test"), QStringLiteral("phy-office@campus.test")};
  DirectoryContact contact;
  contact.name_en = QStringLiteral("Front Desk");
  contact.office = QStringLiteral("理科楼 101");
  contact.emails = {QStringLiteral("desk@campus.test")};
  organization.contacts = {contact};
  DirectoryPerson member;
  member.name = QStringLiteral("王五");
  member.email = QStringLiteral("wang.wu@campus.test");
  member.contact_emails = {QStringLiteral("wang.wu@campus.test")};
  organization.staff = {member};
  const QList<PublicDirectoryEntry> entries = organizationEntriesOf(organization);
  ASSERT_EQ(entries.size(), 4);
  EXPECT_EQ(entries[0].kind, PublicDirectoryEntryKind::organization);
  EXPECT_EQ(entries[0].detail, "PHY");
  EXPECT_TRUE(entries[1].personNames.isEmpty());
  EXPECT_EQ(entries[2].name, "Front Desk");
  EXPECT_EQ(entries[2].detail, QStringLiteral("物理学院 · 理科楼 101"));
  EXPECT_EQ(entries[2].kind, PublicDirectoryEntryKind::person);
  EXPECT_EQ(entries[3].email, "wang.wu@campus.test");
  EXPECT_EQ(entries[3].detail, QStringLiteral("物理学院"));
  // The organisation's short name is among the staff member's terms, so a search for PHY can find
  // 王五 too.
  EXPECT_TRUE(entries[3].searchTerms.contains(QStringLiteral("PHY")));
}

}  // namespace
}  // namespace zota
