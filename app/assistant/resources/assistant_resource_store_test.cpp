#include "app/assistant/resources/assistant_resource_store.h"

#include "app/assistant/resources/assistant_resource_folder_fixture.h"
#include "app/base/sha256.h"
#include "testing/coroutine_runner.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace zota {
namespace {

constexpr auto entry = testing::resourceManifestEntry;

TEST(AssistantResourceTest, ParsesAValidEntry) {
  const AssistantResource resource =
      parseAssistantResource(entry("r1", "r1.zip", 12, "2026-03-01T08:00:00Z"), QStringLiteral("/lib"));
  EXPECT_EQ(resource.id, QStringLiteral("r1"));
  EXPECT_EQ(resource.fileName, QStringLiteral("r1.zip"));
  EXPECT_EQ(resource.path, QStringLiteral("/lib/r1.zip"));
  EXPECT_EQ(resource.byteCount, 12);
  EXPECT_EQ(resource.kind, AssistantResourceKind::courseArchive);
  EXPECT_EQ(resource.sourceTitle, QStringLiteral("高等数学"));
  EXPECT_EQ(resource.createdAt.toUTC(), QDateTime(QDate(2026, 3, 1), QTime(8, 0), QTimeZone::utc()));
  // Shown as campus time, whatever the machine's zone.
  EXPECT_EQ(resource.createdAt.offsetFromUtc(), 8 * 3600);
  EXPECT_EQ(resource.createdAt.time(), QTime(16, 0));
}

TEST(AssistantResourceTest, RejectsEntriesOutOfForm) {
  const struct {
    const char* name;
    std::function<void(Json&)> change;
    QString message;
  } cases[] = {
      {"empty id", [](Json& e) { e["id"] = ""; }, QStringLiteral("Kiwo资源记录格式无效。")},
      {"missing mime", [](Json& e) { e.erase("mime_type"); }, QStringLiteral("Kiwo资源记录格式无效。")},
      {"zero bytes", [](Json& e) { e["byte_count"] = 0; }, QStringLiteral("Kiwo资源记录格式无效。")},
      {"real byte count", [](Json& e) { e["byte_count"] = 12.0; }, QStringLiteral("Kiwo资源记录格式无效。")},
      {"bad date", [](Json& e) { e["created_at"] = "yesterday"; }, QStringLiteral("Kiwo资源记录格式无效。")},
      {"summary absent", [](Json& e) { e.erase("summary"); }, QStringLiteral("Kiwo资源记录格式无效。")},
      {"title not text", [](Json& e) { e["source_title"] = 3; }, QStringLiteral("Kiwo资源记录格式无效。")},
      {"other kind", [](Json& e) { e["kind"] = "note"; }, QStringLiteral("不支持的Kiwo资源类型。")},
  };
  for (const auto& c : cases) {
    Json e = entry("r1", "r1.zip", 12, "2026-03-01T08:00:00Z");
    c.change(e);
    try {
      parseAssistantResource(e, QStringLiteral("/lib"));
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const AssistantResourceFormatError& error) {
      EXPECT_EQ(error.text(), c.message) << c.name;
    }
  }
}

TEST(AssistantResourceDirectoryTest, IsTheHashedAccountBelowTheDocumentsFolder) {
  const QString expected =
      QStringLiteral("/docs/Kiwo Resources/") + sha256Hex(QByteArrayLiteral("s2026001")).left(32);
  EXPECT_EQ(assistantResourceDirectory(QStringLiteral("  S2026001 "), QStringLiteral("/docs")), expected);
  try {
    assistantResourceDirectory(QStringLiteral("  "), QStringLiteral("/docs"));
    ADD_FAILURE() << "empty account accepted";
  } catch (const AssistantResourceError& error) {
    EXPECT_EQ(error.text(), QStringLiteral("当前登录账号不可用。"));
  }
}

class AssistantResourceLoadTest : public testing::ResourceFolderTest {
 protected:
  QStringList loadIds() {
    QStringList ids;
    for (const AssistantResource& r : testing::runTask(loadAssistantResources(store, QStringLiteral("S1")))) {
      ids.append(r.id);
    }
    return ids;
  }

};

TEST_F(AssistantResourceLoadTest, KeepsOnlyCleanExistingEntriesNewestFirst) {
  writeFile(QStringLiteral("old.zip"), QByteArray(5, 'a'));
  writeFile(QStringLiteral("new.zip"), QByteArray(7, 'b'));
  writeFile(QStringLiteral("short.zip"), QByteArray(3, 'c'));
  writeFile(QStringLiteral("a_b.zip"), QByteArray(2, 'd'));
  Json badKind = entry("bad-kind", "old.zip", 5, "2026-03-01T00:00:00Z");
  badKind["kind"] = "note";
  writeManifest(Json{{"version", 1},
                     {"resources", Json::array({
                                       entry("old", "old.zip", 5, "2026-01-01T00:00:00Z"),
                                       entry("new", "new.zip", 7, "2026-02-01T00:00:00+08:00"),
                                       entry("size-differs", "short.zip", 4, "2026-03-01T00:00:00Z"),
                                       entry("missing", "gone.zip", 4, "2026-03-01T00:00:00Z"),
                                       entry("unclean", "a:b.zip", 2, "2026-03-01T00:00:00Z"),
                                       entry("climbs", "../old.zip", 5, "2026-03-01T00:00:00Z"),
                                       entry("is-folder", ".", 5, "2026-03-01T00:00:00Z"),
                                       badKind,
                                       Json("not an object"),
                                   })}});
  EXPECT_EQ(loadIds(), (QStringList{QStringLiteral("new"), QStringLiteral("old")}));
}

TEST_F(AssistantResourceLoadTest, ReadsOnlyTheFirstHundredEntries) {
  writeFile(QStringLiteral("f.zip"), QByteArray(1, 'a'));
  Json list = Json::array();
  for (int i = 0; i < 101; ++i) {
    list.push_back(entry("r" + std::to_string(i), "f.zip", 1, "2026-01-01T00:00:00Z"));
  }
  writeManifest(Json{{"version", 1}, {"resources", list}});
  const QStringList ids = loadIds();
  EXPECT_EQ(ids.size(), 100);
  EXPECT_FALSE(ids.contains(QStringLiteral("r100")));
}

TEST_F(AssistantResourceLoadTest, AnEmptyAccountRaises) {
  EXPECT_THROW(testing::runTask(loadAssistantResources(store, QStringLiteral(" "))), AssistantResourceError);
}

}  // namespace
}  // namespace zota
