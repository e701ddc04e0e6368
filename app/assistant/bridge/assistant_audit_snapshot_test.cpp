// The course-platform audit against the fake course platform over real HTTPS on loopback.
#include "app/assistant/bridge/acceptance_bridge_error.h"
#include "app/assistant/bridge/assistant_automation_host.h"

#include "testing/school_session_fixture.h"
#include "app/base/iso_time.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

using testing::campus::CampusJson;
using testing::kCoursesFunction;
using testing::runTask;

// Runs the snapshot coroutine to its end against the fixture's signed-in or signed-out session, so
// that each test sees a plain Json or a thrown error.
class AuditSnapshotTest : public testing::SchoolSessionFixture {
 protected:
  Json audit() {
    // The assistant controller can be null here because captureAuditSnapshot goes only through
    // session() and the clock; a path that called controller() would throw StateError.
    AssistantAutomationHost host(nullptr, controller.get(), {}, {}, &clock);
    std::exception_ptr failure;
    std::optional<Json> snapshot = runWithClock(host.captureAuditSnapshot(), failure);
    // The stored failure is thrown again in the test's own frame, which lets SignedOutIsRefused
    // catch it by type.
    if (failure) std::rethrow_exception(failure);
    return snapshot.value_or(Json());
  }
};

// Keys come out in the object's iteration order, so comparing the lists pins the order of the
// fields as well as their names. The expected lists are not alphabetical and match only while Json
// keeps insertion order.
QStringList keysOf(const Json& object) {
  QStringList keys;
  for (const auto& [key, value] : object.items()) keys.append(QString::fromStdString(key));
  return keys;
}

// Three courses, the second's contents failing: all three are listed, the second without sections, and
// one load failure names it.
TEST_F(AuditSnapshotTest, ThreeCoursesTheSecondFailing) {
  signIn();
  // The first course fills nearly every field, with an end date of 0 to reach the null case. The
  // second carries little more than its name, and the third is the one that is hidden.
  platform.setAnswer(kCoursesFunction, CampusJson::array({
                                           {{"id", 201}, {"fullname", "Algorithms"}, {"shortname", "ALG"},
                                            {"category", 4}, {"progress", 40}, {"startdate", 1756684800},
                                            {"enddate", 0}, {"visible", 1}, {"enablecompletion", true},
                                            {"completionusertracked", true}, {"showgrades", true}},
                                           {{"id", 202}, {"fullname", "Broken"}, {"visible", 1}},
                                           {{"id", 203}, {"fullname", "Empty"}, {"visible", 0}, {"hidden", true}},
                                       }));
  // The times cover both sides of the "is there a date" rule: 1756700000 and 1756100000 are real
  // instants, while the timestamp 0 and the modification time -5 must both come out as null.
  // Module 12 has no completion data, dates or contents, to exercise the absent cases.
  platform.setCourseContents(
      201, CampusJson::array(
               {{{"id", 1}, {"section", 0}, {"name", "General"}, {"visible", 1}, {"uservisible", true},
                 {"modules",
                  {{{"id", 11},
                    {"name", "Slides"},
                    {"modname", "resource"},
                    {"uservisible", true},
                    {"completion", 1},
                    {"completiondata", {{"state", 1}, {"isautomatic", false}}},
                    {"downloadcontent", 1},
                    {"dates", {{{"label", "Opens"}, {"timestamp", 1756700000}, {"dataid", "allowsubmissionsfromdate"}},
                               {{"label", "Never"}, {"timestamp", 0}, {"dataid", "duedate"}}}},
                    {"contents", {{{"type", "file"}, {"filename", "a.pdf"}, {"filesize", 10},
                                   {"mimetype", "application/pdf"}, {"timemodified", 1756100000}},
                                  {{"type", "url"}, {"filename", "link"}, {"timemodified", -5}}}}},
                   {{"id", 12}, {"name", "Forum"}, {"modname", "forum"}, {"visible", 0}, {"availabilityinfo", "Not yet"}}}}},
                {{"id", 2}, {"section", 1}, {"name", "Week 1"}, {"modules", CampusJson::array()}}}));
  // An empty answer is a success. Courses 202 and 203 both end up with an empty section list, and
  // only load_failures tells them apart.
  platform.setCourseContents(203, CampusJson::array());
  // 202 has no contents: the site answers its "invalidrecord" exception.

  const Json snapshot = audit();
  EXPECT_EQ(keysOf(snapshot),
            (QStringList{"schema_version", "captured_at", "profile", "courses", "timeline", "load_failures"}));
  EXPECT_EQ(snapshot.at("schema_version"), 1);
  // The host was given this same clock; with the system clock the two readings could differ by
  // some milliseconds.
  EXPECT_EQ(qStringOf(snapshot.at("captured_at").get<std::string>()), formatIsoInstantMilliseconds(clock.now()));
  const Json& courses = snapshot.at("courses");
  ASSERT_EQ(courses.size(), 3u);
  // The failure carries the course's position counted from 1, not the site's id: 202 is second in
  // the list, so it is 2.
  EXPECT_EQ(snapshot.at("load_failures"),
            Json::parse(R"([{"course_index": 2, "reason": "course_contents_unavailable"}])"));
  EXPECT_EQ(courses[1].at("course_index"), 2);
  EXPECT_EQ(courses[1].at("sections"), Json::array());
  EXPECT_EQ(courses[2].at("sections"), Json::array());
  EXPECT_EQ(courses[2].at("hidden"), true);

  const Json& first = courses[0];
  EXPECT_EQ(keysOf(first), (QStringList{"course_index", "full_name", "short_name", "category", "progress", "start_at",
                                        "end_at", "visible", "hidden", "completion_enabled",
                                        "completion_user_tracked", "completed", "show_grades", "sections"}));
  EXPECT_EQ(first.at("full_name"), "Algorithms");
  EXPECT_EQ(first.at("progress"), 40);
  // 1756684800 seconds is exactly midnight UTC on 1 September 2025; the end date of 0 below means
  // no end.
  EXPECT_EQ(first.at("start_at"), "2025-09-01T00:00:00.000Z");
  EXPECT_EQ(first.at("end_at"), nullptr);
  const Json& sections = first.at("sections");
  ASSERT_EQ(sections.size(), 2u);
  // The index is the position in the list. The site numbers this section 1, yet it is exported as
  // 2 because "General" comes before it.
  EXPECT_EQ(sections[1].at("section_index"), 2);
  EXPECT_EQ(sections[1].at("name"), "Week 1");
  const Json& modules = sections[0].at("modules");
  ASSERT_EQ(modules.size(), 2u);
  // 1756700000 lies 15200 seconds after that midnight, which gives 04:13:20. The link has neither
  // size nor MIME type in the site's answer and is exported with 0 and an empty text, while its
  // negative time becomes null.
  EXPECT_EQ(modules[0], Json::parse(R"({
      "module_index": 1, "name": "Slides", "type": "resource", "visible": true, "user_visible": true,
      "availability": "", "completion_tracking": 1, "completion_state": 1, "completion_is_automatic": false,
      "download_content": true,
      "dates": [{"label": "Opens", "data_id": "allowsubmissionsfromdate", "at": "2025-09-01T04:13:20.000Z"},
                {"label": "Never", "data_id": "duedate", "at": null}],
      "files": [{"name": "a.pdf", "type": "file", "mime_type": "application/pdf", "size": 10,
                 "modified_at": "2025-08-25T05:33:20.000Z"},
                {"name": "link", "type": "url", "mime_type": "", "size": 0, "modified_at": null}]})"));
  EXPECT_EQ(modules[1].at("module_index"), 2);
  EXPECT_EQ(modules[1].at("visible"), false);
  EXPECT_EQ(modules[1].at("availability"), "Not yet");
  // Without completion data both fields are null, not 0 and false, so a reader can tell "no data"
  // from a real state.
  EXPECT_EQ(modules[1].at("completion_state"), nullptr);
  EXPECT_EQ(modules[1].at("completion_is_automatic"), nullptr);

  // The profile from the login's site information, capabilities by their bare names in the enum's order.
  const Json& profile = snapshot.at("profile");
  const MoodleSiteInfo& site = *controller->loginResult()->siteInfo;
  EXPECT_EQ(qStringOf(profile.at("release").get<std::string>()), site.release);
  EXPECT_EQ(profile.at("function_count"), qint64(site.functions.size()));
  QStringList expected;
  // The expected list comes from lernioCapabilitySet itself, so the comparison below checks the
  // shortened names and their order, not which capabilities a site supports.
  for (const MoodleNormalizedCapability capability : lernioCapabilitySet(site)) {
    const QString form = moodleNormalizedCapabilityText(capability);
    expected.append(form.mid(form.indexOf(QLatin1Char('.')) + 1));
  }
  // Two empty lists would compare equal, so the list must have entries, and the literal first name
  // anchors the shortening to a known result.
  ASSERT_FALSE(expected.isEmpty());
  EXPECT_EQ(expected.first(), QStringLiteral("courseCatalogRead"));
  QStringList names;
  for (const Json& name : profile.at("normalized_capabilities")) names.append(qStringOf(name.get<std::string>()));
  EXPECT_EQ(names, expected);

  // The timeline after the audit's own refresh, one entry per item.
  ASSERT_FALSE(controller->timeline().isEmpty());
  // Both sizes are asserted rather than expected, because entry 0 of each list is read next.
  ASSERT_EQ(snapshot.at("timeline").size(), std::size_t(controller->timeline().size()));
  const Json& item = snapshot.at("timeline")[0];
  EXPECT_EQ(keysOf(item), (QStringList{"title", "activity_state", "activity_type", "module_name", "course_name",
                                       "sort_time", "formatted_time", "is_overdue"}));
  EXPECT_EQ(qStringOf(item.at("title").get<std::string>()), controller->timeline()[0].name);
}

TEST_F(AuditSnapshotTest, ALoginWithoutSiteInformationHasNoProfile) {
  signIn();
  // Works on a copy of the login result, so only the site information is taken away; the session
  // then gets the copy as its login record.
  auto bare = std::make_shared<MoodleLoginResult>(*controller->loginResult());
  bare->siteInfo.reset();
  controller->setLoginRecord(testing::kDemoUser, bare, testing::kDemoPassword);
  const Json snapshot = audit();
  EXPECT_EQ(snapshot.at("profile"), nullptr);
  // The missing site information costs the snapshot its profile only; the courses are still
  // loaded.
  EXPECT_FALSE(snapshot.at("courses").empty());
}

TEST_F(AuditSnapshotTest, SignedOutIsRefused) {
  // If audit() returned without throwing, this would keep its initial value and the comparison
  // would fail, so no separate check for the throw is needed.
  QString code;
  try {
    audit();
  } catch (const AcceptanceBridgeError& error) {
    code = error.code();
  }
  EXPECT_EQ(code, QStringLiteral("not_logged_in"));
}

}  // namespace
}  // namespace zota
