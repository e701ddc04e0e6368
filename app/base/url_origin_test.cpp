/*
 * Runs pairs of addresses through isSameWebOrigin and isSameOriginWithoutUserInfo, and single ones
 * through isHttpUrl. The rows centre on what may differ within one origin (letter case, a written
 * default port, the path) and what may not.
 */
#include "app/base/url_origin.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

TEST(UrlOriginTest, WebOriginsOfUrlTexts) {
  // The first row matches despite capitals, a written 443 and outer spaces. Rows with the same
  // text on both sides and false as the result show that equality is not enough: both must be http
  // or https with a host. Port 99999 exceeds 65535, which makes the URL invalid.
  const struct {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"https://LERNIO.example.edu:443/my/", " https://lernio.example.edu/course ", true},
      {"http://lernio.example.edu/", "http://lernio.example.edu:80/x", true},
      {"https://lernio.example.edu/", "http://lernio.example.edu/", false},
      {"https://lernio.example.edu:8443/", "https://lernio.example.edu/", false},
      {"https://files.lernio.example.edu/", "https://lernio.example.edu/", false},
      {"/pluginfile.php/1/a.pdf", "https://lernio.example.edu/", false},
      {"mailto:a@example.edu", "mailto:a@example.edu", false},
      {"ftp://lernio.example.edu/", "ftp://lernio.example.edu/", false},
      {"https://", "https://", false},
      {"https://lernio.example.edu:99999/", "https://lernio.example.edu/", false},
      {"not a url at all", "not a url at all", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isSameWebOrigin(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), c.same) << c.a << " / " << c.b;
  }
  EXPECT_TRUE(isHttpUrl(QUrl(QStringLiteral("HTTPS://a.example.edu"))));
  EXPECT_FALSE(isHttpUrl(QUrl(QStringLiteral("ftp://a.example.edu/"))));
  // The third slash already starts the path, so the host is empty.
  EXPECT_FALSE(isHttpUrl(QUrl(QStringLiteral("https:///path"))));
}

TEST(UrlOriginTest, OriginsWithoutUserInformation) {
  const QUrl base(QStringLiteral("https://lernio.example.edu"));
  // User information on the first URL alone causes a refusal, even when scheme, host and port
  // agree.
  const struct {
    const char* url;
    const char* origin;
    bool same;
  } cases[] = {
      {"https://Lernio.Example.edu:443/pluginfile.php/1/a.pdf", "https://lernio.example.edu", true},
      {"https://user@lernio.example.edu/pluginfile.php", "https://lernio.example.edu", false},
      {"https://user:pw@lernio.example.edu/", "https://lernio.example.edu", false},
      {"http://lernio.example.edu/", "https://lernio.example.edu", false},
      // Any scheme but https counts port 80 as its default here.
      {"ftp://lernio.example.edu/", "ftp://lernio.example.edu:80/", true},
      {"https://lernio.example.edu:444/", "https://lernio.example.edu", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isSameOriginWithoutUserInfo(QUrl(QString::fromUtf8(c.url)), QUrl(QString::fromUtf8(c.origin))), c.same)
        << c.url;
  }
  // The user information of the origin side does not count.
  EXPECT_TRUE(isSameOriginWithoutUserInfo(base, QUrl(QStringLiteral("https://u@lernio.example.edu"))));
}

}  // namespace
}  // namespace zota
