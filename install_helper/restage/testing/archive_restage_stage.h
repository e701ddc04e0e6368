#pragma once

// Test support shared by the archive restage tests, their crash child and the benchmark: a stage
// folder "C:\updates\stage" as the updater plug-in leaves it (signed ZIP, descriptor, marker), the
// restage parent "C:\apps" holding the installed folder "current", and the restage binding of one
// transaction over that stage.

#include "install_helper/common/sha256.h"
#include "install_helper/restage/archive_restage.h"
#include "install_helper/restage/testing/restage_binding.h"
#include "install_helper/restage/testing/test_zip_writer.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace palisor::helper::testing {

inline constexpr std::u16string_view kStageWindowsPath = u"C:\\updates\\stage";
inline constexpr std::u16string_view kRestageParentPath = u"C:\\apps";
inline constexpr std::string_view kDescriptorText = R"({"artifactKind":"zip","packageId":"palisor.desktop","schemaVersion":3})";

// A small release: an executable in a folder, a file at the top, a folder only implied by a deeper
// file, an explicit empty folder.
inline std::string SampleReleaseZip()
{
    std::ostringstream out;
    TestZipWriter zip(out);
    zip.AddFolder("bin/");
    zip.AddFile("bin/app.exe", std::string(70000, 'M') + "the application");
    zip.AddFile("readme.txt", "hello, restage", false);
    zip.AddFile("a/b/c.txt", "deep");
    zip.AddFolder("empty/");
    zip.Finish();
    return out.str();
}

// The crash matrix's release: two copied blocks (a stored entry over 64 KiB), folders only
// implied, a file at the top.
inline std::string CrashReleaseZip()
{
    std::string executable(70000, '\0');
    for (std::size_t i = 0; i < executable.size(); ++i)
        executable[i] = static_cast<char>((i * 7919) >> 3);
    std::ostringstream out;
    TestZipWriter zip(out);
    zip.AddFile("bin/app.exe", executable, false);
    zip.AddFile("a/b/c.txt", "deep");
    zip.AddFile("readme.txt", "hello, restage");
    zip.Finish();
    return out.str();
}

struct RestageBinding {
    std::string transactionId = kChildTransactionId;
    std::string packageId = kChildPackageId;
    std::string descriptorText = std::string(kDescriptorText);
    std::string descriptorSha256 = palisor::runtime::internal::Sha256Hex(kDescriptorText);
    std::string artifactSha256;
    std::uint64_t artifactLength = 0;
};

// Writes the stage below the emulated root `hostRoot` (the host path of its folder, e.g. a test
// root's root()) and the installed folder, and returns the binding of that ZIP.
inline RestageBinding WriteStage(const std::string& hostRoot, const std::string& zipBytes)
{
    namespace fs = std::filesystem;
    const std::string stage = hostRoot + "/C/updates/stage";
    fs::create_directories(stage);
    fs::create_directories(hostRoot + "/C/apps/current");
    std::ofstream(hostRoot + "/C/apps/current/app.exe", std::ios::binary) << "old application";
    std::ofstream(stage + "/.palisor_artifact.zip", std::ios::binary) << zipBytes;
    std::ofstream(stage + "/.palisor_release_manifest.json", std::ios::binary) << kDescriptorText;
    std::ofstream(stage + "/.palisor_stage_provenance.json", std::ios::binary) << "{\"marker\":true}";
    RestageBinding binding;
    binding.artifactSha256 = palisor::runtime::internal::Sha256Hex(zipBytes);
    binding.artifactLength = zipBytes.size();
    return binding;
}

// The binding of the ZIP a stage below `hostRoot` holds.
inline RestageBinding BindingOfStage(const std::string& hostRoot)
{
    std::ifstream in(hostRoot + "/C/updates/stage/.palisor_artifact.zip", std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    RestageBinding binding;
    binding.artifactSha256 = palisor::runtime::internal::Sha256Hex(bytes.str());
    binding.artifactLength = bytes.str().size();
    return binding;
}

inline ArchiveRestageOwner RestageStage(const RestageBinding& binding, RestageAuthority authority,
    PlatformHandle caller, WindowsTransactionFaultInjector* hook = nullptr,
    const ArchiveRestageLimits& limits = kArchiveRestageHardBounds)
{
    return RestageSignedArchive(kStageWindowsPath, kRestageParentPath, binding.transactionId, binding.packageId,
        binding.descriptorSha256, binding.artifactSha256, binding.artifactLength, binding.descriptorText, authority,
        caller, limits, hook);
}

// Every object below a host folder: relative path to its content ("/" for folders).
inline std::map<std::string, std::string> HostTree(const std::string& folder)
{
    namespace fs = std::filesystem;
    std::map<std::string, std::string> tree;
    if (!fs::exists(folder))
        return tree;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        const std::string relative = fs::relative(it->path(), folder).string();
        if (it->is_directory()) {
            tree[relative] = "/";
        } else {
            std::ifstream in(it->path(), std::ios::binary);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            tree[relative] = bytes.str();
        }
    }
    return tree;
}

inline std::vector<std::string> FolderNames(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace palisor::helper::testing
