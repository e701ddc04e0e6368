// The Lernio tab's site pages in the real engine: the blog entry shows the course platform's page signed
// in through its web session, wide beside the rail and narrow, light and dark, Chinese and English, into
// the build folder's "screenshots".
#include "app/lernio/screens/lernio_page.h"

#include "app/base/preferences_store.h"
#include "app/lernio/screens/html_content_view.h"
#include "app/schoolweb/webview/zota_web_view.h"
#include "app/schoolweb/webview/zota_web_view_test_support.h"
#include "app/settings/course_display_preference_store.h"
#include "app/ui/app_state/shell_navigation_state.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/navigation/post_frame.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_theme.h"
#include "testing/school_session_fixture.h"

#include <QApplication>
#include <QDir>
#include <QWebEngineView>

namespace zota {
namespace {

// Adds a window and a tab selection to the signed-in school session. The page holds pointers into
// both this fixture and its base, which sets the order of the teardown.
class LernioSitePageWebTest : public testing::SchoolSessionFixture {
 protected:
  // The window goes first, while the controller and clock its page points to still exist. Text and
  // theme belong to the whole application, and the last round leaves them English and dark, so
  // they are put back for the next test.
  void TearDown() override {
    root.reset();
    AppTextScope::instance()->setApplicationAppText(AppText::chinese());
    applyApplicationTheme(lightThemeData());
    SchoolSessionFixture::TearDown();
  }

  // Reset in TearDown, so the page is gone before the navigation state it points to is destroyed.
  std::unique_ptr<Navigator> root;
  ShellNavigationState navigation;
};

// One page lives through all eight rounds (two languages, two themes, two widths), so each picture
// also shows that the open page follows a change.
TEST_F(LernioSitePageWebTest, TheBlogEntryShowsTheSitesPageSignedIn) {
  signIn();
  testing::runTask(controller->loadEnrolledCourses());
  PreferencesStore preferences(state.filePath("lernio-site-preferences.json"));
  CourseDisplayPreferenceStore display(preferences);
  navigation.selectTab(AppTab::lernio);
  const QString shots = QDir(qEnvironmentVariable("ZOTA_BUILD_DIR", QDir::currentPath())).filePath("screenshots");
  QDir().mkpath(shots);
  root = std::make_unique<Navigator>();
  root->resize(1280, 800);
  root->show();
  LernioPageInputs inputs;
  inputs.controller = controller.get();
  inputs.navigation = &navigation;
  inputs.courseDisplayStore = &display;
  inputs.preferences = &preferences;
  inputs.clock = &clock;
  inputs.siteAuthorities = QList<QSslCertificate>{testing::TestCertificateAuthority::shared().certificate()};
  auto* page = new LernioPage(std::move(inputs));
  root->pushPage(page, QStringLiteral("lernio"));
  selectLernioSection(page->state(), LernioSection::sitePagesBlogs);
  for (const bool english : {false, true}) {
    AppTextScope::instance()->setApplicationAppText(english ? AppText(AppLocale::fromTag(u"en")) : AppText::chinese());
    for (const bool dark : {false, true}) {
      applyApplicationTheme(dark ? darkThemeData() : lightThemeData());
      for (const int width : {1280, 600}) {
        root->resize(width, 800);
        page->renderNow();
        HtmlContentView* site = nullptr;
        // Each poll runs the post-frame callbacks and looks the view up afresh, so no pointer from
        // an earlier poll or round is used. A timeout prints the view's session error if there is
        // one.
        ASSERT_TRUE(testing::waitUntil([&] {
          flushPostFrameCallbacks();
          site = nullptr;
          for (HtmlContentView* view : page->findChildren<HtmlContentView*>()) {
            // The last view that is visible within the window wins; views on hidden parts of the
            // page are passed over.
            if (view->isVisibleTo(root.get())) site = view;
          }
          return site && site->webView() && site->webView()->state().loadedOnce() && !site->webView()->state().loading();
        })) << (site && site->sessionError() ? site->sessionError()->toStdString() : std::string());
        EXPECT_FALSE(site->webView()->failureView());
        // The path shows that the load ended on the blog itself and not on some other page of the
        // site.
        EXPECT_TRUE(site->webView()->webView()->url().path().endsWith(QStringLiteral("/blog/index.php")));
        // The end of a load does not mean the picture is painted, so events run on for a while
        // before the grab.
        testing::runEventsFor(600);
        // At 600 px, dark and English, the name is "lernio_site_page_narrow_dark_en".
        const QString name = QStringLiteral("lernio_site_page") + (width == 1280 ? QStringLiteral("_wide") : QStringLiteral("_narrow")) +
                             (dark ? QStringLiteral("_dark") : QStringLiteral("_light")) +
                             (english ? QStringLiteral("_en") : QStringLiteral("_zh"));
        EXPECT_TRUE(root->grab().save(QDir(shots).filePath(name + QStringLiteral(".png"))));
      }
    }
  }
}

}  // namespace
}  // namespace zota
