#include "app/base/app_assets_folder.h"

#include <QFileInfo>
#include <gtest/gtest.h>

namespace zota {
namespace {

// Test programs run the app's code from their own folder: what it draws from its assets (the brand marks,
// the assistant's button, the login picture the build scales) must be found there as well.
TEST(AppAssetsFolderTest, TheShippedAssetsLieBesideTheProgram) {
  for (const char* name : {"branding/zota.svg", "branding/kiwo_light.png", "branding/kiwo_dark.png",
                           "branding/login_hero_light@h800.jpg"}) {
    const QFileInfo file(QDir(defaultAppAssetsFolder()).filePath(QString::fromLatin1(name)));
    EXPECT_TRUE(file.isFile() && file.size() > 0) << qPrintable(file.filePath());
  }
}

}  // namespace
}  // namespace zota
