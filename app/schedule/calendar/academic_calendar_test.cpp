#include "app/schedule/calendar/academic_calendar.h"

#include "app/base/errors.h"
#include "app/schedule/calendar/calendar_test_support.h"

#include <gtest/gtest.h>

#include <functional>

namespace zota {
namespace {

// The FormatError text a document is refused with; "" when it is accepted, "<other error>" for a type or
// state error.
std::string catalogRejection(const Json& document) {
  try {
    parseTestCatalog(document);
    return "";
  } catch (const FormatError& error) {
    return error.text().startsWith(QLatin1String("Invalid JSON member")) ? "<type error>" : error.text().toStdString();
  } catch (const StateError&) {
    return "<state error>";
  }
}

Json& semesterOf(Json& document, int index = 0) { return document["catalog"]["semesters"][index]; }

TEST(AcademicCalendarCatalogTest, TheValidFixtureKeepsEveryFieldInDocumentOrder) {
  const AcademicCalendarCatalog catalog = parseTestCatalog(validCatalogJson());
  EXPECT_EQ(catalog.version, 7);
  EXPECT_EQ(catalog.defaultSemesterId, QStringLiteral("2026-27-s2"));
  ASSERT_EQ(catalog.semesters.size(), 2);
  const AcademicCalendarSemester& first = catalog.semesters[0];
  EXPECT_EQ(first.id, QStringLiteral("2026-27-s1"));
  EXPECT_EQ(first.title, QStringLiteral("Semester 1 of AY2026-27"));
  EXPECT_EQ(first.academicYearStart, 2026);
  EXPECT_EQ(first.semester, 1);
  EXPECT_EQ(first.aliases, (QStringList{QStringLiteral("2026-27-1"), QStringLiteral(" AY2026-27 S1 ")}));
  EXPECT_EQ(first.semesterStartsOn, QDate(2026, 9, 1));
  EXPECT_EQ(first.lastClassDay, QDate(2026, 12, 11));
  ASSERT_EQ(first.events.size(), 5);
  EXPECT_EQ(first.events[1].kind, ZotaCalendarEventKind::makeUpClass);
  EXPECT_EQ(first.events[1].sourceWeekday, 5);
  EXPECT_EQ(first.events[1].reason, QStringLiteral("按周五课表补课"));
  EXPECT_EQ(first.events[2].kind, ZotaCalendarEventKind::holiday);
  EXPECT_EQ(first.events[2].sourceWeekday, std::nullopt);
  EXPECT_TRUE(first.events[2].reason.isEmpty());
  EXPECT_EQ(first.events[4].notice, QStringLiteral("阅读周停课"));
  EXPECT_EQ(first.documents.value(AcademicCalendarDocumentKind::classSchedule).url,
            QUrl(QStringLiteral("https://registry.campus.test/attachment/file/Class_Schedule_S1_AY202627.PDF")));
  EXPECT_EQ(first.documents.value(AcademicCalendarDocumentKind::academicCalendar).title,
            QStringLiteral("Academic Calendar S1_AY202627.pdf"));
  EXPECT_TRUE(catalog.semesters[1].aliases.isEmpty());
  EXPECT_EQ(catalog.semesters[1].lastClassDay, QDate(2027, 12, 31));
}

TEST(AcademicCalendarCatalogTest, EachRejectionFixtureFailsWithItsMessage) {
  const struct {
    const char* file;
    const char* message;
  } cases[] = {
      {"reject_calendar_version.json", "Calendar version"},
      {"reject_calendar_size.json", "Calendar size"},
      {"reject_duplicate_semester.json", "Duplicate semester"},
      {"reject_duplicate_semester_alias.json", "Duplicate semester alias"},
      {"reject_default_semester.json", "Default semester"},
      {"reject_semester_id.json", "Semester id"},
      {"reject_semester.json", "Semester"},
      {"reject_teaching_range.json", "Teaching range"},
      {"reject_events_size.json", "Events size"},
      {"reject_event_range_or_weekday.json", "Event range or weekday"},
      {"reject_calendar_text.json", "Calendar text"},
      {"reject_overlapping_class_rules.json", "Overlapping class rules"},
      {"reject_official_pdf_origin.json", "Official PDF origin"},
      {"reject_aliases_size.json", "Aliases size"},
      {"reject_date_format.json", "Date format"},
      {"reject_date_value.json", "Date value"},
  };
  for (const auto& entry : cases) {
    EXPECT_EQ(catalogRejection(parseJson(calendarFixture(QString::fromLatin1(entry.file)))), entry.message)
        << entry.file;
  }
}

TEST(AcademicCalendarCatalogTest, EditsOfTheValidCatalogAreAcceptedOrRefusedByTheirRule) {
  const QString longId = QString(65, u'a');
  const struct {
    const char* what;
    std::function<void(Json&)> edit;
    const char* expected;
  } cases[] = {
      {"fractional version", [](Json& d) { d["version"] = 1.0; }, "Calendar version"},
      {"negative version", [](Json& d) { d["version"] = -1; }, "Calendar version"},
      {"schema version as text", [](Json& d) { d["schema_version"] = "1"; }, "Calendar version"},
      {"fractional schema version", [](Json& d) { d["schema_version"] = 1.0; }, "Calendar version"},
      {"no schema version", [](Json& d) { d.erase("schema_version"); }, "Calendar version"},
      {"catalog not an object", [](Json& d) { d["catalog"] = Json::array(); }, "<type error>"},
      {"60 semesters", [](Json& d) {
         Json base = semesterOf(d, 1);
         base["events"] = Json::array();
         d["catalog"]["semesters"] = Json::array();
         for (int i = 0; i < 60; ++i) {
           Json s = base;
           s["id"] = "s" + std::to_string(i);
           s["academic_year_start"] = 2000 + i;
           s["semester_starts_on"] = std::to_string(2000 + i) + "-09-01";
           s["last_class_day"] = std::to_string(2000 + i) + "-12-01";
           d["catalog"]["semesters"].push_back(s);
         }
         d["catalog"]["default_semester_id"] = "s59";
       }, ""},
      {"no semesters, empty default", [](Json& d) {
         d["catalog"]["semesters"] = Json::array();
         d["catalog"]["default_semester_id"] = "";
       }, ""},
      {"no semesters, a default", [](Json& d) { d["catalog"]["semesters"] = Json::array(); }, "Default semester"},
      {"default not a string", [](Json& d) { d["catalog"]["default_semester_id"] = 3; }, "Default semester"},
      {"alias equal to another semester's id", [](Json& d) { semesterOf(d, 1)["semester_ids"] = {"2026-27-s1"}; }, ""},
      {"id of 65 characters", [&](Json& d) { semesterOf(d)["id"] = utf8Of(longId); }, "Calendar text"},
      {"id starting with a hyphen", [](Json& d) { semesterOf(d)["id"] = "-s1"; }, "Semester id"},
      {"fractional year", [](Json& d) { semesterOf(d)["academic_year_start"] = 2026.0; }, "<type error>"},
      {"fractional semester", [](Json& d) { semesterOf(d)["semester"] = 1.0; }, "<type error>"},
      {"semester as text", [](Json& d) { semesterOf(d)["semester"] = "1"; }, "<type error>"},
      {"year 2199", [](Json& d) { semesterOf(d)["academic_year_start"] = 2199; }, "Semester"},
      {"teaching before the academic year", [](Json& d) { semesterOf(d)["semester_starts_on"] = "2025-12-31"; },
       "Teaching range"},
      {"last class day before the start", [](Json& d) { semesterOf(d)["last_class_day"] = "2026-08-31"; },
       "Teaching range"},
      {"unknown event kind", [](Json& d) { semesterOf(d)["events"][0]["kind"] = "Holiday"; }, "<state error>"},
      {"event kind not a string", [](Json& d) { semesterOf(d)["events"][0]["kind"] = 4; }, "<state error>"},
      {"fractional source weekday", [](Json& d) { semesterOf(d)["events"][1]["source_weekday"] = 5.0; },
       "<type error>"},
      {"make-up over two days", [](Json& d) { semesterOf(d)["events"][1]["ends_on"] = "2026-09-20"; },
       "Event range or weekday"},
      {"make-up after the last class day",
       [](Json& d) {
         semesterOf(d)["events"][1]["starts_on"] = "2026-12-12";
         semesterOf(d)["events"][1]["ends_on"] = "2026-12-12";
       },
       "Event range or weekday"},
      {"make-up without a weekday", [](Json& d) { semesterOf(d)["events"][1].erase("source_weekday"); },
       "Event range or weekday"},
      {"make-up on weekday 8", [](Json& d) { semesterOf(d)["events"][1]["source_weekday"] = 8; },
       "Event range or weekday"},
      {"event ending before it starts", [](Json& d) { semesterOf(d)["events"][0]["ends_on"] = "2026-08-31"; },
       "Event range or weekday"},
      {"event past the following year", [](Json& d) { semesterOf(d)["events"][3]["ends_on"] = "2028-01-01"; },
       "Event range or weekday"},
      {"reason of 501 characters", [](Json& d) { semesterOf(d)["events"][0]["reason"] = std::string(501, 'r'); },
       "Calendar text"},
      {"notice of 121 characters", [](Json& d) { semesterOf(d)["events"][0]["notice"] = std::string(121, 'n'); },
       "Calendar text"},
      {"notice not a string", [](Json& d) { semesterOf(d)["events"][0]["notice"] = 1; }, "Calendar text"},
      {"name of 240 Chinese characters", [](Json& d) {
         std::string name;
         for (int i = 0; i < 240; ++i) name += "假";
         semesterOf(d)["events"][0]["name"] = name;
       }, ""},
      {"reading week overlapping a holiday's last day",
       [](Json& d) { semesterOf(d)["events"][4]["starts_on"] = "2026-10-07"; }, "Overlapping class rules"},
      {"exam overlapping a holiday", [](Json& d) { semesterOf(d)["events"][3]["starts_on"] = "2026-10-01"; }, ""},
      {"document URL with a user", [](Json& d) {
         semesterOf(d)["documents"]["academic_calendar"]["url"] = "https://u@registry.campus.test/a.pdf";
       }, "Official PDF origin"},
      {"document URL on port 8443", [](Json& d) {
         semesterOf(d)["documents"]["academic_calendar"]["url"] = "https://registry.campus.test:8443/a.pdf";
       }, "Official PDF origin"},
      {"document URL on port 443", [](Json& d) {
         semesterOf(d)["documents"]["academic_calendar"]["url"] = "https://REGISTRY.campus.test:443/a.pdf";
       }, ""},
      {"document URL over http", [](Json& d) {
         semesterOf(d)["documents"]["academic_calendar"]["url"] = "http://registry.campus.test/a.pdf";
       }, "Official PDF origin"},
      {"document URL with a fragment", [](Json& d) {
         semesterOf(d)["documents"]["academic_calendar"]["url"] = "https://registry.campus.test/a.pdf#p2";
       }, "Official PDF origin"},
      {"document URL on another host", [](Json& d) {
         semesterOf(d)["documents"]["academic_calendar"]["url"] = "https://registry.campus.test.evil.test/a.pdf";
       }, "Official PDF origin"},
      {"document not a PDF", [](Json& d) {
         semesterOf(d)["documents"]["academic_calendar"]["url"] = "https://registry.campus.test/a.htm";
       }, "Official PDF origin"},
      {"document URL blank", [](Json& d) { semesterOf(d)["documents"]["academic_calendar"]["url"] = " "; },
       "Calendar text"},
      {"document without a title", [](Json& d) { semesterOf(d)["documents"]["class_schedule"].erase("title"); },
       "Calendar text"},
      {"no class schedule", [](Json& d) { semesterOf(d)["documents"].erase("class_schedule"); }, "<type error>"},
      {"aliases null", [](Json& d) { semesterOf(d)["semester_ids"] = nullptr; }, ""},
      {"blank alias", [](Json& d) { semesterOf(d)["semester_ids"] = {" "}; }, "Calendar text"},
      {"title missing", [](Json& d) { semesterOf(d).erase("semester_title"); }, "Calendar text"},
  };
  for (const auto& entry : cases) {
    Json document = validCatalogJson();
    entry.edit(document);
    EXPECT_EQ(catalogRejection(document), entry.expected) << entry.what;
  }
}

TEST(AcademicCalendarCatalogTest, TextsComeBackUntrimmedAndDatesMustRoundTrip) {
  EXPECT_EQ(requireCalendarText(Json(" S1 "), 4), QStringLiteral(" S1 "));
  for (const Json& refused : {Json(""), Json("  \t"), Json("abcde"), Json(5), Json()}) {
    EXPECT_THROW(requireCalendarText(refused, 4), FormatError) << refused.dump();
  }

  EXPECT_EQ(parseCalendarDate(Json("2028-02-29")), QDate(2028, 2, 29));
  const struct {
    const char* text;
    const char* message;
  } dates[] = {
      {"2026-02-30", "Date value"}, {"2027-02-29", "Date value"}, {"2026-13-01", "Date value"},
      {"0000-01-01", "Date value"}, {"2026-9-1", "Date format"},  {"2026-09-01T00:00", "Date format"},
      {"２026-09-01", "Date format"}, {" 2026-09-01", "Date format"},
  };
  for (const auto& entry : dates) {
    try {
      parseCalendarDate(Json(entry.text));
      ADD_FAILURE() << entry.text << " accepted";
    } catch (const FormatError& error) {
      EXPECT_EQ(error.text().toStdString(), entry.message) << entry.text;
    }
  }
}

TEST(AcademicCalendarCatalogTest, HostileCatalogsAreReadOrRefusedWithoutCrashing) {
  // The largest catalog the limits allow: 60 semesters of 200 events each.
  Json large = validCatalogJson();
  Json base = semesterOf(large, 1);
  Json informational = {{"kind", "exam"}, {"name", std::string(240, 'x')}, {"starts_on", "2000-09-01"},
                        {"ends_on", "2001-12-31"}};
  base["events"] = Json::array();
  for (int i = 0; i < 200; ++i) base["events"].push_back(informational);
  large["catalog"]["semesters"] = Json::array();
  for (int i = 0; i < 60; ++i) {
    Json s = base;
    s["id"] = "s" + std::to_string(i);
    s["academic_year_start"] = 2000;
    s["semester"] = 1 + i % 4;
    if (i >= 4) s["academic_year_start"] = 2000 + i / 4;
    for (auto& event : s["events"]) {
      event["starts_on"] = std::to_string(2000 + i / 4) + "-09-01";
      event["ends_on"] = std::to_string(2000 + i / 4) + "-12-31";
    }
    s["semester_starts_on"] = std::to_string(2000 + i / 4) + "-09-01";
    s["last_class_day"] = std::to_string(2000 + i / 4) + "-12-01";
    large["catalog"]["semesters"].push_back(s);
  }
  large["catalog"]["default_semester_id"] = "s0";
  EXPECT_EQ(parseTestCatalog(large).semesters.size(), 60);

  // Deep nesting stops at the JSON reader; a deep value in an ignored key is read and skipped.
  EXPECT_THROW(parseJson(QByteArray(100000, '[') + QByteArray(100000, ']')), FormatError);
  Json deep = validCatalogJson();
  Json nested = Json::array();
  for (int i = 0; i < 200; ++i) nested = Json::array({nested});
  semesterOf(deep)["extra"] = nested;
  EXPECT_EQ(catalogRejection(deep), "");
  semesterOf(deep)["events"] = nested;
  EXPECT_EQ(catalogRejection(deep), "<type error>");

  // A huge text where a short one belongs.
  Json huge = validCatalogJson();
  semesterOf(huge)["semester_title"] = std::string(4 << 20, 'x');
  EXPECT_EQ(catalogRejection(huge), "Calendar text");
  semesterOf(huge)["id"] = std::string(4 << 20, 'a');
  EXPECT_EQ(catalogRejection(huge), "Calendar text");
}

}  // namespace
}  // namespace zota
