// zota_qx's first frame waits for nothing from the network. The program runs whole, offscreen, with its
// back end's host name pointed at a fake on loopback by a hosts file of its own (the machine's files stay
// as they are: the probe binds the replacements in a private mount namespace):
// - the back end accepts connections and never answers: its TLS certificate is trusted through a
//   certificate folder that also holds the test authority, and every request is read and left unanswered;
// - the back end's host name never resolves: the hosts file lacks it and the only name server is a fake
//   that reads the queries and never answers.
// In both, the first-frame report comes, no HTTP client loaded a TLS configuration (the TLS back end and the
// certificate store) before it, no TLS library or TLS back end was loaded into the process by then, and the fake then sees the start-up's artwork refresh and update check reach
// out: the manifest and update policy requests, or the name queries for their hosts.
#include "app/base/build_settings.h"
#include "testing/coroutine_runner.h"
#include "testing/fake_https_server.h"
#include "testing/test_certificate_authority.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QUrl>
#include <gtest/gtest.h>

#include <openssl/x509.h>
#include <unistd.h>

#include <memory>
#include <optional>

namespace zota {
namespace {

using namespace std::chrono_literals;

// The start-up refreshes the page artwork from this document of the back end.
const QString manifestPath = QStringLiteral("/v1/public/page-backgrounds");

QUrl backEndBaseUrl() { return QUrl(buildSettingText(BuildSetting::syncServiceBaseUrl)); }
// The update service's start-up check asks for this document (on the back end's host in shipped builds).
QUrl updatePolicyUrl() { return QUrl(buildSettingText(BuildSetting::updatePolicyUrl)); }

bool writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// OpenSSL finds an authority in a certificate folder by the hash of its subject ("<hash>.0").
QString subjectHashFileName(const QByteArray& der) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(der.constData());
  X509* certificate = d2i_X509(nullptr, &bytes, der.size());
  if (!certificate) return {};
  const unsigned long hash = X509_subject_name_hash(certificate);
  X509_free(certificate);
  return QStringLiteral("%1.0").arg(hash, 8, 16, QLatin1Char('0'));
}

// A name server on 127.0.0.N:53 that keeps every query and never answers one.
class SilentNameServer {
 public:
  bool listen() {
    const int start = int(getpid() % 155);
    for (int step = 0; step < 155; ++step) {
      const QHostAddress address(QStringLiteral("127.0.0.%1").arg(100 + (start + step) % 155));
      if (socket_.bind(address, 53)) {
        QObject::connect(&socket_, &QUdpSocket::readyRead, [this] { readQueries(); });
        return true;
      }
    }
    return false;
  }
  QHostAddress address() const { return socket_.localAddress(); }
  // The names asked for, lower case, without the final dot.
  const QStringList& queriedNames() const { return names_; }

 private:
  void readQueries() {
    while (socket_.hasPendingDatagrams()) {
      QByteArray datagram(qsizetype(socket_.pendingDatagramSize()), '\0');
      socket_.readDatagram(datagram.data(), datagram.size());
      // The question's name follows the 12-byte header as length-prefixed labels.
      QStringList labels;
      qsizetype at = 12;
      while (at < datagram.size()) {
        const int length = static_cast<unsigned char>(datagram[at]);
        if (length == 0 || length > 63 || at + 1 + length > datagram.size()) break;
        labels.append(QString::fromLatin1(datagram.mid(at + 1, length)).toLower());
        at += 1 + length;
      }
      if (!labels.isEmpty()) names_.append(labels.join(QLatin1Char('.')));
    }
  }

  QUdpSocket socket_;
  QStringList names_;
};

class ZotaQxStartNetwork : public ::testing::Test {
 protected:
  void SetUp() override {
    // Mount namespaces, port 443 and port 53 all need root here.
    if (geteuid() != 0) GTEST_SKIP() << "needs root: a private mount namespace and the ports 443 and 53";
    ASSERT_TRUE(folder_.isValid());
    ASSERT_FALSE(backEndBaseUrl().host().isEmpty());
    home_ = folder_.filePath(QStringLiteral("home"));
    ASSERT_TRUE(QDir().mkpath(home_));
    QFile::setPermissions(home_, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The machine's authorities are not needed: only the fake is reached, and it has the test authority's.
    certificates_ = folder_.filePath(QStringLiteral("certs"));
    ASSERT_TRUE(QDir().mkpath(certificates_));
    const auto& authority = testing::TestCertificateAuthority::shared();
    const QString hashName = subjectHashFileName(authority.certificateDer());
    ASSERT_FALSE(hashName.isEmpty());
    ASSERT_TRUE(writeFile(QDir(certificates_).filePath(hashName), authority.certificatePem()));
    ASSERT_TRUE(writeFile(QDir(certificates_).filePath(QStringLiteral("zota-test-ca.pem")), authority.certificatePem()));
  }

  void TearDown() override {
    // A resolver thread that never hears back would hold the program's exit: end it outright.
    if (program_.state() != QProcess::NotRunning) {
      program_.kill();
      program_.waitForFinished(10000);
    }
  }

  // Starts zota_qx seeing `hosts` as /etc/hosts, the certificate folder as /etc/ssl/certs and, when given,
  // `resolver` as /etc/resolv.conf.
  void start(const QByteArray& hosts, const std::optional<QByteArray>& resolver = std::nullopt) {
    const QString hostsFile = folder_.filePath(QStringLiteral("hosts"));
    ASSERT_TRUE(writeFile(hostsFile, hosts));
    QStringList arguments{QStringLiteral("--replace"), hostsFile + QStringLiteral("=/etc/hosts"),
                          QStringLiteral("--replace"), certificates_ + QStringLiteral("=/etc/ssl/certs")};
    if (resolver) {
      const QString resolverFile = folder_.filePath(QStringLiteral("resolv.conf"));
      ASSERT_TRUE(writeFile(resolverFile, *resolver));
      arguments << QStringLiteral("--replace") << resolverFile + QStringLiteral("=/etc/resolv.conf");
    }
    arguments << QStringLiteral("--") << QStringLiteral(ZOTA_QX_PATH);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("ZOTA_REPORT_FIRST_FRAME", "1");
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
      environment.insert(name, QDir(home_).filePath(QString::fromLatin1(name)));
    environment.insert("XDG_RUNTIME_DIR", home_);
    program_.setProcessEnvironment(environment);
    program_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QObject::connect(&program_, &QProcess::readyReadStandardOutput, [this] { output_ += program_.readAllStandardOutput(); });
    program_.start(QStringLiteral(ZOTA_SYSTEM_FILES_PROBE_PATH), arguments);
    ASSERT_TRUE(program_.waitForStarted(10000));
  }

  // What the program reported at its first frame: the count of its "tls-before-first-frame" line and the
  // rest of its "tls-libraries-before-first-frame" line (the count, then the libraries' names). Empty when
  // the report did not come (the program ended, or a minute passed on a very slow machine).
  struct FirstFrameReport {
    int tlsLoads = -1;
    QString tlsLibraries;
  };
  std::optional<FirstFrameReport> awaitFirstFrame() {
    const auto lineAfter = [this](const QByteArray& key) -> std::optional<QString> {
      const qsizetype at = output_.indexOf(key);
      const qsizetype end = at < 0 ? -1 : output_.indexOf('\n', at);
      if (end < 0) return std::nullopt;
      return QString::fromUtf8(output_.mid(at + key.size(), end - at - key.size())).trimmed();
    };
    const auto reported = [&] {
      return output_.contains("first-frame ") && lineAfter("tls-before-first-frame ") &&
             lineAfter("tls-libraries-before-first-frame ");
    };
    testing::waitUntil([&] { return reported() || program_.state() == QProcess::NotRunning; }, 60s);
    if (!reported()) return std::nullopt;
    return FirstFrameReport{lineAfter("tls-before-first-frame ")->toInt(), *lineAfter("tls-libraries-before-first-frame ")};
  }

  // Neither an HTTP client's TLS configuration nor a TLS library was loaded before the first frame.
  static void expectNoTlsBeforeFirstFrame(const FirstFrameReport& report) {
    EXPECT_EQ(report.tlsLoads, 0) << "an HTTP client loaded its TLS configuration before the first frame";
    EXPECT_EQ(report.tlsLibraries, QStringLiteral("0")) << "TLS libraries loaded before the first frame: "
                                                         << report.tlsLibraries.toStdString();
  }

  QTemporaryDir folder_;
  QString home_;
  QString certificates_;
  QProcess program_;
  QByteArray output_;
};

TEST_F(ZotaQxStartNetwork, ABackEndThatAcceptsAndNeverAnswersDoesNotHoldTheFirstFrame) {
  const QUrl base = backEndBaseUrl();
  testing::FakeHttpsServer::Options options;
  options.address = QHostAddress();  // a free 127.0.0.N
  options.port = quint16(base.port(443));
  const QUrl policy = updatePolicyUrl();
  ASSERT_FALSE(policy.host().isEmpty());
  options.dnsNames = {base.host()};
  if (policy.host().compare(base.host(), Qt::CaseInsensitive) != 0) {
    // The fake takes the policy host's requests too; it must then listen on the policy's port as well.
    ASSERT_EQ(policy.port(443), base.port(443));
    options.dnsNames << policy.host();
  }
  testing::FakeHttpsServer backEnd(options);
  testing::FakeResponse silence;
  silence.neverAnswer = true;
  backEnd.routeWhen([](const testing::FakeHttpRequest&) { return true; }).respond(silence);

  start("127.0.0.1 localhost\n" + backEnd.address().toString().toLatin1() + ' ' + base.host().toLatin1() + ' ' +
        policy.host().toLatin1() + '\n');
  if (HasFatalFailure()) return;
  const QString manifest = QUrl(base.toString() + manifestPath).path();
  const std::optional<FirstFrameReport> report = awaitFirstFrame();
  ASSERT_TRUE(report.has_value()) << "no first-frame report; output: " << output_.toStdString();
  expectNoTlsBeforeFirstFrame(*report);
  // A frame that waited for the artwork would come only once the request had timed out and its
  // connection was dropped; one that did not finds the request not yet sent, or still open.
  const bool requestedBeforeFrame = !backEnd.requestsTo(manifest).isEmpty();
  const int openAtFrame = backEnd.openConnectionCount();

  EXPECT_TRUE(testing::waitUntil([&] { return !backEnd.requestsTo(manifest).isEmpty(); }, 30s))
      << "the back end saw " << backEnd.requestCount() << " requests on " << backEnd.connectionCount()
      << " connections";
  if (requestedBeforeFrame) EXPECT_GT(openAtFrame, 0) << "the first frame came after the request gave up";
  EXPECT_TRUE(testing::waitUntil([&] { return !backEnd.requestsTo(policy.path()).isEmpty(); }, 30s))
      << "no update policy request among " << backEnd.requestCount() << " requests";
  EXPECT_EQ(program_.state(), QProcess::Running);
}

TEST_F(ZotaQxStartNetwork, ABackEndHostThatNeverResolvesDoesNotHoldTheFirstFrame) {
  SilentNameServer nameServer;
  ASSERT_TRUE(nameServer.listen()) << "no free 127.0.0.N:53";
  const QString host = backEndBaseUrl().host().toLower();
  const QString policyHost = updatePolicyUrl().host().toLower();

  start("127.0.0.1 localhost\n",
        // Five tries of 30 s: a frame that waited for the name would not come within the minute allowed.
        "nameserver " + nameServer.address().toString().toLatin1() + "\noptions timeout:30 attempts:5\n");
  if (HasFatalFailure()) return;
  const std::optional<FirstFrameReport> report = awaitFirstFrame();
  ASSERT_TRUE(report.has_value()) << "no first-frame report; output: " << output_.toStdString();
  expectNoTlsBeforeFirstFrame(*report);

  EXPECT_TRUE(testing::waitUntil([&] { return nameServer.queriedNames().contains(host); }, 30s))
      << "queried: " << nameServer.queriedNames().join(QLatin1Char(' ')).toStdString();
  // On one host with the back end the policy request may share the query already seen.
  EXPECT_TRUE(testing::waitUntil([&] { return nameServer.queriedNames().contains(policyHost); }, 30s))
      << "queried: " << nameServer.queriedNames().join(QLatin1Char(' ')).toStdString();
  EXPECT_EQ(program_.state(), QProcess::Running);
}

}  // namespace
}  // namespace zota
