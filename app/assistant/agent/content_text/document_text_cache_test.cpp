#include "app/assistant/agent/content_text/document_text_cache.h"

#include "app/base/errors.h"
#include "testing/coroutine_runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace zota {
namespace {

struct CountingExtractor {
  std::shared_ptr<std::atomic<int>> runs = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<std::atomic<bool>> failing = std::make_shared<std::atomic<bool>>(false);
  // How long a failing extraction takes.
  std::chrono::milliseconds failingTime{0};

  AssistantDocumentTextCache::Extractor extractor() const {
    return [runs = runs, failing = failing, failingTime = failingTime](const QString& fileName, const QByteArray& bytes) {
      ++*runs;
      if (*failing) {
        std::this_thread::sleep_for(failingTime);
        throw FormatError(QStringLiteral("该文件格式尚不能提取正文"));
      }
      // The bytes give the text's length, so a test can ask for a long one.
      return fileName + u':' + QString(bytes.toLongLong(), u'x');
    };
  }
};

QCoro::Task<QStringList> both(AssistantDocumentTextCache& cache, QString name, QByteArray bytes) {
  QCoro::Task<QString> first = cache.cachedDocumentText(name, bytes);
  QCoro::Task<QString> second = cache.cachedDocumentText(name, bytes);
  QStringList texts;
  texts << co_await std::move(first);
  texts << co_await std::move(second);
  co_return texts;
}

TEST(DocumentTextCacheTest, ConcurrentCallersShareOneExtraction) {
  CountingExtractor counting;
  AssistantDocumentTextCache cache(counting.extractor());
  const QStringList texts = testing::runTask(both(cache, QStringLiteral("a.pdf"), "3"));
  EXPECT_EQ(texts, QStringList({QStringLiteral("a.pdf:xxx"), QStringLiteral("a.pdf:xxx")}));
  EXPECT_EQ(*counting.runs, 1);
  // Cached now; the same bytes under another extension are another document.
  EXPECT_EQ(testing::runTask(cache.cachedDocumentText(QStringLiteral("b.PDF"), "3")), u"a.pdf:xxx");
  // A hit hands out a copy: the cached text stays whole for the next one.
  EXPECT_EQ(testing::runTask(cache.cachedDocumentText(QStringLiteral("c.pdf"), "3")), u"a.pdf:xxx");
  EXPECT_EQ(testing::runTask(cache.cachedDocumentText(QStringLiteral("a.docx"), "3")), u"a.docx:xxx");
  EXPECT_EQ(*counting.runs, 2);
}

TEST(DocumentTextCacheTest, KeepsFourTextsAndTheCharacterBudget) {
  CountingExtractor counting;
  AssistantDocumentTextCache cache(counting.extractor());
  for (int n = 1; n <= 4; ++n) testing::runTask(cache.cachedDocumentText(QStringLiteral("f.txt"), QByteArray::number(n)));
  EXPECT_EQ(cache.cachedCount(), 4);
  // Using the first makes the second the least recently used, which the fifth then pushes out.
  testing::runTask(cache.cachedDocumentText(QStringLiteral("f.txt"), "1"));
  testing::runTask(cache.cachedDocumentText(QStringLiteral("f.txt"), "5"));
  EXPECT_EQ(*counting.runs, 5);
  testing::runTask(cache.cachedDocumentText(QStringLiteral("f.txt"), "1"));
  EXPECT_EQ(*counting.runs, 5);
  testing::runTask(cache.cachedDocumentText(QStringLiteral("f.txt"), "2"));
  EXPECT_EQ(*counting.runs, 6);

  // A text beyond the budget is returned whole and not kept; one that fits pushes out what it must.
  const QString huge = testing::runTask(cache.cachedDocumentText(QStringLiteral("h.txt"), "3000000"));
  EXPECT_EQ(huge.size(), 3'000'006);
  EXPECT_EQ(cache.cachedCount(), 4);
  testing::runTask(cache.cachedDocumentText(QStringLiteral("h.txt"), "3000000"));
  EXPECT_EQ(*counting.runs, 8);
  testing::runTask(cache.cachedDocumentText(QStringLiteral("g.txt"), "2000000"));
  EXPECT_EQ(cache.cachedCount(), 4);
  // A second text of two million characters cannot sit beside the first: everything older goes.
  testing::runTask(cache.cachedDocumentText(QStringLiteral("k.txt"), "2000001"));
  EXPECT_EQ(cache.cachedCount(), 1);
  testing::runTask(cache.cachedDocumentText(QStringLiteral("k.txt"), "2000001"));
  EXPECT_EQ(*counting.runs, 10);
  EXPECT_LE(cache.cachedCharacters(), kDocumentTextCacheCharacters);
}

TEST(DocumentTextCacheTest, AFailureReachesEveryCallerAndIsNotKept) {
  CountingExtractor counting;
  *counting.failing = true;
  // Each caller hashes on its own thread before it joins; a failure that ended before the second caller's
  // hash did would rightly start a second extraction, so the failing one lasts until both have joined.
  counting.failingTime = std::chrono::milliseconds(500);
  AssistantDocumentTextCache cache(counting.extractor());
  try {
    testing::runTask(both(cache, QStringLiteral("scan.pdf"), "4"));
    ADD_FAILURE() << "no failure";
  } catch (const FormatError& error) {
    EXPECT_EQ(error.text(), u"该文件格式尚不能提取正文");
  }
  EXPECT_EQ(*counting.runs, 1);
  *counting.failing = false;
  EXPECT_EQ(testing::runTask(cache.cachedDocumentText(QStringLiteral("scan.pdf"), "4")), u"scan.pdf:xxxx");
  EXPECT_EQ(*counting.runs, 2);
}

TEST(DocumentTextCacheTest, ReadsARealDocumentByDefault) {
  AssistantDocumentTextCache cache;
  EXPECT_EQ(testing::runTask(cache.cachedDocumentText(QStringLiteral("notes.txt"), "Due Friday\n")).trimmed(),
            u"Due Friday");
}

}  // namespace
}  // namespace zota
