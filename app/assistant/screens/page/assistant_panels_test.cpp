// The memories panel and the resource library panel on the page, inside a real navigator: the page over a
// controller without a back end and a library over a real resource folder in a scratch documents folder.
#include "app/assistant/screens/page/memories_panel.h"
#include "app/assistant/screens/page/resource_library_panel.h"

#include "app/assistant/resources/assistant_resource_library.h"
#include "app/assistant/resources/assistant_resource_store.h"
#include "app/assistant/screens/assistant_attachment_sheet.h"
#include "app/assistant/screens/assistant_chat_cards.h"
#include "app/assistant/screens/assistant_page.h"
#include "app/assistant/screens/assistant_page_controls.h"
#include "app/assistant/service/assistant_controller_test_support.h"
#include "app/base/async_latch.h"
#include "app/base/json_helpers.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/navigation/post_frame.h"
#include "app/ui/kit/kit_icon_button.h"
#include "app/ui/kit/zota_button.h"
#include "testing/school_session_test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace zota {
namespace {

using namespace std::chrono_literals;

// Makes setSession public, so tests can sign in and switch accounts in mid-test.
class PanelSession : public testing::StandInSchoolSession {
 public:
  using StandInSchoolSession::setSession;
};

// Cut to microseconds first, since the system clock may tick finer than an Instant holds. Each
// call reads the clock anew.
Instant minutesAgo(int minutes) {
  return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now()) -
         std::chrono::minutes(minutes);
}

// Created an hour before its last update: minutesOld 5 gives 65 and 5 minutes ago. With deleted
// set it is a tombstone, a record kept without being listed.
AssistantMemory memory(const QString& id, const QString& content, int minutesOld, bool deleted = false) {
  return AssistantMemory{id, content, minutesAgo(minutesOld + 60), minutesAgo(minutesOld), deleted,
                         QStringLiteral("persona"), QString()};
}

Json manifestEntry(const QString& id, const QString& fileName, qint64 bytes, const QString& source) {
  return Json{{"id", id.toStdString()},
              {"file_name", fileName.toStdString()},
              {"stored_name", (id + QStringLiteral(".zip")).toStdString()},
              {"mime_type", "application/zip"},
              {"byte_count", bytes},
              {"created_at", "2026-12-15T08:00:00Z"},
              {"kind", "course_archive"},
              {"source_title", source.toStdString()},
              {"summary", ""}};
}

// Puts two gates between the library and the disk, so a test can hold a load or a deletion, look
// at the panel, and let it go on. What is read and removed is still real files under documents.
class AssistantPanelsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(documents.isValid());
    session.setSession(true, QStringLiteral("Bob"));
    controller = std::make_unique<AssistantController>(offline.services(&session));
    store = std::make_shared<AssistantResourceStore>(documents.path());
    library = std::make_unique<AssistantResourceLibrary>(
        &session,
        [this](const QString& account) -> QCoro::Task<QList<AssistantResource>> {
          // The local copy keeps the latch alive while this coroutine waits, even if the test
          // resets or replaces the member.
          if (loadGate) {
            const std::shared_ptr<detail::AsyncLatch> gate = loadGate;
            co_await gate->wait();
          }
          // Asked after the gate, so a held load can still be turned into a failure before it is
          // let go.
          if (loadFails) throw AssistantResourceError(QStringLiteral("资源库读取失败。"));
          QCoro::Task<QList<AssistantResource>> loading = loadAssistantResources(store, account);
          co_return co_await std::move(loading);
        },
        [this](const QString& account, const AssistantResource& resource) -> QCoro::Task<void> {
          // Empty means no waiting. As with the load, the latch is copied before the wait.
          if (removeGate) {
            const std::shared_ptr<detail::AsyncLatch> gate = removeGate;
            co_await gate->wait();
          }
          // Past the gate the real removal runs on the same store, so the tests can check files
          // and manifest afterwards.
          QCoro::Task<void> removing = removeResourceOnDisk(store, account, resource);
          co_await std::move(removing);
        });
    ASSERT_TRUE(library->account().has_value());
    folder = store->directoryFor(*library->account());
    ASSERT_TRUE(QDir().mkpath(folder));
  }

  void TearDown() override {
    // The page in the navigator points at the library and the controller, so it goes before they
    // are disposed.
    navigator.reset();
    library->dispose();
    controller->disposeAssistantController();
  }

  // Every file gets exactly byte_count bytes, because the store drops an entry whose file has
  // another size. Ends with a version 1 manifest listing all entries.
  void writeLibrary(const QList<Json>& entries) {
    Json list = Json::array();
    for (const Json& entry : entries) {
      list.push_back(entry);
      QFile file(folder + u'/' + QString::fromStdString(entry["stored_name"].get<std::string>()));
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(QByteArray(entry["byte_count"].get<qint64>(), 'z'));
    }
    writeManifest(Json{{"version", 1}, {"resources", list}});
  }
  // Replaces the manifest alone and leaves the files, which is how tests make the two disagree.
  void writeManifest(const Json& manifest) {
    QFile file(folder + QStringLiteral("/manifest.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(toJsonBytes(manifest));
  }
  // Reads the disk, not the library, so it proves what was really written.
  QStringList manifestIds() {
    QFile file(folder + QStringLiteral("/manifest.json"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const Json manifest = Json::parse(file.readAll().toStdString());
    QStringList ids;
    for (const Json& entry : manifest["resources"]) ids.append(QString::fromStdString(entry["id"].get<std::string>()));
    return ids;
  }

  // Returns without waiting for the library's load; at the default 1200 px the modals open as
  // dialogs.
  AssistantPage& open(int width = 1200, int height = 820) {
    navigator = std::make_unique<Navigator>();
    navigator->resize(width, height);
    AssistantPage::Links links;
    links.controller = controller.get();
    links.library = library.get();
    page = new AssistantPage(std::move(links));
    navigator->pushPage(page, QStringLiteral("assistant"));
    navigator->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(navigator.get()));
    settle();
    return *page;
  }
  // Waits for no animation, so a closing modal can still be found afterwards; tests poll with
  // qWaitFor for its end.
  void settle() {
    for (int i = 0; i < 4; ++i) {
      QApplication::processEvents();
      flushPostFrameCallbacks();
    }
  }
  template <typename T = QWidget>
  T* find(const QString& name) const {
    return navigator->findChild<T*>(name);
  }
  // A missing widget ends only this helper; the calling test runs on.
  void click(const QString& name) {
    auto* widget = find(name);
    ASSERT_NE(widget, nullptr) << name.toStdString();
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    settle();
  }
  // Replaces the controller's whole list and returns when that is done.
  void storeMemories(const QList<AssistantMemory>& list) { testing::runTask(controller->storeMemories(list)); }
  QString status() const { return controller->statusText().value_or(QString()); }

  QTemporaryDir documents;
  // Declared before the controller and the library, which point at it, so it is destroyed after
  // them.
  PanelSession session;
  testing::OfflineAssistant offline;
  std::unique_ptr<AssistantController> controller;
  std::shared_ptr<AssistantResourceStore> store;
  std::unique_ptr<AssistantResourceLibrary> library;
  // Null lets loads through at once; set before a load, it holds the load until open().
  std::shared_ptr<detail::AsyncLatch> loadGate;
  std::shared_ptr<detail::AsyncLatch> removeGate;
  bool loadFails = false;
  QString folder;
  std::unique_ptr<Navigator> navigator;
  AssistantPage* page = nullptr;
};

// The limit counts visible memories only. With 49 visible and 3 tombstones there are 52 records
// and adding is still allowed; 50 visible stop it, with or without tombstones.
TEST_F(AssistantPanelsTest, TheAddButtonFollowsTheFiftyLimitAndTheNewestComesFirst) {
  struct Row {
    int visible;
    int tombstones;
    bool addEnabled;
  };
  for (const Row row : {Row{49, 3, true}, Row{50, 0, false}, Row{50, 2, false}, Row{0, 1, true}}) {
    QList<AssistantMemory> list;
    // Stored oldest first: m0 is 100 minutes old and m49 51, so the panel's order cannot come from
    // the stored one.
    for (int i = 0; i < row.visible; ++i)
      list.append(memory(QStringLiteral("m%1").arg(i), QStringLiteral("记忆 %1").arg(i), 100 - i));
    // Tombstones are newer than the visible memories, so one slipping into the list would come out
    // on top.
    for (int i = 0; i < row.tombstones; ++i) list.append(memory(QStringLiteral("gone%1").arg(i), QString(), i, true));
    storeMemories(list);
    MemoriesPanel panel(controller.get(), nullptr, ZotaAdaptiveModalPresentation::dialog);
    EXPECT_EQ(panel.addButton()->isEnabled(), row.addEnabled) << row.visible << "+" << row.tombstones;
    EXPECT_EQ(panel.listedIds().size(), row.visible);
    // The panel is never shown, so isVisible() would be false in every row; isVisibleTo asks only
    // whether the view is hidden within the panel.
    EXPECT_EQ(panel.findChild<QWidget*>(QStringLiteral("assistant-memory-empty"))->isVisibleTo(&panel), row.visible == 0);
    if (row.visible > 0) {
      // m<n> was updated n minutes later than m0: the last one is on top.
      EXPECT_EQ(panel.listedIds().first(), QStringLiteral("m%1").arg(row.visible - 1));
      EXPECT_NE(panel.findChild<QWidget*>(QStringLiteral("assistant-memory-m0")), nullptr);
    }
  }
  // Past the limit the controller refuses, whatever the button shows.
  QList<AssistantMemory> full;
  for (int i = 0; i < 50; ++i) full.append(memory(QStringLiteral("f%1").arg(i), QStringLiteral("满 %1").arg(i), i));
  storeMemories(full);
  // Goes to the controller directly, since at fifty the panel's button is disabled and could not
  // get here.
  testing::runTask(controller->addMemory(QStringLiteral("第五十一条")));
  EXPECT_EQ(controller->visibleMemories().size(), 50);
  EXPECT_EQ(status(), QStringLiteral("Kiwo最多保存 50 条记忆。"));
}

// Two places cut the text: the controller when an edit is stored, and the editor's field as text
// is set.
TEST_F(AssistantPanelsTest, EditsAreCutToAThousandCharacters) {
  storeMemories({memory(QStringLiteral("m1"), QStringLiteral("短"), 5)});
  testing::runTask(controller->editMemory(QStringLiteral("m1"), QString(1500, QLatin1Char('a'))));
  EXPECT_EQ(controller->visibleMemories()[0].content.size(), 1000);

  MemoryEditorDialog editor(QString(), ZotaAdaptiveModalPresentation::dialog);
  // The outer optional says whether the dialog has finished at all, the inner one whether it
  // finished with a text.
  std::optional<std::optional<QString>> result;
  editor.onFinished = [&](std::optional<QString> text) { result = text; };
  editor.field()->setPlainText(QString(1500, QLatin1Char('b')));
  EXPECT_EQ(editor.field()->toPlainText().size(), 1000);
  editor.field()->setPlainText(QStringLiteral("   \n  "));
  editor.submitMemoryEditor();
  EXPECT_FALSE(result.has_value());  // only spaces: the dialog stays open
  // The result comes back without the spaces at both ends.
  editor.field()->setPlainText(QStringLiteral("  周三下午有实验课  "));
  editor.submitMemoryEditor();
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->value_or(QString()), QStringLiteral("周三下午有实验课"));
  // A text given to edit starts the editing form; none the adding one.
  const auto titleOf = [](const QString& text) {
    // The dialog is only built, never shown: the title follows from the text it is given.
    MemoryEditorDialog dialog(text, ZotaAdaptiveModalPresentation::bottomSheet);
    QStringList titles;
    for (QLabel* label : dialog.findChildren<QLabel*>()) titles.append(label->text());
    return titles;
  };
  EXPECT_TRUE(titleOf(QStringLiteral("x")).contains(QStringLiteral("编辑记忆")));
  EXPECT_TRUE(titleOf(QString()).contains(QStringLiteral("添加记忆")));
}

// Runs the whole way through the widgets, with the controller asked after each step whether the
// change arrived and the panel whether it shows it.
TEST_F(AssistantPanelsTest, AMemoryIsAddedEditedAndDeletedThroughThePanel) {
  storeMemories({memory(QStringLiteral("m1"), QStringLiteral("我在修线性代数"), 30)});
  open();
  click(QStringLiteral("assistant-memory-heading"));
  auto* panel = find<MemoriesPanel>(QStringLiteral("assistant-memory-panel"));
  ASSERT_NE(panel, nullptr);
  ASSERT_NE(find(QStringLiteral("assistant-memory-modal")), nullptr);
  // A dialog at this width: a fixed 660 px, not a share of the window's 820.
  EXPECT_EQ(panel->height(), 660);
  EXPECT_EQ(panel->listedIds(), QStringList{QStringLiteral("m1")});
  // No back end to sync with: the memories stay on this device.
  EXPECT_EQ(panel->syncBadge()->state(), MemorySyncState::localOnly);

  panel->addButton()->click();
  settle();
  auto* editor = find<MemoryEditorDialog>(QStringLiteral("assistant-memory-editor-dialog"));
  ASSERT_NE(editor, nullptr);
  EXPECT_TRUE(editor->field()->hasFocus());
  editor->field()->insertPlainText(QStringLiteral("每周五交实验报告"));
  click(QStringLiteral("assistant-memory-editor-save"));
  // Saving is a task that ends later, so the controller's list is polled instead of read at once.
  ASSERT_TRUE(QTest::qWaitFor([&] { return controller->visibleMemories().size() == 2; }, 3000));
  settle();
  EXPECT_EQ(controller->visibleMemories()[0].content, QStringLiteral("每周五交实验报告"));
  EXPECT_EQ(panel->listedIds().size(), 2);
  // The editor's route closes with its animation.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !find<MemoryEditorDialog>(QStringLiteral("assistant-memory-editor-dialog")); }, 3000));

  // Edit the older one: its row's pencil opens the editor with its text.
  QWidget* row = panel->findChild<QWidget*>(QStringLiteral("assistant-memory-m1"));
  ASSERT_NE(row, nullptr);
  auto* edit = row->findChild<QAbstractButton*>(QStringLiteral("assistant-memory-edit"));
  edit->click();
  settle();
  // The first editor has to be gone by now, as waited for above; the search by name could
  // otherwise return the one still closing.
  editor = find<MemoryEditorDialog>(QStringLiteral("assistant-memory-editor-dialog"));
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->field()->toPlainText(), QStringLiteral("我在修线性代数"));
  editor->field()->setPlainText(QStringLiteral("我在修线性代数和大学物理"));
  editor->submitMemoryEditor();
  // Index 0 held the newer memory until now, so this waits for both the new text and the move to
  // the top.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return controller->visibleMemories()[0].content == QStringLiteral("我在修线性代数和大学物理"); }, 3000));
  settle();
  // Edited last, it moves to the top.
  EXPECT_EQ(panel->listedIds().first(), QStringLiteral("m1"));

  // Delete asks first; only the confirming button deletes.
  row = panel->findChild<QWidget*>(QStringLiteral("assistant-memory-m1"));
  // The row is looked up afresh after the edit, as the pointer from before may belong to a row the
  // list has replaced.
  row->findChild<QAbstractButton*>(QStringLiteral("assistant-memory-delete"))->click();
  settle();
  ASSERT_NE(find(QStringLiteral("assistant-confirm-dialog")), nullptr);
  EXPECT_EQ(find<QLabel>(QStringLiteral("assistant-confirm-dialog-title"))->text(), QStringLiteral("删除记忆？"));
  click(QStringLiteral("assistant-confirm-dialog-confirm"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return controller->visibleMemories().size() == 1; }, 3000));
  settle();
  EXPECT_EQ(panel->listedIds().size(), 1);
  EXPECT_EQ(panel->findChild<QWidget*>(QStringLiteral("assistant-memory-m1")), nullptr);
}

// One panel lives through a held load, a success, a failure and an empty manifest, so every change
// of view comes from the library's state and not from a new panel.
TEST_F(AssistantPanelsTest, TheLibraryPanelFollowsTheLibrarysState) {
  writeLibrary({manifestEntry(QStringLiteral("r1"), QStringLiteral("高等数学 课件.zip"), 1536, QStringLiteral("高等数学")),
                manifestEntry(QStringLiteral("r2"), QStringLiteral("大学物理.zip"), 3 * 1048576, QStringLiteral("大学物理"))});
  // Loading: the spinner.
  loadGate = std::make_shared<detail::AsyncLatch>();
  // A QCoro task runs at once up to its first wait, here the closed gate, so the library is
  // already loading when the panel is built.
  QCoro::Task<void> loading = library->loadAssistantLibrary();
  ResourceLibraryPanel panel(library.get(), nullptr, false, ZotaAdaptiveModalPresentation::dialog);
  EXPECT_EQ(panel.height(), 680);
  EXPECT_NE(panel.findChild<QWidget*>(QStringLiteral("assistant-resource-library-loading")), nullptr);
  // Loaded: the tiles in manifest order, the count.
  loadGate->open();
  // Opening the gate only lets the load resume; the event loop has to run until it is through.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !library->isLoading(); }, 3000));
  EXPECT_EQ(panel.findChild<QWidget*>(QStringLiteral("assistant-resource-library-loading")), nullptr);
  auto* first = panel.findChild<ResourceLibraryTile*>(QStringLiteral("assistant-resource-0"));
  auto* second = panel.findChild<ResourceLibraryTile*>(QStringLiteral("assistant-resource-1"));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(first->resource().id, QStringLiteral("r1"));
  // Source and size: 1536 / 1024 gives 1.5 KB, and the 3 * 1048576 bytes of the second tile give
  // 3.0 MB.
  EXPECT_EQ(first->subtitle(), QStringLiteral("高等数学 · 1.5 KB"));
  EXPECT_EQ(second->subtitle(), QStringLiteral("大学物理 · 3.0 MB"));
  EXPECT_EQ(panel.countText(), QStringLiteral("2 项"));
  // Browse mode: the menu, no plus.
  EXPECT_NE(first->findChild<QWidget*>(QStringLiteral("assistant-resource-menu")), nullptr);
  EXPECT_EQ(first->findChild<QWidget*>(QStringLiteral("assistant-resource-add")), nullptr);

  // A failed read: its text in the empty view.
  loadFails = true;
  library->resetAssistantLibrary(library->account());
  testing::runTask(library->loadAssistantLibrary());
  auto* empty = panel.findChild<ResourceLibraryEmptyView*>();
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->shownText(), QStringLiteral("资源库读取失败。"));
  // Empty without an error.
  loadFails = false;
  writeManifest(Json{{"version", 1}, {"resources", Json::array()}});
  library->resetAssistantLibrary(library->account());
  testing::runTask(library->loadAssistantLibrary());
  empty = panel.findChild<ResourceLibraryEmptyView*>();
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->shownText(), QStringLiteral("资源库为空"));
  EXPECT_EQ(panel.countText(), QStringLiteral("0 项"));
}

// What the panel shows of manifests the store reads strictly: a whole failure as the text, refused entries left out.
TEST_F(AssistantPanelsTest, TheLibraryPanelShowsOnlyWhatTheStoreAcceptsOfABadManifest) {
  ResourceLibraryPanel panel(library.get(), nullptr, false, ZotaAdaptiveModalPresentation::dialog);
  // Runs the load to its end and then the events, so the panel has caught up when the lambdas
  // below read it.
  const auto reload = [&] {
    library->resetAssistantLibrary(library->account());
    testing::runTask(library->loadAssistantLibrary());
    settle();
  };
  // Tiles are named by position from 0, so the first missing number ends the list.
  const auto shownIds = [&] {
    QStringList ids;
    for (int i = 0;; ++i) {
      auto* tile = panel.findChild<ResourceLibraryTile*>(QStringLiteral("assistant-resource-%1").arg(i));
      if (!tile) break;
      ids.append(tile->resource().id);
    }
    return ids;
  };
  const auto emptyText = [&]() -> QString {
    auto* empty = panel.findChild<ResourceLibraryEmptyView*>();
    return empty ? empty->shownText() : QString();
  };

  // A later version and a file that is not JSON: the whole library fails with the store's text.
  writeManifest(Json{{"version", 2}, {"resources", Json::array()}});
  reload();
  EXPECT_TRUE(shownIds().isEmpty());
  EXPECT_EQ(emptyText(), QStringLiteral("Kiwo资源库索引格式无效。"));
  {
    // The inner scope closes the file, and so writes it out, before reload() reads it.
    QFile file(folder + QStringLiteral("/manifest.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("{ not json");
  }
  reload();
  EXPECT_TRUE(shownIds().isEmpty());
  EXPECT_EQ(emptyText(), QStringLiteral("Kiwo资源库索引格式无效。"));

  // 101 entries: the first hundred.
  QList<Json> many;
  // Ids run from m000 to m100, padded to three digits; each file has 16 bytes, so none is refused
  // for its size and only the limit can drop one.
  for (int i = 0; i < 101; ++i)
    many.append(manifestEntry(QStringLiteral("m%1").arg(i, 3, 10, QChar(u'0')), QStringLiteral("f%1.zip").arg(i), 16,
                              QStringLiteral("课程")));
  writeLibrary(many);
  reload();
  const QStringList hundred = shownIds();
  EXPECT_EQ(hundred.size(), 100);
  // m100 is the 101st entry: the cut takes the end of the manifest, not its start.
  EXPECT_FALSE(hundred.contains(QStringLiteral("m100")));
  EXPECT_EQ(panel.countText(), QStringLiteral("100 项"));

  // A missing file, a stored name that leaves the folder and a zero byte count beside a good entry.
  writeLibrary({manifestEntry(QStringLiteral("good"), QStringLiteral("线性代数.zip"), 64, QStringLiteral("线性代数")),
                manifestEntry(QStringLiteral("gone"), QStringLiteral("已删除.zip"), 32, QStringLiteral("大学物理")),
                manifestEntry(QStringLiteral("empty"), QStringLiteral("空.zip"), 0, QStringLiteral("程序设计"))});
  // writeLibrary made this file along with the others, so it is removed to leave an entry without
  // one.
  ASSERT_TRUE(QFile::remove(folder + QStringLiteral("/gone.zip")));
  {
    QFile file(folder + QStringLiteral("/manifest.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    Json manifest = Json::parse(file.readAll().toStdString());
    // Closed before writeManifest opens the same path to truncate it.
    file.close();
    Json escaping = manifestEntry(QStringLiteral("escape"), QStringLiteral("外面.zip"), 8, QStringLiteral("课程"));
    escaping["stored_name"] = "../outside.zip";
    // The file exists just above the folder and has the 8 bytes its entry records, so only the
    // stored name can be the reason to leave it out.
    QFile outside(folder + QStringLiteral("/../outside.zip"));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.write(QByteArray(8, 'z'));
    outside.close();
    manifest["resources"].push_back(escaping);
    writeManifest(manifest);
  }
  reload();
  // Only the good entry: the store leaves out the missing file, the escaping name and the empty byte count.
  EXPECT_EQ(shownIds(), QStringList{QStringLiteral("good")});
  EXPECT_EQ(panel.countText(), QStringLiteral("1 项"));
}

// Follows a resource from the attachment sheet through the panel in pick mode to the chip in the
// composer.
TEST_F(AssistantPanelsTest, APickedResourceBecomesAReferenceOfTheMessage) {
  writeLibrary({manifestEntry(QStringLiteral("r1"), QStringLiteral("线性代数 第三章.zip"), 2048, QStringLiteral("线性代数"))});
  open();
  ASSERT_TRUE(QTest::qWaitFor([&] { return library->resources().size() == 1; }, 3000));
  // Detached, as the choice is finished only by the clicks that follow.
  startDetached(page->pageState().chooseAttachmentSource());
  settle();
  click(QStringLiteral("assistant-attachment-source-resource"));
  auto* panel = find<ResourceLibraryPanel>(QStringLiteral("assistant-resource-library-panel"));
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(panel->isPickMode());
  auto* tile = panel->findChild<ResourceLibraryTile*>(QStringLiteral("assistant-resource-0"));
  ASSERT_NE(tile, nullptr);
  EXPECT_NE(tile->findChild<QWidget*>(QStringLiteral("assistant-resource-add")), nullptr);
  // Sent to the tile itself and not to its add button, so the tile's body alone has to make the
  // pick.
  QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(120, tile->height() / 2));
  ASSERT_TRUE(QTest::qWaitFor([&] { return page->pageState().pendingAttachments().size() == 1; }, 3000));
  settle();
  EXPECT_EQ(find(QStringLiteral("assistant-resource-library-panel")), nullptr);
  const AssistantOutgoingAttachment attachment = page->pageState().pendingAttachments()[0];
  EXPECT_EQ(attachment.resourceId, QStringLiteral("r1"));
  // The manifest says application/zip, yet the attachment is text/plain: the message gets a
  // reference and not the archive.
  EXPECT_EQ(attachment.mimeType, QStringLiteral("text/plain"));
  auto* chip = find<ComposerAttachmentChip>(QStringLiteral("assistant-attachment-0"));
  ASSERT_NE(chip, nullptr);
  // 2048 / 1024 gives 2.0 KB, the size of the archive and not of the reference.
  EXPECT_EQ(chip->kindLine(), QStringLiteral("资源库引用 · 2.0 KB"));
}

TEST_F(AssistantPanelsTest, DeletingFromTheBrowser) {
  writeLibrary({manifestEntry(QStringLiteral("r1"), QStringLiteral("a.zip"), 10, QStringLiteral("高等数学")),
                manifestEntry(QStringLiteral("r2"), QStringLiteral("b.zip"), 20, QStringLiteral("高等数学")),
                manifestEntry(QStringLiteral("r3"), QStringLiteral("c.zip"), 30, QStringLiteral("高等数学"))});
  open();
  ASSERT_TRUE(QTest::qWaitFor([&] { return library->resources().size() == 3; }, 3000));
  click(QStringLiteral("assistant-resource-heading"));
  auto* panel = find<ResourceLibraryPanel>(QStringLiteral("assistant-resource-library-panel"));
  ASSERT_NE(panel, nullptr);
  EXPECT_FALSE(panel->isPickMode());

  // The tile's delete asks with the file's name; the confirmation deletes file and entry.
  emit panel->findChild<ResourceLibraryTile*>(QStringLiteral("assistant-resource-0"))->deleteRequested();
  // The signal above took the place of the tile's menu; the confirmation needs these events to
  // come up.
  settle();
  ASSERT_NE(find(QStringLiteral("assistant-confirm-dialog")), nullptr);
  EXPECT_EQ(find<QLabel>(QStringLiteral("assistant-confirm-dialog-title"))->text(), QStringLiteral("删除资源？"));
  EXPECT_EQ(find<QLabel>(QStringLiteral("assistant-confirm-dialog-message"))->text(),
            QStringLiteral("“a.zip”会从这台设备的Kiwo资源库中删除。"));
  click(QStringLiteral("assistant-confirm-dialog-confirm"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return library->resources().size() == 2; }, 3000));
  settle();
  EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/r1.zip")));
  EXPECT_EQ(manifestIds(), (QStringList{QStringLiteral("r2"), QStringLiteral("r3")}));
  // Tiles are numbered afresh after a deletion: r2 moves up from 1 to 0.
  EXPECT_EQ(panel->findChild<ResourceLibraryTile*>(QStringLiteral("assistant-resource-0"))->resource().id, QStringLiteral("r2"));

  // An entry already gone from the manifest: the folder stays as it is, the list still drops it.
  writeManifest(Json{{"version", 1}, {"resources", Json::array({manifestEntry(QStringLiteral("r3"), QStringLiteral("c.zip"), 30,
                                                                              QStringLiteral("高等数学"))})}});
  const AssistantResource r2 = library->resources()[0];
  testing::runTask(library->deleteResource(r2));
  // Removal goes by the manifest on disk: with no entry for r2 there, its file is not touched.
  EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/r2.zip")));
  EXPECT_EQ(manifestIds(), QStringList{QStringLiteral("r3")});
  ASSERT_EQ(library->resources().size(), 1);
  EXPECT_EQ(library->resources()[0].id, QStringLiteral("r3"));
}

// The library runs the deletion, not the panel, so closing the panel must not cancel it. Deletions
// started together must run one after the other, since each rewrites the same manifest.
TEST_F(AssistantPanelsTest, ADeletionOutlivesItsClosedPanelAndQuickDeletionsRunInTurn) {
  writeLibrary({manifestEntry(QStringLiteral("r1"), QStringLiteral("a.zip"), 10, QStringLiteral("高等数学")),
                manifestEntry(QStringLiteral("r2"), QStringLiteral("b.zip"), 20, QStringLiteral("高等数学")),
                manifestEntry(QStringLiteral("r3"), QStringLiteral("c.zip"), 30, QStringLiteral("高等数学"))});
  open();
  ASSERT_TRUE(QTest::qWaitFor([&] { return library->resources().size() == 3; }, 3000));
  // Kept to show at the end that the finished deletion put no message on a page whose panel is
  // gone.
  const QString statusBefore = status();
  click(QStringLiteral("assistant-resource-heading"));
  auto* panel = find<ResourceLibraryPanel>(QStringLiteral("assistant-resource-library-panel"));
  ASSERT_NE(panel, nullptr);
  removeGate = std::make_shared<detail::AsyncLatch>();
  emit panel->findChild<ResourceLibraryTile*>(QStringLiteral("assistant-resource-0"))->deleteRequested();
  settle();
  // The gate was closed before this click, so the deletion starts and then waits with r1.zip still
  // there.
  click(QStringLiteral("assistant-confirm-dialog-confirm"));
  // The panel goes while the deletion waits.
  Route::of(panel)->close();
  settle();
  // The gate must not open before the panel has really gone, or the test would prove nothing about
  // outliving it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return find(QStringLiteral("assistant-resource-library-panel")) == nullptr; }, 3000));
  removeGate->open();
  ASSERT_TRUE(QTest::qWaitFor([&] { return library->resources().size() == 2; }, 3000));
  EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/r1.zip")));
  EXPECT_EQ(status(), statusBefore);

  // Two deletions asked at once: the second reads the manifest the first wrote.
  removeGate.reset();
  // Copied, as the library's own list shrinks while both deletions run.
  const QList<AssistantResource> left = library->resources();
  // Both tasks start before either is awaited. In turn they leave r3 and then nothing; had the
  // second read the manifest before the first wrote it, r2 would be back in it.
  QCoro::Task<void> first = library->deleteResource(left[0]);
  QCoro::Task<void> second = library->deleteResource(left[1]);
  testing::runTask(std::move(first));
  testing::runTask(std::move(second));
  EXPECT_TRUE(manifestIds().isEmpty());
  EXPECT_TRUE(library->resources().isEmpty());
}

// The panel stays open over the switch and has to drop Bob's files without being reopened.
TEST_F(AssistantPanelsTest, AnAccountSwitchShowsTheNewAccountsLibrary) {
  writeLibrary({manifestEntry(QStringLiteral("r1"), QStringLiteral("bob.zip"), 10, QStringLiteral("高等数学"))});
  open();
  ASSERT_TRUE(QTest::qWaitFor([&] { return library->resources().size() == 1; }, 3000));
  click(QStringLiteral("assistant-resource-heading"));
  auto* panel = find<ResourceLibraryPanel>(QStringLiteral("assistant-resource-library-panel"));
  ASSERT_NE(panel, nullptr);
  ASSERT_NE(panel->findChild<ResourceLibraryTile*>(), nullptr);
  session.setSession(true, QStringLiteral("Alice"));
  // The session change alone starts the switch; the test asks the library for nothing.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !library->isLoading(); }, 3000));
  settle();
  // Found again to check that the switch did not close it.
  panel = find<ResourceLibraryPanel>(QStringLiteral("assistant-resource-library-panel"));
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->findChild<ResourceLibraryTile*>(), nullptr);
  EXPECT_EQ(panel->countText(), QStringLiteral("0 项"));
  ASSERT_NE(panel->findChild<ResourceLibraryEmptyView*>(), nullptr);
  EXPECT_EQ(panel->findChild<ResourceLibraryEmptyView*>()->shownText(), QStringLiteral("资源库为空"));
}

// Order of the words: sync off wins over everything, then pending, then syncing. Syncing and
// pending together read as waiting, though the spinner is shown.
TEST(AssistantChatCardsTest, SyncBadgeWords) {
  struct Row {
    bool syncing;
    bool pending;
    bool syncOn;
    const char* word;
  };
  for (const Row row : {Row{false, false, true, "已同步"}, Row{true, false, true, "同步中"}, Row{false, true, true, "等待同步"},
                        Row{true, true, true, "等待同步"}, Row{false, false, false, "仅本机"},
                        Row{true, true, false, "仅本机"}}) {
    MemorySyncBadge badge(false, false);
    badge.setSyncState(row.syncing, row.pending, row.syncOn);
    EXPECT_EQ(memorySyncWord(badge.state()), QString::fromUtf8(row.word));
    EXPECT_EQ(badge.accessibleName(), QStringLiteral("记忆") + QString::fromUtf8(row.word));
    // The spinner leads while syncing, also when the sync waits to be retried; never with sync off.
    auto* spinner = badge.findChild<QWidget*>();
    ASSERT_NE(spinner, nullptr);
    EXPECT_EQ(spinner->isVisibleTo(&badge), row.syncing && row.syncOn);
  }
}

// The control knows two positions: medium reads as Low and, like low, goes to high on a click.
TEST(AssistantChatCardsTest, ThinkingLevelToggle) {
  struct Row {
    AssistantThinkingMode level;
    const char* tooltip;
    AssistantThinkingMode next;
  };
  for (const Row row : {Row{AssistantThinkingMode::low, "Low，简单问题", AssistantThinkingMode::high},
                        Row{AssistantThinkingMode::medium, "Low，简单问题", AssistantThinkingMode::high},
                        Row{AssistantThinkingMode::high, "High，复杂问题", AssistantThinkingMode::low}}) {
    ThinkingLevelPicker picker(row.level, true);
    EXPECT_EQ(picker.objectName(), QStringLiteral("assistant-thinking-mode-control"));
    EXPECT_EQ(picker.button()->toolTip(), QString::fromUtf8(row.tooltip));
    EXPECT_EQ(picker.accessibleName(), QStringLiteral("选择思考强度"));
    std::optional<AssistantThinkingMode> chosen;
    QObject::connect(&picker, &ThinkingLevelPicker::levelChosen, [&](AssistantThinkingMode level) { chosen = level; });
    picker.button()->click();
    EXPECT_EQ(chosen, row.next);
    // Disabled, a tap asks for nothing.
    chosen.reset();
    // The second argument disables the control; click() on a disabled button does nothing.
    picker.setLevel(row.level, false);
    picker.button()->click();
    EXPECT_FALSE(chosen.has_value());
  }
}

TEST(AssistantChatCardsTest, SuggestionStripTexts) {
  const QList<AssistantSuggestionOption> options{{QStringLiteral("看明天的课"), QStringLiteral("明天有什么课？"), false},
                                                 {QStringLiteral("查 DDL"), QStringLiteral("这周有哪些截止？"), false},
                                                 {QStringLiteral("别的"), QString(), true}};
  SuggestionStrip strip(options, true);
  // The count includes the option for typing an own answer.
  EXPECT_EQ(strip.accessibleName(), QStringLiteral("Kiwo提供了3个选项"));
  auto* first = strip.findChild<QAbstractButton*>(QStringLiteral("assistant-suggestion-0"));
  auto* other = strip.findChild<QAbstractButton*>(QStringLiteral("assistant-suggestion-2"));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(first->accessibleName(), QStringLiteral("选择看明天的课"));
  // The flagged option is read out with fixed words; its own label 别的 is not used.
  EXPECT_EQ(other->accessibleName(), QStringLiteral("其他，自行输入"));
  std::optional<AssistantSuggestionOption> chosen;
  QObject::connect(&strip, &SuggestionStrip::chosen, [&](const AssistantSuggestionOption& option) { chosen = option; });
  first->click();
  // The whole option comes back, so the receiver has the prompt and not just the label.
  EXPECT_EQ(chosen, options[0]);
  SuggestionStrip disabled(options, false);
  chosen.reset();
  disabled.findChild<QAbstractButton*>(QStringLiteral("assistant-suggestion-0"))->click();
  EXPECT_FALSE(chosen.has_value());
}

TEST(AssistantChatCardsTest, EmptyLibraryTexts) {
  // No error text means an empty library; a text given is shown instead, unchanged.
  EXPECT_EQ(ResourceLibraryEmptyView(std::nullopt).shownText(), QStringLiteral("资源库为空"));
  EXPECT_EQ(ResourceLibraryEmptyView(QStringLiteral("资源库读取失败。")).shownText(), QStringLiteral("资源库读取失败。"));
}

}  // namespace
}  // namespace zota
