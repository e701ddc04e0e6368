#include "app/base/application_support_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

namespace zota {

QString productName() { return QStringLiteral("ZOTA.QX"); }

void applyProductNames() {
  QCoreApplication::setOrganizationName(productName());
  QCoreApplication::setApplicationName(productName());
}

QString applicationSupportFolder() {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  if (folder.isEmpty() || !QDir().mkpath(folder)) return QString();
  return folder;
}

QString documentsFolder() { return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation); }

}  // namespace zota
