// How the shell's screens open course-platform activities: the detail page on the navigator they name,
// and its attachments and links in signed-in course pages on that same navigator.
#include "app/core/shell/lernio_tab_page.h"

#include "app/core/shell/home_shell.h"
#include "app/lernio/screens/timeline_detail_page.h"
#include "app/schoolweb/screens/lernio_web_page.h"
#include "app/ui/kit/tap_surface.h"
#include "app/ui/navigation/navigator.h"
#include "testing/school_session_fixture.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

using testing::waitUntil;

class LernioLinksTest : public testing::SchoolSessionFixture {
 protected:
  void SetUp() override {
    SchoolSessionFixture::SetUp();
    signIn();
    navigator.resize(1280, 800);
    navigator.show();
    services.session = controller.get();
  }

  Navigator navigator;
  HomeShellServices services;
};

TEST_F(LernioLinksTest, AnAttachmentOfTheDetailPageOpensASignedInCoursePageNamedAfterIt) {
  lernioActivityOpener(services)(&navigator, testing::demoCourseActivity(81, 11, QStringLiteral("assign"),
                                                                       QStringLiteral("Lab 3: Loops")));
  auto* detail = navigator.findChild<TimelineDetailPage*>();
  ASSERT_TRUE(detail);
  waitUntil([detail] { return !detail->state().state().loading; });
  ASSERT_FALSE(detail->state().state().errorText) << detail->state().state().errorText->toStdString();

  TapSurface* attachment = nullptr;
  for (TapSurface* row : detail->findChildren<TapSurface*>(QStringLiteral("assignment-attachment"))) {
    if (row->property("opensAttachment").toBool()) attachment = row;
  }
  ASSERT_TRUE(attachment);
  const int before = navigator.routes().size();
  emit attachment->tapped();
  ASSERT_EQ(navigator.routes().size(), before + 1);
  auto* course = navigator.findChild<LernioWebPage*>();
  ASSERT_TRUE(course);
  EXPECT_EQ(course->title(), QStringLiteral("lab 3.pdf"));
  EXPECT_TRUE(course->coursePageInitialUrl().contains(QStringLiteral("lab%203.pdf"))) << course->coursePageInitialUrl().toStdString();
  EXPECT_NE(course->mode(), LernioWebPage::Mode::signedOut);
  navigator.pop();
}

TEST_F(LernioLinksTest, APlainLinkOpensInAPageTitledLernioAndNothingOpensWithoutANavigator) {
  const auto open = lernioLinkOpener(services);
  // A file link: previewed, so no web view is made here.
  const QString notes = QStringLiteral("/pluginfile.php/5/mod_resource/content/1/notes.pdf");
  open(nullptr, notes, QString());
  EXPECT_EQ(navigator.routes().size(), 0);
  // Addresses a site page may be steered to that are no web pages.
  for (const char* other : {"data:text/html,<script>alert(1)</script>", "javascript:alert(1)", "file:///etc/passwd",
                            " JavaScript:void(0)"}) {
    open(&navigator, QString::fromUtf8(other), QString());
    EXPECT_EQ(navigator.routes().size(), 0) << other;
  }
  open(&navigator, notes, QStringLiteral("  "));
  auto* course = navigator.findChild<LernioWebPage*>();
  ASSERT_TRUE(course);
  EXPECT_EQ(course->title(), QStringLiteral("Lernio"));
}

}  // namespace
}  // namespace zota
