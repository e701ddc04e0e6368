#include "app/mail/screens/reader/mail_link_policy.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

TEST(MailLinkPolicyTest, OnlyTheFirstLoadOfTheDocumentIsAllowed) {
  const MailLinkPlace place{mailDocumentUrlFor(QUrl(QStringLiteral("https://mail.school.test/webmail/"))),
                            QUrl(QStringLiteral("https://mail.school.test/webmail/"))};
  EXPECT_EQ(place.documentUrl, QUrl(QStringLiteral("zota-mail:/webmail/")));
  using P = QWebEnginePage;
  struct Row {
    const char* name;
    MailNavigation navigation;
    bool loaded;
    MailLinkDecision decision;
  };
  const Row rows[] = {
      {"first load", {place.documentUrl, P::NavigationTypeTyped, true}, false, MailLinkDecision::allow},
      {"second load", {place.documentUrl, P::NavigationTypeTyped, true}, true, MailLinkDecision::cancel},
      {"reload", {place.documentUrl, P::NavigationTypeReload, true}, true, MailLinkDecision::cancel},
      {"link to itself", {place.documentUrl, P::NavigationTypeLinkClicked, true}, false, MailLinkDecision::cancel},
      {"sub-frame", {place.documentUrl, P::NavigationTypeOther, false}, false, MailLinkDecision::cancel},
      {"redirect", {QUrl(QStringLiteral("https://x.test/")), P::NavigationTypeRedirect, true}, true,
       MailLinkDecision::cancel},
      {"other first load", {QUrl(QStringLiteral("https://x.test/")), P::NavigationTypeTyped, true}, false,
       MailLinkDecision::cancel},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(mailLinkPolicy(row.navigation, place, row.loaded), row.decision);
  }
}

TEST(MailLinkPolicyTest, WebLinksGoToTheBrowserAndNothingElseDoes) {
  const QUrl base(QStringLiteral("https://mail.school.test/webmail/"));
  const MailLinkPlace place{mailDocumentUrlFor(base), base};
  const MailLinkPlace noBase{mailDocumentUrlFor(QUrl()), QUrl()};
  struct Row {
    const char* url;
    bool mainFrameClick;
    const MailLinkPlace* place;
    std::optional<QString> target;
  };
  const Row rows[] = {
      {"https://example.test/a?b=1#c", true, &place, QStringLiteral("https://example.test/a?b=1#c")},
      {"HTTP://example.test/", true, &place, QStringLiteral("http://example.test/")},
      {"zota-mail:/webmail/read.jsp?id=7", true, &place, QStringLiteral("https://mail.school.test/webmail/read.jsp?id=7")},
      {"zota-mail:/top", true, &place, QStringLiteral("https://mail.school.test/top")},
      {"zota-mail:/webmail/#part2", true, &place, std::nullopt},
      {"zota-mail:/a", true, &noBase, std::nullopt},
      {"https://example.test/", false, &place, std::nullopt},
      {"mailto:a@b.test", true, &place, std::nullopt},
      {"tel:+861234", true, &place, std::nullopt},
      {"cid:part1", true, &place, std::nullopt},
      {"file:///etc/passwd", true, &place, std::nullopt},
      {"javascript:alert(1)", true, &place, std::nullopt},
      {"data:text/html,hi", true, &place, std::nullopt},
      {"https:", true, &place, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    const MailNavigation navigation{QUrl(QString::fromUtf8(row.url)),
                                    row.mainFrameClick ? QWebEnginePage::NavigationTypeLinkClicked
                                                       : QWebEnginePage::NavigationTypeTyped,
                                    true};
    const std::optional<QUrl> target = mailLinkBrowserTarget(navigation, *row.place);
    ASSERT_EQ(target.has_value(), row.target.has_value());
    if (target) {
      EXPECT_EQ(target->toString(), *row.target);
    }
  }
}

TEST(MailLinkPolicyTest, TheHandlerOpensOnlyCancelledWebLinks) {
  const QUrl base(QStringLiteral("https://mail.school.test/"));
  QList<QUrl> opened;
  const auto handler = openMailLinkExternally({mailDocumentUrlFor(base), base}, [&](const QUrl& url) {
    opened.append(url);
    return true;
  });
  EXPECT_TRUE(handler(QUrl(QStringLiteral("zota-mail:/")), QWebEnginePage::NavigationTypeTyped, true));
  EXPECT_FALSE(handler(QUrl(QStringLiteral("zota-mail:/")), QWebEnginePage::NavigationTypeTyped, true));
  EXPECT_FALSE(handler(QUrl(QStringLiteral("mailto:a@b.test")), QWebEnginePage::NavigationTypeLinkClicked, true));
  EXPECT_FALSE(handler(QUrl(QStringLiteral("https://x.test/")), QWebEnginePage::NavigationTypeLinkClicked, true));
  EXPECT_FALSE(handler(QUrl(QStringLiteral("https://y.test/")), QWebEnginePage::NavigationTypeRedirect, true));
  EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://x.test/"))});
}

}  // namespace
}  // namespace zota
