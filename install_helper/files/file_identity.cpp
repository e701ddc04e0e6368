#include "install_helper/files/file_identity.h"

#include "install_helper/common/hex_encode.h"
#include "install_helper/common/sha256.h"
#include "install_helper/files/transaction_journal_error.h"
#include "install_helper/platform/helper_platform.h"

namespace palisor::helper {

FileIdentity QueryMutationObjectIdentity(PlatformHandle handle)
{
    platform::HelperPlatform& os = platform::CurrentPlatform();
    platform::FileIdInfo idInfo;
    platform::FileStandardInfo standard;
    platform::FileAttributeTagInfo tag;
    if (!os.getFileIdInfo(handle, idInfo) || !os.getFileStandardInfo(handle, standard) ||
        !os.getFileAttributeTagInfo(handle, tag))
        ThrowJournalError(JournalErrorKind::Io, "file identity query failed");
    FileIdentity identity;
    identity.volumeSerial = idInfo.volumeSerialNumber;
    identity.fileId = idInfo.fileId;
    identity.attributes = tag.fileAttributes;
    identity.numberOfLinks = standard.numberOfLinks;
    identity.directory = (tag.fileAttributes & platform::file::kAttributeDirectory) != 0;
    if (identity.attributes & platform::file::kAttributeReparsePoint)
        ThrowJournalError(JournalErrorKind::UnsafeObject, "reparse-point identity rejected");
    if (!identity.directory && identity.numberOfLinks != 1)
        ThrowJournalError(JournalErrorKind::UnsafeObject, "hard-linked mutation object rejected");
    return identity;
}

std::string FormatFileId(const std::array<std::uint8_t, 16>& fileId)
{
    return palisor::runtime::internal::HexEncodeLower(fileId);
}

std::array<std::uint8_t, 16> ParseJournalFileId(std::string_view text)
{
    auto digit = [](char c) { return palisor::runtime::internal::HexDigitValue(c); };
    if (text.size() != 32)
        ThrowJournalError(JournalErrorKind::Invalid, "invalid journal file ID");
    std::array<std::uint8_t, 16> fileId{};
    for (std::size_t i = 0; i < 16; ++i) {
        const int high = digit(text[2 * i]);
        const int low = digit(text[2 * i + 1]);
        if (high < 0 || low < 0)
            ThrowJournalError(JournalErrorKind::Invalid, "invalid journal file ID");
        fileId[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return fileId;
}

}  // namespace palisor::helper
