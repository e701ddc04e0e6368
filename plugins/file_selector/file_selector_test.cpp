/*
 * Drives the real QFileDialog windows of DesktopFileSelector without a user. Each test starts a
 * selector call, finds the dialog by its object name, closes it from code and then runs the task
 * to read the answer. The order matters: the task cannot finish before its dialog is closed.
 */
#include "plugins/file_selector/file_selector_plugin.h"

#include "testing/coroutine_runner.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace zota::plugins {
namespace {

// The dialog the selector opened, once it is on screen.
QFileDialog* openDialog(const char* name) {
  // Stays null if no dialog appears, which is why the callers assert on the result before using
  // it.
  QFileDialog* found = nullptr;
  testing::waitUntil([&] {
    // The selector gives its dialogs no parent, so they are found among the top-level widgets. The
    // visibility test skips an earlier dialog of the same name that is closed but not yet deleted.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* dialog = qobject_cast<QFileDialog*>(widget);
      if (dialog && dialog->isVisible() && dialog->objectName() == QLatin1String(name)) found = dialog;
    }
    return found != nullptr;
  });
  return found;
}

TEST(DesktopFileSelectorTest, TheFolderDialogAnswersTheChosenFolder) {
  QTemporaryDir folder;
  DesktopFileSelector selector;
  // The coroutine runs up to its first wait at once, so the dialog is already being shown while
  // the task is held here.
  auto choosing = selector.getDirectoryPath(QString(), QString());
  QFileDialog* dialog = openDialog("zota-folder-dialog");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
  EXPECT_FALSE(dialog->isModal());
  dialog->setDirectory(folder.path());
  // QFileDialog makes done protected, while QDialog has it public; the call is virtual, so the
  // cast does not change which function runs.
  static_cast<QDialog*>(dialog)->done(QDialog::Accepted);
  const std::optional<QString> chosen = testing::runTask(std::move(choosing));
  ASSERT_TRUE(chosen);
  // Canonical paths are compared because the temporary folder may be reached through a symbolic
  // link.
  EXPECT_EQ(QDir(*chosen).canonicalPath(), QDir(folder.path()).canonicalPath());

}

TEST(DesktopFileSelectorTest, TheSaveDialogProposesTheNameFiltersTheExtensionAndMayBeCancelled) {
  QTemporaryDir folder;
  DesktopFileSelector selector;
  auto saving = selector.getSavePath(SaveDialogRequest{QStringLiteral("保存文件"), QStringLiteral("lecture.pdf"), {"pdf"}});
  QFileDialog* dialog = openDialog("zota-save-dialog");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("保存文件"));
  EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
  EXPECT_EQ(dialog->nameFilters(), QStringList{"PDF (*.pdf)"});
  // A default suffix is set only when the request has exactly one extension, as here.
  EXPECT_EQ(dialog->defaultSuffix(), "pdf");
  const QString target = QDir(folder.path()).filePath("lecture.pdf");
  dialog->setDirectory(folder.path());
  dialog->selectFile(target);
  static_cast<QDialog*>(dialog)->accept();  // QFileDialog::accept, which checks the choice
  EXPECT_EQ(testing::runTask(std::move(saving)), target);

  // An empty extension list must lead to the filter for any file, and a rejected dialog to no
  // value instead of an empty path.
  auto cancelled = selector.getSavePath(SaveDialogRequest{QString(), QStringLiteral("notes"), {}});
  dialog = openDialog("zota-save-dialog");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->nameFilters(), QStringList{"* (*)"});
  dialog->reject();
  EXPECT_EQ(testing::runTask(std::move(cancelled)), std::nullopt);
  EXPECT_EQ(DesktopFileSelector::saveFilter({}), "* (*)");
  EXPECT_EQ(DesktopFileSelector::saveFilter({"zip", "7z"}), "ZIP 7Z (*.zip *.7z)");
}

TEST(DesktopFileSelectorTest, TheOpenDialogAnswersSeveralExistingFiles) {
  QTemporaryDir folder;
  // The files are created first because the dialog accepts only existing ones.
  for (const char* name : {"a.pdf", "b.txt"}) {
    QFile file(QDir(folder.path()).filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  DesktopFileSelector selector;
  auto picking = selector.getOpenFilePaths(QString());
  QFileDialog* dialog = openDialog("zota-open-files-dialog");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
  EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptOpen);
  EXPECT_FALSE(dialog->isModal());
  dialog->setDirectory(folder.path());
  // Several names are given as one text, each in quotes, as a user would type them.
  dialog->selectFile(QStringLiteral("\"a.pdf\" \"b.txt\""));
  static_cast<QDialog*>(dialog)->accept();
  const std::optional<QStringList> chosen = testing::runTask(std::move(picking));
  ASSERT_TRUE(chosen);
  QStringList names;
  for (const QString& path : *chosen) names << QFileInfo(path).fileName();
  // Sorted so that the check does not depend on the order in which the dialog lists its choice.
  names.sort();
  EXPECT_EQ(names, (QStringList{"a.pdf", "b.txt"}));

  auto cancelled = selector.getOpenFilePaths(QStringLiteral("选择文件"));
  dialog = openDialog("zota-open-files-dialog");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("选择文件"));
  dialog->reject();
  EXPECT_EQ(testing::runTask(std::move(cancelled)), std::nullopt);
}

}  // namespace
}  // namespace zota::plugins
