// FakeUpdatePolicyService: the back end's update policy as a route set for a FakeHttpsServer on the
// back-end host, shared by the tests and the sandbox.
//
// GET "/v1/public/app-updates" answers the policy document ("application/json"), which starts as the
// demo data ("update_policy/policy.json", its download links on `downloadHost`). GET
// "/v1/public/app-updates/events" is the server-sent-event stream: every connection attaches to the
// current FakeEventStream (a new one once the current one finished), so announce() reaches whoever is
// connected and waits for the next connection otherwise. Tests replace the document, queue raw answers
// (faults, redirects, odd bytes) for either path, or drop the stream. UI thread only; the service must
// outlive the routes it mounted.
#pragma once

#include "testing/fake_event_stream.h"
#include "testing/fake_https_server.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <deque>
#include <map>
#include <memory>

namespace zota::testing::campus {

using UpdateJson = nlohmann::ordered_json;

class FakeUpdatePolicyService {
 public:
  static inline const QString policyPath = QStringLiteral("/v1/public/app-updates");
  static inline const QString eventsPath = QStringLiteral("/v1/public/app-updates/events");
  static inline const QString defaultDownloadHost = QStringLiteral("updates.zotaqx.com");

  // testing/campus/demo_data/update_policy
  static QString defaultDemoDataFolder();

  // Throws std::runtime_error when the data file does not read.
  explicit FakeUpdatePolicyService(QString downloadHost = defaultDownloadHost,
                                   QString demoDataFolder = defaultDemoDataFolder());

  void mount(FakeHttpsServer& server);

  void setPolicy(UpdateJson policy) { policy_ = std::move(policy); }
  const UpdateJson& policy() const { return policy_; }
  UpdateJson& policy() { return policy_; }
  // The next requests to the path (policyPath or eventsPath) get these answers, one each.
  void queueAnswer(const QString& path, FakeResponse answer);
  int requestCount(const QString& path) const;

  // Sets the document's revision and sends "data: {"revision": N}" on the stream.
  void publishRevision(qint64 revision);
  // The stream the next or current connection uses.
  std::shared_ptr<FakeEventStream> events();

 private:
  FakeResponse answer(const QString& path);

  UpdateJson policy_;
  std::shared_ptr<FakeEventStream> events_;
  std::map<QString, std::deque<FakeResponse>> queued_;
  std::map<QString, int> requestCounts_;
};

}  // namespace zota::testing::campus
