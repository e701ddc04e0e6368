/*
 * Feeds hand-made JSON answers to the two readers and checks the values that come back. The data
 * mixes numbers, texts and unusable entries to show what is converted, what is skipped and what
 * raises an error.
 */
#include "app/lernio/client/lernio_tool_readers.h"

#include "app/base/errors.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

Json entry(qint64 userId, Json items) { return Json{{"userid", userId}, {"gradeitems", std::move(items)}}; }

TEST(LernioToolReadersTest, GradeReportOfTheOneUserEntry) {
  // The first item sets one flag of each pair: gradeishidden is 0, so hidden must come from " TRUE
  // " in gradehiddenbydate, and locked comes from the number 1. Of the rest, only id 4 has both an
  // id above 0 and a name.
  const Json items = Json::array({
      {{"id", 1}, {"itemname", " Lab "}, {"itemmodule", "assign"}, {"cmid", "344"}, {"gradeformatted", 92},
       {"rangeformatted", "0–100"}, {"percentageformatted", "92 %"}, {"feedback", " ok "}, {"gradeishidden", 0},
       {"gradehiddenbydate", " TRUE "}, {"locked", 1}, {"gradedatesubmitted", "17"}, {"gradedategraded", 18.9}},
      {{"id", 0}, {"itemname", "no id"}},
      {{"id", 3}, {"itemname", "  "}},
      "not an object",
      {{"id", 4}, {"itemname", "Quiz"}, {"gradeislocked", "false"}},
  });
  const QList<LernioGradeReportItem> report =
      readGradesForTools(Json{{"usergrades", Json::array({entry(7, Json::array()), entry(4021, items), "x"})}}, 4021);
  // Guards the indexing below; the five members must shrink to two.
  ASSERT_EQ(report.size(), 2);
  EXPECT_EQ(report[0].itemName, u"Lab");
  EXPECT_EQ(report[0].courseModuleId, 344);
  EXPECT_EQ(report[0].grade, u"92");
  EXPECT_EQ(report[0].feedback, u"ok");
  EXPECT_TRUE(report[0].hidden);
  EXPECT_TRUE(report[0].locked);
  EXPECT_EQ(report[0].dateSubmitted, 17);
  // The fraction of 18.9 is dropped, not rounded up.
  EXPECT_EQ(report[0].dateGraded, 18);
  EXPECT_EQ(report[1].id, 4);
  EXPECT_FALSE(report[1].locked);
  EXPECT_TRUE(report[1].grade.isEmpty());

  // Not exactly one entry of the user: an empty report.
  EXPECT_TRUE(readGradesForTools(Json{{"usergrades", Json::array({entry(4021, items), entry(4021, items)})}}, 4021).isEmpty());
  EXPECT_TRUE(readGradesForTools(Json{{"usergrades", Json::array({entry(7, items)})}}, 4021).isEmpty());
  EXPECT_TRUE(readGradesForTools(Json::array(), 4021).isEmpty());
}

TEST(LernioToolReadersTest, FeedbackItemsAsText) {
  EXPECT_EQ(readPageContentForTools(Json::array()), QString());
  EXPECT_EQ(readPageContentForTools(Json::array({{{"name", "Rate"}, {"typ", "multichoicerated"}, {"position", 1},
                                                  {"presentation", "r>>>>>0####Low|5####High"}}})),
            u"Rate\n- Low\n- High");
  // The empty object alone would be accepted; the number 3 raises the error.
  EXPECT_THROW(readPageContentForTools(Json::array({Json::object(), 3})), FormatError);
}

}  // namespace
}  // namespace zota
