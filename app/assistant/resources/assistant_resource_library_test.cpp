#include "app/assistant/resources/assistant_resource_library.h"

#include "testing/school_session_test_support.h"
#include "app/assistant/resources/assistant_resource_store.h"
#include "app/base/async_latch.h"
#include "testing/coroutine_runner.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>

namespace zota {
namespace {

class TestSession : public testing::StandInSchoolSession {
 public:
  using StandInSchoolSession::setSession;
};

AssistantResource resource(const QString& id) {
  AssistantResource r;
  r.id = id;
  return r;
}

// Loads that finish when the test releases them, one gate per account.
struct GatedLoader {
  std::map<QString, std::shared_ptr<detail::AsyncLatch>> gates;
  std::map<QString, int> calls;

  std::shared_ptr<detail::AsyncLatch> gate(const QString& account) {
    auto& latch = gates[account];
    if (!latch) latch = std::make_shared<detail::AsyncLatch>();
    return latch;
  }
  AssistantResourceLibrary::Loader loader() {
    return [this](const QString& account) -> QCoro::Task<QList<AssistantResource>> {
      ++calls[account];
      auto latch = gate(account);
      co_await latch->wait();
      if (account == QLatin1String("broken")) throw AssistantResourceError(QStringLiteral("当前登录账号不可用。"));
      co_return QList<AssistantResource>{resource(account + QStringLiteral("-file"))};
    };
  }
};

QStringList ids(const AssistantResourceLibrary& library) {
  QStringList result;
  for (const AssistantResource& r : library.resources()) result.append(r.id);
  return result;
}

TEST(AssistantResourceLibraryTest, SharesARunningLoad) {
  TestSession session;
  session.setSession(true, QStringLiteral("A"));
  GatedLoader gated;
  AssistantResourceLibrary library(&session, gated.loader());
  EXPECT_EQ(library.account(), QStringLiteral("a"));
  auto first = library.loadAssistantLibrary();
  auto second = library.loadAssistantLibrary();
  EXPECT_TRUE(library.isLoading());
  EXPECT_EQ(gated.calls[QStringLiteral("a")], 1);
  gated.gate(QStringLiteral("a"))->open();
  testing::runTask(std::move(first));
  testing::runTask(std::move(second));
  EXPECT_FALSE(library.isLoading());
  EXPECT_EQ(ids(library), QStringList{QStringLiteral("a-file")});
}

TEST(AssistantResourceLibraryTest, AnAccountSwitchDropsTheOldAccountsLateResult) {
  TestSession session;
  session.setSession(true, QStringLiteral("a"));
  GatedLoader gated;
  AssistantResourceLibrary library(&session, gated.loader());
  auto oldLoad = library.loadAssistantLibrary();
  const int oldGeneration = library.generation();

  session.setSession(true, QStringLiteral("b"));  // resets and loads b
  EXPECT_EQ(library.account(), QStringLiteral("b"));
  EXPECT_GT(library.generation(), oldGeneration);
  EXPECT_EQ(gated.calls[QStringLiteral("b")], 1);
  EXPECT_FALSE(library.isLibraryLoadedFor(QStringLiteral("a"), oldGeneration));

  gated.gate(QStringLiteral("a"))->open();
  testing::runTask(std::move(oldLoad));
  EXPECT_TRUE(library.resources().isEmpty());  // a's list never shows under b
  EXPECT_TRUE(library.isLoading());            // and b's load is still the one running

  gated.gate(QStringLiteral("b"))->open();
  testing::runTask(library.loadAssistantLibrary());
  EXPECT_EQ(ids(library), QStringList{QStringLiteral("b-file")});
  EXPECT_FALSE(library.isLoading());
}

TEST(AssistantResourceLibraryTest, AFailureLeavesAnEmptyListAndItsText) {
  TestSession session;
  session.setSession(true, QStringLiteral("broken"));
  GatedLoader gated;
  gated.gate(QStringLiteral("broken"))->open();
  AssistantResourceLibrary library(&session, gated.loader());
  testing::runTask(library.loadAssistantLibrary());
  EXPECT_TRUE(library.resources().isEmpty());
  EXPECT_EQ(library.error(), QStringLiteral("当前登录账号不可用。"));
  EXPECT_FALSE(library.isLoading());

  session.setSession(false, QString());
  EXPECT_FALSE(library.account().has_value());
  EXPECT_FALSE(library.error().has_value());
  testing::runTask(library.loadAssistantLibrary());  // no account: completes at once
  EXPECT_EQ(gated.calls[QString()], 0);
}

TEST(AssistantResourceLibraryTest, LoadsTheAccountsManifestFromTheDocumentsFolder) {
  QTemporaryDir documents;
  ASSERT_TRUE(documents.isValid());
  auto store = std::make_shared<AssistantResourceStore>(documents.path());
  const QString folder = store->directoryFor(QStringLiteral("s1"));
  ASSERT_TRUE(QDir().mkpath(folder));
  QFile file(folder + QStringLiteral("/a.zip"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("abc");
  file.close();
  QFile manifest(folder + QStringLiteral("/manifest.json"));
  ASSERT_TRUE(manifest.open(QIODevice::WriteOnly));
  manifest.write(R"({"version":1,"resources":[{"id":"r1","file_name":"课程.zip","stored_name":"a.zip",
    "mime_type":"application/zip","byte_count":3,"created_at":"2026-03-01T08:00:00Z","kind":"course_archive",
    "source_title":"","summary":""}]})");
  manifest.close();

  TestSession session;
  session.setSession(true, QStringLiteral("S1"));
  AssistantResourceLibrary library(&session, store);
  testing::runTask(library.loadAssistantLibrary());
  ASSERT_EQ(ids(library), QStringList{QStringLiteral("r1")});
  EXPECT_EQ(library.resources().first().path, folder + QStringLiteral("/a.zip"));
}

}  // namespace
}  // namespace zota
