/*
 * Serves the QX account calls from state held in memory. Every mounted path leads to answer(),
 * which counts the request and then returns either the next queued answer or the one serve() works
 * out from the state. A client passes serve() in a fixed order: it registers an installation key,
 * asks for a challenge and trades the mailed code for a device token. The device calls then need
 * the key as bearer and the token in "X-QX-Device-Token". Revoking marks a device and keeps it in
 * the list. With a state file set, saveState() follows each answer from serve(), and
 * setStateFile() reads the result back.
 */
#include "testing/campus/fake_qx_service.h"

#include "testing/campus/route_set_helpers.h"

#include <QDateTime>
#include <QFile>
#include <QSaveFile>
#include <QUuid>

#include <stdexcept>

namespace zota::testing::campus {

namespace {

FakeResponse detailAnswer(int status, const char* code) { return jsonAnswer(QxJson{{"detail", {{"code", code}}}}, status); }

// The scheme is matched with its exact case and one space. A missing header or another scheme
// gives an empty string, which fails the later "qxn_" check.
QString bearerOf(const FakeHttpRequest& request) {
  const QByteArray value = request.header("Authorization");
  if (!value.startsWith("Bearer ")) return {};
  return QString::fromUtf8(value.mid(7));
}

// Only a JSON object counts as a body: empty input, broken JSON and valid values such as [] all
// give none, so callers can look up members without checking the type again.
std::optional<QxJson> bodyOf(const FakeHttpRequest& request) {
  try {
    QxJson value = QxJson::parse(request.body.begin(), request.body.end());
    if (value.is_object()) return value;
  } catch (const QxJson::exception&) {
  }
  return std::nullopt;
}

}  // namespace

FakeQxService::FakeQxService() {
  legacyData_ = QxJson{{"domains",
                        {{"history", {{"available", true}}},
                         {"personal", {{"available", false}}},
                         {"memories",
                          {{"available", true},
                           {"entries", QxJson::array({{{"id", "m1"}, {"content", "喜欢早上复习"}}})}}},
                         {"radar", {{"available", false}}}}}};
}

void FakeQxService::mount(FakeHttpsServer& server) {
  // Each handler holds its own copy of the path, because the list looped over here is gone by the
  // time a request arrives.
  for (const QString& path : {installationPath, challengesPath, verifyPath, statusPath, devicesPath, revokePath,
                              syncPath, legacyDataPath, recoverPath, heartbeatPath})
    server.route("", path).handle([this, path](const FakeHttpRequest& request) { return answer(path, request); });
}

QByteArray FakeQxService::challengeMail(const QString& address, const QString& challengeId, const QString& code,
                                        MailForm form) {
  const QByteArray text = "您好：\r\n\r\nZOTA.QX 验证码：" + code.toUtf8() + "\r\n\r\n请求编号 " + challengeId.toUtf8() +
                          "，10 分钟内有效。\r\n";
  QByteArray mail = "From: ZOTA.QX <no-reply@qx.zota.edu.cn>\r\nTo: " + address.toUtf8() +
                    "\r\nDate: Wed, 16 Dec 2026 10:00:00 +0800\r\nSubject: =?UTF-8?B?" +
                    QByteArray("ZOTA.QX 验证码").toBase64() + "?=\r\nMIME-Version: 1.0\r\n";
  if (form == MailForm::encodedHeader) {
    // The id goes into the Q-encoded word unescaped. That works for the ids serve() creates, since
    // hex digits and hyphens stand for themselves in that encoding.
    mail += "X-ZOTA-QX-Challenge: =?UTF-8?Q?" + challengeId.toUtf8() + "?=\r\n";
    mail += "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n";
    const QByteArray encoded = text.toBase64();
    // MIME limits base64 lines to 76 characters. mid() shortens the last piece by itself, so 200
    // characters become lines of 76, 76 and 48.
    for (qsizetype at = 0; at < encoded.size(); at += 76) mail += encoded.mid(at, 76) + "\r\n";
    return mail;
  }
  mail += "X-ZOTA-QX-Challenge: " + challengeId.toUtf8() + "\r\n";
  mail += "Content-Type: multipart/alternative; boundary=\"qx-alt\"\r\n\r\n";
  // The text goes out as raw UTF-8, hence 8bit. It ends in a line break, which puts the next
  // boundary at the start of a line, and it is the only part with the code: the HTML part has
  // none.
  mail += "--qx-alt\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" + text;
  mail += "--qx-alt\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<p>请使用应用内的验证码。</p>\r\n--qx-alt--\r\n";
  return mail;
}

void FakeQxService::queueAnswer(const QString& path, FakeResponse answer) { queued_[path].push_back(std::move(answer)); }

int FakeQxService::requestCount(const QString& path) const {
  const auto found = requestCounts_.find(path);
  return found == requestCounts_.end() ? 0 : found->second;
}

QString FakeQxService::addOtherDevice(const QString& email, const QString& platform, const QString& verifiedAt,
                                      const QString& appVersion) {
  Device device;
  // Numbering by list size keeps ids distinct because revoked devices stay in the list: with two
  // devices present, revoked or not, the next is "dev-3".
  device.id = QStringLiteral("dev-%1").arg(devices_.size() + 1);
  device.email = email;
  device.token = QStringLiteral("qxd_other_%1").arg(devices_.size() + 1);
  device.platform = platform;
  device.appVersion = appVersion;
  device.verifiedAt = verifiedAt;
  devices_.push_back(device);
  // This call does not pass through answer(), so it has to save by itself.
  if (!stateFile_.isEmpty()) saveState();
  return device.token;
}

// Devices are appended while the legacy document is replaced whole, so seeding the same demo twice
// lists its devices twice.
void FakeQxService::seedDemoData(const QString& email, const QxJson& demo) {
  if (demo.contains("other_devices") && demo["other_devices"].is_array()) {
    for (const QxJson& device : demo["other_devices"]) {
      // Stays empty unless "verified_at" is an integer, and the device list then omits the member.
      // 1700000000 becomes "2023-11-14T22:13:20Z".
      QString verifiedAt;
      if (device.contains("verified_at") && device["verified_at"].is_number_integer())
        verifiedAt = QDateTime::fromSecsSinceEpoch(device["verified_at"].get<qint64>(), Qt::UTC)
                         .toString(Qt::ISODate);
      addOtherDevice(email, textMember(device, "platform"), verifiedAt, textMember(device, "app_version"));
    }
  }
  if (demo.contains("legacy_data")) legacyData_ = demo["legacy_data"];
  if (!stateFile_.isEmpty()) saveState();
}

std::optional<QString> FakeQxService::codeOf(const QString& challengeId) const {
  const auto found = challenges_.find(challengeId);
  if (found == challenges_.end()) return std::nullopt;
  return found->second.code;
}

bool FakeQxService::syncEnabled(const QString& email) const {
  const auto found = sync_.find(email);
  return found != sync_.end() && found->second;
}

void FakeQxService::revokeToken(const QString& token) {
  for (Device& device : devices_)
    if (device.token == token) device.revoked = true;
}

// An empty token is ruled out explicitly, so a request without a bearer can't match a device whose
// stored token is empty.
std::optional<QString> FakeQxService::emailOfDeviceToken(const QString& token) const {
  for (const Device& device : devices_)
    if (!token.isEmpty() && device.token == token && !device.revoked) return device.email;
  return std::nullopt;
}

// Tells three cases apart: no token header gives null with `revoked` false, a live token gives its
// device, and a revoked or unknown token gives null with `revoked` true. The pointer leads into
// devices_, so it must not be used after a device is added.
const FakeQxService::Device* FakeQxService::deviceOf(const FakeHttpRequest& request, bool* revoked) const {
  const QString token = QString::fromUtf8(request.header("X-QX-Device-Token"));
  if (revoked) *revoked = false;
  if (token.isEmpty()) return nullptr;
  for (const Device& device : devices_) {
    if (device.token != token) continue;
    if (device.revoked) {
      if (revoked) *revoked = true;
      return nullptr;
    }
    return &device;
  }
  if (revoked) *revoked = true;  // a token this service never issued
  return nullptr;
}

FakeResponse FakeQxService::answer(const QString& path, const FakeHttpRequest& request) {
  ++requestCounts_[path];
  auto& queue = queued_[path];
  // A queued answer replaces serve() completely: the request is counted, but it changes no state
  // and nothing is saved.
  if (!queue.empty()) {
    FakeResponse next = std::move(queue.front());
    queue.pop_front();
    return next;
  }
  FakeResponse response = serve(path, request);
  if (!stateFile_.isEmpty()) saveState();
  return response;
}

// When the file does not exist yet, the current state stays as it is and the first save creates
// the file. Request counts, heartbeats, queued answers and the last challenge id are not part of
// it.
void FakeQxService::setStateFile(const QString& path) {
  stateFile_ = path;
  QFile file(path);
  if (!file.exists()) return;
  if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + path.toStdString());
  const QByteArray bytes = file.readAll();
  QxJson state;
  try {
    state = QxJson::parse(bytes.constData(), bytes.constData() + bytes.size());
    // at() throws for a missing member and the handler below turns that into an error naming the
    // file, so the member names here must match those saveState() writes. Only the counter and the
    // two flags may be absent.
    installations_.clear();
    for (const auto& key : state.at("installations")) installations_.insert(QString::fromStdString(key.get<std::string>()));
    challenges_.clear();
    for (const auto& [id, challenge] : state.at("challenges").items())
      challenges_[QString::fromStdString(id)] = {textMember(challenge, "email"), textMember(challenge, "code"),
                                                 challenge.value("used", false)};
    devices_.clear();
    for (const auto& device : state.at("devices"))
      devices_.push_back({textMember(device, "id"), textMember(device, "email"), textMember(device, "token"),
                          textMember(device, "platform"), textMember(device, "appVersion"),
                          textMember(device, "verifiedAt"), device.value("revoked", false)});
    sync_.clear();
    for (const auto& [email, enabled] : state.at("sync").items()) sync_[QString::fromStdString(email)] = enabled.get<bool>();
    legacyData_ = state.at("legacyData");
    challengeCount_ = state.value("challengeCount", 0);
  } catch (const QxJson::exception& error) {
    throw std::runtime_error(path.toStdString() + ": " + error.what());
  }
}

void FakeQxService::saveState() const {
  QxJson state = QxJson::object();
  state["installations"] = QxJson::array();
  for (const QString& key : installations_) state["installations"].push_back(utf8(key));
  state["challenges"] = QxJson::object();
  for (const auto& [id, challenge] : challenges_)
    state["challenges"][utf8(id)] = {{"email", utf8(challenge.email)}, {"code", utf8(challenge.code)}, {"used", challenge.used}};
  state["devices"] = QxJson::array();
  for (const Device& device : devices_)
    state["devices"].push_back({{"id", utf8(device.id)},
                                {"email", utf8(device.email)},
                                {"token", utf8(device.token)},
                                {"platform", utf8(device.platform)},
                                {"appVersion", utf8(device.appVersion)},
                                {"verifiedAt", utf8(device.verifiedAt)},
                                {"revoked", device.revoked}});
  state["sync"] = QxJson::object();
  for (const auto& [email, enabled] : sync_) state["sync"][utf8(email)] = enabled;
  state["legacyData"] = legacyData_;
  state["challengeCount"] = challengeCount_;
  const std::string text = state.dump(2);
  // QSaveFile writes to a temporary file and replaces the real one on commit(), so a failed write
  // leaves the previous state readable.
  QSaveFile file(stateFile_);
  if (!file.open(QIODevice::WriteOnly) || file.write(text.data(), qint64(text.size())) != qint64(text.size()) ||
      !file.commit())
    throw std::runtime_error("cannot write " + stateFile_.toStdString());
}

FakeResponse FakeQxService::serve(const QString& path, const FakeHttpRequest& request) {
  // The heartbeat carries the device token itself as bearer, so it has to be handled before the
  // check that demands an installation key.
  if (path == heartbeatPath) {
    const QString token = bearerOf(request);
    for (const Device& device : devices_) {
      if (device.token == token && !device.revoked) {
        ++heartbeats_;
        return FakeResponse(204);
      }
    }
    return detailAnswer(401, "device_token_invalid");
  }

  const QString bearer = bearerOf(request);
  if (!bearer.startsWith(QStringLiteral("qxn_"))) return detailAnswer(401, "installation_key_invalid");
  // Registration comes before the membership check, which would otherwise turn away every new key.
  // Registering a key again changes nothing.
  if (path == installationPath) {
    installations_.insert(bearer);
    return jsonAnswer(QxJson::object());
  }
  if (!installations_.count(bearer)) return detailAnswer(401, "installation_unknown");
  const std::optional<QxJson> body = bodyOf(request);

  if (path == challengesPath) {
    if (!body) return detailAnswer(422, "invalid_request");
    const QString email = textMember(*body, "email");
    if (email.isEmpty()) return detailAnswer(422, "invalid_request");
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    ++challengeCount_;
    // Codes follow from the counter: the first challenge gets 482917, the second 482924. right(6)
    // keeps six digits once the sum grows longer, so challenge 73870 reaches 1000000 and gets
    // "000000". The counter is saved with the state, so a restart continues the series.
    const QString code = QStringLiteral("%1").arg(482910 + challengeCount_ * 7, 6, 10, QChar(u'0')).right(6);
    challenges_[id] = Challenge{email, code, false};
    lastChallengeId_ = id;
    // The challenge is stored before the mail goes out, so the callback can already look it up
    // with codeOf(). Odd counts, starting with the first, use the encoded header.
    if (delivery_)
      delivery_(email, challengeMail(email, id, code, challengeCount_ % 2 == 1 ? MailForm::encodedHeader : MailForm::alternative));
    QxJson answerBody{{"challenge_id", utf8(id)}};
    if (resendAfter_) answerBody["resend_after"] = *resendAfter_;
    return jsonAnswer(answerBody, 201);
  }
  if (path == verifyPath) {
    if (!body) return detailAnswer(422, "invalid_request");
    const auto found = challenges_.find(textMember(*body, "challenge_id"));
    // An unknown id, a used challenge and a wrong code get the same answer. A wrong code does not
    // use up the challenge, so the right one still works afterwards.
    if (found == challenges_.end() || found->second.used || found->second.code != textMember(*body, "code"))
      return detailAnswer(400, "qx_code_invalid_or_expired");
    found->second.used = true;
    Device device;
    device.id = QStringLiteral("dev-%1").arg(devices_.size() + 1);
    device.email = found->second.email;
    device.token = QStringLiteral("qxd_%1_%2").arg(devices_.size() + 1).arg(QUuid::createUuid().toString(QUuid::Id128));
    device.platform = textMember(*body, "platform");
    device.appVersion = textMember(*body, "app_version");
    device.verifiedAt = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    devices_.push_back(device);
    sync_.try_emplace(device.email, false);  // an account's flag, kept when another of its devices enrolls
    return jsonAnswer(QxJson{{"email", utf8(device.email)}, {"device_token", utf8(device.token)}});
  }

  bool revoked = false;
  const Device* device = deviceOf(request, &revoked);
  // This precedes the status branch on purpose: a revoked or unknown token gets 401 there too,
  // while a request with no token at all is told "bound": false.
  if (revoked) return detailAnswer(401, "device_token_revoked");
  if (path == statusPath) {
    if (!device) return jsonAnswer(QxJson{{"bound", false}});
    return jsonAnswer(QxJson{{"bound", true}, {"email", utf8(device->email)}, {"cloud_sync_enabled", syncEnabled(device->email)}});
  }
  if (!device) return detailAnswer(403, "device_not_bound");
  if (path == devicesPath) {
    QxJson list = QxJson::array();
    for (const Device& other : devices_) {
      if (other.email != device->email || other.revoked) continue;
      QxJson entry{{"id", utf8(other.id)},
                   {"platform", utf8(other.platform)},
                   {"app_version", utf8(other.appVersion)},
                   {"current", other.token == device->token}};
      if (!other.verifiedAt.isEmpty()) entry["verified_at"] = utf8(other.verifiedAt);
      list.push_back(entry);
    }
    return jsonAnswer(QxJson{{"devices", list}});
  }
  if (path == revokePath) {
    // Without a usable body the id is empty and matches no "dev-N". The answer is the same whether
    // or not a device matched, and devices of other addresses are left alone. A device may revoke
    // itself; its next call then gets 401.
    const QString id = body ? textMember(*body, "device_id") : QString();
    for (Device& other : devices_)
      if (other.id == id && other.email == device->email) other.revoked = true;
    return jsonAnswer(QxJson::object());
  }
  if (path == syncPath) {
    if (!body || !body->contains("enabled") || !(*body)["enabled"].is_boolean()) return detailAnswer(422, "invalid_request");
    sync_[device->email] = (*body)["enabled"].get<bool>();
    return jsonAnswer(QxJson::object());
  }
  if (path == legacyDataPath) return jsonAnswer(legacyData_);
  if (path == recoverPath) {
    // Only "history" is ever reported back: "domains" of ["history", "radar"] gives "existing" of
    // ["history"], and a missing or malformed body gives an empty list.
    QxJson existing = QxJson::array();
    if (body && body->contains("domains") && (*body)["domains"].is_array())
      for (const QxJson& domain : (*body)["domains"])
        if (domain == "history") existing.push_back("history");
    return jsonAnswer(QxJson{{"existing", existing}});
  }
  return FakeResponse(404);
}

}  // namespace zota::testing::campus
