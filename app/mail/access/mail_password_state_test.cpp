#include "app/mail/access/mail_password_state.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

TEST(MailPasswordStateTest, StoredFormHasThePasswordOnlyWhenSetAndBothFlagsAlways) {
  struct Case {
    MailPasswordState state;
    const char* json;
  };
  const Case cases[] = {
      {{}, R"({"skipped":false,"needs_password":false})"},
      {{QStringLiteral("mail pw "), false, false}, R"({"password":"mail pw ","skipped":false,"needs_password":false})"},
      {{std::nullopt, true, false}, R"({"skipped":true,"needs_password":false})"},
      {{std::nullopt, false, true}, R"({"skipped":false,"needs_password":true})"},
      {{QString(), false, false}, R"({"password":"","skipped":false,"needs_password":false})"},
  };
  for (const Case& c : cases) EXPECT_EQ(toJsonBytes(passwordStateJson(c.state)), QByteArray(c.json));
}

TEST(MailPasswordStateTest, OnlyTheEmptyStateIsTheDefault) {
  EXPECT_TRUE(MailPasswordState{}.isDefault());
  EXPECT_FALSE((MailPasswordState{QString(), false, false}).isDefault());  // an empty mail password is still one
  EXPECT_FALSE(MailPasswordState::passwordNeeded().isDefault());
  EXPECT_EQ(MailPasswordState::passwordNeeded(), (MailPasswordState{std::nullopt, false, true}));
}

}  // namespace
}  // namespace zota
