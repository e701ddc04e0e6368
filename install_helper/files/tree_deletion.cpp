#include "install_helper/files/tree_deletion.h"

#include "install_helper/files/relative_file_operations.h"
#include "install_helper/files/transaction_journal_error.h"
#include "install_helper/platform/directory_info.h"
#include "install_helper/platform/helper_platform.h"

#include <algorithm>
#include <vector>

namespace palisor::helper {

namespace pf = platform::file;
namespace di = platform::directory_info;

namespace {

constexpr std::uint32_t kTreeObjectAccess = 0x00110081;  // DELETE, SYNCHRONIZE, FILE_READ_ATTRIBUTES, FILE_LIST_DIRECTORY

OwnedHandle OpenTreeObject(PlatformHandle directory, std::u16string_view name)
{
    return OpenRelativeNtFile(directory, name, kTreeObjectAccess, pf::kShareAll, pf::kNtFileOpen,
        pf::kNtSynchronousIoNonAlert, pf::kAttributeNormal);
}

}  // namespace

void DeleteTreeByHandle(PlatformHandle handle)
{
    const FileIdentity identity = QueryMutationObjectIdentity(handle);
    if (identity.directory) {
        platform::HelperPlatform& os = platform::CurrentPlatform();
        std::vector<std::uint8_t> buffer(di::kListingBufferBytes);
        for (bool restart = true;; restart = false) {
            std::fill(buffer.begin(), buffer.end(), 0);
            if (!os.getFileIdBothDirectoryInfo(handle, restart, buffer)) {
                if (os.getLastError() == platform::win32_error::kNoMoreFiles)
                    break;
                ThrowJournalError(JournalErrorKind::Io, "relative directory enumeration failed");
            }
            for (std::size_t offset = 0;;) {
                const di::Entry entry = di::ReadEntry(buffer, offset);
                if (!entry.valid)
                    ThrowJournalError(JournalErrorKind::Io, "relative directory enumeration failed");
                if (entry.fileName != u"." && entry.fileName != u"..") {
                    // One component only: a name that would split into a path is refused, never opened.
                    ValidatePathComponent(entry.fileName);
                    OwnedHandle child = OpenTreeObject(handle, entry.fileName);
                    DeleteTreeByHandle(child.PeekOwnedHandle());
                }
                if (entry.nextEntryOffset == 0)
                    break;
                offset += entry.nextEntryOffset;
            }
        }
    }
    DeleteByExactHandle(handle);
}

void DeleteIdentifiedTree(PlatformHandle directory, std::u16string_view name, const FileIdentity& expected)
{
    OwnedHandle object = OpenTreeObject(directory, name);
    if (!QueryMutationObjectIdentity(object.PeekOwnedHandle()).Equals(expected))
        ThrowJournalError(JournalErrorKind::Invalid, "backupIdentityMismatch");
    DeleteTreeByHandle(object.PeekOwnedHandle());
    FlushContainingDirectory(directory);
}

}  // namespace palisor::helper
