#include "app/mail/screens/reader/mail_reader_values.h"

#include "app/base/iso_time.h"
#include "app/base/sha256.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

Instant readerValuesInstant(const char* iso) { return parseIsoInstant(QString::fromLatin1(iso)); }

TEST(MailReaderValuesTest, MailSizes) {
  const std::pair<qint64, const char*> rows[] = {
      {0, "0 B"},          {1023, "1023 B"},      {1024, "1.0 KB"},       {1536, "1.5 KB"},
      {10239, "10.0 KB"},  {10240, "10 KB"},      {20480, "20 KB"},       {1048575, "1024 KB"},
      {1048576, "1.0 MB"}, {1572864, "1.5 MB"},   {31457280, "30.0 MB"},
  };
  for (const auto& [bytes, text] : rows) EXPECT_EQ(formatMailSize(bytes), QString::fromUtf8(text)) << bytes;
}

TEST(MailReaderValuesTest, NamesFitTheirByteLimitOnCodePoints) {
  const QString longChinese = QString(300, QChar(0x62A5)) + QStringLiteral(".pdf");
  const QString fitted = fitFileNameToBytes(longChinese, 215);
  EXPECT_TRUE(fitted.endsWith(QStringLiteral(".pdf")));
  EXPECT_EQ(fitted.toUtf8().size(), 214);  // 70 three-byte characters (210 of the 211 left) and ".pdf"
  EXPECT_EQ(fitted.size(), 74);

  struct Row {
    QString name;
    int limit;
    QString expected;
  } rows[] = {
      {QStringLiteral("short.txt"), 20, QStringLiteral("short.txt")},
      {QStringLiteral("a.verylongextension"), 10, QStringLiteral("a.verylong")},  // the extension fills the limit
      {QStringLiteral(".bashrc-with-a-long-tail"), 8, QStringLiteral(".bashrc-")},  // a leading dot is no extension
      {QStringLiteral("noextensionatall"), 6, QStringLiteral("noexte")},
      {QStringLiteral("trailingdot."), 5, QStringLiteral("trail")},
      {QStringLiteral("report-final.pdf"), 10, QStringLiteral("report.pdf")},
  };
  for (const Row& row : rows) EXPECT_EQ(fitFileNameToBytes(row.name, row.limit), row.expected) << row.name.toStdString();

  // A surrogate pair is one code point: kept whole or not at all.
  const QString emoji = QStringLiteral("a\U0001F600b");
  EXPECT_EQ(truncateToUtf8Bytes(emoji, 4), QStringLiteral("a"));
  EXPECT_EQ(truncateToUtf8Bytes(emoji, 5), QStringLiteral("a\U0001F600"));
  EXPECT_EQ(truncateToUtf8Bytes(emoji, 0), QString());
}

TEST(MailReaderValuesTest, AttachmentFileNamesAreKeyedAndBounded) {
  const QString name = attachmentFileName(QStringLiteral(" Student@Campus.Test "), MailFolder::inbox, 7,
                                          QStringLiteral(" <id@x> "), 42, QStringLiteral("a/b:c.pdf"),
                                          QStringLiteral("2"));
  const QByteArray json = R"(["student@campus.test","inbox","7","<id@x>","42","2"])";
  EXPECT_EQ(name, sha256Hex(json).left(24) + QStringLiteral("_b_c.pdf"));

  const QString none = attachmentFileName(QStringLiteral("s@campus.test"), MailFolder::sent, std::nullopt,
                                          std::nullopt, 1, QStringLiteral("x"), QStringLiteral("1.2"));
  EXPECT_EQ(none.left(24), sha256Hex(QByteArray(R"(["s@campus.test","sent","","","1","1.2"])")).left(24));

  const QString huge = attachmentFileName(QStringLiteral("s@campus.test"), MailFolder::inbox, 1, std::nullopt, 1,
                                          QString(300, QChar(0x62A5)) + QStringLiteral(".pdf"), QStringLiteral("2"));
  EXPECT_LE(huge.toUtf8().size(), kAttachmentFileNameLimit);
  EXPECT_TRUE(huge.endsWith(QStringLiteral(".pdf")));
  // Two attachments of one name in one message get two files.
  EXPECT_NE(attachmentFileName(QStringLiteral("s@campus.test"), MailFolder::inbox, 1, std::nullopt, 1,
                               QStringLiteral("same.txt"), QStringLiteral("2")),
            attachmentFileName(QStringLiteral("s@campus.test"), MailFolder::inbox, 1, std::nullopt, 1,
                               QStringLiteral("same.txt"), QStringLiteral("3")));
}

TEST(MailReaderValuesTest, AttachmentIconsAndPreviewTypes) {
  const std::pair<const char*, MailAttachmentIcon> rows[] = {
      {"Report.PDF", MailAttachmentIcon::document}, {"photo.JPEG", MailAttachmentIcon::image},
      {"a.jpg", MailAttachmentIcon::image},         {"a.png", MailAttachmentIcon::image},
      {"a.gif", MailAttachmentIcon::image},         {"a.webp", MailAttachmentIcon::image},
      {"archive.zip", MailAttachmentIcon::file},    {"winmail.dat", MailAttachmentIcon::file},
      {"pdf", MailAttachmentIcon::file},
  };
  for (const auto& [name, icon] : rows) EXPECT_EQ(attachmentIconFor(QString::fromUtf8(name)), icon) << name;

  EXPECT_EQ(previewMimeType(QStringLiteral(" application/pdf ; name=x.pdf")), QStringLiteral("application/pdf"));
  EXPECT_EQ(previewMimeType(QStringLiteral(" ;x")), QStringLiteral("*/*"));
  EXPECT_EQ(previewMimeType(QString()), QStringLiteral("*/*"));
}

TEST(MailReaderValuesTest, CompactDatesInCampusTime) {
  const AppText english(AppLocale{QStringLiteral("en"), {}, {}});
  // 2026-03-01 23:30 UTC is Monday 2 March 07:30 on campus.
  const Instant date = readerValuesInstant("2026-03-01T23:30:00Z");
  EXPECT_EQ(compactMailDateText(date, AppText::chinese()), QStringLiteral("3/2 周一 07:30"));
  EXPECT_EQ(compactMailDateText(date, english), QStringLiteral("3/2 Mon 07:30"));
  EXPECT_EQ(compactMailDateText(readerValuesInstant("2026-12-27T04:05:00Z"), AppText::chinese()),
            QStringLiteral("12/27 周日 12:05"));

  EXPECT_EQ(mailDetailDateText(std::nullopt, mailDateFormat(english, true)), QStringLiteral("未知时间"));
  EXPECT_EQ(mailDetailDateText(date, mailDateFormat(english, true)), QStringLiteral("March 2, 2026, 07:30"));
  EXPECT_EQ(mailDetailDateText(date, mailDateFormat(AppText::chinese(), true)), QStringLiteral("2026年3月2日 07:30"));
}

TEST(MailReaderValuesTest, ForwardSubjectsAndOpenings) {
  const std::pair<const char*, const char*> rows[] = {
      {"Plan", "Fwd: Plan"},       {"Fwd: Plan", "Fwd: Plan"}, {"Fwd:Plan", "Fwd:Plan"},
      {"fwd: Plan", "Fwd: fwd: Plan"}, {"FWD: Plan", "Fwd: FWD: Plan"}, {"", "Fwd: "},
  };
  for (const auto& [subject, expected] : rows) {
    EXPECT_EQ(forwardSubject(QString::fromUtf8(subject)), QString::fromUtf8(expected)) << subject;
  }

  const AppDateFormat format = mailDateFormat(AppText::chinese(), true);
  MailMessageDetail source;
  source.subject = QStringLiteral("周报");
  const MailComposeOpening undated = mailComposeOpening(std::nullopt, false, source, format);
  EXPECT_EQ(undated.initialSubject, QStringLiteral("Fwd: 周报"));
  EXPECT_EQ(undated.forwardDateText, QStringLiteral("未知时间"));
  EXPECT_EQ(undated.forwardSource, source);
  EXPECT_FALSE(undated.replyTo);

  source.date = readerValuesInstant("2026-03-01T23:30:00Z");
  EXPECT_EQ(mailComposeOpening(std::nullopt, false, source, format).forwardDateText,
            QStringLiteral("2026年3月2日 07:30"));

  const MailComposeOpening replyAll = mailComposeOpening(source, true, std::nullopt, format);
  EXPECT_EQ(replyAll.replyTo, source);
  EXPECT_TRUE(replyAll.replyAll);
  EXPECT_TRUE(replyAll.initialSubject.isEmpty());
  EXPECT_FALSE(replyAll.forwardSource);
  EXPECT_EQ(mailComposeOpening(std::nullopt, false, std::nullopt, format), MailComposeOpening{
      .forwardDateText = QStringLiteral("未知时间")});
}

MailAttachmentInfo readerValuesAttachment(const char* partId, const char* name) {
  MailAttachmentInfo attachment;
  attachment.partId = QString::fromUtf8(partId);
  attachment.name = QString::fromUtf8(name);
  return attachment;
}

TEST(MailReaderValuesTest, RequestedAttachments) {
  const QList<MailAttachmentInfo> attachments = {readerValuesAttachment("2", "a.pdf"),
                                                 readerValuesAttachment(" 3 ", "same.txt"),
                                                 readerValuesAttachment("3", "same.txt"),
                                                 readerValuesAttachment("4", " b.txt ")};
  struct Row {
    const char* partId;
    const char* name;
    bool asked;
    const char* found;  // name of the one match, or nullptr
  } rows[] = {
      {"", "a.pdf", false, nullptr},   {"  ", "", false, nullptr},  {"2", "", true, "a.pdf"},
      {" 2 ", "a.pdf ", true, "a.pdf"}, {"2", "other.pdf", true, nullptr}, {"9", "", true, nullptr},
      {"3", "same.txt", true, nullptr},  // two attachments answer: nothing opens
      {"4", "b.txt", true, " b.txt "},
  };
  for (const Row& row : rows) {
    const RequestedAttachment found =
        findRequestedAttachment(attachments, QString::fromUtf8(row.partId), QString::fromUtf8(row.name));
    EXPECT_EQ(found.asked, row.asked) << row.partId;
    ASSERT_EQ(found.attachment.has_value(), row.found != nullptr) << row.partId << "/" << row.name;
    if (row.found) EXPECT_EQ(found.attachment->name, QString::fromUtf8(row.found));
  }
}

MailMessageSummary readerValuesSummary(qint64 uid, MailFolder folder = MailFolder::inbox,
                                       std::optional<qint64> validity = 5) {
  MailMessageSummary summary;
  summary.uid = uid;
  summary.folder = folder;
  summary.uidValidity = validity;
  return summary;
}

TEST(MailReaderValuesTest, NeighboursComeFromTheListTakenAtOpening) {
  const QList<MailMessageSummary> list = {readerValuesSummary(30), readerValuesSummary(20), readerValuesSummary(10)};
  struct Row {
    MailMessageSummary opened;
    std::optional<qint64> previous;
    std::optional<qint64> next;
  } rows[] = {
      {readerValuesSummary(30), std::nullopt, 20},
      {readerValuesSummary(20), 30, 10},
      {readerValuesSummary(10), 20, std::nullopt},
      {readerValuesSummary(20, MailFolder::sent), std::nullopt, std::nullopt},  // another folder's uid 20
      {readerValuesSummary(20, MailFolder::inbox, 6), std::nullopt, std::nullopt},
  };
  for (const Row& row : rows) {
    const MailNeighbours found = mailNeighboursIn(list, row.opened);
    EXPECT_EQ(found.previous ? std::optional<qint64>(found.previous->uid) : std::nullopt, row.previous);
    EXPECT_EQ(found.next ? std::optional<qint64>(found.next->uid) : std::nullopt, row.next);
  }
}

TEST(MailReaderValuesTest, ActionBarHeightsByTextScale) {
  const std::pair<qreal, int> rows[] = {{0.8, 56}, {1.0, 56}, {1.3, 61}, {2.0, 71}, {4.0, 102}, {10.0, 112}};
  for (const auto& [scale, height] : rows) EXPECT_EQ(mailDetailActionBarHeight(scale), height) << scale;
}

}  // namespace
}  // namespace zota
