/*
 * Drives the prompt through a Navigator with one page beneath it and checks what the route
 * completes with. Window holds the navigator and records the completion, and its open method
 * returns the sheet once it's ready for input. The tests cover a typed text, an empty text, a
 * dismissal and the growth of the multi-line field.
 */
#include "app/ui/kit/text_prompt_sheet.h"

#include "app/ui/kit/editor_sheet.h"
#include "app/ui/kit/kit_icon_button.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/navigation/post_frame.h"
#include "app/ui/kit/primary_action_button.h"
#include "app/ui/kit/zota_sheet_header.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace zota {
namespace {

// maxLines keeps its default of 1, so this prompt uses a QLineEdit and Enter submits it.
const TextPromptOptions kLinkPrompt{.compactChrome = true,
                                    .title = QStringLiteral("插入链接"),
                                    .actionLabel = QStringLiteral("插入"),
                                    .hint = QStringLiteral("https://"),
                                    .fieldKey = QStringLiteral("compose-link-field"),
                                    .autofocus = true,
                                    .keyboard = TextPromptKeyboard::url};

// The page is pushed in the constructor because open uses the current route's content as the
// modal's context.
struct Window {
  Window() {
    navigator.resize(900, 700);
    navigator.pushPage(new QWidget, QStringLiteral("compose"));
    navigator.show();
    QApplication::processEvents();
  }
  TextPromptSheet* open(const TextPromptOptions& options) {
    route = showTextPromptSheet(navigator.currentRoute()->content(), options);
    QApplication::processEvents();
    // Runs the deferred autofocus, so a test can check focus and type as soon as open returns.
    flushPostFrameCallbacks();
    // completed tells a route that closed without a value from one that is still open; in both
    // cases result is an invalid QVariant.
    route->onCompleted(&navigator, [this](const QVariant& value) {
      completed = true;
      result = value;
    });
    return navigator.findChild<TextPromptSheet*>();
  }
  Navigator navigator;
  Route* route = nullptr;
  bool completed = false;
  QVariant result;
};

TEST(TextPromptSheetTest, LinkPromptOpensFocusedAndEnterClosesWithTheText) {
  Window window;
  TextPromptSheet* sheet = window.open(kLinkPrompt);
  ASSERT_NE(sheet, nullptr);
  QLineEdit* field = sheet->findChild<QLineEdit*>(QStringLiteral("compose-link-field"));
  ASSERT_NE(field, nullptr);
  EXPECT_TRUE(field->text().isEmpty());
  EXPECT_EQ(field->placeholderText(), QStringLiteral("https://"));
  EXPECT_TRUE(field->hasFocus());
  // The spaces at both ends are there to show that the text comes back exactly as typed.
  QTest::keyClicks(field, QStringLiteral(" https://zota.edu.cn "));
  QTest::keyClick(field, Qt::Key_Return);
  // No events are processed after the key press, so the route has to complete within the key
  // handling itself.
  ASSERT_TRUE(window.completed);
  EXPECT_EQ(window.result.toString(), QStringLiteral(" https://zota.edu.cn "));  // not trimmed
}

TEST(TextPromptSheetTest, TheActionSubmitsAnEmptyTextAndTheCloseButtonGivesNoResult) {
  {
    Window window;
    TextPromptSheet* sheet = window.open(kLinkPrompt);
    sheet->sheet()->action()->click();
    ASSERT_TRUE(window.completed);
    // Validity is the real check here: toString gives an empty string for an invalid QVariant too,
    // so the next comparison alone couldn't tell a submitted empty text from a dismissal.
    EXPECT_TRUE(window.result.isValid());
    EXPECT_EQ(window.result.toString(), QString());
  }
  {
    // A fresh window gives the second case a new route and cleared completion state.
    Window window;
    TextPromptSheet* sheet = window.open(kLinkPrompt);
    sheet->sheet()->header()->closeButton()->click();
    ASSERT_TRUE(window.completed);
    EXPECT_FALSE(window.result.isValid());
  }
}

TEST(TextPromptSheetTest, OnlineTextStartsWithThePagesTextAndEnterBreaksTheLine) {
  Window window;
  TextPromptSheet* sheet = window.open({.title = QStringLiteral("在线文本提交"),
                                        .actionLabel = QStringLiteral("提交"),
                                        .hint = QStringLiteral("输入你的作业文本内容"),
                                        .initialText = QStringLiteral("第一段"),
                                        .minLines = 6,
                                        .maxLines = 12});
  QPlainTextEdit* field = sheet->multiLineField();
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->toPlainText(), QStringLiteral("第一段"));
  EXPECT_EQ(sheet->keyboard(), TextPromptKeyboard::multiline);
  // The text has one line, but the minimum of 6 sets the height, so this is the smallest height
  // the field takes.
  const int sixLines = field->height();
  field->setFocus();
  field->moveCursor(QTextCursor::End);
  // Twenty breaks after the one initial paragraph make 21 lines, well past the maximum of 12. The
  // cursor was moved to the end so that the breaks follow the text.
  for (int line = 0; line < 20; ++line) QTest::keyClick(field, Qt::Key_Return);
  EXPECT_FALSE(window.completed);
  EXPECT_GT(field->height(), sixLines);
  const int twelveLines = field->height();
  QTest::keyClick(field, Qt::Key_Return);
  // The 22nd line is clamped to 12 as the 21st was, so the height stays put.
  EXPECT_EQ(field->height(), twelveLines);  // stops growing, scrolls
}

}  // namespace
}  // namespace zota
