/*
 * Answers the update routes from JSON documents read at construction and kept in memory, so a test
 * that changes a document changes the next answer. A request is counted first, then takes the
 * oldest queued answer if there is one, and otherwise gets the current document or, on the event
 * path, the current stream. The policy service queues and counts per path, while the update site
 * does both for its manifest alone. The counting handlers reach this state through the object that
 * mounted them.
 */
#include "testing/campus/fake_update_policy_service.h"
#include "testing/campus/fake_update_site.h"
#include "testing/campus/route_set_helpers.h"


#include <QDir>
#include <QFile>

#include <stdexcept>

namespace zota::testing::campus {
namespace {

// The demo files name their download host "@DOWNLOAD_HOST@".
UpdateJson readDemoDocument(const QString& path, const QString& downloadHost) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + path.toStdString());
  // The host is put in as plain text before parsing, so it must not hold characters that JSON
  // would need escaped.
  const QByteArray bytes = file.readAll().replace("@DOWNLOAD_HOST@", downloadHost.toUtf8());
  try {
    return UpdateJson::parse(bytes.begin(), bytes.end());
  } catch (const UpdateJson::exception& error) {
    throw std::runtime_error("invalid JSON in " + path.toStdString() + ": " + error.what());
  }
}

}  // namespace

QString FakeUpdatePolicyService::defaultDemoDataFolder() {
  return QStringLiteral(ZOTA_CAMPUS_DEMO_DATA_DIR "/update_policy");
}

FakeUpdatePolicyService::FakeUpdatePolicyService(QString downloadHost, QString demoDataFolder)
    : policy_(readDemoDocument(QDir(demoDataFolder).filePath(QStringLiteral("policy.json")), downloadHost)) {}

void FakeUpdatePolicyService::mount(FakeHttpsServer& server) {
  // Each handler copies its path, since the list this loop walks is gone once mount() returns.
  for (const QString& path : {policyPath, eventsPath})
    server.route("GET", path).handle([this, path](const FakeHttpRequest&) { return answer(path); });
}

void FakeUpdatePolicyService::queueAnswer(const QString& path, FakeResponse answer) {
  queued_[path].push_back(std::move(answer));
}

int FakeUpdatePolicyService::requestCount(const QString& path) const {
  const auto found = requestCounts_.find(path);
  return found == requestCounts_.end() ? 0 : found->second;
}

std::shared_ptr<FakeEventStream> FakeUpdatePolicyService::events() {
  if (!events_ || events_->isFinished()) events_ = std::make_shared<FakeEventStream>();
  return events_;
}

void FakeUpdatePolicyService::publishRevision(qint64 revision) {
  // The document changes before the event goes out, so a client that fetches it on the event
  // already gets the new number. Revision 7 is sent as {"revision":7}.
  policy_["revision"] = revision;
  const std::string event = UpdateJson{{"revision", revision}}.dump();
  events()->send(QByteArray(event.data(), qsizetype(event.size())));
}

FakeResponse FakeUpdatePolicyService::answer(const QString& path) {
  ++requestCounts_[path];
  auto& queue = queued_[path];
  if (!queue.empty()) {
    FakeResponse next = std::move(queue.front());
    queue.pop_front();
    return next;
  }
  // The stream is looked up only here, so a request served from the queue neither creates one nor
  // attaches to it.
  if (path == eventsPath) return FakeResponse::events(events());
  return jsonAnswer(policy_);
}

QString FakeUpdateSite::defaultDemoDataFolder() { return QStringLiteral(ZOTA_CAMPUS_DEMO_DATA_DIR "/update_site"); }

FakeUpdateSite::FakeUpdateSite(QString downloadHost, QString demoDataFolder)
    : manifest_(readDemoDocument(QDir(demoDataFolder).filePath(QStringLiteral("latest.json")), downloadHost)) {}

void FakeUpdateSite::mount(FakeHttpsServer& server) {
  server.route("GET", manifestPath).handle([this](const FakeHttpRequest&) {
    ++requestCount_;
    if (!queued_.empty()) {
      FakeResponse next = std::move(queued_.front());
      queued_.pop_front();
      return next;
    }
    return jsonAnswer(manifest_);
  });
  // The download page the share card's QR code points at in a sandbox build.
  server.route("GET", downloadPagePath).handle([](const FakeHttpRequest&) {
    return FakeResponse::html("<!doctype html><html lang=\"zh-Hans\"><meta charset=\"utf-8\"><title>ZOTA.QX</title>"
                              "<h1>ZOTA.QX</h1><p>下载 ZOTA.QX 校园助手</p></html>");
  });
}

}  // namespace zota::testing::campus
