#include "plugins/file_selector/file_selector_plugin.h"

#include <QApplication>
#include <QCoroSignal>
#include <QFileDialog>
#include <QPointer>

namespace zota::plugins {

namespace {

// The dialog is a window of its own, placed over the active window: with that window as parent, closing
// it (or a dialog that was active a moment ago being deleted) would delete the dialog before it emits
// finished, and the wait would never end.
QFileDialog* newDialog(const QString& title) {
  auto* dialog = new QFileDialog(nullptr, title);
  if (QWidget* active = QApplication::activeWindow()) {
    dialog->adjustSize();
    dialog->move(active->frameGeometry().center() - dialog->rect().center());
  }
  return dialog;
}

// Shows the dialog without locking the window behind it (open() would make it window-modal) and waits
// for it to close; none when cancelled.
QCoro::Task<std::optional<QStringList>> runDialogForFiles(QFileDialog* dialog) {
  QPointer<QFileDialog> guard(dialog);
  dialog->setWindowModality(Qt::NonModal);
  dialog->show();
  const int result = co_await qCoro(dialog, &QFileDialog::finished);
  if (!guard) co_return std::nullopt;
  std::optional<QStringList> chosen;
  QStringList files = guard->selectedFiles();
  files.removeAll(QString());
  if (result == QDialog::Accepted && !files.isEmpty()) chosen = files;
  guard->deleteLater();
  co_return chosen;
}

QCoro::Task<std::optional<QString>> runDialog(QFileDialog* dialog) {
  QCoro::Task<std::optional<QStringList>> running = runDialogForFiles(dialog);
  const std::optional<QStringList> files = co_await std::move(running);
  std::optional<QString> chosen;
  if (files) chosen = files->first();
  co_return chosen;
}

}  // namespace

QString DesktopFileSelector::saveFilter(const QStringList& extensions) {
  QStringList patterns;
  for (const QString& extension : extensions) {
    if (!extension.isEmpty()) patterns << QStringLiteral("*.") + extension;
  }
  if (patterns.isEmpty()) return QStringLiteral("* (*)");
  QStringList names;
  for (const QString& extension : extensions) {
    if (!extension.isEmpty()) names << extension.toUpper();
  }
  return names.join(QLatin1Char(' ')) + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

QCoro::Task<std::optional<QString>> DesktopFileSelector::getDirectoryPath(QString title, QString initialFolder) {
  QFileDialog* dialog = newDialog(title);
  if (!initialFolder.isEmpty()) dialog->setDirectory(initialFolder);
  dialog->setObjectName(QStringLiteral("zota-folder-dialog"));
  dialog->setFileMode(QFileDialog::Directory);
  dialog->setOption(QFileDialog::ShowDirsOnly, true);
  std::optional<QString> chosen = co_await runDialog(dialog);
  co_return chosen;
}

QCoro::Task<std::optional<QString>> DesktopFileSelector::getSavePath(SaveDialogRequest request) {
  QFileDialog* dialog = newDialog(request.title);
  dialog->setObjectName(QStringLiteral("zota-save-dialog"));
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->setNameFilter(saveFilter(request.allowedExtensions));
  if (request.allowedExtensions.size() == 1) dialog->setDefaultSuffix(request.allowedExtensions.first());
  dialog->selectFile(request.proposedName);
  std::optional<QString> chosen = co_await runDialog(dialog);
  co_return chosen;
}

QCoro::Task<std::optional<QStringList>> DesktopFileSelector::getOpenFilePaths(QString title) {
  QFileDialog* dialog = newDialog(title);
  dialog->setObjectName(QStringLiteral("zota-open-files-dialog"));
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setFileMode(QFileDialog::ExistingFiles);
  std::optional<QStringList> chosen = co_await runDialogForFiles(dialog);
  co_return chosen;
}

void registerFileSelectorPlugin(embedding::PluginRegistrar* registrar) {
  registrar->publish<FileSelectorService>(std::make_shared<DesktopFileSelector>());
}

}  // namespace zota::plugins
