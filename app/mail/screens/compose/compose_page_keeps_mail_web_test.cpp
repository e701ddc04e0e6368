// The compose page with the real editor on a real Dovecot whose submission relays to an SMTP receiver on
// loopback: the editor's renderer is killed, and then "保存", "发送" and closing each end with what was
// typed before the crash, while the editor page comes back with it; and the window closed with a changed
// page stores the draft before it goes.
#include "app/mail/screens/compose/compose_mail_page.h"
#include "app/mail/screens/compose/compose_window_guard.h"
#include "app/mail/screens/compose/rich_mail_editor.h"

#include "app/mail/engine/imap_mail_service.h"
#include "app/mail/engine/imap_test_jobs.h"
#include "app/mail/screens/compose/recipient_test_support.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/webengine/web_engine_page.h"
#include "testing/coroutine_runner.h"
#include "testing/mail_server_fixture.h"
#include "testing/smtp_receiver.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/types.h>

namespace zota {
namespace {

using namespace std::chrono_literals;
using testing::MailServerFixture;
using testing::waitUntil;

class ComposePageKeepsMailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!MailServerFixture::isAvailable()) GTEST_SKIP() << "Dovecot needs root";
    receiver_ = std::make_unique<testing::SmtpReceiver>(QHostAddress::LocalHost, 0,
                                                        [this](const QStringList&, const QByteArray& message) {
                                                          delivered_ << message;
                                                        });
    MailServerFixture::Options options;
    options.specialUseMailboxes = true;
    options.relayPort = receiver_->port();
    mail_ = std::make_unique<MailServerFixture>(options);
    mail_->addUser(account_.address, account_.password);
    mail_->start();
    MailServerSettings settings = testing::loopbackMailSettings(mail_->imapsPort());
    settings.smtpHost = QStringLiteral("127.0.0.1");
    settings.smtpPort = mail_->submissionsPort();
    service_ = std::make_unique<ImapMailService>(settings);
  }
  void TearDown() override {
    window_.reset();
    if (service_) testing::runTask(service_->disconnect());
  }

  ComposeMailPage* openPage() {
    window_ = std::make_unique<Navigator>();
    window_->resize(1280, 820);
    window_->show();
    ComposeRequest request;
    request.mailService = service_.get();
    request.account = account_;
    request.senderName = QStringLiteral("李同学");
    request.suggester = &suggester_;
    request.onOutcome = [this](const QString& outcome) { outcomes_ << outcome; };
    window_->pushPage(new QWidget, QStringLiteral("mailbox"));
    openComposeMailPage(window_.get(), std::move(request));
    page_ = window_->findChild<ComposeMailPage*>();
    EXPECT_TRUE(page_);
    if (!page_) return nullptr;
    EXPECT_TRUE(waitUntil([&] { return page_->state().editor().isReady(); }, 20s));
    return page_;
  }
  RichMailEditor* editor() const { return page_ ? page_->findChild<RichMailEditor*>() : nullptr; }
  QWidget* button(const char* key) const {
    for (QWidget* found : window_->findChildren<QWidget*>(QString::fromLatin1(key))) {
      if (found->isVisible()) return found;
    }
    return nullptr;
  }
  void typeInto(QWidget* field, const QString& text) {
    QTest::mouseClick(field, Qt::LeftButton);
    QTest::keyClicks(field, text);
  }
  // Clicks into the editor and types, until the page reported the text.
  void typeBody(const QString& text) {
    RichMailEditor* shown = editor();
    ASSERT_TRUE(shown && shown->webView());
    QWidget* input = shown->webView()->focusProxy();
    ASSERT_TRUE(input);
    QTest::mouseClick(input, Qt::LeftButton, {}, QPoint(40, 20));
    shown->webView()->setFocus();
    QTest::keyClick(input, Qt::Key_End, Qt::ControlModifier);  // after what is there
    QTest::keyClicks(input, text);
    ASSERT_TRUE(waitUntil([&] { return page_->state().editor().snapshot().text.contains(text); }));
  }
  void killRenderer() {
    RichMailEditor* shown = editor();
    ASSERT_TRUE(shown && shown->page());
    const qint64 pid = shown->page()->renderProcessPid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid_t(pid), SIGKILL), 0);
    ASSERT_TRUE(waitUntil([&] { return !page_->state().editor().isReady(); }));
  }
  // The editor page is back and shows what the controller kept.
  void expectEditorBackWith(const QString& text) {
    ASSERT_TRUE(waitUntil([&] { return editor() && page_->state().editor().isReady(); }, 20s))
        << "editor " << bool(editor()) << " url " << (editor() ? editor()->page()->url().toString().toStdString() : "")
        << " pid " << (editor() ? editor()->page()->renderProcessPid() : 0)
        << " visible " << (editor() ? editor()->isVisible() : false);
    ASSERT_TRUE(waitUntil([&] {
      const MailEditorSnapshot read = testing::runTask(readEditorSnapshot(&page_->state().editor()));
      return read.text.contains(text);
    }));
  }
  int draftsCount() {
    const QByteArray found = mail_->doveadm({QStringLiteral("search"), QStringLiteral("-u"), account_.address,
                                             QStringLiteral("mailbox"), QStringLiteral("Drafts"), QStringLiteral("all")})
                                 .trimmed();
    return found.isEmpty() ? 0 : int(found.split('\n').size());
  }
  QByteArray draftBodies() {
    return mail_->doveadm({QStringLiteral("fetch"), QStringLiteral("-u"), account_.address, QStringLiteral("body"),
                           QStringLiteral("mailbox"), QStringLiteral("Drafts"), QStringLiteral("all")});
  }

  const MailCredentials account_ = mailCredentialsFor(u"li.tongxue", QStringLiteral("pw-li"));
  std::unique_ptr<testing::SmtpReceiver> receiver_;
  std::unique_ptr<MailServerFixture> mail_;
  std::unique_ptr<ImapMailService> service_;
  testing::ScriptedSuggester suggester_;
  std::unique_ptr<Navigator> window_;
  QPointer<ComposeMailPage> page_;
  QStringList outcomes_;
  QList<QByteArray> delivered_;
};

TEST_F(ComposePageKeepsMailTest, SavingAfterTheRendererDiedStoresWhatWasTypedAndTheEditorComesBack) {
  ASSERT_TRUE(openPage());
  typeInto(window_->findChild<QLineEdit*>(QStringLiteral("compose-subject-field")), QStringLiteral("crash report"));
  ASSERT_NO_FATAL_FAILURE(typeBody(QStringLiteral("typed before the crash")));
  ASSERT_NO_FATAL_FAILURE(killRenderer());
  QWidget* save = button("compose-save-draft");
  ASSERT_TRUE(save);
  QTest::mouseClick(save, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return outcomes_.contains(u"draft_saved"); }, 20s));
  EXPECT_EQ(draftsCount(), 1);
  EXPECT_TRUE(draftBodies().contains("typed before the crash")) << draftBodies().constData();
  ASSERT_NO_FATAL_FAILURE(expectEditorBackWith(QStringLiteral("typed before the crash")));
  // And it edits again.
  ASSERT_NO_FATAL_FAILURE(typeBody(QStringLiteral(" and after")));
}

TEST_F(ComposePageKeepsMailTest, LeavingAfterTheRendererDiedStillAsksAndStoresWhatWasTyped) {
  ASSERT_TRUE(openPage());
  typeInto(window_->findChild<QLineEdit*>(QStringLiteral("compose-subject-field")), QStringLiteral("left after a crash"));
  ASSERT_NO_FATAL_FAILURE(typeBody(QStringLiteral("typed before leaving")));
  ASSERT_NO_FATAL_FAILURE(killRenderer());
  QWidget* close = button("compose-close");
  ASSERT_TRUE(close);
  QTest::mouseClick(close, Qt::LeftButton);
  QWidget* save = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (save = button("compose-exit-save")); }, 20s));
  QTest::mouseClick(save, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return page_.isNull() || !page_->isVisible(); }, 20s));
  EXPECT_EQ(draftsCount(), 1);
  EXPECT_TRUE(draftBodies().contains("typed before leaving")) << draftBodies().constData();
}

TEST_F(ComposePageKeepsMailTest, SendingAfterTheRendererDiedSendsWhatWasTyped) {
  ASSERT_TRUE(openPage());
  typeInto(window_->findChild<QLineEdit*>(QStringLiteral("compose-recipient-field")), QStringLiteral("wang@zota.edu.cn"));
  typeInto(window_->findChild<QLineEdit*>(QStringLiteral("compose-subject-field")), QStringLiteral("sent after a crash"));
  ASSERT_NO_FATAL_FAILURE(typeBody(QStringLiteral("typed before sending")));
  ASSERT_NO_FATAL_FAILURE(killRenderer());
  QWidget* send = button("compose-send");
  ASSERT_TRUE(send);
  ASSERT_TRUE(waitUntil([&] { return send->isEnabled(); }));
  QTest::mouseClick(send, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return !delivered_.isEmpty(); }, 20s));
  EXPECT_TRUE(delivered_.first().contains("typed before sending")) << delivered_.first().constData();
  ASSERT_TRUE(waitUntil([&] { return page_.isNull() || !page_->isVisible(); }, 20s));
  EXPECT_EQ(draftsCount(), 0);
}

TEST_F(ComposePageKeepsMailTest, ClosingTheWindowStoresTheChangedPageFirst) {
  ASSERT_TRUE(openPage());
  keepComposeDraftsOnClose(window_.get());
  typeInto(window_->findChild<QLineEdit*>(QStringLiteral("compose-subject-field")), QStringLiteral("left open"));
  ASSERT_NO_FATAL_FAILURE(typeBody(QStringLiteral("typed before the window closed")));
  EXPECT_FALSE(window_->close()) << "the window waits for the draft";
  ASSERT_TRUE(waitUntil([&] { return !window_->isVisible(); }, 20s));
  EXPECT_EQ(draftsCount(), 1);
  EXPECT_TRUE(draftBodies().contains("typed before the window closed")) << draftBodies().constData();
  EXPECT_EQ(outcomes_, QStringList{QStringLiteral("draft_saved")});

  // Nothing typed: the window closes at once and stores nothing.
  ASSERT_TRUE(openPage());
  keepComposeDraftsOnClose(window_.get());
  EXPECT_TRUE(window_->close());
  EXPECT_EQ(draftsCount(), 1);
}

}  // namespace
}  // namespace zota
