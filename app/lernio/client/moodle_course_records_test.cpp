/*
 * Pins how course-platform answers become courses, sections, timeline events and module
 * references, by parsing small JSON literals and comparing the resulting fields. The inputs mix
 * well-formed members with numbers sent as text, absent members and values of the wrong type, so
 * both the readings and the fallbacks are held in place. Where several members could supply one
 * field, the literals give them different values, which shows which one wins. The tests share only
 * two small helpers and depend on no order.
 */
#include "app/lernio/client/moodle_course_records.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

// Parsing throws on malformed text, so a mistyped literal fails its test instead of quietly
// becoming an empty value.
Json json(const char* text) { return Json::parse(text); }
Instant seconds(qint64 value) { return Instant(std::chrono::seconds(value)); }

TEST(MoodleCourseRecordsTest, CourseFields) {
  const MoodleCourse full = parseMoodleCourse(json(R"({
      "id": 101, "fullname": "  ", "displayname": "Programming", "shortname": "CS101", "category": 3,
      "categoryname": "Computer Science", "progress": 33.7, "startdate": 0, "enddate": "1767196800",
      "visible": 1, "hidden": false, "enablecompletion": true, "completionusertracked": "1",
      "completed": 0, "showgrades": true})"));
  EXPECT_EQ(full.id, 101);
  // The blank "fullname" does not count as a name, so "displayname" supplies it.
  EXPECT_EQ(full.fullName, QStringLiteral("Programming"));
  EXPECT_EQ(full.shortName, QStringLiteral("CS101"));
  // The numeric "category" 3 is passed over and the text in "categoryname" is used.
  EXPECT_EQ(full.category, QStringLiteral("Computer Science"));
  // The fraction is cut off, not rounded: 33.7 gives 33, where rounding would give 34.
  EXPECT_EQ(full.progress, 33);
  // A start of 0 means no date rather than the first second of 1970. The end date arrives as text
  // and is still read as seconds.
  EXPECT_EQ(full.startDate, std::nullopt);
  EXPECT_EQ(full.endDate, seconds(1767196800));
  EXPECT_TRUE(full.visible);
  EXPECT_TRUE(full.isOpenToUser());
  // The flags come in three forms here: the text "1", the number 0 and real booleans.
  EXPECT_TRUE(full.completionUserTracked);
  EXPECT_FALSE(full.completed);

  // A bare entry: a numeric category is no name, "progress" null or absent is none, and a course without
  // "visible" is not visible.
  const MoodleCourse bare = parseMoodleCourse(json(R"({"id": "7", "category": 5, "progress": null})"));
  EXPECT_EQ(bare.fullName, QStringLiteral("未命名课程"));
  EXPECT_EQ(bare.category, QString());
  EXPECT_EQ(bare.progress, std::nullopt);
  EXPECT_EQ(parseMoodleCourse(json("{}")).progress, std::nullopt);
  EXPECT_FALSE(bare.visible);
  EXPECT_FALSE(bare.isOpenToUser());
  // "hidden" overrules "visible": the course is marked visible and still is not open to the user.
  EXPECT_FALSE(parseMoodleCourse(json(R"({"visible": 1, "hidden": true})")).isOpenToUser());
}

TEST(MoodleCourseRecordsTest, SectionsModulesAndFiles) {
  // The lists hold stray entries on purpose: a text among the modules and a bare 3 among the
  // contents. Both are dropped without failing the section, which leaves two modules and two
  // files.
  const MoodleSection section = parseMoodleSection(json(R"({
      "id": 9, "section": "2", "name": "", "summary": "  <p>Week 2</p> ",
      "modules": [
        {"id": 345, "instance": 67, "name": "Notes", "modname": "resource", "url": "https://x/mod/resource/view.php?id=345",
         "contents": [{"type": "file", "filename": "a.pdf", "size": 10, "timemodified": 5},
                      3,
                      {"type": "file", "name": "b.pdf", "url": "https://x/b", "filesize": "20", "size": 99,
                       "datemodified": 6}],
         "dates": [{"label": "Opened:", "timestamp": 100, "dataid": "allowsubmissionsfromdate"},
                   {"label": "Due:", "timestamp": 200}],
         "completiondata": {"state": 1, "timecompleted": 7, "isautomatic": true},
         "downloadcontent": 1},
        "not a module",
        {"id": 346, "visible": 0, "uservisible": true, "completiondata": []}
      ]})"));
  EXPECT_EQ(section.section, 2);
  EXPECT_EQ(section.name, QStringLiteral("未命名章节"));
  EXPECT_EQ(section.summary, QStringLiteral("<p>Week 2</p>"));
  EXPECT_TRUE(section.visible);       // absent: visible
  EXPECT_FALSE(section.userVisible);  // absent: not visible to the user
  // The size is asserted, not just expected, because the indexing further down would run out of
  // range on a shorter list.
  ASSERT_EQ(section.modules.size(), 2);
  EXPECT_TRUE(section.holdsModule(346));
  // The lookup goes by module id, not by instance: 67 is the instance of module 345, so it is not
  // found.
  EXPECT_FALSE(section.holdsModule(67));

  const MoodleModule& notes = section.modules[0];
  EXPECT_EQ(notes.instance, 67);
  EXPECT_TRUE(notes.visible);
  // The two defaults differ for modules as well: absent "visible" reads as true, absent
  // "uservisible" as false.
  EXPECT_FALSE(notes.userVisible);
  EXPECT_TRUE(notes.downloadContent);
  ASSERT_EQ(notes.contents.size(), 2);
  // The two files use different member names for the same facts: "size" and "timemodified" here,
  // "filesize" and "datemodified" in the second.
  EXPECT_EQ(notes.contents[0].fileSize, 10);
  EXPECT_EQ(notes.contents[0].timeModified, 5);
  EXPECT_EQ(notes.contents[1].fileName, QStringLiteral("b.pdf"));
  EXPECT_EQ(notes.contents[1].fileUrl, QStringLiteral("https://x/b"));
  // With both sizes present, "filesize" wins over "size": the text "20" is read as 20 and the 99
  // is ignored.
  EXPECT_EQ(notes.contents[1].fileSize, 20);
  EXPECT_EQ(notes.contents[1].timeModified, 6);
  ASSERT_EQ(notes.dates.size(), 2);
  EXPECT_EQ(notes.dates[1].timestamp, 200);
  EXPECT_EQ(notes.dates[0].dataId, QStringLiteral("allowsubmissionsfromdate"));
  ASSERT_TRUE(notes.completionData);
  EXPECT_EQ(notes.completionData->timeCompleted, 7);
  EXPECT_TRUE(notes.completionData->isAutomatic);

  // This module is third in the JSON but has index 1, because the text entry before it was
  // dropped.
  const MoodleModule& hidden = section.modules[1];
  EXPECT_EQ(hidden.name, QStringLiteral("未命名活动"));
  EXPECT_FALSE(hidden.visible);
  EXPECT_TRUE(hidden.userVisible);
  // An empty list in place of the completion object counts as no completion data, so callers must
  // test the optional before using it.
  EXPECT_FALSE(hidden.completionData);
  EXPECT_FALSE(hidden.downloadContent);
  EXPECT_EQ(parseModuleFile(json("{}")).fileName, QStringLiteral("未命名文件"));
}

TEST(MoodleCourseRecordsTest, TimelineEvents) {
  const LernioActivityItem full = parseTimelineEvent(json(R"({
      "id": 88, "name": "Essay is due", "activityname": "Essay", "activitystr": "Assignment", "modulename": "assign",
      "description": "<p>Write&nbsp;<b>1000</b> words</p>", "course": {"id": 101, "fullname": "Programming"},
      "instance": 12, "action": {"name": "Add submission", "url": "https://x/mod/assign/view.php?id=5"},
      "url": "https://x/other", "timesort": 1790000000, "timestart": 5, "formattedtime": "<a>Tue</a>",
      "overdue": true})"));
  // "activityname" takes precedence over "name", which holds the longer "Essay is due".
  EXPECT_EQ(full.name, QStringLiteral("Essay"));
  EXPECT_EQ(full.typeText, QStringLiteral("Assignment"));
  EXPECT_EQ(full.activityKind, QStringLiteral("assign"));
  EXPECT_EQ(full.moduleName, QStringLiteral("assign"));
  // Tags and "&nbsp;" turn into spaces and the runs collapse, so the words stay apart by exactly
  // one space.
  EXPECT_EQ(full.description, QStringLiteral("Write 1000 words"));
  EXPECT_EQ(full.courseName, QStringLiteral("Programming"));
  // There is no "courseid" here, so the id comes from the nested course object.
  EXPECT_EQ(full.courseId, 101);
  EXPECT_EQ(full.instance, 12);
  // The action's link is preferred to the event's own "url".
  EXPECT_EQ(full.actionUrl, QStringLiteral("https://x/mod/assign/view.php?id=5"));
  EXPECT_EQ(full.dueAt, seconds(1790000000));
  // The sort time is in milliseconds: 1790000000 seconds times 1000. The "timestart" of 5 plays no
  // part.
  EXPECT_EQ(timelineSortTime(full), 1790000000000);
  EXPECT_TRUE(full.overdue);

  // The present "timesort" decides even when it is 0; such an item sorts last.
  const LernioActivityItem zero = parseTimelineEvent(json(R"({"id": 1, "timesort": 0, "timedue": 100})"));
  EXPECT_EQ(zero.dueAt, std::nullopt);
  EXPECT_EQ(timelineSortTime(zero), kTimelineLastSortTime);
  // Without "timesort" the due time comes from "timedue", and without that from "timecreated",
  // which may be text.
  EXPECT_EQ(parseTimelineEvent(json(R"({"timedue": 100})")).dueAt, seconds(100));
  EXPECT_EQ(parseTimelineEvent(json(R"({"timecreated": "100"})")).dueAt, seconds(100));
  EXPECT_EQ(timelineSortTime(parseTimelineEvent(json("{}"))), kTimelineLastSortTime);

  // An empty action link stays empty whatever the event's own link says.
  const LernioActivityItem emptyAction =
      parseTimelineEvent(json(R"({"action": {"url": ""}, "url": "https://x/a", "viewurl": "https://x/b"})"));
  EXPECT_EQ(emptyAction.actionUrl, QString());
  // A link that is not text counts as absent, unlike an empty one, so the event's "url" steps in
  // and is trimmed.
  EXPECT_EQ(parseTimelineEvent(json(R"({"action": {"url": 5}, "url": " https://x/a "})")).actionUrl,
            QStringLiteral("https://x/a"));

  // A text course is the name as sent; without "courseid" the course id is 0.
  const LernioActivityItem textCourse =
      parseTimelineEvent(json(R"({"course": " Linear Algebra ", "activityinstance": 4, "eventname": "Quiz"})"));
  EXPECT_EQ(textCourse.courseName, QStringLiteral(" Linear Algebra "));
  EXPECT_EQ(textCourse.courseId, 0);
  // "activityinstance" and "eventname" stand in when "instance" and the other name members are
  // absent.
  EXPECT_EQ(textCourse.instance, 4);
  EXPECT_EQ(textCourse.name, QStringLiteral("Quiz"));
  // A direct "courseid" beats the id inside the course object: 7, not 9.
  EXPECT_EQ(parseTimelineEvent(json(R"({"courseid": "7", "course": {"id": 9}})")).courseId, 7);
  EXPECT_EQ(parseTimelineEvent(json("{}")).name, QStringLiteral("未命名事件"));
}

TEST(MoodleCourseRecordsTest, ModuleReferences) {
  MoodleModule module;
  module.id = 345;
  module.instance = 67;
  module.modName = QStringLiteral(" Assign ");
  // The module name is trimmed and lowercased on the way out, so " Assign " ends up as "assign".
  EXPECT_EQ(moduleReferenceOf(12, module), QStringLiteral("m1:12:345:67:assign"));
  // No reference can be built without a course id, and the result is then an empty text. A module
  // name that starts with a digit is refused in the same way.
  EXPECT_EQ(moduleReferenceOf(0, module), QString());
  module.modName = QStringLiteral("9lives");
  EXPECT_EQ(moduleReferenceOf(12, module), QString());

  const std::optional<ModuleReference> parsed = parseModuleReference(QStringLiteral("m1:12:345:67:assign"));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->courseId, 12);
  EXPECT_EQ(parsed->moduleId, 345);
  EXPECT_EQ(parsed->instance, 67);
  EXPECT_EQ(parsed->modName, QStringLiteral("assign"));
  // Each text breaks one rule: a leading zero, an upper-case letter, an empty name, a missing
  // number, another prefix, a leading space, a trailing line feed and a zero id. The line feed
  // matters because a pattern ending in "$" would let it through.
  for (const char* bad : {"m1:012:345:67:assign", "m1:12:345:67:Assign", "m1:12:345:67:", "m1:12:345:assign",
                          "m2:12:345:67:assign", " m1:12:345:67:assign", "m1:12:345:67:assign\n", "m1:0:345:67:assign"}) {
    EXPECT_FALSE(parseModuleReference(QString::fromUtf8(bad))) << bad;
  }
  // Twenty digits fit the pattern but not 64 bits: the id reads 0.
  const std::optional<ModuleReference> huge = parseModuleReference(QStringLiteral("m1:99999999999999999999:1:1:page"));
  // The reference is still returned, so a parsed one can carry a course id of 0 even though a
  // literal 0 is refused.
  ASSERT_TRUE(huge);
  EXPECT_EQ(huge->courseId, 0);
}

}  // namespace
}  // namespace zota
