#include "app/lernio/course_pack/course_archive_library.h"

#include "testing/school_session_test_support.h"
#include "app/assistant/resources/assistant_resource_library.h"
#include "app/assistant/resources/assistant_resource_store.h"
#include "app/base/json_helpers.h"
#include "testing/coroutine_runner.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace zota {
namespace {

class TestSession : public testing::StandInSchoolSession {
 public:
  using StandInSchoolSession::setSession;
};

class SaveArchiveToLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    session.setSession(true, QStringLiteral("2023010001"));
    store = std::make_shared<AssistantResourceStore>(documents.path());
    library = std::make_unique<AssistantResourceLibrary>(&session, store);
    testing::runTask(library->loadAssistantLibrary());
    folder = store->directoryFor(QStringLiteral("2023010001"));
  }

  QString zip(const QByteArray& bytes = "PK\x03\x04 zip") {
    const QString path = work.filePath(QStringLiteral("高等数学.zip"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
  }

  // `count` resources of `size` bytes each, already in the library's folder and manifest.
  void fillLibrary(int count, qint64 size) {
    QDir().mkpath(folder);
    QList<AssistantResource> records;
    for (int i = 0; i < count; ++i) {
      AssistantResource record;
      record.id = QStringLiteral("old%1").arg(i);
      record.fileName = QStringLiteral("old%1.zip").arg(i);
      record.storedName = record.id + QStringLiteral("_") + record.fileName;
      record.path = folder + QLatin1Char('/') + record.storedName;
      record.mimeType = QStringLiteral("application/zip");
      record.byteCount = size;
      record.createdAt = QDateTime::currentDateTime().addSecs(-i);
      QFile file(record.path);
      EXPECT_TRUE(file.open(QIODevice::WriteOnly));
      EXPECT_TRUE(file.resize(size));
      records.append(record);
    }
    writeResourceManifestNow(folder, records);
  }

  QString save(const QString& path, AssistantResource* saved = nullptr) {
    try {
      AssistantResource record = testing::runTask(saveArchiveToLibrary(
          library.get(), QStringLiteral("  高等\n数学  "), 2, QStringLiteral("高等数学.zip"),
          {QStringLiteral("a.pdf"), QStringLiteral("b.pdf")}, path, 12));
      if (saved) *saved = record;
      return QString();
    } catch (const Error& error) {
      return error.text();
    }
  }

  TestSession session;
  QTemporaryDir documents;
  QTemporaryDir work;
  std::shared_ptr<AssistantResourceStore> store;
  std::unique_ptr<AssistantResourceLibrary> library;
  QString folder;
};

TEST_F(SaveArchiveToLibraryTest, MovesTheZipInAndListsItFirst) {
  fillLibrary(2, 5);
  testing::runTask(library->loadAssistantLibrary());
  int notified = 0;
  QObject::connect(library.get(), &AssistantResourceLibrary::changed, [&] { ++notified; });
  const QString path = zip();
  AssistantResource record;
  ASSERT_EQ(save(path, &record), QString());
  EXPECT_FALSE(QFileInfo::exists(path));
  EXPECT_EQ(record.id.size(), 24);
  EXPECT_EQ(record.storedName, record.id + QStringLiteral("_高等数学.zip"));
  EXPECT_EQ(record.path, folder + QLatin1Char('/') + record.storedName);
  EXPECT_TRUE(QFileInfo::exists(record.path));
  EXPECT_EQ(record.byteCount, 8);
  EXPECT_EQ(record.mimeType, u"application/zip");
  EXPECT_EQ(record.sourceTitle, u"高等 数学");
  EXPECT_EQ(record.summary, u"设备端生成的课程 ZIP，包含 2 个文件，共 12 字节。 文件：a.pdf、b.pdf");

  const QList<AssistantResource> stored = testing::runTask(loadAssistantResources(store, QStringLiteral("2023010001")));
  ASSERT_EQ(stored.size(), 3);
  EXPECT_EQ(stored.first().id, record.id);
  ASSERT_EQ(library->resources().size(), 3);
  EXPECT_EQ(library->resources().first().id, record.id);
  EXPECT_EQ(notified, 1);
  EXPECT_NE(newResourceId(QStringLiteral("a"), QStringLiteral("x.zip")), newResourceId(QStringLiteral("a"), QStringLiteral("x.zip")));
}

TEST_F(SaveArchiveToLibraryTest, RefusalsLeaveTheZipWhereItWas) {
  const struct {
    const char* name;
    int count;
    qint64 size;
    QByteArray zipBytes;
    QString expected;
  } cases[] = {
      {"100 resources", 100, 1, "PK zip", QStringLiteral("Kiwo资源库已达到 100 项，请先删除不再需要的资源。")},
      {"over 2 GiB with the ZIP", 2, qint64(1) << 30, "PK zip", QStringLiteral("Kiwo资源库已达到 2 GB，请先删除不再需要的资源。")},
      {"empty ZIP", 0, 0, "", QStringLiteral("资源文件大小超出允许范围。")},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    QDir(folder).removeRecursively();
    fillLibrary(test.count, test.size);
    const QString path = zip(test.zipBytes);
    EXPECT_EQ(save(path), test.expected);
    EXPECT_TRUE(QFileInfo::exists(path));
  }
  EXPECT_EQ(save(work.filePath(QStringLiteral("missing.zip"))), u"要保存的资源文件不存在。");

  session.setSession(false, QString());
  EXPECT_EQ(save(zip()), u"当前登录账号不可用。");
}

TEST_F(SaveArchiveToLibraryTest, AFailedManifestWriteRemovesTheMovedFile) {
  fillLibrary(1, 3);
  // The manifest's temporary name is taken by a folder: the write fails after the move.
  ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/manifest.json.tmp")));
  const QString path = zip();
  EXPECT_NE(save(path), QString());
  const QStringList left = QDir(folder).entryList({QStringLiteral("*.zip")}, QDir::Files);
  EXPECT_EQ(left, QStringList{QStringLiteral("old0_old0.zip")});
  EXPECT_FALSE(QFileInfo::exists(path));
  EXPECT_EQ(testing::runTask(loadAssistantResources(store, QStringLiteral("2023010001"))).size(), 1);
}

// Saves queue behind each other: two at once both land, in call order.
TEST_F(SaveArchiveToLibraryTest, SavesRunOneAfterAnother) {
  const QString first = work.filePath(QStringLiteral("one.zip"));
  const QString second = work.filePath(QStringLiteral("two.zip"));
  for (const QString& path : {first, second}) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("PK");
  }
  auto one = saveArchiveToLibrary(library.get(), QStringLiteral("A"), 1, QStringLiteral("one.zip"), {}, first, 2);
  auto two = saveArchiveToLibrary(library.get(), QStringLiteral("B"), 1, QStringLiteral("two.zip"), {}, second, 2);
  testing::runTask(std::move(one));
  testing::runTask(std::move(two));
  const QList<AssistantResource> stored = testing::runTask(loadAssistantResources(store, QStringLiteral("2023010001")));
  ASSERT_EQ(stored.size(), 2);
  ASSERT_EQ(library->resources().size(), 2);
  EXPECT_EQ(library->resources()[0].fileName, u"two.zip");
  EXPECT_EQ(library->resources()[1].fileName, u"one.zip");
}

}  // namespace
}  // namespace zota
