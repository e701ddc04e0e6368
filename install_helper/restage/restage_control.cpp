/*
 * Names the files of a restage, makes its nonce, and writes and reads back the JSON record that
 * ties a transaction to that nonce. WriteRestageControl fills a ".next" file, flushes it and
 * renames it to the name RestageControlName gives, so that name appears only once whole contents
 * stand behind it. ReadRestageControl opens the same name, checks the object before reading a
 * byte, and leaves the text to ParseRestageControl. Both hand their open handle to the caller, who
 * thereby keeps the record held. Failures are thrown; a missing record alone is an empty result.
 */
#include "install_helper/restage/restage_control.h"

#include "install_helper/common/runtime_contract.h"
#include "install_helper/files/relative_file_operations.h"
#include "install_helper/json/canonical_json_writer.h"
#include "install_helper/json/json_value.h"
#include "install_helper/json/strict_json_reader.h"
#include "install_helper/platform/helper_platform.h"
#include "install_helper/restage/archive_restage_error.h"
#include "install_helper/restage/restage_support.h"

#include <algorithm>
#include <array>
#include <vector>

namespace palisor::helper {

namespace ri = palisor::runtime::internal;
namespace pf = platform::file;

namespace {

constexpr std::uint32_t kCandidateAccess = 0xC01F0080;
constexpr std::uint32_t kReadAccess = 0x80130080;
constexpr std::size_t kReadBlock = 4096;

// The parser compares the object's size with this list and then looks up each name, so seven hits
// among seven members leave no room for an unknown one.
constexpr std::array<std::string_view, 7> kMembers{"artifactSha256", "authority", "descriptorSha256", "nonce",
    "packageId", "schemaVersion", "transactionId"};

std::u16string Wide(std::string_view text)
{
    return Utf8ToUtf16(text);
}

// Called while an exception is in flight, so errors of the deletion and the flush are swallowed;
// one escaping here would replace the exception the writer rethrows. Deleting by handle reaches
// the file under either name, before or after the rename. The handle is closed ahead of the flush
// because a deletion set through a Windows handle ordinarily completes at the close.
void DiscardControlCandidate(OwnedHandle& handle, PlatformHandle parent)
{
    try {
        DeleteByExactHandle(handle.PeekOwnedHandle());
    } catch (...) {
    }
    handle.CloseOwnedHandle();
    try {
        FlushContainingDirectory(parent);
    } catch (...) {
    }
}

void Fault(WindowsTransactionFaultInjector* hook, int point)
{
    if (hook)
        hook->OnFaultPoint(point);
}

}  // namespace

// Depends on the transaction id alone, so a later run can find the record without knowing the
// nonce; the record then supplies the nonce for the other two names.
std::u16string RestageControlName(std::string_view transactionId)
{
    return u".palisor-" + Wide(transactionId) + u".restage.json";
}

std::u16string RetainedArchiveName(std::string_view nonce)
{
    return u".palisor-restage-" + Wide(nonce) + u".zip";
}

std::u16string RestageRootName(std::string_view nonce)
{
    return u"palisor_stage_" + Wide(nonce);
}

std::string NewRestageNonce()
{
    platform::HelperPlatform& os = platform::CurrentPlatform();
    std::array<std::uint8_t, 16> guid{};
    if (!os.coCreateGuid(guid))
        ThrowArchiveRestageError("restage nonce generation failed");
    std::array<char16_t, 64> buffer{};
    // StringFromGUID2 counts the terminating null: 36 characters, two braces and the null make 39.
    if (os.stringFromGuid2(guid, buffer.data(), static_cast<int>(buffer.size())) != 39)
        ThrowArchiveRestageError("restage nonce encoding failed");
    // Starts at index 1 to skip the opening brace; 32 hex digits and four hyphens make 36.
    std::u16string text(buffer.data() + 1, 36);
    // StringFromGUID2 writes upper-case hex, which the UUID pattern refuses. 'A' (0x41) + 0x20 is
    // 'a' (0x61); digits and hyphens stay as they are.
    for (char16_t& unit : text)
        if (unit >= u'A' && unit <= u'Z')
            unit = static_cast<char16_t>(unit + 0x20);
    std::string nonce = Utf16ToUtf8(text);
    if (!ri::MatchUuidV4Pattern(nonce))
        ThrowArchiveRestageError("restage nonce is not UUIDv4");
    return nonce;
}

std::string SerializeRestageControl(const RestageControlRecord& record)
{
    ri::JsonObject members;
    members.emplace("artifactSha256", ri::JsonValue::MakeString(record.artifactSha256));
    members.emplace("authority", ri::JsonValue::MakeString(record.authority));
    members.emplace("descriptorSha256", ri::JsonValue::MakeString(record.descriptorSha256));
    members.emplace("nonce", ri::JsonValue::MakeString(record.nonce));
    members.emplace("packageId", ri::JsonValue::MakeString(record.packageId));
    members.emplace("schemaVersion", ri::JsonValue::MakeInteger(1));
    members.emplace("transactionId", ri::JsonValue::MakeString(record.transactionId));
    return ri::SerializeCanonicalJson(ri::JsonValue::MakeObject(std::move(members)));
}

RestageControlRecord ParseRestageControl(std::string_view text)
{
    const ri::JsonValue value = ri::ParseStrictJson(text);
    const ri::JsonObject& object = value.AsObject();
    // Serializing the parsed value again and comparing texts refuses every other spelling of the
    // same data, such as a trailing newline. Size and names are settled before the version is
    // fetched, so a record without schemaVersion gets this message.
    if (ri::SerializeCanonicalJson(value) != text || object.size() != kMembers.size() ||
        !std::all_of(kMembers.begin(), kMembers.end(), [&](std::string_view key) { return object.count(std::string(key)); }) ||
        value.At("schemaVersion").AsInteger() != 1)
        ThrowArchiveRestageError("restage control record is not canonical schema v1");
    RestageControlRecord record;
    record.transactionId = value.At("transactionId").AsString();
    record.nonce = value.At("nonce").AsString();
    record.packageId = value.At("packageId").AsString();
    record.descriptorSha256 = value.At("descriptorSha256").AsString();
    record.artifactSha256 = value.At("artifactSha256").AsString();
    record.authority = value.At("authority").AsString();
    // Checks the form of the fields only. Comparing them with an expected transaction, package or
    // artifact is left to the caller.
    if (!ri::MatchUuidV4Pattern(record.transactionId) || !ri::MatchUuidV4Pattern(record.nonce) ||
        record.packageId.empty() || !ri::MatchSha256HexPattern(record.descriptorSha256) ||
        !ri::MatchSha256HexPattern(record.artifactSha256) ||
        (record.authority != "installerProtected" && record.authority != "portableExactCaller"))
        ThrowArchiveRestageError("restage control authority binding is invalid");
    return record;
}

OwnedHandle WriteRestageControl(PlatformHandle parent, const RestageControlRecord& record, RestageAuthority authority,
    PlatformHandle callerProcess, const RestageSecurityDescriptor& descriptor, WindowsTransactionFaultInjector* faultHook)
{
    const std::u16string name = RestageControlName(record.transactionId);
    // Stays outside the try block: if the create fails, for instance because a ".next" file
    // already exists, this call owns no file and must delete none.
    OwnedHandle handle = OpenRelativeNtFile(parent, name + u".next", kCandidateAccess, 0, pf::kNtFileCreate,
        pf::kNtSynchronousWriteThroughFile, pf::kAttributeHidden, descriptor.Sddl());
    try {
        Fault(faultHook, restage_control_point::kCandidateCreated);
        CheckRestageSecurity(handle.PeekOwnedHandle(), authority, callerProcess);
        platform::HelperPlatform& os = platform::CurrentPlatform();
        const std::string text = SerializeRestageControl(record);
        // A write may take fewer bytes than offered: of 700 bytes, 300 written leaves 400 to offer
        // from offset 300. Zero written counts as failure, or the loop would not end.
        for (std::size_t done = 0; done < text.size();) {
            const std::uint32_t piece = static_cast<std::uint32_t>(std::min<std::size_t>(text.size() - done, 0xFFFFFFFFu));
            std::uint32_t written = 0;
            if (!os.writeFile(handle.PeekOwnedHandle(), reinterpret_cast<const std::uint8_t*>(text.data() + done), piece,
                    written) ||
                written == 0)
                ThrowArchiveRestageError("restage control write failed");
            done += written;
        }
        if (!os.setEndOfFile(handle.PeekOwnedHandle()) || !os.flushFileBuffers(handle.PeekOwnedHandle()))
            ThrowArchiveRestageError("restage control durability flush failed");
        Fault(faultHook, restage_control_point::kCandidateFlushed);
        // A record already under the final name makes the write fail instead of being replaced;
        // the cleanup then removes just this candidate.
        RenameByHandle(handle.PeekOwnedHandle(), parent, name, false);
        Fault(faultHook, restage_control_point::kRecordRenamed);
        FlushContainingDirectory(parent);
    } catch (...) {
        DiscardControlCandidate(handle, parent);
        throw;
    }
    return handle;
}

std::optional<RestageControlReading> ReadRestageControl(
    PlatformHandle parent, std::string_view transactionId, RestageAuthority authority, PlatformHandle callerProcess)
{
    const std::u16string name = RestageControlName(transactionId);
    // Absence is settled before the open, so an open that fails because the writer still holds the
    // file throws instead of passing for "no record".
    if (!RelativeFileExists(parent, name))
        return std::nullopt;
    RestageControlReading reading;
    reading.handle = OpenRelativeNtFile(parent, name, kReadAccess, 0, pf::kNtFileOpen, pf::kNtSynchronousFile, pf::kAttributeNormal);
    CheckRestageSecurity(reading.handle.PeekOwnedHandle(), authority, callerProcess);
    RejectAlternateDataStreams(reading.handle.PeekOwnedHandle());
    platform::HelperPlatform& os = platform::CurrentPlatform();
    // The loop reads from the handle's current position, so the start is set here and not assumed
    // after the checks.
    if (!os.setFilePointer(reading.handle.PeekOwnedHandle(), 0))
        ThrowArchiveRestageError("restage control read seek failed");
    std::string text;
    std::vector<std::uint8_t> block(kReadBlock);
    for (;;) {
        std::uint32_t read = 0;
        if (!os.readFile(reading.handle.PeekOwnedHandle(), block.data(), static_cast<std::uint32_t>(block.size()), read))
            ThrowArchiveRestageError("restage control read failed");
        if (read == 0)
            break;
        // Tested before the append, so the text cannot outgrow the limit: a file of exactly 65536
        // bytes passes, and one more byte throws.
        if (text.size() + read > kRestageControlSizeLimit)
            ThrowArchiveRestageError("restage control exceeds size limit");
        text.append(reinterpret_cast<const char*>(block.data()), read);
    }
    reading.record = ParseRestageControl(text);
    return reading;
}

}  // namespace palisor::helper
