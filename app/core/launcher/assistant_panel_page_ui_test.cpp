#include "app/core/launcher/assistant_panel_page.h"

#include "app/assistant/service/assistant_controller_test_support.h"
#include "app/base/preferences_store.h"
#include "app/core/launcher/assistant_launcher_state.h"
#include "testing/school_session_test_support.h"
#include "testing/wait_until.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace zota {
namespace {

class PanelPageSession : public testing::StandInSchoolSession {
 public:
  using StandInSchoolSession::setSession;
};

// The panel's page over the real launcher state: what the user left in the composer waits for the next
// opening of the same account context, and is gone for another.
class AssistantPanelPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    session.setSession(true, QStringLiteral("Bob"));
    controller = std::make_unique<AssistantController>(offline.services(&session));
    launcher.updateLauncherStatus(true, false, QStringLiteral("bob"), 0);
  }
  void TearDown() override { controller->disposeAssistantController(); }

  std::unique_ptr<AssistantPage> openPage() {
    AssistantPage::Links links = launcherPageLinks(&launcher, nullptr);
    links.controller = controller.get();
    auto page = std::make_unique<AssistantPage>(std::move(links));
    page->resize(1000, 700);
    page->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    return page;
  }

  QTemporaryDir folder;
  PreferencesStore preferences{folder.filePath(QStringLiteral("preferences.json"))};
  AssistantLauncherState launcher{&preferences};
  PanelPageSession session;
  testing::OfflineAssistant offline;
  std::unique_ptr<AssistantController> controller;
};

TEST_F(AssistantPanelPageTest, TheDraftOutlivesThePageButNotTheAccount) {
  AssistantOutgoingAttachment file;
  file.name = QStringLiteral("lab-report.pdf");
  file.mimeType = QStringLiteral("application/pdf");
  file.localFilePath = QStringLiteral("/tmp/lab-report.pdf");
  file.localFileSize = 4096;
  {
    std::unique_ptr<AssistantPage> page = openPage();
    QTest::keyClicks(page->composerInput(), QStringLiteral("check my report"));
    page->pageState().addComposerAttachments({file});
    ASSERT_EQ(page->pageState().pendingAttachments().size(), 1);
    // The composer's area keeps the floating button off it while the page is shown.
    EXPECT_TRUE(testing::waitUntil([&] { return launcher.obstacleOwner() == page.get(); }, std::chrono::seconds(20)));
  }
  // Closed: the area is given back, the draft kept.
  EXPECT_EQ(launcher.obstacleOwner(), nullptr);
  EXPECT_EQ(launcher.panelDraftText(), QStringLiteral("check my report"));
  {
    std::unique_ptr<AssistantPage> page = openPage();
    EXPECT_EQ(page->composerInput()->toPlainText(), QStringLiteral("check my report"));
    ASSERT_EQ(page->pageState().pendingAttachments().size(), 1);
    EXPECT_EQ(page->pageState().pendingAttachments()[0].name, QStringLiteral("lab-report.pdf"));
  }
  // Another user signs in: the new context starts empty, and a page of the old one cannot write into it.
  std::unique_ptr<AssistantPage> stale = openPage();
  session.setSession(true, QStringLiteral("Carol"));
  launcher.updateLauncherStatus(true, false, QStringLiteral("carol"), 0);
  EXPECT_TRUE(launcher.panelDraftText().isEmpty());
  QTest::keyClicks(stale->composerInput(), QStringLiteral(" more"));
  EXPECT_TRUE(launcher.panelDraftText().isEmpty());
  stale.reset();
  std::unique_ptr<AssistantPage> page = openPage();
  EXPECT_TRUE(page->composerInput()->toPlainText().isEmpty());
  EXPECT_TRUE(page->pageState().pendingAttachments().isEmpty());
}

}  // namespace
}  // namespace zota
