#include "app/documents/downloads.h"

#include "testing/school_session_fixture.h"
#include "app/documents/download_test_support.h"
#include "app/documents/fetch_file.h"
#include "app/documents/open_with_system.h"
#include "app/documents/platform_action_error.h"
#include "app/ui/navigation/overlay.h"
#include "app/ui/notices/toast.h"

#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace zota {
namespace {

using testing::DownloadScratch;
using testing::FakeResponse;
using testing::runTask;

const QByteArray kPdf = "%PDF-1.4\n1 0 obj\n<<>>\nendobj\ntrailer\n<<>>\n%%EOF\n";

class DownloadToDownloadFolderTest : public testing::SchoolSessionFixture {
 protected:
  void SetUp() override {
    SchoolSessionFixture::SetUp();
    window.resize(800, 600);
    window.show();
  }

  DownloadServices services() {
    DownloadServices result = scratch.services();
    result.tls = testing::testTlsConfiguration();
    return result;
  }

  void download(const QString& url, const QString& name = QStringLiteral("fallback"), std::function<bool()> isActive = {}) {
    runTask(downloadToDownloadFolder(&window, controller.get(), services(), name, std::move(isActive), url));
  }

  ToastView* shownToast() const {
    const std::shared_ptr<ToastHandle> handle = activeToastOf(Overlay::rootOf(&window));
    return handle && handle->entry && !handle->removed ? handle->entry.data() : nullptr;
  }
  QString shownToastText() const { return shownToast() ? shownToast()->message() : QString(); }

  // Nothing of a download in flight stays in the work folder.
  void expectWorkFolderEmpty() {
    EXPECT_TRUE(DownloadScratch::entries(scratch.work).isEmpty()) << DownloadScratch::entries(scratch.work).join(", ").toStdString();
  }

  DownloadScratch scratch;
  QWidget window;
};

TEST_F(DownloadToDownloadFolderTest, ACourseFileLandsUnderItsServerNameAndOpensFromTheToast) {
  signIn();
  runTask(scratch.preferences.setText("desktop_download_directory_v1_single", scratch.chosen));
  platform.putCourseFile("/pluginfile.php/12/mod_resource/content/1/lecture", kPdf, "application/pdf",
                         "attachment; filename*=UTF-8''%E7%AC%AC%E4%B8%80%E8%AE%B2.pdf");
  download(server.url("/pluginfile.php/12/mod_resource/content/1/lecture?forcedownload=1").toString(), "lecture");

  const QString saved = QDir(scratch.chosen).filePath(QStringLiteral("第一讲.pdf"));
  EXPECT_EQ(DownloadScratch::entries(scratch.chosen), QStringList{QStringLiteral("第一讲.pdf")});
  QFile file(saved);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), kPdf);
  // The course file went with the web session's cookie.
  EXPECT_TRUE(server.lastRequest().header("Cookie").contains("MoodleSession="));
  expectWorkFolderEmpty();

  ToastView* toast = shownToast();
  ASSERT_NE(toast, nullptr);
  EXPECT_EQ(toast->message(), QStringLiteral("文件已保存到下载位置：第一讲.pdf"));
  EXPECT_EQ(toast->kind(), ZotaToastKind::success);
  auto* open = toast->findChild<QPushButton*>(QStringLiteral("zota-notice-action"));
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->text(), QStringLiteral("打开"));
  open->click();
  EXPECT_EQ(scratch.launcher.opened, QStringList{saved});
}

TEST_F(DownloadToDownloadFolderTest, AFileTheSystemCannotOpenShowsTheOpenFailure) {
  signIn();
  platform.putCourseFile("/pluginfile.php/1/a.pdf", kPdf, "application/pdf");
  scratch.launcher.succeeds = false;
  download(server.url("/pluginfile.php/1/a.pdf").toString(), "a.pdf");
  ASSERT_NE(shownToast(), nullptr);
  shownToast()->findChild<QPushButton*>(QStringLiteral("zota-notice-action"))->click();
  EXPECT_EQ(shownToastText(), QStringLiteral("无法打开这个文件。"));
  EXPECT_EQ(scratch.launcher.opened.size(), 1);
}

TEST_F(DownloadToDownloadFolderTest, FailuresShowOneWarningAndLeaveNothingBehind) {
  signIn();
  platform.putCourseFile("/pluginfile.php/1/page.pdf", "<html>login</html>", "text/html");
  const QString warning = QStringLiteral("文件下载失败，请检查网络和下载位置后重试。");
  const QString sources[] = {
      server.url("/pluginfile.php/1/page.pdf").toString(),  // a web page instead of the file
      server.url("/pluginfile.php/1/missing.pdf").toString(),  // 404
      QStringLiteral("ftp://127.0.0.1/file.pdf"),               // Invalid download source
      QStringLiteral("https://user:pw@") + server.url("/x").host() + "/x",
  };
  for (const QString& url : sources) {
    hideToast(&window, true);
    download(url, "file.pdf");
    EXPECT_EQ(shownToastText(), warning) << url.toStdString();
    EXPECT_TRUE(DownloadScratch::entries(scratch.downloads).isEmpty()) << url.toStdString();
    expectWorkFolderEmpty();
  }
}

TEST_F(DownloadToDownloadFolderTest, WithoutASessionOrWithACallerGoneNothingHappens) {
  download(server.url("/pluginfile.php/1/a.pdf").toString());
  EXPECT_EQ(shownToastText(), QString());
  EXPECT_EQ(server.requestCount(), 0);

  signIn();
  platform.putCourseFile("/pluginfile.php/1/a.pdf", kPdf, "application/pdf");
  // The caller leaves once the file is being fetched: no message, no file, no temporary folder.
  bool wanted = true;
  QObject::connect(&server, &testing::FakeHttpsServer::requestReceived, &window,
                   [&](const testing::FakeHttpRequest& request) {
                     if (request.path.startsWith("/pluginfile.php")) wanted = false;
                   });
  download(server.url("/pluginfile.php/1/a.pdf").toString(), "a.pdf", [&] { return wanted; });
  EXPECT_EQ(shownToastText(), QStringLiteral("正在下载文件…"));
  EXPECT_TRUE(DownloadScratch::entries(scratch.downloads).isEmpty());
  expectWorkFolderEmpty();
}

TEST_F(DownloadToDownloadFolderTest, ALinkIsNamedByItsTextAndTypeAndRunsOnceAtATime) {
  signIn();
  platform.putCourseFile("/pluginfile.php/3/handout", kPdf, "application/pdf");
  auto busy = std::make_shared<bool>(false);
  auto first = downloadLinkedFile(&window, controller.get(), services(), busy, server.url("/pluginfile.php/3/handout").toString(),
                                  QStringLiteral("  讲义 "), "application/pdf");
  EXPECT_TRUE(*busy);
  auto second = downloadLinkedFile(&window, controller.get(), services(), busy, server.url("/pluginfile.php/3/handout").toString(),
                                   QStringLiteral("again"), "application/pdf");
  runTask(std::move(second));
  runTask(std::move(first));
  EXPECT_FALSE(*busy);
  EXPECT_EQ(DownloadScratch::entries(scratch.downloads), QStringList{QStringLiteral("讲义.pdf")});
}

TEST(LinkedFileNameTest, TextElseTheLastSegmentElseAttachment) {
  EXPECT_EQ(linkedFileName("https://x/a/notes", " Week 1 ", "application/pdf"), "Week 1.pdf");
  EXPECT_EQ(linkedFileName("https://x/a/notes", "", "text/plain"), "notes.txt");
  EXPECT_EQ(linkedFileName("https://x/", " ", ""), "attachment");
  EXPECT_EQ(linkedFileName("https://x/a/data.bin", "", "image/png"), "data.png");
}

TEST(FolderModuleFileUrlTest, RewritesTheWebServiceFileAddress) {
  const QString base = QStringLiteral("https://lernio.example/");
  const struct {
    QString input;
    QString expected;
  } cases[] = {
      {"", ""},
      {"https://lernio.example/webservice/pluginfile.php/5/mod_folder/content/0/a.pdf?token=abc",
       "https://lernio.example/pluginfile.php/5/mod_folder/content/0/a.pdf"},
      {"/webservice/pluginfile.php/5/x.pdf?token=abc&forcedownload=1", "https://lernio.example/pluginfile.php/5/x.pdf?forcedownload=1"},
      {"pluginfile.php/5/x.pdf", "https://lernio.example/pluginfile.php/5/x.pdf"},
      {"https://lernio.example/pluginfile.php/5/%E8%AF%BE.pdf", "https://lernio.example/pluginfile.php/5/%E8%AF%BE.pdf"},
  };
  for (const auto& c : cases) EXPECT_EQ(folderModuleFileUrl(base, c.input), c.expected) << c.input.toStdString();
}

class FetchForPreviewTest : public ::testing::Test {
 protected:
  DownloadServices services() {
    DownloadServices result = scratch.services();
    result.tls = testing::testTlsConfiguration();
    return result;
  }
  DownloadScratch scratch;
  testing::FakeHttpsServer server;
};

TEST_F(FetchForPreviewTest, FetchesIntoTheCacheAndSweepsFoldersOlderThanADay) {
  const QString cache = previewCacheFolder(services());
  ASSERT_TRUE(QDir().mkdir(cache, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
  const QDateTime now = QDateTime::currentDateTimeUtc();
  for (const auto& [name, hours] : {std::pair{"file-old", 25}, std::pair{"file-recent", 23}}) {
    QDir(cache).mkdir(name);
    const timespec when{now.addSecs(-hours * 3600).toSecsSinceEpoch(), 0};
    const timespec times[2] = {when, when};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(QDir(cache).filePath(name)).constData(), times, 0), 0);
  }
  server.route("GET", "/slides").respond(FakeResponse::text(200, kPdf, "application/pdf"));
  const QString path = runTask(fetchForPreview(services(), server.url("/slides").toString(), {}, {}, "slides", {}));
  EXPECT_EQ(QFileInfo(path).fileName(), "slides.pdf");
  EXPECT_TRUE(path.startsWith(cache));
  QStringList folders = DownloadScratch::entries(cache);
  EXPECT_EQ(folders.size(), 2);
  EXPECT_FALSE(folders.contains("file-old"));
  EXPECT_TRUE(folders.contains("file-recent"));

  // A failure removes its own folder; a cookie for another origin is refused as a source.
  server.route("GET", "/big").respond(FakeResponse::oversized(kPreviewSizeLimit + 1));
  EXPECT_THROW(runTask(fetchForPreview(services(), server.url("/big").toString(), {}, {}, "big", {})), PlatformActionError);
  EXPECT_EQ(DownloadScratch::entries(cache).size(), 2);
  try {
    runTask(fetchForPreview(services(), server.url("/slides").toString(), "a=b", "https://elsewhere.example", "s", {}));
    ADD_FAILURE() << "no error";
  } catch (const FormatError& error) {
    EXPECT_EQ(error.text(), "Invalid preview source");
  }
}

}  // namespace
}  // namespace zota
