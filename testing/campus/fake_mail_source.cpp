#include "testing/campus/fake_mail_source.h"

#include "testing/campus/route_set_helpers.h"

#include <QFileInfo>

namespace zota::testing::campus {
namespace {

MailSourceJson detailOf(const char* code) { return MailSourceJson{{"detail", {{"code", code}}}}; }

MailSourceJson defaultPolicy() {
  return MailSourceJson{{"readiness", "ready"},
                        {"version", 1},
                        {"source_days", 30},
                        {"retention_days", 30},
                        {"consent_version", "2026-09"},
                        {"consent", {{"enabled", true}, {"current", true}, {"approved", true}, {"epoch", 1}}}};
}

}  // namespace

QString FakeMailSource::defaultDemoDataFolder() { return QStringLiteral(ZOTA_CAMPUS_DEMO_DATA_DIR "/mail_source"); }

FakeMailSource::FakeMailSource(FakeQxService& qx, QString demoDataFolder)
    : qx_(qx), policy_(defaultPolicy()), results_(readJsonFile(demoDataFolder + QStringLiteral("/mail_source_results.json"))) {
  // A data folder may hold its own policy (the sandbox's: no consent given yet).
  const QString policyFile = demoDataFolder + QStringLiteral("/policy.json");
  if (QFileInfo::exists(policyFile)) policy_ = readJsonFile(policyFile);
}

void FakeMailSource::mount(FakeHttpsServer& server) {
  server.routePrefix("", pathPrefix).handle([this](const FakeHttpRequest& request) { return answer(request); });
}

std::vector<FakeMailSource::Request> FakeMailSource::requestsTo(const QString& endpoint) const {
  std::vector<Request> matching;
  for (const Request& request : requests_) {
    if (request.endpoint == endpoint) matching.push_back(request);
  }
  return matching;
}

FakeResponse FakeMailSource::answer(const FakeHttpRequest& request) {
  const QString endpoint = request.path.mid(pathPrefix.size());
  MailSourceJson body;
  if (!request.body.isEmpty()) {
    body = MailSourceJson::parse(request.body.begin(), request.body.end(), nullptr, false);
    if (body.is_discarded()) return jsonAnswer(detailOf("invalid_json"), 400);
  }
  requests_.push_back({endpoint, request.method, body});

  const QByteArray bearer = request.header("Authorization");
  if (!bearer.startsWith("Bearer ") || !qx_.emailOfDeviceToken(QString::fromUtf8(bearer.mid(7)))) {
    return jsonAnswer(detailOf("device_token_invalid"), 401);
  }
  auto& faults = faults_[endpoint];
  if (!faults.empty()) {
    const Fault fault = faults.front();
    faults.pop_front();
    switch (fault) {
      case Fault::quotaExceeded:
        return jsonAnswer(detailOf("quota_exceeded"), 403);
      case Fault::numericDetail:
        return jsonAnswer(MailSourceJson{{"detail", 7}}, 500);
      case Fault::invalidInput:
        return jsonAnswer(MailSourceJson{{"detail", "invalid_request"}}, 422);
      case Fault::oversizedBody:
        return FakeResponse::oversized(2 * 1024 * 1024 + 1, "application/json");
      case Fault::stall:
        return FakeResponse::hang();
    }
  }
  return answerState(endpoint, request, body);
}

FakeResponse FakeMailSource::answerState(const QString& endpoint, const FakeHttpRequest& request,
                                         const MailSourceJson& body) {
  const bool post = request.method == "POST";
  if (endpoint == u"policy" && request.method == "GET") return jsonAnswer(policy_);
  if (endpoint == u"consent" && request.method == "PUT") {
    MailSourceJson& consent = policy_["consent"];
    const auto enabled = body.find("enabled");
    consent["enabled"] = enabled == body.end() || !enabled->is_boolean() || enabled->get<bool>();
    consent["current"] = true;
    consent["approved"] = true;
    consent["epoch"] = consent.value("epoch", 0) + 1;
    ++settingsVersion_;
    return jsonAnswer(MailSourceJson{{"settings_version", settingsVersion_}, {"consent", consent}});
  }
  if (!body.is_object() || !post) return jsonAnswer(detailOf("method_not_allowed"), 405);
  if (endpoint == u"preflight") {
    const auto headers = body.find("headers");
    const MailSourceJson headerObject = headers == body.end() ? MailSourceJson::object() : *headers;
    const QString status = preflightRule_ ? preflightRule_(headerObject) : QStringLiteral("accepted");
    return jsonAnswer(MailSourceJson{{"status", utf8(status)}, {"ticket", "ticket-" + std::to_string(nextTicket_++)}});
  }
  if (endpoint == u"observations") {
    const std::string id = "obs-" + std::to_string(nextObservation_++);
    const auto headers = body.find("headers");
    std::string messageId;
    if (headers != body.end() && headers->is_object()) messageId = headers->value("message_id", std::string());
    messageIdOfObservation_[id] = messageId;
    return jsonAnswer(MailSourceJson{{"observation_id", id}, {"status", "observed"}, {"message_id", messageId}});
  }
  if (endpoint == u"acquire") {
    if (pendingAcquires_ > 0) {
      --pendingAcquires_;
      return jsonAnswer(MailSourceJson{{"status", "pending"}});
    }
    const auto id = body.find("observation_id");
    const auto known = id != body.end() && id->is_string() ? messageIdOfObservation_.find(id->get<std::string>())
                                                           : messageIdOfObservation_.end();
    if (known == messageIdOfObservation_.end()) return jsonAnswer(detailOf("observation_not_found"), 404);
    const auto result = results_.find(known->second);
    if (result == results_.end()) return jsonAnswer(MailSourceJson{{"status", "not_selected"}});
    return jsonAnswer(*result);
  }
  return jsonAnswer(detailOf("not_found"), 404);
}

}  // namespace zota::testing::campus
