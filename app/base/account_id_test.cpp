#include "app/base/account_id.h"

#include "app/base/sha256.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

TEST(AccountIdTest, AccountDigestIgnoresBlanksAndLetterCase) {
  EXPECT_EQ(accountDigest(u"  Alice@Example.EDU \n"), accountDigest(u"alice@example.edu"));
  EXPECT_EQ(accountDigest(u"alice"), sha256Hex("alice"));
  EXPECT_EQ(accountDigest(u"alice").size(), 64);
}

TEST(AccountIdTest, AccountKeyIsNoneForNoAccountOrABlankOne) {
  EXPECT_EQ(normalizeAccountId(u"\t Alice@Example.EDU "), "alice@example.edu");
  EXPECT_EQ(accountKeyOf(QStringLiteral(" S123 ")), QStringLiteral("s123"));
  EXPECT_EQ(accountKeyOf(std::nullopt), std::nullopt);
  EXPECT_EQ(accountKeyOf(QString()), std::nullopt);
  EXPECT_EQ(accountKeyOf(QStringLiteral(" \n ")), std::nullopt);
}

}  // namespace
}  // namespace zota
