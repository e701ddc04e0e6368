#include "install_helper/release/stage_provenance.h"

#include "install_helper/common/hex_encode.h"
#include "install_helper/common/runtime_contract.h"
#include "install_helper/common/strict_utf.h"
#include "install_helper/json/canonical_json_writer.h"
#include "install_helper/json/strict_json_reader.h"
#include "install_helper/trust/windows_path.h"

#include <stdexcept>

namespace palisor::helper {

namespace rt = palisor::runtime::internal;

namespace {

constexpr std::string_view kStageFolderPrefix = "palisor_stage_";

bool IsAsciiLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

void CheckPortableRelativePath(std::string_view text, std::string_view label)
{
    const auto fail = [&] { throw std::runtime_error("Invalid " + std::string(label) + "."); };
    if (text.empty() || text.front() == '/' || text.back() == '/' || text.find('\\') != std::string_view::npos)
        fail();
    if (text.size() >= 2 && IsAsciiLetter(text[0]) && text[1] == ':')
        fail();
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find('/', start), text.size());
        const std::string_view component = text.substr(start, end - start);
        if (component.empty() || component == "." || component == "..")
            fail();
        start = end + 1;
    }
}

bool IsLowercaseUuidV4(std::string_view text)
{
    return rt::MatchUuidV4Pattern(text);
}

StageProvenance ParseStageProvenance(const rt::JsonValue& marker)
{
    if (marker.At("schemaVersion").AsInteger() != 1)
        throw std::runtime_error("Unsupported stage provenance schema.");
    StageProvenance provenance;
    provenance.nonce = marker.At("nonce").AsString();
    provenance.packageId = marker.At("packageId").AsString();
    provenance.descriptorSha256 = marker.At("descriptorSha256").AsString();
    provenance.artifactSha256 = marker.At("artifactSha256").AsString();
    if (!IsLowercaseUuidV4(provenance.nonce) || provenance.packageId.empty() ||
        !rt::MatchSha256HexPattern(provenance.descriptorSha256) || !rt::MatchSha256HexPattern(provenance.artifactSha256))
        throw std::runtime_error("Stage provenance identity is invalid.");

    for (const rt::JsonValue& item : marker.At("entries").AsArray()) {
        StageInventoryEntry entry;
        entry.path = item.At("path").AsString();
        entry.kind = item.At("kind").AsString();
        const std::int64_t length = item.At("length").AsInteger();
        CheckPortableRelativePath(entry.path, "provenance path");
        if (!provenance.entries.empty() && !(provenance.entries.back().path < entry.path))
            throw std::runtime_error("Stage provenance entries are not unique and sorted.");
        if (entry.kind == "file") {
            entry.sha256 = item.At("sha256").AsString();
            if (length < 0 || !rt::MatchSha256HexPattern(entry.sha256) || item.Find("target"))
                throw std::runtime_error("Stage provenance file entry is invalid.");
        } else if (entry.kind == "directory") {
            if (length != 0 || item.Find("sha256") || item.Find("target"))
                throw std::runtime_error("Stage provenance directory entry is invalid.");
        } else if (entry.kind == "symlink") {
            entry.target = item.At("target").AsString();
            CheckPortableRelativePath(entry.target, "symlink target");
            if (length != 0 || item.Find("sha256"))
                throw std::runtime_error("Stage provenance symlink entry is invalid.");
        } else {
            throw std::runtime_error("Unsupported stage provenance entry.");
        }
        entry.length = static_cast<std::uint64_t>(length);
        provenance.entries.push_back(std::move(entry));
    }
    return provenance;
}

rt::JsonValue SerializeStageProvenance(const StageProvenance& provenance)
{
    rt::JsonArray entries;
    entries.reserve(provenance.entries.size());
    for (const StageInventoryEntry& entry : provenance.entries) {
        rt::JsonObject object{
            {"path", rt::JsonValue::MakeString(entry.path)},
            {"kind", rt::JsonValue::MakeString(entry.kind)},
            {"length", rt::JsonValue::MakeInteger(static_cast<std::int64_t>(entry.length))},
        };
        if (entry.kind == "file")
            object.emplace("sha256", rt::JsonValue::MakeString(entry.sha256));
        if (entry.kind == "symlink")
            object.emplace("target", rt::JsonValue::MakeString(entry.target));
        entries.push_back(rt::JsonValue::MakeObject(std::move(object)));
    }
    return rt::JsonValue::MakeObject({
        {"schemaVersion", rt::JsonValue::MakeInteger(1)},
        {"nonce", rt::JsonValue::MakeString(provenance.nonce)},
        {"packageId", rt::JsonValue::MakeString(provenance.packageId)},
        {"descriptorSha256", rt::JsonValue::MakeString(provenance.descriptorSha256)},
        {"artifactSha256", rt::JsonValue::MakeString(provenance.artifactSha256)},
        {"entries", rt::JsonValue::MakeArray(std::move(entries))},
    });
}

StageProvenance ReadStageProvenance(std::u16string_view stageRoot)
{
    const std::u16string root = CanonicalizeRealDirectory(stageRoot, "Stage root");
    std::u16string markerName;
    rt::Utf8ToUtf16(kStageProvenanceMarkerName, markerName);
    std::string bytes = ReadStagedFile(JoinWindowsPath(root, markerName));
    StageProvenance provenance = ParseStageProvenance(rt::ParseStrictJson(bytes));

    std::string folderName;
    const bool named = rt::Utf16ToUtf8(WindowsFileName(root), folderName) == rt::UtfStatus::Ok;
    for (char& c : folderName)
        if (c == '\\')
            c = '/';
    if (rt::SerializeCanonicalJson(SerializeStageProvenance(provenance)) != bytes || !named ||
        folderName != std::string(kStageFolderPrefix) + provenance.nonce)
        throw std::runtime_error("Stage provenance marker is not canonical or nonce-bound.");
    provenance.markerBytes = std::move(bytes);
    return provenance;
}

StageProvenance ReadBoundStageProvenance(std::u16string_view stageRoot, const StageHasher& hasher)
{
    if (!hasher)
        throw std::invalid_argument("Stage SHA-256 is required.");
    StageProvenance provenance = ReadStageProvenance(stageRoot);
    provenance.markerSha256 = rt::HexEncodeLower(hasher(provenance.markerBytes));
    provenance.markerBytes.clear();
    return provenance;
}

StageProvenance VerifyStageAgainstProvenance(
    std::u16string_view stageRoot, std::string_view expectedMarkerSha256, const StageHasher& hasher)
{
    if (!rt::MatchSha256HexPattern(expectedMarkerSha256))
        throw std::runtime_error("Expected stage provenance SHA-256 is invalid.");
    StageProvenance provenance = ReadBoundStageProvenance(stageRoot, hasher);
    if (provenance.markerSha256 != expectedMarkerSha256)
        throw std::runtime_error("Stage provenance marker digest changed.");
    if (!InventoriesEqual(BuildStageInventory(stageRoot, hasher), provenance.entries))
        throw std::runtime_error("Staged update inventory changed.");
    return provenance;
}

}  // namespace palisor::helper
