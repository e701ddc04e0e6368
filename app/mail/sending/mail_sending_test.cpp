// The strict recipient parser and the draft's MIME message, read back through the reader's own parser.
#include "app/mail/sending/compose_draft.h"
#include "app/mail/sending/draft_message.h"

#include "app/base/errors.h"
#include "app/mail/reading/fetched_message.h"
#include "app/mail/reading/mail_message_conversion.h"
#include "app/mail/reading/mime_header_decoding.h"
#include "app/settings/school_domains.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

const MailCredentials kBob = mailCredentialsFor(u"bob", QStringLiteral("pw-bob"));

std::string describe(const QList<RecipientAddress>& list) {
  QStringList parts;
  for (const RecipientAddress& entry : list) parts << entry.displayName.value_or(QStringLiteral("-")) + u'|' + entry.address;
  return parts.join(u';').toStdString();
}

TEST(ParseAddressListTest, EveryTextYieldsCleanAddressesOrFailsWhole) {
  const struct {
    const char* text;
    const char* expected;  // nullptr: fails with "邮件地址格式无效"
  } cases[] = {
      {"   ", ""},
      {",", nullptr},
      {"a@x.cn; b@x.cn，c@x.cn", "-|a@x.cn;-|b@x.cn;-|c@x.cn"},
      {"Ann@x.cn, ann@X.cn", "-|Ann@x.cn"},
      {"\"Li, Lei\" <li@x.cn>, b@x.cn", "Li, Lei|li@x.cn;-|b@x.cn"},
      {"\"say \\\" hi\" <s@x.cn>", "say \" hi|s@x.cn"},
      {"\"say \" hi\" <s@x.cn>", nullptr},
      {"a@x.cn\nb@x.cn", nullptr},
      {"a@x.cn\n", nullptr},
      {"Li, Lei <li@x.cn>", nullptr},
      {"<a@x.cn", nullptr},
      {"a@x.cn>", nullptr},
      {"<<a@x.cn>>", nullptr},
      {"a@localhost", nullptr},
      {"a:b@x.cn", nullptr},
      {"a@@x.cn", nullptr},
      {"王老师 <wang@x.cn>；；", "王老师|wang@x.cn"},
      {"\"unterminated <u@x.cn>", nullptr},
      {"\"ends with backslash\\", nullptr},
      // Invisible format characters (direction marks, zero-width joiners) are no part of an address.
      {"li\u200F@x.cn", nullptr},
      {"li@x\u200B.cn", nullptr},
      {"\u200F\u0639\u0644\u064A\u200E <ali@x.cn>", "\u200F\u0639\u0644\u064A\u200E|ali@x.cn"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      const QList<RecipientAddress> parsed = parseAddressList(QString::fromUtf8(c.text));
      ASSERT_NE(c.expected, nullptr) << describe(parsed);
      EXPECT_EQ(describe(parsed), c.expected);
    } catch (const FormatError& error) {
      EXPECT_EQ(c.expected, nullptr);
      EXPECT_EQ(error.text(), QStringLiteral("邮件地址格式无效"));
    }
  }
}

QByteArray headerBlock(const QByteArray& message) { return message.left(message.indexOf("\r\n\r\n") + 2); }

TEST(DraftMessageTest, StructureFollowsTheDraftsShape) {
  ComposeDraft draft;
  draft.to = QStringLiteral("Ann <ann@zota.edu.cn>");
  draft.cc = QString();
  draft.subject = QStringLiteral("plain");
  draft.plainText = QStringLiteral("hello");
  const QByteArray plain = draftToMimeMessage(draft, kBob).stored();
  EXPECT_FALSE(headerBlock(plain).contains("\r\nCc:")) << "an empty Cc text leaves the header out";
  EXPECT_TRUE(plain.contains("Content-Type: multipart/mixed"));
  EXPECT_EQ(plain.count("Content-Type: text/"), 1);

  draft.html = QStringLiteral("<p>hello</p>");
  const QByteArray alternative = draftToMimeMessage(draft, kBob).stored();
  const FetchedMessage parsed = FetchedMessage::fromWholeMessage(alternative);
  EXPECT_EQ(parsed.message.headers.text("Content-Type").value_or(QString()).left(21),
            QStringLiteral("multipart/alternative"));
  EXPECT_LT(alternative.indexOf("text/plain"), alternative.indexOf("text/html"));
  EXPECT_EQ(plainBodyOf(parsed), QStringLiteral("hello"));

  draft.attachments = {{QStringLiteral("第一讲 课件.pdf"), QByteArray("%PDF-1.4 a")},
                       {QStringLiteral("notes."), QByteArray("n")},
                       {QStringLiteral("../report.PDF"), QByteArray("r")}};
  const FetchedMessage mixed = FetchedMessage::fromWholeMessage(draftToMimeMessage(draft, kBob).stored());
  const QList<MailAttachmentInfo> attachments = attachmentsOf(mixed);
  ASSERT_EQ(attachments.size(), 3);
  EXPECT_EQ(attachments[0].name, QStringLiteral("第一讲 课件.pdf"));
  EXPECT_EQ(attachments[0].mimeType.section(u';', 0, 0), QStringLiteral("application/pdf"));
  EXPECT_EQ(attachments[1].name, QStringLiteral("notes."));
  EXPECT_EQ(attachments[1].mimeType.section(u';', 0, 0), QStringLiteral("application/octet-stream"));
  EXPECT_EQ(attachments[2].name, QStringLiteral("report.PDF"));  // the path part dropped
  EXPECT_EQ(attachments[2].mimeType.section(u';', 0, 0), QStringLiteral("application/pdf"));
  EXPECT_EQ(plainBodyOf(mixed), QStringLiteral("hello"));
  EXPECT_EQ(htmlBodyOf(mixed), QStringLiteral("<p>hello</p>"));

  // Attachments of many lines, the last one full or short, come back byte for byte in lines of 76.
  for (const qsizetype size : {qsizetype(570), qsizetype(1000)}) {
    QByteArray bytes;
    for (qsizetype i = 0; i < size; ++i) bytes.append(char(i * 7 % 256));
    draft.attachments = {{QStringLiteral("data.bin"), bytes}};
    const QByteArray stored = draftToMimeMessage(draft, kBob).stored();
    const QByteArray encoded = bytes.toBase64();
    for (qsizetype at = 0; at < encoded.size(); at += 76) {
      EXPECT_TRUE(stored.contains(encoded.mid(at, 76) + "\r\n")) << size << " " << at;
    }
    QByteArray decoded;
    const FetchedMessage withData = FetchedMessage::fromWholeMessage(stored);
    for (const MimePart* part : flattenMimeParts(withData)) {
      if (part->fileName() == QStringLiteral("data.bin")) decoded = part->decodedContent();
    }
    EXPECT_EQ(decoded, bytes) << size;
  }
}

TEST(DraftMessageTest, HeadersCarryNoLineBreaksAndNoLineIsTooLong) {
  ComposeDraft draft;
  draft.to = QStringLiteral("张老师 <zhang@zota.edu.cn>, \"Li, Lei\" <li@zota.edu.cn>");
  draft.bcc = QStringLiteral("hidden@zota.edu.cn");
  draft.subject = QStringLiteral("关于第三周作业的说明\r\nBcc: leak@evil.example 以及一个很长很长很长很长很长很长很长很长的标题");
  draft.plainText = QString(10'000, u'x') + QStringLiteral("\n第二行 =3D\n");
  draft.inReplyTo = QStringLiteral("<m1@zota.edu.cn>\r\nX-Injected: yes");
  draft.references = QStringLiteral("<m0@zota.edu.cn> <m1@zota.edu.cn>");
  const DraftMessage message = draftToMimeMessage(draft, kBob);
  const QByteArray stored = message.stored();

  for (const QByteArray& line : stored.split('\n')) EXPECT_LE(line.size(), 999);  // 998 and the CR
  const QByteArray headers = headerBlock(stored);
  for (const QByteArray& line : headers.split('\n')) {
    if (line.isEmpty()) continue;
    EXPECT_TRUE(line.endsWith('\r')) << "a bare line feed in the headers";
    EXPECT_FALSE(line.startsWith("X-Injected")) << line.constData();
  }
  EXPECT_EQ(headers.count("\r\nBcc:"), 1);

  const FetchedMessage parsed = FetchedMessage::fromWholeMessage(stored);
  EXPECT_EQ(parsed.subject(), QStringLiteral("关于第三周作业的说明  Bcc: leak@evil.example 以及一个很长很长很长很长很长很长很长很长的标题"));
  const QList<MailAddress> to = parsed.addresses("To");
  ASSERT_EQ(to.size(), 2);
  EXPECT_EQ(to[0], (MailAddress{QStringLiteral("张老师"), QStringLiteral("zhang@zota.edu.cn")}));
  EXPECT_EQ(to[1], (MailAddress{QStringLiteral("Li, Lei"), QStringLiteral("li@zota.edu.cn")}));
  // Text travels with CRLF line ends; a final line end is not kept apart from the boundary.
  EXPECT_EQ(plainBodyOf(parsed).replace(QStringLiteral("\r\n"), QStringLiteral("\n")),
            QString(10'000, u'x') + QStringLiteral("\n第二行 =3D"));
  EXPECT_TRUE(parsed.headerText("Message-ID").value_or(QString()).endsWith(u'@' + schoolMailDomain() + u'>'));
  EXPECT_TRUE(parsed.headerText("Date").has_value());
  EXPECT_EQ(parsed.headerText("MIME-Version"), QStringLiteral("1.0"));

  // What goes to SMTP holds no Bcc at all; the envelope has every recipient once.
  EXPECT_FALSE(message.transmitted().contains("hidden@zota.edu.cn"));
  EXPECT_FALSE(message.transmitted().contains("\r\nBcc:"));
  EXPECT_EQ(message.recipients,
            QStringList({QStringLiteral("zhang@zota.edu.cn"), QStringLiteral("li@zota.edu.cn"),
                         QStringLiteral("hidden@zota.edu.cn")}));

  draft.bcc = QStringLiteral("not an address");
  EXPECT_THROW(draftToMimeMessage(draft, kBob), FormatError);
}

// The stored form without its Bcc header, cut out line by line (with the lines it folds onto).
QByteArray withoutBccHeader(const QByteArray& stored) {
  const qsizetype headersEnd = stored.indexOf("\r\n\r\n") + 2;
  QByteArray out;
  bool inBcc = false;
  for (qsizetype at = 0; at < headersEnd;) {
    const qsizetype end = stored.indexOf("\r\n", at) + 2;
    const QByteArray line = stored.mid(at, end - at);
    const bool continued = line.startsWith(' ') || line.startsWith('\t');
    inBcc = line.startsWith("Bcc:") || (inBcc && continued);
    if (!inBcc) out += line;
    at = end;
  }
  return out + stored.mid(headersEnd);
}

// SMTP's bytes and the sent copy are one message: the same bytes but for the copy's Bcc header. The
// recipients read without building the message are the message's own, and fail as building it does.
TEST(DraftMessageTest, TheSentFormIsTheStoredOneWithoutItsBccHeaderOnly) {
  QString manyBcc;
  for (int i = 0; i < 12; ++i) manyBcc += QStringLiteral("学生%1 <s%1@zota.edu.cn>, ").arg(i);
  const struct {
    const char* name;
    std::optional<QString> cc;
    std::optional<QString> bcc;
  } cases[] = {
      {"no Bcc", QStringLiteral("carol@zota.edu.cn"), std::nullopt},
      {"an empty Bcc", QString(), QString()},
      {"one Bcc", std::nullopt, QStringLiteral("Dean <dean@zota.edu.cn>")},
      {"a Bcc folded over lines", QStringLiteral("carol@zota.edu.cn"), manyBcc + QStringLiteral("ann@zota.edu.cn")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ComposeDraft draft;
    draft.to = QStringLiteral("Ann <ann@zota.edu.cn>");
    draft.cc = c.cc;
    draft.bcc = c.bcc;
    draft.subject = QStringLiteral("期末");
    draft.plainText = QStringLiteral("见附件。");
    draft.attachments = {{QStringLiteral("a.bin"), QByteArray(5000, 'z')}};
    const DraftMessage message = draftToMimeMessage(draft, kBob);
    const QByteArray stored = message.stored();
    const QByteArray sent = message.transmitted();
    const bool hasBcc = c.bcc && !c.bcc->isEmpty();
    EXPECT_EQ(headerBlock(stored).contains("\r\nBcc:"), hasBcc);
    EXPECT_FALSE(headerBlock(sent).contains("Bcc:"));
    EXPECT_EQ(sent, withoutBccHeader(stored));
    EXPECT_EQ(draftRecipients(draft), message.recipients);
  }

  ComposeDraft invalid;
  invalid.to = QStringLiteral("ann@zota.edu.cn");
  invalid.cc = QStringLiteral("carol@");
  EXPECT_THROW(draftRecipients(invalid), FormatError);
}

// The attachment lines against the library's own encoding cut into 76-character lines: every length around
// a line's 57 bytes and both paddings.
TEST(DraftMessageTest, AttachmentLinesAreTheBase64OfTheBytesIn76CharacterLines) {
  for (const qsizetype length : {0, 1, 2, 3, 4, 55, 56, 57, 58, 59, 113, 114, 115, 116, 57 * 40 + 1}) {
    QByteArray bytes(length, Qt::Uninitialized);
    for (qsizetype i = 0; i < length; ++i) bytes[i] = char((i * 151 + 7) % 256);
    const QByteArray whole = bytes.toBase64();
    QByteArray expected;
    for (qsizetype at = 0; at < whole.size(); at += 76) expected += whole.mid(at, 76) + "\r\n";
    EXPECT_EQ(base64Lines(bytes), expected) << "length " << length;
  }
}

}  // namespace
}  // namespace zota
