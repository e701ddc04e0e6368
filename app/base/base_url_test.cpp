/*
 * Pins down the trimming and the acceptance rules for base URLs with tables of written values.
 * Accepted values are compared with the exact text returned, and refused ones with the full error
 * message.
 */
#include "app/base/base_url.h"

#include "app/base/errors.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

TEST(BaseUrlTest, TrimTrailingSlashesRemovesBlanksThenEverySlashAtTheEnd) {
  EXPECT_EQ(trimTrailingSlashes(QStringLiteral("  https://a.example/x///  ")), QStringLiteral("https://a.example/x"));
  // Once the outer white space is gone only slashes remain, and removing them leaves an empty
  // text.
  EXPECT_EQ(trimTrailingSlashes(QStringLiteral("\t///\n")), QString());
  // White space is trimmed once, before the slashes, so a blank uncovered by removing the last
  // slash stays.
  EXPECT_EQ(trimTrailingSlashes(QStringLiteral("a/ /")), QStringLiteral("a/ "));
}

TEST(BaseUrlTest, AcceptsHttpsBaseUrlsAndReturnsThemTrimmedWithCaseAndPortKept) {
  const struct {
    const char* value;
    const char* expected;
  } cases[] = {
      {"  https://api.zotaqx.com///  ", "https://api.zotaqx.com"},
      {"https://api.zotaqx.com", "https://api.zotaqx.com"},
      {"https://Api.ZotaQX.com/v1/", "https://Api.ZotaQX.com/v1"},
      {"HTTPS://api.zotaqx.com", "HTTPS://api.zotaqx.com"},
      {"https://127.0.0.2:8443/base", "https://127.0.0.2:8443/base"},
      {"https://[::1]:443", "https://[::1]:443"},
  };
  // The value is streamed into the failure text to show which row broke.
  for (const auto& c : cases) {
    EXPECT_EQ(requireHttpsBaseUrl(QString::fromUtf8(c.value), QStringLiteral("SYNC_SERVICE_BASE_URL")),
              QString::fromUtf8(c.expected))
        << c.value;
  }
}

TEST(BaseUrlTest, RefusesWithTheSettingNameInTheMessage) {
  for (const char* value : {"http://api.zotaqx.com", "ftp://api.zotaqx.com", "https://user@api.zotaqx.com",
                            "https://user:pw@api.zotaqx.com", "https://@api.zotaqx.com", "https://api.zotaqx.com?",
                            "https://api.zotaqx.com/?a=1", "https://api.zotaqx.com/#top", "https://api.zotaqx.com/a#",
                            "https:///path", "https://", "", "   ", "api.zotaqx.com", "https:api.zotaqx.com",
                            "https://api.zotaqx.com:99999", "https://exa mple.com"}) {
    try {
      requireHttpsBaseUrl(QString::fromUtf8(value), QStringLiteral("LERNIO_BASE_URL"));
      // Reached only when nothing was thrown; without it a wrongly accepted value would pass
      // unnoticed.
      ADD_FAILURE() << "accepted: " << value;
    } catch (const FormatError& error) {
      EXPECT_EQ(error.text(), QStringLiteral("LERNIO_BASE_URL 必须是没有用户信息、查询参数或片段的有效 HTTPS Base URL。"));
    }
  }
}

}  // namespace
}  // namespace zota
