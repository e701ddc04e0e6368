#include "app/assistant/agent/actions/action_preparation.h"
#include "app/assistant/agent/actions/action_session.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

TEST(ActionRulesTest, SchoolMailAddresses) {
  const QString domain = QStringLiteral("mail.zota.edu.cn");
  struct Row {
    const char* address;
    bool school;
  } rows[] = {
      {"wang.li@mail.zota.edu.cn", true},
      {"ta_group+lab@mail.zota.edu.cn", true},
      {"wang@cs.mail.zota.edu.cn", true},
      {"wang@evilmail.zota.edu.cn", false},
      {"wang@mail.zota.edu.cn.example.com", false},
      {"a@b@mail.zota.edu.cn", false},
      {"wang\n@mail.zota.edu.cn", false},
      {"wang@mail.zota.edu.cn\n", false},
      {"WANG@mail.zota.edu.cn", false},  // callers lower-case first
      {"@mail.zota.edu.cn", false},
      {"", false},
  };
  for (const Row& row : rows) EXPECT_EQ(isSchoolMailAddress(QString::fromUtf8(row.address), domain), row.school) << row.address;
  EXPECT_TRUE(isSchoolMailAddress(QString(64, 'a') + "@mail.zota.edu.cn", domain));
  EXPECT_FALSE(isSchoolMailAddress(QString(65, 'a') + "@mail.zota.edu.cn", domain));
  EXPECT_FALSE(isSchoolMailAddress(QStringLiteral("wang@mail.zota.edu.cn"), QString()));
  EXPECT_EQ(trimToLength(QStringLiteral("  图书馆三楼  "), 3), QStringLiteral("图书馆"));
}

TEST(ActionRulesTest, ExpiryAndOwner) {
  const Instant now = fromEpochMilliseconds(1'790'000'000'000);
  AssistantAction action;
  EXPECT_FALSE(isActionExpired(action, now));  // no expiry: never
  action.expiresAt = now;
  EXPECT_TRUE(isActionExpired(action, now));
  action.expiresAt = now + std::chrono::microseconds(1);
  EXPECT_FALSE(isActionExpired(action, now));

  SchoolSessionTicket ticket;
  ticket.userId = QStringLiteral("2023010001");
  action.sessionOwner = QStringLiteral("  2023010001 ");
  EXPECT_TRUE(isActionOwnedBy(action, ticket));
  ticket.userId = QStringLiteral("S2023");
  action.sessionOwner = QStringLiteral(" s2023");
  EXPECT_TRUE(isActionOwnedBy(action, ticket));
  action.sessionOwner = QStringLiteral("2023010002");
  EXPECT_FALSE(isActionOwnedBy(action, ticket));
  ticket.userId.clear();
  action.sessionOwner.clear();
  EXPECT_FALSE(isActionOwnedBy(action, ticket));  // an empty owner never matches
}

}  // namespace
}  // namespace zota
