#include "install_helper/portable/exact_user_storage.h"

#include "install_helper/common/strict_utf.h"
#include "install_helper/files/file_identity.h"
#include "install_helper/files/relative_file_operations.h"
#include "install_helper/platform/helper_platform.h"
#include "install_helper/trust/windows_path.h"

namespace palisor::helper {

namespace rt = palisor::runtime::internal;
namespace pf = platform::file;
using platform::CurrentPlatform;

namespace {

constexpr std::uint32_t kWalkAccess = 0x00120081;  // SYNCHRONIZE, READ_CONTROL, FILE_READ_ATTRIBUTES, FILE_LIST_DIRECTORY
constexpr std::uint32_t kRootAccess = 0x00120085;  // ... and FILE_ADD_SUBDIRECTORY

[[noreturn]] void FailStorage(std::string_view text)
{
    throw WindowsPortableUserStorageError(text);
}

std::u16string WidenUtf8(std::string_view text)
{
    std::u16string out;
    rt::Utf8ToUtf16(text, out);
    return out;
}

bool IsDriveLetter(char16_t c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

OwnedHandle CreateExactUserObject(PlatformHandle parent, std::u16string_view name, std::uint32_t access,
    std::uint32_t share, std::uint32_t options, std::uint32_t attributes, const SidBytes& userSid,
    std::u16string_view userSidText, bool folder)
{
    if (userSid.empty() || !CurrentPlatform().isValidSid(userSid))
        FailStorage(folder ? "atomic directory user is invalid" : "atomic file user is invalid");
    const std::u16string sddl = BuildExactUserSddl(userSidText, folder);
    if (sddl.empty() || !CurrentPlatform().securityDescriptorFromSddl(sddl))
        FailStorage(folder ? "atomic directory security construction failed" : "atomic file security construction failed");
    OwnedHandle created = OpenRelativeNtFile(parent, name, access, share, pf::kNtFileCreate,
        folder ? (options | pf::kNtDirectoryFile) : options, attributes, sddl);
    ReadBackExactUserSecurity(created.PeekOwnedHandle(), userSid, folder);
    return created;
}

}  // namespace

WindowsPortableUserStorageError::WindowsPortableUserStorageError(std::string_view text)
    : std::runtime_error("portable exact-user storage: " + std::string(text))
{
}

OwnedHandle OpenLocalAppDataRoot(std::u16string* finalPath)
{
    platform::HelperPlatform& os = CurrentPlatform();
    const std::optional<std::u16string> known =
        os.knownFolderPathWithFlags(platform::KnownFolder::LocalAppData, platform::kKnownFolderFlagCreate);
    if (!known || known->empty())
        FailStorage("LocalAppData is unavailable");
    const std::u16string normal = LexicallyNormalWindowsPath(*known);
    if (normal.size() < 4 || !IsDriveLetter(normal[0]) || normal[1] != u':' || normal[2] != u'\\')
        FailStorage("LocalAppData is not on a fixed local volume");
    const std::u16string_view relative = std::u16string_view(normal).substr(3);

    std::vector<std::u16string_view> components;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= relative.size(); ++i) {
        if (i == relative.size() || relative[i] == u'\\' || relative[i] == u'/') {
            components.push_back(relative.substr(start, i - start));
            start = i + 1;
        }
    }

    OwnedHandle current(os.createFile(normal.substr(0, 3), kWalkAccess, pf::kShareAll, pf::kOpenExisting,
        pf::kFlagBackupSemantics | pf::kFlagOpenReparsePoint));
    if (!current.IsValidHandle())
        FailStorage("LocalAppData volume cannot open");
    const FileIdentity rootIdentity = QueryMutationObjectIdentity(current.PeekOwnedHandle());
    if (!rootIdentity.directory || (rootIdentity.attributes & pf::kAttributeReparsePoint))
        FailStorage("LocalAppData volume is not a plain directory");
    for (std::u16string_view component : components)
        if (component.empty() || component == u"." || component == u".." ||
            component.find_first_of(u"\\/") != std::u16string_view::npos)
            FailStorage("LocalAppData component is invalid");

    for (std::size_t i = 0; i < components.size(); ++i) {
        const bool last = i + 1 == components.size();
        OwnedHandle next = OpenRelativeNtFile(current.PeekOwnedHandle(), components[i], last ? kRootAccess : kWalkAccess,
            pf::kShareAll, pf::kNtFileOpen, pf::kNtSynchronousFolder, pf::kAttributeNormal);
        const FileIdentity identity = QueryMutationObjectIdentity(next.PeekOwnedHandle());
        if (!identity.directory || (identity.attributes & pf::kAttributeReparsePoint))
            FailStorage("LocalAppData ancestor is not plain");
        current = std::move(next);
    }

    std::u16string final;
    if (platform::QueryFinalPathName(os, current.PeekOwnedHandle(), final, 0x8000) != platform::FinalPathStatus::ok)
        FailStorage("final path is unavailable");
    const std::u16string finalNormal = LexicallyNormalWindowsPath(final);
    if (NormalizePathForComparison(normal) != NormalizePathForComparison(finalNormal))
        FailStorage("LocalAppData retained identity changed");
    if (finalPath)
        *finalPath = finalNormal;
    return current;
}

SidBytes SidFromString(std::u16string_view sidText)
{
    SidBytes sid;
    switch (SidBytesOfText(sidText, sid)) {
    case SidTextFailure::None:
        return sid;
    case SidTextFailure::Invalid:
        FailStorage("SID is invalid");
    case SidTextFailure::Copy:
        break;
    }
    FailStorage("SID copy failed");
}

std::u16string BuildExactUserSddl(std::u16string_view userSidText, bool folder)
{
    SidFromString(userSidText);
    const std::u16string sid(userSidText);
    const std::u16string inherit = folder ? u"OICI" : u"";
    return u"O:" + sid + u"G:" + sid + u"D:P(A;" + inherit + u";FA;;;" + sid + u")(A;" + inherit + u";FA;;;SY)";
}

OwnedHandle CreateExactUserDirectory(PlatformHandle parent, std::u16string_view name, std::uint32_t access,
    std::uint32_t share, std::uint32_t options, std::uint32_t attributes, const SidBytes& userSid,
    std::u16string_view userSidText)
{
    return CreateExactUserObject(parent, name, access, share, options, attributes, userSid, userSidText, true);
}

OwnedHandle CreateExactUserFile(PlatformHandle parent, std::u16string_view name, std::uint32_t access,
    std::uint32_t share, std::uint32_t options, std::uint32_t attributes, const SidBytes& userSid,
    std::u16string_view userSidText)
{
    return CreateExactUserObject(parent, name, access, share, options, attributes, userSid, userSidText, false);
}

void ReadBackExactUserSecurity(PlatformHandle object, const SidBytes& userSid, bool folder)
{
    const std::optional<platform::SecurityDescriptor> descriptor = CurrentPlatform().getSecurityInfo(object, false);
    if (!descriptor || !descriptor->owner || !descriptor->group || !descriptor->dacl)
        FailStorage("security descriptor readback failed");
    if (!descriptor->control)
        FailStorage("DACL control readback failed");
    std::vector<DaclEntryView> entries;
    for (const std::optional<platform::AccessControlEntry>& entry : *descriptor->dacl) {
        if (!entry)
            FailStorage("DACL is unreadable");
        if (entry->type != platform::ace::kAccessAllowed && entry->type != platform::ace::kAccessDenied)
            FailStorage("DACL contains unsupported ACE type");
        SidBytes sid;
        const std::u16string sidText = WidenUtf8(entry->sid);
        if (SidBytesOfText(sidText, sid) != SidTextFailure::None)
            FailStorage("SID conversion failed");
        entries.push_back(DaclEntryView{sidText, entry->mask, entry->flags, entry->type == platform::ace::kAccessAllowed});
    }
    const std::u16string group = WidenUtf8(*descriptor->group);
    const std::u16string owner = WidenUtf8(*descriptor->owner);
    SidBytes ignored;
    std::u16string user;
    if (SidBytesOfText(group, ignored) != SidTextFailure::None || SidBytesOfText(owner, ignored) != SidTextFailure::None ||
        !SidTextOfBytes(userSid, user))
        FailStorage("SID conversion failed");
    CheckExactUserDacl(user, owner, group, (*descriptor->control & platform::kSeDaclProtected) != 0, kExactUserMask,
        folder ? 0x03 : 0x00, entries);
}

void CheckExactUserDacl(std::u16string_view user, std::u16string_view owner, std::u16string_view group,
    bool daclProtected, std::uint32_t expectedMask, std::uint8_t expectedFlags, const std::vector<DaclEntryView>& entries)
{
    const SidBytes userSid = SidFromString(user);
    const SidBytes ownerSid = SidFromString(owner);
    const SidBytes groupSid = SidFromString(group);
    if (!daclProtected || expectedMask == 0 || entries.size() != 2 || !SidsEqual(ownerSid, userSid) ||
        !SidsEqual(groupSid, userSid))
        FailStorage("owner, group, or protected DACL changed");
    SidBytes system;
    bool userSeen = false;
    bool systemSeen = false;
    for (const DaclEntryView& entry : entries) {
        const SidBytes sid = SidFromString(entry.sid);
        if (!entry.allowed || entry.mask != expectedMask || entry.flags != expectedFlags)
            FailStorage("DACL mask or flags changed");
        if (SidsEqual(sid, userSid)) {
            if (userSeen)
                FailStorage("user ACE is duplicated");
            userSeen = true;
            continue;
        }
        if (!IsLocalSystemSid(sid))
            FailStorage("DACL grants another principal");
        if (systemSeen)
            FailStorage("SYSTEM ACE is duplicated");
        systemSeen = true;
    }
}

}  // namespace palisor::helper
