// The folder view against the fake course platform with the real engine for its description: a module
// handed in whole shows at once, one without a description is read again, a file row opens its preview,
// and "下载整个文件夹" leaves the folder's ZIP in the download folder, once at a time. Screenshots of the
// two-pane, one-column and downloading forms go to the build folder's "screenshots".
#include "app/lernio/screens/folder_module_view.h"

#include "app/documents/download_test_support.h"
#include "app/schoolweb/screens/lernio_web_page.h"
#include "app/ui/kit/tap_surface.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/navigation/post_frame.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_theme.h"
#include "testing/school_session_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPointer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <zip.h>

namespace zota {
namespace {

using testing::runTask;
using testing::waitUntil;

const QString kContents = QStringLiteral("core_course_get_contents");

class FolderModuleViewWebTest : public testing::SchoolSessionFixture {
 protected:
  void SetUp() override {
    SchoolSessionFixture::SetUp();
    signIn();
    course.id = 101;
    course.fullName = QStringLiteral("Introduction to Programming");
    navigator.resize(1280, 800);
    navigator.show();
    navigator.pushPage(new QWidget, QStringLiteral("base"));
  }
  void TearDown() override {
    AppTextScope::instance()->setApplicationAppText(AppText::chinese());
    applyApplicationTheme(lightThemeData());
    SchoolSessionFixture::TearDown();
  }
  DownloadServices services() {
    DownloadServices result = scratch.services();
    result.tls = testing::testTlsConfiguration();
    return result;
  }
  MoodleModule demoFolder() const {
    MoodleModule module;
    module.id = 348;
    module.instance = 7;
    module.name = QStringLiteral("Lab files");
    module.modName = QStringLiteral("folder");
    module.url = server.baseUrl().toString() + QStringLiteral("/mod/folder/view.php?id=348");
    return module;
  }
  FolderModuleView* open(MoodleModule module) {
    FolderModuleView::Options options;
    options.controller = controller.get();
    options.course = course;
    options.module = std::move(module);
    options.downloads = services();
    auto* view = new FolderModuleView(std::move(options));
    navigator.pushPage(view);
    settle();
    return view;
  }
  void settle() {
    for (int i = 0; i < 4; ++i) {
      QApplication::processEvents();
      flushPostFrameCallbacks();
    }
  }

  testing::DownloadScratch scratch;
  MoodleCourse course;
  Navigator navigator;
};

TEST_F(FolderModuleViewWebTest, AWholeModuleShowsAtOnceAndOneWithoutADescriptionIsReadAgain) {
  MoodleModule whole = demoFolder();
  whole.description = QStringLiteral("<p>Starter code for the labs.</p>");
  MoodleModuleFile blank;
  blank.fileName = QStringLiteral("  ");
  MoodleModuleFile empty;
  empty.fileName = QStringLiteral("notes.txt");
  whole.contents = {blank, empty};
  const int before = platform.requestCount(kContents);
  FolderModuleView* shown = open(whole);
  EXPECT_FALSE(shown->isLoading());
  EXPECT_EQ(platform.requestCount(kContents), before);
  EXPECT_EQ(shown->findChild<ToneText*>(QStringLiteral("folder-file-count"))->sourceText(), QStringLiteral("共 1 个文件"));
  EXPECT_EQ(shown->findChild<ToneText*>(QStringLiteral("folder-file-subtitle"))->sourceText(), QStringLiteral("点击预览"));
  // A file without a URL cannot be tapped.
  EXPECT_FALSE(shown->findChild<TapSurface*>(QStringLiteral("folder-file-row"))->isEnabled());
  navigator.pop();

  FolderModuleView* read = open(demoFolder());
  ASSERT_TRUE(waitUntil([&] { return !read->isLoading(); }));
  EXPECT_EQ(platform.requestCount(kContents), before + 1);
  ASSERT_EQ(read->files().size(), 1);
  EXPECT_EQ(read->files()[0].fileName, QStringLiteral("lab-01.zip"));
  EXPECT_FALSE(read->error());
  // A file tap opens its preview with the token-free address.
  settle();
  emit read->findChild<TapSurface*>(QStringLiteral("folder-file-row"))->tapped();
  settle();
  auto* page = qobject_cast<LernioWebPage*>(navigator.routes().last()->content());
  ASSERT_TRUE(page);
  EXPECT_TRUE(page->isDirectFileLink());
  EXPECT_FALSE(page->coursePageInitialUrl().contains(QStringLiteral("token")));
  EXPECT_TRUE(page->coursePageInitialUrl().contains(QStringLiteral("/pluginfile.php/9345/")));
  navigator.pop();

  // A folder no longer in the course: the fixed error, what was shown stays.
  MoodleModule gone = demoFolder();
  gone.id = 999;
  gone.instance = 0;
  gone.url.clear();
  FolderModuleView* missing = open(gone);
  ASSERT_TRUE(waitUntil([&] { return !missing->isLoading(); }));
  EXPECT_EQ(missing->error(), QStringLiteral("Folder 内容加载失败，请稍后重试。"));
  EXPECT_TRUE(missing->findChild<QWidget*>(QStringLiteral("folder-empty")));
}

TEST_F(FolderModuleViewWebTest, TheWholeFolderLandsAsItsZipOnceAtATime) {
  FolderModuleView* view = open(demoFolder());
  ASSERT_TRUE(waitUntil([&] { return !view->isLoading(); }));
  QCoro::Task<void> first = view->downloadWholeFolder();
  EXPECT_TRUE(view->isDownloading());
  const int archives = platform.requestCount(QStringLiteral("GET /mod/folder/download_folder.php"));
  runTask(view->downloadWholeFolder());  // a second one while the first runs: nothing
  runTask(std::move(first), std::chrono::seconds(30));
  EXPECT_FALSE(view->isDownloading());
  EXPECT_EQ(platform.requestCount(QStringLiteral("GET /mod/folder/download_folder.php")), archives + 1);
  const QStringList saved = testing::DownloadScratch::entries(scratch.downloads);
  ASSERT_EQ(saved, QStringList{QStringLiteral("Lab files.zip")});
  int error = 0;
  zip_t* zip = zip_open(QFile::encodeName(QDir(scratch.downloads).filePath(saved[0])).constData(), ZIP_RDONLY, &error);
  ASSERT_TRUE(zip) << error;
  EXPECT_EQ(zip_get_num_entries(zip, 0), 1);
  EXPECT_STREQ(zip_get_name(zip, 0, 0), "lab-01.zip");
  zip_close(zip);
}

// Names the site gives the ZIP stay inside the download folder, within a file name's bytes, and are never
// opened by the system; an answer that is not a file, a refusal and a session change leave nothing.
TEST_F(FolderModuleViewWebTest, HostileNamesAndFailedArchivesLeaveNothingOutsideTheDownloadFolder) {
  FolderModuleView* view = open(demoFolder());
  ASSERT_TRUE(waitUntil([&] { return !view->isLoading(); }));
  const QByteArray longName = QByteArray(400, 'n') + ".zip";
  struct Case {
    const char* what;
    QByteArray disposition;
  };
  const Case cases[] = {
      {"a path out of the folder", "attachment; filename=\"../../.bashrc\""},
      {"control characters", "attachment; filename*=UTF-8''lab%01files%1F%0A.zip"},
      {"400 bytes", "attachment; filename=\"" + longName + "\""},
      {"a desktop launcher", "attachment; filename=\"open-me.desktop\""},
  };
  const QDir downloads(scratch.downloads);
  for (const Case& c : cases) {
    platform.setFolderArchiveDisposition(c.disposition);
    runTask(view->downloadWholeFolder(), std::chrono::seconds(30));
    const QStringList saved = testing::DownloadScratch::entries(scratch.downloads);
    ASSERT_EQ(saved.size(), 1) << c.what << ": " << saved.join(u',').toStdString();
    const QString name = saved[0];
    EXPECT_FALSE(name.contains(u'/')) << c.what;
    EXPECT_LE(name.toUtf8().size(), 255) << c.what;
    for (const QChar ch : name) EXPECT_GE(ch.unicode(), 0x20) << c.what;
    EXPECT_TRUE(QFileInfo(downloads.filePath(name)).isFile()) << c.what;
    QFile::remove(downloads.filePath(name));
  }
  EXPECT_FALSE(QFileInfo::exists(QDir(scratch.root.path()).filePath(QStringLiteral(".bashrc"))));
  EXPECT_TRUE(scratch.launcher.opened.isEmpty());
  platform.setFolderArchiveDisposition({});

  // The login page instead of the ZIP, and a 503: nothing is saved.
  const testing::campus::CoursePlatformFault failures[] = {
      testing::campus::CoursePlatformFault::of(testing::campus::CoursePlatformFault::Kind::nonJson),
      testing::campus::CoursePlatformFault::httpStatus(503)};
  for (const auto& fault : failures) {
    platform.faults().add(QStringLiteral("GET /mod/folder/download_folder.php"), fault);
    runTask(view->downloadWholeFolder(), std::chrono::seconds(30));
    EXPECT_FALSE(view->isDownloading());
    EXPECT_TRUE(testing::DownloadScratch::entries(scratch.downloads).isEmpty());
  }

  // A sign-out while the ZIP stalls ends the download.
  platform.faults().add(QStringLiteral("GET /mod/folder/download_folder.php"), testing::campus::CoursePlatformFault::hang());
  QCoro::Task<void> stalled = view->downloadWholeFolder();
  ASSERT_TRUE(waitUntil([&] { return platform.requestCount(QStringLiteral("GET /mod/folder/download_folder.php")) > 0 &&
                                     view->isDownloading(); }));
  waitUntil([] { return false; }, std::chrono::milliseconds(200));
  controller->beginSignOut();
  controller->endSignOut();
  runTask(std::move(stalled), std::chrono::seconds(30));
  EXPECT_FALSE(view->isDownloading());
  EXPECT_TRUE(testing::DownloadScratch::entries(scratch.downloads).isEmpty());
}

TEST_F(FolderModuleViewWebTest, Screenshots) {
  const QString shots = QDir(qEnvironmentVariable("ZOTA_BUILD_DIR", QDir::currentPath())).filePath("screenshots");
  QDir().mkpath(shots);
  MoodleModule module = demoFolder();
  module.description = QStringLiteral("<p>Starter code and data for <b>labs 1–3</b>. Read <a href=\"/mod/page/view.php?id=347\">"
                                      "the reading list</a> first.</p>");
  const auto file = [](const char* name, qint64 size, const char* mime, qint64 order) {
    MoodleModuleFile made;
    made.fileName = QString::fromUtf8(name);
    made.fileUrl = QStringLiteral("/webservice/pluginfile.php/9348/mod_folder/content/0/") + made.fileName;
    made.fileSize = size;
    made.mimeType = QString::fromLatin1(mime);
    made.timeModified = size ? 1790000000 : 0;
    made.sortOrder = order;
    return made;
  };
  module.contents = {file("lab-01 starter.zip", 10240, "application/zip", 1), file("Lab 1 handout.pdf", 524288, "application/pdf", 1),
                     file("results.xlsx", 20480, "", 2), file("photo of the board.jpg", 1536, "image/jpeg", 2),
                     file("empty.txt", 0, "", 3), file("第二讲 幻灯片.pptx", 3145728, "", 3)};
  for (const bool english : {false, true}) {
    AppTextScope::instance()->setApplicationAppText(english ? AppText(AppLocale::fromTag(u"en")) : AppText::chinese());
    for (const bool dark : {false, true}) {
      applyApplicationTheme(dark ? darkThemeData() : lightThemeData());
      for (const int width : {1280, 600}) {
        navigator.resize(width, 800);
        FolderModuleView* view = open(module);
        const QString tail = QStringLiteral("-%1-%2-%3").arg(width).arg(dark ? "dark" : "light").arg(english ? "en" : "zh");
        waitUntil([] { return false; }, std::chrono::milliseconds(900));  // the description's page paints
        EXPECT_TRUE(navigator.grab().save(QDir(shots).filePath(QStringLiteral("folder-view") + tail + QStringLiteral(".png"))));
        platform.faults().add(QStringLiteral("GET /mod/folder/download_folder.php"), testing::campus::CoursePlatformFault::hang());
        QCoro::Task<void> downloading = view->downloadWholeFolder();
        settle();
        EXPECT_TRUE(navigator.grab().save(
            QDir(shots).filePath(QStringLiteral("folder-view-downloading") + tail + QStringLiteral(".png"))));
        QPointer<FolderModuleView> closing(view);
        navigator.pop();  // closing the view ends the stalled download
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(closing.isNull());
        runTask(std::move(downloading), std::chrono::seconds(30));
        settle();
      }
    }
  }
  // Nothing of the stalled downloads stays in the download folder.
  EXPECT_TRUE(testing::DownloadScratch::entries(scratch.downloads).isEmpty());
}

}  // namespace
}  // namespace zota
