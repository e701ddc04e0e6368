#include "app/documents/fetch_file.h"

#include "app/base/transport_errors.h"
#include "app/documents/download_test_support.h"
#include "app/documents/platform_action_error.h"
#include "testing/coroutine_runner.h"
#include "testing/fake_https_server.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <gtest/gtest.h>

#include <zlib.h>

namespace zota {
namespace {

using std::chrono::milliseconds;
using testing::DownloadScratch;
using testing::FakeHttpsServer;
using testing::FakeResponse;
using testing::runTask;

// Plain HTTP on loopback for the http legs of a redirect chain: each path answers with a fixed raw reply.
class PlainHttpServer : public QObject {
 public:
  PlainHttpServer() {
    server_.listen(QHostAddress::LocalHost);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
          buffer_[socket] += socket->readAll();
          if (!buffer_[socket].contains("\r\n\r\n")) return;
          const QByteArray head = buffer_.take(socket);
          const QByteArray path = head.split(' ').value(1);
          requests << path;
          socket->write(replies.value(path, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"));
          socket->disconnectFromHost();
        });
      }
    });
  }
  QString url(const QString& path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path); }
  static QByteArray redirectTo(const QString& location) {
    return "HTTP/1.1 302 Found\r\nLocation: " + location.toUtf8() + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  }

  QHash<QByteArray, QByteArray> replies;
  QList<QByteArray> requests;

 private:
  QTcpServer server_;
  QHash<QTcpSocket*, QByteArray> buffer_;
};

QByteArray gzipped(const QByteArray& data) {
  z_stream stream{};
  deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + 15, 8, Z_DEFAULT_STRATEGY);
  QByteArray out(int(deflateBound(&stream, uLong(data.size()))) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
  stream.avail_in = uInt(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = uInt(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(int(stream.total_out));
  deflateEnd(&stream);
  return out;
}

class FetchFileTest : public ::testing::Test {
 protected:
  DownloadServices services() {
    DownloadServices result = scratch.services();
    result.tls = testing::testTlsConfiguration();
    result.timings = timings;
    return result;
  }

  QString fetch(const QString& url, const QString& fileName = QStringLiteral("file.bin"), QString cookie = {},
                QString origin = {}, qint64 maxBytes = kDownloadSizeLimit, std::function<bool()> isActive = {}) {
    return runTask(fetchFileToFolder(services(), QUrl(url), cookie, origin, fileName, folder, maxBytes, std::move(isActive)));
  }

  // The failure's code (PlatformActionError) or "state: text", and the folder left empty.
  QString failureOf(const QString& url, const QString& fileName = QStringLiteral("file.bin"), QString cookie = {},
                    QString origin = {}, qint64 maxBytes = kDownloadSizeLimit, std::function<bool()> isActive = {}) {
    QString result = QStringLiteral("no failure");
    try {
      fetch(url, fileName, cookie, origin, maxBytes, std::move(isActive));
    } catch (const PlatformActionError& error) {
      result = error.code() + QStringLiteral(": ") + error.message();
    } catch (const StateError& error) {
      result = QStringLiteral("state: ") + error.text();
    } catch (const std::exception& error) {
      result = QStringLiteral("other: ") + QString::fromUtf8(error.what());
    }
    EXPECT_TRUE(DownloadScratch::entries(folder).isEmpty()) << DownloadScratch::entries(folder).join(", ").toStdString();
    return result;
  }

  QByteArray contents(const QString& path) {
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
  }

  DownloadScratch scratch;
  QString folder = scratch.makeFolder("fetch");
  DownloadTimings timings;
  FakeHttpsServer server;
  FakeHttpsServer other;
};

TEST_F(FetchFileTest, SixRedirectsAreFollowedAndASeventhFails) {
  for (int hop = 0; hop < 7; ++hop) {
    server.route("GET", QStringLiteral("/hop%1").arg(hop)).respond(FakeResponse::redirect(302, QStringLiteral("/hop%1").arg(hop + 1).toUtf8()));
  }
  server.route("GET", "/hop6").respond(FakeResponse::text(200, "done", "application/pdf"));
  const QString path = fetch(server.url("/hop0").toString(), "slides");
  EXPECT_EQ(QFileInfo(path).fileName(), "slides.pdf");
  EXPECT_EQ(contents(path), "done");
  EXPECT_EQ(server.requestCount(), 7);

  QFile::remove(path);
  server.clearRequests();
  server.route("GET", "/hop6").respond(FakeResponse::redirect(307, "/hop7"));
  server.route("GET", "/hop7").respond(FakeResponse::text(200, "late"));
  EXPECT_EQ(failureOf(server.url("/hop0").toString()), QStringLiteral("too_many_download_redirects: 下载地址跳转次数过多。"));
  EXPECT_EQ(server.requestCount(), 7);
}

TEST_F(FetchFileTest, RedirectTargetsThatMayNotBeFollowed) {
  const QString https = server.url("/").toString();
  const struct {
    QByteArray location;
    QString expected;
  } cases[] = {
      {"", QStringLiteral("invalid_download_redirect: 下载地址返回了无效跳转。")},
      {"   ", QStringLiteral("invalid_download_redirect: 下载地址返回了无效跳转。")},
      {"ftp://127.0.0.1/file", QStringLiteral("invalid_download_redirect: 下载地址跳转到了不受支持的目标。")},
      {"https://user:secret@127.0.0.1/file", QStringLiteral("invalid_download_redirect: 下载地址跳转到了不受支持的目标。")},
      {"http://127.0.0.1:1/file", QStringLiteral("insecure_download_redirect: HTTPS 下载不能降级到不安全连接。")},
      {"HTTP://127.0.0.1:1/file", QStringLiteral("insecure_download_redirect: HTTPS 下载不能降级到不安全连接。")},
  };
  for (const auto& c : cases) {
    FakeResponse redirect(302);
    redirect.withHeader("Location", c.location);
    server.route("GET", "/start").respond(redirect);
    EXPECT_EQ(failureOf(server.url("/start").toString()), c.expected) << c.location.constData();
  }
  FakeResponse missing(301);
  server.route("GET", "/start").respond(missing);
  EXPECT_EQ(failureOf(server.url("/start").toString()), QStringLiteral("invalid_download_redirect: 下载地址返回了无效跳转。"));
}

TEST_F(FetchFileTest, AnHttpDownloadMayGoToHttpsAndBack) {
  PlainHttpServer plain;
  plain.replies["/start"] = PlainHttpServer::redirectTo(server.url("/bounce").toString());
  server.route("GET", "/bounce").respond(FakeResponse::redirect(303, plain.url("/file").toUtf8()));
  plain.replies["/file"] = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\nConnection: close\r\n\r\nplain";
  const QString path = fetch(plain.url("/start"), "notes");
  EXPECT_EQ(QFileInfo(path).fileName(), "notes.txt");
  EXPECT_EQ(contents(path), "plain");
  EXPECT_EQ(plain.requests, (QList<QByteArray>{"/start", "/file"}));
}

TEST_F(FetchFileTest, CookiesGoOnlyToTheCookieOrigin) {
  const QString origin = server.baseUrl().toString();
  server.route("GET", "/file").respond(FakeResponse::redirect(302, other.url("/elsewhere").toString().toUtf8()));
  other.route("GET", "/elsewhere").respond(FakeResponse::redirect(302, server.url("/back").toString().toUtf8()));
  server.route("GET", "/back").respond(FakeResponse::text(200, "ok"));
  fetch(server.url("/file").toString(), "a.txt", "MoodleSession=abc; other=1", origin);
  ASSERT_EQ(server.requestCount(), 2);
  ASSERT_EQ(other.requestCount(), 1);
  for (const auto& request : server.requests()) {
    EXPECT_EQ(request.header("Cookie"), "MoodleSession=abc; other=1");
    EXPECT_EQ(request.header("Accept"), "*/*");
    EXPECT_EQ(request.header("Accept-Encoding"), "identity");
  }
  EXPECT_FALSE(other.lastRequest().hasHeader("Cookie"));
  // Without a cookie origin nothing is sent.
  server.clearRequests();
  server.route("GET", "/plain").respond(FakeResponse::text(200, "ok"));
  fetch(server.url("/plain").toString(), "b.txt", "MoodleSession=abc", QString());
  EXPECT_FALSE(server.lastRequest().hasHeader("Cookie"));
}

TEST_F(FetchFileTest, TheResponseNamesTheFile) {
  FakeResponse named = FakeResponse::text(200, "pdf", "application/pdf");
  named.withHeader("Content-Disposition", "attachment; filename*=UTF-8''%E8%AF%BE%E4%BB%B6.pdf; filename=\"x.pdf\"");
  server.route("GET", "/named").respond(named);
  EXPECT_EQ(QFileInfo(fetch(server.url("/named").toString(), "view.php")).fileName(), QStringLiteral("课件.pdf"));
  // The same name again gets the next free one.
  EXPECT_EQ(QFileInfo(fetch(server.url("/named").toString(), "view.php")).fileName(), QStringLiteral("课件 (2).pdf"));
  FakeResponse broken = FakeResponse::text(200, "pdf", "application/pdf");
  broken.withHeader("Content-Disposition", "attachment; filename*=UTF-8''%E8%AF%BE%zz.pdf; filename=plain.pdf");
  server.route("GET", "/broken").respond(broken);
  EXPECT_EQ(QFileInfo(fetch(server.url("/broken").toString(), "view.php")).fileName(), "plain.pdf");
}

TEST_F(FetchFileTest, AnHtmlAnswerIsStoredOnlyForAnHtmlName) {
  server.route("GET", "/page").respond(FakeResponse::html("<html>login</html>"));
  EXPECT_EQ(failureOf(server.url("/page").toString(), "slides.pdf"),
            QStringLiteral("unexpected_html_download: 下载返回了登录页或网页，未保存为目标文件。"));
  const QString path = fetch(server.url("/page").toString(), "index.html");
  EXPECT_EQ(QFileInfo(path).fileName(), "index.html");
  EXPECT_EQ(contents(path), "<html>login</html>");
}

TEST_F(FetchFileTest, StatusAndLengthFailures) {
  server.route("GET", "/missing").respond(FakeResponse::text(404, "no"));
  EXPECT_EQ(failureOf(server.url("/missing").toString()), QStringLiteral("download_failed: 文件下载失败（HTTP 404）。"));
  // 100 declared, 90 sent: Qt reports the early close as a network error.
  server.route("GET", "/short").respond(FakeResponse::droppedMidBody(QByteArray(90, 'a'), 100));
  EXPECT_EQ(failureOf(server.url("/short").toString()), QStringLiteral("incomplete_download: 文件下载不完整，请重试。"));
  // Above the limit by declaration (nothing read) and by what streams in without a length.
  FakeResponse declared = FakeResponse::oversized(2048);
  server.route("GET", "/declared").respond(declared);
  EXPECT_EQ(failureOf(server.url("/declared").toString(), "f", {}, {}, 1024),
            QStringLiteral("download_too_large: 文件超过当前下载大小上限。"));
  FakeResponse streamed = FakeResponse::chunked({QByteArray(600, 'a'), QByteArray(600, 'b')});
  server.route("GET", "/streamed").respond(streamed);
  EXPECT_EQ(failureOf(server.url("/streamed").toString(), "f", {}, {}, 1024),
            QStringLiteral("download_too_large: 文件超过当前下载大小上限。"));
  // Exactly the limit passes.
  server.route("GET", "/exact").respond(FakeResponse::oversized(1024));
  EXPECT_EQ(QFileInfo(fetch(server.url("/exact").toString(), "f", {}, {}, 1024)).size(), 1024);
}

TEST_F(FetchFileTest, AGibibyteDeclaredIsRefusedBeforeItsBody) {
  FakeResponse huge(200);
  huge.declaredLength = kDownloadSizeLimit + 1;
  huge.generatedBodySize = kDownloadSizeLimit + 1;
  server.route("GET", "/huge").respond(huge);
  QElapsedTimer timer;
  timer.start();
  EXPECT_EQ(failureOf(server.url("/huge").toString()), QStringLiteral("download_too_large: 文件超过当前下载大小上限。"));
}

TEST_F(FetchFileTest, AGzipBodyIsStoredAsItCameWithItsDeclaredLength) {
  const QByteArray packed = gzipped(QByteArray(4000, 'z'));
  FakeResponse response = FakeResponse::text(200, packed, "application/octet-stream");
  response.withHeader("Content-Encoding", "gzip");
  server.route("GET", "/packed").respond(response);
  const QString path = fetch(server.url("/packed").toString(), "data.gz");
  EXPECT_EQ(contents(path), packed);
  EXPECT_EQ(server.lastRequest().header("Accept-Encoding"), "identity");
}

TEST_F(FetchFileTest, TimeOutsOfTheHeadTheBodyAndTheDeadline) {
  timings.headTimeout = milliseconds(200);
  timings.chunkTimeout = milliseconds(200);
  server.route("GET", "/hang").respond(FakeResponse::hang());
  EXPECT_EQ(failureOf(server.url("/hang").toString()), QStringLiteral("download_timeout: 文件下载超时，请检查网络后重试。"));
  server.route("GET", "/stall").respond(FakeResponse::slow(QByteArray(30, 's'), 10, milliseconds(600)));
  EXPECT_EQ(failureOf(server.url("/stall").toString()), QStringLiteral("download_timeout: 文件下载超时，请检查网络后重试。"));
  timings.chunkTimeout = milliseconds(30'000);
  timings.deadline = milliseconds(400);
  server.route("GET", "/slow").respond(FakeResponse::slow(QByteArray(50, 's'), 10, milliseconds(150)));
  EXPECT_EQ(failureOf(server.url("/slow").toString()), QStringLiteral("download_timeout: 文件下载超时，请检查网络后重试。"));
}

TEST_F(FetchFileTest, ACallerThatLeavesStopsTheBodyAtTheNextPoll) {
  server.route("GET", "/slow").respond(FakeResponse::slow(QByteArray(100, 's'), 10, milliseconds(300)));
  bool wanted = true;
  QElapsedTimer sinceLeaving;
  setFetchChunkHookForTesting([&](qint64) {
    if (!wanted) return;
    wanted = false;  // the page is left after the first piece
    sinceLeaving.start();
  });
  const QString failure = failureOf(server.url("/slow").toString(), "f", {}, {}, kDownloadSizeLimit, [&] { return wanted; });
  setFetchChunkHookForTesting({});
  EXPECT_EQ(failure, "state: Download cancelled");
  // Within one poll of 100 ms, not at the next piece 300 ms later (loose bound for a loaded machine).
  EXPECT_LT(sinceLeaving.elapsed(), 290);
  // Leaving before the first request sends nothing.
  server.clearRequests();
  EXPECT_EQ(failureOf(server.url("/slow").toString(), "f", {}, {}, kDownloadSizeLimit, [] { return false; }),
            "state: Download cancelled");
  EXPECT_EQ(server.requestCount(), 0);
}

TEST(DownloadPartPathTest, ThePartFileSitsBesideItsTarget) {
  const QString part = downloadPartPath(QStringLiteral("/x/y/a.pdf"), 1790000000123456);
  EXPECT_EQ(part, QDir::toNativeSeparators("/x/y/a.pdf.part-1790000000123456"));
  EXPECT_EQ(downloadPartPath(QStringLiteral("/x/a"), 42), QDir::toNativeSeparators("/x/a.part-0000000000000042"));
}

}  // namespace
}  // namespace zota
