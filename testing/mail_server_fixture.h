// Real mail servers on loopback for `peer` tests: Dovecot with IMAP and SMTP submission over implicit TLS,
// optionally relaying to OpenSMTPD, which delivers back into the Maildirs Dovecot serves.
//
// Everything lives in a scratch folder made per fixture: the configuration, a certificate from the shared
// test CA for 127.0.0.1 and "localhost" (clients trust it through testTlsConfiguration()), the users file and
// the mail. Ports are free ones picked at start. The servers run as child processes started in the
// foreground and are stopped by their pids when the fixture is destroyed. Needs root (Dovecot switches
// to its own users); isAvailable() tells a test to GTEST_SKIP otherwise. A missing server program fails
// start() with its name. Blocking calls: use it from the test's thread, not from inside a coroutine that
// the servers' replies must drive.
// Failures throw std::runtime_error carrying the server's log tail. A failed login makes Dovecot delay every
// later login from 127.0.0.1 (its auth penalty, 2 s and growing): put wrong-password cases last, or give
// them their own fixture.
#pragma once

#include "testing/test_certificate_authority.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>

class QProcess;

namespace zota::testing {

class MailServerFixture {
 public:
  struct Options {
    // Also start OpenSMTPD so mail submitted to Dovecot is delivered (only one can run per machine).
    bool withSmtpRelay = false;
    // Replaces the advertised IMAP capability list (e.g. without SORT or MOVE) to exercise fallbacks.
    QString imapCapability;
    // An inbox namespace ("/" as separator) whose "Sent Messages", "Drafts" and "Deleted Messages" carry
    // their special-use attributes, beside a plain "已发送" (no junk mailbox). sentWithoutAttribute leaves
    // out "Sent Messages", so the sent role must be found by name.
    bool specialUseMailboxes = false;
    bool sentWithoutAttribute = false;
    // Instead: the personal namespace has the prefix "INBOX." with "." as separator (as Courier and Cyrus
    // lay it out), and its INBOX.Sent, INBOX.Drafts, INBOX.Trash and INBOX.Junk carry no special-use
    // attributes. Mailboxes are then named with the prefix everywhere ("INBOX.Sent").
    bool inboxPrefixNamespace = false;
    // Dovecot's mail_max_userip_connections; 0 keeps its default.
    int maxUserIpConnections = 0;
    // The servers' certificate (another authority, another name, expired); empty: one from the shared
    // test CA for 127.0.0.1 and "localhost".
    std::optional<TestCertificate> certificate;
    // A folder that outlives the fixture, so a later fixture on it serves the same mail (the sandbox);
    // empty: a scratch folder removed with the fixture.
    QString folder;
    // Where the servers listen; ports 0 are free ones picked at start.
    QString address = QStringLiteral("127.0.0.1");
    quint16 imapsPort = 0;
    quint16 submissionsPort = 0;
    // Without OpenSMTPD: an SMTP receiver already listening on `address` that submitted mail is relayed to
    // (0: submitted mail goes nowhere).
    quint16 relayPort = 0;
  };

  MailServerFixture();
  explicit MailServerFixture(const Options& options);
  ~MailServerFixture();
  MailServerFixture(const MailServerFixture&) = delete;
  MailServerFixture& operator=(const MailServerFixture&) = delete;

  static bool isAvailable();

  // Users may be added before or after start(); Dovecot re-reads the users file when it changes. The
  // user is a full mail address, as the app logs in with ("bob@mail.<school domain>"); it is also the
  // name saveMessage and doveadm's -u take. Mail relayed by OpenSMTPD reaches the domains of the users
  // added before start().
  void addUser(const QString& address, const QString& password);
  // Replaces an added user's password (a password changed elsewhere); takes effect for the next login.
  void setPassword(const QString& address, const QString& password);
  void start();
  void stop();
  bool isRunning() const;

  QString host() const { return m_options.address; }
  quint16 imapsPort() const { return m_imapsPort; }
  quint16 submissionsPort() const { return m_submissionsPort; }
  QString rootPath() const { return m_rootPath; }

  // Delivers a raw RFC 5322 message into a user's mailbox (created when missing, "/" as the hierarchy
  // separator; with inboxPrefixNamespace the IMAP name, "INBOX.Sent"), optionally with system flags ("\\Seen", "\\Flagged", "\\Answered", "\\Draft", "\\Deleted").
  // `received` sets the arrival time IMAP reports (INTERNALDATE); none: now.
  void saveMessage(const QString& user, const QString& mailbox, const QByteArray& message,
                   const QStringList& flags = {}, const QDateTime& received = {});
  // Runs doveadm against this server; returns its standard output, throws when it fails.
  QByteArray doveadm(const QStringList& arguments, const QByteArray& input = {});
  // The UID of the message whose Message-ID header is exactly `messageId` ("<a@b>"); none when absent.
  std::optional<qint64> uidOfMessageId(const QString& user, const QString& mailbox, const QString& messageId);
  qint64 uidValidity(const QString& user, const QString& mailbox);

 private:
  struct PortTaken {};
  void startOnce();
  void writeConfiguration();
  void writeUsers();
  QString homeOf(const QString& address) const;
  QByteArray logTail() const;
  [[noreturn]] void fail(const QString& what) const;

  Options m_options;
  std::unique_ptr<QTemporaryDir> m_scratch;
  QString m_rootPath;
  QString filePath(const QString& name) const { return m_rootPath + '/' + name; }
  TestCertificate m_certificate;
  QList<QPair<QString, QString>> m_users;
  quint16 m_imapsPort = 0;
  quint16 m_submissionsPort = 0;
  quint16 m_relayPort = 0;
  std::unique_ptr<QProcess> m_dovecot;
  std::unique_ptr<QProcess> m_smtpd;
};

}  // namespace zota::testing
