#include "testing/campus/fake_public_directory.h"

#include "testing/campus/route_set_helpers.h"

#include <QDir>

#include <optional>

#include <stdexcept>

namespace zota::testing::campus {
namespace {

DirectoryJson readWithHost(const QString& path, const QString& schoolWebHost) {
  const QByteArray bytes = readFile(path).replace("@SCHOOL_WEB_HOST@", schoolWebHost.toUtf8());
  try {
    return DirectoryJson::parse(bytes.begin(), bytes.end());
  } catch (const DirectoryJson::exception& error) {
    throw std::runtime_error("invalid JSON in " + path.toStdString() + ": " + error.what());
  }
}

bool textContains(const DirectoryJson& person, const char* key, const QString& needle) {
  return textMember(person, key).contains(needle, Qt::CaseInsensitive);
}

bool inUnit(const DirectoryJson& person, const QString& unit) {
  const auto units = person.find("unit_names");
  if (units == person.end() || !units->is_array()) return false;
  for (const auto& name : *units)
    if (name.is_string() && QString::fromStdString(name.get<std::string>()) == unit) return true;
  return false;
}

// A decimal in range, or none: the back end refuses anything else.
std::optional<int> boundedNumber(const QString& text, int minimum, int maximum) {
  bool ok = false;
  const int value = text.toInt(&ok);
  if (!ok || value < minimum || value > maximum || QString::number(value) != text) return std::nullopt;
  return value;
}

}  // namespace

QString FakePublicDirectory::defaultDemoDataFolder() {
  return QStringLiteral(ZOTA_CAMPUS_DEMO_DATA_DIR "/back_end/directory");
}

FakePublicDirectory::FakePublicDirectory(QString schoolWebHost, QString demoDataFolder)
    : organizations_(readWithHost(QDir(demoDataFolder).filePath(QStringLiteral("organizations.json")), schoolWebHost)),
      people_(readWithHost(QDir(demoDataFolder).filePath(QStringLiteral("people.json")), schoolWebHost)["items"]) {}

void FakePublicDirectory::mount(FakeHttpsServer& server) {
  for (const QString& path : {organizationsPath, teachersPath, contactsPath})
    server.route("GET", path).handle([this, path](const FakeHttpRequest& request) { return answer(path, request); });
}

QString FakePublicDirectory::snapshotVersion() const { return QStringLiteral("snapshot-%1").arg(snapshot_); }

void FakePublicDirectory::advanceSnapshot() { ++snapshot_; }

void FakePublicDirectory::queueAnswer(const QString& path, FakeResponse answer) { queued_.queue(path, std::move(answer)); }

int FakePublicDirectory::requestCount(const QString& path) const { return queued_.count(path); }

void FakePublicDirectory::setLastSuccessAt(const QString& isoInstant) {
  lastSuccessAt_ = isoInstant.toStdString();
  for (auto& organization : organizations_["organizations"]) {
    if (!organization.contains("sources") || !organization["sources"].is_array()) continue;
    for (auto& source : organization["sources"])
      if (source.contains("last_success_at")) source["last_success_at"] = lastSuccessAt_;
  }
}

DirectoryJson FakePublicDirectory::syncStatus() const {
  return DirectoryJson{{"version", utf8(snapshotVersion())},
                       {"last_success_at", lastSuccessAt_},
                       {"status", "ok"},
                       {"changed_at", lastSuccessAt_}};
}

FakeResponse FakePublicDirectory::answer(const QString& path, const FakeHttpRequest& request) {
  if (std::optional<FakeResponse> queued = queued_.next(path)) return std::move(*queued);
  if (const auto found = overrides_.find(path); found != overrides_.end()) return found->second;
  if (path == teachersPath) {
    const auto special = queryAnswers_.find(request.queryItem(QStringLiteral("q")).trimmed());
    if (special != queryAnswers_.end()) return special->second;
    return teachersAnswer(request);
  }
  if (path == contactsPath) return jsonAnswer(DirectoryJson{{"items", people_}, {"sync", syncStatus()}});
  DirectoryJson document = organizations_;
  for (auto& organization : document["organizations"]) organization["sync"] = syncStatus();
  return jsonAnswer(document);
}

FakeResponse FakePublicDirectory::teachersAnswer(const FakeHttpRequest& request) const {
  const QString snapshot = request.queryItem(QStringLiteral("snapshot_version"));
  if (!snapshot.isEmpty() && snapshot != snapshotVersion())
    return jsonAnswer(DirectoryJson{{"detail", "snapshot changed"}}, 409);
  const auto offset = boundedNumber(request.queryItem(QStringLiteral("offset")), 0, 1'000'000);
  const auto limit = boundedNumber(request.queryItem(QStringLiteral("limit")), 1, 100);
  if (!offset || !limit) return jsonAnswer(DirectoryJson{{"detail", "invalid paging"}}, 400);
  const QString q = request.queryItem(QStringLiteral("q")).trimmed();
  const QString unit = request.queryItem(QStringLiteral("unit")).trimmed();
  DirectoryJson matches = DirectoryJson::array();
  for (const auto& person : people_) {
    if (!unit.isEmpty() && !inUnit(person, unit)) continue;
    if (!q.isEmpty() && !textContains(person, "name", q) && !textContains(person, "name_en", q) &&
        !textContains(person, "email", q) && !textContains(person, "office", q))
      continue;
    DirectoryJson item = person;
    item["match_type"] = textMember(person, "name") == q ? "exact" : "candidate";
    matches.push_back(std::move(item));
  }
  DirectoryJson items = DirectoryJson::array();
  for (std::size_t i = std::size_t(*offset); i < matches.size() && items.size() < std::size_t(*limit); ++i)
    items.push_back(matches[i]);
  return jsonAnswer(DirectoryJson{{"items", std::move(items)},
                                  {"total", matches.size()},
                                  {"offset", *offset},
                                  {"limit", *limit},
                                  {"units", DirectoryJson::array()},
                                  {"sync", syncStatus()}});
}

}  // namespace zota::testing::campus
