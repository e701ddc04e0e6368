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
