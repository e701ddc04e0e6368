/*
 * Keeps a versioned snapshot and a versioned setting for each address and serves them on two
 * routes. Both routes enter answer(), which finds the address by asking the QX service about the
 * bearer, records the request, and lets refusals and scripted answers go ahead of the stored
 * state. Writes work by optimistic locking: a client sends the version it last saw as
 * "expected_version", and a mismatch gets 409 and changes nothing.
 */
#include "testing/campus/fake_radar_sync.h"

#include "testing/campus/route_set_helpers.h"

namespace zota::testing::campus {
namespace {

RadarSyncJson radarDetail(const char* code) { return RadarSyncJson{{"detail", code}}; }

// The expected_version of a body, or none when it is not an integer.
std::optional<qint64> expectedVersion(const RadarSyncJson& body) {
  // find() on a null or array body returns end(), so a request without a body ends up as none here
  // instead of throwing.
  const auto found = body.find("expected_version");
  if (found == body.end() || !found->is_number_integer()) return std::nullopt;
  return found->get<qint64>();
}

}  // namespace

void FakeRadarSync::mount(FakeHttpsServer& server) {
  server.route("", snapshotPath).handle([this](const FakeHttpRequest& request) { return answer(Target::snapshot, request); });
  server.route("", settingPath).handle([this](const FakeHttpRequest& request) { return answer(Target::setting, request); });
}

// Requests turned away for their token are included, with an empty address; those dropped while
// offline or sent with broken JSON were never recorded.
std::vector<FakeRadarSync::Request> FakeRadarSync::requestsOf(Target target, const QByteArray& method) const {
  std::vector<Request> matching;
  for (const Request& request : requests_) {
    if (request.target == target && request.method == method) matching.push_back(request);
  }
  return matching;
}

RadarSyncJson FakeRadarSync::settingValue(bool enabled, int lookbackDays, std::optional<QString> consentVersion) {
  return RadarSyncJson{{"schema_version", 1},
                       {"enabled", enabled},
                       {"lookback_days", lookbackDays},
                       {"consent_version", consentVersion ? RadarSyncJson(utf8(*consentVersion)) : RadarSyncJson()}};
}

FakeResponse FakeRadarSync::answer(Target target, const FakeHttpRequest& request) {
  if (offline_) return FakeResponse::dropped();
  RadarSyncJson body;
  if (!request.body.isEmpty()) {
    body = RadarSyncJson::parse(request.body.begin(), request.body.end(), nullptr, false);
    if (body.is_discarded()) return jsonAnswer(radarDetail("invalid_json"), 400);
  }
  const QByteArray bearer = request.header("Authorization");
  const std::optional<QString> email =
      bearer.startsWith("Bearer ") ? qx_.emailOfDeviceToken(QString::fromUtf8(bearer.mid(7))) : std::nullopt;
  requests_.push_back({target, request.method, email.value_or(QString()), body});
  if (!email) return jsonAnswer(radarDetail("device_token_invalid"), 401);
  // Runs before refusals, scripted answers and state are looked at, so a change the hook makes to
  // them already counts for this request.
  if (beforeAnswer_) beforeAnswer_(requests_.back());

  const auto refusal = refusals_.find(target);
  // A status of 0 means no refusal. A refusal is not used up by answering, and scripted answers
  // wait in their queue while it lasts.
  if (refusal != refusals_.end() && refusal->second != 0) return jsonAnswer(radarDetail("refused"), refusal->second);
  auto& raw = rawAnswers_[target];
  if (!raw.empty()) {
    FakeResponse response = std::move(raw.front());
    raw.erase(raw.begin());
    return response;
  }
  return target == Target::snapshot ? answerSnapshot(*email, request, body) : answerSetting(*email, request, body);
}

FakeResponse FakeRadarSync::answerSnapshot(const QString& email, const FakeHttpRequest& request,
                                           const RadarSyncJson& body) {
  if (request.queryItem(QStringLiteral("protocol_version")) != u"2") return jsonAnswer(radarDetail("protocol"), 400);
  Snapshot& held = snapshots_[email];
  if (request.method == "PATCH") {
    const std::optional<qint64> expected = expectedVersion(body);
    const auto items = body.find("items");
    if (!expected || items == body.end() || !items->is_array()) return jsonAnswer(radarDetail("invalid_request"), 422);
    if (*expected != held.version) return jsonAnswer(radarDetail("version_conflict"), 409);
    // Items are merged by key: a known key is replaced in its place, a new one goes to the end.
    // Held a, b patched with b, c gives a, the new b, c.
    for (const RadarSyncJson& item : *items) {
      const std::string key = item.is_object() ? item.value("key", std::string()) : std::string();
      if (key.empty()) return jsonAnswer(radarDetail("invalid_item"), 422);
      bool replaced = false;
      for (RadarSyncJson& existing : held.items) {
        if (existing.value("key", std::string()) == key) {
          existing = item;
          replaced = true;
          break;
        }
      }
      if (!replaced) held.items.push_back(item);
    }
    // One step per PATCH, however many items it has: three items sent against version 4 give
    // version 5.
    ++held.version;
  } else if (request.method != "GET") {
    return jsonAnswer(radarDetail("method_not_allowed"), 405);
  }
  return jsonAnswer(RadarSyncJson{{"version", held.version}, {"items", held.items}});
}

FakeResponse FakeRadarSync::answerSetting(const QString& email, const FakeHttpRequest& request,
                                          const RadarSyncJson& body) {
  std::optional<Setting>& held = settings_[email];
  if (request.method == "GET") {
    if (!held) return jsonAnswer(radarDetail("not_found"), 404);
    return jsonAnswer(RadarSyncJson{{"version", held->version}, {"value", held->value}});
  }
  if (request.method != "PUT") return jsonAnswer(radarDetail("method_not_allowed"), 405);
  const std::optional<qint64> expected = expectedVersion(body);
  const auto value = body.find("value");
  if (!expected || value == body.end() || !value->is_object()) return jsonAnswer(radarDetail("invalid_request"), 422);
  // An address without a setting counts as version 0, so the first PUT must expect 0 and creates
  // version 1. The value is then replaced whole, not merged.
  if (*expected != (held ? held->version : 0)) return jsonAnswer(radarDetail("version_conflict"), 409);
  held = Setting{held ? held->version + 1 : 1, *value};
  return jsonAnswer(RadarSyncJson{{"version", held->version}, {"value", held->value}});
}

}  // namespace zota::testing::campus
