#pragma once

// VerifiedFileIdentity: an executable captured once from an open handle (volume and file ID,
// content digest, final path, signature trust and signer, protected location), and the test that
// the file now at a path is still that very file. Failures are WindowsHelperTrustError.

#include "install_helper/files/owned_handle.h"
#include "install_helper/trust/helper_policy.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace palisor::helper {

struct VerifiedFileIdentity {
    bool trusted = false;
    std::u16string publisher;  // signer from the same verification as `trusted`
    std::string sha256;
    std::u16string finalPath;
    bool protectedLocation = false;
    std::uint64_t volumeSerialNumber = 0;
    std::array<std::uint8_t, 16> fileId{};
};

VerifiedFileIdentity CaptureFixedFileIdentity(std::u16string_view path);

// True only when the file at `path` has the identity's volume, file ID, digest and final path.
// Never raises a trust error: anything that cannot be read answers false.
bool StillSameVerifiedFile(std::u16string_view path, const VerifiedFileIdentity& identity);

void VerifyHelperExecutable(const VerifiedFileIdentity& identity, const HelperPolicy& policy, bool elevated);

bool IsProtectedInstallLocation(std::u16string_view finalPath);
// True also when it cannot be determined.
bool IsWritableByCurrentToken(std::u16string_view directoryPath);

// Lower-case hex SHA-256 of the whole file, read from its start in 64 KiB pieces.
std::string FileSha256Hex(PlatformHandle file);
// The handle's final path ("final helper path failed", "final helper path changed").
std::u16string FinalHelperPath(PlatformHandle file);

}  // namespace palisor::helper
