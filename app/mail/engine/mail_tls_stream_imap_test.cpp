/*
 * Makes real TLS handshakes with a scripted peer on the loopback address and checks which
 * certificates the client stream accepts. openFailure runs the open on a second thread and turns
 * its outcome into text, so a test looks for an empty string on success or the prefix "certificate
 * refused" on refusal. The two tests use it to show that verification follows the host of the
 * connection at hand, and that a change to the authority file on disk takes effect at the next
 * connection.
 */
#include "app/mail/engine/mail_tls_stream.h"

#include "app/mail/engine/mail_client_errors.h"
#include "testing/coroutine_runner.h"
#include "testing/scripted_imap_peer.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QHostAddress>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <future>

namespace zota {
namespace {

using testing::ScriptedImapPeer;
using testing::TestCertificate;
using testing::TestCertificateAuthority;

// Opens a stream on a thread of its own while the peer answers on this one: empty when the handshake
// succeeded, else the MailClientError's text (any other failure is marked as such).
QString openFailure(const MailTlsEndpoint& endpoint) {
  // The endpoint is captured by value, so the thread works on a copy of its own and not on the
  // caller's argument.
  std::future<QString> opening = std::async(std::launch::async, [endpoint] {
    try {
      auto wake = std::make_shared<MailWake>();
      MailTlsStream::open(endpoint, wake, MailTlsStream::Clock::now() + std::chrono::seconds(10));
      return QString();
    } catch (const MailClientError& error) {
      return QString::fromUtf8(error.what());
    } catch (const std::exception& error) {
      return QStringLiteral("not a MailClientError: ") + QString::fromUtf8(error.what());
    }
  });
  // The wait outlasts the stream's own 10 second deadline by 5 seconds, so a stalled handshake
  // should end as an error from open, and the failure below is left for an open that overruns its
  // deadline.
  const bool done = testing::waitUntil(
      [&] { return opening.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
      std::chrono::seconds(15));
  if (!done) ADD_FAILURE() << "the handshake did not end";
  // This still blocks until the thread has ended, even after the failure above: a future from
  // std::async cannot be abandoned, since its destructor would wait as well.
  return opening.get();
}

// Every connection with the same trusted authorities shares one client context; what one connection was
// verified for must never carry over to the next.
TEST(MailTlsStream, EachConnectionOfASharedContextIsVerifiedForItsOwnName) {
  static const TestCertificateAuthority otherAuthority(QStringLiteral("Someone Else's Mail CA"));
  const TestCertificateAuthority& ours = TestCertificateAuthority::shared();
  const QList<QHostAddress> loopback{QHostAddress::LocalHost};
  const struct {
    const char* name;
    QString host;
    std::function<TestCertificate()> certificate;
    bool accepted;
  } cases[] = {
      {"name", QStringLiteral("localhost"), [&] { return ours.issue({QStringLiteral("localhost")}, {}); }, true},
      {"address against a name-only certificate", QStringLiteral("127.0.0.1"),
       [&] { return ours.issue({QStringLiteral("localhost")}, {}); }, false},
      {"address", QStringLiteral("127.0.0.1"), [&] { return ours.issue({}, loopback); }, true},
      {"name against an address-only certificate", QStringLiteral("localhost"),
       [&] { return ours.issue({}, loopback); }, false},
      {"another name", QStringLiteral("localhost"), [&] { return ours.issue({QStringLiteral("other.test")}, {}); },
       false},
      {"another authority", QStringLiteral("127.0.0.1"), [&] { return otherAuthority.issue({}, loopback); }, false},
      {"address again", QStringLiteral("127.0.0.1"), [&] { return ours.issue({}, loopback); }, true},
  };
  // The order of the cases matters. Accepted and refused hosts alternate under the same trusted
  // authority, and the last case repeats the third after three refusals in a row, so a name or
  // address left behind in the shared context would show.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedImapPeer peer(c.certificate(), testing::plainImapScript("$TAG OK"));
    // The trusted PEM is ours in each case, also for the peer whose certificate otherAuthority
    // issued, so that case fails on the issuer although its address is right.
    const QString failure = openFailure({c.host, peer.port(), ours.certificatePem(), std::nullopt});
    if (c.accepted)
      EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
    else
      EXPECT_TRUE(failure.startsWith(QStringLiteral("certificate refused"))) << failure.toStdString();
  }
}

// The extra authority file is read again once it has been replaced or rewritten: the authority it held
// before is trusted no more.
TEST(MailTlsStream, AChangedAuthorityFileIsReadAgain) {
  static const TestCertificateAuthority first(QStringLiteral("First Campus CA"));
  static const TestCertificateAuthority second(QStringLiteral("Second Campus CA"));
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString path = folder.filePath(QStringLiteral("campus-ca.pem"));
  const QList<QHostAddress> loopback{QHostAddress::LocalHost};
  // Both peers live through the whole test with fixed certificates, so a changed outcome comes
  // from the authority file alone.
  ScriptedImapPeer firstPeer(first.issue({}, loopback), testing::plainImapScript("$TAG OK"));
  ScriptedImapPeer secondPeer(second.issue({}, loopback), testing::plainImapScript("$TAG OK"));
  const auto endpoint = [&](const ScriptedImapPeer& peer) {
    return MailTlsEndpoint{QStringLiteral("127.0.0.1"), peer.port(), {}, path};
  };
  // Written in place (same file, new content and size) or replaced by a rename (a new file).
  const auto writeInPlace = [&](const QByteArray& pem) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(pem);
  };
  const auto replace = [&](const QByteArray& pem) {
    // Staged beside the target because a rename works within one file system, where it swaps the
    // complete file in at once.
    const QString staged = path + QStringLiteral(".tmp");
    QFile file(staged);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(pem);
    // Closed before the rename, so that buffered bytes are written out and a reader does not find
    // a short file under the final name.
    file.close();
    ASSERT_TRUE(::rename(QFile::encodeName(staged).constData(), QFile::encodeName(path).constData()) == 0);
  };

  EXPECT_TRUE(openFailure(endpoint(firstPeer)).startsWith(QStringLiteral("certificate refused"))) << "no file yet";
  replace(first.certificatePem());
  EXPECT_EQ(openFailure(endpoint(firstPeer)), QString());
  // Trying the other peer after each change proves that the new content replaced the old authority
  // and was not added to it.
  EXPECT_TRUE(openFailure(endpoint(secondPeer)).startsWith(QStringLiteral("certificate refused")));
  replace(second.certificatePem());
  EXPECT_EQ(openFailure(endpoint(secondPeer)), QString());
  EXPECT_TRUE(openFailure(endpoint(firstPeer)).startsWith(QStringLiteral("certificate refused")));
  // The newline lies outside the PEM block and leaves the certificate as it is, but makes the file
  // one byte longer than the copy of this authority written earlier.
  writeInPlace(first.certificatePem() + "\n");
  EXPECT_EQ(openFailure(endpoint(firstPeer)), QString());
  EXPECT_TRUE(openFailure(endpoint(secondPeer)).startsWith(QStringLiteral("certificate refused")));
  // Removing the file has to take back the trust it gave: this peer was accepted just before.
  QFile::remove(path);
  EXPECT_TRUE(openFailure(endpoint(firstPeer)).startsWith(QStringLiteral("certificate refused"))) << "file gone";
}

}  // namespace
}  // namespace zota
