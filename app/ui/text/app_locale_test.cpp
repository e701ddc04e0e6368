/*
 * Checks tag parsing, the skipping of unreadable list entries, the replacement of deprecated
 * subtags and the joined name.
 */
#include "app/ui/text/app_locale.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

TEST(AppLocaleTest, ReadsTags) {
  struct Case {
    const char* tag;
    AppLocale expected;
  };
  // The rows cover both separators, a POSIX encoding and modifier, odd letter case, a numeric
  // region and an ignored variant. The last two have no readable language and give an empty
  // locale.
  const Case cases[] = {
      {"zh-Hant-HK", {"zh", "Hant", "HK"}}, {"zh_TW", {"zh", {}, "TW"}},     {"en", {"en", {}, {}}},
      {"zh_CN.UTF-8", {"zh", {}, "CN"}},    {"en_US@euro", {"en", {}, "US"}}, {"ZH-hans-sg", {"zh", "Hans", "SG"}},
      {"es-419", {"es", {}, "419"}},        {"de-CH-1996", {"de", {}, "CH"}}, {"", {}},
      {"1234", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AppLocale::fromTag(QString::fromUtf8(c.tag)), c.expected) << c.tag;
  }
  // The empty entry in the middle is dropped, leaving two.
  EXPECT_EQ(AppLocale::fromTags({"fr-FR", "", "zh-CN"}).size(), 2u);
}

TEST(AppLocaleTest, CanonicalFormReplacesDeprecatedSubtags) {
  EXPECT_EQ((AppLocale{"iw", {}, "IL"}.canonical()), (AppLocale{"he", {}, "IL"}));
  EXPECT_EQ((AppLocale{"pt", {}, "TP"}.canonical()), (AppLocale{"pt", {}, "TL"}));
  // Current subtags pass through unchanged, script included.
  EXPECT_EQ((AppLocale{"zh", "Hant", "TW"}.canonical()), (AppLocale{"zh", "Hant", "TW"}));
  EXPECT_EQ((AppLocale{"zh", "Hant", "TW"}.name()), QStringLiteral("zh_Hant_TW"));
  EXPECT_EQ((AppLocale{"en", {}, {}}.name()), QStringLiteral("en"));
}

}  // namespace
}  // namespace zota
