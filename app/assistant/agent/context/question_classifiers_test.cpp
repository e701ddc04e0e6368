#include "app/assistant/agent/context/question_classifiers.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

struct QuestionRow {
  const char16_t* question;
  bool expected;
};

void expectEach(bool (*classifier)(const QString&), std::initializer_list<QuestionRow> rows) {
  for (const QuestionRow& row : rows) {
    const QString question = QString::fromUtf16(row.question);
    EXPECT_EQ(classifier(question), row.expected) << question.toStdString();
  }
}

TEST(QuestionClassifiersTest, ManualCompletionListsNeedManualScopeAndListingWords) {
  expectEach(asksForManualCompletionList,
             {
                 {u"哪些活动需要我自己点完成", true},  // the personal wording is manual and scope at once
                 {u"哪些活动是手动完成的", false},      // no scope word
                 {u"哪些可见活动是手动完成的", true},
                 {u"把哪些需要手动完成的可见活动标记为完成", false},  // asks to change
                 {u"把哪些需要手动完成的可见活动标记为完成，不要修改", true},
                 {u"List the visible activities with manual completion", true},
                 {u"Which   visible\nactivities are MANUALLY COMPLETED?", true},  // collapsed and lower-cased
                 {u"list visible manual completion items and mark them done", false},
                 {u"list visible manual completion items, don't mark them done", true},
                 {u"需要我自己点完成", false},  // no listing word
                 {u"哪些要我们自己手动完成", true},
                 {u"哪些需要老师来帮我手动完成", true},   // four between "需要" and "我" fit the window of 8
                 {u"哪些需要我们大家一起讨论后再点完成", false},  // nine between "我" and "点": beyond 6
             });
}

TEST(QuestionClassifiersTest, ChangeRequestsUseTheSixteenCharacterWindow) {
  expectEach(asksToChangeCompletion,
             {
                 {u"Mark the quiz as done", true},
                 {u"MARK the quiz as DONE", true},
                 {u"mark 123456789012345 done", false},  // 17 between
                 {u"mark 12345678901234 done", true},    // 16 between
                 {u"Set 1234567890123 complete", true},    // 13: beyond the listing rule's 12, within 16
                 {u"帮我把实验一标记为已完成", true},
                 {u"取消完成", true},
                 {u"change its completion", true},
                 {u"哪些可见活动是手动完成的", false},
                 {u"哪些需要手动完成的可见活动，不要修改，标记完成", false},  // a listing, not a change
                 {u"mark\nthe quiz done", false},  // "." does not cross a line break
             });
  // The listing rule keeps to 12: 13 between "set" and "complete" is no change there.
  expectEach(asksForManualCompletionList,
             {
                 {u"list visible manual completion, set 1234567890123 complete", true},
                 {u"list visible manual completion, set 1234567890 complete", false},  // 12 between
             });
}

TEST(QuestionClassifiersTest, AssignmentDetailsNeedAGateWordAndADetailWord) {
  expectEach(isAssignmentDetailQuestion,
             {
                 {u"lab 3 的提交状态", true},
                 {u"LAB3 的提交状态", true},
                 {u"lab 3 还剩什么", false},
                 {u"作业要求是什么", true},  // "作业" opens the gate, "作业要求" is a detail word
                 {u"我的作业怎么样", false},  // the gate alone
                 {u"这次作业的时间限制", true},
                 {u"Is my assignment still editable?", true},
                 {u"my draft", true},
                 {u"lab 3x 的提交状态", true},  // "提交状态" is a gate word itself
                 {u"lab 3x open", false},        // "\b" after the digits fails and no gate word
                 {u"what is the time limit", false},
             });
}

TEST(QuestionClassifiersTest, CatalogDetailsNeedACatalogWordOrALab) {
  expectEach(needsCatalogDetails,
             {
                 {u"lab 3 还剩什么", true},
                 {u"lab 3 的提交状态", true},
                 {u"老师是谁", true},
                 {u"Download the SLIDES", true},
                 {u"明天天气怎么样", false},
                 {u"what is the url", true},
                 {u"课程什么时候开始", false},
             });
}

TEST(QuestionClassifiersTest, DetailLevels) {
  using Level = AssistantLernioCatalogDetailLevel;
  struct Row {
    const char16_t* question;
    std::optional<bool> hint;
    Level expected;
  };
  const Row rows[] = {
      {u"老师的课件", true, Level::full},
      {u"老师的课件", false, Level::summary},
      {u"你好", true, Level::full},
      {u"你好", std::nullopt, Level::summary},
      {u"哪些活动需要我自己点完成", std::nullopt, Level::modules},
      {u"这门课有多少个模块", std::nullopt, Level::aggregates},
      {u"列出这门课有多少个模块", std::nullopt, Level::modules},
      {u"老师的课件", std::nullopt, Level::full},
      {u"老师是谁", std::nullopt, Level::teachers},
      {u"下载所有的 pdf", std::nullopt, Level::files},
      {u"How many files are there", std::nullopt, Level::files},  // files before counting
      {u"How many modules are there", std::nullopt, Level::aggregates},
      {u"How many activities", std::nullopt, Level::summary},  // "activities" is no catalog word
      {u"有哪些模块类型", std::nullopt, Level::aggregates},  // type counting makes counting
      {u"有哪些模块类型，各章节", std::nullopt, Level::modules},  // structure ends type counting
      {u"what module types are used most", std::nullopt, Level::aggregates},
      {u"each module type count", std::nullopt, Level::aggregates},
      {u"lab 3 的提交状态", std::nullopt, Level::modules},  // assignment details are dates
      {u"lab 3 的提交状态有多少", std::nullopt, Level::modules},  // counting, but an assignment detail
      {u"instructor of the lab 2 module", std::nullopt, Level::full},
      {u"quiz 的截止日期", std::nullopt, Level::modules},
      {u"quiz", std::nullopt, Level::modules},
      {u"forum", true, Level::full},
  };
  for (const Row& row : rows) {
    const QString question = QString::fromUtf16(row.question);
    EXPECT_EQ(detailLevelForQuestion(question, row.hint), row.expected)
        << question.toStdString() << " hint " << (row.hint ? (*row.hint ? "true" : "false") : "none");
  }
}

TEST(QuestionClassifiersTest, WindowsCountUtf16CodeUnits) {
  // Each emoji is two code units: four of them fill the 8-unit window between "需要" and "我".
  expectEach(asksForManualCompletionList,
             {
                 {u"哪些需要\U0001F600\U0001F600\U0001F600\U0001F600我点完成", true},
                 {u"哪些需要\U0001F600\U0001F600\U0001F600\U0001F600x我点完成", false},
             });
}

}  // namespace
}  // namespace zota
