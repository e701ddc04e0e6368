#include "app/schedule/model/schedule_course_snapshot.h"

#include "app/base/iso_time.h"
#include "app/base/normalize_spaces.h"

#include <QRegularExpression>

namespace zota {

namespace {

constexpr qsizetype kNameLimit = 240;
constexpr qsizetype kTeacherLimit = 160;
constexpr qsizetype kTeacherCount = 8;
constexpr qsizetype kRoomLimit = 80;

// At most `limit` characters, never cutting a surrogate pair in two.
QString boundedText(const QString& text, qsizetype limit) {
  if (text.size() <= limit) return text;
  qsizetype end = limit;
  if (text.at(end - 1).isHighSurrogate()) --end;
  return text.left(end);
}

std::string utf8(const QString& text) { return text.toStdString(); }

}  // namespace

QStringList splitScheduleTeachers(const QString& teachers) {
  static const QRegularExpression separators(QStringLiteral("[;/；、\\r\\n]"));
  QStringList names;
  for (const QString& part : teachers.split(separators)) {
    const QString name = boundedText(normalizeSpaces(part), kTeacherLimit);
    if (name.isEmpty()) continue;
    names.append(name);
    if (names.size() == kTeacherCount) break;
  }
  return names;
}

Json scheduleCourseToJson(const ScheduleCourseSnapshot& course) {
  Json object = Json::object();
  object["course_id"] = utf8(course.courseId);
  object["name"] = utf8(boundedText(normalizeSpaces(course.name), kNameLimit));
  Json teachers = Json::array();
  for (const QString& name : splitScheduleTeachers(course.teachers)) teachers.push_back(utf8(name));
  object["teachers"] = std::move(teachers);
  return object;
}

Json scheduleItemSnapshotToJson(const ScheduleItemSnapshot& item) {
  Json object = scheduleCourseToJson(item.course);
  if (item.nextStartsAt) object["next_starts_at"] = utf8(formatIsoInstantMilliseconds(*item.nextStartsAt));
  object["next_room"] = utf8(boundedText(item.nextRoom, kRoomLimit));
  return object;
}

}  // namespace zota
