/*
 * Builds the calendar snapshot the assistant reads, by joining the official document links with
 * the semester that fits the timetable. buildCalendarContext takes the timetable from the session
 * and passes it to calendarContextOf, which awaits the links and then fills in the semester
 * through calendarViewOf. readCalendarDocument downloads one of the two documents, extracts its
 * text and attaches a page of it to a freshly built context. Names, titles and reasons are
 * shortened on the way, and the events are capped.
 */
#include "app/assistant/agent/calendar/assistant_calendar_context.h"

#include "app/accounts/session/school_session_controller.h"
#include "app/assistant/agent/content_text/content_text.h"
#include "app/assistant/agent/context/assistant_local_tools.h"
#include "app/base/bounded_text.h"
#include "app/base/enum_text.h"
#include "app/schedule/calendar/calendar_days.h"
#include "app/schedule/calendar/official_calendar_documents.h"

#include <optional>

namespace zota {

namespace {

AssistantSnapshotCalendarDocument documentContextOf(const OfficialDocumentLink& link) {
  return {documentKindWireName(link.kind), collapseAndTruncate(link.title, 240), link.url.toString(QUrl::FullyEncoded)};
}

}  // namespace

// The label is compared even after a semester was found or defaulted, so the flag reflects the
// semester actually returned. A null timetable gives the default semester with the flag false. The
// view holds copies, so the pointer is needed only during the call.
AssistantCalendarView calendarViewOf(const TimetableSnapshot* timetable) {
  std::optional<AcademicCalendarSemester> found = timetable ? semesterForTimetable(timetable) : std::nullopt;
  const AcademicCalendarSemester semester = found ? std::move(*found) : defaultAcademicSemester();
  AssistantCalendarView view;
  view.appliesToSelectedSemester = timetable && semesterMatchesLabel(semester, *timetable);
  view.semesterStartsOn = semester.semesterStartsOn;
  view.lastClassDay = semester.lastClassDay;
  view.events = semester.events;
  return view;
}

// Whitespace is collapsed and the text cut to 80 for the name and 160 for the reason. The source
// weekday is set only when the event has one.
AssistantSnapshotCalendarEvent calendarEventContextOf(const AcademicCalendarEvent& event) {
  AssistantSnapshotCalendarEvent context;
  context.kind = enumValueName(event.kind);
  context.name = collapseAndTruncate(event.name, 80);
  context.startsOn = event.startsOn;
  context.endsOn = event.endsOn;
  context.reason = collapseAndTruncate(event.reason, 160);
  if (event.sourceWeekday) context.sourceWeekday = *event.sourceWeekday;
  return context;
}

// The timetable is taken by value because it is used after the await, when a pointer into the
// session might no longer hold. The source is only referenced and must outlive the task.
QCoro::Task<AssistantSnapshotCalendar> calendarContextOf(std::optional<TimetableSnapshot> timetable,
                                                         OfficialCalendarDocuments& source) {
  QCoro::Task<OfficialDocumentSet> current = source.currentOfficialDocuments();
  const OfficialDocumentSet set = co_await std::move(current);
  const AssistantCalendarView view = calendarViewOf(timetable ? &*timetable : nullptr);
  AssistantSnapshotCalendar context;
  context.semesterTitle = collapseAndTruncate(set.semesterTitle, 160);
  context.appliesToSelectedSemester = view.appliesToSelectedSemester;
  context.semesterStartsOn = view.semesterStartsOn;
  context.lastClassDay = view.lastClassDay;
  // With 250 events the first 200 are kept in the semester's order; a shorter list is taken whole.
  for (const AcademicCalendarEvent& event : view.events.mid(0, kCalendarContextEvents))
    context.events.append(calendarEventContextOf(event));
  // The order is fixed: academic calendar first, class schedule second.
  context.documents = {documentContextOf(set.academicCalendar), documentContextOf(set.classSchedule)};
  co_return context;
}

QCoro::Task<AssistantSnapshotCalendar> buildCalendarContext(AssistantLocalTools& tools) {
  // A copy: the session may load another timetable while the document set is awaited.
  std::optional<TimetableSnapshot> timetable;
  // Without a session or a loaded timetable the optional stays empty, which leads to the default
  // semester.
  if (SchoolSessionController* session = tools.session(); session && session->timetable()) timetable = *session->timetable();
  QCoro::Task<AssistantSnapshotCalendar> building = calendarContextOf(std::move(timetable), tools.calendarDocuments());
  AssistantSnapshotCalendar context = co_await std::move(building);
  co_return context;
}

QCoro::Task<QByteArray> officialDocumentBytesOfKind(AssistantLocalTools& tools, QString kind) {
  QCoro::Task<OfficialDocumentSet> current = tools.calendarDocuments().currentOfficialDocuments();
  const OfficialDocumentSet set = co_await std::move(current);
  // A reference into set, which stays in the coroutine's frame until the download has finished.
  const OfficialDocumentLink& link =
      kind == documentKindWireName(AcademicCalendarDocumentKind::academicCalendar) ? set.academicCalendar : set.classSchedule;
  // The local tools own the source, and it keeps its own state alive while a download runs.
  QCoro::Task<QByteArray> downloading = tools.calendarDocuments().officialDocumentBytes(link);
  QByteArray bytes = co_await std::move(downloading);
  co_return bytes;
}

// The context is built last, so a failed download or extraction ends the call before that work
// starts. The timetable is also copied only at that point, so it is the one loaded after the text
// was extracted.
QCoro::Task<AssistantSnapshotCalendar> readCalendarDocument(AssistantLocalTools& tools, QString kind, qint64 offset) {
  QCoro::Task<QByteArray> downloading = officialDocumentBytesOfKind(tools, kind);
  const QByteArray bytes = co_await std::move(downloading);
  QCoro::Task<QString> extracting = tools.documentTexts().cachedDocumentText(kind + QStringLiteral(".pdf"), bytes);
  const QString text = co_await std::move(extracting);
  QCoro::Task<AssistantSnapshotCalendar> building = buildCalendarContext(tools);
  AssistantSnapshotCalendar context = co_await std::move(building);
  // The list holds exactly one page. The offset is first used here, so an offset that is refused
  // fails only after the document has been fetched and extracted.
  context.documentPages = {AssistantCalendarDocumentPage{kind, textChunk(text, offset)}};
  co_return context;
}

}  // namespace zota
