// AssistantContextSnapshot: the part of the user's local data the assistant may read for one question, one
// section per context source, and its JSON form: the "context" of a chat request and each "tool_results"
// entry of an agent turn. The agent's snapshot builder fills the record (and has already normalised and cut
// its texts and lists); writing it is a straight walk in a fixed key order whose only decisions are the
// presence rules noted below. Writing never fails and never changes the record.
//
// Enumerations of other subsystems (calendar event kinds, exam availability) are carried as their wire
// names, as the builder found them.
#pragma once

#include "app/assistant/service/assistant_activity_context.h"
#include "app/assistant/resources/assistant_enumerations.h"
#include "app/assistant/service/assistant_tool_results.h"
#include "app/base/instant.h"
#include "app/base/json_helpers.h"
#include "app/ui/app_state/assistant_mail_context.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace zota {

struct AssistantAcademicProfile {
  QString programmeCode;
  QString programmeName;
  QString year;

  Json toJson() const;
  friend bool operator==(const AssistantAcademicProfile&, const AssistantAcademicProfile&) = default;
};

struct AssistantSnapshotCourse {
  AssistantContextId courseId;
  QString name;
  QStringList teachers;

  Json toJson() const;
  friend bool operator==(const AssistantSnapshotCourse&, const AssistantSnapshotCourse&) = default;
};

struct AssistantSnapshotTerm {
  QString label;
  Instant asOf;

  Json toJson() const;
  friend bool operator==(const AssistantSnapshotTerm&, const AssistantSnapshotTerm&) = default;
};

struct AssistantSnapshotTermCourse {
  AssistantContextId courseId;
  QString name;
  QStringList teachers;
  std::optional<Instant> nextStartsAt;
  QString nextRoom;

  Json toJson() const;
  friend bool operator==(const AssistantSnapshotTermCourse&, const AssistantSnapshotTermCourse&) = default;
};

struct AssistantSnapshotDeadline {
  AssistantContextId itemId;
  QString title;
  QString courseName;
  QString activityType;
  Instant dueAt;
  AssistantContextId courseId;
  AssistantContextId courseModuleId;
  AssistantContextId instanceId;

  Json toJson() const;
  friend bool operator==(const AssistantSnapshotDeadline&, const AssistantSnapshotDeadline&) = default;
};

struct AssistantSnapshotScheduleItem {
  QString courseId;  // a timetable key, written as it stands
  QString courseName;
  QString room;
  Instant startsAt;
  Instant endsAt;

  Json toJson() const;
  friend bool operator==(const AssistantSnapshotScheduleItem&, const AssistantSnapshotScheduleItem&) = default;
};

struct AssistantCalendarDocumentPage {
  QString kind;  // "academic_calendar" or "class_schedule"
  AssistantTextChunk content;

  friend bool operator==(const AssistantCalendarDocumentPage&, const AssistantCalendarDocumentPage&) = default;
};

struct AssistantSnapshotCalendarEvent {
  QString kind;  // the event kind's wire name
  std::optional<QString> name;
  QDate startsOn;
  QDate endsOn;
  QString reason;  // written only when not empty
  std::optional<qint64> sourceWeekday;

  Json toJson() const;
  friend bool operator==(const AssistantSnapshotCalendarEvent&, const AssistantSnapshotCalendarEvent&) = default;
};

struct AssistantSnapshotCalendarDocument {
  QString kind;  // "academic_calendar" or "class_schedule"
  QString title;
  QString url;

  Json toJson() const;
  friend bool operator==(const AssistantSnapshotCalendarDocument&, const AssistantSnapshotCalendarDocument&) = default;
};

struct AssistantSnapshotCalendar {
  QString semesterTitle;
  // Written only when not empty: the calendar documents read for the turn.
  QList<AssistantCalendarDocumentPage> documentPages;
  bool appliesToSelectedSemester = false;
  QDate semesterStartsOn;
  QDate lastClassDay;
  QList<AssistantSnapshotCalendarEvent> events;
  QList<AssistantSnapshotCalendarDocument> documents;

  Json toJson() const;
  friend bool operator==(const AssistantSnapshotCalendar&, const AssistantSnapshotCalendar&) = default;
};

struct AssistantSnapshotExamEntry {
  QString courseCode;
  QString courseName;
  Instant startsAt;
  Instant endsAt;
  QString room;
  QString seat;
  QString remark;

  Json toJson() const;
  friend bool operator==(const AssistantSnapshotExamEntry&, const AssistantSnapshotExamEntry&) = default;
};

struct AssistantSnapshotExamTimetable {
  QString semesterId;
  QString semesterName;
  QString availability;  // the availability's name, for example "unavailable"
  QList<AssistantSnapshotExamEntry> entries;

  Json toJson() const;
  friend bool operator==(const AssistantSnapshotExamTimetable&, const AssistantSnapshotExamTimetable&) = default;
};

// A TA course or a fixed-schedule course.
struct AssistantSnapshotFixedScheduleEntry {
  QString kind;       // written only when not empty
  QString courseKey;  // written only when not empty
  QString id;
  QString title;
  QString location;
  qint64 weekday = 0;
  qint64 startMinutes = 0;  // minutes after midnight
  qint64 endMinutes = 0;
  QString repeatType;
  std::optional<Instant> weekStart;
  qint64 entryRevision = 0;
  qint64 collectionRevision = 0;

  Json toJson() const;
  friend bool operator==(const AssistantSnapshotFixedScheduleEntry&, const AssistantSnapshotFixedScheduleEntry&) = default;
};

// A course of the timetable that a fixed-schedule entry may name by its key.
struct AssistantSnapshotFixedScheduleCourse {
  QString key;
  QString name;
  QString code;
  QString semesterId;

  Json toJson() const;
  friend bool operator==(const AssistantSnapshotFixedScheduleCourse&, const AssistantSnapshotFixedScheduleCourse&) = default;
};

struct AssistantLocationFix {
  double latitude = 0;
  double longitude = 0;
  double accuracyMeters = 0;  // a negative accuracy is written as 0
  Instant observedAt;

  Json toJson() const;
  friend bool operator==(const AssistantLocationFix&, const AssistantLocationFix&) = default;
};

struct AssistantContextSnapshot {
  QString version;  // "5", "4", "3" or "2"
  QList<AssistantContextSource> sources;
  // Written only for version "5".
  bool mailRadarAvailable = false;
  std::optional<AssistantAcademicProfile> academicProfile;
  QList<AssistantSnapshotCourse> courses;
  std::optional<AssistantSnapshotTerm> term;
  QList<AssistantSnapshotTermCourse> termCourses;
  std::optional<AssistantCourseCatalog> lernioCourseCatalog;
  std::optional<AssistantActivityContext> lernioActivity;
  std::optional<AssistantQuizAttemptContext> lernioQuizAttempt;
  QList<AssistantLernioToolResult> lernioToolResults;  // written only when not empty
  QList<AssistantSnapshotDeadline> deadlines;
  QList<AssistantSnapshotScheduleItem> schedule;
  std::optional<AssistantSnapshotCalendar> academicCalendar;
  std::optional<AssistantSnapshotExamTimetable> examTimetable;
  QList<AssistantSnapshotMailSummary> mailSummaries;
  std::optional<AssistantSnapshotSelectedMail> selectedMail;
  QList<AssistantToolResult> mailToolResults;  // written only when not empty
  // 0 or 2; the fixed-schedule keys are written only for 2.
  int fixedScheduleVersion = 0;
  QList<AssistantSnapshotFixedScheduleCourse> fixedScheduleCourses;
  QList<AssistantSnapshotFixedScheduleEntry> taCourses;
  std::optional<qint64> taCourseCollectionRevision;
  std::optional<AssistantPageContext> currentPage;
  std::optional<AssistantLocationFix> currentLocation;

  Json toJson() const;
  friend bool operator==(const AssistantContextSnapshot&, const AssistantContextSnapshot&) = default;
};

}  // namespace zota
