#include "app/mail/reading/mime_header_decoding.h"

#include "app/base/iso_time.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

TEST(MimeHeaderDecodingTest, DecodesEncodedWords) {
  const std::pair<const char*, const char*> rows[] = {
      {"=?UTF-8?B?5Lit5paH?=", "中文"},
      {"=?utf-8?b?5Lit5paH?=", "中文"},
      {"=?UTF-8?Q?caf=C3=A9_au_lait?=", "café au lait"},
      {"=?utf-8?q?a?= =?utf-8?q?b?=", "ab"},                        // blanks between words vanish
      {"=?utf-8?q?a?=\r\n =?utf-8?q?b?=", "ab"},                    // also across a fold
      {"x =?utf-8?q?a?= y", "x a y"},                               // but not beside plain text
      {"=?UTF-8?B?5Lit?= =?UTF-8?B?5paH?=", "中文"},
      {"=?UTF-8?B?5Lg=?= =?UTF-8?B?reaWhw==?=", "中文"},          // base64 words split inside a character
      {"=?utf-8?q?=E4=B8?= =?utf-8?q?=AD?=", "中"},                 // a character split across two words
      {"=?GB2312?B?1tDOxA==?=", "中文"},
      {"=?gbk?Q?=95=43?=", "旵"},                                   // GBK-only character under a gbk label
      {"=?gb2312?B?lUM=?=", "旵"},                                  // and under gb2312, as real mail has it
      {"=?GB18030?B?/p8=?=", "䶮"},
      {"=?big5?B?pKSk5Q==?=", "中文"},
      {"=?utf-8*zh?Q?x?=", "x"},                                    // RFC 2231 language
      {"\"=?utf-8?B?5byg5LiJ?=\" <a@b.c>", "\"张三\" <a@b.c>"},      // inside quotes
      {"pre=?utf-8?q?A?=post", "preApost"},                         // not set off by blanks
      {"=?x-unknown?q?ok?=", "ok"},
      {"=?utf-8?x?bad?=", "=?utf-8?x?bad?="},
      {"=?utf-8?q?unterminated", "=?utf-8?q?unterminated"},
      {"\xE4\xB8\xAD\xE6\x96\x87 raw", "中文 raw"},                 // raw UTF-8
      {"\xD6\xD0\xCE\xC4 raw", "中文 raw"},                         // raw GBK
      {"", ""},
  };
  for (const auto& [raw, expected] : rows) {
    EXPECT_EQ(decodeHeaderText(raw).toStdString(), expected) << raw;
  }
  // A hostile header of openers without closers reads back as it came, in linear time.
  QByteArray hostile;
  for (int i = 0; i < 100000; ++i) hostile += "=?utf-8?q?x ";
  EXPECT_EQ(decodeHeaderText(hostile).size(), hostile.size());
}

TEST(MimeHeaderDecodingTest, MergesParametersWithRfc2231) {
  struct Row {
    const char* header;
    const char* name;
    const char* expected;
  };
  const Row rows[] = {
      {"attachment; filename=\"report.pdf\"", "filename", "report.pdf"},
      {"attachment; filename=plain.txt; size=10", "size", "10"},
      {"attachment; FILENAME=\"a \\\"q\\\" b\"", "filename", "a \"q\" b"},
      {"attachment; filename*=UTF-8''%E4%B8%AD%E6%96%87.pdf", "filename", "中文.pdf"},
      {"attachment; filename*=gbk'zh-cn'%D6%D0%CE%C4.doc", "filename", "中文.doc"},
      {"attachment; filename*0*=UTF-8''%E4%B8%AD; filename*1=\"-part\"; filename*2*=%E6%96%87",
       "filename", "中-part文"},
      {"attachment; filename*1=\"b.txt\"; filename*0=\"a\"", "filename", "ab.txt"},  // out of order
      {"attachment; filename=\"fallback\"; filename*=utf-8''%E4%B8%AD", "filename", "中"},
      {"attachment; filename=\"=?UTF-8?B?5Lit5paH?=.pdf\"", "filename", "中文.pdf"},
      {"application/pdf; name==?gb2312?B?1tDOxA==?=.pdf", "name", "中文.pdf"},
      {"attachment; filename=\"\xD6\xD0\xCE\xC4.txt\"", "filename", "中文.txt"},
      {"text/plain; charset=\"utf-8\"; format=flowed", "charset", "utf-8"},
      {"multipart/mixed;\r\n boundary=\"----=_Part_1;x\"", "boundary", "----=_Part_1;x"},
  };
  for (const Row& row : rows) {
    const MimeHeaderValue value = parseMimeHeaderValue(row.header);
    EXPECT_EQ(value.parameter(QString::fromLatin1(row.name)).value_or(QStringLiteral("<none>")).toStdString(),
              row.expected)
        << row.header;
  }
  EXPECT_EQ(parseMimeHeaderValue(" Text/HTML ; charset=gbk").value, u"text/html");
  // The same merge serves the name/value pairs of a body structure.
  const QList<MimeParameter> merged =
      mergeMimeParameters({{"NAME*0*", "utf-8''%E4%B8%AD"}, {"name*1*", "%E6%96%87"}, {"x", "y"}});
  ASSERT_EQ(merged.size(), 2);
  EXPECT_EQ(merged[0], MimeParameter(QStringLiteral("name"), QStringLiteral("中文")));
}

TEST(MimeHeaderDecodingTest, ParsesAddressLists) {
  struct Row {
    const char* header;
    QList<MailAddress> expected;
  };
  const Row rows[] = {
      {"a@b.c", {{"", "a@b.c"}}},
      {"Alice <a@b.c>, \"Bob, Jr.\" <b@b.c>", {{"Alice", "a@b.c"}, {"Bob, Jr.", "b@b.c"}}},
      {"=?UTF-8?B?5byg5LiJ?= <zs@b.c>", {{QStringLiteral("张三"), "zs@b.c"}}},
      {"\"=?gb2312?B?wO7LxA==?=\" <ls@b.c>", {{QStringLiteral("李四"), "ls@b.c"}}},
      {"\xE7\x8E\x8B\xE4\xBA\x94 <ww@b.c>", {{QStringLiteral("王五"), "ww@b.c"}}},
      {"\xD5\xD4\xC1\xF9 <zl@b.c>", {{QStringLiteral("赵六"), "zl@b.c"}}},
      {"a@b.c (Alice Comment)", {{"Alice Comment", "a@b.c"}}},
      {"undisclosed-recipients:;", {}},
      {"team: x@b.c, y@b.c;, z@b.c", {{"", "x@b.c"}, {"", "y@b.c"}, {"", "z@b.c"}}},
      {"   <only@b.c>", {{"", "only@b.c"}}},
      {"\"  \" <space@b.c>", {{"", "space@b.c"}}},
      {"", {}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(parseAddressList(row.header), row.expected) << row.header;
  }
}

TEST(MimeHeaderDecodingTest, ParsesDatesWithObsoleteForms) {
  const std::pair<const char*, const char*> rows[] = {
      {"Tue, 15 Dec 2026 10:30:00 +0800", "2026-12-15T02:30:00Z"},
      {"15 Dec 2026 10:30 +0800", "2026-12-15T02:30:00Z"},
      {"Tue, 15 Dec 26 10:30:00 GMT", "2026-12-15T10:30:00Z"},
      {"Tue, 15 Dec 99 10:30:00 UT", "1999-12-15T10:30:00Z"},
      {"Tue, 15 Dec 126 10:30:00 +0000", "2026-12-15T10:30:00Z"},
      {"Tue, 15 Dec 2026 10:30:00 EST", "2026-12-15T15:30:00Z"},
      {"Tue, 15 Dec 2026 10:30:00 PDT", "2026-12-15T17:30:00Z"},
      {"Tue, 15 Dec 2026 10:30:00 Z", "2026-12-15T10:30:00Z"},
      {"Tue, 15 Dec 2026 10:30:00 J", "2026-12-15T10:30:00Z"},  // military letters carry no offset
      {"Tue,  15  Dec  2026  10:30:00  +0800  (CST)", "2026-12-15T02:30:00Z"},
      {"Tue, 15 Dec 2026 10:30:00 -0130", "2026-12-15T12:00:00Z"},
      {"15 Dec 2026 10:30:00", "2026-12-15T10:30:00Z"},
  };
  for (const auto& [raw, expected] : rows) {
    const std::optional<Instant> instant = parseMailDate(raw);
    ASSERT_TRUE(instant.has_value()) << raw;
    EXPECT_EQ(formatIsoInstant(*instant, 0).toStdString(), expected) << raw;
  }
  for (const char* bad : {"", "yesterday", "31 Feb 2026 10:00:00 +0000", "15 Dec 2026", "15 Dec 2026 25:00 +0000"}) {
    EXPECT_EQ(parseMailDate(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace zota
