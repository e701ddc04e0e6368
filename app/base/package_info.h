// Package information of the running application: its version text, build number, package identifier and name,
// read by the QX account, the settings page and the update check. Windows reads them from the executable's
// version resource; every build here carries them as constants. Services take a PackageInfoReader so tests
// can give other values (an empty version, say).
#pragma once

#include <QString>

#include <functional>

namespace zota {

struct PackageInfo {
  QString version;      // "1.2.5"
  QString buildNumber;  // "2026102701"
  QString packageId;
  QString appName;      // "ZOTA.QX"
};

PackageInfo currentPackageInfo();

using PackageInfoReader = std::function<PackageInfo()>;

}  // namespace zota
