#include "plugins/file_selector/file_selector_plugin.h"

#include <QApplication>
#include <QCoroSignal>
#include <QFileDialog>
#include <QPointer>

namespace zota::plugins {

namespace {

// Runs the dialog window-modal-free and waits for it to close; none when cancelled or destroyed.
QCoro::Task<std::optional<QString>> runDialog(QFileDialog* dialog) {
  QPointer<QFileDialog> guard(dialog);
  dialog->setWindowModality(Qt::NonModal);
  dialog->open();
  const int result = co_await qCoro(dialog, &QFileDialog::finished);
  if (!guard) co_return std::nullopt;
  std::optional<QString> chosen;
  const QStringList files = guard->selectedFiles();
  if (result == QDialog::Accepted && !files.isEmpty() && !files.first().isEmpty()) chosen = files.first();
  guard->deleteLater();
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
  auto* dialog = new QFileDialog(QApplication::activeWindow(), title, initialFolder);
  dialog->setObjectName(QStringLiteral("zota-folder-dialog"));
  dialog->setFileMode(QFileDialog::Directory);
  dialog->setOption(QFileDialog::ShowDirsOnly, true);
  std::optional<QString> chosen = co_await runDialog(dialog);
  co_return chosen;
}

QCoro::Task<std::optional<QString>> DesktopFileSelector::getSavePath(SaveDialogRequest request) {
  auto* dialog = new QFileDialog(QApplication::activeWindow(), request.title);
  dialog->setObjectName(QStringLiteral("zota-save-dialog"));
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->setNameFilter(saveFilter(request.allowedExtensions));
  if (request.allowedExtensions.size() == 1) dialog->setDefaultSuffix(request.allowedExtensions.first());
  dialog->selectFile(request.proposedName);
  std::optional<QString> chosen = co_await runDialog(dialog);
  co_return chosen;
}

void registerFileSelectorPlugin(embedding::PluginRegistrar* registrar) {
  registrar->publish<FileSelectorService>(std::make_shared<DesktopFileSelector>());
}

}  // namespace zota::plugins
