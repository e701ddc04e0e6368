// What the catalog screens' tests share: the back end's catalog and community routes on a loopback HTTPS
// server, a catalog service over them in the test's folder, a ForegroundTicker on a fake clock, and small
// catalog records built in a line.
#pragma once

#include "app/base/clock.h"
#include "app/base/foreground_ticker.h"
#include "app/campus/catalog/campus_catalog_service.h"
#include "app/campus/catalog/screens/landmark_photo_image.h"
#include "app/campus/catalog/screens/life_unit_card_grid.h"
#include "app/net/http_client.h"
#include "testing/campus/fake_campus_catalog.h"
#include "testing/campus/fake_community_service.h"
#include "testing/campus/fake_qx_service.h"
#include "testing/coroutine_runner.h"
#include "testing/fake_https_server.h"
#include "testing/test_certificate_authority.h"
#include "testing/wait_until.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace zota::testing {

// Every card's spotlight answered and its cover drawn (or given up).
inline bool lifeUnitCardsSettled(const LifeUnitCardGrid* grid) {
  if (!grid) return false;
  for (const LifeUnitCard* card : grid->cards()) {
    if (!card->state()->spotlight() && !card->state()->policy()) return false;
    if (card->cover()->state() == LandmarkPhotoState::loading) return false;
  }
  return true;
}

class CatalogScreensFixture {
 public:
  CatalogScreensFixture() {
    catalog.mount(server);
    community.mount(server);
  }
  // Requests of closed cards still run on the services: they end before the services go.
  ~CatalogScreensFixture() {
    for (int round = 0; round < 40; ++round) {
      const int before = server.requestCount();
      QTest::qWait(100);
      if (server.requestCount() == before) break;
    }
    services.clear();
  }

  // Owned by the fixture.
  CampusCatalogService* makeService(QString baseUrl = {}) {
    using namespace std::chrono_literals;
    CampusCatalogService::Options options;
    options.baseUrl = baseUrl.isEmpty() ? server.baseUrl().toString() : baseUrl;
    options.client = createHttpClient(6, testTlsConfiguration());
    options.applicationSupportFolder = folder.path();
    options.answerWait = 3s;
    options.bodyWait = 3s;
    services.push_back(std::make_unique<CampusCatalogService>(options));
    return services.back().get();
  }

  // A service that has loaded the demo catalog.
  CampusCatalogService* loadedService() {
    CampusCatalogService* service = makeService();
    runTask(service->loadCampusCatalog());
    return service;
  }

  int requestsTo(const QString& path) const { return int(server.requestsTo(path).size()); }
  static QString spotlightPath(const QString& id) { return QStringLiteral("/v2/public/landmarks/") + id + QStringLiteral("/spotlight"); }
  static QString policyPath() { return QStringLiteral("/v2/public/community/policy"); }

  QTemporaryDir folder;
  FakeClock clock;
  ForegroundTicker ticker{clock};
  FakeHttpsServer server;
  campus::FakeQxService qx;
  campus::FakeCampusCatalog catalog;
  campus::FakeCommunityService community{qx};
  std::vector<std::unique_ptr<CampusCatalogService>> services;
};

inline LocalizedTexts zhTexts(const QString& zh, const QString& en = {}) {
  LocalizedTexts texts{{QStringLiteral("zh-Hans"), zh}};
  if (!en.isEmpty()) texts.insert(QStringLiteral("en"), en);
  return texts;
}

inline CampusLandmark landmarkFor(QString id, QString category, QString zh = {}, QString en = {}) {
  CampusLandmark entry;
  entry.id = std::move(id);
  entry.categoryId = std::move(category);
  entry.names = zhTexts(zh.isEmpty() ? entry.id : zh, en);
  return entry;
}

inline LandmarkCategory categoryFor(QString id, std::optional<QString> parent = std::nullopt) {
  LandmarkCategory category;
  category.id = std::move(id);
  category.parentId = std::move(parent);
  category.names = zhTexts(category.id);
  return category;
}

}  // namespace zota::testing
