#pragma once

// Test support: the installed application's uninstall record under HKLM, as its installer writes it.

#include "install_helper/platform/emulated/emulated_platform.h"
#include "install_helper/relaunch/installed_application_lookup.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace palisor::helper::testing {

// ZOTA.QX's record naming `installLocation` and the package, with the key's security set to `sddl`.
inline void WriteUninstallRecord(platform::EmulatedPlatform& os, const std::u16string& installLocation, const std::string& sddl)
{
    const std::u16string key = std::u16string(kUninstallKeyPath) + u"\\ZOTA.QX";
    platform::PlatformHandle handle = platform::kInvalidHandleValue;
    std::uint32_t disposition = 0;
    ASSERT_EQ(os.regCreateKeyEx(platform::RegistryHive::LocalMachine, key, 0,
                  platform::access::kKeyRead | platform::access::kKeySetValue, {}, handle, disposition),
        0);
    for (const auto& [name, text] : {std::pair<std::u16string, std::u16string>{u"InstallLocation", installLocation},
             {u"PalisorPackageId", u"zota.qx"}}) {
        std::u16string data = text;
        data.push_back(u'\0');
        ASSERT_EQ(os.regSetValueEx(handle, name, platform::registry::kRegSz, reinterpret_cast<const std::uint8_t*>(data.data()),
                      static_cast<std::uint32_t>(data.size() * 2)),
            0);
    }
    os.regCloseKey(handle);
    os.setRegistryKeySecurity(platform::RegistryHive::LocalMachine, key, sddl, 0);
}

}  // namespace palisor::helper::testing
