// The compose page as a person sees it, with the real editor page: the wide workspace at 1280 px and the
// narrow form at 600 px, light and dark, a reply with its quote and the signature, the exit question, the
// preview and the assistant's review frame; saved to ZOTA_BUILD_DIR/screenshots. Checks the form each
// width gives and the keys the controls carry.
#include "app/mail/screens/compose/compose_mail_page.h"

#include "app/mail/engine/imap_mail_service.h"
#include "app/mail/screens/compose/recipient_test_support.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/navigation/overlay.h"
#include "app/ui/theme/app_theme.h"
#include "testing/coroutine_runner.h"
#include "testing/web_page_load.h"

#include <QDir>
#include <QLineEdit>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace zota {
namespace {

QString composeShotPath(const QString& name) {
  const QString folder = QDir(qEnvironmentVariable("ZOTA_BUILD_DIR", QDir::currentPath())).filePath("screenshots");
  QDir().mkpath(folder);
  return QDir(folder).filePath(QStringLiteral("compose_page_") + name + QStringLiteral(".png"));
}

class ComposePageScreenshotTest : public ::testing::Test {
 protected:
  ComposeMailPage* build(AppBrightness brightness, int width, ComposeRequest request) {
    window_ = std::make_unique<Navigator>();
    // The whole application's theme, as the app sets it: the suggestion panel is a window of its own.
    applyApplicationTheme(brightness == AppBrightness::dark ? darkThemeData() : lightThemeData());
    window_->resize(width, 820);
    window_->show();
    request.mailService = &service_;
    request.account = mailCredentialsFor(u"li.tongxue", QStringLiteral("pw"));
    request.senderName = QStringLiteral("李同学");
    request.suggester = &suggester_;
    window_->pushPage(new QWidget, QStringLiteral("mailbox"));  // the page the compose page is opened from
    openComposeMailPage(window_.get(), std::move(request));
    auto* page = window_->findChild<ComposeMailPage*>();
    EXPECT_TRUE(page);
    if (!page) return nullptr;
    EXPECT_TRUE(testing::waitUntil([&] { return page->state().editor().isReady(); }, std::chrono::seconds(20)));
    testing::runEventsFor(500);
    return page;
  }
  void save(const QString& name) {
    const QImage image = window_->grab().toImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(image.save(composeShotPath(name)));
  }
  static ComposeRequest reply() {
    MailMessageDetail answered;
    answered.sender = QStringLiteral("王老师 <wang@zota.edu.cn>");
    answered.recipients = mailCredentialsFor(u"li.tongxue", QStringLiteral("pw")).address +
                          QStringLiteral(", 张助教 <zhang.ta@zota.edu.cn>");
    answered.subject = QStringLiteral("实验报告提交");
    answered.body = QStringLiteral("请大家周五前提交实验报告，格式见附件。\n谢谢！");
    answered.date = Instant(std::chrono::seconds(1'781'000'000));
    ComposeRequest request;
    request.replyTo = answered;
    request.replyAll = true;
    return request;
  }
  void TearDown() override {
    window_.reset();
    applyApplicationTheme(lightThemeData());
  }

  ImapMailService service_;
  testing::ScriptedSuggester suggester_;
  std::unique_ptr<Navigator> window_;
};

TEST_F(ComposePageScreenshotTest, BothFormsInBothThemes) {
  for (const AppBrightness brightness : {AppBrightness::light, AppBrightness::dark})
    for (const int width : {1280, 600}) {
      const QString name = QStringLiteral("%1_%2").arg(width).arg(brightness == AppBrightness::light ? "light" : "dark");
      SCOPED_TRACE(name.toStdString());
      ComposeMailPage* page = build(brightness, width, reply());
      ASSERT_TRUE(page);
      EXPECT_EQ(page->isWide(), width == 1280);
      EXPECT_TRUE(page->findChild<QWidget*>(width == 1280 ? "compose-desktop-workspace" : "compose-compact-editor"));
      EXPECT_EQ(page->state().toText().text(), u"wang@zota.edu.cn");
      page->state().changeComposeSignature(ComposeSignature::zotaQx);
      page->state().addAttachments({{QStringLiteral("实验报告-李同学.pdf"), QByteArray(2048, 'p')},
                                    {QStringLiteral("数据.xlsx"), QByteArray(512, 'x')}});
      testing::runEventsFor(300);
      testing::waitUntil([&] {
        auto* shownSend = page->findChild<QPushButton*>(QStringLiteral("compose-send"));
        auto* preview = page->findChild<QWidget*>(QStringLiteral("compose-signature-preview"));
        return shownSend && shownSend->isEnabled() && preview && preview->isVisible();
      }, std::chrono::seconds(20));
      auto* send = page->findChild<QPushButton*>(QStringLiteral("compose-send"));
      ASSERT_TRUE(send);
      EXPECT_TRUE(send->isEnabled());
      EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("compose-signature-preview"))->isVisible());
      save(name);
    }
}

TEST_F(ComposePageScreenshotTest, TheNarrowFormAboveATextScaleOfOnePointTwo) {
  ComposeMailPage* page = build(AppBrightness::light, 1000, {});
  ASSERT_TRUE(page);
  EXPECT_TRUE(page->isWide());
  page->setTextScale(1.3);
  EXPECT_FALSE(page->isWide());
  page->state().ccText().setText(QStringLiteral("not an address"));
  page->state().toText().setText(QStringLiteral("a@zota.edu.cn"));
  EXPECT_FALSE(page->findChild<QPushButton*>(QStringLiteral("compose-send"))->isEnabled())
      << "a hidden Cc with an invalid address keeps the send away";
}

TEST_F(ComposePageScreenshotTest, ExitQuestionPreviewAndReviewFrame) {
  for (const AppBrightness brightness : {AppBrightness::light, AppBrightness::dark}) {
    const QString theme = brightness == AppBrightness::light ? "light" : "dark";
    ComposeRequest written;
    written.initialHtml = QStringLiteral("<p>王老师您好，</p><p>附件是本周的<b>实验报告</b>，请查收。</p><ul><li>数据表见第 2 页</li></ul>");
    ComposeMailPage* page = build(brightness, 1280, written);
    ASSERT_TRUE(page);
    page->findChild<QLineEdit*>(QStringLiteral("compose-subject-field"))->setText(QString());
    page->state().subjectText().setText(QStringLiteral("x"));
    EXPECT_TRUE(window_->handleBackAction()) << "the back action asks as the close button does";
    ASSERT_TRUE(testing::waitUntil([&] { return window_->findChild<QWidget*>(QStringLiteral("compose-exit-save")); }));
    EXPECT_TRUE(window_->findChild<QWidget*>(QStringLiteral("compose-exit-discard")));
    EXPECT_TRUE(window_->findChild<QWidget*>(QStringLiteral("compose-exit-continue")));
    testing::runEventsFor(400);
    save(QStringLiteral("exit_") + theme);
    QTest::mouseClick(window_->findChild<QPushButton*>(QStringLiteral("compose-exit-continue")), Qt::LeftButton);
    testing::runEventsFor(400);
    EXPECT_TRUE(window_->findChild<ComposeMailPage*>()) << "继续编辑 keeps the page";
    testing::waitUntil([&] { return !page->state().isExiting(); }, std::chrono::seconds(20));
    EXPECT_FALSE(page->state().isExiting());

    page->state().subjectText().setText(QString());
    page->state().showComposePreview();
    ASSERT_TRUE(testing::waitUntil([&] { return window_->findChild<QWidget*>(QStringLiteral("compose-preview-subject")); }));
    testing::runEventsFor(1500);
    EXPECT_EQ(window_->findChild<QLabel*>(QStringLiteral("compose-preview-subject"))->text(), u"无主题");
    save(QStringLiteral("preview_") + theme);
    window_->pop();
    testing::runEventsFor(200);
    window_.reset();

    ComposeRequest reviewed;
    reviewed.assistantReview = true;
    reviewed.initialTo = QStringLiteral("wang@zota.edu.cn");
    reviewed.initialSubject = QStringLiteral("请假申请");
    reviewed.initialText = QStringLiteral("王老师您好，我下周二需要请假一天。");
    for (const int width : {600, 1280}) {
      ComposeMailPage* review = build(brightness, width, reviewed);
      ASSERT_TRUE(review);
      EXPECT_TRUE(review->reviewFrame()->isVisible());
      EXPECT_TRUE(review->reviewFrame()->isAnimating());
      EXPECT_TRUE(review->reviewFrame()->testAttribute(Qt::WA_TransparentForMouseEvents));
      testing::runEventsFor(300);
      save(width == 600 ? QStringLiteral("review_") + theme : QStringLiteral("review_%1_").arg(width) + theme);
      window_.reset();
    }
  }
}

TEST_F(ComposePageScreenshotTest, WhatTheEditorPageHoldsReachesTheDraft) {
  ComposeMailPage* page = build(AppBrightness::light, 1280, {});
  ASSERT_TRUE(page);
  sendEditorCommand(page->state().editor(), QStringLiteral("setContent"), Json(std::string("<p>你好，<b>沙盒</b></p>")));
  testing::runEventsFor(200);
  testing::runTask(page->state().flushEditorSnapshot());
  EXPECT_TRUE(page->state().snapshot().html.contains(u"<b>沙盒</b>")) << page->state().snapshot().html.toStdString();
  EXPECT_EQ(page->state().plainText().trimmed(), u"你好，沙盒");
  EXPECT_TRUE(page->state().hasChanges());
  EXPECT_TRUE(page->state().buildDraft().html->contains(u"沙盒"));
}

}  // namespace
}  // namespace zota
