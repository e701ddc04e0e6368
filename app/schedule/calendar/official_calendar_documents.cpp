#include "app/schedule/calendar/official_calendar_documents.h"

#include "app/base/html/html_node.h"
#include "app/base/single_flight.h"
#include "app/schedule/calendar/calendar_days.h"
#include "app/schedule/calendar/current_academic_calendar.h"

#include <list>
#include <map>

namespace zota {
namespace {

const QString kBuiltInSemesterTitle = QStringLiteral("Semester 1 of AY2026-27");
const QString kAcademicCalendarTitle = QStringLiteral("Academic Calendar for S1 of AY2026-27.pdf");
const QString kClassScheduleTitle = QStringLiteral("Class Schedule for S1 of AY2026-27.pdf");

// Lower-case letters and digits only: how a link's text is compared with a file name.
QString linkKey(const QString& text) {
  QString key;
  for (const QChar c : text.toLower()) {
    if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')) key.append(c);
  }
  return key;
}

}  // namespace

struct OfficialCalendarDocuments::State {
  struct CachedBytes {
    QUrl url;
    Instant fetchedAt;
    QByteArray bytes;
  };

  OfficialDocumentNetwork network;
  std::chrono::seconds timeToLive;
  SemesterProvider semesterProvider;
  const Clock* clock;
  QString registryHost;

  std::optional<OfficialDocumentSet> documentSet;
  std::optional<Instant> documentSetFetchedAt;
  SingleFlight<OfficialDocumentSet> documentSetInFlight;
  std::list<CachedBytes> bytesCache;  // in insertion order
  std::map<QString, std::shared_ptr<SingleFlight<QByteArray>>> downloadsInFlight;
  int revisionSeen = -1;

  bool isFresh(std::optional<Instant> time) const {
    if (!time || timeToLive <= std::chrono::seconds::zero()) return false;
    const Instant now = clock->now();
    return *time <= now && now - *time < timeToLive;
  }
};

OfficialCalendarDocuments::OfficialCalendarDocuments(OfficialDocumentNetwork network,
                                                     std::chrono::seconds timeToLive,
                                                     SemesterProvider semesterProvider, const Clock& clock,
                                                     QString registryHost)
    : state_(std::make_shared<State>()) {
  state_->network = std::move(network);
  state_->timeToLive = timeToLive;
  state_->semesterProvider = std::move(semesterProvider);
  state_->clock = &clock;
  state_->registryHost = std::move(registryHost);
}

bool OfficialCalendarDocuments::isFreshEntry(std::optional<Instant> fetchedAt) const {
  return state_->isFresh(fetchedAt);
}

QCoro::Task<OfficialDocumentSet> OfficialCalendarDocuments::currentOfficialDocuments() {
  const std::shared_ptr<State> state = state_;
  const int revision = academicCalendarRevision().value();
  if (revision != state->revisionSeen) {
    state->revisionSeen = revision;
    state->documentSet.reset();
    state->documentSetFetchedAt.reset();
    state->bytesCache.clear();
  }

  std::optional<AcademicCalendarSemester> semester;
  if (state->semesterProvider) semester = state->semesterProvider();
  if (!semester) semester = defaultAcademicSemester();
  if (!semester->documents.isEmpty()) co_return documentSetFromSemester(*semester);

  if (state->documentSet && state->isFresh(state->documentSetFetchedAt)) co_return OfficialDocumentSet(*state->documentSet);

  auto fetch = [state]() -> QCoro::Task<OfficialDocumentSet> {
    OfficialDocumentSet set = co_await state->network.fetchDocumentSet();
    state->documentSet = set;
    state->documentSetFetchedAt = state->clock->now();
    co_return OfficialDocumentSet(set);
  };
  QCoro::Task<OfficialDocumentSet> shared = state->documentSetInFlight.run(fetch);
  OfficialDocumentSet fetched = co_await std::move(shared);
  co_return fetched;
}

QCoro::Task<QByteArray> OfficialCalendarDocuments::officialDocumentBytes(const OfficialDocumentLink& link) {
  const std::shared_ptr<State> state = state_;
  const int revision = state->revisionSeen;
  const QUrl url = link.url;
  const QString key = QString::number(revision) + u':' + url.toString(QUrl::FullyEncoded);

  for (const State::CachedBytes& entry : state->bytesCache) {
    if (entry.url == url && state->isFresh(entry.fetchedAt)) co_return QByteArray(entry.bytes);
  }

  std::shared_ptr<SingleFlight<QByteArray>> flight;
  if (const auto running = state->downloadsInFlight.find(key); running != state->downloadsInFlight.end()) {
    flight = running->second;
  } else {
    // Stored before the run starts: a download that completes at once still removes its own entry.
    flight = std::make_shared<SingleFlight<QByteArray>>();
    state->downloadsInFlight[key] = flight;
    const QUrl fallback = currentAcademicCalendar() ? url : builtInOfficialDocument(link.kind, state->registryHost).url;
    QCoro::Task<QByteArray> started = flight->run([state, key, url, fallback, revision]() -> QCoro::Task<QByteArray> {
      struct RemoveWhenDone {
        State& state;
        QString key;
        ~RemoveWhenDone() { state.downloadsInFlight.erase(key); }
      } removeWhenDone{*state, key};
      const QByteArray downloaded = co_await state->network.downloadDocument(url, fallback);
      if (!isPdfBytes(downloaded)) throw OfficialDocumentError(QStringLiteral("学校返回的内容不是 PDF。"));
      state->bytesCache.remove_if([&](const State::CachedBytes& entry) { return !state->isFresh(entry.fetchedAt); });
      if (state->bytesCache.size() > 1) state->bytesCache.pop_front();
      QByteArray copy(downloaded.constData(), downloaded.size());
      if (state->revisionSeen == revision) {
        state->bytesCache.remove_if([&](const State::CachedBytes& entry) { return entry.url == url; });
        state->bytesCache.push_back({url, state->clock->now(), copy});
      }
      co_return copy;
    });
    QByteArray bytes = co_await std::move(started);
    co_return bytes;
  }
  QByteArray bytes = co_await flight->run({});
  co_return bytes;
}

OfficialDocumentSet documentSetFromSemester(const AcademicCalendarSemester& semester) {
  const CalendarDocumentRef calendar = semester.documents.value(AcademicCalendarDocumentKind::academicCalendar);
  const CalendarDocumentRef schedule = semester.documents.value(AcademicCalendarDocumentKind::classSchedule);
  return {semester.title,
          {AcademicCalendarDocumentKind::academicCalendar, calendar.title, calendar.url},
          {AcademicCalendarDocumentKind::classSchedule, schedule.title, schedule.url}};
}

OfficialDocumentSet parseHandbookDocumentLinks(const QString& html, const QUrl& pageUrl, const QString& registryHost) {
  const HtmlDocument document = HtmlDocument::parse(html);
  std::optional<QUrl> calendarUrl;
  std::optional<QUrl> scheduleUrl;
  for (const HtmlNode* anchor : document.root().querySelectorAll(u"a[href]")) {
    const QString href = anchor->attribute(u"href").value_or(QString()).trimmed();
    if (href.isEmpty()) continue;
    const QString key = linkKey(anchor->textContent());
    std::optional<QUrl>* target = nullptr;
    if (key.contains(QLatin1String("academiccalendarfors1ofay202627pdf"))) {
      target = &calendarUrl;
    } else if (key.contains(QLatin1String("classschedulefors1ofay202627pdf"))) {
      target = &scheduleUrl;
    }
    if (!target) continue;
    *target = checkOfficialDocumentUrl(pageUrl.resolved(QUrl(href)), true, registryHost);
  }
  if (!calendarUrl || !scheduleUrl) throw OfficialDocumentError(QStringLiteral("官网未找到本学期校历文件。"));
  return {kBuiltInSemesterTitle,
          {AcademicCalendarDocumentKind::academicCalendar, kAcademicCalendarTitle, *calendarUrl},
          {AcademicCalendarDocumentKind::classSchedule, kClassScheduleTitle, *scheduleUrl}};
}

OfficialDocumentLink builtInOfficialDocument(AcademicCalendarDocumentKind kind, const QString& registryHost) {
  if (kind == AcademicCalendarDocumentKind::academicCalendar) {
    return {kind, kAcademicCalendarTitle,
            officialRegistryUrl(QStringLiteral("/attachment/file/Academic_Calendar_for_S1_AY202627.pdf"), registryHost)};
  }
  return {kind, kClassScheduleTitle,
          officialRegistryUrl(QStringLiteral("/attachment/file/Class_schedule_for_S1_AY202627.pdf"), registryHost)};
}

OfficialDocumentSet builtInOfficialDocuments(const QString& registryHost) {
  return {kBuiltInSemesterTitle, builtInOfficialDocument(AcademicCalendarDocumentKind::academicCalendar, registryHost),
          builtInOfficialDocument(AcademicCalendarDocumentKind::classSchedule, registryHost)};
}

QUrl studentHandbookPageUrl(const QString& registryHost) {
  return officialRegistryUrl(QStringLiteral("/current_students/student_handbook/Academic_Calendar.htm"), registryHost);
}

bool isPdfBytes(QByteArrayView bytes) { return bytes.size() >= 5 && bytes.startsWith("%PDF-"); }

}  // namespace zota
