// The timetable's JSON form (the cache's value), its rejections and its cache key.
#include "app/base/errors.h"
#include "app/schedule/model/exam_timetable.h"
#include "app/schedule/model/timetable_json.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace zota {
namespace {

// A full snapshot in the writers' key order; its exams are already de-duplicated and sorted.
const char kFullSnapshot[] =
    R"({"profile":{"studentId":"2230012345","name":"陈大文","programme":"BSc CS","year":"3"},)"
    R"("semesters":[{"id":"2025-26-A","name":"2025-26 Semester A","isSelected":false},)"
    R"({"id":"2025-26-B","name":"2025-26 Semester B","isSelected":true}],)"
    R"("selectedSemesterId":"2025-26-B","selectedSemesterName":"2025-26 Semester B",)"
    R"("courses":[{"section":"L01","category":"Major","code":"COMP3001","name":"Data \"Structures\"",)"
    R"("teacher":"WONG; LEE","meetings":[{"weekday":1,"dayLabel":"Mon","startLabel":"9:00","endLabel":"9:50",)"
    R"("startMinutes":540,"endMinutes":590,"room":"Y5-302"},{"weekday":4,"dayLabel":"Thu","startLabel":"14:00",)"
    R"("endLabel":"15:50","startMinutes":840,"endMinutes":950,"room":""}],"rooms":["Y5-302","LT\n1","LT-9"],)"
    R"("units":"3","remark":""},{"section":"S01","category":"","code":"","name":"Culture","teacher":"",)"
    R"("meetings":[],"rooms":[],"units":"0","remark":"Audit \u001f"}],"examAvailability":"available",)"
    R"("exams":[{"courseCode":"COMP3500","courseName":"ML","date":"2026-05-08","startMinutes":870,)"
    R"("endMinutes":990,"room":"Y5-302","seat":"7","remark":"Open book"},{"courseCode":"","courseName":"Writing",)"
    R"("date":"2026-05-15","startMinutes":0,"endMinutes":60,"room":"","seat":"","remark":""}]})";

Json json(const char* text) { return parseJson(QByteArrayView(text)); }

QString rejection(const Json& object) {
  try {
    parseTimetableJson(object);
  } catch (const FormatError& error) {
    return error.text();
  }
  return QStringLiteral("accepted");
}

Json minimal() {
  return json(R"({"profile":{},"semesters":[],"courses":[{"meetings":[{"weekday":2,"startMinutes":540,)"
              R"("endMinutes":590}],"rooms":[]}],"exams":[{"date":"2026-05-08","startMinutes":870,"endMinutes":990}]})");
}

TEST(TimetableJsonTest, FullSnapshotRoundTripsByteForByte) {
  const TimetableSnapshot snapshot = parseTimetableJson(json(kFullSnapshot));
  EXPECT_EQ(toJsonBytes(timetableToJson(snapshot)), QByteArray(kFullSnapshot));

  ASSERT_EQ(snapshot.courses.size(), 2);
  EXPECT_EQ(snapshot.courses[0].name, u"Data \"Structures\"");
  EXPECT_EQ(snapshot.courses[0].rooms, (QStringList{"Y5-302", "LT\n1", "LT-9"}));
  EXPECT_EQ(snapshot.courses[0].meetings[1].weekday, 4);
  EXPECT_EQ(snapshot.examAvailability, ExamTimetableAvailability::available);
  ASSERT_EQ(snapshot.exams.size(), 2);
  EXPECT_EQ(snapshot.exams[1].date, QDate(2026, 5, 15));
  EXPECT_TRUE(snapshot.semesters[1].isSelected);
  EXPECT_EQ(parseTimetableJson(timetableToJson(snapshot)), snapshot);
}

TEST(TimetableJsonTest, RejectsWrongShapesWithTheirMessages) {
  struct Case {
    const char* name;
    std::function<void(Json&)> change;
  };
  const QString object = QStringLiteral("Invalid timetable cache object.");
  const QString list = QStringLiteral("Invalid timetable cache list.");
  const QString number = QStringLiteral("Invalid timetable cache number.");
  const QString exam = QStringLiteral("Invalid exam timetable cache entry.");
  auto meeting = [](Json& j) -> Json& { return j["courses"][0]["meetings"][0]; };
  auto firstExam = [](Json& j) -> Json& { return j["exams"][0]; };
  const std::vector<std::pair<Case, QString>> cases{
      {{"profile missing", [](Json& j) { j.erase("profile"); }}, object},
      {{"profile a list", [](Json& j) { j["profile"] = Json::array(); }}, object},
      {{"semesters missing", [](Json& j) { j.erase("semesters"); }}, list},
      {{"semesters an object", [](Json& j) { j["semesters"] = Json::object(); }}, list},
      {{"semester a text", [](Json& j) { j["semesters"] = Json::array({"2025"}); }}, object},
      {{"courses null", [](Json& j) { j["courses"] = nullptr; }}, list},
      {{"course a number", [](Json& j) { j["courses"][0] = 1; }}, object},
      {{"meetings missing", [](Json& j) { j["courses"][0].erase("meetings"); }}, list},
      {{"meeting a list", [&](Json& j) { meeting(j) = Json::array(); }}, object},
      {{"rooms a text", [](Json& j) { j["courses"][0]["rooms"] = "Y5"; }}, list},
      {{"weekday the text 2", [&](Json& j) { meeting(j)["weekday"] = "2"; }}, number},
      {{"weekday missing", [&](Json& j) { meeting(j).erase("weekday"); }}, number},
      {{"startMinutes null", [&](Json& j) { meeting(j)["startMinutes"] = nullptr; }}, number},
      {{"endMinutes true", [&](Json& j) { meeting(j)["endMinutes"] = true; }}, number},
      {{"weekday beyond int", [&](Json& j) { meeting(j)["weekday"] = 1e12; }}, number},
      {{"exams an object", [](Json& j) { j["exams"] = Json::object(); }}, list},
      {{"exams a text", [](Json& j) { j["exams"] = "none"; }}, list},
      {{"exam a number", [&](Json& j) { firstExam(j) = 3; }}, object},
      {{"exam date missing", [&](Json& j) { firstExam(j).erase("date"); }}, exam},
      {{"exam date unreadable", [&](Json& j) { firstExam(j)["date"] = "2026-02-30"; }}, exam},
      {{"exam date a number", [&](Json& j) { firstExam(j)["date"] = 20260508; }}, exam},
      {{"exam start a text", [&](Json& j) { firstExam(j)["startMinutes"] = "870"; }}, exam},
      {{"exam end missing", [&](Json& j) { firstExam(j).erase("endMinutes"); }}, exam},
  };
  for (const auto& [c, message] : cases) {
    Json changed = minimal();
    c.change(changed);
    EXPECT_EQ(rejection(changed), message) << c.name;
  }
  EXPECT_EQ(rejection(minimal()), u"accepted");
}

TEST(TimetableJsonTest, LenientReadings) {
  struct Case {
    const char* name;
    std::function<void(Json&)> change;
    std::function<void(const TimetableSnapshot&)> check;
  };
  const Case cases[] = {
      {"weekday 2.0 reads 2", [](Json& j) { j["courses"][0]["meetings"][0]["weekday"] = 2.0; },
       [](const TimetableSnapshot& s) { EXPECT_EQ(s.courses[0].meetings[0].weekday, 2); }},
      {"fractions truncate toward zero",
       [](Json& j) {
         j["courses"][0]["meetings"][0]["startMinutes"] = 540.9;
         j["courses"][0]["meetings"][0]["endMinutes"] = -0.7;
         j["exams"][0]["startMinutes"] = 870.99;
       },
       [](const TimetableSnapshot& s) {
         EXPECT_EQ(s.courses[0].meetings[0].startMinutes, 540);
         EXPECT_EQ(s.courses[0].meetings[0].endMinutes, 0);
         EXPECT_EQ(s.exams[0].startMinutes, 870);
       }},
      {"exams missing", [](Json& j) { j.erase("exams"); },
       [](const TimetableSnapshot& s) { EXPECT_TRUE(s.exams.isEmpty()); }},
      {"exams null", [](Json& j) { j["exams"] = nullptr; }, [](const TimetableSnapshot& s) { EXPECT_TRUE(s.exams.isEmpty()); }},
      {"unknown availability", [](Json& j) { j["examAvailability"] = "Available"; },
       [](const TimetableSnapshot& s) { EXPECT_EQ(s.examAvailability, ExamTimetableAvailability::unavailable); }},
      {"availability a number", [](Json& j) { j["examAvailability"] = 0; },
       [](const TimetableSnapshot& s) { EXPECT_EQ(s.examAvailability, ExamTimetableAvailability::unavailable); }},
      {"availability empty", [](Json& j) { j["examAvailability"] = "empty"; },
       [](const TimetableSnapshot& s) { EXPECT_EQ(s.examAvailability, ExamTimetableAvailability::empty); }},
      {"non-texts read empty",
       [](Json& j) {
         j["profile"]["name"] = 7;
         j["selectedSemesterId"] = Json::array();
         j["courses"][0]["code"] = nullptr;
         j["courses"][0]["rooms"] = Json::array({"A", 1, nullptr});
         j["semesters"] = Json::array({Json::object({{"id", "x"}, {"isSelected", 1}})});
         j["exams"][0]["seat"] = 12;
       },
       [](const TimetableSnapshot& s) {
         EXPECT_EQ(s.profile.name, u"");
         EXPECT_EQ(s.selectedSemesterId, u"");
         EXPECT_EQ(s.courses[0].code, u"");
         EXPECT_EQ(s.courses[0].rooms, (QStringList{"A", "", ""}));
         EXPECT_FALSE(s.semesters[0].isSelected);  // only the boolean true selects
         EXPECT_EQ(s.exams[0].seat, u"");
       }},
      {"exam dates in the page's forms", [](Json& j) { j["exams"][0]["date"] = "May 8, 2026"; },
       [](const TimetableSnapshot& s) { EXPECT_EQ(s.exams[0].date, QDate(2026, 5, 8)); }},
      {"exams de-duplicated and sorted",
       [](Json& j) {
         Json later = j["exams"][0];
         later["date"] = "2026-06-01";
         Json copy = j["exams"][0];
         copy["remark"] = "seat changed";
         j["exams"] = Json::array({later, j["exams"][0], copy});
       },
       [](const TimetableSnapshot& s) {
         ASSERT_EQ(s.exams.size(), 2);
         EXPECT_EQ(s.exams[0].remark, u"seat changed");
         EXPECT_EQ(s.exams[1].date, QDate(2026, 6, 1));
       }},
  };
  for (const Case& c : cases) {
    Json changed = minimal();
    c.change(changed);
    SCOPED_TRACE(c.name);
    c.check(parseTimetableJson(changed));
  }
}

TEST(TimetableJsonTest, CacheKeyHashesTheTrimmedLowerCasedUserId) {
  EXPECT_EQ(timetableCacheKey(QStringLiteral(" S1234567 ")),
            u"timetable.cache.v1.823796745e5b1f5d9779ff3928cea512c100f67865c19ba8c2eff0ce0552e518");
  EXPECT_EQ(timetableCacheKey(QStringLiteral("陈大文@ZOTA.edu.cn")),
            u"timetable.cache.v1.b16db1184367cd6941011f24c577d7ad527971cecb72ae8731baea8da7069266");
  EXPECT_EQ(timetableCacheKey(QString()),
            u"timetable.cache.v1.e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

}  // namespace
}  // namespace zota
