#include "testing/campus/fake_personal_sync_service.h"

#include <QUrlQuery>

namespace zota::testing::campus {

namespace {

FakeResponse jsonAnswer(const QxJson& body, int status = 200) {
  return FakeResponse::json(QByteArray::fromStdString(body.dump()), status);
}

FakeResponse problem(int status, const char* code) {
  QxJson body = QxJson::object();
  body["detail"] = {{"code", code}};
  return jsonAnswer(body, status);
}

}  // namespace

void FakePersonalSyncService::mount(FakeHttpsServer& server) {
  for (const QString& path : {ensurePath, dataPath}) {
    server.routePrefix(QByteArray(), path).handle([this, path](const FakeHttpRequest& request) {
      ++counts_[path];
      auto queued = queued_.find(path);
      if (queued != queued_.end() && !queued->second.empty()) {
        FakeResponse answer = queued->second.front();
        queued->second.pop_front();
        return answer;
      }
      return serve(path, request);
    });
  }
}

void FakePersonalSyncService::queueAnswer(const QString& path, FakeResponse answer) {
  queued_[path].push_back(std::move(answer));
}

void FakePersonalSyncService::reset(const QString& email) {
  Account& account = accounts_[email.toLower()];
  account.epoch += 1;
  account.version = 0;
  account.value = QxJson::object();
}

const FakePersonalSyncService::Account* FakePersonalSyncService::account(const QString& email) const {
  const auto found = accounts_.find(email.toLower());
  return found == accounts_.end() ? nullptr : &found->second;
}

int FakePersonalSyncService::requestCount(const QString& path) const {
  const auto found = counts_.find(path);
  return found == counts_.end() ? 0 : found->second;
}

std::optional<QString> FakePersonalSyncService::emailOf(const FakeHttpRequest& request) const {
  const QByteArray authorization = request.header("authorization");
  if (!authorization.startsWith("Bearer ")) return std::nullopt;
  return qx_.emailOfDeviceToken(QString::fromUtf8(authorization.mid(7)));
}

FakeResponse FakePersonalSyncService::serve(const QString& path, const FakeHttpRequest& request) {
  const std::optional<QString> email = emailOf(request);
  if (!email) return problem(401, "device_token_invalid");
  Account& account = accounts_[email->toLower()];
  if (path == ensurePath) {
    if (request.method != "POST") return FakeResponse(405);
    if (account.epoch == 0) account.epoch = 1;
    return jsonAnswer({{"enabled", true}, {"epoch", account.epoch}});
  }
  if (request.method == "GET") {
    const QUrlQuery query(QString::fromLatin1(request.rawQuery));
    if (query.queryItemValue(QStringLiteral("protocol_version")) != QLatin1String("2")) return problem(400, "protocol");
    if (query.queryItemValue(QStringLiteral("epoch")).toLongLong() != account.epoch) return problem(412, "epoch_mismatch");
    return jsonAnswer({{"epoch", account.epoch}, {"version", account.version}, {"value", account.value}});
  }
  if (request.method != "PUT") return FakeResponse(405);
  const QxJson body = QxJson::parse(request.body.toStdString(), nullptr, false);
  if (!body.is_object() || !body.contains("epoch") || !body.contains("expected_version") || !body.contains("value") ||
      !body["value"].is_object() || body.value("protocol_version", 0) != 2) {
    return problem(400, "invalid_body");
  }
  if (body["epoch"] != account.epoch) return problem(412, "epoch_mismatch");
  if (conflicts_ > 0 || body["expected_version"] != account.version) {
    if (conflicts_ > 0) --conflicts_;
    return problem(409, "version_conflict");
  }
  account.version += 1;
  account.value = body["value"];
  return jsonAnswer({{"epoch", account.epoch}, {"version", account.version}});
}

}  // namespace zota::testing::campus
