// FakeCampusCatalog: the back end's campus catalog routes as a route set for a FakeHttpsServer, on the
// back-end host beside FakeBackEnd and FakeCommunityService (which answers the landmark policies). Shared
// by the tests and the sandbox; no test framework.
//
//   - "/v1/public/landmarks" GET: the catalog's raw bytes ("catalog.json") with ETag "\"landmarks-<version>\"";
//     a request naming that tag in If-None-Match gets 304 without a body.
//   - "/v2/public/landmarks/ranking" GET: {"version", "ids"}, the entries by how many reviews they have in
//     the demo (document order breaks ties).
//   - "/v1/public/landmarks/photos/<id>/<full|thumb>" GET: the scene picture "photos.json" names for the id.
//   - "/v2/public/landmarks/<id>/spotlight?cursor=<n>" GET: the entry's policy (the demo community's
//     "policies" beside the catalog folder, else an open one), score and, per cursor, one featured text.
// Tests replace the catalog's bytes, or queue raw answers per path (oversize, redirects, stalls, a ranking
// of another version, a photo that does not match its id) that answer one request each.
#pragma once

#include "testing/campus/route_set_helpers.h"
#include "testing/fake_https_server.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <utility>

namespace zota::testing::campus {

class FakeCampusCatalog {
 public:
  static inline const QString catalogPath = QStringLiteral("/v1/public/landmarks");
  static inline const QString rankingPath = QStringLiteral("/v2/public/landmarks/ranking");
  static inline const QString photosPrefix = QStringLiteral("/v1/public/landmarks/photos/");

  // The demo catalog of the source tree (testing/campus/demo_data/back_end/catalog).
  static QString defaultDataFolder();

  // Throws std::runtime_error when a data file does not read.
  explicit FakeCampusCatalog(QString dataFolder = defaultDataFolder());

  void mount(FakeHttpsServer& server);

  const QByteArray& catalogBytes() const { return catalog_; }
  nlohmann::ordered_json catalogDocument() const;
  // Serves these bytes from now on; the tag follows their "version" (none when they have none).
  void setCatalogBytes(QByteArray bytes);
  void setCatalogDocument(const nlohmann::ordered_json& document);
  // The full-size bytes of a photo id, empty when unknown.
  QByteArray photoBytes(const QString& id, bool full = true) const;
  QStringList photoIds() const;
  // The id of the demo photo drawn as this scene ("canteen", "library", "corrupt", ...), empty when none.
  QString photoOfScene(const QString& scene) const;

  void queueAnswer(const QString& path, FakeResponse answer) { queued_.queue(path, std::move(answer)); }
  int requestCount(const QString& path) const { return queued_.count(path); }

  // The average and number of a landmark's ratings (none: no rating yet), as the community service holds
  // them; the spotlight's score then is that figure, as the back end answers both from one store.
  using RatingSource = std::function<std::optional<std::pair<double, qint64>>(const QString& id)>;
  void setRatingSource(RatingSource source) { ratings_ = std::move(source); }

 private:
  FakeResponse serve(const FakeHttpRequest& request);
  FakeResponse spotlight(const QString& id, qint64 cursor);

  QString folder_;
  QByteArray catalog_;
  std::map<QString, QString> photos_;  // id → scene name
  std::map<QString, nlohmann::ordered_json> policies_;  // by topic
  QueuedAnswers queued_;
  RatingSource ratings_;
};

}  // namespace zota::testing::campus
