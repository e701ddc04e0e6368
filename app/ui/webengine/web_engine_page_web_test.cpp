// The base page and profile in the real engine against real HTTPS on loopback: the one certificate rule
// decides what loads, downloads never start, and a page's dialogs are the app's own (answered by pointer)
// or refused without any box. Pictures of the app's page dialog go into <build>/screenshots.
#include "app/ui/webengine/web_engine_page.h"
#include "app/ui/webengine/web_engine_profile.h"
#include "app/ui/webengine/web_engine_schemes.h"

#include "app/ui/navigation/navigator.h"
#include "app/ui/theme/app_theme.h"

#include "testing/fake_https_server.h"
#include "testing/wait_until.h"
#include "testing/web_page_load.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineView>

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

// A page in a view on a navigator, as a screen shows one, loaded from the server.
class ShownPage {
 public:
  ShownPage(FakeHttpsServer& server, int width, PageDialogPolicy policy) {
    profile_ = createOffTheRecordProfile(&owner_);
    navigator_ = std::make_unique<Navigator>();
    navigator_->resize(width, 800);
    view_ = new QWebEngineView;
    page_ = new WebEnginePage(profile_, {TestCertificateAuthority::shared().certificate()}, view_);
    page_->setPageDialogPolicy(policy);
    view_->setPage(page_);
    navigator_->pushPage(view_, QStringLiteral("page"));
    navigator_->show();
    bool ok = false;
    page_->load(server.url(QStringLiteral("/?_rdm=1700000000000&token=secret")));
    EXPECT_TRUE(testing::waitForLoadFinished(page_, &ok));
    EXPECT_TRUE(ok);
  }
  ~ShownPage() {
    navigator_.reset();  // the view and its page, before their profile
  }

  Navigator* navigator() const { return navigator_.get(); }
  WebEnginePage* page() const { return page_; }
  QWebEngineView* view() const { return view_; }
  QWidget* dialog() const {
    auto* dialog = navigator_->findChild<QWidget*>(QStringLiteral("web-page-dialog"));
    return dialog && dialog->isVisible() ? dialog : nullptr;
  }

  // Runs the script and answers what it gives; `whileOpen` runs (inside the page's wait) each time a
  // dialog or any modal box is open, until the script is done.
  QVariant run(const QString& script, const std::function<void()>& whileOpen) {
    QVariant result;
    bool done = false;
    page_->runJavaScript(script, [&](const QVariant& value) {
      result = value;
      done = true;
    });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (dialog() || QApplication::activeModalWidget()) whileOpen();
    });
    poll.start(50);
    EXPECT_TRUE(testing::waitUntil([&] { return done; }, std::chrono::seconds(30)));
    return result;
  }

 private:
  QObject owner_;
  QWebEngineProfile* profile_ = nullptr;
  std::unique_ptr<Navigator> navigator_;
  QWebEngineView* view_ = nullptr;
  WebEnginePage* page_ = nullptr;
};

void clickDialogButton(QWidget* dialog, const QString& name) {
  auto* button = dialog->findChild<QAbstractButton*>(QStringLiteral("web-page-dialog-") + name);
  ASSERT_TRUE(button);
  QTest::mouseClick(button, Qt::LeftButton);
}

void shoot(QWidget* window, const QString& name) {
  const QString shots = QDir(qEnvironmentVariable("ZOTA_BUILD_DIR", QDir::currentPath())).filePath("screenshots");
  QDir().mkpath(shots);
  EXPECT_TRUE(window->grab().save(QDir(shots).filePath(QStringLiteral("web-page-dialog-") + name + ".png")));
}

TEST(WebEnginePageWebTest, APagesDialogsAreTheAppsOwnAndAnsweredThroughThem) {
  FakeHttpsServer server;
  server.route("GET", "/").respond(FakeResponse::html("<title>page</title><p>page</p>"));
  for (const auto& [width, dark] : {std::pair{1280, false}, std::pair{1280, true}, std::pair{600, false}, std::pair{600, true}}) {
    applyApplicationTheme(dark ? darkThemeData() : lightThemeData());
    ShownPage shown(server, width, PageDialogPolicy::app);
    QStringList seen;
    QList<QPointer<QWidget>> answered;
    const auto answer = [&](const QString& button, const QString& typed = {}) {
      return [&, button, typed] {
        QWidget* dialog = shown.dialog();
        if (!dialog) {
          // The engine's own box would be the fault: close it so the test can go on.
          if (QWidget* box = QApplication::activeModalWidget()) {
            seen << QStringLiteral("engine box");
            box->close();
          }
          return;
        }
        if (answered.contains(dialog)) return;  // closing
        answered << dialog;
        seen << button;
        auto* message = dialog->findChild<QLabel*>(QStringLiteral("web-page-dialog-message"));
        EXPECT_TRUE(message && message->text().contains(u"记录"));
        if (auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("web-page-dialog-field"))) {
          field->selectAll();
          QTest::keyClicks(field, typed);
        }
        testing::runEventsFor(200);
        const QString kind = seen.size() == 3 ? QStringLiteral("prompt") : seen.size() == 4 ? QStringLiteral("alert") : QStringLiteral("confirm");
        shoot(shown.navigator(), kind + "-" + QString::number(width) + (dark ? "-dark" : "-light"));
        clickDialogButton(dialog, button);
      };
    };
    EXPECT_EQ(shown.run(QStringLiteral("confirm('删除这条记录？')"), answer(QStringLiteral("accept"))), QVariant(true));
    EXPECT_EQ(shown.run(QStringLiteral("confirm('删除这条记录？')"), answer(QStringLiteral("cancel"))), QVariant(false));
    EXPECT_EQ(shown.run(QStringLiteral("prompt('记录的名称', '旧名') ?? 'none'"), answer(QStringLiteral("accept"), "renamed")),
              QVariant(QStringLiteral("renamed")));
    EXPECT_EQ(shown.run(QStringLiteral("alert('记录已保存'); 'after'"), answer(QStringLiteral("accept"))),
              QVariant(QStringLiteral("after")));
    EXPECT_FALSE(seen.contains(QStringLiteral("engine box")));
    EXPECT_EQ(seen.size(), 4);
  }
  applyApplicationTheme(lightThemeData());
}

// What the app logs while it lives (and what it would have printed, still printed).
class LogCapture {
 public:
  LogCapture() { previous_ = qInstallMessageHandler(&LogCapture::record); }
  ~LogCapture() { qInstallMessageHandler(previous_); }
  static QStringList& lines() {
    static QStringList captured;
    return captured;
  }

 private:
  static void record(QtMsgType, const QMessageLogContext& context, const QString& message) {
    lines() << QString::fromLatin1(context.category ? context.category : "") + QStringLiteral(": ") + message;
  }
  QtMessageHandler previous_ = nullptr;
};

const char kFilePage[] =
    "<title>upload</title><input type=file id=f style='position:absolute;left:0;top:0;width:300px;height:80px'>";

// Clicks by pointer on the page's file field until `done` (a script's click opens no chooser: it takes a
// user's act, and a click before the renderer takes input is lost).
bool clickFileFieldUntil(ShownPage& shown, const std::function<bool()>& done) {
  if (!QTest::qWaitForWindowExposed(shown.navigator())) return false;
  if (!testing::waitUntil([&] { return shown.view()->focusProxy() != nullptr; })) return false;
  for (int attempt = 0; attempt < 20; ++attempt) {
    QTest::mouseClick(shown.view()->focusProxy(), Qt::LeftButton, {}, QPoint(60, 30));
    if (testing::waitUntil(done, std::chrono::seconds(2))) return true;
  }
  return false;
}

TEST(WebEnginePageWebTest, TheFileChooserIsTheAppsOwnOrRefused) {
  FakeHttpsServer server;
  server.route("GET", "/").respond(FakeResponse::html(kFilePage));
  {
    ShownPage shown(server, 1280, PageDialogPolicy::app);
    QString title;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
        title = chooser->windowTitle();
        chooser->reject();
      }
    });
    poll.start(50);
    EXPECT_TRUE(clickFileFieldUntil(shown, [&] { return !title.isEmpty(); }));
    EXPECT_EQ(title, QStringLiteral("选择要上传的文件"));
  }
  {
    LogCapture log;
    LogCapture::lines().clear();
    ShownPage shown(server, 1280, PageDialogPolicy::refused);
    int boxes = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (QWidget* box = QApplication::activeModalWidget()) {
        ++boxes;
        box->close();
      }
    });
    poll.start(50);
    EXPECT_TRUE(clickFileFieldUntil(shown, [&] { return LogCapture::lines().join(u'\n').contains(u"file chooser"); }));
    EXPECT_EQ(boxes, 0);
  }
}

TEST(WebEnginePageWebTest, ARefusingPageAnswersItsDialogsWithoutAnyBox) {
  LogCapture log;
  LogCapture::lines().clear();
  FakeHttpsServer server;
  server.route("GET", "/").respond(FakeResponse::html("<title>page</title><p>page</p>"));
  ShownPage shown(server, 1280, PageDialogPolicy::refused);
  int boxes = 0;
  const auto closeAny = [&] {
    ++boxes;
    if (QWidget* box = QApplication::activeModalWidget()) box->close();
    if (QWidget* dialog = shown.dialog()) clickDialogButton(dialog, QStringLiteral("accept"));
  };
  EXPECT_EQ(shown.run(QStringLiteral("confirm('提交吗？')"), closeAny), QVariant(false));
  EXPECT_EQ(shown.run(QStringLiteral("prompt('原因', 'x') === null"), closeAny), QVariant(true));
  EXPECT_EQ(shown.run(QStringLiteral("alert('done'); 'after'"), closeAny), QVariant(QStringLiteral("after")));
  EXPECT_EQ(boxes, 0);
  // Each refusal is logged, and never with the page's query (its tokens).
  QStringList refusals;
  for (const QString& line : LogCapture::lines()) {
    if (line.startsWith(u"zota.web.page")) refusals << line;
  }
  EXPECT_EQ(refusals.size(), 3) << refusals.join(u'\n').toStdString();
  for (const QString& line : refusals) {
    EXPECT_FALSE(line.contains(u"token") || line.contains(u"_rdm") || line.contains(u"secret")) << line.toStdString();
    EXPECT_TRUE(line.contains(server.url(QStringLiteral("/")).toString())) << line.toStdString();
  }
}

}  // namespace
}  // namespace zota
