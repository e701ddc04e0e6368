/*
 * Checks the mailbox name conversion in both directions against fixed pairs, then the fallback for
 * input that is not valid modified UTF-7.
 */
#include "app/mail/engine/mail_utf7.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

TEST(MailUtf7, RoundTripsNamesAsServersWriteThem) {
  const struct {
    const char* decoded;
    const char* encoded;
  } cases[] = {
      {"INBOX", "INBOX"},
      {"已发送", "&XfJT0ZAB-"},
      {"Tom & Jerry", "Tom &- Jerry"},
      {"~peter/mail/台北/日本語", "~peter/mail/&U,BTFw-/&ZeVnLIqe-"},
      {"草稿箱/2024", "&g0l6P3ux-/2024"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.decoded);
    EXPECT_EQ(encodeMailboxName(QString::fromUtf8(c.decoded)), QByteArray(c.encoded));
    EXPECT_EQ(decodeMailboxName(QByteArray(c.encoded)), QString::fromUtf8(c.decoded));
  }
}

TEST(MailUtf7, BrokenNamesComeBackAsTheirBytes) {
  // Each string breaks a different rule: no closing "-", a "!" outside the base64 alphabet, and
  // bytes above 0x7e.
  for (const char* broken : {"&unterminated", "&Jjo!-", "8bit-\xc3\xa9"}) {
    SCOPED_TRACE(broken);
    EXPECT_EQ(decodeMailboxName(QByteArray(broken)), QString::fromUtf8(broken));
  }
}

}  // namespace
}  // namespace zota
