/*
 * Loads a folder of demo data into memory and serves it through handlers registered on a fake
 * HTTPS server, so no file is read once construction has finished. The constructor fills maps
 * keyed by request path or by picture uuid, and mount() registers handlers that look them up
 * afresh on each request. Setters called after mounting therefore show in the next answer. The
 * handlers capture this object, so it has to stay alive and in place while the routes exist. JSON
 * documents and map files go through a shared queue that lets a scripted answer come first and
 * counts requests, while avatars and review pictures keep their own counters.
 */
#include "testing/campus/fake_back_end.h"

#include "testing/campus/route_set_helpers.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <stdexcept>

namespace zota::testing::campus {

QString FakeBackEnd::defaultDemoDataFolder() { return QStringLiteral(ZOTA_CAMPUS_DEMO_DATA_DIR "/back_end"); }

FakeBackEnd::FakeBackEnd(QString demoDataFolder) {
  const QDir folder(demoDataFolder);
  documents_[homeCardsPath] = readJsonFile(folder.filePath(QStringLiteral("home_cards.json")));
  documents_[appAboutPath] = readJsonFile(folder.filePath(QStringLiteral("app_about.json")));
  documents_[academicCalendarPath] = readJsonFile(folder.filePath(QStringLiteral("academic_calendar.json")));
  privacyPage_ = readFile(folder.filePath(QStringLiteral("app-privacy.html")));
  const QDir avatars(folder.filePath(QStringLiteral("community_avatars")));
  for (const QString& name : avatars.entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name)) {
    // Dropping the four characters of ".jpg" leaves the uuid, which is what the avatar route cuts
    // out of the request path.
    communityAvatars_[name.chopped(4)] = readFile(avatars.filePath(name));
  }
  const QDir reviewImages(folder.filePath(reviewImagesFolder));
  for (const QString& slug : reviewImages.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
    const QDir pictures(reviewImages.filePath(slug));
    for (const QString& name : pictures.entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name)) {
      // The key is the complete request path, so the handler can look a picture up without parsing
      // the slug or name again.
      reviewImages_[QStringLiteral("/v2/public/landmarks/%1/review-images/%2").arg(slug, name.chopped(4))] =
          readFile(pictures.filePath(name));
    }
  }
  const QDir map(folder.filePath(QStringLiteral("campus_map")));
  const auto mapFile = [&](const char* name, const char* type) {
    FakeResponse response(200);
    response.headers.append({QByteArrayLiteral("Content-Type"), QByteArray(type)});
    response.pieces.append({readFile(map.filePath(QString::fromLatin1(name))), {}});
    return response;
  };
  campusMapFiles_.emplace(campusMapPath, mapFile("campus-map.html", "text/html; charset=utf-8"));
  campusMapFiles_.emplace(campusMapPath + QStringLiteral("/campus-map.js"),
                          mapFile("campus-map.js", "text/javascript; charset=utf-8"));
  campusMapFiles_.emplace(campusMapPath + QStringLiteral("/campus.geojson"),
                          mapFile("campus.geojson", "application/geo+json"));
  campusMapStubPage_ = readFile(map.filePath(QStringLiteral("campus-map-stub.html")));
  // The faulty pictures derive from the first real one, so a folder without avatars has neither.
  // The reference stays valid through the insertions below because std::map does not move its
  // elements.
  if (!communityAvatars_.empty()) {
    const QByteArray& picture = communityAvatars_.begin()->second;
    communityAvatars_[truncatedAvatarUuid] = picture.left(picture.size() / 2);
    // A JPEG whose comment segments carry it past 1 MiB.
    QByteArray oversize = picture.left(2);
    const QByteArray comment(65000, 'x');
    while (oversize.size() < 1'100'000) {
      // Each segment is a two-byte marker, a big-endian length that counts its own two bytes
      // (65002, or 0xFDEA) and 65000 filler bytes. The length field ends at 65535, hence many
      // segments: 17 of 65004 bytes bring the array from 2 to 1105070 bytes.
      oversize += QByteArray::fromHex("fffe") + char((comment.size() + 2) >> 8) + char((comment.size() + 2) & 0xff) + comment;
    }
    // The segments sit between the two-byte start marker and the rest of the picture, so it
    // remains a well-formed JPEG.
    communityAvatars_[oversizeAvatarUuid] = oversize + picture.mid(2);
  }
}

void FakeBackEnd::mount(FakeHttpsServer& server) {
  for (const QString& path : {homeCardsPath, appAboutPath})
    server.route("GET", path).handle([this, path](const FakeHttpRequest&) { return answer(path); });
  server.route("GET", academicCalendarPath).handle([this](const FakeHttpRequest& request) {
    return answer(academicCalendarPath, request.header("If-None-Match"));
  });
  server.routePrefix("GET", communityAvatarsPath).handle([this](const FakeHttpRequest& request) {
    // Counted before the lookup, so requests that end in 404 are included.
    ++communityAvatarRequests_;
    const QString uuid = request.path.mid(communityAvatarsPath.size());
    const auto it = communityAvatars_.find(uuid);
    if (it == communityAvatars_.end()) return FakeResponse::json(R"({"error":"avatar_not_found"})", 404);
    FakeResponse response(200);
    response.headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("image/jpeg")});
    response.pieces.append({it->second, {}});
    return response;
  });
  server.routeWhen([](const FakeHttpRequest& request) {
        static const QRegularExpression form(QStringLiteral("^/v2/public/landmarks/[a-z0-9-]+/review-images/[^/]+$"));
        return request.method == "GET" && form.match(request.path).hasMatch();
      })
      .handle([this](const FakeHttpRequest& request) {
        ++reviewImageRequests_;
        const auto it = reviewImages_.find(request.path);
        if (it == reviewImages_.end()) return FakeResponse::json(R"({"detail":"review_image_not_found"})", 404);
        FakeResponse response(200);
        response.headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("image/jpeg")});
        response.pieces.append({it->second, {}});
        return response;
      });
  for (const auto& [path, file] : campusMapFiles_) {
    server.route("GET", path).handle([this, path](const FakeHttpRequest&) {
      // A queued answer wins even over the stub page, and next() has to run on every request
      // because it also does the counting.
      if (std::optional<FakeResponse> queued = queued_.next(path)) return *queued;
      if (path == campusMapPath && campusMapStub_) return FakeResponse::html(campusMapStubPage_);
      return campusMapFiles_.at(path);
    });
  }
  server.route("GET", privacyPagePath).handle([this](const FakeHttpRequest&) {
    queued_.next(privacyPagePath);  // counts the request
    return FakeResponse::html(privacyPage_);
  });
}

void FakeBackEnd::setDocument(const QString& path, BackEndJson document) { documents_[path] = std::move(document); }

// Throws std::out_of_range for a path that has no document.
const BackEndJson& FakeBackEnd::document(const QString& path) const { return documents_.at(path); }

void FakeBackEnd::queueAnswer(const QString& path, FakeResponse answer) { queued_.queue(path, std::move(answer)); }

int FakeBackEnd::requestCount(const QString& path) const { return queued_.count(path); }

void FakeBackEnd::setCommunityAvatar(const QString& uuid, QByteArray bytes) {
  if (bytes.isEmpty()) {
    communityAvatars_.erase(uuid);
  } else {
    communityAvatars_[uuid] = std::move(bytes);
  }
}

// Lists the uuids in map order, including the two faulty ones while they are present.
QStringList FakeBackEnd::communityAvatarUuids() const {
  QStringList uuids;
  for (const auto& [uuid, bytes] : communityAvatars_) uuids.append(uuid);
  return uuids;
}

FakeResponse FakeBackEnd::answer(const QString& path, const QByteArray& ifNoneMatch) {
  if (std::optional<FakeResponse> queued = queued_.next(path)) return std::move(*queued);
  const BackEndJson& document = documents_.at(path);
  if (path == academicCalendarPath) {
    // A document without "version" gets null here, which makes the tag "academic-calendar-null";
    // version 3 would give "academic-calendar-3". The tag depends on nothing else, so a replaced
    // calendar must carry a new version to reach a client that sends the old tag.
    const BackEndJson& version = document.contains("version") ? document["version"] : BackEndJson();
    const QByteArray tag = "\"academic-calendar-" + QByteArray::fromStdString(version.dump()) + '"';
    // Only an exact match of the whole header counts; a list of tags or a weak "W/" tag gets the
    // full document.
    if (!ifNoneMatch.isEmpty() && ifNoneMatch == tag) return FakeResponse(304);
    const std::string text = document.dump();
    FakeResponse response = FakeResponse::json(QByteArray(text.data(), qsizetype(text.size())));
    response.headers.append({QByteArrayLiteral("ETag"), tag});
    return response;
  }
  const std::string text = document.dump();
  return FakeResponse::json(QByteArray(text.data(), qsizetype(text.size())));
}

}  // namespace zota::testing::campus
