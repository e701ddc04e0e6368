/*
 * Checks that licence sources run only on collection, that a missing file or a throwing source
 * adds no entry, and that the app's notices are registered once. The first test builds its own
 * registry. The second uses the process-wide one, whose sources outlive a test.
 */
#include "app/core/startup/license_registry.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <stdexcept>

namespace zota {
namespace {

TEST(LicenseRegistryTest, SourcesLoadWhenCollectedAndAMissingNoticeYieldsNothing) {
  QTemporaryDir assets;
  ASSERT_TRUE(QDir(assets.path()).mkpath("moodle"));
  const QString copying = assets.filePath("moodle/COPYING.txt");
  LicenseRegistry registry;
  registry.addLicense(fileLicenseSource("moodle", copying));
  // Only the moodle directory was created, so this read must fail.
  registry.addLicense(fileLicenseSource("mail_editor", assets.filePath("mail_editor/LICENSES.txt")));
  registry.addLicense([]() -> std::vector<LicenseEntry> { throw std::runtime_error("broken source"); });

  // Written after registration: nothing is read before someone collects.
  QFile file(copying);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // The Chinese characters show that the file is decoded as UTF-8.
  file.write(QStringLiteral("GNU GENERAL PUBLIC LICENSE 许可").toUtf8());
  file.close();

  EXPECT_EQ(registry.collect(),
            (std::vector<LicenseEntry>{{QStringList{"moodle"}, QStringLiteral("GNU GENERAL PUBLIC LICENSE 许可")}}));
}

TEST(LicenseRegistryTest, TheAppsNoticesAreRegisteredOncePerProcess) {
  QTemporaryDir assets;
  const int before = LicenseRegistry::instance().sourceCount();
  registerAppLicenseNotices(assets.path());
  registerAppLicenseNotices(assets.path());
  const int added = LicenseRegistry::instance().sourceCount() - before;
  // Two when this is the first registration of the process, none when an earlier test registered them.
  EXPECT_TRUE(added == 2 || (added == 0 && before == 2)) << added;
  // Holds in either test order: 0 + 2 or 2 + 0.
  EXPECT_EQ(LicenseRegistry::instance().sourceCount(), 2);
}

}  // namespace
}  // namespace zota
