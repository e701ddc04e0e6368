/*
 * Checks the plug-in table and the link rule of the URL launcher. The table is tested twice: once
 * for its names and their order, and once by running every registration against a shared
 * PluginServices and looking up what was published. Services not provided by this build must still
 * be found there, and must refuse use in the agreed way.
 */
#include "plugins/all_plugins.h"

#include "embedding/messenger_pair.h"
#include "plugins/drag_drop/drop_service.h"
#include "plugins/file_selector/file_selector_service.h"
#include "plugins/geolocation/geolocation_service.h"
#include "plugins/local_auth/local_auth_service.h"
#include "plugins/multi_window/multi_window_service.h"
#include "plugins/palisor/palisor_service.h"
#include "plugins/screen_info/screen_info_service.h"
#include "plugins/secure_storage/secure_storage_service.h"
#include "plugins/timezone/timezone_service.h"
#include "plugins/url_launcher/url_launcher_plugin.h"
#include "plugins/url_launcher/url_launcher_service.h"
#include "plugins/vector_animation/vector_animation_service.h"
#include "plugins/webview/web_view_service.h"
#include "plugins/window_manager/window_manager_service.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zota::plugins {
namespace {

// Compares the full list, so an added, removed or moved entry fails until the expected names are
// updated too.
TEST(AllPlugins, RegistrarNamesInRegistrationOrder) {
  std::vector<std::string> names;
  for (const auto& entry : allPlugins()) names.emplace_back(entry.registrarName);
  EXPECT_EQ(names, (std::vector<std::string>{"DropPlugin", "MultiWindowPlugin", "PalisorPluginCApi",
                                             "FileSelectorPlugin", "WebViewPlugin", "SecureStoragePlugin",
                                             "TimezonePlugin", "GeolocationPlugin", "LocalAuthPlugin",
                                             "VectorAnimationPlugin", "ScreenInfoPlugin", "UrlLauncherPlugin",
                                             "WindowManagerPlugin"}));
  // Index 2 is the third entry, "PalisorPluginCApi"; this checks that the name is paired with its
  // own function.
  EXPECT_EQ(allPlugins()[2].registerWith, &PalisorPluginCApiRegisterWithRegistrar);
}

// T selects the service to look up, and name is the plug-in name the service reports, such as
// "drag_drop", not its registrar name "DropPlugin".
template <typename T>
void expectUnavailable(const embedding::PluginServices& services, const char* name) {
  auto service = services.get<T>();
  // A fatal assertion leaves only this helper, which is enough to avoid the null dereference
  // below; the calling test goes on to the next service.
  ASSERT_NE(service, nullptr) << name;
  EXPECT_FALSE(service->isAvailable()) << name;
  EXPECT_EQ(service->pluginName(), name);
  EXPECT_THROW(service->requireAvailable(), PluginUnavailableError) << name;
}

// Repeats the registration sequence with one registrar per entry, all writing to the same
// PluginServices.
TEST(AllPlugins, EachPublishesItsService) {
  embedding::MessengerPair pair;
  embedding::PluginServices services;
  // Declared after the pair and the services, so the registrars are destroyed before the objects
  // they were given.
  std::vector<std::unique_ptr<embedding::PluginRegistrar>> registrars;
  for (const auto& entry : allPlugins()) {
    registrars.push_back(std::make_unique<embedding::PluginRegistrar>(entry.registrarName, pair.nativeEnd(), &services));
    entry.registerWith(registrars.back().get());
  }
  // These five have real implementations, so only their presence is checked; the other eight go
  // through expectUnavailable.
  EXPECT_NE(services.get<MultiWindowService>(), nullptr);
  EXPECT_NE(services.get<SecureStorageService>(), nullptr);
  EXPECT_NE(services.get<VectorAnimationService>(), nullptr);
  EXPECT_NE(services.get<FileSelectorService>(), nullptr);
  EXPECT_NE(services.get<UrlLauncherService>(), nullptr);
  expectUnavailable<DropService>(services, "drag_drop");
  expectUnavailable<PalisorService>(services, "palisor");
  expectUnavailable<WebViewService>(services, "webview");
  expectUnavailable<TimezoneService>(services, "timezone");
  expectUnavailable<GeolocationService>(services, "geolocation");
  expectUnavailable<LocalAuthService>(services, "local_auth");
  expectUnavailable<ScreenInfoService>(services, "screen_info");
  expectUnavailable<WindowManagerService>(services, "window_manager");
}

}  // namespace
}  // namespace zota::plugins

namespace zota::plugins {
namespace {

// Only https links with a host and mailto links with an address leave the app.
TEST(UrlLauncher, OnlyHttpsMailtoAndPlainTelLinksAreOpened) {
  struct Case {
    const char* url;
    bool opens;
  };
  for (const Case c : {Case{"https://www.zota.edu.cn/app-privacy.html", true}, Case{"HTTPS://zota.edu.cn", true},
                       Case{"mailto:help@zota.edu.cn", true}, Case{"mailto:", false}, Case{"http://zota.edu.cn", false},
                       Case{"file:///etc/passwd", false}, Case{"javascript:alert(1)", false}, Case{"https:///x", false},
                       Case{"", false}, Case{"tel:+86057188881234", true}, Case{"tel:057188881234", true},
                       Case{"tel:++86", false}, Case{"tel:8888-1234", false}, Case{"tel:", false},
                       Case{"tel:1+2", false}}) {
    // The URL is added to the message because one loop runs all cases.
    EXPECT_EQ(isOpenableLink(QUrl(QString::fromLatin1(c.url))), c.opens) << c.url;
  }
}

}  // namespace
}  // namespace zota::plugins
