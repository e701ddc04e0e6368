// The base page and profile in the real engine against real HTTPS on loopback: the one certificate rule
// decides what loads, and downloads never start.
#include "app/ui/webengine/web_engine_page.h"
#include "app/ui/webengine/web_engine_profile.h"
#include "app/ui/webengine/web_engine_schemes.h"

#include "testing/fake_https_server.h"
#include "testing/web_page_load.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>

#include <gtest/gtest.h>

namespace zota {
namespace {

using testing::FakeHttpsServer;
using testing::FakeResponse;
using testing::TestCertificateAuthority;

// Loads the URL in a fresh profile and page trusting `authorities`; whether the load succeeded.
bool loadsWith(const QUrl& url, const QList<QSslCertificate>& authorities, QString* title = nullptr) {
  QObject owner;
  QWebEngineProfile* profile = createOffTheRecordProfile(&owner);
  auto page = std::make_unique<WebEnginePage>(profile, authorities);
  bool ok = false;
  page->load(url);
  EXPECT_TRUE(testing::waitForLoadFinished(page.get(), &ok));
  if (title) *title = page->title();
  page.reset();
  return ok;
}

TEST(WebEnginePageWebTest, TheCertificateRuleDecidesWhatLoads) {
  FakeHttpsServer server;
  testing::FakeRoute& page = server.route("GET", "/").respond(FakeResponse::html("<title>reached</title>ok"));
  const QUrl url = server.url(QStringLiteral("/"));
  const TestCertificateAuthority stranger(QStringLiteral("Stranger CA"));

  QString title;
  EXPECT_TRUE(loadsWith(url, {TestCertificateAuthority::shared().certificate()}, &title));
  EXPECT_EQ(title, u"reached");
  EXPECT_EQ(page.hitCount(), 1);

  EXPECT_FALSE(loadsWith(url, {}));
  EXPECT_FALSE(loadsWith(url, {stranger.certificate()}));
  EXPECT_EQ(page.hitCount(), 1);
}

TEST(WebEnginePageWebTest, DownloadsAreCancelled) {
  FakeHttpsServer server;
  server.route("GET", "/report.pdf")
      .respond(FakeResponse::text(200, "%PDF-1.4 not really", "application/octet-stream")
                   .withHeader("Content-Disposition", "attachment; filename=report.pdf"));
  QObject owner;
  QWebEngineProfile* profile = createOffTheRecordProfile(&owner);
  QList<QWebEngineDownloadRequest*> downloads;
  QObject::connect(profile, &QWebEngineProfile::downloadRequested,
                   [&](QWebEngineDownloadRequest* download) { downloads.append(download); });
  auto page = std::make_unique<WebEnginePage>(profile, QList<QSslCertificate>{TestCertificateAuthority::shared().certificate()});
  page->load(server.url(QStringLiteral("/report.pdf")));
  QEventLoop loop;
  for (int k = 0; k < 100 && downloads.isEmpty(); ++k) {
    QTimer::singleShot(100, &loop, &QEventLoop::quit);
    loop.exec();
  }
  ASSERT_EQ(downloads.size(), 1);
  QTimer::singleShot(300, &loop, &QEventLoop::quit);
  loop.exec();
  EXPECT_EQ(downloads[0]->state(), QWebEngineDownloadRequest::DownloadCancelled);
  page.reset();
}

}  // namespace
}  // namespace zota
