// The course platform's jar as tables over URLs: what it stores, what it sends and what it exports.
#include "app/lernio/client/moodle_cookie_jar.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

using namespace std::chrono_literals;

const QUrl kBase(QStringLiteral("https://lernio.zota.edu.cn"));

QUrl url(const char* text) { return QUrl(QString::fromUtf8(text)); }

QList<SetCookie> setCookies(std::initializer_list<const char*> headers) {
  QList<SetCookie> cookies;
  for (const char* header : headers) cookies.append(*parseSetCookie(header));
  return cookies;
}

QStringList namesOf(const QList<WebCookie>& cookies) {
  QStringList names;
  for (const WebCookie& cookie : cookies) names.append(cookie.name + u'@' + cookie.domain + cookie.path);
  return names;
}

class MoodleCookieJarTest : public ::testing::Test {
 protected:
  FakeClock clock;
  MoodleCookieJar jar{QStringLiteral(" Lernio.ZOTA.edu.cn "), clock};
};

TEST_F(MoodleCookieJarTest, WhatIsStored) {
  const struct {
    const char* header;
    const char* requestUrl;
    const char* stored;  // name@domain+path, or empty when rejected
  } cases[] = {
      {"a=1", "https://lernio.zota.edu.cn/login/index.php", "a@lernio.zota.edu.cn/login"},
      {"b=1; Path=/my/", "https://LERNIO.zota.edu.cn/login/index.php", "b@lernio.zota.edu.cn/my/"},
      {"c=1; Path=relative", "https://lernio.zota.edu.cn/course/view.php", "c@lernio.zota.edu.cn/course"},
      {"d=1; Domain=..Lernio.Zota.edu.cn", "https://lernio.zota.edu.cn/", "d@lernio.zota.edu.cn/"},
      {"e=1; Domain=zota.edu.cn", "https://lernio.zota.edu.cn/", ""},      // a parent of the site domain
      {"f=1; Domain=other.edu.cn", "https://lernio.zota.edu.cn/", ""},     // an outside domain
      {"g=1; Domain=lernio.zota.edu.cn.", "https://lernio.zota.edu.cn/", ""},
      {"h=1", "https://sso.zota.edu.cn/cas/login", ""},                    // another host, after a redirect
      {"i=1", "http://lernio.zota.edu.cn/", ""},                           // another scheme
      {"j=1", "https://lernio.zota.edu.cn:8443/", ""},                     // another port
      {"k=1; Domain=", "https://lernio.zota.edu.cn/a/b", "k@lernio.zota.edu.cn/a"},
  };
  for (const auto& c : cases) {
    jar.clear();
    jar.store(setCookies({c.header}), url(c.requestUrl), kBase);
    const QStringList stored = namesOf(jar.cookies());
    EXPECT_EQ(stored.join(u','), QString::fromUtf8(c.stored)) << c.header << " from " << c.requestUrl;
  }
  jar.clear();
  jar.store(setCookies({"k=1; Domain="}), url("https://lernio.zota.edu.cn/"), kBase);
  EXPECT_TRUE(jar.cookies()[0].hostOnly);
  jar.store(setCookies({"d=1; Domain=lernio.zota.edu.cn"}), url("https://lernio.zota.edu.cn/"), kBase);
  EXPECT_FALSE(jar.cookies()[1].hostOnly);
}

TEST_F(MoodleCookieJarTest, ExpiredCookiesOnlyDelete) {
  const QUrl login = url("https://lernio.zota.edu.cn/");
  jar.store(setCookies({"s=1; Path=/", "t=1; Path=/", "u=1; Path=/", "v=1; Path=/x"}), login, kBase);
  jar.store(setCookies({"s=gone; Path=/; Max-Age=0", "t=gone; Path=/; Expires=Thu, 01 Jan 1970 00:00:01 GMT",
                        "v=gone; Path=/; Max-Age=0", "w=1; Max-Age=0"}),
            login, kBase);
  // v of path /x stays: only the same name, domain and path is deleted.
  EXPECT_EQ(namesOf(jar.cookies()), (QStringList{QStringLiteral("u@lernio.zota.edu.cn/"),
                                                 QStringLiteral("v@lernio.zota.edu.cn/x")}));
  jar.store(setCookies({"u=2; Path=/"}), login, kBase);
  ASSERT_EQ(jar.cookies().size(), 2);
  EXPECT_EQ(jar.cookies()[1].value, QStringLiteral("2"));
}

TEST_F(MoodleCookieJarTest, Selections) {
  jar.store(setCookies({"root=1; Path=/", "mis=1; Path=/mis", "deep=1; Path=/mis/a", "safe=1; Path=/; Secure",
                        "short=1; Path=/; Max-Age=10"}),
            url("https://lernio.zota.edu.cn/"), kBase);
  EXPECT_EQ(namesOf(jar.cookiesForUrl(url("https://lernio.zota.edu.cn/mis/a/b"), kBase)),
            (QStringList{QStringLiteral("deep@lernio.zota.edu.cn/mis/a"), QStringLiteral("mis@lernio.zota.edu.cn/mis"),
                         QStringLiteral("root@lernio.zota.edu.cn/"), QStringLiteral("safe@lernio.zota.edu.cn/"),
                         QStringLiteral("short@lernio.zota.edu.cn/")}));
  EXPECT_EQ(jar.cookieHeaderFor(url("https://lernio.zota.edu.cn/misc"), kBase),
            QStringLiteral("root=1; safe=1; short=1"));
  EXPECT_TRUE(jar.cookiesForUrl(url("https://other.zota.edu.cn/"), kBase).isEmpty());

  clock.advance(10s);
  EXPECT_EQ(jar.cookieHeaderFor(url("https://lernio.zota.edu.cn/"), kBase), QStringLiteral("root=1; safe=1"));
  EXPECT_EQ(jar.cookies().size(), 4);  // the expired one left the jar

  // Secure cookies never go over http, even to a site served that way.
  const QUrl plainBase(QStringLiteral("http://lernio.zota.edu.cn"));
  jar.store(setCookies({"plain=1; Path=/"}), url("http://lernio.zota.edu.cn/"), plainBase);
  EXPECT_EQ(jar.cookieHeaderFor(url("http://lernio.zota.edu.cn/"), plainBase), QStringLiteral("root=1; plain=1"));
}

TEST_F(MoodleCookieJarTest, ExportRanksOneCookiePerNameAndPath) {
  // A jar bounded by a wider site domain, so domain cookies of the parent are allowed.
  MoodleCookieJar wide(QStringLiteral("zota.edu.cn"), clock);
  const QUrl page = url("https://lernio.zota.edu.cn/my/");
  wide.store(setCookies({"a=parent; Domain=zota.edu.cn; Path=/", "a=domain; Domain=lernio.zota.edu.cn; Path=/",
                         "a=host; Path=/", "b=parent; Domain=zota.edu.cn; Path=/; SameSite=Lax",
                         "c=domain; Domain=lernio.zota.edu.cn; Path=/", "c=parent; Domain=zota.edu.cn; Path=/",
                         "d=x; Path=/my"}),
             page, kBase);
  const QList<WebCookie> exported = wide.exportWebCookies(page, kBase);
  ASSERT_EQ(exported.size(), 4);
  // Longest path first, then the order each name and path was met.
  EXPECT_EQ(exported[0].name, QStringLiteral("d"));
  EXPECT_EQ(exported[1].value, QStringLiteral("host"));
  EXPECT_TRUE(exported[1].hostOnly);
  EXPECT_EQ(exported[2].value, QStringLiteral("parent"));
  EXPECT_EQ(exported[2].domain, QStringLiteral("lernio.zota.edu.cn"));
  EXPECT_TRUE(exported[2].hostOnly);  // another domain than the host: set host-only in the web view
  EXPECT_EQ(exported[2].sameSite, QStringLiteral("lax"));
  EXPECT_EQ(exported[3].value, QStringLiteral("domain"));
  EXPECT_FALSE(exported[3].hostOnly);
}

}  // namespace
}  // namespace zota
