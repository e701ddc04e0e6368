#include "testing/campus/fake_campus_catalog.h"

#include <QDir>
#include <QFile>

namespace zota::testing::campus {

namespace {

using CatalogJson = nlohmann::ordered_json;

bool isCatalogPath(const QString& path) {
  return path == FakeCampusCatalog::catalogPath || path == FakeCampusCatalog::rankingPath ||
         path.startsWith(FakeCampusCatalog::photosPrefix) ||
         (path.startsWith(u"/v2/public/landmarks/") && path.endsWith(u"/spotlight"));
}

}  // namespace

QString FakeCampusCatalog::defaultDataFolder() { return QStringLiteral(ZOTA_CAMPUS_DEMO_DATA_DIR "/back_end/catalog"); }

FakeCampusCatalog::FakeCampusCatalog(QString dataFolder) : folder_(std::move(dataFolder)) {
  const QDir folder(folder_);
  catalog_ = readFile(folder.filePath(QStringLiteral("catalog.json")));
  const CatalogJson photos = readJsonFile(folder.filePath(QStringLiteral("photos.json")));
  for (const auto& [id, scene] : photos.items()) photos_[QString::fromStdString(id)] = QString::fromStdString(scene.get<std::string>());
  // The spotlight carries the entry's community policy, as the community service gives it.
  const QString community = folder.filePath(QStringLiteral("../community.json"));
  if (QFile::exists(community)) {
    const CatalogJson demo = readJsonFile(community);
    const CatalogJson policies = demo.value("policies", CatalogJson::object());
    for (const auto& [topic, policy] : policies.items()) {
      policies_[QString::fromStdString(topic)] = policy;
    }
  }
}

void FakeCampusCatalog::mount(FakeHttpsServer& server) {
  server.routeWhen([](const FakeHttpRequest& request) { return isCatalogPath(request.path); })
      .handle([this](const FakeHttpRequest& request) {
        if (std::optional<FakeResponse> queued = queued_.next(request.path)) return std::move(*queued);
        return serve(request);
      });
}

CatalogJson FakeCampusCatalog::catalogDocument() const { return CatalogJson::parse(catalog_.begin(), catalog_.end()); }

void FakeCampusCatalog::setCatalogBytes(QByteArray bytes) { catalog_ = std::move(bytes); }

void FakeCampusCatalog::setCatalogDocument(const CatalogJson& document) {
  const std::string text = document.dump();
  catalog_ = QByteArray(text.data(), qsizetype(text.size()));
}

QByteArray FakeCampusCatalog::photoBytes(const QString& id, bool full) const {
  const auto scene = photos_.find(id);
  if (scene == photos_.end()) return {};
  return readFile(QDir(folder_).filePath(QStringLiteral("scenes/") + scene->second +
                                         (full ? QStringLiteral(".jpg") : QStringLiteral("-thumb.jpg"))));
}

QStringList FakeCampusCatalog::photoIds() const {
  QStringList ids;
  for (const auto& [id, scene] : photos_) ids << id;
  return ids;
}

QString FakeCampusCatalog::photoOfScene(const QString& scene) const {
  for (const auto& [id, drawn] : photos_)
    if (drawn == scene) return id;
  return {};
}

FakeResponse FakeCampusCatalog::serve(const FakeHttpRequest& request) {
  if (request.method != "GET") return FakeResponse(405);
  if (request.path == catalogPath) {
    const CatalogJson document = CatalogJson::parse(catalog_.begin(), catalog_.end(), nullptr, false);
    QByteArray tag;
    if (document.is_object() && document.contains("version")) tag = "\"landmarks-" + QByteArray::fromStdString(document["version"].dump()) + '"';
    if (!tag.isEmpty() && request.header("If-None-Match") == tag) return FakeResponse(304).withHeader("ETag", tag);
    FakeResponse response = FakeResponse::json(catalog_);
    if (!tag.isEmpty()) response.withHeader("ETag", tag);
    return response;
  }
  if (request.path == rankingPath) {
    const CatalogJson document = catalogDocument();
    CatalogJson ids = CatalogJson::array();
    // The canteens first, then the rest in document order: a fixed, plausible popularity.
    for (int pass = 0; pass < 2; ++pass) {
      for (const CatalogJson& entry : document["catalog"]["landmarks"]) {
        const bool canteen = entry.value("category_id", std::string()) == "canteens";
        if ((pass == 0) == canteen) ids.push_back(entry["id"]);
      }
    }
    return jsonAnswer({{"version", document["version"]}, {"ids", ids}});
  }
  if (request.path.startsWith(photosPrefix)) {
    const QStringList parts = request.path.mid(photosPrefix.size()).split(u'/');
    if (parts.size() != 2 || (parts[1] != u"full" && parts[1] != u"thumb")) return FakeResponse(404);
    const QByteArray bytes = photoBytes(parts[0], parts[1] == u"full");
    if (bytes.isEmpty()) return FakeResponse(404);
    return FakeResponse::text(200, bytes, "image/jpeg");
  }
  const QString id = request.path.section(u'/', 4, 4);
  bool ok = false;
  const qint64 cursor = request.queryItem(QStringLiteral("cursor")).toLongLong(&ok);
  if (!ok || cursor < 0) return FakeResponse(422);
  return spotlight(id, cursor);
}

FakeResponse FakeCampusCatalog::spotlight(const QString& id, qint64 cursor) {
  const CatalogJson document = catalogDocument();
  for (const CatalogJson& entry : document["catalog"]["landmarks"]) {
    if (entry.value("id", std::string()) != id.toStdString()) continue;
    const char* texts[] = {"本周人气上升", "同学推荐", "新评价"};
    CatalogJson content = {{"text", texts[cursor % 3]}, {"style_id", "flame"}};
    const auto held = policies_.find(QStringLiteral("landmark:") + id);
    const CatalogJson policy = held != policies_.end()
                                   ? held->second
                                   : CatalogJson{{"level", 0}, {"revision", 1}, {"read_comments", true}, {"read_ratings", true},
                                                 {"write_comments", true}, {"write_ratings", true}, {"react", true}};
    CatalogJson answer = {{"policy", policy}, {"content", content}};
    if (ratings_) {
      const std::optional<std::pair<double, qint64>> rated = ratings_(id);
      answer["rating_count"] = rated ? rated->second : 0;
      if (rated) answer["score"] = rated->first;
    } else {
      answer["score"] = 4.0 + double(id.size() % 10) / 10.0;
      answer["rating_count"] = 12;
    }
    return jsonAnswer(answer);
  }
  return FakeResponse(404);
}

}  // namespace zota::testing::campus
