/*
 * Checks the command text, the parsing of answers and the inlined form on hand-written lines,
 * without a server or a connection. lineOf splits a response the way ImapResponseLine expects it,
 * with texts and literals apart. Good lines are compared value by value, and broken ones have to
 * throw.
 */
#include "app/mail/engine/imap_fetch_reader.h"

#include <gtest/gtest.h>

namespace zota::imapwire {
namespace {

// Without a second argument the line is a single text and has no literals.
ImapResponseLine lineOf(QList<QByteArray> texts, QList<QByteArray> literals = {}) {
  return ImapResponseLine{std::move(texts), std::move(literals)};
}

TEST(ImapFetchReader, CommandTextsAreLibetpansOwn) {
  ImapFetchItems flags;
  flags.flags = true;
  ImapFetchItems headers;
  headers.flags = headers.size = headers.envelope = true;
  headers.bodies << ImapBodyRequest{ImapSection::headerFields({"SUBJECT", "From"})};
  ImapFetchItems parts;
  parts.bodies << ImapBodyRequest{ImapSection::fromFetchId("1.2"), ImapPartialRange{0, 16385}}
               << ImapBodyRequest{ImapSection::whole()} << ImapBodyRequest{ImapSection{{2}, ImapSection::Text::mime, {}}}
               << ImapBodyRequest{ImapSection::header("3")};
  // Covers the set forms as well: 3,2,1 stays as given because only rising runs are joined, {1, 2,
  // 9} becomes 1:2,9, and the end 0 becomes "*". The table refers to the item objects above, which
  // therefore have to be named variables that live as long as it does.
  const struct {
    ImapSet set;
    const ImapFetchItems& items;
    bool byUid;
    const char* text;
  } cases[] = {
      {ImapSet::range(6, 30), flags, false, "FETCH 6:30 (UID FLAGS)"},
      {ImapSet::of({3, 2, 1}), flags, true, "UID FETCH 3,2,1 (UID FLAGS)"},
      {ImapSet::of({1, 2, 9}), headers, true,
       "UID FETCH 1:2,9 (UID FLAGS RFC822.SIZE ENVELOPE BODY.PEEK[HEADER.FIELDS (SUBJECT From)])"},
      {ImapSet::range(4, 0), parts, true,
       "UID FETCH 4:* (UID BODY.PEEK[1.2]<0.16385> BODY.PEEK[] BODY.PEEK[2.MIME] BODY.PEEK[3.HEADER])"},
  };
  for (const auto& c : cases) EXPECT_EQ(fetchCommandText(c.set, c.items, c.byUid), c.text);
}

TEST(ImapFetchReader, ReadsEveryAskedItemWithStringsQuotedOrLiteral) {
  const QByteArray headers = "Subject: a \"b\"\r\n\r\n";
  // The first text ends in {10} for the subject, six bytes of UTF-8 and four of ASCII, and the
  // second in {18} for the headers. MODSEQ and INTERNALDATE are items the reader does not know,
  // one with a list and one with a string, and reading has to go on correctly after them.
  const ImapResponseLine line = lineOf(
      {"* 12 FETCH (UID 40 FLAGS (\\SEEN \\recent $Label \\Custom) RFC822.SIZE 512 MODSEQ (77) ENVELOPE "
       "(\"Tue, 15 Dec 2026 10:00:00 +0800\" {10}",
       " ((\"Amy \\\"A\\\" \\\\ B\" NIL \"amy\" \"campus.test\")) NIL NIL ((NIL NIL \"Team\" NIL)"
       "(\"Bob\" NIL \"bob\" \"campus.test\")(NIL NIL NIL NIL)) NIL NIL NIL \"<m1@campus.test>\") "
       "BODY[HEADER.FIELDS (\"SUBJECT\" from)] {18}",
       " BODY[1]<0> \"\" BODY[2.MIME] NIL INTERNALDATE \"15-Dec-2026 10:00:00 +0800\")"},
      {"计划 (1)", headers});
  const std::optional<ImapFetchedMessage> read = parseFetchResponse(line);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->sequence, 12u);
  EXPECT_EQ(read->uid, 40u);
  // System flags come out in their standard spelling, while the keyword and the unknown backslash
  // flag stay unchanged.
  EXPECT_EQ(read->flags, QStringList({"\\Seen", "\\Recent", "$Label", "\\Custom"}));
  EXPECT_EQ(read->size, 512u);
  ASSERT_TRUE(read->envelope);
  EXPECT_EQ(read->envelope->date, "Tue, 15 Dec 2026 10:00:00 +0800");
  EXPECT_EQ(read->envelope->subject, QByteArray("计划 (1)"));
  ASSERT_EQ(read->envelope->from.size(), 1);
  EXPECT_EQ(read->envelope->from[0].name, "Amy \"A\" \\ B");
  EXPECT_TRUE(read->envelope->from[0].route.isEmpty());
  EXPECT_EQ(read->envelope->from[0].mailbox, "amy");
  // NIL in place of an address list reads as an empty list.
  EXPECT_TRUE(read->envelope->sender.isEmpty());
  ASSERT_EQ(read->envelope->to.size(), 3);  // a group's start and end markers stay
  EXPECT_EQ(read->envelope->to[0].mailbox, "Team");
  EXPECT_EQ(read->envelope->to[1].host, "campus.test");
  EXPECT_TRUE(read->envelope->to[2].mailbox.isEmpty());
  EXPECT_EQ(read->envelope->messageId, "<m1@campus.test>");
  // The server's echo quotes one field name and writes the other in lower case; the lookup still
  // finds the body.
  EXPECT_EQ(read->body(ImapSection::headerFields({"subject", "FROM"})), headers);
  // An empty string and NIL both count as an answer: the body is there and empty, unlike a section
  // that was never returned.
  EXPECT_EQ(read->body(ImapSection::fromFetchId("1")), QByteArray());
  EXPECT_EQ(read->body(ImapSection{{2}, ImapSection::Text::mime, {}}), QByteArray());
  EXPECT_FALSE(read->bodyStructure);
}

TEST(ImapFetchReader, OtherResponsesAreNoneAndBrokenFetchesThrow) {
  EXPECT_FALSE(parseFetchResponse(lineOf({"* 3 EXISTS"})));
  EXPECT_FALSE(parseFetchResponse(lineOf({"* OK [UIDNEXT 9] Predicted next UID"})));
  EXPECT_FALSE(parseFetchResponse(lineOf({"* FLAGS (\\Seen)"})));
  // Flags only, as an unsolicited change; a BODY without brackets (its structure) is skipped whole.
  const std::optional<ImapFetchedMessage> flags =
      parseFetchResponse(lineOf({"* 4 fetch (FLAGS () BODY (\"text\" \"plain\" NIL NIL NIL \"7bit\" 3 1))"}));
  ASSERT_TRUE(flags);
  EXPECT_FALSE(flags->uid);
  // An empty flag list is still a value. It says the message has no flags, while an unset one says
  // the server did not mention them.
  EXPECT_EQ(flags->flags, QStringList());
  // The lines fail at different steps: no closing parenthesis, a number without digits, a number
  // above 32 bits, an envelope cut short, a field section without its list, an unclosed quote, and
  // text after the end.
  const char* broken[] = {
      "* 1 FETCH (UID 4",
      "* 1 FETCH (UID x)",
      "* 1 FETCH (UID 99999999999)",
      "* 1 FETCH (FLAGS (\\Seen)",
      "* 1 FETCH (ENVELOPE (NIL NIL))",
      "* 1 FETCH (BODY[HEADER.FIELDS] NIL)",
      "* 1 FETCH (BODY[1] \"open)",
      "* 1 FETCH (BODY[1] {5}",  // a literal announced but not there
      "* 1 FETCH (UID 4) trailing",
  };
  for (const char* text : broken) {
    SCOPED_TRACE(text);
    EXPECT_THROW(parseFetchResponse(lineOf({text})), ImapFetchParseError);
  }
}

TEST(ImapFetchReader, InlinedLinesPutEachLiteralInPlaceOfItsLength) {
  EXPECT_EQ(lineOf({"* SEARCH 1 2"}).inlined(), "* SEARCH 1 2");
  // The last text is empty because the line ends with a literal, and there is still one more text
  // than literals. Both marker forms, {3} and {2+}, are removed.
  EXPECT_EQ(lineOf({"* LIST () \"/\" {3}", " x {2+}", ""}, {"a b", "cd"}).inlined(), "* LIST () \"/\" a b x cd");
}

}  // namespace
}  // namespace zota::imapwire
