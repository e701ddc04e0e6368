// Renders the memories panel, its editor and delete confirmation, and the resource library panel, with
// content and empty, over the fake back end in a real navigator: light and dark, 1280 (dialogs) and
// 600 px (sheets). Saved into ZOTA_BUILD_DIR/screenshots (and ZOTA_SCREENSHOT_COPY_DIR when set).
#include "app/assistant/screens/page/memories_panel.h"
#include "app/assistant/screens/page/resource_library_panel.h"

#include "app/assistant/resources/assistant_resource_library.h"
#include "app/assistant/resources/assistant_resource_store.h"
#include "app/assistant/screens/assistant_chat_cards.h"
#include "app/assistant/screens/assistant_page.h"
#include "app/assistant/screens/assistant_screenshot_support.h"
#include "app/assistant/service/assistant_controller_fixture.h"
#include "app/assistant/service/assistant_controller_test_support.h"
#include "app/base/json_helpers.h"
#include "app/ui/app_state/screen_context_host.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/navigation/post_frame.h"
#include "app/ui/state/widget_scope.h"
#include "app/ui/theme/app_theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace zota {
namespace {

// One manifest entry as the store reads it. The stored name comes from the id: r1 is kept as
// r1.zip, whatever file name the user sees.
Json archiveEntry(const QString& id, const QString& fileName, qint64 bytes, const QString& source) {
  return Json{{"id", id.toStdString()},
              {"file_name", fileName.toStdString()},
              {"stored_name", (id + QStringLiteral(".zip")).toStdString()},
              {"mime_type", "application/zip"},
              {"byte_count", bytes},
              {"created_at", "2026-12-15T08:00:00Z"},
              {"kind", "course_archive"},
              {"source_title", source.toStdString()},
              {"summary", "课程资料打包"}};
}

// The library works on a real folder in a temporary directory, for the account signed in by the
// base fixture. Tests that need content write the archives before they open a page.
class AssistantPanelsScreenshotTest : public AssistantControllerFixture {
 protected:
  void SetUp() override {
    AssistantControllerFixture::SetUp();
    ASSERT_TRUE(documents_.isValid());
    store_ = std::make_shared<AssistantResourceStore>(documents_.path());
    library_ = std::make_unique<AssistantResourceLibrary>(&session_, store_);
    ASSERT_TRUE(library_->account().has_value());
    folder_ = store_->directoryFor(*library_->account());
    // QFile does not create folders, so writeArchives needs this one to exist.
    ASSERT_TRUE(QDir().mkpath(folder_));
  }
  void TearDown() override {
    // Users go before what they point at: the page holds plain pointers to the library and the
    // controller, and the library points at the session.
    navigator_.reset();
    library_->dispose();
    applyApplicationTheme(lightThemeData());
    AssistantControllerFixture::TearDown();
  }

  // Writes one file per entry and then the manifest that lists them all. A failed ASSERT ends only
  // this helper, not the test.
  void writeArchives(const QList<Json>& entries) {
    Json list = Json::array();
    for (const Json& entry : entries) {
      list.push_back(entry);
      // resize() gives the file its length without writing content, so an archive of 18'874'368
      // bytes (18 MiB) is made at once.
      QFile file(folder_ + u'/' + QString::fromStdString(entry["stored_name"].get<std::string>()));
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      // The store keeps only entries whose file has the recorded size.
      ASSERT_TRUE(file.resize(entry["byte_count"].get<qint64>()));
    }
    QFile manifest(folder_ + QStringLiteral("/manifest.json"));
    ASSERT_TRUE(manifest.open(QIODevice::WriteOnly | QIODevice::Truncate));
    manifest.write(toJsonBytes(Json{{"version", 1}, {"resources", list}}));
  }

  // Does not wait for the library's load, so tests that need resources wait for their number
  // themselves.
  AssistantPage& open(int width, int height) {
    navigator_ = std::make_unique<Navigator>();
    navigator_->resize(width, height);
    AssistantPage::Links links;
    links.controller = controller_.get();
    links.library = library_.get();
    links.qxAccount = service_.get();
    page_ = new AssistantPage(std::move(links));
    navigator_->pushPage(page_, QStringLiteral("assistant"));
    navigator_->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(navigator_.get()));
    settle();
    return *page_;
  }
  // Runs events and post-frame callbacks in turn, since each can cause more of the other, and only
  // then waits out the animation.
  void settle() {
    for (int i = 0; i < 6; ++i) {
      QApplication::processEvents();
      flushPostFrameCallbacks();
    }
    QTest::qWait(320);  // the modal's entrance
    QApplication::processEvents();
  }
  QImage shoot(const QString& name) {
    settle();
    const QImage image = navigator_->grab().toImage();
    testing::saveAssistantShot(image, name);
    return image;
  }
  // Finds hidden widgets too. Null means that no such widget is in the navigator any more, which
  // is how the tests see a modal closed.
  template <typename T = QWidget>
  T* find(const QString& name) const {
    return navigator_->findChild<T*>(name);
  }
  // Pops one route only: a dialog over a panel takes two calls.
  void closeTop() {
    navigator_->maybePop();
    settle();
  }

  QTemporaryDir documents_;
  std::shared_ptr<AssistantResourceStore> store_;
  std::unique_ptr<AssistantResourceLibrary> library_;
  QString folder_;
  std::unique_ptr<Navigator> navigator_;
  AssistantPage* page_ = nullptr;
};

// The controller and the library live through all four rounds, two themes by two widths. Editor
// and confirmation are therefore closed without saving or deleting, so each round finds the same
// three memories and three resources.
TEST_F(AssistantPanelsScreenshotTest, BothPanelsTheEditorTheConfirmationAndTheEmptyStates) {
  // The back end's memories have to be in place before loaded(), where the controller fetches
  // them.
  assistant_.memories(bob()).entries = AssistantJson::array(
      {wire(memory(QStringLiteral("m1"), QStringLiteral("我是计算机学院大二学生，这学期在修线性代数和大学物理。"), at(5))),
       wire(memory(QStringLiteral("m2"), QStringLiteral("用户希望回答尽量简短，先给结论再给理由。"), at(8))),
       wire(memory(QStringLiteral("m3"), QStringLiteral("每周三下午有物理实验课，实验报告在下周一之前交到 Lernio。"), at(12)))});
  assistant_.memories(bob()).version = 1;
  loaded();
  ASSERT_TRUE(settled());
  writeArchives({archiveEntry(QStringLiteral("r1"), QStringLiteral("线性代数（2026秋）课程资料.zip"), 18'874'368, QStringLiteral("线性代数")),
                 archiveEntry(QStringLiteral("r2"), QStringLiteral("大学物理 实验讲义与往年报告范例合集.zip"), 5'347'737, QStringLiteral("大学物理")),
                 archiveEntry(QStringLiteral("r3"), QStringLiteral("程序设计基础.zip"), 734'003, QStringLiteral("程序设计基础"))});

  for (const AppBrightness brightness : {AppBrightness::light, AppBrightness::dark}) {
    applyApplicationTheme(brightness == AppBrightness::light ? lightThemeData() : darkThemeData());
    const QString theme = brightness == AppBrightness::light ? QStringLiteral("light") : QStringLiteral("dark");
    for (const int width : {1280, 600}) {
      const int height = width == 1280 ? 800 : 900;
      const QString suffix = QString::number(width) + QStringLiteral("-") + theme;
      // The library outlives the page of the last round, so it is reset for the same account
      // before the next page opens.
      library_->resetAssistantLibrary(library_->account());
      open(width, height);
      ASSERT_TRUE(QTest::qWaitFor([&] { return library_->resources().size() == 3; }, 3000));

      // On the narrow page the heading to click sits in the drawer.
      if (width == 600) page_->openDrawer();
      settle();
      QTest::mouseClick(find(QStringLiteral("assistant-memory-heading")), Qt::LeftButton);
      ASSERT_TRUE(QTest::qWaitFor([&] { return find(QStringLiteral("assistant-memory-panel")) != nullptr; }, 3000));
      auto* panel = find<MemoriesPanel>(QStringLiteral("assistant-memory-panel"));
      EXPECT_EQ(panel->listedIds().size(), 3);
      // As a sheet the panel takes 0.72 of the window: 900 px give 648.
      if (width == 600) EXPECT_EQ(panel->height(), static_cast<int>(height * 0.72));
      shoot(QStringLiteral("assistant-memories-panel-") + suffix);

      // Each row has an edit button of the same name, so the search starts at the row of m2.
      panel->findChild<QWidget*>(QStringLiteral("assistant-memory-m2"))
          ->findChild<QAbstractButton*>(QStringLiteral("assistant-memory-edit"))
          ->click();
      ASSERT_TRUE(QTest::qWaitFor([&] { return find(QStringLiteral("assistant-memory-editor-dialog")) != nullptr; }, 3000));
      shoot(QStringLiteral("assistant-memory-editor-") + suffix);
      closeTop();
      ASSERT_TRUE(QTest::qWaitFor([&] { return find(QStringLiteral("assistant-memory-editor-dialog")) == nullptr; }, 3000));

      panel->findChild<QWidget*>(QStringLiteral("assistant-memory-m2"))
          ->findChild<QAbstractButton*>(QStringLiteral("assistant-memory-delete"))
          ->click();
      ASSERT_TRUE(QTest::qWaitFor([&] { return find(QStringLiteral("assistant-confirm-dialog")) != nullptr; }, 3000));
      shoot(QStringLiteral("assistant-memory-delete-") + suffix);
      closeTop();
      closeTop();
      ASSERT_TRUE(QTest::qWaitFor([&] { return find(QStringLiteral("assistant-memory-panel")) == nullptr; }, 3000));

      // Detached, since waiting for its end would block the test that has to shoot and close the
      // panel. The last argument chooses browsing (false) or picking (true).
      startDetached(openResourceLibrary(page_, library_.get(), &page_->pageState(), false));
      ASSERT_TRUE(QTest::qWaitFor([&] { return find(QStringLiteral("assistant-resource-library-panel")) != nullptr; }, 3000));
      shoot(QStringLiteral("assistant-resource-library-") + suffix);
      closeTop();
      ASSERT_TRUE(QTest::qWaitFor([&] { return find(QStringLiteral("assistant-resource-library-panel")) == nullptr; }, 3000));

      startDetached(openResourceLibrary(page_, library_.get(), &page_->pageState(), true));
      ASSERT_TRUE(QTest::qWaitFor([&] { return find(QStringLiteral("assistant-resource-library-panel")) != nullptr; }, 3000));
      shoot(QStringLiteral("assistant-resource-library-pick-") + suffix);
      closeTop();
      // Ends this round's window now. Left to the assignment in open(), the old navigator would go
      // only after the new one was built.
      navigator_.reset();
    }
  }
}

// No manifest and no memories are written: a missing manifest has to show as an empty library.
TEST_F(AssistantPanelsScreenshotTest, EmptyPanels) {
  loaded();
  ASSERT_TRUE(settled());
  for (const AppBrightness brightness : {AppBrightness::light, AppBrightness::dark}) {
    applyApplicationTheme(brightness == AppBrightness::light ? lightThemeData() : darkThemeData());
    const QString theme = brightness == AppBrightness::light ? QStringLiteral("light") : QStringLiteral("dark");
    for (const int width : {1280, 600}) {
      const QString suffix = QString::number(width) + QStringLiteral("-") + theme;
      open(width, width == 1280 ? 800 : 900);
      // Opened by a direct call, so the narrow page needs no drawer here.
      openMemoriesPanel(page_, controller_.get(), &page_->pageState());
      ASSERT_TRUE(QTest::qWaitFor([&] { return find(QStringLiteral("assistant-memory-panel")) != nullptr; }, 3000));
      // The empty view is there with memories too and is then hidden, so its visibility is what
      // counts.
      EXPECT_TRUE(find(QStringLiteral("assistant-memory-empty"))->isVisible());
      shoot(QStringLiteral("assistant-memories-empty-") + suffix);
      closeTop();
      ASSERT_TRUE(QTest::qWaitFor([&] { return find(QStringLiteral("assistant-memory-panel")) == nullptr; }, 3000));
      startDetached(openResourceLibrary(page_, library_.get(), &page_->pageState(), false));
      ASSERT_TRUE(QTest::qWaitFor([&] { return find(QStringLiteral("assistant-resource-library-empty")) != nullptr; }, 3000));
      shoot(QStringLiteral("assistant-resource-library-empty-") + suffix);
      closeTop();
      navigator_.reset();
    }
  }
}

// Shows a reply's answer options and its memory suggestions together. The conversation is given to
// the controller as remote history, so no message has to be sent.
TEST_F(AssistantPanelsScreenshotTest, ReplyOptionsAndMemorySuggestions) {
  loaded();
  ASSERT_TRUE(settled());
  AssistantConversation conversation = testing::generalConversation(
      QStringLiteral("plan"), QStringLiteral("复习安排"),
      {QStringLiteral("我这学期在修线性代数，周三下午有物理实验，帮我安排下周的复习。"),
       QStringLiteral("好的。下周一、周二晚上复习线性代数第三章，周三实验后整理实验数据，周四做一套往年卷。")},
      at(30));
  // The message in the list is not changed in place: a copy gets the suggestions and goes back as
  // a new message below.
  AssistantMessage reply = *conversation.messages.last();
  // The option flagged true has no prompt of its own; it is the one where the user types an
  // answer.
  reply.suggestions = {{QStringLiteral("把计划加到日程"), QStringLiteral("把这个复习计划加到我的日程里"), false},
                       {QStringLiteral("再细一点，按小时排"), QStringLiteral("请按小时细化这个复习计划"), false},
                       {QStringLiteral("其他"), QString(), true}};
  reply.memorySuggestions = {std::make_shared<const AssistantMemorySuggestion>(AssistantMemorySuggestion{
                                 QStringLiteral("用户这学期在修线性代数。"), AssistantMemorySuggestionStatus::pending,
                                 QStringLiteral("persona"), QStringLiteral("s1")}),
                             std::make_shared<const AssistantMemorySuggestion>(AssistantMemorySuggestion{
                                 QStringLiteral("用户每周三下午有物理实验课。"), AssistantMemorySuggestionStatus::pending,
                                 QStringLiteral("episodic"), QStringLiteral("s2")})};
  conversation.messages.last() = makeMessage(std::move(reply));
  controller_->applyRemoteHistory({conversation});
  controller_->selectConversation(QStringLiteral("plan"));
  for (const AppBrightness brightness : {AppBrightness::light, AppBrightness::dark}) {
    applyApplicationTheme(brightness == AppBrightness::light ? lightThemeData() : darkThemeData());
    const QString theme = brightness == AppBrightness::light ? QStringLiteral("light") : QStringLiteral("dark");
    for (const int width : {1280, 600}) {
      open(width, width == 1280 ? 800 : 900);
      ASSERT_NE(page_->suggestionStrip(), nullptr);
      EXPECT_TRUE(page_->suggestionStrip()->isVisible());
      EXPECT_NE(find(QStringLiteral("assistant-memory-suggestion-panel")), nullptr);
      // Only schedules the scrolling; the wait lets it happen before the shot.
      page_->scheduleScrollToEnd();
      QTest::qWait(300);
      shoot(QStringLiteral("assistant-reply-options-") + QString::number(width) + QStringLiteral("-") + theme);
      navigator_.reset();
    }
  }
}

// Takes the badge from synced to syncing, back to synced and then to pending, with the same panel
// open throughout, so each state has to reach it by update.
TEST_F(AssistantPanelsScreenshotTest, TheSyncBadgeFollowsTheMemoryUpload) {
  loaded();
  ASSERT_TRUE(settled());
  open(1280, 800);
  openMemoriesPanel(page_, controller_.get(), &page_->pageState());
  ASSERT_TRUE(QTest::qWaitFor([&] { return find(QStringLiteral("assistant-memory-panel")) != nullptr; }, 3000));
  auto* panel = find<MemoriesPanel>(QStringLiteral("assistant-memory-panel"));
  MemorySyncBadge* badge = panel->syncBadge();
  EXPECT_EQ(badge->state(), MemorySyncState::synced);

  // While the upload waits for the back end: syncing.
  assistant_.holdNext(FakeAssistantService::memoriesPath);
  // Not awaited, because the upload is held until release() further down. The hold is set before
  // the call; a quick answer could end the syncing state before the wait looks.
  startDetached(controller_->addMemory(QStringLiteral("周三下午有物理实验课")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return badge->state() == MemorySyncState::syncing; }, 3000));
  EXPECT_EQ(badge->accessibleName(), QStringLiteral("记忆同步中"));
  shoot(QStringLiteral("assistant-memory-badge-syncing-1280-light"));
  assistant_.release(FakeAssistantService::memoriesPath);
  ASSERT_TRUE(QTest::qWaitFor([&] { return badge->state() == MemorySyncState::synced; }, 5000));
  EXPECT_EQ(assistant_.memories(bob()).entries.size(), 1);

  // A failing upload leaves the change waiting for its retry.
  assistant_.queueAnswer(FakeAssistantService::memoriesPath, testing::FakeResponse::html("<html>503</html>", 503));
  startDetached(controller_->addMemory(QStringLiteral("实验报告下周一交")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return badge->state() == MemorySyncState::pending; }, 5000));
  EXPECT_EQ(badge->accessibleName(), QStringLiteral("记忆等待同步"));
  shoot(QStringLiteral("assistant-memory-badge-pending-1280-light"));
}

class AssistantSourcePageTest : public AssistantControllerFixture {};

// Each row gets a new controller, since the capabilities are read at its load, and a new page,
// built after the page the user came from is registered.
TEST_F(AssistantSourcePageTest, ThePageTheUserCameFromRidesAlongWithTheDirectoryTools) {
  const AssistantPageContext person{QStringLiteral("directory_person"), QStringLiteral("王老师"), QStringLiteral("t-1"),
                                    QString(), nullptr};
  const AssistantPageContext schedule{QStringLiteral("schedule"), QStringLiteral("课表"), QString(), QString(), nullptr};
  AssistantPageContext navigation{QStringLiteral("campus_navigation"), QStringLiteral("校园导航"), QString(), QString(), nullptr};
  // Depth two: the assistant opened from navigation, which was itself opened from the person's
  // page.
  navigation.sourcePage = std::make_shared<const AssistantPageContext>(person);
  // tools is whether the back end offers the directory tools, last the page on screen before the
  // assistant, source what the assistant has to name, if anything.
  struct Row {
    bool tools;
    AssistantPageContext last;
    std::optional<AssistantPageContext> source;
  };
  const Row rows[] = {
      {true, person, person},
      {false, person, std::nullopt},
      // A page opened from another names that one: it is the page the user looked at.
      {true, navigation, person},
      // Only the directory and life pages are kept.
      {true, schedule, std::nullopt},
  };
  for (const Row& row : rows) {
    // The document outlives the row, so a row without the tools has to erase what the one before
    // set.
    if (row.tools)
      assistant_.capabilitiesDocument()["public_directory_tools_version"] = 1;
    else
      assistant_.capabilitiesDocument().erase("public_directory_tools_version");
    // The first row has no controller yet. A later one is disposed before it is destroyed.
    if (controller_) controller_->disposeAssistantController();
    controller_.reset();
    loaded();
    ASSERT_TRUE(settled());
    QWidget root;
    AssistantScreenContextRegistry registry;
    // Provided on the root before the page is built as its child, so the page can find it there.
    provideServiceScope(&root, &registry);
    auto last = registry.registerScreenContext({.page = [page = row.last] { return std::optional<AssistantPageContext>(page); }});
    AssistantPage::Links links;
    links.controller = controller_.get();
    auto* page = new AssistantPage(std::move(links), {}, &root);
    root.resize(1200, 800);
    root.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));
    const AssistantPageContext context = page->assistantPageContext();
    EXPECT_EQ(context.pageType, QStringLiteral("ai_assistant"));
    if (row.source) {
      // Checked first, as the next line reads through the pointer; the comparison is of contents,
      // not of addresses.
      ASSERT_NE(context.sourcePage, nullptr) << row.last.pageType.toStdString();
      EXPECT_EQ(*context.sourcePage, *row.source);
    } else {
      EXPECT_EQ(context.sourcePage, nullptr) << row.last.pageType.toStdString() << row.tools;
    }
    // The snapshot's page is now the assistant's own.
    EXPECT_EQ(collectOnScreenItems(registry).page->pageType, QStringLiteral("ai_assistant"));
    // Deleted by hand: registry was declared after root and so is destroyed first, and root would
    // take its child page along only after that.
    delete page;
  }
}

}  // namespace
}  // namespace zota
