/*
 * Checks the host name rule with a table of accepted and refused values, without touching the
 * build's own settings.
 */
#include "app/mail/engine/mail_hosts.h"

#include "app/base/errors.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

// Trimming and lower-casing come before the check, so outer blanks and capitals are accepted,
// while a blank inside the name is not. Three blanks are refused like the empty value, since
// trimming leaves nothing.
TEST(MailHostSetting, OnlyABareHostNameIsAccepted) {
  const QString name = QStringLiteral("ZOTA_MAIL_IMAP_HOST");
  const struct {
    const char* value;
    const char* host;  // nullptr: refused
  } cases[] = {
      {"  IMAP.Example.EDU.cn ", "imap.example.edu.cn"},
      {"mail", "mail"},
      {"imap.example.edu.cn:993", nullptr},
      {"https://imap.example.edu.cn", nullptr},
      {"imap.example.edu.cn/path", nullptr},
      {"user@imap.example.edu.cn", nullptr},
      {"imap.example.edu.cn?x=1", nullptr},
      {"imap.example.edu.cn#top", nullptr},
      {"", nullptr},
      {"   ", nullptr},
      {"imap example", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    if (c.host) {
      EXPECT_EQ(mailHostSetting(QString::fromUtf8(c.value), name), QString::fromUtf8(c.host));
      // Accepted rows stop here; what follows expects an exception.
      continue;
    }
    try {
      mailHostSetting(QString::fromUtf8(c.value), name);
      ADD_FAILURE() << "accepted";
    } catch (const FormatError& refused) {
      // The setting name passed in must open the message, so that the reader knows which setting
      // to correct.
      EXPECT_EQ(refused.text(), QStringLiteral("ZOTA_MAIL_IMAP_HOST 必须是有效的邮件服务器主机名。"));
    }
  }
}

}  // namespace
}  // namespace zota
