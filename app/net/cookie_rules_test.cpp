#include "app/net/cookie_rules.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

using namespace std::chrono;

Instant at(int year, unsigned month, unsigned day, int hour, int minute, int second) {
  return Instant(sys_days(std::chrono::year(year) / std::chrono::month(month) / std::chrono::day(day))) + hours(hour) +
         minutes(minute) + seconds(second);
}

TEST(CookieRulesTest, DomainAndPathMatching) {
  EXPECT_TRUE(isDomainOrSubdomain(QStringLiteral("lernio.zota.edu.cn"), QStringLiteral("zota.edu.cn")));
  EXPECT_TRUE(isDomainOrSubdomain(QStringLiteral("zota.edu.cn"), QStringLiteral("zota.edu.cn")));
  EXPECT_FALSE(isDomainOrSubdomain(QStringLiteral("notzota.edu.cn"), QStringLiteral("zota.edu.cn")));
  EXPECT_FALSE(isDomainOrSubdomain(QStringLiteral("edu.cn"), QStringLiteral("zota.edu.cn")));

  const struct {
    const char* request;
    const char* cookie;
    bool matches;
  } paths[] = {
      {"/mis", "/mis", true},       {"/mis/a", "/mis", true}, {"/misc", "/mis", false}, {"/mis/", "/mis/", true},
      {"/mis/x", "/mis/", true},    {"", "/", true},          {"/", "/mis", false},    {"/a", "/", true},
  };
  for (const auto& c : paths) {
    EXPECT_EQ(cookiePathMatches(QString::fromUtf8(c.request), QString::fromUtf8(c.cookie)), c.matches)
        << c.request << " " << c.cookie;
  }

  const struct {
    const char* url;
    const char* path;
  } defaults[] = {
      {"https://a.edu", "/"},           {"https://a.edu/", "/"},           {"https://a.edu/login", "/"},
      {"https://a.edu/login/index.php", "/login"}, {"https://a.edu/a/b/", "/a/b"},
  };
  for (const auto& c : defaults) EXPECT_EQ(defaultCookiePath(QUrl(QString::fromUtf8(c.url))), QString::fromUtf8(c.path)) << c.url;
}

TEST(CookieRulesTest, SetCookieHeaders) {
  const Instant now = at(2026, 12, 16, 8, 0, 0);
  const std::optional<SetCookie> full = parseSetCookie(
      " MoodleSession = abc=def ; Path=/ ; Domain=.Lernio.edu ; Secure; HttpOnly; SameSite=None; Max-Age=60;"
      " Expires=Wed, 21 Oct 2015 07:28:00 GMT");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->name, QStringLiteral("MoodleSession"));
  EXPECT_EQ(full->value, QStringLiteral("abc=def"));
  EXPECT_EQ(full->domain, QStringLiteral(".Lernio.edu"));
  EXPECT_EQ(full->path, QStringLiteral("/"));
  EXPECT_TRUE(full->secure);
  EXPECT_TRUE(full->httpOnly);
  EXPECT_EQ(full->sameSite, QStringLiteral("None"));
  // Max-Age wins over Expires in either order.
  EXPECT_EQ(full->expiryFrom(now), now + seconds(60));
  EXPECT_EQ(parseSetCookie("a=b; Max-Age=60; Expires=Wed, 21 Oct 2015 07:28:00 GMT")->expiryFrom(now), now + seconds(60));
  EXPECT_EQ(parseSetCookie("a=b; Expires=Wed, 21 Oct 2015 07:28:00 GMT")->expiryFrom(now), at(2015, 10, 21, 7, 28, 0));
  EXPECT_LE(*parseSetCookie("a=b; Max-Age=0")->expiryFrom(now), now);
  EXPECT_LE(*parseSetCookie("a=b; max-age=-5")->expiryFrom(now), now);
  // An unreadable Max-Age or Expires is ignored; so are unknown attributes.
  EXPECT_EQ(parseSetCookie("a=b; Max-Age=1x; Expires=soon; Priority=High")->expiryFrom(now), std::nullopt);
  EXPECT_EQ(parseSetCookie("a=b; Max-Age=99999999999999999999")->expiryFrom(now) > now, true);
  EXPECT_EQ(parseSetCookie("a=")->value, QString());
  EXPECT_FALSE(parseSetCookie("novalue"));
  EXPECT_FALSE(parseSetCookie("=b; Path=/"));
  EXPECT_FALSE(parseSetCookie("novalue; a=b"));

  // Qt joins repeated Set-Cookie headers with newlines.
  const HttpHeaders headers{{"Content-Type", "text/html"}, {"set-cookie", "a=1; Path=/\nbroken\nb=2"},
                            {"Set-Cookie", "c=3"}};
  const QList<SetCookie> cookies = parseSetCookieHeaders(headers);
  ASSERT_EQ(cookies.size(), 3);
  EXPECT_EQ(cookies[1].name, QStringLiteral("b"));
  EXPECT_EQ(cookies[2].value, QStringLiteral("3"));
}

TEST(CookieRulesTest, CookieDates) {
  const struct {
    const char* text;
    std::optional<Instant> expected;
  } cases[] = {
      {"Wed, 21 Oct 2015 07:28:00 GMT", at(2015, 10, 21, 7, 28, 0)},
      {"Wednesday, 21-Oct-15 07:28:00 GMT", at(2015, 10, 21, 7, 28, 0)},
      {"Wed Oct 21 07:28:00 2015", at(2015, 10, 21, 7, 28, 0)},
      {"21 october 1999 7:8:9", at(1999, 10, 21, 7, 8, 9)},
      {"Thu, 01 Jan 1970 00:00:00 GMT", at(1970, 1, 1, 0, 0, 0)},
      {"Wed, 31 Feb 2015 07:28:00 GMT", std::nullopt},
      {"Wed, 21 Oct 2015 24:00:00 GMT", std::nullopt},
      {"Wed, 21 Oct 1600 07:28:00 GMT", std::nullopt},
      {"Wed, 21 Oct 2015 GMT", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseCookieDate(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace zota
