/*
 * Exercises the decoding rules from single fields up to whole pages, using small JSON replies
 * built in memory. Helper functions supply one valid project, one valid record and the page
 * envelope around them; the tests then change one member at a time. Failures are compared by their
 * exact message, so a case that fails for another reason than the intended one shows up.
 */
#include "app/services/checkin/client/qvs_reply_decoding.h"

#include "app/base/errors.h"
#include "app/base/iso_time.h"

#include <gtest/gtest.h>

#include <string>

namespace zota {
namespace {

Json parse(const char* text) { return Json::parse(std::string(text)); }

// Returns the message of the FormatError thrown, or a text that matches none of the decoder's
// messages, so a missing error fails the comparison. Other exception types are not caught and end
// the test.
QString formatError(const std::function<void()>& action) {
  try {
    action();
  } catch (const FormatError& error) {
    return error.text();
  }
  return QStringLiteral("(no error)");
}

// The id is a number here, while the record below has a text id, so both identifier forms are
// covered.
Json projectElement() {
  return parse(R"({"project": {"id": 42, "nameEn": "Lectures", "nameCn": "讲座"},
                   "minCheckinTimes": 8, "studentCheckinTimes": 3, "studentFinishCheckin": false})");
}

// Mixes the accepted forms on purpose of coverage: statuses as 1, true and 0, an empty nameEn that
// makes the title fall back to nameCn, spaces around the speaker and a null checkout time.
Json recordElement() {
  return parse(R"({"id": "r-1", "finish": 1, "mainCheckinFinish": true, "mainCheckoutFinish": 0,
                   "checkinTime": "2025-10-09 18:52:10", "checkoutTime": null,
                   "projectItem": {"nameEn": "", "nameCn": "讲座", "speaker": " 王教授 ", "counting": false,
                                   "timeRang": {"begin": "2025-10-09 19:00", "end": "2025-10-09 20:30"}}})");
}

// The parameters are Json rather than int so that a test can pass a wrong type, such as "1" as
// page number or 1.0 as total.
Json pageOf(const Json& data, const Json& pageNo = 1, const Json& totalCount = 1) {
  return Json{{"success", true}, {"result", {{"totalCount", totalCount}, {"pageNo", pageNo}, {"data", data}}}};
}

TEST(QvsReplyDecodingTest, DatesTakeQvsFormsInCampusTimeAndRefuseTheRest) {
  const Instant campusMidnight = parseIsoInstant(u"2025-09-01T00:00:00+08:00");
  // The rows cover separators, missing time, missing zone, zone spellings and milliseconds. The
  // number 1756656000000 is 2025-08-31T16:00:00Z, the same instant as campusMidnight. The row with
  // -01:00 moves one hour forward to 11:30:00.5Z.
  const struct {
    Json value;
    std::optional<Instant> expected;
  } accepted[] = {
      {Json("2025/09/01"), campusMidnight},
      {Json("2025-09-01"), campusMidnight},
      {Json("2025-09-01 18:30"), parseIsoInstant(u"2025-09-01T18:30:00+08:00")},
      {Json("2025-09-01 18:30:15"), parseIsoInstant(u"2025-09-01T18:30:15+08:00")},
      {Json("2025-09-01T10:30:00z"), parseIsoInstant(u"2025-09-01T10:30:00Z")},
      {Json("2025-09-01T18:30:00+0800"), parseIsoInstant(u"2025-09-01T10:30:00Z")},
      {Json("2025-09-01T10:30:00.5-01:00"), parseIsoInstant(u"2025-09-01T11:30:00.5Z")},
      {Json(1756656000000), parseIsoInstant(u"2025-08-31T16:00:00Z")},
      {Json(""), std::nullopt},
      {Json(nullptr), std::nullopt},
  };
  for (const auto& c : accepted) {
    EXPECT_EQ(parseQvsDate(Json{{"d", c.value}}, "d"), c.expected) << c.value.dump();
  }
  // An absent member gives none, just as the null and "" rows do.
  EXPECT_EQ(parseQvsDate(Json::object(), "d"), std::nullopt);
  // The 81 digits are one over the length limit. "2025-13-01" has the shape of a plain date and is
  // refused only by the ISO parser. In the last value "+08" lacks minutes, so it is not taken as a
  // zone; "+08:00" is appended after it and the result cannot be parsed.
  for (const Json& value : {Json(0), Json(-1), Json(1.5), Json(std::string(81, '1')), Json("2025-13-01"),
                            Json("yesterday"), Json(true), Json::array(), Json("2025-09-01 18:30 +08")}) {
    EXPECT_EQ(formatError([&] { parseQvsDate(Json{{"d", value}}, "d"); }), "Invalid QVS date") << value.dump();
  }
}

TEST(QvsReplyDecodingTest, FieldRulesAcceptOnlyTheirForms) {
  EXPECT_EQ(parseQvsIdentifier(parse(R"({"id": 42})"), "id"), "42");
  EXPECT_EQ(parseQvsIdentifier(parse(R"({"id": " a_B-9 "})"), "id"), "a_B-9");
  // The space inside "a b" survives trimming and breaks the pattern. The empty text and the absent
  // member both reach the pattern as "".
  for (const char* bad : {R"({"id": -1})", R"({"id": "a b"})", R"({"id": 1.0})", R"({"id": ""})", R"({})",
                          R"({"id": true})"}) {
    EXPECT_EQ(formatError([&] { parseQvsIdentifier(parse(bad), "id"); }), "Invalid QVS identifier") << bad;
  }
  // One character over the limit of 100.
  EXPECT_EQ(formatError([] { parseQvsIdentifier(Json{{"id", std::string(101, 'a')}}, "id"); }), "Invalid QVS identifier");

  EXPECT_TRUE(parseQvsStatus(parse(R"({"s": 1})"), "s"));
  EXPECT_FALSE(parseQvsStatus(parse(R"({"s": false})"), "s"));
  // The text "1" and the fraction form 1.0 are refused although they look like 1; null and absent
  // have no default.
  for (const char* bad : {R"({"s": 2})", R"({"s": "1"})", R"({"s": 1.0})", R"({"s": null})", R"({})"}) {
    EXPECT_EQ(formatError([&] { parseQvsStatus(parse(bad), "s"); }), "Unknown QVS status") << bad;
  }

  // The upper limit is inclusive: 10000000 passes and 10000001 fails.
  EXPECT_EQ(parseQvsCount(parse(R"({"c": 10000000})"), "c"), 10000000);
  for (const char* bad : {R"({"c": 10000001})", R"({"c": -1})", R"({"c": 3.0})", R"({"c": "3"})", R"({})"}) {
    EXPECT_EQ(formatError([&] { parseQvsCount(parse(bad), "c"); }), "Invalid QVS count") << bad;
  }

  EXPECT_EQ(parseQvsText(parse(R"({"t": "  x  "})"), "t"), "x");
  EXPECT_EQ(parseQvsText(parse(R"({"t": null})"), "t"), "");
  // One character over the limit of 8192; the next line shows that a number is not converted to
  // text.
  EXPECT_EQ(formatError([] { parseQvsText(Json{{"t", std::string(8193, 'a')}}, "t"); }), "Invalid QVS text");
  EXPECT_EQ(formatError([] { parseQvsText(parse(R"({"t": 5})"), "t"); }), "Invalid QVS text");

  // A nameEn of spaces trims to "", so it counts as empty and nameCn is used.
  EXPECT_EQ(parseQvsTitle(parse(R"({"nameEn": "   ", "nameCn": " 讲座 "})")), "讲座");
  EXPECT_EQ(formatError([] { parseQvsTitle(parse(R"({"nameEn": " ", "nameCn": ""})")); }), "Missing QVS title");

  // Only the null result is compared here, because the parsed object is a temporary and a pointer
  // into it would dangle after the statement.
  EXPECT_EQ(parseQvsObject(parse(R"({"o": null})"), "o"), nullptr);
  EXPECT_EQ(formatError([] { parseQvsObject(parse(R"({"o": []})"), "o"); }), "Invalid QVS object");
}

TEST(QvsReplyDecodingTest, AProjectTakesItsRangeFromTheElementOrElseFromTheProject) {
  Json element = projectElement();
  // At first only the inner project has a range, so the fallback is used; its null end gives no
  // end.
  element["project"]["timeRang"] = {{"begin", "2025-09-01"}, {"end", nullptr}};
  QvsCheckinProject project = parseCheckinProject(element);
  EXPECT_EQ(project.id, "42");
  EXPECT_EQ(project.title, "Lectures");
  EXPECT_EQ(project.requiredCheckins, 8);
  EXPECT_EQ(project.completedCheckins, 3);
  EXPECT_FALSE(project.finished);
  EXPECT_EQ(project.begin, parseIsoInstant(u"2025-09-01T00:00:00+08:00"));
  EXPECT_EQ(project.end, std::nullopt);

  // With a range in both places the element's begin, 1 October, replaces the project's 1
  // September.
  element["timeRang"] = {{"begin", "2025-10-01"}};
  project = parseCheckinProject(element);
  EXPECT_EQ(project.begin, parseIsoInstant(u"2025-10-01T00:00:00+08:00"));

  // The rest of the element stays valid, so the status is the only possible cause of the error.
  element["studentFinishCheckin"] = 2;
  EXPECT_EQ(formatError([&] { parseCheckinProject(element); }), "Unknown QVS status");
  // Without "project" the parser stops at its first step, before it reads any count.
  EXPECT_EQ(formatError([] { parseCheckinProject(parse(R"({"minCheckinTimes": 1})")); }), "Invalid QVS object");
}

TEST(QvsReplyDecodingTest, ARecordHasItsMainSessionAndTheExtraSessionsThatHaveATime) {
  QvsCheckinRecord record = parseCheckinRecord(recordElement());
  EXPECT_EQ(record.id, "r-1");
  EXPECT_EQ(record.title, "讲座");
  EXPECT_EQ(record.nameCn, "讲座");
  EXPECT_EQ(record.speaker, "王教授");
  EXPECT_TRUE(record.finished);
  EXPECT_TRUE(record.mainCheckinFinished);
  EXPECT_FALSE(record.mainCheckoutFinished);
  // The record has neither plusCount nor plus, so only the main session exists.
  ASSERT_EQ(record.sessions.size(), 1);
  EXPECT_EQ(record.sessions[0].begin, parseIsoInstant(u"2025-10-09T19:00:00+08:00"));
  EXPECT_EQ(record.sessions[0].checkinTime, parseIsoInstant(u"2025-10-09T18:52:10+08:00"));
  EXPECT_EQ(record.sessions[0].checkoutTime, std::nullopt);

  // plusCount 2 with only the Plus2 time: the main session and the Plus2 one.
  Json element = recordElement();
  element["projectItem"]["plusCount"] = 2;
  element["projectItem"]["beginPlus2"] = "2025-10-09 21:00";
  element["checkinTimePlus2"] = "2025-10-09 20:58";
  record = parseCheckinRecord(element);
  // Plus has no actual time and is skipped, so Plus2 moves up to index 1.
  ASSERT_EQ(record.sessions.size(), 2);
  EXPECT_EQ(record.sessions[1].begin, parseIsoInstant(u"2025-10-09T21:00:00+08:00"));
  EXPECT_EQ(record.sessions[1].checkinTime, parseIsoInstant(u"2025-10-09T20:58:00+08:00"));

  // "plus" true stands for one extra session.
  element = recordElement();
  element["projectItem"]["plus"] = true;
  // A checkout time alone is enough for the session to be kept.
  element["checkoutTimePlus"] = "2025-10-09 22:00";
  EXPECT_EQ(parseCheckinRecord(element).sessions.size(), 2);

  // Each row sets one member of an otherwise valid record; inProjectItem says which of the two
  // objects receives it. The value 4 is the first plusCount beyond the three supported, and 0 is
  // refused as a date because milliseconds must be positive.
  const struct {
    const char* member;
    Json value;
    bool inProjectItem;
    const char* message;
  } failures[] = {
      {"plusCount", 4, true, "Unsupported QVS sessions"},
      {"counting", true, true, "Unsettled QVS record"},
      {"checkinFinish", 2, false, "Unknown QVS status"},
      {"timeRang", "x", true, "Invalid QVS object"},
      {"id", "a b", false, "Invalid QVS identifier"},
      {"checkinTime", 0, false, "Invalid QVS date"},
  };
  for (const auto& f : failures) {
    // A fresh copy for each row keeps earlier changes from deciding the outcome.
    Json broken = recordElement();
    (f.inProjectItem ? broken["projectItem"] : broken)[f.member] = f.value;
    EXPECT_EQ(formatError([&] { parseCheckinRecord(broken); }), f.message) << f.member;
  }
}

TEST(QvsReplyDecodingTest, APageIsCheckedWholeAndKeepsOnlySettledRecords) {
  const Json projects = Json::array({projectElement()});
  // A total of 30 fits on page 1, since 30 < 30 is false. The single item does not matter, as the
  // array length is not compared with the total.
  QvsDecodedPage<QvsCheckinProject> page = decodeQvsProjectsPage(pageOf(projects, 1, 30), 1);
  EXPECT_EQ(page.items.size(), 1);
  EXPECT_FALSE(page.hasMore);
  // One more in the total makes 30 < 31 true; on the next line page 2 covers exactly 60, so
  // nothing is left.
  EXPECT_TRUE(decodeQvsProjectsPage(pageOf(projects, 1, 31), 1).hasMore);
  EXPECT_FALSE(decodeQvsProjectsPage(pageOf(projects, 2, 60), 2).hasMore);

  // Builds both sides of the page size limit: 30 elements decode, while 31 are refused below even
  // though the total agrees.
  Json thirtyOne = Json::array();
  for (int i = 0; i < 31; ++i) thirtyOne.push_back(projectElement());
  Json thirty = thirtyOne;
  thirty.erase(thirty.begin());
  EXPECT_EQ(decodeQvsProjectsPage(pageOf(thirty, 1, 31), 1).items.size(), 30);

  // The first element is valid and the second has a bad id, which shows that good items are not
  // returned when a later one fails.
  Json badElement = projects;
  badElement.push_back(projectElement());
  badElement[1]["project"]["id"] = "a b";
  // Every reply is decoded as page 1, so the row with page number 2 fails on the mismatch. The
  // last three rows before the bad id fail on structure: an element that is not an object, a
  // result that is an array and a reply without a result.
  const struct {
    Json reply;
    const char* message;
  } failures[] = {
      {pageOf(projects, "1"), "Invalid QVS page"},
      {pageOf(projects, 2), "Invalid QVS page"},
      {pageOf(thirtyOne, 1, 31), "Invalid QVS page"},
      {pageOf(Json::object()), "Invalid QVS page"},
      {pageOf(projects, 1, -1), "Invalid QVS count"},
      {pageOf(projects, 1, 1.0), "Invalid QVS count"},
      {pageOf(Json::array({1})), "Invalid QVS object"},
      {parse(R"({"result": []})"), "Invalid QVS object"},
      {parse(R"({"code": 200})"), "Invalid QVS object"},
      {pageOf(badElement, 1, 2), "Invalid QVS identifier"},
  };
  for (const auto& f : failures) {
    EXPECT_EQ(formatError([&] { decodeQvsProjectsPage(f.reply, 1); }), f.message) << f.reply.dump();
  }

  // Records: counting true is left out; null is left out and marks the page unconfirmed.
  Json unsettled = recordElement();
  unsettled["id"] = "r-2";
  unsettled["projectItem"]["counting"] = true;
  Json unconfirmed = recordElement();
  unconfirmed["id"] = "r-3";
  unconfirmed["projectItem"]["counting"] = nullptr;
  Json settledByZero = recordElement();
  settledByZero["id"] = "r-4";
  settledByZero["projectItem"]["counting"] = 0;
  // The middle record is dropped and the order of the others is kept, so "r-4" lands at index 1. A
  // counting of true is a confirmed state and does not set the flag.
  QvsDecodedPage<QvsCheckinRecord> records =
      decodeQvsRecordsPage(pageOf(Json::array({recordElement(), unsettled, settledByZero}), 1, 3), 1);
  ASSERT_EQ(records.items.size(), 2);
  EXPECT_EQ(records.items[1].id, "r-4");
  EXPECT_FALSE(records.hasUnconfirmedStatus);
  // Nothing is kept, yet the flag is set by the null counting alone, which lets a caller tell this
  // page from a plainly empty one.
  records = decodeQvsRecordsPage(pageOf(Json::array({unconfirmed, unsettled}), 1, 2), 1);
  EXPECT_TRUE(records.items.isEmpty());
  EXPECT_TRUE(records.hasUnconfirmedStatus);
  EXPECT_FALSE(isSettledCheckinRecord(unconfirmed));
  EXPECT_TRUE(isSettledCheckinRecord(settledByZero));
  // A left-out record is not decoded, so its faults do not fail the page; a kept one's do.
  unsettled["finish"] = 7;
  EXPECT_EQ(decodeQvsRecordsPage(pageOf(Json::array({unsettled}), 1, 1), 1).items.size(), 0);
  // A plusCount of 4 in the second, settled record fails the page although the first record is
  // valid.
  Json broken = recordElement();
  broken["projectItem"]["plusCount"] = 4;
  EXPECT_EQ(formatError([&] { decodeQvsRecordsPage(pageOf(Json::array({recordElement(), broken}), 1, 2), 1); }),
            "Unsupported QVS sessions");
  // A record without projectItem is not skipped as unconfirmed; it fails the page, since its
  // counting state cannot be looked up.
  EXPECT_EQ(formatError([] { decodeQvsRecordsPage(pageOf(parse(R"([{"id": 1}])")), 1); }), "Invalid QVS object");
}

}  // namespace
}  // namespace zota
