#include "app/mail/screens/compose/compose_mail_values.h"

#include "app/mail/screens/compose/compose_attachment_intake.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace zota {
namespace {

MailMessageDetail answeredMessage() {
  MailMessageDetail message;
  message.uid = 7;
  message.subject = QStringLiteral("期末安排");
  message.sender = QStringLiteral("Bo <bo@zota.edu.cn>");
  message.recipients = QStringLiteral("me@zota.edu.cn, Cai <cai@zota.edu.cn>");
  message.body = QStringLiteral("a < b & c");
  message.messageId = QStringLiteral("<m1@zota.edu.cn>");
  return message;
}

TEST(ComposeStartValues, SubjectsAndAddressesOfAReply) {
  struct Row {
    const char* given;
    const char* subject;
  } rows[] = {{"RE: x", "Re: RE: x"}, {"Re: x", "Re: x"}, {"", "Re: (无主题)"}, {"re: x", "Re: re: x"}};
  for (const Row& row : rows) EXPECT_EQ(replySubjectOf(QString::fromUtf8(row.given)), QString::fromUtf8(row.subject));
  EXPECT_EQ(replyAddressOf(QStringLiteral("Bo Li <bo@zota.edu.cn>")), u"bo@zota.edu.cn");
  EXPECT_EQ(replyAddressOf(QStringLiteral(" a@x.cn , b@x.cn")), u"a@x.cn");
  EXPECT_EQ(forwardSubjectOf(QStringLiteral("Fwd: x")), u"Fwd: x");
  EXPECT_EQ(forwardSubjectOf(QStringLiteral("x")), u"Fwd: x");
}

TEST(ComposeStartValues, RowsPerCaller) {
  ComposeRequest reply;
  reply.account = mailCredentialsFor(u"me", QStringLiteral("pw"));
  reply.replyTo = answeredMessage();
  reply.replyTo->recipients = reply.account.address.toUpper() + QStringLiteral(", Cai <cai@zota.edu.cn>");
  reply.replyAll = true;
  ComposeStart start = composeStartOf(reply);
  EXPECT_EQ(start.fields.to, u"bo@zota.edu.cn");
  EXPECT_EQ(start.fields.cc, u"cai@zota.edu.cn") << "the own address and the sender leave the Cc";
  EXPECT_TRUE(start.showCcBcc);
  EXPECT_EQ(start.fields.subject, u"Re: 期末安排");
  EXPECT_EQ(composeTitleOf(reply), u"回复邮件");

  ComposeRequest draft;
  MailMessageDetail stored;
  stored.uid = 12;
  stored.uidValidity = 99;
  stored.subject = QStringLiteral("(无主题)");
  stored.recipients = QStringLiteral("未解析到收件人");
  stored.bcc = QStringLiteral("hidden@zota.edu.cn");
  stored.body = QStringLiteral("正文");
  stored.htmlBody = QStringLiteral("<p>正文</p><div data-zota-signature=\"v1\"><p>佐塔大ZOTA</p></div>");
  draft.draft = stored;
  draft.initialSubject = QStringLiteral("ignored without review");
  start = composeStartOf(draft);
  EXPECT_EQ(start.fields.to, u"");
  EXPECT_EQ(start.fields.subject, u"");
  EXPECT_EQ(start.fields.bcc, u"hidden@zota.edu.cn") << "a resumed draft keeps its Bcc";
  EXPECT_TRUE(start.showCcBcc);
  EXPECT_EQ(start.draftUid, 12);
  EXPECT_EQ(start.draftUidValidity, 99);
  EXPECT_EQ(start.snapshot.html, u"<p>正文</p>") << "the stored signature goes";
  EXPECT_EQ(composeTitleOf(draft), u"编辑草稿");

  draft.assistantReview = true;
  draft.initialSubject = QStringLiteral("Kiwo 的主题");
  draft.initialText = QStringLiteral("Kiwo 的正文");
  start = composeStartOf(draft);
  EXPECT_EQ(start.fields.subject, u"Kiwo 的主题");
  EXPECT_EQ(start.snapshot, plainTextEditorSnapshot(QStringLiteral("Kiwo 的正文"))) << "the draft's HTML is not used";

  ComposeRequest fresh;
  fresh.initialTo = QStringLiteral("x@zota.edu.cn");
  fresh.initialHtml = QStringLiteral("  <script>alert(1)</script>  ");
  fresh.initialText = QStringLiteral("plain");
  start = composeStartOf(fresh);
  EXPECT_EQ(start.fields.to, u"x@zota.edu.cn");
  EXPECT_FALSE(start.showCcBcc);
  EXPECT_EQ(start.snapshot, plainTextEditorSnapshot(QStringLiteral("plain"))) << "HTML that sanitises to nothing";
  EXPECT_EQ(composeTitleOf(fresh), u"新建邮件");
}

TEST(ComposeDraftValues, RecipientsHtmlAndSignature) {
  ComposeDraftInputs inputs;
  inputs.fields = {QStringLiteral("Ann <Ann@zota.edu.cn>; bo@zota.edu.cn"), QStringLiteral("ANN@zota.edu.cn"),
                   QStringLiteral("not an address"), QStringLiteral("  主题  "), QStringLiteral("你好\n\n")};
  inputs.displayName = QStringLiteral("A&B");
  ComposeDraft draft = buildComposeDraft(inputs);
  EXPECT_EQ(draft.to, u"Ann@zota.edu.cn, bo@zota.edu.cn") << "bare addresses, To keeps its spelling";
  EXPECT_EQ(draft.cc, std::nullopt) << "Cc made only of a To address";
  EXPECT_EQ(draft.bcc, u"not an address") << "text that does not parse is kept trimmed";
  EXPECT_EQ(draft.subject, u"主题");
  EXPECT_EQ(draft.plainText, u"你好\n\n");
  EXPECT_EQ(draft.html, std::nullopt) << "an empty editor without signature";
  EXPECT_EQ(draft.inReplyTo, std::nullopt);

  inputs.signature = ComposeSignature::zotaQx;
  draft = buildComposeDraft(inputs);
  EXPECT_EQ(draft.plainText, u"你好\n佐塔大ZOTA\nA&B\n来自ZOTA.QX");
  EXPECT_EQ(draft.html, signatureHtmlBlock(ComposeSignature::zotaQx, QStringLiteral("A&B")));
  EXPECT_TRUE(draft.html->contains(u"A&amp;B"));
  EXPECT_TRUE(draft.html->startsWith(u"<div data-zota-signature=\"v1\">\n  <hr"));
  EXPECT_FALSE(draft.html->endsWith(u'\n'));
  EXPECT_EQ(plainSignatureText(ComposeSignature::zotaQx, {}, QStringLiteral("me")), u"佐塔大ZOTA\nme\n来自ZOTA.QX");
  EXPECT_EQ(signatureDisplayName(QStringLiteral("  "), QStringLiteral("li.lei@zota.edu.cn")), u"li.lei");

  const MailMessageDetail answered = answeredMessage();
  inputs = {};
  inputs.fields.to = QStringLiteral("bo@zota.edu.cn");
  inputs.replyTo = &answered;
  draft = buildComposeDraft(inputs);
  ASSERT_TRUE(draft.html);
  EXPECT_TRUE(draft.html->startsWith(u"\n<hr style=")) << "a reply always has HTML";
  EXPECT_TRUE(draft.html->contains(u"<pre>a &lt; b &amp; c</pre>"));
  EXPECT_TRUE(draft.html->contains(u"  <b>时 间：</b><br>\n")) << "the date line is written without a date";
  EXPECT_TRUE(draft.html->contains(u"<b>发件人：</b>Bo &lt;bo@zota.edu.cn&gt;<br>"));
  EXPECT_EQ(draft.inReplyTo, u"<m1@zota.edu.cn>");
  EXPECT_EQ(draft.references, u"<m1@zota.edu.cn>");

  MailMessageDetail noId = answered;
  noId.messageId.reset();
  inputs.replyTo = &noId;
  draft = buildComposeDraft(inputs);
  EXPECT_EQ(draft.inReplyTo, std::nullopt);
  EXPECT_EQ(draft.references, std::nullopt);
}

TEST(ComposeDraftValues, StrippingAndResumingKeepsOneSignature) {
  const QString block = signatureHtmlBlock(ComposeSignature::zotaQx, QStringLiteral("me"));
  const QString stored = QStringLiteral("<p>hi</p>") + block + QStringLiteral("<div>after</div>");
  EXPECT_EQ(stripSignatureBlock(stored), u"<p>hi</p><div>after</div>");
  EXPECT_EQ(stripSignatureBlock(QStringLiteral("<DIV class=a DATA-ZOTA-SIGNATURE='v1'>x\ny</div>rest")), u"rest");
  EXPECT_EQ(stripSignatureBlock(QStringLiteral("<p>none</p>")), u"<p>none</p>");
  const QString again = composeHtmlBody(stripSignatureBlock(stored), ComposeSignature::zotaQx, QStringLiteral("me"));
  EXPECT_EQ(again.count(u"data-zota-signature"), 1);
}

TEST(ComposeDraftValues, ChangesAgainstTheBaseline) {
  const QList<ComposeAttachment> two = {{QStringLiteral("a.pdf"), QByteArray(3, 'a')},
                                        {QStringLiteral("b.txt"), QByteArray(10, 'b')}};
  EXPECT_EQ(attachmentFingerprint(two), u"a.pdf:3|b.txt:10");
  EXPECT_EQ(attachmentFingerprint({}), u"");
  const ComposeBaseline baseline{{QStringLiteral("a@x.cn"), {}, {}, QStringLiteral("s"), {}}, QStringLiteral("<p></p>"), {},
                                 ComposeSignature::none};
  const ComposeFields same = baseline.fields;
  EXPECT_FALSE(composeHasChanges(baseline, same, baseline.html, {}, ComposeSignature::none));
  ComposeFields spaced = same;
  spaced.subject += u' ';
  EXPECT_TRUE(composeHasChanges(baseline, spaced, baseline.html, {}, ComposeSignature::none)) << "no trimming";
  EXPECT_TRUE(composeHasChanges(baseline, same, baseline.html, two, ComposeSignature::none));
  EXPECT_TRUE(composeHasChanges(baseline, same, baseline.html, {}, ComposeSignature::zotaQx));
}

// The limits count the texts as handed over: the summary with its labels, the trimmed subject and body.
TEST(ComposeDraftValues, TheAssistantsDraftReferenceStaysWithinItsLimits) {
  const QString label = QStringLiteral("收件人：");
  struct Row {
    QString to;
    QString subject;
    QString body;
    bool handed;
  } rows[] = {
      {QString(4000 - label.size(), u'a'), QString(300, u's'), QString(12000, u'b'), true},
      {QString(4001 - label.size(), u'a'), QStringLiteral("s"), QStringLiteral("b"), false},
      {QStringLiteral("a@x.cn"), QStringLiteral(" ") + QString(300, u's') + QStringLiteral(" "), QStringLiteral("b"), true},
      {QStringLiteral("a@x.cn"), QString(301, u's'), QStringLiteral("b"), false},
      {QStringLiteral("a@x.cn"), QStringLiteral("s"), QStringLiteral("\n") + QString(12000, u'b') + QStringLiteral("\n"), true},
      {QStringLiteral("a@x.cn"), QStringLiteral("s"), QString(12001, u'b'), false},
  };
  for (const Row& row : rows) {
    const ComposeFields fields{row.to, {}, {}, row.subject, row.body};
    const std::optional<AssistantMailReference> reference = composeDraftReference(fields, ComposeSignature::none, {});
    EXPECT_EQ(reference.has_value(), row.handed) << row.to.size() << " " << row.subject.size() << " " << row.body.size();
  }
  // The signature belongs to the body and counts towards its limit.
  const ComposeFields nearly{QStringLiteral("a@x.cn"), {}, {}, {}, QString(11990, u'b')};
  EXPECT_TRUE(composeDraftReference(nearly, ComposeSignature::none, QStringLiteral("me")));
  EXPECT_FALSE(composeDraftReference(nearly, ComposeSignature::zotaQx, QStringLiteral("me")));
}

TEST(ComposeDraftValues, SmallTexts) {
  EXPECT_EQ(signaturePreferenceKey(QStringLiteral(" Ab@Zota.edu.cn ")),
            QStringLiteral("mail.compose.signature.v1.") +
                QString::fromLatin1(QByteArray("ab@zota.edu.cn").toBase64(QByteArray::Base64UrlEncoding)));
  EXPECT_TRUE(signaturePreferenceKey(QStringLiteral("a@b.c")).endsWith(u"="));
  EXPECT_EQ(signatureChoiceOf(QStringLiteral("zota-qx")), ComposeSignature::zotaQx);
  EXPECT_EQ(signatureChoiceOf(QStringLiteral("zotaQx")), ComposeSignature::none);
  EXPECT_EQ(quoteExcerpt(QStringLiteral(" a\nb ")), u"a b");
  EXPECT_EQ(quoteExcerpt(QString(201, u'x')), QString(200, u'x') + QStringLiteral("..."));
  EXPECT_EQ(composeRecipientsSummary(QStringLiteral(" a@x.cn "), QStringLiteral(" "), QStringLiteral("b@x.cn")),
            u"收件人：a@x.cn\n密送：b@x.cn");
  EXPECT_EQ(escapeHtmlText(QStringLiteral("\"<&>\"")), u"\"&lt;&amp;&gt;\"");
  struct Row {
    const char* to;
    const char* cc;
    const char* bcc;
    bool valid;
  } rows[] = {{"a@x.cn", "", "", true},        {"", "", "", false},           {"a@x.cn", "", "bad", false},
              {"a@x.cn", "b@x.cn", " ", true}, {"a@x.cn; bad", "", "", false}};
  for (const Row& row : rows)
    EXPECT_EQ(hasValidRecipients(QString::fromUtf8(row.to), QString::fromUtf8(row.cc), QString::fromUtf8(row.bcc)), row.valid)
        << row.to << " / " << row.cc << " / " << row.bcc;
}

class ComposeIntakeFiles : public ::testing::Test {
 protected:
  QString write(const QString& name, qsizetype size) {
    const QString path = folder_.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(size, 'z'));
    return path;
  }
  QTemporaryDir folder_;
};

TEST_F(ComposeIntakeFiles, BudgetsAndToasts) {
  constexpr qsizetype mib = 1024 * 1024;
  const QString eight = write(QStringLiteral("eight.bin"), 8 * mib);
  ComposeIntakeResult result = takeComposeAttachments(pickedComposeFilesOf({eight, eight, eight}), 0);
  EXPECT_EQ(result.added.size(), 2);
  EXPECT_EQ(composeIntakeToastText(result), u"已添加 2 个附件；1 个超出 20 MB 总量未添加");

  const QString empty = write(QStringLiteral("empty.txt"), 0);
  result = takeComposeAttachments(pickedComposeFilesOf({empty}), 0);
  EXPECT_EQ(composeIntakeToastText(result), u"未能添加附件：1 个为空文件");

  // Twelve MiB, found by the size the picker reports and, when it reports none, while reading.
  const QString twelve = write(QStringLiteral("twelve.bin"), 12 * mib);
  result = takeComposeAttachments(pickedComposeFilesOf({twelve}), 0);
  EXPECT_EQ(result.tooLarge, 1);
  PickedComposeFile unsized = pickedComposeFilesOf({twelve}).first();
  unsized.reportedSize = 0;
  EXPECT_THROW(
      {
        try {
          readPickedFileBytes(unsized, kComposeAttachmentByteLimit);
        } catch (const MailComposeAttachmentReadException& failure) {
          EXPECT_EQ(failure.kind(), MailComposeAttachmentReadFailure::tooLarge);
          throw;
        }
      },
      MailComposeAttachmentReadException);

  const QString fifo = folder_.filePath(QStringLiteral("pipe"));
  ASSERT_EQ(mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
  const QString locked = write(QStringLiteral("locked.txt"), 5);
  QFile::setPermissions(locked, QFileDevice::Permissions());
  const bool rootReads = QFile(locked).open(QIODevice::ReadOnly);
  const QString small = write(QStringLiteral("a:b.txt"), 4);
  result = takeComposeAttachments(
      pickedComposeFilesOf({fifo, folder_.filePath(QStringLiteral("missing")), locked, small}), 0);
  EXPECT_EQ(result.unavailable, rootReads ? 2 : 3) << "a FIFO is never opened";
  ASSERT_FALSE(result.added.isEmpty());
  EXPECT_EQ(result.added.last().fileName, u"a_b.txt");
  EXPECT_TRUE(composeIntakeToastText(result).contains(u"个无法读取未添加"));

  result = takeComposeAttachments(pickedComposeFilesOf({small}), 20 * mib);
  EXPECT_EQ(composeIntakeToastText(result), u"未能添加附件：1 个超出 20 MB 总量");
}

TEST_F(ComposeIntakeFiles, InlineImageLimit) {
  const QString over = write(QStringLiteral("big.png"), 2'097'153);
  const QString exact = write(QStringLiteral("ok.png"), 2'097'152);
  EXPECT_EQ(readPickedFileBytes(pickedComposeFilesOf({exact}).first(), kComposeInlineImageByteLimit).size(), 2'097'152);
  try {
    readPickedFileBytes(pickedComposeFilesOf({over}).first(), kComposeInlineImageByteLimit);
    ADD_FAILURE() << "a byte over 2 MiB was taken";
  } catch (const MailComposeAttachmentReadException& failure) {
    EXPECT_EQ(inlineImageFailureText(failure.kind()), u"内嵌图片不能超过 2 MB");
  }
}

}  // namespace
}  // namespace zota
