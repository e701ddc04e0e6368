#include "app/mail/screens/mailbox/mail_search_scope_panel.h"

#include "app/mail/listing/mailbox_queries.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_theme.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <optional>

namespace zota {
namespace {

// Every scope chip shows its whole label, in the 260 px desktop popover as in the narrow block, in both
// languages, and a click on one reports its scope; pictures in ZOTA_BUILD_DIR/screenshots/mailbox.
TEST(MailSearchScopePanelTest, TheChipsFitTheirLabelsAndAClickChoosesOne) {
  struct Row {
    const char* language;
    bool desktop;
    bool dark;
  };
  const QString folder =
      QDir(qEnvironmentVariable("ZOTA_BUILD_DIR", QDir::currentPath())).filePath(QStringLiteral("screenshots/mailbox"));
  QDir().mkpath(folder);
  for (const Row& row : {Row{"zh", true, false}, Row{"en", true, false}, Row{"en", true, true}, Row{"zh", false, true},
                         Row{"en", false, false}}) {
    const QString name = QStringLiteral("search_scopes_%1_%2_%3")
                             .arg(row.desktop ? "desktop" : "narrow", QString::fromLatin1(row.language),
                                  row.dark ? "dark" : "light");
    SCOPED_TRACE(name.toStdString());
    applyApplicationTheme(row.dark ? darkThemeData() : lightThemeData());
    AppTextScope::instance()->setApplicationAppText(AppText(AppLocale{QString::fromLatin1(row.language), {}, {}}));
    std::optional<MailSearchScope> chosen;
    QWidget window;
    window.setAutoFillBackground(true);
    window.resize(row.desktop ? 300 : 360, 320);
    auto* column = new QVBoxLayout(&window);
    auto* panel = new MailSearchScopePanel(row.desktop, {.scopeChosen = [&](MailSearchScope scope) { chosen = scope; }},
                                           &window);
    column->addWidget(panel, 0, row.desktop ? Qt::AlignTop | Qt::AlignLeft : Qt::AlignTop);
    column->addStretch(1);
    panel->render(MailSearchScope::from, QString(), QString());
    window.show();
    QApplication::processEvents();
    QList<QToolButton*> chips;
    for (QToolButton* chip : panel->findChildren<QToolButton*>())
      if (chip->objectName().startsWith(QStringLiteral("mail-search-scope-"))) chips << chip;
    ASSERT_EQ(chips.size(), 3);
    for (int i = 0; i < chips.size(); ++i) {
      QToolButton* chip = chips[i];
      SCOPED_TRACE(chip->text().toStdString());
      EXPECT_GE(chip->width(), chip->sizeHint().width());  // never squeezed below its label
      EXPECT_TRUE(panel->rect().contains(QRect(chip->mapTo(panel, QPoint(0, 0)), chip->size())));
      EXPECT_LT(chip->mapTo(panel, QPoint(0, chip->height())).y(), panel->addressField()->mapTo(panel, QPoint(0, 0)).y());
      for (int j = 0; j < i; ++j) EXPECT_FALSE(chip->geometry().intersects(chips[j]->geometry()));
    }
    EXPECT_TRUE(window.grab().save(QDir(folder).filePath(name + QStringLiteral(".png"))));
    QToolButton* subject = panel->findChild<QToolButton*>(QStringLiteral("mail-search-scope-subject"));
    ASSERT_NE(subject, nullptr);
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, subject->mapTo(&window, subject->rect().center()));
    EXPECT_EQ(chosen, MailSearchScope::subject);
  }
  AppTextScope::instance()->setApplicationAppText(AppText::chinese());
  applyApplicationTheme(lightThemeData());
}

}  // namespace
}  // namespace zota
