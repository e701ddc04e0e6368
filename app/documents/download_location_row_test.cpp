/*
 * Tests the row inside a real window with scratch folders and preferences. Showing a row starts
 * its load by itself, so tests first wait until it is idle and then act. GatedFileSelector holds a
 * pick open at a chosen moment, which lets a test look at the busy state and then decide the
 * answer through close(). One test uses the real folder dialog instead, and the last one saves
 * pictures of the row's states. Texts are compared through sourceText().
 */
#include "app/documents/download_location_row.h"

#include "app/documents/download_test_support.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/navigation/overlay.h"
#include "app/ui/notices/toast.h"
#include "app/ui/theme/app_theme.h"
#include "plugins/file_selector/file_selector_plugin.h"
#include "testing/coroutine_runner.h"

#include <QApplication>
#include <QCoroSignal>
#include <QFileDialog>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace zota {
namespace {

using testing::DownloadScratch;
using testing::runTask;
using testing::waitUntil;

// A folder dialog that stays open until the test closes it.
class GatedFileSelector : public plugins::FileSelectorService {
 public:
  // Single shot, so one close() answers one waiting call and the gate can be used again for the
  // next pick.
  GatedFileSelector() { gate.setSingleShot(true); }
  QCoro::Task<std::optional<QString>> getDirectoryPath(QString, QString) override {
    ++calls;
    // The call stays suspended here until the timer fires, which keeps the row busy.
    co_await qCoro(&gate, &QTimer::timeout);
    // Read after the wait, because close() sets the answer while the call is already suspended.
    std::optional<QString> answer = answerFolder;
    co_return answer;
  }
  QCoro::Task<std::optional<QString>> getSavePath(plugins::SaveDialogRequest) override { co_return std::nullopt; }
  QCoro::Task<std::optional<QStringList>> getOpenFilePaths(QString) override { co_return std::nullopt; }
  // Call it once a pick is waiting: a timeout that fires with nobody waiting is not kept for a
  // later call. The zero delay lets the answer arrive from the event loop and not from inside
  // close().
  void close(std::optional<QString> folder) {
    answerFolder = std::move(folder);
    gate.start(0);
  }

  QTimer gate;
  std::optional<QString> answerFolder;
  int calls = 0;
};

class DownloadLocationRowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window.resize(600, 200);
    layout = new QVBoxLayout(&window);
  }

  // The row is made without a parent, and the layout hands it to the window, which then owns it.
  // Showing it triggers the first load, so the returned row may still be busy.
  DownloadLocationRow* makeRow(DownloadServices services, DesktopDownloadPurpose purpose = DesktopDownloadPurpose::single) {
    auto* row = new DownloadLocationRow(std::move(services), purpose);
    layout->addWidget(row);
    window.show();
    QApplication::processEvents();
    return row;
  }

  // Gives an empty string when there is no toast or it has been removed, so "nothing was said" can
  // be checked by comparing with QString().
  QString shownToast() const {
    const std::shared_ptr<ToastHandle> handle = activeToastOf(Overlay::rootOf(&window));
    return handle && handle->entry && !handle->removed ? handle->entry->message() : QString();
  }

  DownloadScratch scratch;
  GatedFileSelector gated;
  // Declared after scratch and gated, so it is destroyed before them and its rows go while the
  // objects their services point to still exist.
  QWidget window;
  QVBoxLayout* layout = nullptr;
};

TEST_F(DownloadLocationRowTest, ShowsTheFolderInEffectOnceShown) {
  DownloadLocationRow* single = makeRow(scratch.services());
  DownloadLocationRow* archive = makeRow(scratch.services(), DesktopDownloadPurpose::archive);
  EXPECT_EQ(single->objectName(), "download-directory-single");
  EXPECT_EQ(archive->objectName(), "download-directory-archive");
  EXPECT_EQ(single->titleText()->sourceText(), QStringLiteral("Lernio 单个下载位置"));
  EXPECT_EQ(archive->titleText()->sourceText(), QStringLiteral("全部下载位置"));
  ASSERT_TRUE(waitUntil([&] { return single->folder().has_value() && !single->isBusy(); }));
  EXPECT_EQ(single->folderText()->sourceText(), scratch.downloads);
  EXPECT_EQ(single->resetButton()->text(), QStringLiteral("恢复系统下载目录"));
}

TEST_F(DownloadLocationRowTest, AFailedFirstLoadShowsNoToastAndAskForAFolder) {
  DownloadServices services = scratch.services();
  // With no stored choice and an empty system folder there is nothing to resolve, so the first
  // load ends without a folder.
  services.systemDownloadsFolder = [] { return QString(); };
  DownloadLocationRow* row = makeRow(services);
  ASSERT_TRUE(waitUntil([&] { return !row->isBusy(); }));
  EXPECT_EQ(row->folderText()->sourceText(), QStringLiteral("请选择下载文件夹"));
  EXPECT_EQ(shownToast(), QString());
}

TEST_F(DownloadLocationRowTest, PickingIsBusyOnceAndAFailureWarns) {
  DownloadServices services = scratch.services();
  services.fileSelector = &gated;
  // Leaves the row with no known folder, which is what makes the reading text appear during the
  // pick below.
  services.systemDownloadsFolder = [] { return QString(); };
  DownloadLocationRow* row = makeRow(services);
  ASSERT_TRUE(waitUntil([&] { return !row->isBusy(); }));

  // The task starts running at the call and returns at the gate, so the busy state can be checked
  // on the next line without spinning the event loop.
  auto picking = row->pick();
  EXPECT_TRUE(row->isBusy());
  EXPECT_EQ(row->folderText()->sourceText(), QStringLiteral("正在读取…"));
  EXPECT_FALSE(row->resetButton()->isEnabled());
  EXPECT_FALSE(row->isTappable());
  runTask(row->pick());  // a second start while busy does nothing
  runTask(row->reset());
  // Still one call: the second pick() and the reset() found the row busy and ended without running
  // their operations.
  EXPECT_EQ(gated.calls, 1);
  gated.close(scratch.chosen);
  runTask(std::move(picking));
  EXPECT_FALSE(row->isBusy());
  EXPECT_EQ(row->folderText()->sourceText(), scratch.chosen);
  // The choice is also stored, under a key that ends in the purpose's name, not just shown in the
  // row.
  EXPECT_EQ(scratch.preferences.readText("desktop_download_directory_v1_single"), scratch.chosen);

  // A folder that is gone by the time it is chosen.
  auto failing = row->pick();
  // This path was never created, so the pick fails after the dialog has answered. The row must
  // keep the folder chosen before.
  gated.close(scratch.root.filePath("gone"));
  runTask(std::move(failing));
  EXPECT_EQ(shownToast(), QStringLiteral("下载位置不可用，请重新选择文件夹。"));
  EXPECT_EQ(row->folderText()->sourceText(), scratch.chosen);

  // Cancelled: the folder stays, nothing is said.
  hideToast(&window, true);
  auto cancelled = row->pick();
  gated.close(std::nullopt);
  runTask(std::move(cancelled));
  EXPECT_EQ(row->folderText()->sourceText(), scratch.chosen);
  EXPECT_EQ(shownToast(), QString());
}

TEST_F(DownloadLocationRowTest, TheFolderDialogOpensInTheFolderInEffect) {
  plugins::DesktopFileSelector dialogs;
  DownloadServices services = scratch.services();
  services.fileSelector = &dialogs;
  const QString gone = scratch.makeFolder("gone");
  const struct {
    const char* name;
    std::optional<QString> stored;
    QString opensIn;
  } cases[] = {
      {"the system Downloads folder", std::nullopt, scratch.downloads},
      {"a chosen folder", scratch.chosen, scratch.chosen},
      // A stored folder that was deleted: the dialog opens where it likes, the pick still works.
      {"a folder that is gone", gone, QString()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one preferences store, so each sets or removes the key and does not inherit
    // the choice of the case before.
    if (c.stored) {
      runTask(scratch.preferences.setText("desktop_download_directory_v1_single", *c.stored));
    } else {
      runTask(scratch.preferences.remove("desktop_download_directory_v1_single"));
    }
    // An empty opensIn marks the case of the deleted folder. It is removed before the row is made,
    // so both the load and the pick meet a stored path that no longer exists.
    if (c.opensIn.isEmpty()) QDir(gone).removeRecursively();
    DownloadLocationRow* row = makeRow(services);
    ASSERT_TRUE(waitUntil([&] { return !row->isBusy(); }));
    auto picking = row->pick();
    QFileDialog* dialog = nullptr;
    // The dialog is not handed to the test, so it is looked up by object name among the visible
    // top-level widgets while the event loop runs.
    ASSERT_TRUE(waitUntil([&] {
      for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* found = qobject_cast<QFileDialog*>(widget);
        if (found && found->isVisible() && found->objectName() == QLatin1String("zota-folder-dialog")) dialog = found;
      }
      return dialog != nullptr;
    }));
    if (!c.opensIn.isEmpty()) {
      EXPECT_EQ(dialog->directory().canonicalPath(), QDir(c.opensIn).canonicalPath());
    } else {
      EXPECT_NE(dialog->directory().canonicalPath(), QDir(gone).canonicalPath());
    }
    // done() is public in QDialog but protected in QFileDialog, hence the cast. The call is
    // virtual, so the dialog's own version still runs. Rejecting it lets the waiting pick finish.
    static_cast<QDialog*>(dialog)->done(QDialog::Rejected);
    runTask(std::move(picking));
    // Takes the row out of the shared window before the next case adds its own.
    delete row;
  }
}

TEST_F(DownloadLocationRowTest, ResetReturnsToTheSystemFolderAndADisabledRowDoesNothing) {
  runTask(scratch.preferences.setText("desktop_download_directory_v1_single", scratch.chosen));
  DownloadLocationRow* row = makeRow(scratch.services());
  ASSERT_TRUE(waitUntil([&] { return row->folder() == scratch.chosen; }));
  // The click drops the task of reset(), so there is nothing to run to its end and the test waits
  // for the folder to change.
  row->resetButton()->click();
  ASSERT_TRUE(waitUntil([&] { return row->folder() == scratch.downloads; }));
  // Resetting deletes the stored choice and does not write the system folder in its place, so a
  // later change of the system folder would be followed.
  EXPECT_FALSE(scratch.preferences.contains("desktop_download_directory_v1_single"));
  row->setEnabled(false);
  EXPECT_FALSE(row->resetButton()->isEnabled());
  // pick() returns a finished task for a disabled row, so this ends at once and the selector is
  // never asked.
  runTask(row->pick());
  EXPECT_EQ(scratch.selector.directoryCalls, 0);
}

// Saves four pictures, two themes by two widths, with names such as
// "download-location-row-600-light.png". Each shows an idle row, a busy one and one without a
// folder. The test checks that saving works and does not compare the pixels.
TEST_F(DownloadLocationRowTest, Screenshots) {
  const QString shots = QDir(qEnvironmentVariable("ZOTA_BUILD_DIR", QDir::currentPath())).filePath("screenshots");
  QDir().mkpath(shots);
  for (const bool dark : {false, true}) {
    for (const int width : {600, 1280}) {
      applyApplicationTheme(dark ? darkThemeData() : lightThemeData());
      QWidget page;
      page.setAutoFillBackground(true);
      auto* column = new QVBoxLayout(&page);
      column->setContentsMargins(16, 16, 16, 16);
      column->setSpacing(12);
      DownloadServices idle = scratch.services();
      DownloadServices busy = scratch.services();
      busy.fileSelector = &gated;
      DownloadServices none = scratch.services();
      none.systemDownloadsFolder = [] { return QString(); };
      auto* idleRow = new DownloadLocationRow(idle, DesktopDownloadPurpose::single);
      auto* busyRow = new DownloadLocationRow(busy, DesktopDownloadPurpose::archive);
      auto* noneRow = new DownloadLocationRow(none, DesktopDownloadPurpose::single);
      column->addWidget(idleRow);
      column->addWidget(busyRow);
      column->addWidget(noneRow);
      column->addStretch(1);
      page.resize(width, 260);
      page.show();
      ASSERT_TRUE(waitUntil([&] { return !idleRow->isBusy() && !busyRow->isBusy() && !noneRow->isBusy(); }));
      // The busy row as it is while its folder dialog is open, before any folder is known.
      DownloadServices fresh = busy;
      fresh.systemDownloadsFolder = [] { return QString(); };
      auto* openRow = new DownloadLocationRow(fresh, DesktopDownloadPurpose::archive);
      // The new row takes the old one's place in the layout. The old row remains a child of the
      // page and would still be drawn, so it is deleted next.
      column->replaceWidget(busyRow, openRow);
      delete busyRow;
      QApplication::processEvents();
      ASSERT_TRUE(waitUntil([&] { return !openRow->isBusy(); }));
      // Kept pending until after the grab, so the picture shows the row as busy.
      auto picking = openRow->pick();
      for (int i = 0; i < 3; ++i) QApplication::processEvents();
      if (QWidget* focused = page.focusWidget()) focused->clearFocus();  // as first shown, before the keyboard
      QApplication::processEvents();
      const QString name = QStringLiteral("download-location-row-%1-%2.png").arg(width).arg(dark ? "dark" : "light");
      EXPECT_TRUE(page.grab().toImage().save(QDir(shots).filePath(name)));
      // The pick must end before the page is destroyed and before the next round uses the same
      // gate.
      gated.close(std::nullopt);
      runTask(std::move(picking));
    }
  }
  // The theme belongs to the whole application, so the light one is put back for tests that run
  // later in this process.
  applyApplicationTheme(lightThemeData());
}

}  // namespace
}  // namespace zota
