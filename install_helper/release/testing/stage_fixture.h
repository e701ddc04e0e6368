#pragma once

// Test support: a stage folder below a scratch emulated machine, with a provenance marker built
// here from what the fixture wrote (Python-compatible canonical JSON and digests of the bytes on
// disk), so tests start from a valid stage and break one thing.

#include "install_helper/common/testing/error_of.h"
#include "install_helper/common/sha256.h"
#include "install_helper/json/canonical_json_writer.h"
#include "install_helper/json/json_value.h"
#include "install_helper/platform/emulated/emulated_test_root.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace palisor::helper::testing {

namespace rt = palisor::runtime::internal;

inline constexpr const char* kStageNonce = "3f2b8c1e-7a4d-4e9b-9c3f-5d6e7f8a9b0c";

class StageFixture {
public:
    explicit StageFixture(std::string nonce = kStageNonce) : m_nonce(std::move(nonce))
    {
        root.makeFolder(folder());
    }

    // Below drive C, e.g. "ProgramData/ZOTA/updates/palisor_stage_<nonce>".
    std::string folder() const { return "ProgramData/ZOTA/updates/palisor_stage_" + m_nonce; }
    std::u16string stagePath() const
    {
        std::u16string path = u"C:\\ProgramData\\ZOTA\\updates\\palisor_stage_";
        path.append(m_nonce.begin(), m_nonce.end());
        return path;
    }
    std::string host(const std::string& relative = "") const
    {
        return root.host(folder()) + (relative.empty() ? "" : "/" + relative);
    }
    const std::string& nonce() const { return m_nonce; }

    void addFile(const std::string& relative, const std::string& content)
    {
        root.writeFile(folder() + "/" + relative, content);
        m_entries[relative] = rt::JsonValue::MakeObject({{"path", Text(relative)}, {"kind", Text("file")},
            {"length", rt::JsonValue::MakeInteger(static_cast<std::int64_t>(content.size()))},
            {"sha256", Text(rt::Sha256Hex(content))}});
    }
    void addFolder(const std::string& relative)
    {
        root.makeFolder(folder() + "/" + relative);
        m_entries[relative] = rt::JsonValue::MakeObject(
            {{"path", Text(relative)}, {"kind", Text("directory")}, {"length", rt::JsonValue::MakeInteger(0)}});
    }

    // The marker for what was added so far; tests change the value before writing it.
    rt::JsonValue markerValue() const
    {
        rt::JsonArray entries;
        for (const auto& [path, entry] : m_entries)  // std::map orders by unsigned bytes
            entries.push_back(entry);
        return rt::JsonValue::MakeObject({{"schemaVersion", rt::JsonValue::MakeInteger(1)}, {"nonce", Text(m_nonce)},
            {"packageId", Text("zota.qx")}, {"descriptorSha256", Text(std::string(64, 'd'))},
            {"artifactSha256", Text(std::string(64, 'a'))}, {"entries", rt::JsonValue::MakeArray(std::move(entries))}});
    }
    std::string writeMarker(const std::string& text)
    {
        root.writeFile(folder() + "/.palisor_stage_provenance.json", text);
        return rt::Sha256Hex(text);
    }
    std::string writeMarker() { return writeMarker(rt::SerializeCanonicalJson(markerValue())); }

    platform::EmulatedTestRoot root;

private:
    static rt::JsonValue Text(std::string text) { return rt::JsonValue::MakeString(std::move(text)); }

    std::string m_nonce;
    std::map<std::string, rt::JsonValue> m_entries;
};


}  // namespace palisor::helper::testing
