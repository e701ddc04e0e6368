// The page view against the fake course platform with the real engine for its site pages: a short page of
// files shows natively and downloads one file at a time, a page with an image shows the site page with
// "附件" and then only its files, a page without files or whose read fails shows the site page alone, and
// a session change leaves an empty view. Screenshots of the three forms go to the build folder.
#include "app/lernio/screens/page_module_view.h"

#include "app/documents/download_test_support.h"
#include "app/lernio/screens/course_module_pages.h"
#include "app/lernio/screens/course_workspace.h"
#include "app/schoolweb/screens/lernio_web_page.h"
#include "app/ui/kit/kit_icon_button.h"
#include "app/ui/kit/loading_bar.h"
#include "app/ui/kit/tap_surface.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/navigation/post_frame.h"
#include "app/ui/notices/toast.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_theme.h"
#include "testing/school_session_fixture.h"
#include "testing/test_certificate_authority.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPointer>

namespace zota {
namespace {

using testing::runTask;
using testing::waitUntil;

// One spelling serves two uses below: the key under which a fault is set on the platform, and the
// request name whose count tells whether a page read was made.
const QString kPages = QStringLiteral("mod_page_get_pages_by_courses");

// Shared ground for the tests: a signed-in session, a navigator window that holds the pages, and a
// scratch download folder. GoogleTest makes a new fixture object for each test, so faults, edited
// page content and downloaded files do not carry over through its members.
class PageModuleViewWebTest : public testing::SchoolSessionFixture {
 protected:
  // The base SetUp has to come first, since signIn and the platform are used right after it. The
  // empty "base" page lies under whatever a test pushes, so popping the view under test still
  // leaves a route in the navigator.
  void SetUp() override {
    SchoolSessionFixture::SetUp();
    signIn();
    navigator.resize(1280, 800);
    navigator.show();
    navigator.pushPage(new QWidget, QStringLiteral("base"));
    // Each body holds its own file name, as in "%PDF-1.4 chapter1.pdf", and the path is the one
    // fileUrl builds, without its query.
    for (const char* name : {"chapter1.pdf", "exercises-1.pdf"}) {
      platform.putCourseFile(QStringLiteral("/pluginfile.php/9347/mod_page/content/3/") + QString::fromLatin1(name),
                             QByteArray("%PDF-1.4 ") + name, "application/pdf", {});
    }
  }
  // Text and theme belong to the application and outlive the fixture. The screenshot test ends in
  // English with the dark theme, so without this reset a later test in the same process would
  // start that way. The base TearDown comes last.
  void TearDown() override {
    AppTextScope::instance()->setApplicationAppText(AppText::chinese());
    applyApplicationTheme(lightThemeData());
    SchoolSessionFixture::TearDown();
  }
  // Downloads use the scratch folder that the tests list afterwards. Only the TLS settings are
  // replaced, so that the transfers work against the test server.
  DownloadServices services() {
    DownloadServices result = scratch.services();
    result.tls = testing::testTlsConfiguration();
    return result;
  }
  // `id` and `instance` are two different numbers. For the reading list, 347 goes into the address
  // ("?id=347"), while 6 is the id under which the platform's data keeps the page; mixing them up
  // finds no page. The name is read as UTF-8 because one test passes a Chinese one.
  MoodleModule pageModule(qint64 id, qint64 instance, const char* name) const {
    MoodleModule module;
    module.id = id;
    module.instance = instance;
    module.name = QString::fromUtf8(name);
    module.modName = QStringLiteral("page");
    module.visible = true;
    module.userVisible = true;
    module.url = server.baseUrl().toString() + QStringLiteral("/mod/page/view.php?id=") + QString::number(id);
    return module;
  }
  // Returns without waiting for the page read, so a caller can still see the loading state. The
  // pushed page lives with the navigator: a test must not use the pointer after popping it.
  PageModuleView* open(MoodleModule module, qint64 courseId = 101) {
    PageModuleView::Options options;
    options.controller = controller.get();
    options.course.id = courseId;
    options.course.fullName = QStringLiteral("Introduction to Programming");
    options.module = std::move(module);
    options.downloads = services();
    // Given explicitly so that the site page's engine accepts the test authority's certificate;
    // left empty, the option would mean the build's own authorities.
    options.extraAuthorities = QList<QSslCertificate>{testing::TestCertificateAuthority::shared().certificate()};
    auto* view = new PageModuleView(std::move(options));
    navigator.pushPage(view);
    settle();
    return view;
  }
  // Waits until the read has ended, not until it has succeeded: a failed read also counts as
  // loaded, and the tests tell the two apart by `outline()`. It uses EXPECT because an ASSERT
  // macro cannot return from a function that has a result.
  PageModuleView* openLoaded(MoodleModule module, qint64 courseId = 101) {
    PageModuleView* view = open(std::move(module), courseId);
    EXPECT_TRUE(waitUntil([&] { return view->isOutlineLoaded(); }));
    settle();
    return view;
  }
  // Events and post-frame callbacks can each queue more of the other, so a single pass may leave a
  // layout or a page push half done. Four rounds let such chains run out. It does not wait for
  // network replies; waitUntil and runTask do that.
  void settle() {
    for (int i = 0; i < 4; ++i) {
      QApplication::processEvents();
      flushPostFrameCallbacks();
    }
  }
  QString fileUrl(const char* name) const {
    return server.baseUrl().toString() + QStringLiteral("/pluginfile.php/9347/mod_page/content/3/") +
           QString::fromLatin1(name) + QStringLiteral("?forcedownload=1");
  }

  testing::DownloadScratch scratch;
  // Declared after `scratch`, so it is destroyed before it, and before the session and platform of
  // the base class.
  Navigator navigator;
};

TEST_F(PageModuleViewWebTest, AShortPageOfFilesShowsNativelyAndDownloadsOneFileAtATime) {
  PageModuleView* view = open(pageModule(347, 6, "Reading list"));
  // Checked before any wait for the read; using openLoaded here would skip past this state.
  EXPECT_EQ(view->shown(), PageModuleView::Shown::loading);
  ASSERT_TRUE(waitUntil([&] { return view->isOutlineLoaded(); }));
  settle();
  ASSERT_EQ(view->shown(), PageModuleView::Shown::nativeList);
  EXPECT_EQ(view->findChild<ToneText*>(QStringLiteral("page-module-text"))->text(),
            QStringLiteral("Read chapter 1 and do the exercises."));
  const QList<PageOutlineLink> links = view->shownLinks();
  ASSERT_EQ(links.size(), 2);
  EXPECT_EQ(links[0].label, QStringLiteral("Week 1"));
  EXPECT_EQ(links[0].url, fileUrl("chapter1.pdf"));
  // One group header with its own pack button over both files, and the page's button over the same set.
  EXPECT_EQ(view->findChildren<QWidget*>(QStringLiteral("page-module-group")).size(), 1);
  const QList<CourseDownloadAllButton*> packs = view->findChildren<CourseDownloadAllButton*>();
  ASSERT_EQ(packs.size(), 2);
  const QSet<QString> both{fileUrl("chapter1.pdf"), fileUrl("exercises-1.pdf")};
  for (CourseDownloadAllButton* pack : packs) EXPECT_EQ(pack->selection(), both);
  // The file's name under its title, since the two differ.
  EXPECT_EQ(view->findChild<ToneText*>(QStringLiteral("page-module-link-file"))->text(), QStringLiteral("chapter1.pdf"));

  // A QCoro task starts running when called and goes on to its first suspension, so the busy state
  // can be checked at once, before anything is awaited.
  QCoro::Task<void> first = view->downloadPageFile(links[0].url);
  EXPECT_EQ(view->busyUrl(), links[0].url);
  EXPECT_TRUE(view->findChild<LoadingBar*>(QStringLiteral("page-module-busy"))->isLoading());
  for (KitIconButton* button : view->findChildren<KitIconButton*>(QStringLiteral("page-module-download"))) {
    EXPECT_FALSE(button->isEnabled());
  }
  // The folder listing below is the proof that this call was dropped and not queued: once the
  // first task is done it holds chapter1.pdf alone.
  runTask(view->downloadPageFile(links[1].url));  // a second one while the first runs: nothing
  runTask(std::move(first), std::chrono::seconds(30));
  EXPECT_FALSE(view->busyUrl());
  EXPECT_FALSE(view->findChild<LoadingBar*>(QStringLiteral("page-module-busy"))->isLoading());
  EXPECT_EQ(testing::DownloadScratch::entries(scratch.downloads), QStringList{QStringLiteral("chapter1.pdf")});
  for (KitIconButton* button : view->findChildren<KitIconButton*>(QStringLiteral("page-module-download"))) {
    EXPECT_TRUE(button->isEnabled());
  }

  // A row tap opens the file in the course web page's file mode; "查看原页面" the page itself.
  emit view->findChildren<TapSurface*>(QStringLiteral("page-module-link")).at(1)->tapped();
  settle();
  // The top route is the page just pushed. The tap was on index 1, the second link, so the title
  // expected is that of the exercises and not "Week 1".
  auto* file = qobject_cast<LernioWebPage*>(navigator.routes().last()->content());
  ASSERT_TRUE(file);
  EXPECT_EQ(file->title(), QStringLiteral("Week 1 exercises"));
  EXPECT_TRUE(file->isDirectFileLink());
  navigator.pop();
  settle();
  view->findChild<KitIconButton*>(QStringLiteral("page-module-original"))->click();
  settle();
  auto* original = qobject_cast<LernioWebPage*>(navigator.routes().last()->content());
  ASSERT_TRUE(original);
  EXPECT_FALSE(original->isDirectFileLink());
  // Only the end is compared because the server's base address is not fixed here. The number is
  // the module id 347, not the instance 6.
  EXPECT_TRUE(original->coursePageInitialUrl().endsWith(QStringLiteral("/mod/page/view.php?id=347")));
}

TEST_F(PageModuleViewWebTest, AFileThatTheCourseDoesNotListIsRefused) {
  PageModuleView* view = openLoaded(pageModule(347, 6, "Reading list"));
  ASSERT_EQ(view->shown(), PageModuleView::Shown::nativeList);
  // The course's file list changes under the open view: its links are no longer course files.
  testing::campus::CampusJson& pages = platform.activityData()["pages"];
  // Edits the served data in place, hence the reference. The open view keeps the outline it has
  // already read, so its rows still offer both links while a new look at the course no longer
  // finds them.
  for (auto& page : pages) {
    if (page.value("id", 0) == 6) page["content"] = "<p>Nothing here.</p>";
  }
  // Taken just before the attempt, so the check compares a difference and does not depend on
  // earlier requests. An equal count means the file was never asked for, which an empty folder
  // alone would not show.
  const int fetched = platform.requestCount(QStringLiteral("GET /pluginfile.php"));
  runTask(view->downloadPageFile(view->shownLinks()[0].url), std::chrono::seconds(30));
  EXPECT_EQ(platform.requestCount(QStringLiteral("GET /pluginfile.php")), fetched);
  EXPECT_TRUE(testing::DownloadScratch::entries(scratch.downloads).isEmpty());
  // A refusal must also release the busy state, or the view would turn down the next download.
  EXPECT_FALSE(view->busyUrl());
}

TEST_F(PageModuleViewWebTest, APageWithAnImageShowsTheSitePageWithItsAttachments) {
  PageModuleView* view = openLoaded(pageModule(358, 58, "Lab setup guide"));
  ASSERT_EQ(view->shown(), PageModuleView::Shown::sitePage);
  LernioWebPage* site = view->sitePage();
  ASSERT_TRUE(site);
  EXPECT_TRUE(site->coursePageInitialUrl().endsWith(QStringLiteral("/mod/page/view.php?id=358")));
  auto* attachments = view->findChild<KitIconButton*>(QStringLiteral("page-module-attachments"));
  ASSERT_TRUE(attachments);
  // The site page rebuilds its bar when shown again; the action stays with it.
  site->rebuild();
  settle();
  // Looked up again because the rebuild may have replaced the button, which would leave the
  // earlier pointer dangling.
  attachments = view->findChild<KitIconButton*>(QStringLiteral("page-module-attachments"));
  ASSERT_TRUE(attachments);
  attachments->click();
  settle();
  ASSERT_EQ(view->shown(), PageModuleView::Shown::nativeList);
  EXPECT_TRUE(view->showsAttachments());
  // Only the file links (the image is not one), and no page text.
  const QList<PageOutlineLink> links = view->shownLinks();
  ASSERT_EQ(links.size(), 2);
  for (const PageOutlineLink& link : links) EXPECT_TRUE(link.isFile);
  EXPECT_FALSE(view->findChild<ToneText*>(QStringLiteral("page-module-text")));
}

TEST_F(PageModuleViewWebTest, WithoutFilesOrWhenTheReadFailsTheSitePageShowsAlone) {
  PageModuleView* plain = openLoaded(pageModule(362, 42, "课程须知"), 102);
  EXPECT_EQ(plain->shown(), PageModuleView::Shown::sitePage);
  // A page read without trouble has an outline even when it holds no files. That sets this case
  // apart from the two below, which look the same on screen but have none.
  EXPECT_TRUE(plain->outline());
  EXPECT_FALSE(plain->findChild<KitIconButton*>(QStringLiteral("page-module-attachments")));
  navigator.pop();
  settle();

  // The fault is put on the page that otherwise shows natively, so the site page seen next can
  // only come from the failed read.
  platform.faults().add(kPages, testing::campus::CoursePlatformFault::of(testing::campus::CoursePlatformFault::Kind::scalar));
  PageModuleView* failed = openLoaded(pageModule(347, 6, "Reading list"));
  EXPECT_EQ(failed->shown(), PageModuleView::Shown::sitePage);
  EXPECT_FALSE(failed->outline());
  EXPECT_FALSE(failed->findChild<KitIconButton*>(QStringLiteral("page-module-attachments")));
  // Cleared before the last case, so that its missing outline comes from the absent page and not
  // from this fault.
  platform.faults().clear();
  navigator.pop();
  settle();

  // A page no longer in the course is not read; the site page answers for itself.
  PageModuleView* gone = openLoaded(pageModule(999, 99, "Gone"));
  EXPECT_EQ(gone->shown(), PageModuleView::Shown::sitePage);
  EXPECT_FALSE(gone->outline());
}

TEST_F(PageModuleViewWebTest, ASessionChangeLeavesAnEmptyView) {
  PageModuleView* view = openLoaded(pageModule(347, 6, "Reading list"));
  ASSERT_EQ(view->shown(), PageModuleView::Shown::nativeList);
  controller->beginSignOut();
  settle();
  // processEvents leaves deferred deletes queued. Without this call, rows released with
  // deleteLater could still be found as children below.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(view->shown(), PageModuleView::Shown::empty);
  EXPECT_TRUE(view->findChildren<TapSurface*>(QStringLiteral("page-module-link")).isEmpty());
  controller->endSignOut();
  signIn();
  settle();
  // Signed in again, the view still belongs to the old session.
  EXPECT_EQ(view->shown(), PageModuleView::Shown::empty);

  // A view opened signed out is empty from the start and reads nothing.
  controller->beginSignOut();
  controller->endSignOut();
  // Counted after signing out, so the comparison covers only what opening the view causes.
  const int reads = platform.requestCount(kPages);
  PageModuleView* signedOut = open(pageModule(347, 6, "Reading list"));
  EXPECT_EQ(signedOut->shown(), PageModuleView::Shown::empty);
  EXPECT_EQ(platform.requestCount(kPages), reads);
}

TEST_F(PageModuleViewWebTest, TheCourseModuleRouteOpensThePageView) {
  CourseModuleOpenContext context;
  context.navigator = &navigator;
  context.controller = controller.get();
  context.downloads = services();
  MoodleCourse course;
  course.id = 101;
  // The route takes the course's sections as well, so they are fetched for real; the module itself
  // is the hand-made one.
  const QList<MoodleSection> sections = runTask(controller->fetchCourseContents(101));
  openCourseModule(context, course, pageModule(347, 6, "Reading list"), sections);
  settle();
  EXPECT_TRUE(qobject_cast<PageModuleView*>(navigator.routes().last()->content()));
}

// Covers two languages, two themes and two widths: 8 rounds of 3 pictures, 24 files in all. A name
// reads like "page-view-site-600-dark-zh.png".
TEST_F(PageModuleViewWebTest, Screenshots) {
  const QString shots = QDir(qEnvironmentVariable("ZOTA_BUILD_DIR", QDir::currentPath())).filePath("screenshots");
  QDir().mkpath(shots);
  for (const bool english : {false, true}) {
    AppTextScope::instance()->setApplicationAppText(english ? AppText(AppLocale::fromTag(u"en")) : AppText::chinese());
    for (const bool dark : {false, true}) {
      applyApplicationTheme(dark ? darkThemeData() : lightThemeData());
      for (const int width : {1280, 600}) {
        navigator.resize(width, 800);
        const QString tail = QStringLiteral("-%1-%2-%3").arg(width).arg(dark ? "dark" : "light").arg(english ? "en" : "zh");
        const auto shoot = [&](const QString& name) {
          settle();
          EXPECT_TRUE(navigator.grab().save(QDir(shots).filePath(name + tail + QStringLiteral(".png"))));
        };
        PageModuleView* native = openLoaded(pageModule(347, 6, "Reading list"));
        // The file request is left unanswered, which holds the download in its busy state for as
        // long as the picture needs.
        platform.setCourseFileScript(QStringLiteral("/pluginfile.php/9347/mod_page/content/3/chapter1.pdf"),
                                     [](const testing::FakeHttpRequest&, int) {
                                       testing::FakeResponse stalled(200);
                                       stalled.neverAnswer = true;
                                       return std::optional<testing::FakeResponse>(stalled);
                                     });
        QCoro::Task<void> downloading = native->downloadPageFile(native->shownLinks()[0].url);
        // The condition is never true, so this is a plain 300 ms pause that keeps the event loop
        // running.
        waitUntil([] { return false; }, std::chrono::milliseconds(300));
        shoot(QStringLiteral("page-view-native-downloading"));
        navigator.pop();
        // Deletes the popped view now, while its download is still waiting. The task must then end
        // by itself, within the 30 seconds allowed below, although its view is gone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        runTask(std::move(downloading), std::chrono::seconds(30));
        // An empty script takes the stall away again; the next round sets it anew.
        platform.setCourseFileScript(QStringLiteral("/pluginfile.php/9347/mod_page/content/3/chapter1.pdf"), {});
        settle();

        // Clears a toast that may still be up, so that it does not show in the next pictures.
        hideToast(&navigator, true);
        PageModuleView* site = openLoaded(pageModule(358, 58, "Lab setup guide"));
        waitUntil([] { return false; }, std::chrono::milliseconds(1500));  // the site page paints
        shoot(QStringLiteral("page-view-site"));
        // The switch cannot be undone on this view, so the site page has to be photographed first.
        site->showPageAttachments();
        shoot(QStringLiteral("page-view-attachments"));
        navigator.pop();
        settle();
      }
    }
  }
  // Eight downloads were begun and broken off; none may leave a file behind, finished or partial.
  EXPECT_TRUE(testing::DownloadScratch::entries(scratch.downloads).isEmpty());
}

}  // namespace
}  // namespace zota
