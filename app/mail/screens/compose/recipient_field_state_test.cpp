/*
 * Checks the chips, suggestions and search timing of a recipient field without any widget. A
 * scripted suggester records the queries and a fake clock runs the pause, so a test picks the
 * order in which keystrokes, pauses and answers arrive. A remote answer needs two steps: advance
 * the clock by the full pause to start the search, then release it. Chips and typed text are
 * checked on the state, and what the compose page would send on the shared page text.
 */
#include "app/mail/screens/compose/recipient_field_state.h"

#include "app/mail/screens/compose/recipient_test_support.h"
#include "testing/coroutine_runner.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

namespace zota {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedSuggester;
using testing::suggestion;

class RecipientFieldStateTest : public ::testing::Test {
 protected:
  RecipientFieldStateTest() {
    // One local entry against three remote ones, so the size of the suggestion list tells which
    // answer is showing.
    suggester.localResult = {suggestion(QStringLiteral("zhang.san@campus.test"), QStringLiteral("张三"))};
    suggester.remoteResult = {suggestion(QStringLiteral("zhang.san@campus.test"), QStringLiteral("张三")),
                              suggestion(QStringLiteral("zhang.wei@campus.test"), QStringLiteral("张伟")),
                              suggestion(QStringLiteral("zhao.min@campus.test"), QStringLiteral("赵敏"))};
    field = std::make_unique<RecipientFieldState>(page, suggester, clock);
    // Results that arrive for a field without focus are dropped, so every test starts focused.
    field->setFocused(true);
  }

  // Puts the cursor after the last character, as at the end of real typing.
  void type(const QString& text) { field->setInput(text, text.size()); }
  QStringList chipAddresses() const {
    QStringList addresses;
    for (const AddressNamePair& chip : field->chips()) addresses.append(chip.address);
    return addresses;
  }

  RecipientsTextController page;
  ScriptedSuggester suggester;
  FakeClock clock;
  // Declared last and so destroyed first: the state holds references to the page text, the
  // suggester and the clock.
  std::unique_ptr<RecipientFieldState> field;
};

TEST_F(RecipientFieldStateTest, LocalAtOnceRemoteAfterThePauseAndAKeystrokeCancelsTheOlder) {
  type(QStringLiteral("zh"));
  EXPECT_EQ(suggester.localQueries, QStringList{QStringLiteral("zh")});
  EXPECT_TRUE(field->isPanelShown());
  EXPECT_EQ(field->suggestions().size(), 1);
  EXPECT_TRUE(field->isLoading()) << "the remote search is still to come";
  clock.advance(229ms);
  EXPECT_TRUE(suggester.remoteQueries.isEmpty());
  // Typed 229 ms after the first text, so the new pause ends at 459 ms. The next check, at 458 ms,
  // is well past the 230 ms at which the first pause would have asked for the older text.
  type(QStringLiteral("zha"));
  clock.advance(229ms);
  EXPECT_TRUE(suggester.remoteQueries.isEmpty()) << "the older pause was cancelled";
  clock.advance(1ms);
  EXPECT_EQ(suggester.remoteQueries, QStringList{QStringLiteral("zha")});
  suggester.releaseRemote();
  EXPECT_EQ(field->suggestions().size(), 3);
  EXPECT_FALSE(field->isLoading());
}

TEST_F(RecipientFieldStateTest, ALateLocalResultNeverReplacesTheRemoteOne) {
  suggester.holdLocal = true;
  type(QStringLiteral("zh"));
  clock.advance(230ms);
  suggester.releaseRemote();
  ASSERT_EQ(field->suggestions().size(), 3);
  // The held local answer has one entry. Were it applied after the remote one of the same query,
  // the list would shrink from three to one.
  suggester.releaseLocal();
  EXPECT_EQ(field->suggestions().size(), 3);
  EXPECT_FALSE(field->isLoading());
}

TEST_F(RecipientFieldStateTest, ArrowKeysAreClampedAndPassOnWithoutSuggestions) {
  EXPECT_FALSE(field->moveHighlight(1)) << "no suggestions: the input gets the key";
  type(QStringLiteral("zh"));
  clock.advance(230ms);
  suggester.releaseRemote();
  struct Row {
    int step;
    int highlighted;
  };
  // Three suggestions give the indexes 0 to 2. Starting at 0, the steps lead to 0, 1, 2, 2 and 1:
  // both ends hold without wrapping, and a step that moves nothing still consumes the key. Index 1
  // is then what Enter chooses.
  for (const Row& row : {Row{-1, 0}, Row{1, 1}, Row{1, 2}, Row{1, 2}, Row{-1, 1}}) {
    EXPECT_TRUE(field->moveHighlight(row.step));
    EXPECT_EQ(field->highlightedIndex(), row.highlighted);
  }
  field->submit();
  EXPECT_EQ(chipAddresses(), QStringList{QStringLiteral("zhang.wei@campus.test")});
  EXPECT_EQ(page.text(), QStringLiteral("zhang.wei@campus.test"));
  EXPECT_TRUE(field->input().isEmpty());
  EXPECT_FALSE(field->isPanelShown());
}

TEST_F(RecipientFieldStateTest, ChosenAddressesAreNotOfferedAndADuplicateAddsNothing) {
  // The letter case differs from the suggester's entry, so the match with a chip has to ignore
  // case.
  page.setText(QStringLiteral("Zhang.San@Campus.test"));
  ASSERT_EQ(field->chips().size(), 1);
  type(QStringLiteral("zh"));
  EXPECT_TRUE(field->suggestions().isEmpty()) << "the only local match is a chip already";
  clock.advance(230ms);
  suggester.releaseRemote();
  // Three remote entries less the one that is a chip already.
  ASSERT_EQ(field->suggestions().size(), 2);
  suggester.localResult = {suggestion(QStringLiteral("ZHANG.SAN@campus.test"), QStringLiteral("张三"))};
  // The new query's only local entry is filtered out, so index 0 points at nothing. Had the two
  // earlier remote entries stayed in the list, choosing index 0 would add a second chip.
  type(QStringLiteral("zha"));
  field->selectSuggestion(0);  // not offered: nothing happens
  EXPECT_EQ(field->chips().size(), 1);
}

TEST_F(RecipientFieldStateTest, ThePagesTextBecomesChipsWithoutBeingRewritten) {
  page.setText(QStringLiteral("李四 <li.si@campus.test>"));
  ASSERT_EQ(field->chips().size(), 1);
  EXPECT_EQ(field->chips()[0].name, QStringLiteral("李四"));
  // Writing back at this point would reduce the page's text to the bare address and lose the name.
  EXPECT_EQ(page.text(), QStringLiteral("李四 <li.si@campus.test>"));
  page.setText(QStringLiteral("not <an address"));
  EXPECT_TRUE(field->chips().isEmpty());
  EXPECT_EQ(field->input(), QStringLiteral("not <an address"));
  // 14 is the cursor just after the full-width comma: 13 characters of address and the separator.
  // The separator turns the address into a chip and leaves no input, hence no panel.
  field->setInput(QStringLiteral("a@campus.test，"), 14);
  EXPECT_EQ(chipAddresses(), QStringList{QStringLiteral("a@campus.test")});
  EXPECT_EQ(page.text(), QStringLiteral("a@campus.test"));
  EXPECT_FALSE(field->isPanelShown());
}

TEST_F(RecipientFieldStateTest, AnInputMethodHoldsSeparatorsAndThePanelBack) {
  field->setComposing(true);
  type(QStringLiteral("a@campus.test，"));
  EXPECT_TRUE(field->chips().isEmpty());
  EXPECT_FALSE(field->isPanelShown());
  EXPECT_TRUE(suggester.localQueries.isEmpty());
  field->setComposing(false);
  type(QStringLiteral("a@campus.test，张"));
  EXPECT_EQ(chipAddresses(), QStringList{QStringLiteral("a@campus.test")});
  EXPECT_EQ(field->input(), QStringLiteral("张"));
  // Exactly one query: neither the text held during composition nor the address was searched, just
  // the rest after the separator.
  EXPECT_EQ(suggester.localQueries, QStringList{QStringLiteral("张")});
}

TEST_F(RecipientFieldStateTest, FocusLossCommitsAndDropsWhatIsUnderWay) {
  type(QStringLiteral("wang.wu@campus.test"));
  // The full pause has passed, so the remote search is already waiting in the suggester when the
  // focus goes. Its three entries must not appear afterwards.
  clock.advance(230ms);
  field->setFocused(false);
  suggester.releaseRemote();
  EXPECT_TRUE(field->suggestions().isEmpty());
  EXPECT_FALSE(field->isPanelShown());
  EXPECT_EQ(chipAddresses(), QStringList{QStringLiteral("wang.wu@campus.test")});
  EXPECT_EQ(page.text(), QStringLiteral("wang.wu@campus.test"));
}

TEST_F(RecipientFieldStateTest, AFailedSearchOffersARetry) {
  // The suggester reads this flag when the search is released, not when it is asked, so it has to
  // stay set until then.
  suggester.failRemote = true;
  type(QStringLiteral("zh"));
  clock.advance(230ms);
  suggester.releaseRemote();
  EXPECT_TRUE(field->hasFailed());
  EXPECT_FALSE(field->isLoading());
  EXPECT_TRUE(field->isPanelShown());
  suggester.failRemote = false;
  // Clears the failure at once but goes through the pause again, so the clock must advance another
  // 230 ms before there is a remote search to release.
  field->refresh();
  EXPECT_FALSE(field->hasFailed());
  clock.advance(230ms);
  suggester.releaseRemote();
  EXPECT_EQ(field->suggestions().size(), 3);
}

TEST_F(RecipientFieldStateTest, AFieldGoneWhileARemoteSearchWaitsDropsItsResult) {
  type(QStringLiteral("zha"));
  clock.advance(229ms);
  type(QStringLiteral("zh"));
  clock.advance(230ms);
  ASSERT_EQ(suggester.remoteQueries.size(), 1);
  // Starts a new pause while the search for the previous text is still held, so both a waiting
  // answer and a running pause outlive the field.
  type(QStringLiteral("z"));
  field.reset();
  suggester.releaseRemote();  // nothing left to apply it to
  clock.advance(1s);          // the last pause ends after the field
  EXPECT_EQ(suggester.remoteQueries.size(), 1);
}

}  // namespace
}  // namespace zota
