#include "app/schedule/model/timetable_json.h"

#include "app/base/errors.h"
#include "app/base/iso_time.h"
#include "app/base/sha256.h"
#include "app/schedule/model/exam_timetable.h"

#include <cmath>
#include <limits>

namespace zota {
namespace {

const QString kObjectError = QStringLiteral("Invalid timetable cache object.");
const QString kListError = QStringLiteral("Invalid timetable cache list.");
const QString kNumberError = QStringLiteral("Invalid timetable cache number.");
const QString kExamError = QStringLiteral("Invalid exam timetable cache entry.");

std::string text(const QString& value) { return value.toUtf8().toStdString(); }

// The member's text when it is a string; the empty text for anything else, absence included.
QString textOf(const Json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return {};
  return QString::fromStdString(found->get_ref<const std::string&>());
}

const Json& objectOf(const Json& value) {
  if (!value.is_object()) throw FormatError(kObjectError);
  return value;
}

const Json& listOf(const Json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_array()) throw FormatError(kListError);
  return *found;
}

// Any JSON number truncated toward zero, while it fits an int; none otherwise.
std::optional<int> wholeNumberOf(const Json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_number()) return std::nullopt;
  if (found->is_number_integer() && !found->is_number_unsigned()) {
    const qint64 value = found->get<qint64>();
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) return std::nullopt;
    return int(value);
  }
  if (found->is_number_unsigned()) {
    const quint64 value = found->get<quint64>();
    if (value > quint64(std::numeric_limits<int>::max())) return std::nullopt;
    return int(value);
  }
  const double value = std::trunc(found->get<double>());
  if (!(value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max())) return std::nullopt;
  return int(value);
}

int requiredNumber(const Json& object, const char* key, const QString& error) {
  const std::optional<int> value = wholeNumberOf(object, key);
  if (!value) throw FormatError(error);
  return *value;
}

}  // namespace

Json timetableProfileToJson(const TimetableProfile& profile) {
  Json json = Json::object();
  json["studentId"] = text(profile.studentId);
  json["name"] = text(profile.name);
  json["programme"] = text(profile.programme);
  json["year"] = text(profile.year);
  return json;
}

Json semesterOptionToJson(const TimetableSemesterOption& option) {
  Json json = Json::object();
  json["id"] = text(option.id);
  json["name"] = text(option.name);
  json["isSelected"] = option.isSelected;
  return json;
}

Json courseMeetingToJson(const TimetableCourseMeeting& meeting) {
  Json json = Json::object();
  json["weekday"] = meeting.weekday;
  json["dayLabel"] = text(meeting.dayLabel);
  json["startLabel"] = text(meeting.startLabel);
  json["endLabel"] = text(meeting.endLabel);
  json["startMinutes"] = meeting.startMinutes;
  json["endMinutes"] = meeting.endMinutes;
  json["room"] = text(meeting.room);
  return json;
}

Json timetableCourseToJson(const TimetableCourse& course) {
  Json json = Json::object();
  json["section"] = text(course.section);
  json["category"] = text(course.category);
  json["code"] = text(course.code);
  json["name"] = text(course.name);
  json["teacher"] = text(course.teacher);
  Json meetings = Json::array();
  for (const TimetableCourseMeeting& meeting : course.meetings) meetings.push_back(courseMeetingToJson(meeting));
  json["meetings"] = std::move(meetings);
  Json rooms = Json::array();
  for (const QString& room : course.rooms) rooms.push_back(text(room));
  json["rooms"] = std::move(rooms);
  json["units"] = text(course.units);
  json["remark"] = text(course.remark);
  return json;
}

Json examEntryToJson(const ExamTimetableEntry& exam) {
  Json json = Json::object();
  json["courseCode"] = text(exam.courseCode);
  json["courseName"] = text(exam.courseName);
  json["date"] = text(formatIsoDate(exam.date));
  json["startMinutes"] = exam.startMinutes;
  json["endMinutes"] = exam.endMinutes;
  json["room"] = text(exam.room);
  json["seat"] = text(exam.seat);
  json["remark"] = text(exam.remark);
  return json;
}

Json timetableToJson(const TimetableSnapshot& snapshot) {
  Json json = Json::object();
  json["profile"] = timetableProfileToJson(snapshot.profile);
  Json semesters = Json::array();
  for (const TimetableSemesterOption& option : snapshot.semesters) semesters.push_back(semesterOptionToJson(option));
  json["semesters"] = std::move(semesters);
  json["selectedSemesterId"] = text(snapshot.selectedSemesterId);
  json["selectedSemesterName"] = text(snapshot.selectedSemesterName);
  Json courses = Json::array();
  for (const TimetableCourse& course : snapshot.courses) courses.push_back(timetableCourseToJson(course));
  json["courses"] = std::move(courses);
  json["examAvailability"] = text(enumValueName(snapshot.examAvailability));
  Json exams = Json::array();
  for (const ExamTimetableEntry& exam : snapshot.exams) exams.push_back(examEntryToJson(exam));
  json["exams"] = std::move(exams);
  return json;
}

TimetableProfile parseTimetableProfileJson(const Json& value) {
  const Json& object = objectOf(value);
  return {textOf(object, "studentId"), textOf(object, "name"), textOf(object, "programme"), textOf(object, "year")};
}

TimetableSemesterOption parseSemesterOptionJson(const Json& value) {
  const Json& object = objectOf(value);
  const auto selected = object.find("isSelected");
  return {textOf(object, "id"), textOf(object, "name"),
          selected != object.end() && selected->is_boolean() && selected->get<bool>()};
}

TimetableCourseMeeting parseCourseMeetingJson(const Json& value) {
  const Json& object = objectOf(value);
  TimetableCourseMeeting meeting;
  meeting.weekday = requiredNumber(object, "weekday", kNumberError);
  meeting.dayLabel = textOf(object, "dayLabel");
  meeting.startLabel = textOf(object, "startLabel");
  meeting.endLabel = textOf(object, "endLabel");
  meeting.startMinutes = requiredNumber(object, "startMinutes", kNumberError);
  meeting.endMinutes = requiredNumber(object, "endMinutes", kNumberError);
  meeting.room = textOf(object, "room");
  return meeting;
}

TimetableCourse parseTimetableCourseJson(const Json& value) {
  const Json& object = objectOf(value);
  TimetableCourse course;
  course.section = textOf(object, "section");
  course.category = textOf(object, "category");
  course.code = textOf(object, "code");
  course.name = textOf(object, "name");
  course.teacher = textOf(object, "teacher");
  for (const Json& meeting : listOf(object, "meetings")) course.meetings.append(parseCourseMeetingJson(meeting));
  for (const Json& room : listOf(object, "rooms")) {
    course.rooms.append(room.is_string() ? QString::fromStdString(room.get_ref<const std::string&>()) : QString());
  }
  course.units = textOf(object, "units");
  course.remark = textOf(object, "remark");
  return course;
}

ExamTimetableEntry parseExamEntryJson(const Json& value) {
  const Json& object = objectOf(value);
  ExamTimetableEntry exam;
  exam.courseCode = textOf(object, "courseCode");
  exam.courseName = textOf(object, "courseName");
  const std::optional<QDate> date = parseExamDate(textOf(object, "date"));
  if (!date) throw FormatError(kExamError);
  exam.date = *date;
  exam.startMinutes = requiredNumber(object, "startMinutes", kExamError);
  exam.endMinutes = requiredNumber(object, "endMinutes", kExamError);
  exam.room = textOf(object, "room");
  exam.seat = textOf(object, "seat");
  exam.remark = textOf(object, "remark");
  return exam;
}

TimetableSnapshot parseTimetableJson(const Json& object) {
  TimetableSnapshot snapshot;
  const auto profile = object.find("profile");
  if (profile == object.end()) throw FormatError(kObjectError);
  snapshot.profile = parseTimetableProfileJson(*profile);
  for (const Json& option : listOf(object, "semesters")) snapshot.semesters.append(parseSemesterOptionJson(option));
  snapshot.selectedSemesterId = textOf(object, "selectedSemesterId");
  snapshot.selectedSemesterName = textOf(object, "selectedSemesterName");
  for (const Json& course : listOf(object, "courses")) snapshot.courses.append(parseTimetableCourseJson(course));
  snapshot.examAvailability = enumFromValueName<ExamTimetableAvailability>(textOf(object, "examAvailability"))
                                  .value_or(ExamTimetableAvailability::unavailable);
  const auto exams = object.find("exams");
  if (exams != object.end() && !exams->is_null()) {
    if (!exams->is_array()) throw FormatError(kListError);
    QList<ExamTimetableEntry> read;
    for (const Json& exam : *exams) read.append(parseExamEntryJson(exam));
    snapshot.exams = dedupeExamEntries(read);
  }
  return snapshot;
}

QString timetableCacheKey(const QString& userId) {
  return QStringLiteral("timetable.cache.v1.") + sha256Hex(userId.trimmed().toLower().toUtf8());
}

}  // namespace zota
