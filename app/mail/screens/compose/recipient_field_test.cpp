/*
 * Drives the recipient field's widget in a shown window through key, mouse, input method and focus
 * events, and checks its rows, panel, chips and the page's text. A bench owns the page text, the
 * scripted suggester, the fake clock and the window; its field is null until build has run. The
 * clock stands still unless a test advances it, so typing alone brings just the local answers.
 * Events are processed before widgets are inspected, because the field may update them from the
 * event loop.
 */
#include "app/mail/screens/compose/recipient_field.h"

#include "app/mail/screens/compose/recipient_test_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

namespace zota {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedSuggester;
using testing::suggestion;

// Kept apart from the test fixture so that a test can make a fresh bench for each row of a table
// and have it destroyed at the end of the row.
struct RecipientFieldBench {
  // Call it once per bench: a widget takes a single top-level layout, and a second one would be
  // refused.
  void build(bool wide, bool withTrailing) {
    suggester.localResult = {suggestion(QStringLiteral("zhang.san@campus.test"), QStringLiteral("张三")),
                             suggestion(QStringLiteral("zhang.wei@campus.test"), QStringLiteral("张伟"))};
    window.resize(wide ? 720 : 380, 200);
    auto* column = new QVBoxLayout(&window);
    trailing = withTrailing ? new QToolButton(&window) : nullptr;
    field = new RecipientField({.pageText = &page, .suggester = &suggester, .label = QStringLiteral("收件人"),
                                .inputKey = QStringLiteral("compose-recipient-field"), .wide = wide,
                                .trailing = trailing, .sleeper = &clock},
                               &window);
    column->addWidget(field);
    // Takes up the spare height, so the field stays at the top with its own height.
    column->addStretch(1);
    window.show();
    QApplication::processEvents();
    window.activateWindow();
    field->input()->setFocus();
    QApplication::processEvents();
    // Told directly, since a window that the platform does not activate may get no focus event. A
    // state without focus would drop the search results.
    field->state().setFocused(true);
  }

  QStringList chipTexts() const {
    QStringList texts;
    for (QLabel* label : field->findChildren<QLabel*>()) {
      // The field has other labels, such as its caption; just those sitting directly in a chip
      // count.
      if (label->parentWidget() && label->parentWidget()->objectName() == QLatin1String("compose-recipient-chip"))
        texts.append(label->text());
    }
    return texts;
  }

  // The page's text and the suggester outlive the window and its field.
  RecipientsTextController page;
  ScriptedSuggester suggester;
  FakeClock clock;
  QWidget window;
  // Like the field, a child of the window, which deletes it; neither pointer may be used after the
  // window is gone.
  QToolButton* trailing = nullptr;
  RecipientField* field = nullptr;
};

class RecipientFieldTest : public ::testing::Test, public RecipientFieldBench {};

TEST_F(RecipientFieldTest, WideAndCompactRows) {
  struct Row {
    bool wide;
    bool trailing;
    bool searchButton;
  };
  // The search button appears in one combination of the three: a compact row that was given a
  // trailing widget.
  for (const Row& row : {Row{true, true, false}, Row{false, true, true}, Row{false, false, false}}) {
    SCOPED_TRACE(row.wide ? "wide" : "compact");
    // A bench of its own for each row, as build works once; the one inherited by the test class
    // stays unbuilt here.
    RecipientFieldBench fixture;
    fixture.build(row.wide, row.trailing);
    RecipientField* built = fixture.field;
    EXPECT_EQ(built->input()->objectName(), "compose-recipient-field");
    // Looked up by object name, because the trailing widget is a tool button too and would be
    // found by type alone.
    EXPECT_EQ(built->findChild<QToolButton*>(QStringLiteral("compose-search-contact")) != nullptr, row.searchButton);
    EXPECT_GE(built->input()->parentWidget()->height(), 52);
    // The caption comes first while there are no chips. The field adds the full-width colon to the
    // label it was given.
    QLabel* label = built->findChildren<QLabel*>().first();
    EXPECT_EQ(label->text(), QStringLiteral("收件人："));
    if (row.wide) {
      EXPECT_EQ(label->width(), 72);
    }
    EXPECT_EQ(built->input()->placeholderText(), QStringLiteral("输入联系人／部门"));
    // The input itself is still empty here, so it is the chip that takes the placeholder away.
    fixture.page.setText(QStringLiteral("李四 <li.si@campus.test>"));
    EXPECT_TRUE(built->input()->placeholderText().isEmpty());
  }
}

TEST_F(RecipientFieldTest, TypingShowsThePanelUnderTheFieldAndATapChoosesARow) {
  build(true, false);
  QTest::keyClicks(field->input(), QStringLiteral("zh"));
  QApplication::processEvents();
  QFrame* panel = field->panel();
  ASSERT_TRUE(panel->isVisible());
  EXPECT_EQ(panel->objectName(), "compose-recipient-options-surface");
  // The panel is placed in screen coordinates, so the field's lower left corner is mapped to them
  // before comparing. An inset of 14 on both sides makes the panel 28 narrower than the field.
  const QPoint under = field->mapToGlobal(QPoint(0, field->height()));
  EXPECT_EQ(panel->geometry().left(), under.x() + 14);
  EXPECT_EQ(panel->geometry().top(), under.y());
  EXPECT_EQ(panel->width(), field->width() - 28);
  // At most two fifths of the window: 80 for a height of 200, with one pixel allowed for rounding.
  EXPECT_LE(panel->height(), int(window.height() * 0.4) + 1);
  // The two local entries; the clock has not moved, so no remote search has started to replace
  // them.
  ASSERT_EQ(field->suggestionRows().size(), 2);
  EXPECT_EQ(field->suggestionRows()[0]->accessibleName(), QStringLiteral("张三 zhang.san@campus.test"));
  EXPECT_TRUE(field->suggestionRows()[0]->isHighlighted());

  QTest::keyClick(field->input(), Qt::Key_Down);
  QApplication::processEvents();
  EXPECT_TRUE(field->suggestionRows()[1]->isHighlighted());
  // Clicks the first row while the second is highlighted, which shows that a click takes the row
  // under it and not the highlighted one.
  QTest::mouseClick(field->suggestionRows()[0], Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_EQ(page.text(), QStringLiteral("zhang.san@campus.test"));
  EXPECT_EQ(chipTexts(), QStringList{QStringLiteral("张三")});
  EXPECT_TRUE(field->input()->text().isEmpty());
  EXPECT_FALSE(panel->isVisible());
}

TEST_F(RecipientFieldTest, AFailureOffersRetry) {
  build(true, false);
  suggester.failRemote = true;
  QTest::keyClicks(field->input(), QStringLiteral("zh"));
  clock.advance(230ms);
  suggester.releaseRemote();
  QApplication::processEvents();
  auto* retry = field->panel()->findChild<QPushButton*>(QStringLiteral("compose-recipient-retry"));
  ASSERT_TRUE(retry);
  EXPECT_TRUE(retry->isVisible());
  EXPECT_EQ(retry->text(), QStringLiteral("重试"));
  suggester.failRemote = false;
  QTest::mouseClick(retry, Qt::LeftButton);
  QApplication::processEvents();
  // The clock has not moved since the click, so it is the retry itself that clears the failure,
  // not the answer of a second search.
  EXPECT_FALSE(field->state().hasFailed());
}

TEST_F(RecipientFieldTest, APreeditHoldsTheSeparatorAndItsCommitActs) {
  build(true, false);
  // The separator is preedit text and not yet part of the input's text. The address typed next
  // must therefore stay as it is, without a chip or a panel.
  QInputMethodEvent preedit(QStringLiteral("，"), {});
  QApplication::sendEvent(field->input(), &preedit);
  QTest::keyClicks(field->input(), QStringLiteral("a@campus.test"));
  QApplication::processEvents();
  EXPECT_TRUE(field->state().chips().isEmpty());
  EXPECT_FALSE(field->panel()->isVisible());
  // With no preedit text of its own, this event ends the composition and inserts the separator
  // after the address, which then becomes a chip.
  QInputMethodEvent commit;
  commit.setCommitString(QStringLiteral("，"));
  QApplication::sendEvent(field->input(), &commit);
  QApplication::processEvents();
  ASSERT_EQ(field->state().chips().size(), 1);
  EXPECT_EQ(page.text(), QStringLiteral("a@campus.test"));
  EXPECT_TRUE(field->input()->text().isEmpty());
}

TEST_F(RecipientFieldTest, AChipPressedGoesBackToTheInputAndItsButtonRemovesIt) {
  build(true, false);
  page.setText(QStringLiteral("a@campus.test, b@campus.test"));
  QApplication::processEvents();
  QList<QToolButton*> removes = field->findChildren<QToolButton*>(QStringLiteral("compose-recipient-chip-remove"));
  ASSERT_EQ(removes.size(), 2);
  // The buttons follow the order of the chips, so the first one removes the first address.
  QTest::mouseClick(removes[0], Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_EQ(page.text(), QStringLiteral("b@campus.test"));
  QWidget* chip = field->findChild<QWidget*>(QStringLiteral("compose-recipient-chip"));
  ASSERT_TRUE(chip);
  // Sent to the chip itself near its corner, not to its remove button, so the address returns to
  // the input for editing instead of being dropped.
  QTest::mouseClick(chip, Qt::LeftButton, {}, QPoint(4, 4));
  QApplication::processEvents();
  EXPECT_TRUE(field->state().chips().isEmpty());
  EXPECT_EQ(field->input()->text(), QStringLiteral("b@campus.test"));
}

TEST_F(RecipientFieldTest, FocusMovedElsewhereCommitsTheTypedAddress) {
  build(true, false);
  auto* other = new QLineEdit(&window);
  window.layout()->addWidget(other);
  other->show();
  QTest::keyClicks(field->input(), QStringLiteral("li.si@campus.test"));
  QApplication::processEvents();
  other->setFocus();
  // Sent by hand because moving the focus in a window that is not active may deliver no such
  // event. Should both arrive, the second finds nothing typed, and the page still holds the
  // address once.
  QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
  QApplication::sendEvent(field->input(), &out);
  QApplication::processEvents();
  EXPECT_EQ(page.text(), QStringLiteral("li.si@campus.test"));
  EXPECT_FALSE(field->panel()->isVisible());
}

// A window going away moves the focus while its widgets go away; the field must not rebuild into them.
TEST(RecipientFieldClosing, AWindowGoneWithTheFocusInTheField) {
  struct Row {
    const char* name;
    bool typed;
    bool closedFirst;
  };
  for (const Row& row : {Row{"empty, destroyed", false, false}, Row{"typed, destroyed", true, false},
                         Row{"typed, closed then destroyed", true, true}}) {
    SCOPED_TRACE(row.name);
    RecipientFieldBench fixture;
    // Set before the field exists, so the field has to make its first chip from text already on
    // the page.
    fixture.page.setText(QStringLiteral("a@campus.test"));
    fixture.build(true, false);
    // Leaves typed text and a pause still running on the fake clock when the window goes.
    if (row.typed) QTest::keyClicks(fixture.field->input(), QStringLiteral("zh"));
    QApplication::processEvents();
    // Without real focus inside, destroying the window would move no focus and the case would
    // prove nothing.
    ASSERT_TRUE(fixture.field->input()->hasFocus());
    if (row.closedFirst) {
      fixture.window.close();
      QApplication::processEvents();
      EXPECT_FALSE(fixture.field->panel()->isVisible());
    }
    // Compares the beginning only, since the typed letters may follow the chip's address in the
    // page's text.
    EXPECT_TRUE(fixture.page.text().startsWith(QStringLiteral("a@campus.test")));
  }  // the window and its field are destroyed here, the focus still inside
  // Runs what is still queued after the last bench is gone, so that an event reaching for a
  // destroyed field would show up within this test.
  QApplication::processEvents();
}

}  // namespace
}  // namespace zota
