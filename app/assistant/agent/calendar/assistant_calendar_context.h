// The academic calendar as the assistant reads it: the calendar context of the student's semester (its
// title, whether it is the timetable's semester, its teaching days, at most 200 events and the two official
// documents), and that context with one page of an official PDF's text.
//
// The semester is the timetable's one (else the default one); the documents come from the local tools'
// source (kept 600 s) and the texts through their document text cache. Without a timetable or a catalog
// the context still builds. Document, extraction and offset failures pass to the caller unchanged.
// UI thread only.
#pragma once

#include "app/assistant/service/assistant_context_snapshot.h"
#include "app/schedule/calendar/academic_calendar.h"
#include "app/schedule/model/timetable_snapshot.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDate>
#include <QList>
#include <QString>

#include <optional>

namespace zota {

class AssistantLocalTools;
class OfficialCalendarDocuments;

inline constexpr qsizetype kCalendarContextEvents = 200;

struct AssistantCalendarView {
  bool appliesToSelectedSemester = false;
  QDate semesterStartsOn;
  QDate lastClassDay;
  QList<AcademicCalendarEvent> events;
};

// The timetable's semester (none, or none matching: the default one) and whether it is the timetable's.
AssistantCalendarView calendarViewOf(const TimetableSnapshot* timetable);
AssistantSnapshotCalendarEvent calendarEventContextOf(const AcademicCalendarEvent& event);

// The context of the session's timetable (a copy taken before anything is awaited).
QCoro::Task<AssistantSnapshotCalendar> buildCalendarContext(AssistantLocalTools& tools);
// The same over a given timetable and document source.
QCoro::Task<AssistantSnapshotCalendar> calendarContextOf(std::optional<TimetableSnapshot> timetable,
                                                         OfficialCalendarDocuments& source);
// kind: "academic_calendar"; anything else reads the class schedule.
QCoro::Task<QByteArray> officialDocumentBytesOfKind(AssistantLocalTools& tools, QString kind);
// The context with one page of the document's text from the offset (UTF-16 code units).
QCoro::Task<AssistantSnapshotCalendar> readCalendarDocument(AssistantLocalTools& tools, QString kind, qint64 offset);

}  // namespace zota
