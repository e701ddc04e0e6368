// A file linked from a page module, downloaded into the download folder against the fake course platform:
// only a link of the course's file manifest, one at a time, nothing once the view is gone.
#include "app/lernio/screens/page_module_download.h"

#include "testing/school_session_fixture.h"
#include "app/documents/download_test_support.h"
#include "app/ui/navigation/overlay.h"
#include "app/ui/notices/toast.h"

#include <QFile>
#include <gtest/gtest.h>

namespace zota {
namespace {

using testing::DownloadScratch;
using testing::runTask;

const QByteArray kPdf = "%PDF-1.4\n1 0 obj\n<<>>\nendobj\ntrailer\n<<>>\n%%EOF\n";
const QString kFilePath = QStringLiteral("/pluginfile.php/9347/mod_page/content/3/%E7%AC%AC1%E7%AB%A0.pdf");

class PageModuleDownloadTest : public testing::SchoolSessionFixture {
 protected:
  void SetUp() override {
    SchoolSessionFixture::SetUp();
    signIn();
    window.resize(800, 600);
    window.show();
    platform.activityData()["pages"][0]["content"] = "<h3>Week 1</h3><a href=\"" + base().toStdString() +
                                                     kFilePath.toStdString() + "\">Chapter 1</a>";
    platform.putCourseFile(kFilePath, kPdf, "application/pdf");
    view = std::make_shared<PageModuleViewState>();
    view->controller = controller.get();
    view->courseId = 101;
    view->module.id = 347;
    view->module.instance = 6;
  }
  QString base() const { return server.baseUrl().toString(); }
  QString listedLink() const { return base() + kFilePath + QStringLiteral("?forcedownload=1"); }

  DownloadServices services() {
    DownloadServices result = scratch.services();
    result.tls = testing::testTlsConfiguration();
    return result;
  }
  void download(const QString& link) { runTask(downloadPageLinkedFile(&window, services(), view, link)); }
  QString shownToastText() const {
    const std::shared_ptr<ToastHandle> handle = activeToastOf(Overlay::rootOf(&window));
    return handle && handle->entry && !handle->removed ? handle->entry->message() : QString();
  }

  DownloadScratch scratch;
  QWidget window;
  std::shared_ptr<PageModuleViewState> view;
};

TEST_F(PageModuleDownloadTest, AManifestFileLandsUnderItsDecodedName) {
  EXPECT_EQ(pageLinkFileName(listedLink()), QStringLiteral("第1章.pdf"));
  download(listedLink());
  QFile saved(QDir(scratch.downloads).filePath(QStringLiteral("第1章.pdf")));
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly)) << DownloadScratch::entries(scratch.downloads).join(u',').toStdString();
  EXPECT_EQ(saved.readAll(), kPdf);
  EXPECT_FALSE(view->downloadingLink);
}

// A course of more than the pack's 100 files: a single download of its last file still passes the check.
TEST_F(PageModuleDownloadTest, ASingleDownloadIsNotBoundByThePacksCap) {
  testing::campus::CampusJson sections = platform.courseContents(101);
  testing::campus::CampusJson modules = testing::campus::CampusJson::array();
  for (int i = 0; i < 101; ++i) {
    const std::string path = "/webservice/pluginfile.php/" + std::to_string(9600 + i) + "/mod_resource/content/1/f" +
                             std::to_string(i) + ".pdf";
    modules.push_back({{"id", 7000 + i}, {"instance", 8000 + i}, {"name", "File " + std::to_string(i)},
                       {"modname", "resource"}, {"visible", 1}, {"uservisible", true}, {"downloadcontent", 1},
                       {"contents", {{{"type", "file"}, {"filename", "f" + std::to_string(i) + ".pdf"},
                                      {"fileurl", base().toStdString() + path}, {"filesize", kPdf.size()}}}}});
  }
  sections.push_back({{"id", 1900}, {"section", 9}, {"name", "Many files"}, {"visible", 1}, {"uservisible", true},
                      {"modules", modules}});
  platform.setCourseContents(101, sections);
  const QString last = QStringLiteral("/pluginfile.php/9700/mod_resource/content/1/f100.pdf");
  platform.putCourseFile(last, kPdf, "application/pdf");
  download(base() + last + QStringLiteral("?forcedownload=1"));
  QFile saved(QDir(scratch.downloads).filePath(QStringLiteral("f100.pdf")));
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly)) << DownloadScratch::entries(scratch.downloads).join(u',').toStdString();
  EXPECT_EQ(saved.readAll(), kPdf);
}

TEST_F(PageModuleDownloadTest, OtherLinksBusyViewsAndClosedViewsFetchNothing) {
  const int before = server.requests().size();
  download(base() + QStringLiteral("/pluginfile.php/1/other/x.pdf?forcedownload=1"));
  EXPECT_EQ(shownToastText(), QStringLiteral("下载未完成，请重试"));
  EXPECT_FALSE(view->downloadingLink);
  EXPECT_TRUE(DownloadScratch::entries(scratch.downloads).isEmpty());
  hideToast(&window, true);

  // Another download of the view runs: nothing at all.
  const int afterRefusal = server.requests().size();
  EXPECT_GT(afterRefusal, before);  // the manifest was read
  view->downloadingLink = QStringLiteral("running");
  download(listedLink());
  EXPECT_EQ(server.requests().size(), afterRefusal);
  view->downloadingLink.reset();

  view->mounted = false;
  download(listedLink());
  EXPECT_EQ(server.requests().size(), afterRefusal);
  EXPECT_EQ(shownToastText(), QString());
  EXPECT_TRUE(DownloadScratch::entries(scratch.downloads).isEmpty());
}

}  // namespace
}  // namespace zota
