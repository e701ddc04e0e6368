// The assignment view's description box as a student sees it: the course platform's HTML rendered by the
// real engine inside the detail page (signed in against the fake course platform), light and dark, wide
// and stacked, Chinese and English, into the build folder's "screenshots".
#include "app/lernio/screens/assignment_view.h"
#include "app/lernio/screens/html_content_view.h"
#include "app/lernio/screens/timeline_detail_page.h"
#include "app/schoolweb/webview/zota_web_view.h"
#include "app/schoolweb/webview/zota_web_view_test_support.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_theme.h"
#include "testing/school_session_fixture.h"

#include <QDir>
#include <QWebEngineView>

namespace zota {
namespace {

class AssignmentDescriptionWebTest : public testing::SchoolSessionFixture {
 protected:
  void TearDown() override {
    AppTextScope::instance()->setApplicationAppText(AppText::chinese());
    applyApplicationTheme(lightThemeData());
    SchoolSessionFixture::TearDown();
  }

  static LernioActivityDetail essay() {
    LernioActivityDetail detail;
    detail.type = TimelineDetailType::assignment;
    detail.item.id = 81;
    detail.item.name = QStringLiteral("实验三：循环结构");
    detail.item.courseId = 101;
    detail.item.courseName = QStringLiteral("程序设计基础");
    detail.submissionStatus = QStringLiteral("draft");
    detail.gradingStatus = QStringLiteral("notgraded");
    detail.introHtml = QStringLiteral(
        "<p>完成三道循环练习，提交源代码与运行截图。</p>"
        "<ul><li><b>for</b> 循环求 1 到 100 的和</li><li><b>while</b> 循环猜数字</li>"
        "<li>嵌套循环打印九九乘法表</li></ul>"
        "<p>提交前请阅读<a href=\"/mod/page/view.php?id=347\">阅读清单</a>。</p>");
    detail.introAttachments = {MoodleAssignmentFile{QStringLiteral("lab 3.pdf"), QString(), 48213, {}, 0}};
    return detail;
  }
};

TEST_F(AssignmentDescriptionWebTest, TheDescriptionRendersInsideItsBox) {
  signIn();
  const QString shots = QDir(qEnvironmentVariable("ZOTA_BUILD_DIR", QDir::currentPath())).filePath("screenshots");
  QDir().mkpath(shots);
  Navigator navigator;
  navigator.show();
  for (const bool english : {false, true}) {
    AppTextScope::instance()->setApplicationAppText(english ? AppText(AppLocale::fromTag(u"en")) : AppText::chinese());
    for (const bool dark : {false, true}) {
      applyApplicationTheme(dark ? darkThemeData() : lightThemeData());
      for (const int width : {1280, 600}) {
        navigator.resize(width, 900);
        TimelineDetailPageState::Inputs inputs;
        inputs.item = essay().item;
        inputs.initialDetail = essay();
        auto* page = new TimelineDetailPage(*controller, std::move(inputs));
        navigator.pushPage(page);
        auto* view = page->findChild<AssignmentView*>();
        ASSERT_TRUE(view);
        auto* description = view->findChild<HtmlContentView*>();
        ASSERT_TRUE(description);
        // Rendered: the session came, the text loaded, and the engine painted it. The engine's first load on
        // a loaded two-core machine once took past 10 s.
        ASSERT_TRUE(testing::waitUntil([description] {
          return description->webView() && description->webView()->state().loadedOnce() &&
                 !description->webView()->state().loading();
        }, std::chrono::seconds(30))) << description->sessionError().value_or(QString()).toStdString();
        EXPECT_FALSE(description->webView()->failureView());
        EXPECT_EQ(description->height(), 300);
        testing::runEventsFor(600);
        const QString name = QStringLiteral("detail_assignment_description") +
                             (width == 1280 ? QStringLiteral("_wide") : QStringLiteral("_narrow")) +
                             (dark ? QStringLiteral("_dark") : QStringLiteral("_light")) +
                             (english ? QStringLiteral("_en") : QStringLiteral("_zh"));
        EXPECT_TRUE(navigator.grab().save(QDir(shots).filePath(name + QStringLiteral(".png"))));
        navigator.pop();
        testing::runEventsFor(50);
      }
    }
  }
}

}  // namespace
}  // namespace zota
