/*
 * Checks the context source rules through tables of inputs and expected results: name parsing,
 * version choice, location phrases, and the lists built from device facts. Lists are compared with
 * QList equality, so the order of the sources is tested as well as their presence. Each case
 * builds its own capabilities or facts, so the tests share no state and can run in any order.
 */
#include "app/assistant/agent/context/context_sources.h"

#include "app/base/errors.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

TEST(ContextSourcesTest, WireNamesParseExactly) {
  EXPECT_EQ(parseContextSource("academic_profile"), AssistantContextSource::academicProfile);
  EXPECT_EQ(parseContextSource("lernio_quiz_attempt"), AssistantContextSource::lernioQuizAttempt);
  EXPECT_EQ(parseContextSource("current_location"), AssistantContextSource::currentLocation);
  // The round trip covers each enumerator, so a new one whose wire name is missing or shared with
  // another source fails here.
  for (const AssistantContextSource source : allEnumValues<AssistantContextSource>()) {
    EXPECT_EQ(parseContextSource(assistantWireName(source)), source);
  }
  // Near misses: the enumerator's own spelling, a capital letter, a leading space, an empty text
  // and an unknown word. None may be trimmed or case-folded into a match.
  for (const char* text : {"academicProfile", "Courses", " courses", "", "weather"}) {
    try {
      parseContextSource(text);
      // Reached only when no exception came, so a wrongly accepted text fails the test instead of
      // passing unnoticed.
      ADD_FAILURE() << text;
    } catch (const FormatError& error) {
      // The message must end with the rejected text unchanged, including the leading space of "
      // courses".
      EXPECT_EQ(error.text(), QString::fromUtf16(u"不支持的Kiwo上下文来源：") + text);
    }
  }
}

TEST(ContextSourcesTest, TheHighestSharedProtocolVersionIsChosen) {
  struct Row {
    QSet<QString> supported;
    const char* expected;  // nullptr: no shared version
  };
  // 5 wins in both spellings of the same set. Versions 6 and 1 lie just outside the accepted
  // range, and each alone must fail like the empty set.
  const Row rows[] = {
      {{"5", "3"}, "5"}, {{"3", "5"}, "5"}, {{"2"}, "2"}, {{"4", "2"}, "4"},
      {{}, nullptr},     {{"6"}, nullptr},  {{"1"}, nullptr},
  };
  for (const Row& row : rows) {
    AssistantCapabilities capabilities;
    capabilities.supportedContextVersions = row.supported;
    if (row.expected) {
      EXPECT_EQ(chooseContextProtocolVersion(capabilities), row.expected);
      continue;
    }
    try {
      chooseContextProtocolVersion(capabilities);
      ADD_FAILURE() << "no shared version expected";
    } catch (const FormatError& error) {
      EXPECT_EQ(error.text(), QString::fromUtf16(u"Kiwo服务与客户端没有共同的上下文协议。"));
    }
  }
}

TEST(ContextSourcesTest, OnlyListedPhrasesAskForTheLocation) {
  // The rule looks for substrings, not meaning: the first row asks where a class is, yet matches
  // because it contains 我在哪. The library question in Chinese ends in 在哪 without 我 before it, so it
  // does not match. Mixed case and outer spaces must make no difference.
  const std::pair<const char16_t*, bool> rows[] = {
      {u"我在哪里上课", true},
      {u"  离我最近的食堂  ", true},
      {u"帮我定位一下", true},
      {u"Where Am I?", true},
      {u"restaurants NEAR ME", true},
      {u"What is my CURRENT LOCATION", true},
      {u"Where is the library?", false},
      {u"图书馆在哪", false},
      {u"", false},
  };
  for (const auto& [question, expected] : rows) {
    EXPECT_EQ(asksForCurrentLocation(QString::fromUtf16(question)), expected) << QString::fromUtf16(question).toStdString();
  }
}

TEST(ContextSourcesTest, AdvertisedSourcesAndOrderedSets) {
  AssistantCapabilities capabilities;
  capabilities.contextSources = {"courses", "mail_summaries"};
  EXPECT_TRUE(isSourceAdvertised(capabilities, AssistantContextSource::courses));
  EXPECT_TRUE(isSourceAdvertised(capabilities, AssistantContextSource::mailSummaries));
  EXPECT_FALSE(isSourceAdvertised(capabilities, AssistantContextSource::currentLocation));

  QList<AssistantContextSource> sources;
  addContextSource(sources, AssistantContextSource::schedule);
  addContextSource(sources, AssistantContextSource::courses);
  // Adding schedule a second time must neither duplicate it nor move it behind courses.
  addContextSource(sources, AssistantContextSource::schedule);
  // The parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(sources, (QList<AssistantContextSource>{AssistantContextSource::schedule, AssistantContextSource::courses}));
}

using S = AssistantContextSource;

TEST(ContextSourcesTest, SourcesWithLocalDataAndAvailableSources) {
  struct Row {
    const char* name;
    ContextSourceFacts facts;
    QList<S> local;
    QList<S> available;
  };
  // Default facts: no user and no data, which leaves just the sources that have no condition.
  ContextSourceFacts signedOut;
  ContextSourceFacts screenOnly;
  // Providers without rows must be enough for mailSummaries, even when signed out.
  screenOnly.mailProviders = true;
  screenOnly.selectedMail = true;
  screenOnly.currentPage = true;
  ContextSourceFacts bare;
  bare.signedIn = true;
  // Starts from bare, so signedIn is already true. fixedEntries and mailProviders stay false,
  // since timetableMeetings and mailRows alone must bring in schedule and mailSummaries.
  ContextSourceFacts full = bare;
  full.academicProfile = full.enrolledCourses = full.timetableCourses = full.timetableMeetings = true;
  full.timelineItems = full.timelineDueItems = full.catalogReadable = full.quizzesReadable = true;
  full.mailRows = full.selectedMail = full.currentPage = true;
  // Courses and timeline items stay loaded, so the missing lernio sources can be put down to the
  // two read flags. Deadlines must remain, as they depend on timelineDueItems alone.
  ContextSourceFacts noCatalog = full;
  noCatalog.catalogReadable = false;
  noCatalog.quizzesReadable = false;
  // Without meetings the local list has no schedule; the available list gains it near the end
  // because the user is signed in.
  ContextSourceFacts timetableOnly = bare;
  timetableOnly.timetableCourses = true;
  // Signed out on purpose, so schedule can come only from the fixed entries.
  ContextSourceFacts fixedOnly;
  fixedOnly.fixedEntries = true;
  // In the available lists, additions follow the whole local list. With nothing loaded,
  // academicProfile therefore comes after taCourses, whereas with everything loaded it is first.
  const Row rows[] = {
      {"signed out", signedOut, {S::academicCalendar, S::taCourses}, {S::academicCalendar, S::taCourses, S::currentLocation}},
      {"signed out with screens", screenOnly,
       {S::academicCalendar, S::mailSummaries, S::selectedMail, S::taCourses, S::currentPage},
       {S::academicCalendar, S::mailSummaries, S::selectedMail, S::taCourses, S::currentPage, S::currentLocation}},
      {"signed in, nothing loaded", bare, {S::academicCalendar, S::examTimetable, S::mailToolResults, S::taCourses},
       {S::academicCalendar, S::examTimetable, S::mailToolResults, S::taCourses, S::academicProfile, S::schedule,
        S::termCourses, S::currentLocation}},
      {"everything loaded", full,
       {S::academicProfile, S::courses, S::termCourses, S::lernioCourseCatalog, S::lernioToolResults, S::lernioActivity,
        S::lernioQuizAttempt, S::deadlines, S::schedule, S::academicCalendar, S::examTimetable, S::mailSummaries,
        S::selectedMail, S::mailToolResults, S::taCourses, S::currentPage},
       {S::academicProfile, S::courses, S::termCourses, S::lernioCourseCatalog, S::lernioToolResults, S::lernioActivity,
        S::lernioQuizAttempt, S::deadlines, S::schedule, S::academicCalendar, S::examTimetable, S::mailSummaries,
        S::selectedMail, S::mailToolResults, S::taCourses, S::currentPage, S::currentLocation}},
      {"a site without catalog or quiz reads", noCatalog,
       {S::academicProfile, S::courses, S::termCourses, S::deadlines, S::schedule, S::academicCalendar, S::examTimetable,
        S::mailSummaries, S::selectedMail, S::mailToolResults, S::taCourses, S::currentPage},
       {S::academicProfile, S::courses, S::termCourses, S::deadlines, S::schedule, S::academicCalendar, S::examTimetable,
        S::mailSummaries, S::selectedMail, S::mailToolResults, S::taCourses, S::currentPage, S::currentLocation}},
      {"timetable courses without meetings", timetableOnly,
       {S::courses, S::termCourses, S::academicCalendar, S::examTimetable, S::mailToolResults, S::taCourses},
       {S::courses, S::termCourses, S::academicCalendar, S::examTimetable, S::mailToolResults, S::taCourses,
        S::academicProfile, S::schedule, S::currentLocation}},
      {"fixed entries alone make a schedule", fixedOnly, {S::schedule, S::academicCalendar, S::taCourses},
       {S::schedule, S::academicCalendar, S::taCourses, S::currentLocation}},
  };
  for (const Row& row : rows) {
    // Names the row in a failure message, since the expectations below share the same lines for
    // each row.
    SCOPED_TRACE(row.name);
    EXPECT_EQ(contextSourcesWithLocalData(row.facts), row.local);
    EXPECT_EQ(availableContextSources(row.facts), row.available);
    // No combination of facts in the table may offer schoolActivities, neither from local data nor
    // on demand.
    EXPECT_FALSE(availableContextSources(row.facts).contains(S::schoolActivities));
  }
}

}  // namespace
}  // namespace zota
