// The portal layout script's call and the policy of a page outside the school systems.
#include "app/schoolweb/screens/official_web_page.h"

#include "app/ui/text/app_text.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace zota {
namespace {

QJsonObject configurationOf(const QString& call) {
  EXPECT_TRUE(call.startsWith(QStringLiteral("(function(c){})(")));
  EXPECT_TRUE(call.endsWith(QStringLiteral(");")));
  const QString object = call.mid(16).chopped(2);
  return QJsonDocument::fromJson(object.toUtf8()).object();
}

TEST(PortalLayoutScriptTest, TheConfigurationInItsOrderWithLabelsOnlyOutsideEnglish) {
  const QString script = QStringLiteral("(function(c){})");
  const QUrl base(QStringLiteral("https://Portal.School.test/wui/index.html?x=1"));
  const QString chinese = portalLayoutScript(script, QStringLiteral("a{b:\"c\"}"), base, true, false, AppText::chinese());
  const QString keys = chinese.mid(16);
  const QStringList order = {"\"origin\"", "\"enabled\"", "\"dark\"", "\"css\"", "\"labels\"", "\"expand\"",
                             "\"collapse\"", "\"more\""};
  qsizetype at = 0;
  for (const QString& key : order) {
    const qsizetype found = keys.indexOf(key, at);
    ASSERT_GE(found, at) << key.toStdString();
    at = found;
  }
  const QJsonObject zh = configurationOf(chinese);
  EXPECT_EQ(zh.value("origin").toString(), QStringLiteral("https://portal.school.test:443"));
  EXPECT_TRUE(zh.value("enabled").toBool());
  EXPECT_EQ(zh.value("css").toString(), QStringLiteral("a{b:\"c\"}"));
  EXPECT_EQ(zh.value("labels").toObject().value("My Schedule").toString(), QStringLiteral("我的课表"));
  EXPECT_EQ(zh.value("labels").toObject().size(), 6);
  EXPECT_EQ(zh.value("more").toString(), QStringLiteral("更多"));

  const QJsonObject en =
      configurationOf(portalLayoutScript(script, QString(), base, false, true, AppText(AppLocale{QStringLiteral("en"), {}, {}})));
  EXPECT_TRUE(en.value("labels").toObject().isEmpty());
  EXPECT_FALSE(en.value("enabled").toBool());
  EXPECT_TRUE(en.value("dark").toBool());
  EXPECT_EQ(en.value("expand").toString(), QStringLiteral("Expand"));
}

TEST(PortalLayoutScriptTest, APagePolicyOutsideTheSchoolSystemsKeepsToItsOrigin) {
  const WebViewPolicy outside = plainPagePolicy(QUrl(QStringLiteral("https://WWW.App.test/app-privacy.html")));
  EXPECT_EQ(outside.baseUrl, QStringLiteral("https://www.app.test:443"));
  EXPECT_EQ(outside.effectiveAllowedOrigins(), QStringList{QStringLiteral("https://www.app.test:443")});
  EXPECT_TRUE(outside.allowedDomains.isEmpty());
  EXPECT_TRUE(outside.cookies.isEmpty());
  EXPECT_TRUE(outside.useEphemeralSession);
}

}  // namespace
}  // namespace zota
