/*
 * Builds a consistent signed release in the test machine's stage folder and points the machine's
 * policy and request at it. The digests form a chain: the archive's hash goes into the manifest,
 * the manifest's hash into the provenance marker, and the hashes of all three into the request.
 * Each piece must therefore be final before the next is made, which fixes the order of the steps.
 * A later call writes the same paths again and replaces the policy's release keys.
 */
#pragma once

// Test support shared by the authorizer tests and benchmark.

#include "install_helper/authorize/testing/authorization_machine.h"
#include "install_helper/json/canonical_json_writer.h"
#include "install_helper/json/strict_json_reader.h"
#include "install_helper/release/testing/release_fixture.h"
#include "install_helper/restage/testing/test_zip_writer.h"

#include <sstream>
#include <string>

namespace palisor::helper::testing {

// A release whose executable sits at the top of the application folder, as a same-user
// application's must: the golden stage's three files written anew (with an install identity
// marker when one is given), signed with a release key of this test that the policy lists, and
// the request bound to them.
inline void StageTopLevelRelease(AuthorizationMachine& machine, const std::string& executable, const std::string& identityMarker = {})
{
    namespace rtt = rt::testing;
    std::ostringstream zipBytes;
    TestZipWriter zip(zipBytes);
    zip.AddFile("zota_qx.exe", executable);
    zip.AddFile("data/app.so", "application image");
    zip.Finish();
    // The bytes are taken after Finish because a ZIP ends with its central directory; an earlier
    // copy would hash an incomplete archive.
    const std::string archive = zipBytes.str();
    const rt::Ed25519Seed releaseSeed = rt::GenerateEd25519Seed();
    rt::JsonValue document = rtt::WindowsZipDocument();
    // A reference into the document, so both edits must be made before SignDocument runs for the
    // signed manifest to describe this archive.
    rt::JsonObject& artifact = document.members.at("artifact").members;
    artifact.at("sha256") = rt::JsonValue::MakeString(rt::Sha256Hex(archive));
    artifact.at("length") = rt::JsonValue::MakeInteger(static_cast<std::int64_t>(archive.size()));
    const std::string manifest = rtt::SignDocument(document, releaseSeed);
    auto text = [](std::string value) { return rt::JsonValue::MakeString(std::move(value)); };
    auto file = [&](const std::string& path, const std::string& bytes) {
        return rt::JsonValue::MakeObject({{"kind", text("file")},
            {"length", rt::JsonValue::MakeInteger(static_cast<std::int64_t>(bytes.size()))}, {"path", text(path)},
            {"sha256", text(rt::Sha256Hex(bytes))}});
    };
    const std::string nonce = "3f2b8c1e-7a4d-4e9b-9c3f-5d6e7f8a9b0c";
    rt::JsonArray entries{file(".palisor_artifact.zip", archive)};
    // Without a marker neither the entry nor the file exists, so the provenance list and the
    // folder agree. Two entries are listed in that case and three otherwise, in ascending path
    // order.
    if (!identityMarker.empty()) {
        entries.push_back(file(".palisor_install_identity.json", identityMarker));
        machine.root.writeFile(machine.stageFolder + "/.palisor_install_identity.json", identityMarker);
    }
    entries.push_back(file(".palisor_release_manifest.json", manifest));
    const std::string marker = rt::SerializeCanonicalJson(rt::JsonValue::MakeObject({{"artifactSha256", text(rt::Sha256Hex(archive))},
        {"descriptorSha256", text(rt::Sha256Hex(manifest))},
        {"entries", rt::JsonValue::MakeArray(std::move(entries))},
        {"nonce", text(nonce)}, {"packageId", text("zota.qx")}, {"schemaVersion", rt::JsonValue::MakeInteger(1)}}));
    machine.root.writeFile(machine.stageFolder + "/.palisor_artifact.zip", archive);
    machine.root.writeFile(machine.stageFolder + "/.palisor_release_manifest.json", manifest);
    machine.root.writeFile(machine.stageFolder + "/.palisor_stage_provenance.json", marker);

    // Public half of the seed that signed the manifest above; the assignment drops the keys the
    // policy held before.
    machine.policy.releaseRootPublicKeys = {{rtt::kReleaseKeyId, "ed25519", rtt::EncodeBase64(rt::Ed25519PublicKeyOf(releaseSeed))}};
    rt::NativeInstallRequestV1& request = machine.request;
    request.stage.artifactSha256 = rt::Sha256Hex(archive);
    request.stage.artifactLength = static_cast<std::int64_t>(archive.size());
    request.stage.provenanceSha256 = rt::Sha256Hex(marker);
    // The request carries the SHA-256 of the nonce text, while the marker holds the text itself.
    request.stage.ownershipNonce = rt::Sha256Hex(nonce);
    request.signedDescriptor.canonicalSha256 = rt::Sha256Hex(manifest);
    // Read back from the signed manifest, so request and manifest carry the same signature text.
    request.signedDescriptor.signatureBase64 = rt::ParseStrictJson(manifest).At("signature").At("value").AsString();
    request.desiredIdentity.packageIdentitySha256 = rt::Sha256Hex(manifest);
}

}  // namespace palisor::helper::testing
