// The reader request of the assistant's action runner: what the reader gets, the one "downloaded"
// outcome, and the compose page its reply and forward push (the real page, so its editor needs the engine).
#include "app/mail/screens/compose/reader_action_request.h"

#include "app/mail/engine/imap_mail_service.h"
#include "app/mail/screens/compose/compose_mail_page.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/navigation/route.h"
#include "testing/coroutine_runner.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

MailMessageDetail shownMessage() {
  MailMessageDetail message;
  message.uid = 12;
  message.uidValidity = 7;
  message.subject = QStringLiteral("实验安排");
  message.sender = QStringLiteral("王老师 <wang@zota.edu.cn>");
  message.recipients = QStringLiteral("li.tongxue@zota.edu.cn");
  message.body = QStringLiteral("周四下午实验。");
  message.attachments = {MailAttachmentInfo{QStringLiteral("安排.pdf"), 100, QStringLiteral("application/pdf"),
                                            {}, QStringLiteral("2")}};
  return message;
}

class ReaderActionRequestTest : public ::testing::Test {
 protected:
  ReaderActionInputs inputs() {
    ReaderActionInputs inputs;
    inputs.message = shownMessage();
    inputs.mailService = &service_;
    inputs.account = mailCredentialsFor(u"li.tongxue", QStringLiteral("pw"));
    inputs.senderName = QStringLiteral("李同学");
    inputs.isSessionCurrent = [this] { return sessionCurrent_; };
    inputs.report = [this](const QString& outcome) { reported_ << outcome; };
    inputs.navigator = navigator_.get();
    return inputs;
  }
  Route* top() const { return navigator_ ? navigator_->currentRoute() : nullptr; }
  ComposeMailPage* pushedCompose() const {
    return top() ? qobject_cast<ComposeMailPage*>(top()->content()) : nullptr;
  }
  void SetUp() override {
    navigator_ = std::make_unique<Navigator>();
    navigator_->resize(600, 800);
    navigator_->pushPage(new QWidget, QStringLiteral("MailDetailPage"));
  }

  ImapMailService service_;
  std::unique_ptr<Navigator> navigator_;
  bool sessionCurrent_ = true;
  QStringList reported_;
};

TEST_F(ReaderActionRequestTest, TheReaderShowsTheLoadedMessageInTheRunnersLanguage) {
  struct Row {
    AppText appText;
    const char* partId;
    const char* name;
    const char* pattern;
  } rows[] = {{AppText::chinese(), "", "", "yyyy年M月d日 HH:mm"},
              {AppText(AppLocale{QStringLiteral("en"), {}, {}}), " 2 ", " 安排.pdf ", "MMMM d, yyyy, HH:mm"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.pattern);
    ReaderActionInputs given = inputs();
    given.appText = row.appText;
    given.partId = QString::fromUtf8(row.partId);
    given.attachmentName = QString::fromUtf8(row.name);
    const MailDetailPageInputs request = readerRequestForAction(given);
    ASSERT_TRUE(request.initialDetail);
    EXPECT_EQ(request.initialDetail->uid, 12);
    EXPECT_FALSE(request.summary);
    EXPECT_FALSE(request.loadDetail);
    EXPECT_EQ(request.dateFormat.pattern, QString::fromUtf8(row.pattern));
    EXPECT_EQ(request.mailService, &service_);
    EXPECT_EQ(request.account.address, given.account.address);
    EXPECT_EQ(request.senderName, u"李同学");
    EXPECT_EQ(request.openAttachmentPartId, given.partId.trimmed());
    EXPECT_EQ(request.openAttachmentName, given.attachmentName.trimmed());
    EXPECT_EQ(bool(request.onAttachmentOpened), !given.partId.isEmpty());
    EXPECT_FALSE(request.onReply);
    EXPECT_TRUE(request.onReplyFallback);
  }
}

TEST_F(ReaderActionRequestTest, DownloadedIsReportedOnceForTheAskedPartWhileTheSessionIsCurrent) {
  ReaderActionInputs given = inputs();
  given.partId = QStringLiteral("2");
  given.attachmentName = QStringLiteral("安排.pdf");
  const MailDetailPageInputs request = readerRequestForAction(given);
  request.onAttachmentOpened(QStringLiteral("3"));
  EXPECT_TRUE(reported_.isEmpty());
  request.onAttachmentOpened(QStringLiteral("2"));
  request.onAttachmentOpened(QStringLiteral("2"));
  EXPECT_EQ(reported_, QStringList{QStringLiteral("downloaded")});

  reported_.clear();
  const MailDetailPageInputs later = readerRequestForAction(given);
  sessionCurrent_ = false;
  later.onAttachmentOpened(QStringLiteral("2"));
  EXPECT_TRUE(reported_.isEmpty());
}

TEST_F(ReaderActionRequestTest, AReplyPushesAnUnnamedComposePageOnlyWhileTheSessionAndNavigatorLast) {
  const MailDetailPageInputs request = readerRequestForAction(inputs());
  sessionCurrent_ = false;
  request.onReplyFallback();
  EXPECT_EQ(top()->name(), u"MailDetailPage");

  sessionCurrent_ = true;
  request.onReplyFallback();
  ComposeMailPage* page = pushedCompose();
  ASSERT_TRUE(page);
  EXPECT_TRUE(top()->name().isEmpty());
  const ComposeRequest& reply = page->state().request();
  ASSERT_TRUE(reply.replyTo);
  EXPECT_EQ(reply.replyTo->uid, 12);
  EXPECT_FALSE(reply.replyAll);
  EXPECT_TRUE(reply.initialTo.isEmpty());
  EXPECT_TRUE(reply.initialText.isEmpty());
  EXPECT_TRUE(reply.autosaveDrafts);
  EXPECT_FALSE(reply.ownsMailService);
  EXPECT_EQ(reply.mailService, &service_);
  EXPECT_EQ(reply.senderName, u"李同学");

  navigator_.reset();
  request.onReplyFallback();  // the navigator is gone: nothing, no crash
}

TEST_F(ReaderActionRequestTest, AForwardPushesTheComposePageWithTheForwardBodies) {
  const MailDetailPageInputs request = readerRequestForAction(inputs());
  MailComposeOpening opening = mailComposeOpening(std::nullopt, false, shownMessage(), request.dateFormat);
  request.openCompose(opening);
  ComposeMailPage* page = pushedCompose();
  ASSERT_TRUE(page);
  EXPECT_TRUE(top()->name().isEmpty());
  const ComposeRequest& forward = page->state().request();
  EXPECT_FALSE(forward.replyTo);
  EXPECT_EQ(forward.initialSubject, u"Fwd: 实验安排");
  EXPECT_TRUE(forward.initialText.contains(u"---------- 转发的邮件 ----------"));
  EXPECT_TRUE(forward.initialText.contains(u"未知时间"));
  ASSERT_TRUE(forward.initialHtml);
  EXPECT_TRUE(forward.initialHtml->contains(u"周四下午实验。"));
}

}  // namespace
}  // namespace zota
