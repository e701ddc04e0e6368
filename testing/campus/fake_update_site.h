// FakeUpdateSite: the update site's fallback manifest as a route set for a FakeHttpsServer, shared by the
// tests and the sandbox.
//
// GET "/updates/latest.json" answers the manifest ("application/json"), which starts as the demo data
// ("update_site/latest.json", its download links on `downloadHost`). Tests replace it or queue raw
// answers. GET "/download/" is the app's download page. UI thread only; the site must outlive the routes it mounted.
#pragma once

#include "testing/fake_https_server.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <deque>

namespace zota::testing::campus {

class FakeUpdateSite {
 public:
  static inline const QString manifestPath = QStringLiteral("/updates/latest.json");
  static inline const QString downloadPagePath = QStringLiteral("/download/");

  // testing/campus/demo_data/update_site
  static QString defaultDemoDataFolder();

  // Throws std::runtime_error when the data file does not read.
  explicit FakeUpdateSite(QString downloadHost = QStringLiteral("updates.zotaqx.com"),
                          QString demoDataFolder = defaultDemoDataFolder());

  void mount(FakeHttpsServer& server);

  void setManifest(nlohmann::ordered_json manifest) { manifest_ = std::move(manifest); }
  nlohmann::ordered_json& manifest() { return manifest_; }
  void queueAnswer(FakeResponse answer) { queued_.push_back(std::move(answer)); }
  int requestCount() const { return requestCount_; }

 private:
  nlohmann::ordered_json manifest_;
  std::deque<FakeResponse> queued_;
  int requestCount_ = 0;
};

}  // namespace zota::testing::campus
