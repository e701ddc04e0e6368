/*
 * Checks, compares, writes and reads the record that ties a helper executable to its policy file.
 * Writing and parsing both go through Validate, so a record that breaks a rule neither becomes
 * text nor comes out of it. Nothing here opens the files the paths name; the checks concern the
 * values alone.
 */
#include "install_helper/trust/helper_endpoint_record.h"

#include "install_helper/common/runtime_contract.h"
#include "install_helper/common/strict_utf.h"
#include "install_helper/json/canonical_json_writer.h"
#include "install_helper/json/strict_json_reader.h"
#include "install_helper/trust/helper_trust_errors.h"
#include "install_helper/trust/windows_path.h"

#include <array>

namespace palisor::helper {

namespace rt = palisor::runtime::internal;

namespace {

constexpr std::string_view kInvalid = "protected helper endpoint record is invalid";

// A path that normalisation would change is refused, not rewritten, so a stored path is already in
// its normal form.
bool IsNormalAbsolutePath(const std::u16string& path)
{
    return IsAbsoluteWindowsPath(path) && path == LexicallyNormalWindowsPath(path);
}

}  // namespace

void ThrowProtectedHelperLocatorError(std::string_view message)
{
    throw WindowsProtectedHelperLocatorError(std::string(message));
}

void HelperEndpointRecord::Validate() const
{
    // The file names are compared without ASCII case, so Quenlo.EXE passes, and both files must
    // sit in the same folder. Evaluation stops at the first broken rule, so a path is split into
    // folder and name only after it has proved absolute and normal. The error does not tell which
    // rule failed.
    const bool valid = schemaVersion == 1 && rt::ContractIdentifierPattern.matches(policyId) &&
        rt::ContractIdentifierPattern.matches(packageId) && rt::ContractIdentifierPattern.matches(helperServiceId) &&
        IsNormalAbsolutePath(helperPath) && EqualsIgnoringAsciiCase(WindowsFileName(helperPath), u"quenlo.exe") &&
        IsNormalAbsolutePath(policyPath) &&
        EqualsIgnoringAsciiCase(WindowsFileName(policyPath), u"palisor_helper_policy.json") &&
        NormalizePathForComparison(ParentWindowsPath(policyPath)) ==
            NormalizePathForComparison(ParentWindowsPath(helperPath)) &&
        rt::Sha256HexPattern.matches(helperSha256) && rt::Sha256HexPattern.matches(policySha256);
    if (!valid)
        ThrowProtectedHelperLocatorError(kInvalid);
}

bool HelperEndpointRecord::Equals(const HelperEndpointRecord& other) const
{
    // The hashes are compared as text, so the same digest in another letter case counts as
    // different. Neither record is validated here.
    return schemaVersion == other.schemaVersion && policyId == other.policyId && packageId == other.packageId &&
        helperServiceId == other.helperServiceId &&
        NormalizePathForComparison(helperPath) == NormalizePathForComparison(other.helperPath) &&
        NormalizePathForComparison(policyPath) == NormalizePathForComparison(other.policyPath) &&
        helperSha256 == other.helperSha256 && policySha256 == other.policySha256;
}

std::string SerializeEndpointRecord(const HelperEndpointRecord& record)
{
    record.Validate();
    std::string helperPath;
    std::string policyPath;
    // A UTF-16 string can hold a lone surrogate, which has no UTF-8 form; such a path is refused.
    if (rt::Utf16ToUtf8(record.helperPath, helperPath) != rt::UtfStatus::Ok ||
        rt::Utf16ToUtf8(record.policyPath, policyPath) != rt::UtfStatus::Ok)
        ThrowProtectedHelperLocatorError(kInvalid);
    // These names must match kMembers in ParseEndpointRecord. A new field needs a change in both
    // places, and in Validate and Equals.
    rt::JsonObject members;
    members.emplace("helperPath", rt::JsonValue::MakeString(helperPath));
    members.emplace("helperServiceId", rt::JsonValue::MakeString(record.helperServiceId));
    members.emplace("helperSha256", rt::JsonValue::MakeString(record.helperSha256));
    members.emplace("packageId", rt::JsonValue::MakeString(record.packageId));
    members.emplace("policyId", rt::JsonValue::MakeString(record.policyId));
    members.emplace("policyPath", rt::JsonValue::MakeString(policyPath));
    members.emplace("policySha256", rt::JsonValue::MakeString(record.policySha256));
    members.emplace("schemaVersion", rt::JsonValue::MakeInteger(record.schemaVersion));
    return rt::SerializeCanonicalJson(rt::JsonValue::MakeObject(std::move(members)));
}

HelperEndpointRecord ParseEndpointRecord(std::string_view bytes)
{
    static constexpr std::array<std::string_view, 8> kMembers = {"helperPath", "helperServiceId", "helperSha256",
        "packageId", "policyId", "policyPath", "policySha256", "schemaVersion"};
    try {
        const rt::JsonValue value = rt::ParseStrictJson(bytes);
        // Text that parses but differs from its own re-serialisation is refused, so a given record
        // has a single accepted byte form.
        if (rt::SerializeCanonicalJson(value) != bytes)
            ThrowProtectedHelperLocatorError("protected helper endpoint record is not canonical JSON");
        const rt::JsonObject& members = value.AsObject();
        // The count and the lookups together demand the exact set: seven known names plus an
        // unknown one reach the count of eight but fail a lookup.
        bool same = members.size() == kMembers.size();
        for (std::string_view name : kMembers)
            same = same && members.find(name) != members.end();
        if (!same)
            ThrowProtectedHelperLocatorError("protected helper endpoint fields changed");
        HelperEndpointRecord record;
        record.schemaVersion = value.At("schemaVersion").AsInteger();
        record.policyId = value.At("policyId").AsString();
        record.packageId = value.At("packageId").AsString();
        record.helperServiceId = value.At("helperServiceId").AsString();
        record.helperSha256 = value.At("helperSha256").AsString();
        record.policySha256 = value.At("policySha256").AsString();
        if (rt::Utf8ToUtf16(value.At("helperPath").AsString(), record.helperPath) != rt::UtfStatus::Ok ||
            rt::Utf8ToUtf16(value.At("policyPath").AsString(), record.policyPath) != rt::UtfStatus::Ok)
            ThrowProtectedHelperLocatorError(kInvalid);
        record.Validate();
        return record;
    } catch (const WindowsProtectedHelperLocatorError&) {
        // This handler and the next come before the general one so that the specific messages
        // above survive and running out of memory is not reported as an invalid record.
        throw;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        ThrowProtectedHelperLocatorError(kInvalid);
    }
}

}  // namespace palisor::helper
