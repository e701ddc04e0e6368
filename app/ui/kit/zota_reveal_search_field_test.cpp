/*
 * Drives the search field in a real window with synthetic keys, clicks and focus changes, and
 * checks its state, its signals and whether the route may pop. Most cases use a fixture with
 * animations off, so progress jumps to 0 or 1 within the call and can be compared exactly. Focus
 * requested by expandSearchField(true) is deferred, so those cases flush the pending callbacks
 * before typing or checking the focus.
 */
#include "app/ui/kit/zota_reveal_search_field.h"

#include "app/ui/theme/app_accessibility_features.h"
#include "app/ui/kit/kit_icon_button.h"
#include "app/ui/navigation/post_frame.h"
#include "app/ui/state/widget_scope.h"
#include "testing/wait_until.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace zota {
namespace {

// A shown window holding the field, with animations off unless asked for.
struct Fixture {
  explicit Fixture(ZotaRevealSearchOptions options, bool animations = false) {
    window.resize(600, 120);
    // Provided before the field is created, because the field looks up the accessibility setting
    // through its place in the widget tree.
    provideScope(&window, AppAccessibilityFeatures{.disableAnimations = !animations});
    auto* layout = new QVBoxLayout(&window);
    // A second focus target, added first, so that a case can move the focus away from the search
    // field within the same window.
    other = new QLineEdit(&window);
    layout->addWidget(other);
    // The collapsed width depends on the label, so cases that give none share one short text.
    options.collapsedLabel = options.collapsedLabel.isEmpty() ? QStringLiteral("搜索") : options.collapsedLabel;
    field = new ZotaRevealSearchField(std::move(options), &window);
    layout->addWidget(field);
    window.show();
    QApplication::processEvents();
    window.activateWindow();
  }
  QWidget window;
  QLineEdit* other;
  ZotaRevealSearchField* field;
};

TEST(ZotaRevealSearchFieldTest, EscapeClearsReportsEmptyTextAndCollapses) {
  Fixture f({.expandedHint = QStringLiteral("搜索邮件")});
  QSignalSpy changed(f.field, &ZotaRevealSearchField::textChanged);
  QSignalSpy collapsed(f.field, &ZotaRevealSearchField::collapsed);
  f.field->expandSearchField(true);
  // Runs the deferred focus request; without it the edit would not have the focus yet.
  flushPostFrameCallbacks();
  ASSERT_TRUE(f.field->isExpanded());
  EXPECT_EQ(f.field->progress(), 1.0);
  QTest::keyClicks(f.field->lineEdit(), QStringLiteral("abc"));
  // One signal for each typed character. The collapse then adds a fourth, carrying the empty text.
  ASSERT_EQ(changed.size(), 3);

  QTest::keyClick(f.field->lineEdit(), Qt::Key_Escape);
  EXPECT_FALSE(f.field->isExpanded());
  EXPECT_EQ(f.field->progress(), 0.0);
  EXPECT_TRUE(f.field->lineEdit()->text().isEmpty());
  EXPECT_FALSE(f.field->lineEdit()->hasFocus());
  ASSERT_EQ(changed.size(), 4);
  EXPECT_EQ(changed.last()[0].toString(), QString());
  EXPECT_EQ(collapsed.size(), 1);

  // Escape in a collapsed field is not the field's: nothing changes, nothing is reported.
  QTest::keyClick(f.field->lineEdit(), Qt::Key_Escape);
  EXPECT_EQ(collapsed.size(), 1);
}

TEST(ZotaRevealSearchFieldTest, EscapeOnlyUnfocusesAFieldThatKeepsItsText) {
  Fixture f({.expandedHint = QStringLiteral("搜索"), .escapeKeepsText = true});
  QSignalSpy changed(f.field, &ZotaRevealSearchField::textChanged);
  f.field->expandSearchField(true);
  flushPostFrameCallbacks();
  QTest::keyClicks(f.field->lineEdit(), QStringLiteral("ab"));
  QTest::keyClick(f.field->lineEdit(), Qt::Key_Escape);
  EXPECT_TRUE(f.field->isExpanded());
  EXPECT_EQ(f.field->lineEdit()->text(), QStringLiteral("ab"));
  EXPECT_FALSE(f.field->lineEdit()->hasFocus());
  // Still the two typed characters: dropping the focus clears nothing, so no empty text is
  // reported.
  EXPECT_EQ(changed.size(), 2);

  // Empty, it closes as any field does.
  f.field->lineEdit()->setFocus();
  // clear() from code is not a user edit, and the field stays expanded until the button is
  // clicked.
  f.field->lineEdit()->clear();
  f.field->cancelButton()->click();
  EXPECT_FALSE(f.field->isExpanded());
}

// The directory's field: Escape keeps the query, the cancel button clears it at the first click.
TEST(ZotaRevealSearchFieldTest, AClickOnCancelClearsAFieldThatKeepsItsTextOnEscape) {
  Fixture f({.expandedHint = QStringLiteral("搜索"), .pinnedOpen = true, .collapseOnBlur = true, .escapeKeepsText = true});
  // Real clicks move the focus here, and a widget reports having it only in the active window.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&f.window));
  QSignalSpy changed(f.field, &ZotaRevealSearchField::textChanged);
  QTest::mouseClick(f.field->lineEdit(), Qt::LeftButton);
  flushPostFrameCallbacks();
  // The keys go to whichever widget has the focus, so the text check below also proves that the
  // click focused the edit.
  QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("wang"));
  ASSERT_EQ(f.field->lineEdit()->text(), QStringLiteral("wang"));
  QWidget* cancel = f.field->cancelButton();
  // The press takes a route of its own: even with escapeKeepsText set, the button's action calls
  // collapseSearchField() directly and the text goes.
  QTest::mouseClick(cancel, Qt::LeftButton, {}, cancel->rect().center());
  EXPECT_TRUE(f.field->lineEdit()->text().isEmpty());
  ASSERT_FALSE(changed.isEmpty());
  EXPECT_EQ(changed.last().at(0).toString(), QString());
  // Pinned open, the collapse drops text and focus but not the expanded state.
  EXPECT_TRUE(f.field->isExpanded());
  // The × goes with the text and the focus: an open, empty field has nothing to close.
  EXPECT_FALSE(cancel->isVisible());
  QTest::mouseClick(f.field->lineEdit(), Qt::LeftButton);
  flushPostFrameCallbacks();
  EXPECT_TRUE(cancel->isVisible());
  QTest::mouseClick(f.other, Qt::LeftButton);
  EXPECT_FALSE(cancel->isVisible());
  // Text alone brings the button back, although the focus is still in the other edit.
  f.field->lineEdit()->setText(QStringLiteral("restored"));
  EXPECT_TRUE(cancel->isVisible());
}

TEST(ZotaRevealSearchFieldTest, PinnedOpenStaysOpenAndEmptyOnEscape) {
  Fixture f({.pinnedOpen = true});
  EXPECT_TRUE(f.field->isExpanded());
  f.field->lineEdit()->setFocus();
  QTest::keyClicks(f.field->lineEdit(), QStringLiteral("kebiao"));
  // A pinned field is expanded all the time, so it is the text and the focus that block the pop
  // here. Escape removes both, and the pop is allowed again below.
  EXPECT_FALSE(f.field->canPopRoute());
  QTest::keyClick(f.field->lineEdit(), Qt::Key_Escape);
  EXPECT_TRUE(f.field->isExpanded());
  EXPECT_EQ(f.field->progress(), 1.0);
  EXPECT_TRUE(f.field->lineEdit()->text().isEmpty());
  EXPECT_TRUE(f.field->canPopRoute());
}

// A field that holds text before its first frame is open from that frame on, without an opening animation.
TEST(ZotaRevealSearchFieldTest, TextBeforeTheFirstFrameOpensItWithoutAnimation) {
  // Built by hand because the fixture shows its window before a test can set any text.
  QWidget window;
  window.resize(600, 120);
  provideScope(&window, AppAccessibilityFeatures{.disableAnimations = false});
  auto* layout = new QVBoxLayout(&window);
  layout->addWidget(new QLineEdit(&window));  // the window's first focus goes there
  ZotaRevealSearchOptions options;
  options.collapsedLabel = QStringLiteral("搜索");
  auto* field = new ZotaRevealSearchField(std::move(options), &window);
  layout->addWidget(field);
  // The field is not visible yet, so it takes progress 1 directly although animations are on.
  field->lineEdit()->setText(QStringLiteral("高等数学"));
  window.show();
  QApplication::processEvents();
  EXPECT_TRUE(field->isExpanded());
  EXPECT_EQ(field->progress(), 1.0);
  EXPECT_FALSE(field->lineEdit()->hasFocus());
}

TEST(ZotaRevealSearchFieldTest, TextFromTheControllerExpandsWithoutFocus) {
  Fixture f({});
  QSignalSpy changed(f.field, &ZotaRevealSearchField::textChanged);
  f.other->setFocus();
  f.field->lineEdit()->setText(QStringLiteral("恢复的查询"));
  flushPostFrameCallbacks();
  EXPECT_TRUE(f.field->isExpanded());
  EXPECT_FALSE(f.field->lineEdit()->hasFocus());
  EXPECT_TRUE(changed.isEmpty());  // not a user edit
  EXPECT_FALSE(f.field->canPopRoute());
  // Stands for a back press the route refused: it clears the restored text and closes the field,
  // after which the route may pop.
  f.field->handleBackRefused();
  EXPECT_FALSE(f.field->isExpanded());
  EXPECT_TRUE(f.field->canPopRoute());
}

// Each row gives the typed text, the keep option, and the state and text expected after Return.
// The blank row shows that spaces alone are not kept even with the option on.
TEST(ZotaRevealSearchFieldTest, SubmitKeepsANonBlankQueryAndCollapsesABlankOne) {
  struct Case {
    const char* text;
    bool keepText;
    bool expandedAfter;
    const char* textAfter;
  } cases[] = {
      {"library", true, true, "library"},
      {"   ", true, false, ""},
      {"library", false, false, ""},
  };
  for (const Case& c : cases) {
    Fixture f({.keepTextOnSubmit = c.keepText});
    QSignalSpy submitted(f.field, &ZotaRevealSearchField::submitted);
    f.field->expandSearchField(true);
    flushPostFrameCallbacks();
    QTest::keyClicks(f.field->lineEdit(), QString::fromUtf8(c.text));
    QTest::keyClick(f.field->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(f.field->isExpanded(), c.expandedAfter) << c.text << c.keepText;
    EXPECT_EQ(f.field->lineEdit()->text(), QString::fromUtf8(c.textAfter));
    EXPECT_FALSE(f.field->lineEdit()->hasFocus());
    ASSERT_EQ(submitted.size(), 1);
    // The signal carries the text as typed, untrimmed, even in the rows where the field has been
    // cleared by then.
    EXPECT_EQ(submitted[0][0].toString(), QString::fromUtf8(c.text));
  }
}

TEST(ZotaRevealSearchFieldTest, BlurCollapsesOnlyWhenAsked) {
  for (bool collapseOnBlur : {false, true}) {
    Fixture f({.collapseOnBlur = collapseOnBlur});
    f.field->expandSearchField(true);
    flushPostFrameCallbacks();
    ASSERT_TRUE(f.field->lineEdit()->hasFocus());
    // Moving the focus delivers FocusOut within this call, so the state can be checked on the next
    // line with no waiting.
    f.other->setFocus();
    EXPECT_EQ(f.field->isExpanded(), !collapseOnBlur);
  }
}

TEST(ZotaRevealSearchFieldTest, CancelWaitsForTheOpeningAnimation) {
  Fixture f({}, /*animations=*/true);
  f.field->expandSearchField(false);
  EXPECT_TRUE(f.field->isExpanded());
  // With animations on, the expanded state changes at once while progress is still on its way, and
  // the button stays disabled until it arrives.
  EXPECT_LT(f.field->progress(), 1.0);
  EXPECT_FALSE(f.field->cancelButton()->isEnabled());
  // The limit is far above the 220 ms of the animation, so a slow machine does not fail the case.
  EXPECT_TRUE(testing::waitUntil([&] { return f.field->progress() == 1.0; }, std::chrono::seconds(20)));
  EXPECT_TRUE(f.field->cancelButton()->isEnabled());
  f.field->cancelButton()->click();
  EXPECT_FALSE(f.field->isExpanded());
}

TEST(ZotaRevealSearchFieldTest, SizesFollowTheTextScaleAndTheLabel) {
  Fixture f({.maxExpandedWidth = 400});
  struct Case {
    qreal scale;
    int height;
  } cases[] = {{1, 44}, {2, 66}, {4, 100}};  // 66.4 rounds to 66
  // Scale 4 exceeds the upper bound: 3 is clamped to 2.5, and 44 + 22.4 × 2.5 = 100.
  for (const Case& c : cases) {
    f.field->setTextScale(c.scale);
    EXPECT_EQ(f.field->fieldHeight(), c.height) << c.scale;
  }
  f.field->setTextScale(1);
  // The short label plus 56 px stays below the minimum of 100, so the minimum wins.
  EXPECT_EQ(f.field->collapsedWidth(), 100);
  // The window is 600 wide, so the cap of 400 decides.
  EXPECT_EQ(f.field->expandedWidth(), 400);
  // At progress 0 the shown width is the collapsed one.
  EXPECT_EQ(f.field->shownWidth(), 100);

  Fixture wide({.collapsedLabel = QStringLiteral("搜索校园里的建筑、食堂与图书馆")});
  // Measured with the field's own font at the same pixel size, so the expected width holds for
  // whatever font the machine has.
  QFont font = wide.field->font();
  font.setPixelSize(16);
  const int label = QFontMetrics(font).horizontalAdvance(QStringLiteral("搜索校园里的建筑、食堂与图书馆"));
  // This label is long enough to pass the minimum; 56 is icon 18, gap 6 and padding 32.
  EXPECT_EQ(wide.field->collapsedWidth(), label + 56);
}

}  // namespace
}  // namespace zota
