// FakeBackEnd: the app's own back end as a route set for a FakeHttpsServer, shared by the tests and the
// sandbox.
//
// Public documents: GET "/v1/public/home-cards" (the home-card layout) and GET "/v1/public/app-about" (the
// about configuration), each answered as "application/json; charset=utf-8" with the document set here,
// which starts as the demo data ("home_cards.json", "app_about.json"). GET "/v1/public/academic-calendar"
// serves the calendar catalog ("academic_calendar.json") with an ETag naming its "version"; a request whose
// If-None-Match names that tag gets 304 without a body. Tests replace a document, or queue
// raw answers (faults, delays, odd bytes) that answer the next requests, one each, before the document
// is served again. Nothing here depends on a test framework. UI thread only; the back end must outlive the
// routes it mounted.
//
// The campus map page: GET "/public/campus-map" serves the demo data's "campus_map/campus-map.html" (or, once
// a test asks for it, "campus-map-stub.html", which only records the app's calls in window.__calls), and
// "/public/campus-map/campus-map.js" and "/public/campus-map/campus.geojson" its script and the campus data.
//
// Community avatars: GET "/v2/community/avatars/<uuid>" (any query) serves the JPEG of that uuid: the
// demo data's "community_avatars/<uuid>.jpg", and two faulty ones made from the first demo picture, a
// truncated copy (truncatedAvatarUuid) and one past the app's 1 MiB bound (oversizeAvatarUuid); 404 for
// any other uuid.
//
// Review pictures: GET "/v2/public/landmarks/<slug>/review-images/<64 hex digits>" serves the JPEG
// "review_images/<slug>/<hex>.jpg" of the demo data (the demo reviews name them in "images"; one of the
// canteen's is cut short, for the broken-image box); 404 for any other picture.
#pragma once

#include "testing/campus/route_set_helpers.h"
#include "testing/fake_https_server.h"

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <deque>
#include <map>

namespace zota::testing::campus {

using BackEndJson = nlohmann::ordered_json;

class FakeBackEnd {
 public:
  static inline const QString homeCardsPath = QStringLiteral("/v1/public/home-cards");
  static inline const QString appAboutPath = QStringLiteral("/v1/public/app-about");
  static inline const QString academicCalendarPath = QStringLiteral("/v1/public/academic-calendar");
  // The app's privacy policy page ("app-privacy.html"), as the app's web site serves it.
  static inline const QString privacyPagePath = QStringLiteral("/app-privacy.html");

  static inline const QString communityAvatarsPath = QStringLiteral("/v2/community/avatars/");
  static inline const QString truncatedAvatarUuid = QStringLiteral("0badc0de-0000-4000-8000-000000000001");
  static inline const QString oversizeAvatarUuid = QStringLiteral("0badc0de-0000-4000-8000-000000000002");

  static inline const QString reviewImagesFolder = QStringLiteral("review_images");

  static inline const QString campusMapPath = QStringLiteral("/public/campus-map");

  // The demo data of the source tree (testing/campus/demo_data/back_end).
  static QString defaultDemoDataFolder();

  // Throws std::runtime_error when a data file does not read.
  explicit FakeBackEnd(QString demoDataFolder = defaultDemoDataFolder());

  void mount(FakeHttpsServer& server);

  // The document a path serves (homeCardsPath or appAboutPath).
  void setDocument(const QString& path, BackEndJson document);
  const BackEndJson& document(const QString& path) const;
  // Answers the next request to the path with `answer` instead of the document.
  void queueAnswer(const QString& path, FakeResponse answer);
  int requestCount(const QString& path) const;
  // Replaces (or adds) the picture a community avatar uuid serves; empty bytes remove it.
  void setCommunityAvatar(const QString& uuid, QByteArray bytes);
  QStringList communityAvatarUuids() const;
  int communityAvatarRequestCount() const { return communityAvatarRequests_; }
  int reviewImageRequestCount() const { return reviewImageRequests_; }
  void setCampusMapStub(bool stub) { campusMapStub_ = stub; }

 private:
  FakeResponse answer(const QString& path, const QByteArray& ifNoneMatch = {});

  std::map<QString, BackEndJson> documents_;
  QueuedAnswers queued_;
  QByteArray privacyPage_;
  std::map<QString, QByteArray> communityAvatars_;
  int communityAvatarRequests_ = 0;
  std::map<QString, QByteArray> reviewImages_;  // request path → JPEG
  int reviewImageRequests_ = 0;
  std::map<QString, FakeResponse> campusMapFiles_;
  QByteArray campusMapStubPage_;
  bool campusMapStub_ = false;
};

}  // namespace zota::testing::campus
