#include "app/base/application_support_folder.h"

#include <QDir>
#include <QStandardPaths>

namespace zota {

QString applicationSupportFolder() {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  if (folder.isEmpty() || !QDir().mkpath(folder)) return QString();
  return folder;
}

}  // namespace zota
