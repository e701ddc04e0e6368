// zota_sandbox as scripts/run.sh starts it: its own process, asked once on every route it lists. A route
// whose answer takes the process down (a picture drawn without the GUI application, a handler that throws)
// leaves every school system of the sandbox dead, which tests of the route sets in a test process never see.
#include "app/net/extra_certificate_authority.h"
#include "sandbox/sandbox_authority.h"
#include "testing/fake_https_server.h"
#include "testing/mail_server_fixture.h"
#include "testing/wait_until.h"

#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace zota::sandbox {
namespace {

using namespace std::chrono_literals;
using testing::waitUntil;

struct ListedRoute {
  QString system;
  QUrl url;
  QByteArray method;
};

// "route system base-url method path", a prefix route's path ending in "*".
std::optional<ListedRoute> parseRoute(const QString& line) {
  const QStringList words = line.split(' ', Qt::SkipEmptyParts);
  if (words.size() != 5 || words[0] != QLatin1String("route")) return std::nullopt;
  QString path = words[4];
  if (path.endsWith('*')) path.chop(1);
  if (!path.startsWith('/')) path.prepend('/');
  const QByteArray method = words[3] == QLatin1String("*") ? QByteArray("GET") : words[3].toLatin1();
  return ListedRoute{words[1], QUrl(words[2] + path), method};
}

class SandboxProgram {
 public:
  explicit SandboxProgram(const QString& folder) {
    process_.setProgram(QStringLiteral(ZOTA_BUILD_DIR "/bin/zota_sandbox"));
    process_.setArguments({QStringLiteral("--folder"), folder, QStringLiteral("--own-address-block"),
                           QStringLiteral("--delay"), QStringLiteral("0"), QStringLiteral("--print-routes"),
                           QStringLiteral("--stop-on-eof")});
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start();
  }
  ~SandboxProgram() {
    process_.closeWriteChannel();
    if (!process_.waitForFinished(20000)) process_.kill();
    process_.waitForFinished(5000);
  }
  // The lines it printed up to "ready"; empty when it ended or never got there.
  QStringList waitForReady() {
    QStringList lines;
    QByteArray pending;
    const bool ready = waitUntil(
        [&] {
          pending += process_.readAllStandardOutput();
          while (pending.contains('\n')) {
            const qsizetype end = pending.indexOf('\n');
            lines << QString::fromUtf8(pending.left(end));
            pending.remove(0, end + 1);
          }
          return lines.contains(QStringLiteral("ready")) || process_.state() == QProcess::NotRunning;
        },
        120s);
    return ready && lines.contains(QStringLiteral("ready")) ? lines : QStringList();
  }
  bool isRunning() const { return process_.state() == QProcess::Running; }

 private:
  QProcess process_;
};

// Sends one request and waits for the head of its answer (event streams never end). Empty when it came;
// else what went wrong.
QString askOnce(QNetworkAccessManager& network, const ListedRoute& route) {
  QNetworkRequest request(route.url);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  request.setTransferTimeout(30000);
  std::unique_ptr<QNetworkReply> reply(network.sendCustomRequest(request, route.method, QByteArray()));
  const bool ended = waitUntil(
      [&] { return reply->isFinished() || reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid(); }, 60s);
  const bool answered = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
  const QString failure = answered ? QString() : ended ? reply->errorString() : QStringLiteral("no answer in 60 s");
  reply->abort();
  return failure;
}

TEST(SandboxProgramTest, EveryListedRouteIsAnsweredAndTheSandboxStaysUp) {
  if (!testing::FakeHttpsServer::canListenOnPrivilegedPorts() || !testing::MailServerFixture::isAvailable())
    GTEST_SKIP() << "the sandbox needs root (port 443 and Dovecot)";
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  SandboxProgram sandbox(folder.path());
  const QStringList lines = sandbox.waitForReady();
  ASSERT_FALSE(lines.isEmpty()) << "zota_sandbox did not get ready";
  ASSERT_TRUE(addCertificateAuthorityFileToDefault(
      QDir(folder.path()).absoluteFilePath(QString::fromLatin1(SandboxAuthority::certificateFileName))));

  std::vector<ListedRoute> routes;
  for (const QString& line : lines)
    if (std::optional<ListedRoute> route = parseRoute(line)) routes.push_back(*route);
  ASSERT_GT(routes.size(), 20u) << "the sandbox listed too few routes";
  const bool mapListed = std::any_of(routes.begin(), routes.end(), [](const ListedRoute& route) {
    return route.url.path() == QLatin1String("/images/campus-map.jpg");
  });
  EXPECT_TRUE(mapListed) << "the published campus map is among the routes";

  QNetworkAccessManager network;
  for (const ListedRoute& route : routes) {
    const QString failure = askOnce(network, route);
    EXPECT_TRUE(failure.isEmpty()) << route.system.toStdString() << ' ' << route.method.toStdString() << ' '
                                   << route.url.toString().toStdString() << ": " << failure.toStdString();
    ASSERT_TRUE(sandbox.isRunning()) << "zota_sandbox ended after " << route.url.toString().toStdString();
  }
  // Still serving, not only still alive.
  EXPECT_EQ(askOnce(network, routes.front()), QString());
}

}  // namespace
}  // namespace zota::sandbox
