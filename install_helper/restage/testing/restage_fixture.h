/*
 * Gives each restage test its own emulated root, with the restage parent made on the host side and
 * then opened through the emulated platform. Create puts objects below an open folder handle
 * together with the descriptor text from Sddl, while ParentNames and TreeSize look at the outcome
 * through the host file system. FailureText turns an expected exception into text that a test can
 * compare.
 */
#pragma once

// Test support: a scratch emulated machine with the restage parent "C:\apps" open as the restage
// opens it, the restage binding of one transaction, and helpers that create objects with a chosen
// descriptor the way the restage does.

#include "install_helper/files/relative_file_operations.h"
#include "install_helper/platform/emulated/emulated_test_root.h"
#include "install_helper/platform/helper_platform.h"
#include "install_helper/restage/restage_control.h"
#include "install_helper/restage/restage_security.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace palisor::helper::testing {

inline constexpr const char* kTransactionId = "6f1c2a4e-8b3d-4c5e-9f70-1a2b3c4d5e6f";
inline constexpr const char* kNonce = "0a1b2c3d-4e5f-4a6b-8c7d-8e9f0a1b2c3d";
inline constexpr const char* kPackageId = "palisor.desktop";
inline constexpr const char* kDescriptorSha256 = "1111111111111111111111111111111111111111111111111111111111111111";
inline constexpr const char* kArtifactSha256 = "2222222222222222222222222222222222222222222222222222222222222222";

// The default authority is InstallerProtected whoever runs the test; pass the fixture's
// authority() when the record has to match what the current user can create.
inline RestageControlRecord SampleRecord(RestageAuthority authority = RestageAuthority::InstallerProtected)
{
    return RestageControlRecord{kTransactionId, kNonce, kPackageId, kDescriptorSha256, kArtifactSha256,
        std::string(RestageAuthorityText(authority))};
}

// Returns an empty string when the call throws nothing, so an expected message also proves that
// the call failed. Exceptions not derived from std::exception pass through.
template <typename Call>
std::string FailureText(Call&& call)
{
    try {
        call();
    } catch (const std::exception& error) {
        return error.what();
    }
    return {};
}

class RestageFixture : public ::testing::Test {
protected:
    // The folder has to exist first, because kOpenExisting opens and does not create. The fatal
    // assertion keeps the test body from running without a parent handle.
    void SetUp() override
    {
        root.makeFolder("apps");
        // On Windows a folder opens only with backup semantics, and the reparse flag opens a link
        // itself instead of its target.
        parent = OwnedHandle(os().createFile(u"C:\\apps", 0x1E01A7, 7, platform::file::kOpenExisting,
            platform::file::kFlagBackupSemantics | platform::file::kFlagOpenReparsePoint));
        ASSERT_TRUE(parent.IsValidHandle());
    }

    static platform::HelperPlatform& os() { return platform::CurrentPlatform(); }
    PlatformHandle caller() { return os().currentProcess(); }
    // The installer authority gives Administrators (root here) the objects; only root can chown.
    static bool CanUseInstallerAuthority() { return geteuid() == 0; }
    RestageAuthority authority() const
    {
        return CanUseInstallerAuthority() ? RestageAuthority::InstallerProtected : RestageAuthority::PortableExactCaller;
    }
    std::u16string Sddl(RestageAuthority which) { return RestageSecurityText(which, caller()); }
    std::u16string Sddl() { return Sddl(authority()); }

    // Creates a file (with `bytes`) or a folder below `folder` with `sddl` in the create call.
    OwnedHandle Create(PlatformHandle folder, std::u16string_view name, bool directory, std::u16string_view sddl,
        const std::string& bytes = {})
    {
        // Folders and files need different access masks and create options; kNtFileCreate asks for
        // a new object, not for one that exists.
        OwnedHandle handle = OpenRelativeNtFile(folder, name, directory ? 0xC01F01A7 : 0xC01F0180,
            platform::file::kShareRead | platform::file::kShareDelete, platform::file::kNtFileCreate,
            directory ? 0x23 : 0x62, platform::file::kAttributeNormal, sddl);
        // Without bytes nothing is written and a new file stays empty. A failed write marks the
        // test failed but still returns the handle.
        if (!bytes.empty()) {
            std::uint32_t written = 0;
            EXPECT_TRUE(os().writeFile(handle.PeekOwnedHandle(), reinterpret_cast<const std::uint8_t*>(bytes.data()),
                static_cast<std::uint32_t>(bytes.size()), written));
        }
        return handle;
    }
    OwnedHandle Create(std::u16string_view name, bool directory, const std::string& bytes = {})
    {
        return Create(parent.PeekOwnedHandle(), name, directory, Sddl(), bytes);
    }

    // The names in the restage parent (host view), sorted.
    std::vector<std::string> ParentNames() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(root.host("apps")))
            names.push_back(entry.path().filename().string());
        // A directory iterator has no fixed order, so sorting is what lets tests compare whole
        // lists.
        std::sort(names.begin(), names.end());
        return names;
    }
    // Counts files and folders alike but not the start folder: a tree holding only a/b/c.txt gives
    // 3.
    std::size_t TreeSize(const std::string& relative) const
    {
        std::size_t count = 0;
        for (auto it = std::filesystem::recursive_directory_iterator(root.host(relative)); it != std::filesystem::recursive_directory_iterator(); ++it)
            ++count;
        return count;
    }

    // Declared before parent, so it is destroyed after it: the handle closes while the emulated
    // root still exists.
    platform::EmulatedTestRoot root;
    OwnedHandle parent;
};

}  // namespace palisor::helper::testing

namespace palisor::helper::testing {

// A file that cannot be opened gives an empty string, the same as an empty file; check existence
// separately where that matters.
inline std::string ReadWholeFileForTest(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace palisor::helper::testing
