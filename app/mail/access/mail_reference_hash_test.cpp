#include "app/mail/access/mail_reference_hash.h"

#include "app/base/sha256.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

TEST(MailReferenceHash, PartsAreTrimmedLowerCasedAndJoinedByTheUnitSeparator) {
  EXPECT_EQ(stableReferenceHash({QStringLiteral("Mail"), QStringLiteral("INBOX")}),
            stableReferenceHash({QStringLiteral(" mail "), QStringLiteral("inbox")}));
  EXPECT_EQ(stableReferenceHash({QStringLiteral("a"), QStringLiteral("b")}), sha256Hex("a\x1f" "b"));
  EXPECT_NE(stableReferenceHash({QStringLiteral("ab")}), stableReferenceHash({QStringLiteral("a"), QStringLiteral("b")}));
  EXPECT_EQ(mailReferenceHash(MailFolder::trash, 42, 7), sha256Hex("mail\x1ftrash\x1f" "42\x1f" "7"));
  EXPECT_NE(mailReferenceHash(MailFolder::trash, 42, 7), mailReferenceHash(MailFolder::trash, 42, 8));
}

}  // namespace
}  // namespace zota
