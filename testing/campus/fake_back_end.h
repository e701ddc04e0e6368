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
#pragma once

#include "testing/campus/route_set_helpers.h"
#include "testing/fake_https_server.h"

#include <QString>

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

 private:
  FakeResponse answer(const QString& path, const QByteArray& ifNoneMatch = {});

  std::map<QString, BackEndJson> documents_;
  QueuedAnswers queued_;
  QByteArray privacyPage_;
};

}  // namespace zota::testing::campus
