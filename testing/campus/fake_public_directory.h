// FakePublicDirectory: the back end's public directory as a route set on the back-end host, shared by the
// tests and the sandbox.
//
// GET "/v1/directory/public/organizations" answers {"organizations": [...]} from "organizations.json" (some
// units without "sources", so the app completes them from its shipped file). GET
// "/v1/directory/public/teachers" searches the people of "people.json" by "q" (a part of the Chinese or
// English name, the address or the office, letter case ignored) and "unit" (one of the unit names), pages
// them by "offset" and "limit" (1 to 100, else 400) and names the current snapshot in "sync"; a request
// naming another "snapshot_version" gets 409. GET "/v1/directory/public/contacts" answers {"items": people}.
// Photo and profile links name the school web host given ("@SCHOOL_WEB_HOST@" in the files).
//
// advanceSnapshot() moves to a new snapshot, which changes every body (so a cache's revision rises) and
// turns later pages of the old snapshot into 409s. Tests queue raw answers (faults, stalls, odd bodies)
// that answer the next requests of a path, one each. UI thread only; the directory must outlive the routes
// it mounted.
#pragma once

#include "testing/campus/route_set_helpers.h"
#include "testing/fake_https_server.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <map>

namespace zota::testing::campus {

using DirectoryJson = nlohmann::ordered_json;

class FakePublicDirectory {
 public:
  static inline const QString organizationsPath = QStringLiteral("/v1/directory/public/organizations");
  static inline const QString teachersPath = QStringLiteral("/v1/directory/public/teachers");
  static inline const QString contactsPath = QStringLiteral("/v1/directory/public/contacts");

  // testing/campus/demo_data/back_end/directory
  static QString defaultDemoDataFolder();

  // Throws std::runtime_error when a data file does not read.
  explicit FakePublicDirectory(QString schoolWebHost = QStringLiteral("www.campus.test"),
                               QString demoDataFolder = defaultDemoDataFolder());

  void mount(FakeHttpsServer& server);

  DirectoryJson& organizations() { return organizations_; }
  DirectoryJson& people() { return people_; }
  QString snapshotVersion() const;
  void advanceSnapshot();

  void queueAnswer(const QString& path, FakeResponse answer);
  // Every later request of the path gets this answer (after the queued ones).
  void answerAlways(const QString& path, FakeResponse answer) { overrides_.insert_or_assign(path, std::move(answer)); }
  int requestCount(const QString& path) const;
  // Every teacher search for exactly this "q" gets this answer (a fault or a stall for one name).
  void answerTeacherQuery(const QString& q, FakeResponse answer) { queryAnswers_.insert_or_assign(q, std::move(answer)); }
  // When the back end last read the school's pages (an ISO instant): the sync status and every unit
  // source say so. The files' own time stays until this is called.
  void setLastSuccessAt(const QString& isoInstant);

 private:
  FakeResponse answer(const QString& path, const FakeHttpRequest& request);
  FakeResponse teachersAnswer(const FakeHttpRequest& request) const;
  DirectoryJson syncStatus() const;

  DirectoryJson organizations_;
  DirectoryJson people_;
  int snapshot_ = 1;
  std::string lastSuccessAt_ = "2026-12-01T02:00:00Z";
  QueuedAnswers queued_;
  std::map<QString, FakeResponse> overrides_;
  std::map<QString, FakeResponse> queryAnswers_;
};

}  // namespace zota::testing::campus
