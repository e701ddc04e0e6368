// FakeMailSource: the back end's mail-source calls as a stateful route set for a FakeHttpsServer, mounted
// on the back-end host beside FakeAssistantService; the bearers it accepts are FakeQxService's device
// tokens. Shared by the tests and the sandbox; no test framework.
//
// State and answers, all under "/v1/mail-source/":
//   - "policy" (GET): the policy document (readiness, version, source_days, retention_days, consent_version,
//     consent with enabled, current, approved and epoch), settable as a whole; "policy.json" in the demo
//     data folder replaces the default one;
//   - "consent" (PUT): takes "enabled", starts a new epoch (current and approved), raises the settings
//     version and answers {"settings_version", "consent"};
//   - "preflight" (POST): {"status", "ticket"}, the status from a rule a test sets (default "accepted");
//   - "observations" (POST): a new "observation_id" per upload, remembered with the upload's Message-ID;
//   - "acquire" (POST): "pending" a set number of times, then the result stored for the observation's
//     Message-ID in the demo data "mail_source_results.json", else "not_selected".
// Every request is recorded with its path and body, so a test can prove what was never sent. Scripted
// faults answer the next request to an endpoint, one each, before the state answers again.
#pragma once

#include "testing/campus/fake_qx_service.h"
#include "testing/fake_https_server.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <deque>
#include <functional>
#include <map>
#include <vector>

namespace zota::testing::campus {

using MailSourceJson = nlohmann::ordered_json;

class FakeMailSource {
 public:
  static inline const QString pathPrefix = QStringLiteral("/v1/mail-source/");

  enum class Fault {
    quotaExceeded,   // 403 {"detail": {"code": "quota_exceeded"}}
    numericDetail,   // 500 {"detail": 7}
    invalidInput,    // 422 {"detail": "invalid_request"}: the material is refused
    oversizedBody,   // 200 with a body of 2 MiB + 1
    stall,           // never answered
  };

  struct Request {
    QString endpoint;  // "policy", "consent", ...
    QByteArray method;
    MailSourceJson body;  // null for a request without a body
  };

  static QString defaultDemoDataFolder();

  // Throws std::runtime_error when the results file does not read.
  explicit FakeMailSource(FakeQxService& qx, QString demoDataFolder = defaultDemoDataFolder());

  void mount(FakeHttpsServer& server);

  MailSourceJson& policy() { return policy_; }
  // The preflight status for a headers object ("accepted" when the rule is empty).
  void setPreflightRule(std::function<QString(const MailSourceJson& headers)> rule) { preflightRule_ = std::move(rule); }
  // The next acquires answer "pending" this many times before their result.
  void setPendingAcquires(int count) { pendingAcquires_ = count; }
  void queueFault(const QString& endpoint, Fault fault) { faults_[endpoint].push_back(fault); }
  // The acquire answer for the mail with that Message-ID (as in the demo results file).
  void setResult(const QString& messageId, MailSourceJson answer) { results_[messageId.toStdString()] = std::move(answer); }

  const std::vector<Request>& requests() const { return requests_; }
  std::vector<Request> requestsTo(const QString& endpoint) const;

 private:
  FakeResponse answer(const FakeHttpRequest& request);
  FakeResponse answerState(const QString& endpoint, const FakeHttpRequest& request, const MailSourceJson& body);

  FakeQxService& qx_;
  MailSourceJson policy_;
  MailSourceJson results_;
  std::function<QString(const MailSourceJson&)> preflightRule_;
  int pendingAcquires_ = 0;
  int nextObservation_ = 1;
  int nextTicket_ = 1;
  qint64 settingsVersion_ = 1;
  std::map<std::string, std::string> messageIdOfObservation_;
  std::map<QString, std::deque<Fault>> faults_;
  std::vector<Request> requests_;
};

}  // namespace zota::testing::campus
