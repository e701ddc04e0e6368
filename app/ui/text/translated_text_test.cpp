#include "app/ui/text/translated_text.h"

#include "app/ui/text/app_text_scope.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QRegularExpression>
#include <QWidget>
#include <gtest/gtest.h>

namespace zota {
namespace {

const AppText kEnglish(AppLocale{"en", {}, {}});
const AppText kTraditional(AppLocale{"zh", {}, "TW"});
const AppText kSimplified(AppLocale{"zh", {}, "CN"});

// The application-wide scope is process state; every test leaves it simplified.
class TranslatedTextTest : public ::testing::Test {
 protected:
  void TearDown() override { AppTextScope::instance()->setApplicationAppText(kSimplified); }
};

TEST_F(TranslatedTextTest, WithoutAnyScopeTextsAreChinese) {
  // Runs first in this program: no application scope has been installed yet.
  if (AppTextScope::instance()->applicationAppText()) GTEST_SKIP() << "the application scope is already set";
  TranslatedText label(QStringLiteral("Sign In"));
  EXPECT_EQ(label.text(), QStringLiteral("登录"));
  EXPECT_EQ(appTextOf(nullptr), AppText::chinese());
}

TEST_F(TranslatedTextTest, EveryExistingTextFollowsALanguageChange) {
  AppTextScope::instance()->setApplicationAppText(kSimplified);
  QWidget window;
  auto* nested = new QWidget(&window);
  auto* title = new TranslatedText(QStringLiteral("首页"), nested);
  title->setObjectName(QStringLiteral("home-title"));
  QDialog dialog(&window);  // a window of its own with a parent window
  auto* dialogText = new TranslatedText(QStringLiteral("确定"), &dialog);
  TranslatedText orphan(QStringLiteral("邮箱"));  // a top-level label
  EXPECT_EQ(title->text(), QStringLiteral("首页"));

  int titleChanges = 0;
  QObject listener;
  QObject::connect(AppTextScope::instance(), &AppTextScope::appTextChanged, &listener,
                   [&](const AppText& appText) { titleChanges += appText == kEnglish; });
  AppTextScope::instance()->setApplicationAppText(kEnglish);
  EXPECT_EQ(title->text(), QStringLiteral("Home"));
  EXPECT_EQ(dialogText->text(), QStringLiteral("Confirm"));
  EXPECT_EQ(orphan.text(), QStringLiteral("Mail"));
  EXPECT_EQ(titleChanges, 1);

  AppTextScope::instance()->setApplicationAppText(kTraditional);
  EXPECT_EQ(title->text(), QStringLiteral("首頁"));
  EXPECT_EQ(title->sourceText(), QStringLiteral("首页"));

  // A text created later starts in the language in force.
  TranslatedText late(QStringLiteral("课表"));
  EXPECT_EQ(late.text(), QStringLiteral("課表"));
}

TEST_F(TranslatedTextTest, LocalScopeAndReparenting) {
  AppTextScope::instance()->setApplicationAppText(kSimplified);
  QWidget window;
  auto* englishPanel = new QWidget(&window);
  auto* label = new TranslatedText(QStringLiteral("错误"), &window);
  EXPECT_EQ(label->text(), QStringLiteral("错误"));
  setLocalAppText(englishPanel, kEnglish);
  label->setParent(englishPanel);
  EXPECT_EQ(label->text(), QStringLiteral("Error"));
  AppTextScope::instance()->setApplicationAppText(kTraditional);
  EXPECT_EQ(label->text(), QStringLiteral("Error"));
}

TEST_F(TranslatedTextTest, ShowsPlainTextOnly) {
  AppTextScope::instance()->setApplicationAppText(kEnglish);
  TranslatedText label(QStringLiteral("下载完成：<b>x</b>.pdf"));
  EXPECT_EQ(label.textFormat(), Qt::PlainText);
  EXPECT_EQ(label.text(), QStringLiteral("Download complete: <b>x</b>.pdf"));
}

TEST_F(TranslatedTextTest, ElisionAndLineLimit) {
  AppTextScope::instance()->setApplicationAppText(kEnglish);
  TranslatedText label(QStringLiteral("You are leaving for a long journey across many pages of text"));
  label.setElideMode(Qt::ElideRight);
  label.show();
  label.resize(120, 40);
  EXPECT_TRUE(label.text().endsWith(QStringLiteral("…")));
  EXPECT_EQ(label.translatedText(), label.sourceText());
  label.resize(2000, 40);
  EXPECT_EQ(label.text(), label.sourceText());

  label.setWordWrap(true);
  label.setMaximumLines(2);
  label.resize(120, 200);
  EXPECT_EQ(label.text().count(u'\n'), 1);
  EXPECT_TRUE(label.text().endsWith(QStringLiteral("…")));
}

bool showsColour(QWidget* widget, const QColor& colour) {
  const QImage image = widget->grab().toImage();
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixelColor(x, y) == colour) return true;
    }
  }
  return false;
}

TEST_F(TranslatedTextTest, TextStyleFollowsTheTheme) {
  QWidget window;
  applyAppTheme(&window, lightThemeData());
  auto* label = new TranslatedText(QStringLiteral("首页"), &window);
  label->setTextStyle(AppTextStyle::titleLarge);
  window.show();
  EXPECT_EQ(label->font().pixelSize(), 20);
  EXPECT_TRUE(showsColour(label, lightAppThemeTokens().textPrimary));
  applyAppTheme(&window, darkThemeData());
  EXPECT_TRUE(showsColour(label, darkAppThemeTokens().textPrimary));
  EXPECT_FALSE(showsColour(label, lightAppThemeTokens().textPrimary));
}

TEST_F(TranslatedTextTest, QtsOwnFileDialogFollowsTheInterfaceLanguage) {
  // The dialog a web page's file input opens is Qt's own: its texts come from Qt's translations.
  auto lookInText = [] {
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    auto* label = dialog.findChild<QLabel*>(QStringLiteral("lookInLabel"));
    return label ? label->text() : QString();
  };
  AppTextScope::instance()->setApplicationAppText(kEnglish);
  EXPECT_EQ(lookInText(), QStringLiteral("Look in:"));
  AppTextScope::instance()->setApplicationAppText(kSimplified);
  const QString simplified = lookInText();
  EXPECT_NE(simplified, QStringLiteral("Look in:"));
  EXPECT_TRUE(simplified.contains(QRegularExpression(QStringLiteral("\\p{Han}")))) << simplified.toStdString();
  AppTextScope::instance()->setApplicationAppText(kTraditional);
  EXPECT_TRUE(lookInText().contains(QRegularExpression(QStringLiteral("\\p{Han}"))));
  AppTextScope::instance()->setApplicationAppText(kEnglish);
  EXPECT_EQ(lookInText(), QStringLiteral("Look in:"));
}

}  // namespace
}  // namespace zota
