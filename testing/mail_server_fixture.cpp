#include "testing/mail_server_fixture.h"

#include "testing/test_programs.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <stdexcept>
#include <vector>

namespace zota::testing {
namespace {

constexpr uid_t kMailUid = 65534;  // Dovecot refuses uids below 500 for mail
constexpr gid_t kMailGid = 65534;

// Ports the kernel hands out while every earlier probe still listens: closing each probe before the
// next is picked can give one port twice ("duplicate listener" from Dovecot).
QList<quint16> freePorts(const QString& address, int count) {
  std::vector<std::unique_ptr<QTcpServer>> probes;
  QList<quint16> ports;
  for (int i = 0; i < count; ++i) {
    auto probe = std::make_unique<QTcpServer>();
    if (!probe->listen(QHostAddress(address), 0)) throw std::runtime_error("mail fixture: no free port");
    ports.append(probe->serverPort());
    probes.push_back(std::move(probe));
  }
  return ports;
}

void writeFile(const QString& path, const QByteArray& contents, QFile::Permissions permissions) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(contents) != contents.size())
    throw std::runtime_error("mail fixture: cannot write " + path.toStdString());
  file.close();
  file.setPermissions(permissions);
}

bool portAccepts(const QString& address, quint16 port) {
  QTcpSocket socket;
  socket.connectToHost(QHostAddress(address), port);
  const bool connected = socket.waitForConnected(100);
  socket.abort();
  return connected;
}

// A test killed by its time-out leaves no servers behind: they would hold OpenSMTPD's one control
// socket and the ports of every later mail test on the machine.
void dieWithTheTest(QProcess& process) {
  const pid_t test = ::getpid();
  process.setChildProcessModifier([test] {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != test) ::_exit(1);
  });
}

void stopProcess(std::unique_ptr<QProcess>& process) {
  if (!process) return;
  if (process->state() != QProcess::NotRunning) {
    process->terminate();  // SIGTERM to the pid we started; the master stops its own children
    if (!process->waitForFinished(3000)) {
      process->kill();
      process->waitForFinished(2000);
    }
  }
  process.reset();
}

}  // namespace

MailServerFixture::MailServerFixture() : MailServerFixture(Options{}) {}

MailServerFixture::MailServerFixture(const Options& options) : m_options(options) {
  if (options.folder.isEmpty()) {
    m_scratch = std::make_unique<QTemporaryDir>();
    if (!m_scratch->isValid()) throw std::runtime_error("mail fixture: no scratch folder");
    m_rootPath = m_scratch->path();
  } else {
    if (!QDir().mkpath(options.folder)) throw std::runtime_error("mail fixture: cannot make " + options.folder.toStdString());
    m_rootPath = QDir(options.folder).absolutePath();
  }
  if (options.inboxPrefixNamespace && options.specialUseMailboxes)
    throw std::runtime_error("mail fixture: one namespace layout at a time");
  if (QHostAddress(options.address).isNull()) throw std::runtime_error("mail fixture: the address must be an IP address");
  // The servers' own users (dovecot, dovenull, the mail uid) must pass through, but not list it.
  QFile::setPermissions(m_rootPath, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeGroup |
                                           QFile::ExeOther);
  m_certificate = options.certificate ? *options.certificate
                                      : TestCertificateAuthority::shared().issue({QStringLiteral("localhost")},
                                                                                 {QHostAddress(options.address)});
}

MailServerFixture::~MailServerFixture() { stop(); }

bool MailServerFixture::isAvailable() { return ::geteuid() == 0; }

QString MailServerFixture::homeOf(const QString& address) const {
  // Dovecot lower-cases login names before it looks them up.
  return filePath("home/" + address.toLower());
}

void MailServerFixture::addUser(const QString& address, const QString& password) {
  const qsizetype at = address.indexOf('@');
  if (at <= 0 || at == address.size() - 1 || address.contains('/') || address.contains(':') ||
      address.contains(' ') || address.startsWith('.'))
    fail("addUser takes a full mail address, not " + address);
  m_users.append({address.toLower(), password});
  QDir().mkpath(homeOf(address));
  if (::chown(QFile::encodeName(homeOf(address)).constData(), kMailUid, kMailGid) != 0)
    throw std::runtime_error("mail fixture: cannot hand the mail folder to the mail user");
  if (isRunning() || !QFile::exists(filePath("users"))) writeUsers();
}

void MailServerFixture::setPassword(const QString& address, const QString& password) {
  bool found = false;
  for (auto& [name, stored] : m_users) {
    if (name == address.toLower()) {
      stored = password;
      found = true;
    }
  }
  if (!found) fail("setPassword needs a user added before: " + address);
  // Dovecot reloads the users file when its size or its modification second changed: a password of the same
  // length written in the second of the last write would go unseen. The write waits for the next second.
  const auto sleepToNextSecond = [] {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QThread::msleep(unsigned(1000 - now % 1000 + 20));
  };
  if (QFileInfo(filePath("users")).lastModified().toSecsSinceEpoch() >= QDateTime::currentSecsSinceEpoch())
    sleepToNextSecond();
  writeUsers();
  // Dovecot looks at the users file at most once per second of its clock, so a login later in the second of
  // the write may still take the old password. Once the next second has begun every login sees the new one.
  sleepToNextSecond();
}

void MailServerFixture::writeUsers() {
  QByteArray users;
  QByteArray userbase;
  for (const auto& [name, password] : m_users) {
    users += name.toUtf8() + ":{PLAIN}" + password.toUtf8() + '\n';
    // OpenSMTPD delivers by the recipient's local part.
    userbase += name.section('@', 0, 0).toUtf8() + ' ' + QByteArray::number(kMailUid) + ':' +
                QByteArray::number(kMailGid) + ':' + QFile::encodeName(homeOf(name)) + '\n';
  }
  // Dovecot's auth process reads it as the dovecot user; these are throw-away test passwords.
  writeFile(filePath("users"), users, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
  writeFile(filePath("smtpd-userbase"), userbase, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
}

void MailServerFixture::writeConfiguration() {
  const QByteArray root = QFile::encodeName(m_rootPath);
  writeFile(filePath("cert.pem"), m_certificate.certificatePem, QFile::ReadOwner | QFile::WriteOwner);
  writeFile(filePath("key.pem"), m_certificate.privateKeyPem, QFile::ReadOwner | QFile::WriteOwner);
  QDir().mkpath(filePath("state"));
  QByteArray conf =
      "base_dir = " + root + "/run\n"
      "state_dir = " + root + "/state\n"
      "log_path = " + root + "/dovecot.log\n"
      "protocols = imap submission\n"
      "hostname = localhost\n"
      "listen = " + m_options.address.toLatin1() + "\n"
      "ssl = required\n"
      "ssl_cert = <" + root + "/cert.pem\n"
      "ssl_key = <" + root + "/key.pem\n"
      "ssl_min_protocol = TLSv1.2\n"
      "auth_mechanisms = plain login\n"
      "auth_failure_delay = 0\n"
      "login_trusted_networks = 127.0.0.0/8\n"
      "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN username_format=%u " + root + "/users\n}\n"
      "userdb {\n  driver = static\n  args = uid=" + QByteArray::number(kMailUid) + " gid=" +
      QByteArray::number(kMailGid) + " home=" + root + "/home/%u\n}\n"
      "mail_location = maildir:~/Maildir\n"
      // Mail delivered into a Maildir reaches an IDLE session within a second even without inotify.
      "mailbox_idle_check_interval = 1 secs\n"
      "service imap-login {\n  inet_listener imap {\n    port = 0\n  }\n"
      "  inet_listener imaps {\n    address = " + m_options.address.toLatin1() + "\n    port = " + QByteArray::number(m_imapsPort) +
      "\n    ssl = yes\n  }\n}\n"
      "submission_relay_host = " + m_options.address.toLatin1() + "\n"
      "submission_relay_port = " + QByteArray::number(m_relayPort) + "\n"
      "submission_relay_trusted = yes\n"
      "service submission-login {\n  inet_listener submission {\n    port = 0\n  }\n"
      "  inet_listener submissions {\n    address = " + m_options.address.toLatin1() + "\n    port = " + QByteArray::number(m_submissionsPort) +
      "\n    ssl = yes\n  }\n}\n";
  if (!m_options.imapCapability.isEmpty()) conf += "imap_capability = " + m_options.imapCapability.toUtf8() + '\n';
  if (m_options.specialUseMailboxes) {
    conf += "namespace inbox {\n  inbox = yes\n  separator = /\n";
    if (!m_options.sentWithoutAttribute)
      conf += "  mailbox \"Sent Messages\" {\n    special_use = \\Sent\n    auto = subscribe\n  }\n";
    conf += "  mailbox Drafts {\n    special_use = \\Drafts\n    auto = subscribe\n  }\n"
            "  mailbox \"Deleted Messages\" {\n    special_use = \\Trash\n    auto = subscribe\n  }\n"
            "  mailbox \"已发送\" {\n    auto = subscribe\n  }\n}\n";
  }
  if (m_options.inboxPrefixNamespace) {
    // Mailbox names inside the section go without the prefix.
    conf += "namespace inbox {\n  inbox = yes\n  prefix = INBOX.\n  separator = .\n";
    for (const char* name : {"Sent", "Drafts", "Trash", "Junk"})
      conf += QByteArray("  mailbox ") + name + " {\n    auto = subscribe\n  }\n";
    conf += "}\n";
  }
  if (m_options.maxUserIpConnections > 0)
    conf += "protocol imap {\n  mail_max_userip_connections = " + QByteArray::number(m_options.maxUserIpConnections) +
            "\n}\n";
  writeFile(filePath("dovecot.conf"), conf, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);

  QByteArray smtpd = "table users file:" + root + "/smtpd-userbase\n"
                     "listen on " + m_options.address.toLatin1() + " port " + QByteArray::number(m_relayPort) + " hostname localhost\n"
                     "action \"to_maildir\" maildir \"~/Maildir\" userbase <users>\n";
  QStringList domains;
  for (const auto& user : m_users)
    if (!domains.contains(user.first.section('@', 1))) domains << user.first.section('@', 1);
  for (const QString& domain : domains)
    smtpd += "match from local for domain \"" + domain.toUtf8() + "\" action \"to_maildir\"\n";
  writeFile(filePath("smtpd.conf"), smtpd, QFile::ReadOwner | QFile::WriteOwner);
}

void MailServerFixture::start() {
  if (isRunning()) return;
  const bool portsChosenHere = !m_options.imapsPort || !m_options.submissionsPort ||
                               m_options.withSmtpRelay || !m_options.relayPort;
  // Another process may take a probed port before the servers bind it; new ports then, a few times.
  for (int attempt = 1;; ++attempt) {
    try {
      startOnce();
      return;
    } catch (const PortTaken&) {
      stop();
      if (!portsChosenHere || attempt == 3) fail("a port stayed taken by another process");
    }
  }
}

void MailServerFixture::startOnce() {
  const QList<quint16> picked = freePorts(m_options.address, 3);
  m_imapsPort = m_options.imapsPort ? m_options.imapsPort : picked[0];
  m_submissionsPort = m_options.submissionsPort ? m_options.submissionsPort : picked[1];
  m_relayPort = m_options.withSmtpRelay || !m_options.relayPort ? picked[2] : m_options.relayPort;
  writeConfiguration();
  writeUsers();

  if (m_options.withSmtpRelay) {
    m_smtpd = std::make_unique<QProcess>();
    m_smtpd->setProcessChannelMode(QProcess::MergedChannels);
    m_smtpd->setStandardOutputFile(filePath("smtpd.log"));
    dieWithTheTest(*m_smtpd);
    m_smtpd->start(testProgram(QStringLiteral("smtpd")), {"-d", "-f", filePath("smtpd.conf")});
    if (!m_smtpd->waitForStarted(3000)) fail("OpenSMTPD did not start");
  }
  m_dovecot = std::make_unique<QProcess>();
  m_dovecot->setProcessChannelMode(QProcess::MergedChannels);
  m_dovecot->setStandardOutputFile(filePath("dovecot.out"));
  dieWithTheTest(*m_dovecot);
  m_dovecot->start(testProgram(QStringLiteral("dovecot")), {"-F", "-c", filePath("dovecot.conf")});
  if (!m_dovecot->waitForStarted(30000)) fail("Dovecot did not start");

  QList<quint16> ports{m_imapsPort, m_submissionsPort};
  if (m_options.withSmtpRelay) ports.append(m_relayPort);
  // Generous: on a loaded two-core machine the servers can take seconds to open their ports.
  QDeadlineTimer deadline(30000);
  for (quint16 port : ports) {
    while (!portAccepts(m_options.address, port)) {
      if (m_dovecot->state() == QProcess::NotRunning) {
        if (logTail().contains("Address already in use")) throw PortTaken{};
        fail("Dovecot stopped while starting");
      }
      if (m_smtpd && m_smtpd->state() == QProcess::NotRunning) {
        if (logTail().contains("Address already in use")) throw PortTaken{};
        fail("OpenSMTPD stopped while starting");
      }
      if (deadline.hasExpired()) fail("mail servers did not listen within 30 s");
      QThread::msleep(20);
    }
  }
}

void MailServerFixture::stop() {
  stopProcess(m_dovecot);
  stopProcess(m_smtpd);
}

bool MailServerFixture::isRunning() const { return m_dovecot && m_dovecot->state() == QProcess::Running; }

void MailServerFixture::saveMessage(const QString& user, const QString& mailbox, const QByteArray& message,
                                    const QStringList& flags, const QDateTime& received) {
  // Delivered the way an MDA does, straight into the Maildir: Dovecot picks the file up on its next scan,
  // and no doveadm process start (about 0.25 s each) is paid per message.
  static const QHash<QString, char> kFlagLetters{
      {"\\Draft", 'D'}, {"\\Flagged", 'F'}, {"\\Answered", 'R'}, {"\\Seen", 'S'}, {"\\Deleted", 'T'}};
  QByteArray letters;
  for (const QString& flag : flags) {
    if (!kFlagLetters.contains(flag)) fail("saveMessage knows only system flags; use doveadm() for " + flag);
    letters += kFlagLetters.value(flag);
  }
  std::sort(letters.begin(), letters.end());
  if (mailbox.isEmpty() || mailbox.startsWith('.') || mailbox.contains("..")) fail("bad mailbox name " + mailbox);

  QString folder = homeOf(user) + "/Maildir";
  const QString prefix = QStringLiteral("INBOX.");
  if (m_options.inboxPrefixNamespace && mailbox.startsWith(prefix, Qt::CaseInsensitive) && mailbox.size() > prefix.size())
    folder += "/." + mailbox.mid(prefix.size());  // the prefix is the namespace's, not a folder on disk
  else if (mailbox.compare(QLatin1String("INBOX"), Qt::CaseInsensitive) != 0)
    folder += "/." + QString(mailbox).replace('/', '.');  // Maildir++ layout
  for (const char* part : {"cur", "new", "tmp"}) QDir().mkpath(folder + '/' + part);
  static int sequence = 0;
  // Named by arrival time with a padded counter, so Dovecot, which numbers new files in name order, gives
  // older mail the lower UIDs.
  const qint64 arrival = received.isValid() ? received.toSecsSinceEpoch() : QDateTime::currentSecsSinceEpoch();
  const QString name = QStringLiteral("%1.P%2Q%3.zota-test").arg(arrival).arg(::getpid()).arg(++sequence, 7, 10, QLatin1Char('0'));
  QByteArray normalized = message;
  normalized.replace("\r\n", "\n");  // Maildir stores LF; Dovecot adds CR on the wire
  const QString temporary = folder + "/tmp/" + name;
  writeFile(temporary, normalized, QFile::ReadOwner | QFile::WriteOwner);
  const QString target = letters.isEmpty() ? folder + "/new/" + name : folder + "/cur/" + name + ":2," + letters;
  // What this call may have made belongs to the mail user, as Dovecot would have made it. Only these
  // paths: walking the whole home each time made seeding a large folder quadratic.
  QStringList made = {homeOf(user) + "/Maildir", folder, temporary};
  for (const char* part : {"cur", "new", "tmp"}) made << folder + '/' + part;
  for (const QString& path : made) {
    if (::lchown(QFile::encodeName(path).constData(), kMailUid, kMailGid) != 0)
      fail("cannot hand mail to the mail user");
  }
  if (received.isValid()) {
    // Dovecot takes a Maildir message's arrival time from the file's modification time.
    const struct timespec times[2] = {{received.toSecsSinceEpoch(), 0}, {received.toSecsSinceEpoch(), 0}};
    if (::utimensat(AT_FDCWD, QFile::encodeName(temporary).constData(), times, 0) != 0)
      fail("cannot date the message");
  }
  if (::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(target).constData()) != 0)
    fail("cannot deliver into " + folder);
}

QByteArray MailServerFixture::doveadm(const QStringList& arguments, const QByteArray& input) {
  QProcess process;
  process.start(testProgram(QStringLiteral("doveadm")), QStringList{"-c", filePath("dovecot.conf")} + arguments);
  if (!process.waitForStarted(3000)) fail("doveadm did not start");
  process.write(input);
  process.closeWriteChannel();
  if (!process.waitForFinished(10000)) {
    process.kill();
    fail("doveadm " + arguments.join(' ') + " timed out");
  }
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
    fail("doveadm " + arguments.join(' ') + " failed: " + QString::fromUtf8(process.readAllStandardError()));
  return process.readAllStandardOutput();
}

QByteArray MailServerFixture::logTail() const {
  QByteArray tail;
  for (const char* name : {"dovecot.log", "dovecot.out", "smtpd.log"}) {
    QFile file(filePath(QString::fromLatin1(name)));
    if (file.open(QIODevice::ReadOnly)) tail += QByteArray(name) + ":\n" + file.readAll().right(2000) + '\n';
  }
  return tail;
}

void MailServerFixture::fail(const QString& what) const {
  throw std::runtime_error("mail fixture: " + what.toStdString() + '\n' + logTail().toStdString());
}

std::optional<qint64> MailServerFixture::uidOfMessageId(const QString& user, const QString& mailbox,
                                                       const QString& messageId) {
  const QByteArray out = doveadm({QStringLiteral("search"), QStringLiteral("-u"), user, QStringLiteral("mailbox"), mailbox,
                                  QStringLiteral("header"), QStringLiteral("message-id"), messageId});
  for (const QByteArray& line : out.split('\n'))
    if (!line.trimmed().isEmpty()) return line.trimmed().split(' ').last().toLongLong();
  return std::nullopt;
}

qint64 MailServerFixture::uidValidity(const QString& user, const QString& mailbox) {
  const QByteArray status = doveadm({QStringLiteral("mailbox"), QStringLiteral("status"), QStringLiteral("-u"), user,
                                     QStringLiteral("uidvalidity"), mailbox});
  return status.trimmed().split('=').last().toLongLong();
}

}  // namespace zota::testing
