#include "install_helper/restage/restage_reclaim.h"

#include "install_helper/files/relative_file_operations.h"
#include "install_helper/platform/directory_info.h"
#include "install_helper/platform/helper_platform.h"
#include "install_helper/restage/archive_restage_error.h"
#include "install_helper/restage/restage_control.h"
#include "install_helper/restage/restage_support.h"

#include <algorithm>
#include <vector>

namespace palisor::helper {

namespace pf = platform::file;
namespace di = platform::directory_info;

namespace {

constexpr std::uint32_t kArtifactAccess = 0x80130080;
constexpr std::uint32_t kTreeAccess = 0x80130081;

// Every directory call, directory record and open is one unit; the counter must stay below the
// limit before each.
class WorkCounter {
public:
    explicit WorkCounter(std::uint64_t limit) : m_limit(limit) {}
    void Check() const
    {
        if (m_count >= m_limit)
            ThrowArchiveRestageError("restage recovery work limit exceeded");
    }
    void Add()
    {
        Check();
        ++m_count;
    }
    std::uint64_t Count() const { return m_count; }

private:
    std::uint64_t m_limit;
    std::uint64_t m_count = 1;
};

}  // namespace

void DeleteRestageArtifact(
    PlatformHandle parent, std::u16string_view name, RestageAuthority authority, PlatformHandle callerProcess)
{
    if (!RelativeFileExists(parent, name))
        return;
    OwnedHandle handle = OpenRelativeNtFile(parent, name, kArtifactAccess, 0, pf::kNtFileOpen, pf::kNtSynchronousFile,
        pf::kAttributeNormal);
    CheckRestageSecurity(handle.PeekOwnedHandle(), authority, callerProcess);
    RejectAlternateDataStreams(handle.PeekOwnedHandle());
    if (QueryMutationObjectIdentity(handle.PeekOwnedHandle()).directory)
        ThrowArchiveRestageError("restage control artifact is not a file");
    DeleteByExactHandle(handle.PeekOwnedHandle());
    handle.CloseOwnedHandle();
    FlushContainingDirectory(parent);
}

void RemovePartialRestageTree(PlatformHandle parent, OwnedHandle root, const FileIdentity& rootIdentity,
    RestageAuthority authority, PlatformHandle callerProcess, const ArchiveRestageLimits& limits)
{
    const FileIdentity current = QueryMutationObjectIdentity(root.PeekOwnedHandle());
    if (!current.Equals(rootIdentity) || !current.directory)
        ThrowArchiveRestageError("restage recovery root identity changed");
    if (limits.recoveryWorkLimit == 0)
        ThrowArchiveRestageError("restage recovery work limit exceeded");
    CheckRestageSecurity(root.PeekOwnedHandle(), authority, callerProcess);
    RejectAlternateDataStreams(root.PeekOwnedHandle());

    std::vector<ReclaimedObject> objects;
    objects.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(limits.entryLimit, 100000)) + 1);
    objects.push_back(ReclaimedObject{std::move(root), current, 0, {}});
    WorkCounter work(limits.recoveryWorkLimit);
    std::uint64_t children = 0;
    std::uint64_t pathBytes = 0;
    platform::HelperPlatform& os = platform::CurrentPlatform();
    std::vector<std::uint8_t> buffer(di::kListingBufferBytes);

    for (std::size_t next = 0; next < objects.size(); ++next) {
        if (!objects[next].identity.directory)
            continue;
        const PlatformHandle folder = objects[next].handle.PeekOwnedHandle();
        const std::uint64_t depth = objects[next].depth;
        const std::string folderPath = objects[next].path;
        for (bool restart = true;; restart = false) {
            std::fill(buffer.begin(), buffer.end(), 0);
            work.Add();
            if (!os.getFileIdBothDirectoryInfo(folder, restart, buffer)) {
                if (os.getLastError() == platform::win32_error::kNoMoreFiles)
                    break;
                ThrowArchiveRestageError("partial restage enumeration failed");
            }
            for (std::size_t offset = 0;;) {
                const di::Entry record = di::ReadEntry(buffer, offset);
                if (!record.valid)
                    ThrowArchiveRestageError("partial restage enumeration failed");
                work.Add();
                if (record.fileName != u"." && record.fileName != u"..") {
                    if (children >= limits.entryLimit)
                        ThrowArchiveRestageError("restage recovery entry limit exceeded");
                    if (depth + 1 > limits.recoveryDepthLimit)
                        ThrowArchiveRestageError("restage recovery depth limit exceeded");
                    const std::string name = Utf16ToUtf8(record.fileName);
                    std::string path = folderPath.empty() ? name : folderPath + "/" + name;
                    if (path.size() > kMaximumRelativePath)
                        ThrowArchiveRestageError("restage recovery path length exceeded");
                    if (path.size() > limits.pathStorageLimit || pathBytes > limits.pathStorageLimit - path.size())
                        ThrowArchiveRestageError("restage recovery cumulative path limit exceeded");
                    pathBytes += path.size();
                    work.Check();
                    OwnedHandle child = OpenRelativeNtFile(folder, record.fileName, kTreeAccess, 0, pf::kNtFileOpen,
                        pf::kNtSynchronousIoNonAlert, pf::kAttributeNormal);
                    const FileIdentity identity = QueryMutationObjectIdentity(child.PeekOwnedHandle());
                    CheckRestageSecurity(child.PeekOwnedHandle(), authority, callerProcess);
                    RejectAlternateDataStreams(child.PeekOwnedHandle());
                    objects.push_back(ReclaimedObject{std::move(child), identity, depth + 1, std::move(path)});
                    ++children;
                    work.Add();
                }
                if (record.nextEntryOffset == 0)
                    break;
                offset += record.nextEntryOffset;
            }
        }
    }
    const std::uint64_t listed = objects.size();
    if (listed + 1 > limits.recoveryWorkLimit || work.Count() > limits.recoveryWorkLimit - (listed + 1))
        ThrowArchiveRestageError("restage recovery work limit exceeded");

    // Children were collected after their folders, so the reverse order deletes them first.
    for (auto object = objects.rbegin(); object != objects.rend(); ++object) {
        DeleteByExactHandle(object->handle.PeekOwnedHandle());
        object->handle.CloseOwnedHandle();
    }
    FlushContainingDirectory(parent);
}

void ReclaimPriorRestage(PlatformHandle parent, std::string_view transactionId, std::string_view packageId,
    std::string_view descriptorSha256, std::string_view artifactSha256, RestageAuthority authority,
    PlatformHandle callerProcess, const ArchiveRestageLimits& limits)
{
    DeleteRestageArtifact(parent, RestageControlName(transactionId) + u".next", authority, callerProcess);
    std::optional<RestageControlReading> reading = ReadRestageControl(parent, transactionId, authority, callerProcess);
    if (!reading)
        return;
    const RestageControlRecord& record = reading->record;
    if (record.transactionId != transactionId || record.packageId != packageId ||
        record.descriptorSha256 != descriptorSha256 || record.artifactSha256 != artifactSha256 ||
        record.authority != RestageAuthorityText(authority))
        ThrowArchiveRestageError("existing restage control record binding changed");
    const std::u16string rootName = RestageRootName(record.nonce);
    if (RelativeFileExists(parent, rootName)) {
        OwnedHandle root = OpenRelativeNtFile(parent, rootName, kTreeAccess, 0, pf::kNtFileOpen,
            pf::kNtDirectoryFile | pf::kNtSynchronousIoNonAlert, pf::kAttributeNormal);
        const FileIdentity identity = QueryMutationObjectIdentity(root.PeekOwnedHandle());
        RemovePartialRestageTree(parent, std::move(root), identity, authority, callerProcess, limits);
    }
    DeleteRestageArtifact(parent, RetainedArchiveName(record.nonce), authority, callerProcess);
    DeleteByExactHandle(reading->handle.PeekOwnedHandle());
    reading->handle.CloseOwnedHandle();
    FlushContainingDirectory(parent);
}

}  // namespace palisor::helper
