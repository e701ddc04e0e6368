#include "install_helper/portable/portable_transaction_index.h"

#include "install_helper/common/runtime_contract.h"
#include "install_helper/files/file_identity.h"
#include "install_helper/files/relative_file_operations.h"
#include "install_helper/platform/helper_platform.h"
#include "install_helper/portable/exact_user_storage.h"
#include "install_helper/portable/portable_index_text.h"
#include "install_helper/portable/portable_record_rules.h"

#include <array>

namespace palisor::helper {

namespace rt = palisor::runtime::internal;
namespace pf = platform::file;
using platform::CurrentPlatform;

namespace {

constexpr std::uint32_t kIndexFolderAccess = 0x00130087;
constexpr std::uint32_t kIndexFolderReadAccess = 0x00120081;
constexpr std::uint32_t kCandidateReadAccess = 0x80120080;
constexpr std::uint32_t kCandidateWriteAccess = 0xC01F0080;
constexpr std::uint32_t kCandidateOptions = 0x62;

void AddItem(std::string& material, std::string_view value)
{
    material += std::to_string(value.size());
    material += ':';
    material += value;
    material += '\n';
}

void AddCount(std::string& material, std::size_t count)
{
    AddItem(material, std::to_string(count));
}

void RequireFolder(PlatformHandle handle)
{
    if (!QueryMutationObjectIdentity(handle).directory)
        ThrowPortableIndexError("index component is not a directory");
}

OwnedHandle OpenIndexPath(PlatformHandle parent, std::u16string_view name, std::uint32_t disposition,
    const SidBytes& userSid, bool writeAccess)
{
    const std::uint32_t access = (disposition != 1 || writeAccess) ? kIndexFolderAccess : kIndexFolderReadAccess;
    OwnedHandle folder =
        OpenRelativeNtFile(parent, name, access, pf::kShareAll, pf::kNtFileOpen, pf::kNtSynchronousFolder, pf::kAttributeNormal);
    RequireFolder(folder.PeekOwnedHandle());
    ReadBackExactUserSecurity(folder.PeekOwnedHandle(), userSid, true);
    return folder;
}

OwnedHandle CreateIndexPath(
    PlatformHandle parent, std::u16string_view name, const SidBytes& userSid, std::u16string_view userSidText)
{
    OwnedHandle folder = CreateExactUserDirectory(
        parent, name, kIndexFolderAccess, pf::kShareAll, pf::kNtSynchronousFolder, pf::kAttributeHidden, userSid, userSidText);
    RequireFolder(folder.PeekOwnedHandle());
    ReadBackExactUserSecurity(folder.PeekOwnedHandle(), userSid, true);
    FlushContainingDirectory(parent);
    return folder;
}

void Discard(DurableCandidate& candidate, PlatformHandle folder)
{
    DeleteByExactHandle(candidate.handle.PeekOwnedHandle());
    candidate.handle.CloseOwnedHandle();
    FlushContainingDirectory(folder);
}

[[noreturn]] void Unsafe()
{
    ThrowPortableIndexError("durable record crash state is unsafe or corrupt");
}

const std::u16string_view kRecordCurrent = u"record.json";
const std::u16string_view kRecordCandidate = u"record.next";
const std::u16string_view kClaimCurrent = u"resolver_claim.json";
const std::u16string_view kClaimCandidate = u"resolver_claim.next";

}  // namespace

OwnedHandle OpenIndexDirectory(PlatformHandle parent, std::u16string_view name, std::uint32_t disposition,
    const SidBytes& userSid, std::u16string_view userSidText, bool writeAccess)
{
    if (disposition < 1 || disposition > 3)
        ThrowPortableIndexError("index directory disposition is invalid");
    const bool exists = RelativeFileExists(parent, name);
    if (disposition == 1)
        return exists ? OpenIndexPath(parent, name, disposition, userSid, writeAccess) : OwnedHandle();
    if (disposition == 2) {
        if (exists)
            ThrowPortableIndexError("index component already exists");
        return CreateIndexPath(parent, name, userSid, userSidText);
    }
    if (exists) {
        try {
            return OpenIndexPath(parent, name, disposition, userSid, writeAccess);
        } catch (...) {
            if (RelativeFileExists(parent, name))
                throw;
        }
        return CreateIndexPath(parent, name, userSid, userSidText);
    }
    try {
        return CreateIndexPath(parent, name, userSid, userSidText);
    } catch (...) {
        // Another process made it first: take the one it made.
        if (!RelativeFileExists(parent, name))
            throw;
    }
    return OpenIndexPath(parent, name, disposition, userSid, writeAccess);
}

DurableCandidate ReadDurableCandidate(PlatformHandle folder, std::u16string_view name, std::size_t byteLimit,
    const SidBytes& userSid, bool forDelete, const DurableValidator& validator)
{
    DurableCandidate candidate;
    if (!RelativeFileExists(folder, name))
        return candidate;
    try {
        candidate.handle = OpenRelativeNtFile(folder, name, kCandidateReadAccess | (forDelete ? platform::access::kDelete : 0),
            forDelete ? 0 : 5, pf::kNtFileOpen, 0x60, pf::kAttributeNormal);
        ReadBackExactUserSecurity(candidate.handle.PeekOwnedHandle(), userSid, false);
    } catch (const std::exception&) {
        candidate.handle.CloseOwnedHandle();
        candidate.state = DurableCandidateState::Unreadable;
        return candidate;
    }
    platform::HelperPlatform& os = CurrentPlatform();
    if (!os.setFilePointer(candidate.handle.PeekOwnedHandle(), 0))
        ThrowPortableIndexError("record seek failed");
    std::array<std::uint8_t, 4096> block{};
    for (;;) {
        std::uint32_t read = 0;
        if (!os.readFile(candidate.handle.PeekOwnedHandle(), block.data(), static_cast<std::uint32_t>(block.size()), read))
            ThrowPortableIndexError("record read failed");
        if (read == 0)
            break;
        if (candidate.text.size() + read > byteLimit)
            ThrowPortableIndexError("record exceeds size limit");
        candidate.text.append(reinterpret_cast<const char*>(block.data()), read);
    }
    if (candidate.text.empty()) {
        candidate.state = DurableCandidateState::Empty;
        return candidate;
    }
    try {
        validator(candidate.text);
        candidate.state = DurableCandidateState::Valid;
    } catch (const std::exception&) {
        candidate.state = DurableCandidateState::Corrupt;
    }
    return candidate;
}

std::optional<std::string> ReadDurablePair(PlatformHandle folder, std::u16string_view currentName,
    std::u16string_view candidateName, std::size_t byteLimit, const SidBytes& userSid, const DurableValidator& validator,
    const DurableDecider& decider)
{
    using State = DurableCandidateState;
    DurableCandidate current = ReadDurableCandidate(folder, currentName, byteLimit, userSid, false, validator);
    DurableCandidate next = ReadDurableCandidate(folder, candidateName, byteLimit, userSid, true, validator);
    if (current.state == State::Unreadable || next.state == State::Unreadable || current.state == State::Empty ||
        current.state == State::Corrupt)
        Unsafe();
    if (current.state == State::Valid) {
        if (next.state == State::Absent)
            return current.text;
        if (next.state == State::Empty || next.state == State::Corrupt) {
            Discard(next, folder);
            return current.text;
        }
        if (decider(current.text, next.text) == WindowsPortableValidPairDecision::NotForward)
            ThrowPortableIndexError("durable record valid pair is not a forward transition");
    } else {  // no current file
        if (next.state == State::Absent)
            return std::nullopt;
        if (next.state == State::Empty) {
            Discard(next, folder);
            return std::nullopt;
        }
        if (next.state == State::Corrupt)
            Unsafe();
    }
    // Promote the complete, forward candidate.
    const std::string kept = next.text;
    const bool replace = current.state != State::Absent;
    current.handle.CloseOwnedHandle();
    RenameByHandle(next.handle.PeekOwnedHandle(), folder, currentName, replace);
    next.handle.CloseOwnedHandle();
    FlushContainingDirectory(folder);
    const std::optional<std::string> settled =
        ReadDurablePair(folder, currentName, candidateName, byteLimit, userSid, validator, decider);
    if (!settled || *settled != kept)
        ThrowPortableIndexError("promoted crash record readback changed");
    return settled;
}

void WriteDurablePair(PlatformHandle folder, std::u16string_view currentName, std::u16string_view candidateName,
    std::string_view text, std::size_t byteLimit, const SidBytes& userSid, std::u16string_view userSidText,
    const DurableValidator& validator, const DurableDecider& decider, WindowsPortableTransactionStoreFaultInjector& faults)
{
    if (text.empty() || text.size() > byteLimit)
        ThrowPortableIndexError("record length is invalid");
    validator(text);
    const std::optional<std::string> settled =
        ReadDurablePair(folder, currentName, candidateName, byteLimit, userSid, validator, decider);
    if (settled && decider(*settled, text) == WindowsPortableValidPairDecision::NotForward)
        ThrowPortableIndexError("durable record update is not a forward transition");
    OwnedHandle candidate = CreateExactUserFile(folder, candidateName, kCandidateWriteAccess, 5, kCandidateOptions,
        pf::kAttributeHidden, userSid, userSidText);
    faults.OnFaultPoint(1);
    platform::HelperPlatform& os = CurrentPlatform();
    std::uint32_t written = 0;
    if (!os.writeFile(candidate.PeekOwnedHandle(), reinterpret_cast<const std::uint8_t*>(text.data()),
            static_cast<std::uint32_t>(text.size()), written) ||
        written != text.size() || !os.flushFileBuffers(candidate.PeekOwnedHandle()))
        ThrowPortableIndexError("record durable write failed");
    faults.OnFaultPoint(2);
    RenameByHandle(candidate.PeekOwnedHandle(), folder, currentName, true);
    faults.OnFaultPoint(3);
    candidate.CloseOwnedHandle();
    FlushContainingDirectory(folder);
    const std::optional<std::string> stored =
        ReadDurablePair(folder, currentName, candidateName, byteLimit, userSid, validator, decider);
    if (!stored || *stored != text)
        ThrowPortableIndexError("record durable readback changed");
}

std::string IndexBindingMaterial(const HelperPolicy& policy)
{
    std::string material = "portable-index-generation-v2\n";
    for (const std::string* field : {&policy.policyId, &policy.applicationPackageId, &policy.helperServiceId,
             &policy.applicationSignerKind, &policy.applicationSignerValue, &policy.helperSignerKind,
             &policy.helperSignerValue, &policy.helperSha256})
        AddItem(material, *field);
    AddItem(material, std::to_string(policy.minimumHelperProtocolVersion));
    AddCount(material, policy.installRoots.size());
    for (const std::u16string& root : policy.installRoots)
        AddItem(material, WideToUtf8(root));
    AddCount(material, policy.allowedTargetClasses.size());
    for (const std::string& targetClass : policy.allowedTargetClasses)
        AddItem(material, targetClass);
    AddCount(material, policy.releaseRootPublicKeys.size());
    for (const auto& key : policy.releaseRootPublicKeys) {
        AddItem(material, key.keyId);
        AddItem(material, key.algorithm);
        AddItem(material, key.publicKeyBase64);
    }
    AddCount(material, policy.allowedStrategies.size());
    for (const auto& strategy : policy.allowedStrategies) {
        AddItem(material, strategy.strategy);
        AddItem(material, strategy.provider);
    }
    return material;
}

std::string IndexBindingSha256(const HelperPolicy& policy)
{
    if (!policy.portable)
        ThrowPortableIndexError("binding policy is not portable");
    return IndexSha256Hex(IndexBindingMaterial(policy));
}

SidBytes ProcessUserSid(PlatformHandle process)
{
    SidBytes sid;
    switch (ReadProcessUserSid(process, sid)) {
    case ProcessSidFailure::None:
        return sid;
    case ProcessSidFailure::Token:
        ThrowPortableIndexError("process token is unavailable");
    case ProcessSidFailure::Size:
        ThrowPortableIndexError("process SID size is unavailable");
    case ProcessSidFailure::Read:
        ThrowPortableIndexError("process SID is unavailable");
    case ProcessSidFailure::Invalid:
        ThrowPortableIndexError("process SID is invalid");
    case ProcessSidFailure::Copy:
        break;
    }
    ThrowPortableIndexError("process SID copy failed");
}

void RequireCallerIsCurrentUser(PlatformHandle callerProcess, const SidBytes& userSid)
{
    if (!OwnedHandle::IsValidHandleValue(callerProcess))
        return;
    if (!SidsEqual(ProcessUserSid(callerProcess), userSid))
        ThrowPortableIndexError("caller token is not the current user");
}

PortableTransactionIndex::PortableTransactionIndex(const HelperPolicy& policy, PlatformHandle callerProcess, bool create,
    WindowsPortableTransactionStoreFaultInjector* faultInjector)
    : m_policy(policy), m_faultInjector(faultInjector ? faultInjector : &m_ownFaultInjector)
{
    m_userSid = ProcessUserSid(CurrentPlatform().currentProcess());
    if (!SidTextOfBytes(m_userSid, m_userSidString))
        ThrowPortableIndexError("user SID conversion failed");
    if (!m_policy.portable)
        ThrowPortableIndexError("policy is not portable");
    RequireCallerIsCurrentUser(callerProcess, m_userSid);
    OwnedHandle localAppData = OpenLocalAppDataRoot();
    const std::uint32_t disposition = create ? 3 : 1;
    m_rootFolder = OpenIndexDirectory(localAppData.PeekOwnedHandle(), kPortableIndexRootName, disposition, m_userSid,
        m_userSidString, false);
    if (!m_rootFolder.IsValidHandle())
        return;
    if (create)
        FlushContainingDirectory(localAppData.PeekOwnedHandle());
    m_generationFolder = OpenIndexDirectory(m_rootFolder.PeekOwnedHandle(), Utf8ToWide(IndexBindingSha256(m_policy)),
        disposition, m_userSid, m_userSidString, false);
    if (m_generationFolder.IsValidHandle() && create)
        FlushContainingDirectory(m_rootFolder.PeekOwnedHandle());
}

OwnedHandle PortableTransactionIndex::OpenTransactionDirectory(const std::string& transactionId, bool create)
{
    if (!rt::MatchUuidV4Pattern(transactionId))
        ThrowPortableIndexError("transaction ID is invalid");
    if (!m_generationFolder.IsValidHandle())
        return OwnedHandle();
    return OpenIndexDirectory(m_generationFolder.PeekOwnedHandle(), Utf8ToWide(transactionId), create ? 2 : 1, m_userSid,
        m_userSidString, true);
}

std::optional<std::string> PortableTransactionIndex::readPair(const std::string& transactionId, bool claim)
{
    OwnedHandle folder = OpenTransactionDirectory(transactionId, false);
    if (!folder.IsValidHandle())
        return std::nullopt;
    return readPairIn(folder.PeekOwnedHandle(), transactionId, claim);
}

std::optional<std::string> PortableTransactionIndex::readPairIn(
    PlatformHandle folder, const std::string& transactionId, bool claim)
{
    if (claim)
        return ReadDurablePair(folder, kClaimCurrent, kClaimCandidate, kResolverClaimByteLimit, m_userSid,
            [&](std::string_view text) { ValidatePortableResolverClaim(transactionId, text); },
            [&](std::string_view current, std::string_view successor) {
                return IsForwardClaimTransition(MakePortableClaimView(transactionId, current),
                           MakePortableClaimView(transactionId, successor))
                    ? WindowsPortableValidPairDecision::Forward
                    : WindowsPortableValidPairDecision::NotForward;
            });
    return ReadDurablePair(folder, kRecordCurrent, kRecordCandidate, kRecordByteLimit, m_userSid,
        [&](std::string_view text) { ValidatePortableRecord(m_policy, transactionId, text); },
        [&](std::string_view current, std::string_view successor) {
            return IsForwardRecordTransition(MakePortableRecordView(m_policy, transactionId, current),
                       MakePortableRecordView(m_policy, transactionId, successor))
                ? WindowsPortableValidPairDecision::Forward
                : WindowsPortableValidPairDecision::NotForward;
        });
}

void PortableTransactionIndex::writePair(
    PlatformHandle folder, const std::string& transactionId, const std::string& text, bool claim)
{
    if (claim) {
        WriteDurablePair(folder, kClaimCurrent, kClaimCandidate, text, kResolverClaimByteLimit, m_userSid, m_userSidString,
            [&](std::string_view value) { ValidatePortableResolverClaim(transactionId, value); },
            [&](std::string_view current, std::string_view successor) {
                return IsForwardClaimTransition(MakePortableClaimView(transactionId, current),
                           MakePortableClaimView(transactionId, successor))
                    ? WindowsPortableValidPairDecision::Forward
                    : WindowsPortableValidPairDecision::NotForward;
            },
            *m_faultInjector);
        return;
    }
    WriteDurablePair(folder, kRecordCurrent, kRecordCandidate, text, kRecordByteLimit, m_userSid, m_userSidString,
        [&](std::string_view value) { ValidatePortableRecord(m_policy, transactionId, value); },
        [&](std::string_view current, std::string_view successor) {
            return IsForwardRecordTransition(MakePortableRecordView(m_policy, transactionId, current),
                       MakePortableRecordView(m_policy, transactionId, successor))
                ? WindowsPortableValidPairDecision::Forward
                : WindowsPortableValidPairDecision::NotForward;
        },
        *m_faultInjector);
}

void PortableTransactionIndex::CreateRecord(const std::string& transactionId, const std::string& recordText)
{
    OwnedHandle folder = OpenTransactionDirectory(transactionId, true);
    if (!folder.IsValidHandle())
        ThrowPortableIndexError("transaction directory is unavailable");
    m_faultInjector->OnFaultPoint(0);
    if (RelativeFileExists(folder.PeekOwnedHandle(), kRecordCurrent))
        ThrowPortableIndexError("transaction ID already exists");
    writePair(folder.PeekOwnedHandle(), transactionId, recordText, false);
    FlushContainingDirectory(m_generationFolder.PeekOwnedHandle());
}

std::optional<std::string> PortableTransactionIndex::ReadRecord(const std::string& transactionId)
{
    return readPair(transactionId, false);
}

void PortableTransactionIndex::UpdateRecord(const std::string& transactionId, const std::string& recordText)
{
    OwnedHandle folder = OpenTransactionDirectory(transactionId, false);
    if (!folder.IsValidHandle() || !readPairIn(folder.PeekOwnedHandle(), transactionId, false))
        ThrowPortableIndexError("transaction record is unavailable");
    writePair(folder.PeekOwnedHandle(), transactionId, recordText, false);
}

std::optional<std::string> PortableTransactionIndex::ReadResolverClaim(const std::string& transactionId)
{
    return readPair(transactionId, true);
}

void PortableTransactionIndex::WriteResolverClaim(const std::string& transactionId, const std::string& claimText)
{
    OwnedHandle folder = OpenTransactionDirectory(transactionId, false);
    if (!folder.IsValidHandle())
        ThrowPortableIndexError("resolver transaction is unavailable");
    writePair(folder.PeekOwnedHandle(), transactionId, claimText, true);
}

PortableTransactionStoreFactory MakePortableTransactionStoreFactory()
{
    return [](const HelperPolicy& policy, PlatformHandle callerProcess, bool create) {
        return std::unique_ptr<WindowsPortableTransactionStore>(
            std::make_unique<PortableTransactionIndex>(policy, callerProcess, create));
    };
}

}  // namespace palisor::helper
