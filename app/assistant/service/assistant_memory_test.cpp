#include "app/assistant/service/assistant_memory.h"

#include "app/assistant/service/assistant_test_support.h"
#include "app/base/iso_time.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

using namespace assistant_test;

Instant day(int n) { return parseIsoInstant(u"2024-01-01T00:00:00Z") + std::chrono::days(n); }

AssistantMemory memory(const QString& id, int updatedDay, bool deleted = false, const QString& content = {}) {
  return AssistantMemory{id, content, day(0), day(updatedDay), deleted, QStringLiteral("persona"), QString()};
}

TEST(AssistantMemoryTest, GoldenMemoriesRoundTripByteForByte) {
  const QByteArray bytes = goldenBytes("memories.json");
  const Json list = parseJson(bytes);
  Json written = Json::array();
  for (const Json& entry : list) written.push_back(memoryToJson(memoryFromJson(entry)));
  EXPECT_EQ(goldenLayout(written), bytes);
}

TEST(AssistantMemoryTest, ReadsTolerantlyWhereAllowedAndRefusesTheRest) {
  const Json base = json(R"({"id": "m", "content": "", "created_at": "2024-01-01T00:00:00Z",
      "updated_at": "2024-01-02T00:00:00Z"})");
  const AssistantMemory read = memoryFromJson(with(base, json(R"({"deleted": "true", "memory_type": "fact",
      "source_id": 5})")));
  EXPECT_FALSE(read.deleted);
  EXPECT_EQ(read.memoryType, QStringLiteral("persona"));
  EXPECT_EQ(read.sourceId, QString());
  EXPECT_EQ(memoryFromJson(with(base, json(R"({"memory_type": "episodic"})"))).memoryType, QStringLiteral("episodic"));
  EXPECT_EQ(memoryFromJson(with(base, json(R"({"deleted": true})"))).deleted, true);
  for (const char* bad : {R"({"id": ""})", R"({"id": 1})", R"({"content": null})", R"({"created_at": 1704067200})",
                          R"({"updated_at": "2024-01-02"})"}) {
    EXPECT_EQ(refusal([&] { memoryFromJson(with(base, json(bad))); }), QStringLiteral("Kiwo记忆格式无效。")) << bad;
  }
}

TEST(AssistantMemoryTest, NormaliseKeepsFiftyLiveThenFiftyDeleted) {
  QList<AssistantMemory> memories;
  for (int i = 0; i < 60; ++i) memories.append(memory(QStringLiteral("live-%1").arg(i), i));
  for (int i = 0; i < 70; ++i) memories.append(memory(QStringLiteral("gone-%1").arg(i), 100 + i, true));
  const QList<AssistantMemory> kept = normalizeMemories(memories);
  ASSERT_EQ(kept.size(), 100);
  EXPECT_EQ(kept.first().id, QStringLiteral("live-59"));
  EXPECT_EQ(kept[49].id, QStringLiteral("live-10"));
  EXPECT_EQ(kept[50].id, QStringLiteral("gone-69"));
  EXPECT_EQ(kept.last().id, QStringLiteral("gone-20"));
  // Equal times keep their order.
  const QList<AssistantMemory> ties = normalizeMemories({memory("a", 1), memory("b", 1), memory("c", 2)});
  EXPECT_EQ(ties[0].id, QStringLiteral("c"));
  EXPECT_EQ(ties[1].id, QStringLiteral("a"));
  EXPECT_EQ(ties[2].id, QStringLiteral("b"));
}

TEST(AssistantMemoryTest, MergeTieRules) {
  const struct {
    const char* name;
    AssistantMemory local;
    AssistantMemory server;
    const char* kept;  // content of the kept copy
    bool deleted;
  } cases[] = {
      {"newer local wins", memory("m", 2, false, "local"), memory("m", 1, false, "server"), "local", false},
      {"newer server wins", memory("m", 1, false, "local"), memory("m", 2, false, "server"), "server", false},
      {"same time, local deleted", memory("m", 1, true, "local"), memory("m", 1, false, "server"), "local", true},
      {"same time, server deleted", memory("m", 1, false, "local"), memory("m", 1, true, "server"), "server", true},
      {"same time, alike", memory("m", 1, false, "local"), memory("m", 1, false, "server"), "server", false},
      {"same time, both deleted", memory("m", 1, true, "local"), memory("m", 1, true, "server"), "server", true},
  };
  for (const auto& c : cases) {
    const QList<AssistantMemory> merged = mergeMemories({c.local}, {c.server});
    ASSERT_EQ(merged.size(), 1) << c.name;
    EXPECT_EQ(merged[0].content, QString::fromUtf8(c.kept)) << c.name;
    EXPECT_EQ(merged[0].deleted, c.deleted) << c.name;
  }
  const QList<AssistantMemory> merged =
      mergeMemories({memory("a", 3), memory("b", 1)}, {memory("b", 2), memory("c", 5, true)});
  ASSERT_EQ(merged.size(), 3);
  EXPECT_EQ(merged[0].id, QStringLiteral("a"));
  EXPECT_EQ(merged[1].id, QStringLiteral("b"));
  EXPECT_EQ(merged[1].updatedAt, day(2));
  EXPECT_EQ(merged[2].id, QStringLiteral("c"));  // deleted ones come after the live ones
}

}  // namespace
}  // namespace zota
