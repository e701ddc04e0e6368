// The course items of the assistant's context: a course (ScheduleCourseSnapshot) and a course with its
// next meeting (ScheduleItemSnapshot), and their JSON. The writers bound what a page may have put in:
// names collapsed and at most 240 characters, teacher names split at ";", "/", "；", "、" and line breaks,
// each at most 160 characters, empty ones dropped, at most 8; the room at most 80 characters.
#pragma once

#include "app/base/clock.h"
#include "app/base/json_helpers.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace zota {

struct ScheduleCourseSnapshot {
  QString courseId;  // the course platform's id of the matching course; empty when none
  QString name;      // the course name, or its code when the name is empty
  QString teachers;  // as the timetable gives them, several names in one text

  friend bool operator==(const ScheduleCourseSnapshot&, const ScheduleCourseSnapshot&) = default;
};

struct ScheduleItemSnapshot {
  ScheduleCourseSnapshot course;
  std::optional<Instant> nextStartsAt;
  QString nextRoom;

  friend bool operator==(const ScheduleItemSnapshot&, const ScheduleItemSnapshot&) = default;
};

// {"course_id", "name", "teachers"} in this order.
Json scheduleCourseToJson(const ScheduleCourseSnapshot& course);
// The course's members, then "next_starts_at" (ISO-8601 UTC, only when known) and "next_room" (always).
Json scheduleItemSnapshotToJson(const ScheduleItemSnapshot& item);
// The teacher names of one text, bounded as above.
QStringList splitScheduleTeachers(const QString& teachers);

}  // namespace zota
