// The mailbox tests' Dovecot: one account ("bob") on a fresh server with the special-use folders, the
// mail screens' own service and cache over it, an access controller and a host that records what the page
// state asks of its view. Seeding helpers save numbered or named messages and find where they ended.
#pragma once

#include "app/mail/screens/mailbox/mailbox_page_state.h"
#include "app/mail/screens/mailbox/mailbox_recording_host.h"

#include "app/mail/access/mail_access_controller.h"
#include "app/mail/engine/imap_test_jobs.h"
#include "app/mail/engine/mail_cache_store.h"
#include "app/mail/engine/mail_service_factory.h"
#include "testing/mail_screens_dovecot.h"
#include "testing/mail_server_fixture.h"

#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace zota {

using testing::MailServerFixture;
using testing::loopbackMailSettings;
using testing::runTask;
using testing::waitUntil;

inline const QString kInbox = QStringLiteral("INBOX");
inline const QString kDrafts = QStringLiteral("Drafts");
inline const QString kTrash = QStringLiteral("Deleted Messages");

class MailboxOnDovecot : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!MailServerFixture::isAvailable()) GTEST_SKIP() << "Dovecot needs root";
    testing::MailScreensDovecot dovecot;
    dovecot.start(bob_, folder_.path(), inboxPrefixNamespace());
    mail_ = std::move(dovecot.mail);
    cache_ = std::move(dovecot.cache);
    settings_ = dovecot.settings;
    factory_ = std::move(dovecot.factory);
    service_ = std::move(dovecot.service);
    const MailServerSettings settings = settings_;
    access_ = std::make_unique<MailAccessController>(
        [settings](MailCredentials credentials) { return verifyMailCredentials(credentials, settings); });
  }
  void TearDown() override {
    state_.reset();
    if (service_) runTask(service_->disconnect());
    if (cache_) runTask(cache_->readCachedSummary(bob_.address, MailMessageKey{}));
  }

  // Plain folders below the namespace "INBOX." instead of the special-use ones.
  virtual bool inboxPrefixNamespace() const { return false; }

  void connectAccount() {
    access_->startMailAccount(QStringLiteral("bob"), [](MailPasswordState) -> QCoro::Task<void> { co_return; },
                              bob_.password, {});
    runTask(access_->ensureMailAccess(true));
    ASSERT_EQ(access_->status(), MailAccessStatus::connected);
  }
  MailboxPageState& makeState() {
    MailboxPageInputs inputs{service_.get(), access_.get(), nullptr, &pending_, &host_};
    inputs.openCompose = [this](MailComposeOpening opening) -> QCoro::Task<void> {
      composeOpenings_ << opening;
      co_return;
    };
    state_ = std::make_unique<MailboxPageState>(std::move(inputs));
    return *state_;
  }
  // Starts the page and waits for its first reload.
  MailboxPageState& startState() {
    MailboxPageState& state = makeState();
    state.start();
    EXPECT_TRUE(waitUntil([&] { return !state.loading() && state.page(); }));
    return state;
  }

  void save(const QString& mailbox, const QByteArray& id, int minute, const QStringList& flags = {}) {
    mail_->saveMessage(bob_.address, mailbox,
                       "From: Teacher <teacher@zota.edu.cn>\r\nTo: " + bob_.address.toUtf8() + "\r\nSubject: " + id +
                           "\r\nMessage-ID: <" + id + "@zota.edu.cn>\r\nDate: Tue, 15 Dec 2026 " +
                           QByteArray::number(8 + minute / 60).rightJustified(2, '0') + ":" +
                           QByteArray::number(minute % 60).rightJustified(2, '0') + ":00 +0800\r\n\r\n" + id +
                           " body\r\n",
                       flags);
  }
  void saveNumbered(int count, const QString& mailbox = kInbox) {
    for (int n = 1; n <= count; ++n) save(mailbox, "note-" + QByteArray::number(n), n);
  }
  std::optional<qint64> uidIn(const QString& mailbox, const QByteArray& id) {
    return mail_->uidOfMessageId(bob_.address, mailbox, QStringLiteral("<%1@zota.edu.cn>").arg(QString::fromUtf8(id)));
  }
  QStringList placesOf(const QByteArray& id) {
    QStringList places;
    for (const QString& box : {kInbox, QStringLiteral("Sent Messages"), kDrafts, kTrash})
      if (uidIn(box, id)) places << box;
    return places;
  }
  qint64 validity(const QString& mailbox) { return mail_->uidValidity(bob_.address, mailbox); }
  void changeValidity(const QString& mailbox) {
    mail_->doveadm({QStringLiteral("mailbox"), QStringLiteral("update"), QStringLiteral("-u"), bob_.address,
                    QStringLiteral("--uid-validity"), QString::number(validity(mailbox) + 5), mailbox});
  }
  // Dovecot notices a rewritten users file by its modification time, in whole seconds.
  void changePassword(const QString& password) {
    QThread::msleep(1100);
    mail_->setPassword(bob_.address, password);
  }
  static QStringList subjectsOf(const QList<MailMessageSummary>& rows) {
    QStringList subjects;
    for (const MailMessageSummary& row : rows) subjects << row.subject;
    return subjects;
  }
  MailMessageSummary shown(const MailboxPageState& state, const QString& subject) {
    for (const MailMessageSummary& row : state.filteredMailItems())
      if (row.subject == subject) return row;
    ADD_FAILURE() << "not shown: " << subject.toStdString();
    return {};
  }

  const MailCredentials bob_ = mailCredentialsFor(u"bob", QStringLiteral("pw-bob"));
  std::unique_ptr<MailServerFixture> mail_;
  QTemporaryDir folder_;
  std::unique_ptr<MailCacheStore> cache_;
  MailServerSettings settings_;
  std::unique_ptr<MailServiceFactory> factory_;
  std::unique_ptr<ImapMailService> service_;
  std::unique_ptr<MailAccessController> access_;
  PendingMailMutation pending_;
  RecordingHost host_;
  QList<MailComposeOpening> composeOpenings_;
  std::unique_ptr<MailboxPageState> state_;
};

}  // namespace zota
