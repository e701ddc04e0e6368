#include "app/ui/kit/zota_choice_dialog.h"

#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_theme.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <optional>

namespace zota {
namespace {

// Every button shows its whole text, inside the dialog and over none of the others, in both languages
// and in a narrow window as in a wide one; pictures in ZOTA_BUILD_DIR/screenshots.
TEST(ZotaChoiceDialogTest, ButtonsNeverCutTheirTexts) {
  applyApplicationTheme(lightThemeData());  // the buttons' padding comes with the app's style sheet
  struct Row {
    const char* language;
    int windowWidth;
    std::optional<bool> stacked;  // none: whichever fits
  };
  for (const Row& row : {Row{"zh", 1280, false}, Row{"en", 1280, {}}, Row{"zh", 320, {}}, Row{"en", 320, true}}) {
    SCOPED_TRACE(std::string(row.language) + " " + std::to_string(row.windowWidth));
    AppTextScope::instance()->setApplicationAppText(AppText(AppLocale{QString::fromLatin1(row.language), {}, {}}));
    QWidget window;
    window.resize(row.windowWidth, 600);
    ZotaChoiceDialogSpec spec;
    spec.key = QStringLiteral("compose-exit");
    spec.title = QStringLiteral("保存草稿？");
    // The compose page's question, whose English texts are the longest of the app's choice dialogs.
    for (const char* label : {"不保存", "继续编辑", "保存并关闭"})
      spec.buttons << ZotaChoiceButton{QString::fromUtf8(label), QString::fromUtf8(label)};
    spec.buttons.last().style = ZotaButtonStyle::filled;
    QWidget* dialog = makeZotaChoiceDialog(spec, &window);
    auto* column = new QVBoxLayout(&window);
    column->addWidget(dialog, 0, Qt::AlignCenter);
    window.show();
    QApplication::processEvents();
    const QList<QPushButton*> buttons = dialog->findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 3);
    for (int i = 0; i < buttons.size(); ++i) {
      QPushButton* button = buttons[i];
      SCOPED_TRACE(button->text().toStdString());
      EXPECT_GE(button->width(), button->sizeHint().width());  // never squeezed below its text and padding
      EXPECT_TRUE(dialog->rect().contains(button->geometry()));
      for (int j = 0; j < i; ++j) EXPECT_FALSE(button->geometry().intersects(buttons[j]->geometry()));
    }
    if (row.stacked) {
      EXPECT_EQ(buttons[0]->y() != buttons[1]->y(), *row.stacked);
    }
    const QString folder = QDir(qEnvironmentVariable("ZOTA_BUILD_DIR", QDir::currentPath())).filePath("screenshots");
    QDir().mkpath(folder);
    EXPECT_TRUE(dialog->grab().save(
        QDir(folder).filePath(QStringLiteral("choice_dialog_%1_%2.png").arg(row.language).arg(row.windowWidth))));
  }
  AppTextScope::instance()->setApplicationAppText(AppText::chinese());
}

}  // namespace
}  // namespace zota
