#include "app/mail/access/mail_credentials.h"
#include "app/mail/access/mail_folder.h"
#include "app/settings/school_domains.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

TEST(MailFolderTest, RolesHaveTheirNamesLabelsAndDefaultPaths) {
  const struct {
    MailFolder folder;
    const char* name;
    const char* label;
    const char* path;
  } cases[] = {
      {MailFolder::inbox, "inbox", "收件箱", "INBOX"},
      {MailFolder::sent, "sent", "已发送", "Sent Messages"},
      {MailFolder::drafts, "drafts", "草稿箱", "Drafts"},
      {MailFolder::trash, "trash", "已删除", "Deleted Messages"},
      {MailFolder::junk, "junk", "垃圾邮件", nullptr},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(enumValueName(c.folder), c.name);
    EXPECT_EQ(enumTextForm(c.folder), QStringLiteral("MailFolder.") + c.name);
    EXPECT_EQ(enumFromValueName<MailFolder>(QString::fromLatin1(c.name)), c.folder);
    EXPECT_EQ(mailFolderLabel(c.folder), QString::fromUtf8(c.label));
    EXPECT_EQ(defaultMailboxPath(c.folder), c.path ? std::optional<QString>(c.path) : std::nullopt);
  }
  EXPECT_FALSE(enumFromValueName<MailFolder>(u"Inbox"));
}

TEST(MailFolderTest, ItemKeysLeaveTheInboxUnnamed) {
  EXPECT_EQ(mailItemKey(MailFolder::inbox, 7, 42), "7_42");
  EXPECT_EQ(mailItemKey(MailFolder::sent, 7, 42), "sent:7_42");
  EXPECT_EQ(mailItemKey(MailFolder::junk, 0, 1), "junk:0_1");
}

TEST(MailCredentialsTest, TheUserNameIsTheTrimmedPartBeforeTheAt) {
  const struct {
    const char* id;
    const char* userName;
  } cases[] = {{"  Alice.W@uni.example ", "Alice.W"}, {"bob", "bob"}, {" carol ", "carol"}, {"a@b@c", "a"}};
  for (const auto& c : cases) {
    const MailCredentials credentials = mailCredentialsFor(QString::fromLatin1(c.id), QStringLiteral(" pw "));
    EXPECT_EQ(credentials.userName, c.userName);
    EXPECT_EQ(credentials.address, QString::fromLatin1(c.userName) + "@" + schoolMailDomain());
    EXPECT_EQ(credentials.password, " pw ");
  }
  const MailCredentials a = mailCredentialsFor(u"x", "p");
  EXPECT_TRUE(a.sameConnectionAs(MailCredentials{"other", a.address, "p"}));
  EXPECT_FALSE(a.sameConnectionAs(mailCredentialsFor(u"x", "q")));
}

}  // namespace
}  // namespace zota
