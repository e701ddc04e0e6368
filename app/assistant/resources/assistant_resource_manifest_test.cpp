// The manifest writer, the removal of a resource from disk and the library's delete step.
#include "testing/school_session_test_support.h"
#include "app/assistant/resources/assistant_resource_library.h"
#include "app/assistant/resources/assistant_resource_folder_fixture.h"
#include "app/assistant/resources/assistant_resource_store.h"
#include "testing/coroutine_runner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace zota {
namespace {

using testing::runTask;

using testing::resourceManifestEntry;

class ManifestTestSession : public testing::StandInSchoolSession {
 public:
  using StandInSchoolSession::setSession;
};

class AssistantResourceManifestTest : public testing::ResourceFolderTest {
 protected:
  QByteArray manifestBytes() {
    QFile file(folder + QStringLiteral("/manifest.json"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  QCoro::Task<void> loading() {
    QCoro::Task<QList<AssistantResource>> reading = loadAssistantResources(store, QStringLiteral("s1"));
    co_await std::move(reading);
  }
  QList<AssistantResource> load() { return runTask(loadAssistantResources(store, QStringLiteral("s1"))); }
  QString failureOf(QCoro::Task<void> task) {
    try {
      runTask(std::move(task));
      return QStringLiteral("ok");
    } catch (const Error& error) {
      return error.text();
    }
  }

};

TEST_F(AssistantResourceManifestTest, AManifestOutOfFormFailsTheLoad) {
  writeFile(QStringLiteral("f.zip"), QByteArray(1, 'a'));
  const Json good = Json::array({resourceManifestEntry("r", "f.zip", 1, "2026-01-01T00:00:00Z")});
  for (const QByteArray& bytes : {toJsonBytes(Json{{"version", 2}, {"resources", good}}),
                                  toJsonBytes(Json{{"version", 1.5}, {"resources", good}}),
                                  toJsonBytes(Json{{"version", 1}, {"resources", Json::object()}}),
                                  toJsonBytes(Json::array({good})), QByteArrayLiteral("{not json")}) {
    writeFile(QStringLiteral("manifest.json"), bytes);
    EXPECT_EQ(failureOf(loading()),
              QStringLiteral("Kiwo资源库索引格式无效。"))
        << bytes.toStdString();
  }
}

TEST_F(AssistantResourceManifestTest, WritingKeepsTheFirstHundredInTheRecordForm) {
  writeFile(QStringLiteral("f.zip"), QByteArray(1, 'a'));
  Json list = Json::array();
  for (int i = 0; i < 120; ++i) list.push_back(resourceManifestEntry("r" + std::to_string(i), "f.zip", 1, "2026-01-01T00:00:00Z"));
  writeManifest(Json{{"version", 1}, {"resources", list}});
  // The reader looks at the first 100 only; written back, those are what remains.
  QList<AssistantResource> records = load();
  ASSERT_EQ(records.size(), 100);
  records.append(records.first());  // a writer never writes more than 100
  runTask(writeResourceManifest(store, folder, records));
  const Json written = parseJson(manifestBytes());
  EXPECT_EQ(written["version"], 1);
  ASSERT_EQ(written["resources"].size(), 100u);
  const Json& first = written["resources"][0];
  std::vector<std::string> keys;
  for (auto it = first.begin(); it != first.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "file_name", "stored_name", "mime_type", "byte_count", "created_at",
                                            "kind", "source_title", "summary"}));
  EXPECT_EQ(first["kind"], "course_archive");
  EXPECT_EQ(first["created_at"], "2026-01-01T00:00:00.000000Z");
  EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/manifest.json.tmp")));
  EXPECT_EQ(load().size(), 100);
  // Into a folder that does not exist yet.
  const QString other = store->directoryFor(QStringLiteral("s2"));
  runTask(writeResourceManifest(store, other, {}));
  EXPECT_TRUE(QFileInfo::exists(other + QStringLiteral("/manifest.json")));
}

TEST_F(AssistantResourceManifestTest, RemovingAResource) {
  writeFile(QStringLiteral("a.zip"), QByteArray(3, 'a'));
  writeFile(QStringLiteral("b.zip"), QByteArray(4, 'b'));
  writeFile(QStringLiteral("x"), QByteArray(2, 'x'));
  writeManifest(Json{{"version", 1},
                     {"resources", Json::array({resourceManifestEntry("a", "a.zip", 3, "2026-01-02T00:00:00Z"),
                                                resourceManifestEntry("b", "b.zip", 4, "2026-01-01T00:00:00Z"),
                                                resourceManifestEntry("climb", "../x", 2, "2026-01-01T00:00:00Z"),
                                                resourceManifestEntry("resized", "b.zip", 9, "2026-01-01T00:00:00Z"),
                                                Json("not an object")})}});
  const QList<AssistantResource> records = load();
  ASSERT_EQ(records.size(), 2);

  // A record already gone: no file touched, nothing rewritten.
  const QByteArray before = manifestBytes();
  AssistantResource gone = records[0];
  gone.id = QStringLiteral("gone");
  runTask(removeResourceOnDisk(store, QStringLiteral("s1"), gone));
  EXPECT_EQ(manifestBytes(), before);
  EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/a.zip")));

  // The record goes with its file; the kept records are only those the reader accepted.
  runTask(removeResourceOnDisk(store, QStringLiteral("s1"), records[0]));
  EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/a.zip")));
  const Json written = parseJson(manifestBytes());
  ASSERT_EQ(written["resources"].size(), 1u);
  EXPECT_EQ(written["resources"][0]["id"], "b");

  // A stored name that leaves the folder is never deleted, even when the caller hands one in.
  writeFile(QStringLiteral("../outside"), QByteArray(1, 'o'));
  AssistantResource climbing = records[1];
  climbing.storedName = QStringLiteral("../outside");
  runTask(removeResourceOnDisk(store, QStringLiteral("s1"), climbing));
  EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/../outside")));
  EXPECT_TRUE(parseJson(manifestBytes())["resources"].empty());

  // A manifest out of form fails the delete with the reader's text.
  writeFile(QStringLiteral("manifest.json"), QByteArrayLiteral("[]"));
  EXPECT_EQ(failureOf(removeResourceOnDisk(store, QStringLiteral("s1"), records[1])), QStringLiteral("Kiwo资源库索引格式无效。"));
}

TEST_F(AssistantResourceManifestTest, TheDeleteStepChangesTheListOnlyForItsAccountAndGeneration) {
  writeFile(QStringLiteral("a.zip"), QByteArray(3, 'a'));
  writeFile(QStringLiteral("b.zip"), QByteArray(4, 'b'));
  writeManifest(Json{{"version", 1},
                     {"resources", Json::array({resourceManifestEntry("a", "a.zip", 3, "2026-01-02T00:00:00Z"),
                                                resourceManifestEntry("b", "b.zip", 4, "2026-01-01T00:00:00Z")})}});
  ManifestTestSession session;
  session.setSession(true, QStringLiteral("S1"));
  AssistantResourceLibrary library(&session, store);
  runTask(library.loadAssistantLibrary());
  ASSERT_EQ(library.resources().size(), 2);
  int notified = 0;
  QObject::connect(&library, &AssistantResourceLibrary::changed, [&] { ++notified; });
  runTask(library.deleteResource(library.resources()[0]));
  ASSERT_EQ(library.resources().size(), 1);
  EXPECT_EQ(library.resources()[0].id, QStringLiteral("b"));
  EXPECT_EQ(notified, 1);

  // A step queued for an older generation removes on disk but leaves the new list alone.
  const int generation = library.generation();
  const AssistantResource b = library.resources()[0];
  library.resetAssistantLibrary(QStringLiteral("s1"));
  runTask(library.loadAssistantLibrary());
  ASSERT_EQ(library.resources().size(), 1);
  runTask(library.deleteResourceStep(QStringLiteral("s1"), generation, b));
  EXPECT_EQ(library.resources().size(), 1);
  EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/b.zip")));

  // Without an account nothing is queued.
  session.setSession(false, QString());
  runTask(library.deleteResource(b));
  EXPECT_TRUE(library.resources().isEmpty());
}

}  // namespace
}  // namespace zota
