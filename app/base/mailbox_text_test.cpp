#include "app/base/mailbox_text.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

TEST(MailboxTextTest, SplitsNameAndLowerCasedAddress) {
  const struct {
    QString text;
    QString name;
    QString address;
  } cases[] = {
      {QStringLiteral("  Li Ming <LiMing@Example.COM> "), QStringLiteral("Li Ming"), QStringLiteral("liming@example.com")},
      {QStringLiteral("\"Zhang, San\" <zs@example.com>"), QStringLiteral("Zhang, San"), QStringLiteral("zs@example.com")},
      {QStringLiteral("<only@example.com>"), QString(), QStringLiteral("only@example.com")},
      // Two mailboxes: the first one names the party.
      {QStringLiteral("A <a@example.com>, B <b@example.org>"), QStringLiteral("A"), QStringLiteral("a@example.com")},
      {QStringLiteral("Office jwc@Example.edu today"), QStringLiteral("Office  today"), QStringLiteral("jwc@example.edu")},
      {QStringLiteral("bare@example.com"), QString(), QStringLiteral("bare@example.com")},
      {QStringLiteral("  教务处  "), QStringLiteral("教务处"), QString()},
      {QStringLiteral("Name <not an address>"), QStringLiteral("Name <not an address>"), QString()},
      {QString(), QString(), QString()},
  };
  for (const auto& c : cases) {
    const MailboxText parsed = parseMailbox(c.text);
    EXPECT_EQ(parsed.displayName, c.name) << c.text.toStdString();
    EXPECT_EQ(parsed.address, c.address) << c.text.toStdString();
  }
}

// The mail tools' split: only a whole "name <address>" text is angled; both parsers stay, each where it is used.
TEST(MailboxTextTest, SplitMailSenderTakesOnlyAWholeAngledText) {
  const struct {
    QString text;
    QString name;
    QString address;
  } cases[] = {
      {QStringLiteral("  \"教务处\" <JWC@Zota.edu.cn> "), QStringLiteral("教务处"), QStringLiteral("jwc@zota.edu.cn")},
      {QStringLiteral("\"Zhang, San\"<zs@example.com>"), QStringLiteral("Zhang, San"), QStringLiteral("zs@example.com")},
      // One quote on each side at most, each dropped on its own.
      {QStringLiteral("\"\"Quoted\"\" <q@example.com>"), QStringLiteral("\"Quoted\""), QStringLiteral("q@example.com")},
      {QStringLiteral("\"Open <o@example.com>"), QStringLiteral("Open"), QStringLiteral("o@example.com")},
      // An undecoded encoded word stays as it came.
      {QStringLiteral("=?UTF-8?B?5pWZ5Yqh5aSE?= <jwc@zota.edu.cn>"), QStringLiteral("=?UTF-8?B?5pWZ5Yqh5aSE?="),
       QStringLiteral("jwc@zota.edu.cn")},
      {QStringLiteral("< Spaced@Example.com >"), QString(), QStringLiteral("spaced@example.com")},
      {QStringLiteral("Bare@Example.COM"), QString(), QStringLiteral("bare@example.com")},
      // Text after the mailbox, or an address among words, is no address here (parseMailbox would find one).
      {QStringLiteral("A <a@example.com> (office)"), QStringLiteral("A <a@example.com> (office)"), QString()},
      {QStringLiteral("Office jwc@example.edu"), QStringLiteral("Office jwc@example.edu"), QString()},
      {QStringLiteral("Broken <a<b@example.com>"), QStringLiteral("Broken <a"), QStringLiteral("b@example.com")},
      {QStringLiteral("Name <>"), QStringLiteral("Name <>"), QString()},
      {QStringLiteral("  教务处  "), QStringLiteral("教务处"), QString()},
      {QString(), QString(), QString()},
  };
  for (const auto& c : cases) {
    const MailboxText split = splitMailSender(c.text);
    EXPECT_EQ(split.displayName, c.name) << c.text.toStdString();
    EXPECT_EQ(split.address, c.address) << c.text.toStdString();
  }
}

}  // namespace
}  // namespace zota
