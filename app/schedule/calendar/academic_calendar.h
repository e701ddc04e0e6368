// The academic calendar catalog: semesters with their teaching range, events and official documents, as
// the back end publishes them (a versioned JSON document, also the form of the cache file).
//
// parseAcademicCalendarCatalog validates the whole document before the catalog exists, so a rejected
// document never yields a partial catalog. Its FormatError texts are short English names of the rule that
// failed ("Calendar version", "Semester id", ...); wrong JSON types fail as FormatError "Invalid JSON
// member: <key>" and an unknown event kind as StateError. Values are immutable once built. Pure, any thread.
#pragma once

#include "app/base/enum_text.h"
#include "app/base/json_helpers.h"

#include <QDate>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace zota {

// The value names are the wire values of an event's "kind". holiday, readingWeek and makeUpClass change
// which classes run (the class rules); the others are informational.
enum class ZotaCalendarEventKind { term, registration, teaching, makeUpClass, holiday, readingWeek, exam, administrative };
constexpr auto zotaEnumInfo(ZotaCalendarEventKind) {
  return EnumInfo<8>{"ZotaCalendarEventKind",
                     {"term", "registration", "teaching", "makeUpClass", "holiday", "readingWeek", "exam",
                      "administrative"}};
}
bool isClassRule(ZotaCalendarEventKind kind);

enum class AcademicCalendarDocumentKind { academicCalendar, classSchedule };
constexpr auto zotaEnumInfo(AcademicCalendarDocumentKind) {
  return EnumInfo<2>{"AcademicCalendarDocumentKind", {"academicCalendar", "classSchedule"}};
}
// "academic_calendar", "class_schedule": the keys of a semester's "documents".
QString documentKindWireName(AcademicCalendarDocumentKind kind);

struct AcademicCalendarEvent {
  ZotaCalendarEventKind kind = ZotaCalendarEventKind::term;
  QString name;
  QDate startsOn;  // both ends inclusive
  QDate endsOn;
  QString reason;
  std::optional<int> sourceWeekday;  // makeUpClass only: the weekday (1 = Monday) whose classes are held
  QString notice;                    // when not empty, the day label

  friend bool operator==(const AcademicCalendarEvent&, const AcademicCalendarEvent&) = default;
};

struct CalendarDocumentRef {
  QString title;  // also the file name when saved
  QUrl url;

  friend bool operator==(const CalendarDocumentRef&, const CalendarDocumentRef&) = default;
};

struct AcademicCalendarSemester {
  QString id;
  QString title;
  int academicYearStart = 0;
  int semester = 0;     // 1 to 3; 4 is the winter term / military training
  QStringList aliases;  // other ids MIS gives this semester
  QDate semesterStartsOn;
  QDate lastClassDay;
  QList<AcademicCalendarEvent> events;
  // Both kinds for every catalog semester; empty for the built-in one.
  QMap<AcademicCalendarDocumentKind, CalendarDocumentRef> documents;

  friend bool operator==(const AcademicCalendarSemester&, const AcademicCalendarSemester&) = default;
};

struct AcademicCalendarCatalog {
  qint64 version = 0;
  QString defaultSemesterId;  // empty exactly when there are no semesters
  QList<AcademicCalendarSemester> semesters;

  friend bool operator==(const AcademicCalendarCatalog&, const AcademicCalendarCatalog&) = default;
};

// The decoded document (its "schema_version" must be 1). Document URLs must lie on the registry host.
AcademicCalendarCatalog parseAcademicCalendarCatalog(const Json& document,
                                                     const QString& registryHost = QString());
// One semester object of "catalog"."semesters"; registryHost empty: the build's.
AcademicCalendarSemester parseAcademicCalendarSemester(const Json& semester,
                                                       const QString& registryHost = QString());

// A string of at most maximum characters that is not blank, returned untrimmed; "Calendar text" otherwise.
QString requireCalendarText(const Json& value, int maximum);
// "yyyy-MM-dd" that names a real date: "Date format" for another form, "Date value" for 2026-02-30.
QDate parseCalendarDate(const Json& value);

}  // namespace zota
