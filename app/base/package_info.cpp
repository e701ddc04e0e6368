#include "app/base/package_info.h"

#include "app/base/update_rules.h"

namespace zota {

PackageInfo currentPackageInfo() {
  return PackageInfo{installedProductVersion(), QString::number(installedBuildNumber()),
                     QStringLiteral("cn.edu.zota.qx"), QStringLiteral("ZOTA.QX")};
}

}  // namespace zota
