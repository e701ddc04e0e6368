#include "app/assistant/agent/open_page_intent.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

using A = AssistantActionType;

TEST(OpenPageIntentTest, PagesByNameInEachLanguage) {
  const QList<A> both{A::openCampusPage, A::openAppTab};
  struct Row {
    const char* question;
    QList<A> allowed;
    std::optional<AssistantOpenPageIntent> intent;
  } rows[] = {
      {"打开课表", both, AssistantOpenPageIntent{A::openAppTab, "schedule"}},
      {"  請打開 課表！ ", both, AssistantOpenPageIntent{A::openAppTab, "schedule"}},
      {"带我去官方校历   PDF。", both, AssistantOpenPageIntent{A::openCampusPage, "academic_calendar"}},
      {"Please open the Mail.", both, AssistantOpenPageIntent{A::openAppTab, "mail"}},
      {"take me to my eCard", both, AssistantOpenPageIntent{A::openCampusPage, "ecard"}},
      {"打开校历", {A::openAppTab}, std::nullopt},  // a campus page needs its own action
      {"打开课表", {A::openCampusPage}, std::nullopt},
      {"打开课表看看有什么课", both, std::nullopt},  // more than a page name
      {"我这周有什么课？", both, std::nullopt},
      {"opening mail", both, std::nullopt},
      {"打开课表。", both, AssistantOpenPageIntent{A::openAppTab, "schedule"}},
      {"打开课表！！", both, std::nullopt},  // only one final mark goes
      {"请进入校历", both, AssistantOpenPageIntent{A::openCampusPage, "academic_calendar"}},
      {"take me to the mail", both, AssistantOpenPageIntent{A::openAppTab, "mail"}},
      {"open   academic    calendar", both, AssistantOpenPageIntent{A::openCampusPage, "academic_calendar"}},
      {"打开图书馆", both, std::nullopt},  // in neither table
  };
  for (const Row& row : rows) {
    const auto intent = detectOpenPageIntent(QString::fromUtf8(row.question), row.allowed);
    ASSERT_EQ(intent.has_value(), row.intent.has_value()) << row.question;
    if (!intent) continue;
    EXPECT_EQ(intent->kind, row.intent->kind) << row.question;
    EXPECT_EQ(intent->targetId, row.intent->targetId) << row.question;
  }
}

}  // namespace
}  // namespace zota
