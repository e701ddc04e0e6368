// The campus-life actions against the real catalog service on the fake back end's catalog routes: a reply's
// action is kept by the binding and then prepared against the catalog as the service loads it now.
#include "app/assistant/agent/actions/action_binding.h"
#include "app/assistant/agent/actions/action_kinds.h"
#include "app/assistant/agent/actions/action_preparation.h"
#include "app/campus/catalog/campus_catalog_service.h"
#include "app/net/http_client.h"
#include "testing/campus/fake_campus_catalog.h"
#include "testing/school_session_fixture.h"
#include "testing/test_certificate_authority.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>

namespace zota {
namespace {

using T = AssistantActionType;
using H = AssistantActionHandoffKind;
using Status = AssistantActionPreparationStatus;
using testing::campus::FakeCampusCatalog;

const QString kUnreachableText = QStringLiteral("QX生活目录暂时无法更新，请稍后重试。");
const QString kWithdrawnText = QStringLiteral("该条目已更新或下架，请重新询问Kiwo。");

struct Outcome {
  bool kept = false;
  std::optional<AssistantActionPreparation> preparation;
  QString failure;  // empty when prepared
};

class CampusLifeActionsTest : public testing::SchoolSessionFixture {
 protected:
  void SetUp() override {
    testing::SchoolSessionFixture::SetUp();
    catalog.mount(server);
    signIn();
    CampusCatalogService::Options options;
    options.baseUrl = server.baseUrl().toString();
    options.client = createHttpClient(4, testing::testTlsConfiguration());
    options.applicationSupportFolder = support.path();
    options.answerWait = std::chrono::seconds(3);
    options.bodyWait = std::chrono::seconds(3);
    service = std::make_unique<CampusCatalogService>(options);
  }

  // What a reply of the back end proposes, as the binding then stamps it.
  AssistantAction proposed(const QString& entryId) {
    AssistantAction action;
    action.type = T::openQxLifeEntry;
    action.actionId = QStringLiteral("life-1");
    action.targetId = entryId;
    return action;
  }

  // Binds the action to an empty turn, then prepares it with the service's loader.
  Outcome bindAndPrepare(const QString& entryId, CampusLifeCatalogLoader loader) {
    AssistantBindingSources sources;
    sources.account = testing::kDemoUser;
    sources.now = clock.now();
    const QList<AssistantAction> bound = bindActionsToContext(sources, {proposed(entryId)}, AssistantContextSnapshot{});
    Outcome outcome;
    outcome.kept = bound.size() == 1;
    if (!outcome.kept) return outcome;
    AssistantActionRunnerContext context;
    context.session = controller.get();
    context.clock = &clock;
    context.loadCampusCatalog = std::move(loader);
    std::exception_ptr failure;
    outcome.preparation = runWithClock(prepareAction(context, bound.front()), failure);
    if (failure) {
      try {
        std::rethrow_exception(failure);
      } catch (const Error& error) {
        outcome.failure = error.text();
      } catch (const std::exception& error) {
        outcome.failure = QStringLiteral("other: ") + QString::fromUtf8(error.what());
      }
    }
    return outcome;
  }

  Outcome bindAndPrepare(const QString& entryId) { return bindAndPrepare(entryId, campusLifeCatalogLoader(service.get())); }

  FakeCampusCatalog catalog;
  QTemporaryDir support;
  std::unique_ptr<CampusCatalogService> service;
};

TEST_F(CampusLifeActionsTest, ALoadedCatalogNamesTheEntriesThatOpen) {
  const struct {
    const char* name;
    QString entryId;
    QString failure;  // empty: ready
  } rows[] = {
      {"an entry of the catalog", QStringLiteral("north-canteen"), {}},
      {"no entry: the hub", QString(), {}},
      {"an entry the catalog does not list", QStringLiteral("closed-kiosk"), kWithdrawnText},
      {"a malformed id", QStringLiteral("North-Canteen"), QStringLiteral("QX生活条目参数无效。")},
  };
  for (const auto& row : rows) {
    const Outcome outcome = bindAndPrepare(row.entryId);
    ASSERT_TRUE(outcome.kept) << row.name;
    EXPECT_EQ(outcome.failure, row.failure) << row.name;
    if (!row.failure.isEmpty()) continue;
    ASSERT_TRUE(outcome.preparation) << row.name;
    EXPECT_EQ(outcome.preparation->status, Status::ready) << row.name;
    EXPECT_EQ(outcome.preparation->handoffKind, H::qxLifeEntry) << row.name;
    EXPECT_EQ(outcome.preparation->summary, QStringLiteral("打开QX生活")) << row.name;
    EXPECT_EQ(outcome.preparation->action.targetId, row.entryId) << row.name;
  }
  // Each preparation asked the back end for the catalog (the later ones conditionally).
  EXPECT_EQ(catalog.requestCount(FakeCampusCatalog::catalogPath), 3);
}

TEST_F(CampusLifeActionsTest, ACatalogThatDidNotLoadRefusesEveryEntry) {
  // Never loaded: the back end is down and nothing is stored.
  catalog.queueAnswer(FakeCampusCatalog::catalogPath, testing::FakeResponse::json("{}", 503));
  Outcome outcome = bindAndPrepare(QStringLiteral("north-canteen"));
  EXPECT_EQ(outcome.failure, kUnreachableText);
  EXPECT_FALSE(service->catalog());

  // Loaded once, then a refresh fails: the held catalog still lists the entry, but is not trusted.
  ASSERT_EQ(bindAndPrepare(QStringLiteral("north-canteen")).failure, QString());
  for (const QString& entry : {QStringLiteral("north-canteen"), QString()}) {
    catalog.queueAnswer(FakeCampusCatalog::catalogPath, testing::FakeResponse::json("{}", 503));
    outcome = bindAndPrepare(entry);
    EXPECT_EQ(outcome.failure, kUnreachableText) << entry.toStdString();
  }
  EXPECT_TRUE(service->catalog());
  EXPECT_TRUE(service->lastRefreshFailed());
}

TEST_F(CampusLifeActionsTest, NoCatalogServiceRefusesAndAVanishedOneToo) {
  EXPECT_EQ(bindAndPrepare(QStringLiteral("north-canteen"), campusLifeCatalogLoader(nullptr)).failure, kUnreachableText);
  CampusLifeCatalogLoader loader = campusLifeCatalogLoader(service.get());
  ASSERT_EQ(bindAndPrepare(QStringLiteral("north-canteen"), loader).failure, QString());
  service.reset();
  EXPECT_EQ(bindAndPrepare(QString(), loader).failure, kUnreachableText);
}

}  // namespace
}  // namespace zota
