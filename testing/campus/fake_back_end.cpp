#include "testing/campus/fake_back_end.h"

#include "testing/campus/route_set_helpers.h"

#include <QDir>
#include <QFile>

#include <stdexcept>

namespace zota::testing::campus {

QString FakeBackEnd::defaultDemoDataFolder() { return QStringLiteral(ZOTA_CAMPUS_DEMO_DATA_DIR "/back_end"); }

FakeBackEnd::FakeBackEnd(QString demoDataFolder) {
  const QDir folder(demoDataFolder);
  documents_[homeCardsPath] = readJsonFile(folder.filePath(QStringLiteral("home_cards.json")));
  documents_[appAboutPath] = readJsonFile(folder.filePath(QStringLiteral("app_about.json")));
  documents_[academicCalendarPath] = readJsonFile(folder.filePath(QStringLiteral("academic_calendar.json")));
  privacyPage_ = readFile(folder.filePath(QStringLiteral("app-privacy.html")));
}

void FakeBackEnd::mount(FakeHttpsServer& server) {
  for (const QString& path : {homeCardsPath, appAboutPath})
    server.route("GET", path).handle([this, path](const FakeHttpRequest&) { return answer(path); });
  server.route("GET", academicCalendarPath).handle([this](const FakeHttpRequest& request) {
    return answer(academicCalendarPath, request.header("If-None-Match"));
  });
  server.route("GET", privacyPagePath).handle([this](const FakeHttpRequest&) {
    queued_.next(privacyPagePath);  // counts the request
    return FakeResponse::html(privacyPage_);
  });
}

void FakeBackEnd::setDocument(const QString& path, BackEndJson document) { documents_[path] = std::move(document); }

const BackEndJson& FakeBackEnd::document(const QString& path) const { return documents_.at(path); }

void FakeBackEnd::queueAnswer(const QString& path, FakeResponse answer) { queued_.queue(path, std::move(answer)); }

int FakeBackEnd::requestCount(const QString& path) const { return queued_.count(path); }

FakeResponse FakeBackEnd::answer(const QString& path, const QByteArray& ifNoneMatch) {
  if (std::optional<FakeResponse> queued = queued_.next(path)) return std::move(*queued);
  const BackEndJson& document = documents_.at(path);
  if (path == academicCalendarPath) {
    const BackEndJson& version = document.contains("version") ? document["version"] : BackEndJson();
    const QByteArray tag = "\"academic-calendar-" + QByteArray::fromStdString(version.dump()) + '"';
    if (!ifNoneMatch.isEmpty() && ifNoneMatch == tag) return FakeResponse(304);
    const std::string text = document.dump();
    FakeResponse response = FakeResponse::json(QByteArray(text.data(), qsizetype(text.size())));
    response.headers.append({QByteArrayLiteral("ETag"), tag});
    return response;
  }
  const std::string text = document.dump();
  return FakeResponse::json(QByteArray(text.data(), qsizetype(text.size())));
}

}  // namespace zota::testing::campus
