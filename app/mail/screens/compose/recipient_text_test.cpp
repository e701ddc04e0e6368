#include "app/mail/screens/compose/recipient_text.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

QStringList chipAddresses(const QList<AddressNamePair>& chips) {
  QStringList addresses;
  for (const AddressNamePair& chip : chips) addresses.append(chip.address);
  return addresses;
}

// Types the text into the field at its end, one character at a time, the way the field reacts to each change.
RecipientEditState typeInto(RecipientEditState state, const QString& typed) {
  for (QChar c : typed) {
    state.input.insert(state.cursor, c);
    ++state.cursor;
    if (std::optional<RecipientEditState> extracted = extractCompletedRecipients(state, false)) state = *extracted;
  }
  return state;
}

TEST(RecipientText, TypingAndPasting) {
  struct Row {
    const char* label;
    QString typed;
    bool paste;  // the whole text at once
    QStringList chips;
    QString input;
    QString pageText;
  };
  const std::vector<Row> rows = {
      {"an address and a full-width comma", QStringLiteral("li.si@campus.test，"), false,
       {QStringLiteral("li.si@campus.test")}, QString(), QStringLiteral("li.si@campus.test")},
      {"three pasted", QStringLiteral("a@campus.test, b@campus.test, c@campus.test"), true,
       {QStringLiteral("a@campus.test"), QStringLiteral("b@campus.test")}, QStringLiteral("c@campus.test"),
       QStringLiteral("a@campus.test, b@campus.test, c@campus.test")},
      {"a name and a comma", QStringLiteral("张三,"), false, {}, QStringLiteral("张三,"), QStringLiteral("张三,")},
      {"a duplicate in other letters", QStringLiteral("Li.Si@Campus.test; li.si@campus.test;"), true,
       {QStringLiteral("Li.Si@Campus.test")}, QString(), QStringLiteral("Li.Si@Campus.test")},
      {"line feeds and tabs", QStringLiteral("a@campus.test,\n\tb@campus.test"), true, {QStringLiteral("a@campus.test")},
       QStringLiteral("b@campus.test"), QStringLiteral("a@campus.test, b@campus.test")},
      {"an unterminated quote", QStringLiteral("\"Li, Si <li.si@campus.test>,"), true, {},
       QStringLiteral("\"Li, Si <li.si@campus.test>,"), QStringLiteral("\"Li, Si <li.si@campus.test>,")},
      {"a quoted name with a comma", QStringLiteral("\"Li, Si\" <li.si@campus.test>;"), true,
       {QStringLiteral("li.si@campus.test")}, QString(), QStringLiteral("li.si@campus.test")},
      {"\"<\" inside \"<\"", QStringLiteral("a <b <c@campus.test>>,"), true, {}, QStringLiteral("a <b <c@campus.test>>,"),
       QStringLiteral("a <b <c@campus.test>>,")},
      {"right-to-left marks around a name", QStringLiteral("\u200F\u0639\u0644\u064A\u200E <ali@campus.test>, "), true,
       {QStringLiteral("ali@campus.test")}, QString(), QStringLiteral("ali@campus.test")},
      {"a right-to-left mark inside an address", QStringLiteral("li.si\u200F@campus.test,"), true, {},
       QStringLiteral("li.si\u200F@campus.test,"), QStringLiteral("li.si\u200F@campus.test,")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    RecipientEditState state;
    if (row.paste) {
      state.input = row.typed;
      state.cursor = row.typed.size();
      if (std::optional<RecipientEditState> extracted = extractCompletedRecipients(state, false)) state = *extracted;
    } else {
      state = typeInto(state, row.typed);
    }
    EXPECT_EQ(chipAddresses(state.chips), row.chips);
    EXPECT_EQ(state.input, row.input);
    EXPECT_EQ(writeRecipientsToField(state.chips, state.input), row.pageText);
  }
}

TEST(RecipientText, TheCursorAndTheInputMethodHoldExtractionBack) {
  RecipientEditState state{{}, QStringLiteral("a@campus.test, b"), 3};
  EXPECT_FALSE(extractCompletedRecipients(state, false)) << "the cursor stands before the separator";
  state.cursor = state.input.size();
  EXPECT_FALSE(extractCompletedRecipients(state, true)) << "composing";
  const std::optional<RecipientEditState> done = extractCompletedRecipients(state, false);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->input, "b");
  EXPECT_EQ(done->cursor, 1);
}

TEST(RecipientText, CommitAndSync) {
  RecipientEditState typed{{{QStringLiteral("a@campus.test"), QStringLiteral("a@campus.test")}}, QStringLiteral(" 王五 <Wang.Wu@campus.test> "), 0};
  const std::optional<RecipientEditState> committed = commitTypedRecipients(typed);
  ASSERT_TRUE(committed);
  EXPECT_EQ(committed->chips.back(), (AddressNamePair{QStringLiteral("Wang.Wu@campus.test"), QStringLiteral("王五")}));
  EXPECT_TRUE(committed->input.isEmpty());
  EXPECT_FALSE(commitTypedRecipients({{}, QStringLiteral("张三"), 0}));
  EXPECT_FALSE(commitTypedRecipients({{}, QStringLiteral("   "), 0}));

  struct Row {
    QString pageText;
    QList<AddressNamePair> chips;
    QString input;
  };
  const std::vector<Row> rows = {
      {QStringLiteral("李四 <li.si@campus.test>"), {{QStringLiteral("li.si@campus.test"), QStringLiteral("李四")}}, QString()},
      {QStringLiteral("a@campus.test，b@campus.test"),
       {{QStringLiteral("a@campus.test"), QStringLiteral("a@campus.test")}, {QStringLiteral("b@campus.test"), QStringLiteral("b@campus.test")}},
       QString()},
      {QStringLiteral("not an address <"), {}, QStringLiteral("not an address <")},
      {QString(), {}, QString()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.pageText.toStdString());
    const RecipientEditState synced = syncRecipientsFromText(row.pageText);
    EXPECT_EQ(synced.chips, row.chips);
    EXPECT_EQ(synced.input, row.input);
  }
}

TEST(RecipientText, FiveHundredPastedAddressesBecomeChipsAndTheLastStaysTyped) {
  QStringList addresses;
  for (int i = 0; i < 500; ++i) addresses.append(QStringLiteral("person%1@campus.test").arg(i));
  RecipientEditState state{{}, addresses.join(QStringLiteral(", ")), 0};
  state.cursor = state.input.size();
  const std::optional<RecipientEditState> extracted = extractCompletedRecipients(state, false);
  ASSERT_TRUE(extracted);
  EXPECT_EQ(extracted->chips.size(), 499);
  EXPECT_EQ(extracted->input, addresses.back());
  EXPECT_EQ(writeRecipientsToField(extracted->chips, extracted->input), addresses.join(QStringLiteral(", ")));
  EXPECT_TRUE(endsWithRecipientSeparator(QStringLiteral("a@campus.test； ")));
  EXPECT_FALSE(endsWithRecipientSeparator(QStringLiteral("a@campus.test")));
}

}  // namespace
}  // namespace zota
