#include "app/schedule/model/schedule_course_snapshot.h"

#include "app/base/iso_time.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

TEST(ScheduleCourseSnapshotTest, MembersComeInOrderWithTheRoomAlwaysAndTheStartWhenKnown) {
  ScheduleItemSnapshot item{{QStringLiteral("42"), QStringLiteral("  Operating \n Systems "), QStringLiteral("WONG Ka Ho")},
                            parseIsoInstant(u"2026-12-21T01:00:00Z"), QStringLiteral("T3-301")};
  EXPECT_EQ(toJsonBytes(scheduleItemSnapshotToJson(item)),
            R"({"course_id":"42","name":"Operating Systems","teachers":["WONG Ka Ho"],)"
            R"("next_starts_at":"2026-12-21T01:00:00.000Z","next_room":"T3-301"})");
  item.nextStartsAt.reset();
  item.nextRoom.clear();
  EXPECT_EQ(toJsonBytes(scheduleItemSnapshotToJson(item)),
            R"({"course_id":"42","name":"Operating Systems","teachers":["WONG Ka Ho"],"next_room":""})");
  EXPECT_EQ(toJsonBytes(scheduleCourseToJson(item.course)),
            R"({"course_id":"42","name":"Operating Systems","teachers":["WONG Ka Ho"]})");
}

TEST(ScheduleCourseSnapshotTest, TeachersSplitAtEverySeparatorAndAreBounded) {
  const struct {
    const char* teachers;
    QStringList names;
  } cases[] = {
      {"A; B/C；D、E\nF\r\nG", {"A", "B", "C", "D", "E", "F", "G"}},
      {" ; / ", {}},
      {"1;2;3;4;5;6;7;8;9;10", {"1", "2", "3", "4", "5", "6", "7", "8"}},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.teachers);
    EXPECT_EQ(splitScheduleTeachers(QString::fromUtf8(entry.teachers)), entry.names);
  }
  EXPECT_EQ(splitScheduleTeachers(QString(200, u'x')).value(0).size(), 160);
}

TEST(ScheduleCourseSnapshotTest, LongNamesAndRoomsAreCutWithoutSplittingACharacter) {
  ScheduleItemSnapshot item;
  item.course.name = QString(239, u'a') + QString::fromUtf8("😀") + QStringLiteral("tail");
  item.nextRoom = QString(100, u'r');
  const Json json = scheduleItemSnapshotToJson(item);
  EXPECT_EQ(qStringOf(json["name"].get<std::string>()), QString(239, u'a'));
  EXPECT_EQ(qStringOf(json["next_room"].get<std::string>()).size(), 80);
}

}  // namespace
}  // namespace zota
