/*
 * Checks how message sets and body sections are written as text, and which sections count as
 * valid, using values alone and no connection.
 */
#include "app/mail/engine/imap_fetch.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

TEST(ImapFetchRequest, SetsCollapseRunsAndKeepTheOpenEnd) {
  // Runs are joined only when rising, so {5, 4} keeps its order, and an end of 0 stands for "*".
  EXPECT_EQ(ImapSet::of({1, 2, 3, 7, 9, 10}).text(), "1:3,7,9:10");
  EXPECT_EQ(ImapSet::of({5, 4}).text(), "5,4");
  EXPECT_EQ(ImapSet::range(9, 0).text(), "9:*");
  EXPECT_TRUE(ImapSet::of({}).isEmpty());
}

TEST(ImapFetchRequest, SectionKeysMatchWhatTheServerEchoes) {
  // A key is produced even for invalid sections, so isValid has to be asked separately. "1.x"
  // turns into 1.0, and part number 0 is not valid; a space or parenthesis in a field name would
  // break the list.
  const struct {
    ImapSection section;
    const char* key;
    bool valid;
  } cases[] = {
      {ImapSection::whole(), "", true},
      {ImapSection::fromFetchId("1.2"), "1.2", true},
      {ImapSection::header(), "HEADER", true},
      {ImapSection::header("3"), "3.HEADER", true},
      {ImapSection::headerFields({"subject", "From"}), "HEADER.FIELDS (SUBJECT FROM)", true},
      {ImapSection::headerFields({"x-a"}, "2.1"), "2.1.HEADER.FIELDS (X-A)", true},
      {ImapSection{{1}, ImapSection::Text::mime, {}}, "1.MIME", true},
      {ImapSection{{}, ImapSection::Text::mime, {}}, "MIME", false},
      {ImapSection::fromFetchId("1.x"), "1.0", false},
      {ImapSection::fromFetchId("0"), "0", false},
      {ImapSection::headerFields({}), "HEADER.FIELDS", false},
      {ImapSection::headerFields({"a b"}), "HEADER.FIELDS (A B)", false},
      {ImapSection::headerFields({"a)"}), "HEADER.FIELDS (A))", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(c.section.key(), c.key);
    EXPECT_EQ(c.section.isValid(), c.valid);
  }
}

}  // namespace
}  // namespace zota
