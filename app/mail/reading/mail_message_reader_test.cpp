/*
 * Pins down four behaviours behind reading a mail: which body parts fit a byte budget, how
 * quoted-printable and base64 content is decoded, and when a failed fetch is tried again. The
 * decoding tests are tables whose rows go through decodeTransferEncoding, and the base64 one also
 * uses libetpan's decoder as the reference. The retry test runs coroutines to their end with
 * runTask and swaps the real delay for a sleeper that just notes it. The tests share helpers but
 * no state, so they can run in any order.
 */
#include "app/mail/reading/mail_message_reader.h"
#include "app/mail/reading/mime_header_decoding.h"
#include "app/mail/reading/quoted_printable.h"

#include "testing/coroutine_runner.h"

#include <gtest/gtest.h>
#include <libetpan/libetpan.h>

#include <random>

namespace zota {
namespace {

using testing::runTask;

// Builds a text/plain node with just the fields the budget looks at. A size of nullopt stands for
// a part whose size is not known, which is different from a size of 0.
MimeBodyNode sized(std::optional<qint64> size, std::optional<QString> contentId = std::nullopt) {
  MimeBodyNode node;
  node.type = QStringLiteral("text");
  node.subtype = QStringLiteral("plain");
  node.size = size;
  node.contentId = std::move(contentId);
  return node;
}

TEST(MailMessageReaderTest, BudgetsTakeWhatFitsInOrder) {
  const MimeBodyNode large = sized(300 * 1024), small = sized(10 * 1024), unsized = sized(std::nullopt);
  // The 300 KiB part does not fit but the 10 KiB part after it does, so a part that is too large
  // is passed over and does not end the selection.
  BudgetSelection preview = selectWithinBudget({&large, &small}, previewTextBudget);
  EXPECT_EQ(preview.taken, QList<const MimeBodyNode*>({&small}));
  EXPECT_FALSE(preview.allTaken);
  // The sizes add up: 5 MiB and 4 MiB make 9 MiB, which is over the budget, while 5 MiB and 10 KiB
  // stay within it.
  const MimeBodyNode five = sized(5 * 1024 * 1024), four = sized(4 * 1024 * 1024);
  EXPECT_FALSE(selectWithinBudget({&five, &four}, openTextBudget).allTaken);
  EXPECT_TRUE(selectWithinBudget({&five, &small}, openTextBudget).allTaken);
  // A part of unknown size cannot be shown to fit, so it keeps allTaken false even beside a tiny
  // part.
  EXPECT_FALSE(selectWithinBudget({&small, &unsized}, openTextBudget).allTaken);
  // With the last argument true a part also needs a content ID, so the 10-byte anonymous part is
  // left out although it would fit. After 1536 KiB are taken another 700 KiB is too much, but 3000
  // bytes still fit.
  const MimeBodyNode big = sized(1536 * 1024, QStringLiteral("<a>")), over = sized(700 * 1024, QStringLiteral("<b>")),
                     tiny = sized(3000, QStringLiteral("<c>")), anonymous = sized(10);
  EXPECT_EQ(selectWithinBudget({&big, &over, &anonymous, &tiny}, inlineImageBudget, true).taken,
            QList<const MimeBodyNode*>({&big, &tiny}));
  EXPECT_TRUE(selectWithinBudget({}, openTextBudget).allTaken);
}

// Quoted-printable bodies: transport-added white space at line ends goes, a broken escape stays as written,
// soft breaks join lines. The header "Q" form has no lines: "_" is a space and blanks stay.
TEST(MailMessageReaderTest, QuotedPrintableDecoding) {
  // Each row gives one input and its two expected results: as a body, where line ends have a
  // meaning, and as an encoded word, where they are plain bytes.
  const struct {
    const char* name;
    QByteArray in;
    QByteArray body;
    QByteArray header;
  } cases[] = {
      {"escapes in either case", "caf=C3=A9 =e4=b8=ad", "caf\xc3\xa9 \xe4\xb8\xad", "caf\xc3\xa9 \xe4\xb8\xad"},
      {"trailing blanks deleted", "one  \r\ntwo\t \nthree ", "one\r\ntwo\nthree", "one  \r\ntwo\t \nthree "},
      {"blanks inside kept", "a  b\t=20\r\n", "a  b\t \r\n", "a  b\t \r\n"},
      {"encoded blank at the end kept", "end=20\r\n", "end \r\n", "end \r\n"},
      {"soft breaks", "long=\r\nline=\nend", "longlineend", "long=\r\nline=\nend"},
      {"soft break after added blanks", "long= \t\r\nline", "longline", "long= \t\r\nline"},
      {"invalid escapes as written", "=ZZ a=3 b=G1 100%=", "=ZZ a=3 b=G1 100%", "=ZZ a=3 b=G1 100%="},
      {"escaped equals", "a=3D=3Db", "a==b", "a==b"},
      {"underscore", "a_b", "a_b", "a b"},
      {"empty lines kept", "\r\n\r\nx", "\r\n\r\nx", "\r\n\r\nx"},
      {"soft break at the end", "a=\r\n", "a", "a=\r\n"},
      {"broken escape before a line break", "a=Z\r\nb", "a=Z\r\nb", "a=Z\r\nb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decodeTransferEncoding(c.in, u"quoted-printable"), c.body);
    EXPECT_EQ(decodeTransferEncoding(c.in, u"Quoted-Printable"), c.body);
    EXPECT_EQ(decodeQuotedPrintable(c.in, QuotedPrintableForm::encodedWord), c.header);
  }
  // The header decoder reads its "Q" words through the same rules.
  EXPECT_EQ(decodeHeaderText("=?utf-8?q?=ZZ_caf=C3=A9?="), QString::fromUtf8("=ZZ café"));
}

// What the IMAP/SMTP library makes of a base64 body.
QByteArray base64ByTheLibrary(const QByteArray& content) {
  size_t index = 0;
  char* decoded = nullptr;
  size_t length = 0;
  // When the library reports an error or hands back no buffer, the input itself is the expected
  // result, so decodeTransferEncoding has to match that fallback too.
  if (mailmime_part_parse(content.constData(), size_t(content.size()), &index, MAILMIME_MECHANISM_BASE64, &decoded,
                          &length) != MAILIMF_NO_ERROR ||
      !decoded) {
    return content;
  }
  // The bytes are copied with their explicit length, which keeps NUL bytes, and before the
  // library's buffer is freed.
  QByteArray bytes(decoded, qsizetype(length));
  mailmime_decoded_part_free(decoded);
  return bytes;
}

TEST(MailMessageReaderTest, Base64BodiesDecodeAsTheLibraryDecodesThem) {
  const struct {
    const char* name;
    QByteArray in;
    QByteArray body;
  } cases[] = {
      {"lines and padding", "5Lit\r\n5paH\r\nYQ==\r\n", "\xe4\xb8\xad\xe6\x96\x87" "a"},
      {"bytes outside the alphabet skipped", "5L-i.t!5p\x80" "aH", "\xe4\xb8\xad\xe6\x96\x87"},
      {"padding in the middle skipped", "YQ==Yg==", "a\x06 "},
      {"a short last group", "YWJjZA", "abcd"},
      {"one character left over", "YWJjZ", "abcd"},
      {"nothing", "", ""},
  };
  // Two rows worked out: "YQ==Yg==" loses its padding and reads as the one group "YQYg", giving 61
  // 06 20 in hex. In "YWJjZ" the lone "Z" holds six bits, 011001, which are filled up with zeros
  // to 01100100, the letter "d".
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decodeTransferEncoding(c.in, u"BASE64"), c.body);
    EXPECT_EQ(base64ByTheLibrary(c.in), c.body);
  }
  // The fixed seed makes each run produce the same inputs, so a mismatch can be reproduced.
  std::mt19937 random(20261230);
  for (int round = 0; round < 20000; ++round) {
    QByteArray in;
    // One round in a hundred may reach 2999 bytes, the others at most 23. About a third of the
    // bytes are arbitrary; the rest come from 13 characters that matter to base64, so padding and
    // line breaks turn up often.
    for (int length = int(random() % (round % 100 == 0 ? 3000 : 24)); length > 0; --length) {
      in += random() % 3 == 0 ? char(random() % 256) : "ABZaz09+/=\r\n "[random() % 13];
    }
    ASSERT_EQ(decodeTransferEncoding(in, u"base64"), base64ByTheLibrary(in)) << in.toPercentEncoding().toStdString();
  }
}

// Finishes at once and records the requested delay, so the test takes no real time and can still
// check how long the wait would have been.
class RecordingSleeper : public Sleeper {
 public:
  QCoro::Task<void> sleepFor(std::chrono::microseconds duration) override {
    sleeps.append(duration);
    co_return;
  }
  QList<std::chrono::microseconds> sleeps;
};

TEST(MailMessageReaderTest, RetryOnceOnReconnectRetriesOnlyRetryableFailuresOnce) {
  ImapMailService service;
  RecordingSleeper sleeper;
  MailMessageReader reader(service, sleeper);
  int calls = 0;
  // Call number n throws outcomes[n] if that holds a failure and otherwise returns n. Calls past
  // the end of the list succeed, because value() then gives an empty optional.
  auto failingWith = [&calls](QList<std::optional<MailException>> outcomes) {
    return std::function<QCoro::Task<int>()>([&calls, outcomes]() -> QCoro::Task<int> {
      const int call = calls++;
      // The coroutine lambda captures nothing and takes its data as parameters, which are copied
      // into the coroutine frame. Captures would live in the temporary lambda object and be gone
      // if the body resumed later.
      return [](std::optional<MailException> failure, int value) -> QCoro::Task<int> {
        if (failure) throw *failure;
        co_return value;
      }(outcomes.value(call), call);
    });
  };
  const MailException dropped(QStringLiteral("邮箱连接中断，正在重新建立连接。"), true);
  const MailException refused(QStringLiteral("邮件正文超过安全读取上限。"));

  // The result 1 is the index of the second call, so the value comes from the retry, made after a
  // single wait of 350 ms.
  EXPECT_EQ(runTask(reader.retryOnceOnReconnect(failingWith({dropped, std::nullopt}))), 1);
  EXPECT_EQ(sleeper.sleeps, QList<std::chrono::microseconds>({std::chrono::milliseconds(350)}));

  calls = 0;
  sleeper.sleeps.clear();
  try {
    runTask(reader.retryOnceOnReconnect(failingWith({dropped, dropped})));
    ADD_FAILURE() << "the second failure must reach the caller";
  } catch (const MailException& failure) {
    EXPECT_TRUE(failure.isRetryable());
  }
  // Exactly two calls: the failure of the retry goes to the caller and starts no third attempt.
  EXPECT_EQ(calls, 2);

  calls = 0;
  sleeper.sleeps.clear();
  try {
    runTask(reader.retryOnceOnReconnect(failingWith({refused})));
    ADD_FAILURE() << "not retried";
  } catch (const MailException& failure) {
    EXPECT_EQ(failure.text(), refused.text());
  }
  // A failure not marked retryable passes through with its text unchanged, after one call and
  // without a wait.
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(sleeper.sleeps.isEmpty());
  runTask(service.disconnect());
}

}  // namespace
}  // namespace zota
