// Course platform pages in the real engine, signed in through the account's course platform web session
// against the fake course platform over HTTPS on loopback: a course page in web mode and its reload, a
// pluginfile link in preview with forcedownload, an in-page download saved under a safe name, a hostile
// last segment that stays in the preview folder, an account change during a preview, a session that cannot
// open, and pictures.
#include "app/schoolweb/screens/lernio_web_page.h"

#include "app/documents/download_test_support.h"
#include "app/documents/downloads.h"
#include "app/documents/file_preview_page.h"
#include "app/schoolweb/webview/zota_web_view.h"
#include "app/ui/kit/zota_menu_button.h"
#include "app/ui/kit/zota_more_page_bar.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/theme/app_theme.h"

#include "testing/campus/fake_registry.h"
#include "testing/school_session_fixture.h"
#include "testing/web_page_load.h"

#include <QDir>
#include <QFile>
#include <QDirIterator>
#include <QStandardPaths>
#include <QWebEngineProfile>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <QPushButton>
#include <QWebEngineView>

namespace zota {
namespace {

using testing::FakeResponse;
using testing::FakeHttpRequest;

const QByteArray kPdf = "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[]/Count 0>>endobj\n"
                        "trailer<</Root 1 0 R>>\n%%EOF\n";
const QString kLecture = QStringLiteral("/pluginfile.php/9345/mod_resource/content/1/lecture-01.pdf");

QStringList filesBelow(const QString& folder) {
  QStringList files;
  QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) files << QDir(folder).relativeFilePath(it.next());
  return files;
}

class LernioWebPageWebTest : public testing::SchoolSessionFixture {
 protected:
  void SetUp() override {
    SchoolSessionFixture::SetUp();
    platform.putCourseFile(kLecture, kPdf, "application/pdf");
    signIn();
  }
  void TearDown() override { applyApplicationTheme(lightThemeData()); }

  LernioWebPage* open(QString title, QString path, int width = 1000, bool resource = false) {
    navigator = std::make_unique<Navigator>();
    navigator->resize(width, 720);
    navigator->pushPage(new QWidget, QStringLiteral("home"));
    LernioWebPage::Options options;
    options.session = controller.get();
    options.title = std::move(title);
    options.path = std::move(path);
    options.isResource = resource;
    options.services = services();
    options.extraAuthorities = QList<QSslCertificate>{testing::TestCertificateAuthority::shared().certificate()};
    auto* page = new LernioWebPage(std::move(options));
    navigator->pushPage(page, QStringLiteral("course-web"));
    navigator->show();
    return page;
  }

  DownloadServices services() {
    DownloadServices out = scratch.services();
    out.tls = testing::testTlsConfiguration();
    return out;
  }

  static bool loaded(ZotaWebView* view) {
    return view && testing::waitUntil([&] { return view->state().loadedOnce() && !view->state().loading(); },
                                      std::chrono::seconds(20));
  }

  static QString pageTitle(ZotaWebView* view) { return view->webView()->page()->title(); }

  void shoot(const QString& name) {
    testing::runEventsFor(500);
    const QString shots = QDir(qEnvironmentVariable("ZOTA_BUILD_DIR", QDir::currentPath())).filePath("screenshots");
    QDir().mkpath(shots);
    EXPECT_TRUE(navigator->grab().save(QDir(shots).filePath(QStringLiteral("course-web-") + name + QStringLiteral(".png"))));
  }

  testing::DownloadScratch scratch;
  std::unique_ptr<Navigator> navigator;
};

TEST_F(LernioWebPageWebTest, ACoursePageOpensSignedInAndRefreshBuildsANewView) {
  LernioWebPage* page = open(QStringLiteral("线性代数"), QStringLiteral("/course/view.php?id=42"));
  ASSERT_EQ(page->mode(), LernioWebPage::Mode::web);
  ASSERT_TRUE(testing::waitUntil([&] { return page->frame()->webView() != nullptr; }));
  QPointer<ZotaWebView> first = page->frame()->webView();
  ASSERT_TRUE(loaded(first));
  // Signed out, the platform would have sent the login form.
  EXPECT_EQ(pageTitle(first), QStringLiteral("Linear Algebra"));
  EXPECT_EQ(first->webView()->url().path(), QStringLiteral("/course/view.php"));
  EXPECT_EQ(page->frame()->reloadCounter(), 0);

  const QList<ZotaMenuEntry> entries = page->pageBar()->menuEntries();
  EXPECT_EQ(entries.size(), 2);  // the title line and "刷新": a course page is not a document
  page->pageBar()->choose(QStringLiteral("reload"));
  // The old view is gone (its address may be reused by the new one).
  ASSERT_TRUE(testing::waitUntil([&] { return !first && page->frame()->webView(); }));
  EXPECT_EQ(page->frame()->reloadCounter(), 1);
  ASSERT_TRUE(loaded(page->frame()->webView()));
  EXPECT_EQ(pageTitle(page->frame()->webView()), QStringLiteral("Linear Algebra"));
}

// Files of every web profile (and cache) the app keeps on disk that hold `needle`.
QStringList webFilesHolding(const QByteArray& needle) {
  QStringList holding;
  for (const auto location : {QStandardPaths::AppDataLocation, QStandardPaths::CacheLocation}) {
    const QString root = QStandardPaths::writableLocation(location);
    for (const QString& name : filesBelow(root)) {
      QFile file(QDir(root).filePath(name));
      if (file.open(QIODevice::ReadOnly) && file.readAll().contains(needle)) holding << file.fileName();
    }
  }
  return holding;
}

TEST_F(LernioWebPageWebTest, TheCoursePlatformsSessionLeavesNothingOnDiskAfterSignOut) {
  LernioWebPage* page = open(QStringLiteral("线性代数"), QStringLiteral("/course/view.php?id=42"));
  ASSERT_TRUE(testing::waitUntil([&] { return page->frame()->webView() != nullptr; }));
  ZotaWebView* view = page->frame()->webView();
  ASSERT_TRUE(loaded(view));
  EXPECT_EQ(pageTitle(view), QStringLiteral("Linear Algebra"));
  // The session cookie lives in an off-the-record profile: nothing of it reaches a profile folder.
  EXPECT_TRUE(view->profile()->isOffTheRecord());
  navigator.reset();
  controller->beginSignOut();
  controller->endSignOut();
  EXPECT_EQ(webFilesHolding("MoodleSession"), QStringList());
}

TEST_F(LernioWebPageWebTest, APluginFileLinkIsPreviewedWithForceDownload) {
  int forced = 0;
  platform.setCourseFileScript(kLecture, [&](const FakeHttpRequest& request, int) -> std::optional<FakeResponse> {
    if (request.queryItem(QStringLiteral("forcedownload")) == u"1") ++forced;
    return std::nullopt;
  });
  LernioWebPage* page = open(QStringLiteral("讲义"), kLecture);
  ASSERT_TRUE(testing::waitUntil([&] { return page->mode() != LernioWebPage::Mode::previewPending; }));
  ASSERT_EQ(page->mode(), LernioWebPage::Mode::preview);
  EXPECT_EQ(forced, 1);
  EXPECT_EQ(QFileInfo(page->previewPath()).fileName(), QStringLiteral("lecture-01.pdf"));
  EXPECT_TRUE(page->previewPath().startsWith(previewCacheFolder(services())));
  EXPECT_NE(page->findChild<FilePreviewPage*>(), nullptr);
}

TEST_F(LernioWebPageWebTest, AHostileLastSegmentStaysInThePreviewFolder) {
  const QString hostile = QStringLiteral("/pluginfile.php/77/mod_resource/content/0/..%2F..%2Fx.pdf");
  platform.putCourseFile(hostile, kPdf, "application/pdf");
  LernioWebPage* page = open(QStringLiteral("讲义"), hostile);
  ASSERT_TRUE(testing::waitUntil([&] { return page->mode() != LernioWebPage::Mode::previewPending; }));
  ASSERT_EQ(page->mode(), LernioWebPage::Mode::preview) << "the fake must serve the hostile path";
  const QString cache = previewCacheFolder(services());
  EXPECT_TRUE(QFileInfo(page->previewPath()).canonicalFilePath().startsWith(QDir(cache).canonicalPath() + u'/'));
  EXPECT_EQ(QFileInfo(page->previewPath()).fileName(), QStringLiteral("x.pdf"));
  EXPECT_TRUE(filesBelow(scratch.root.path() + QStringLiteral("/work")).size() >= 1);
  EXPECT_FALSE(QFileInfo::exists(QDir(cache).filePath(QStringLiteral("../x.pdf"))));
}

TEST_F(LernioWebPageWebTest, AnInPageDownloadIsSavedIntoTheDownloadFolder) {
  LernioWebPage* page = open(QStringLiteral("Lecture 1 slides"), QStringLiteral("/mod/resource/view.php?id=9345"));
  ASSERT_EQ(page->mode(), LernioWebPage::Mode::web);
  ASSERT_TRUE(testing::waitUntil([&] { return page->frame()->webView() != nullptr; }));
  ZotaWebView* view = page->frame()->webView();
  ASSERT_TRUE(loaded(view));
  EXPECT_EQ(pageTitle(view), QStringLiteral("Lecture 1 slides"));
  view->webView()->page()->runJavaScript(QStringLiteral("document.getElementById('download-link').click()"));
  const QString savedPath = QDir(scratch.downloads).filePath(QStringLiteral("lecture-01.pdf"));
  ASSERT_TRUE(testing::waitUntil([&] { return QFileInfo::exists(savedPath) && !page->frame()->isDownloadRunning(); },
                                 std::chrono::seconds(20)));
  // Nothing of the download in flight is left beside it.
  EXPECT_EQ(testing::DownloadScratch::entries(scratch.downloads), QStringList{QStringLiteral("lecture-01.pdf")});
  QFile saved(savedPath);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(saved.readAll(), kPdf);
}

TEST_F(LernioWebPageWebTest, AnAccountChangeDuringAPreviewDeletesTheLateFile) {
  platform.setCourseFileScript(kLecture, [&](const FakeHttpRequest&, int) -> std::optional<FakeResponse> {
    return FakeResponse::text(200, kPdf, "application/pdf").withHeadersDelay(std::chrono::milliseconds(1500));
  });
  LernioWebPage* page = open(QStringLiteral("讲义"), kLecture);
  ASSERT_EQ(page->mode(), LernioWebPage::Mode::previewPending);
  ASSERT_TRUE(testing::waitUntil([&] { return platform.courseFileHits(kLecture) > 0; }));
  controller->beginSignOut();
  controller->endSignOut();
  ASSERT_TRUE(testing::waitUntil([&] { return page->mode() == LernioWebPage::Mode::signedOut; }, std::chrono::seconds(20)));
  auto* message = page->findChild<QLabel*>(QStringLiteral("lernio-web-page-message"));
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(message->text(), QStringLiteral("登录状态已变化，请重新打开课程页面。"));
  testing::runEventsFor(2500);
  EXPECT_TRUE(filesBelow(previewCacheFolder(services())).isEmpty());
}

TEST_F(LernioWebPageWebTest, ASessionThatCannotOpenShowsItsTextAndRetry) {
  platform.faults().add(QStringLiteral("GET /login/index.php"), testing::campus::CoursePlatformFault::httpStatus(503), 20);
  LernioWebPage* page = open(QStringLiteral("线性代数"), QStringLiteral("/course/view.php?id=42"));
  ASSERT_TRUE(testing::waitUntil([&] { return !page->frame()->failureText().isEmpty(); }, std::chrono::seconds(30)));
  EXPECT_NE(page->frame()->findChild<QPushButton*>(QStringLiteral("course-web-frame-retry")), nullptr);
  applyApplicationTheme(lightThemeData());
  shoot(QStringLiteral("session-failed-light-wide"));
}

TEST_F(LernioWebPageWebTest, AFailedPreviewOffersRetryAndDownloadAndDocumentsOfferSaving) {
  platform.setCourseFileScript(kLecture, [&](const FakeHttpRequest&, int hit) -> std::optional<FakeResponse> {
    if (hit == 1) return FakeResponse::text(503, "busy");
    if (hit == 2) return FakeResponse::text(200, kPdf, "application/pdf").withHeadersDelay(std::chrono::milliseconds(800));
    return std::nullopt;
  });
  LernioWebPage* page = open(QStringLiteral("讲义"), kLecture);
  ASSERT_TRUE(testing::waitUntil([&] { return page->mode() == LernioWebPage::Mode::previewFailed; }));
  auto* download = page->findChild<QPushButton*>(QStringLiteral("lernio-web-page-download"));
  ASSERT_NE(download, nullptr);
  EXPECT_TRUE(download->isEnabled());
  // "下载此文件": disabled while it runs, and a second request does nothing.
  download->click();
  ASSERT_TRUE(page->isDownloading());
  // The replaced column goes with a later turn of the loop.
  testing::waitUntil([&] {
    download = page->findChild<QPushButton*>(QStringLiteral("lernio-web-page-download"));
    return download && !download->isEnabled();
  }, std::chrono::seconds(20));
  ASSERT_NE(download, nullptr);
  EXPECT_FALSE(download->isEnabled());
  testing::runTask(page->downloadCoursePageFile());
  ASSERT_TRUE(testing::waitUntil([&] { return !page->isDownloading(); }));
  EXPECT_EQ(platform.courseFileHits(kLecture), 2);
  EXPECT_TRUE(QFileInfo::exists(QDir(scratch.downloads).filePath(QStringLiteral("lecture-01.pdf"))));

  testing::runEventsFor(50);
  page->findChild<QPushButton*>(QStringLiteral("lernio-web-page-preview-retry"))->click();
  ASSERT_TRUE(testing::waitUntil([&] { return page->mode() == LernioWebPage::Mode::preview; }));

  // A resource page without any extension is still a document; not while its download runs.
  platform.setCourseFileScript(kLecture, [&](const FakeHttpRequest&, int) -> std::optional<FakeResponse> {
    return FakeResponse::text(200, kPdf, "application/pdf").withHeadersDelay(std::chrono::milliseconds(800));
  });
  LernioWebPage* resource = open(QStringLiteral("课程资料"), QStringLiteral("/mod/resource/view.php?id=9345"), 1000, true);
  ASSERT_EQ(resource->mode(), LernioWebPage::Mode::web);
  const auto values = [&] {
    QStringList out;
    for (const ZotaMenuEntry& entry : resource->pageBar()->menuEntries()) {
      if (const auto* item = std::get_if<MenuActionItemSpec>(&entry)) out << item->value.toString();
    }
    return out;
  };
  EXPECT_EQ(values(), (QStringList{QString(), QStringLiteral("share"), QStringLiteral("reload")}));
  QCoro::Task<void> saving = resource->downloadCoursePageFile();
  EXPECT_EQ(values(), (QStringList{QString(), QStringLiteral("reload")}));
  testing::runTask(std::move(saving));
  EXPECT_EQ(values(), (QStringList{QString(), QStringLiteral("share"), QStringLiteral("reload")}));
}

TEST_F(LernioWebPageWebTest, Pictures) {
  platform.setCourseFileScript(QStringLiteral("/pluginfile.php/1/missing.pdf"),
                               [](const FakeHttpRequest&, int) -> std::optional<FakeResponse> {
                                 return FakeResponse::text(503, "busy");
                               });
  platform.putCourseFile(QStringLiteral("/pluginfile.php/1/missing.pdf"), kPdf, "application/pdf");
  // The preview pictures show a real one-page document.
  platform.putCourseFile(kLecture, testing::campus::FakeRegistry::minimalPdf("Lecture 1: Introduction to Programming"),
                         "application/pdf");
  for (const bool dark : {false, true}) {
    applyApplicationTheme(dark ? darkThemeData() : lightThemeData());
    for (const int width : {1280, 600}) {
      const QString suffix = QStringLiteral("-%1-%2").arg(dark ? u"dark" : u"light", width > 700 ? u"wide" : u"narrow");
      SCOPED_TRACE(suffix.toStdString());
      LernioWebPage* page = open(QStringLiteral("Lecture 1 slides"), QStringLiteral("/mod/resource/view.php?id=9345"),
                                 width, true);
      ASSERT_TRUE(testing::waitUntil([&] { return page->frame()->webView() != nullptr; }));
      ASSERT_TRUE(loaded(page->frame()->webView()));
      shoot(QStringLiteral("web") + suffix);
      ZotaMenuButton* more = page->pageBar()->moreButton();
      ASSERT_NE(more, nullptr);
      // The menu runs its own loop: the picture is taken inside it, then the menu closes.
      const QString shots = QDir(qEnvironmentVariable("ZOTA_BUILD_DIR", QDir::currentPath())).filePath("screenshots");
      bool grabbed = false;
      QTimer::singleShot(400, more, [&] {
        if (QMenu* menu = more->shownMenu()) {
          grabbed = menu->grab().save(QDir(shots).filePath(QStringLiteral("course-web-menu") + suffix + ".png"));
          menu->close();
        }
      });
      QTimer::singleShot(3000, more, [&] {
        if (QMenu* menu = more->shownMenu()) menu->close();
      });
      more->openMenu();
      EXPECT_TRUE(grabbed);

      page = open(QStringLiteral("讲义"), kLecture, width);
      ASSERT_TRUE(testing::waitUntil([&] { return page->mode() == LernioWebPage::Mode::preview; }));
      shoot(QStringLiteral("preview") + suffix);

      page = open(QStringLiteral("实验指导"), QStringLiteral("/pluginfile.php/1/missing.pdf"), width);
      ASSERT_TRUE(testing::waitUntil([&] { return page->mode() == LernioWebPage::Mode::previewFailed; }));
      shoot(QStringLiteral("preview-failed") + suffix);
    }
  }
}

}  // namespace
}  // namespace zota
