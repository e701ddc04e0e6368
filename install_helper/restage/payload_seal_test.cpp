#include "install_helper/restage/payload_seal.h"

#include "install_helper/files/transaction_journal_error.h"
#include "install_helper/json/json_value.h"
#include "install_helper/json/strict_json_reader.h"
#include "install_helper/restage/archive_restage_error.h"
#include "install_helper/restage/restage_support.h"
#include "install_helper/restage/testing/restage_corpus.h"
#include "install_helper/restage/testing/restage_fixture.h"

#include <sys/xattr.h>
#include <unistd.h>

#include <functional>

namespace palisor::helper {
namespace {

namespace ri = palisor::runtime::internal;
using testing::FailureText;

class PayloadSealTest : public testing::RestageFixture {
protected:
    // Builds payload/ on the host: folders end in "/", files map to their content.
    void Plant(const std::vector<std::pair<std::string, std::string>>& tree, const std::string& top = "apps/payload")
    {
        root.makeFolder(top);
        for (const auto& [path, content] : tree) {
            if (path.back() == '/')
                root.makeFolder(top + "/" + path.substr(0, path.size() - 1));
            else
                root.writeFile(top + "/" + path, content);
        }
    }
    PayloadSeal Seal(RetainedHandleList* retained = nullptr, std::u16string_view name = u"payload")
    {
        RetainedHandleList local;
        return SealPayloadAt(parent.PeekOwnedHandle(), name, testing::kPackageId, testing::kDescriptorSha256,
            testing::kArtifactSha256, retained ? retained : &local);
    }
    std::string SealFailure()
    {
        return FailureText([&] { Seal(); });
    }
};

// The generator's documents and digests (json.dumps sorted and compact, hashlib) are met exactly.
TEST_F(PayloadSealTest, MatchesTheGoldenVectors)
{
    const ri::JsonValue vectors =
        ri::ParseStrictJson(testing::ReadWholeFile(testing::RestageCorpusDir() + "/seal_vectors.json"));
    ASSERT_FALSE(vectors.AsArray().empty());
    for (const ri::JsonValue& vector : vectors.AsArray()) {
        const std::string name = vector.At("name").AsString();
        SCOPED_TRACE(name);
        const std::string top = "apps/" + name;
        root.makeFolder(top);
        StageInventory inventory;
        for (const ri::JsonValue& entry : vector.At("tree").AsArray()) {
            const std::string& path = entry.At("path").AsString();
            if (entry.At("kind").AsString() == "directory") {
                root.makeFolder(top + "/" + path);
                inventory.push_back({path, "directory", 0, {}, {}});
            } else {
                const std::string& content = entry.At("content").AsString();
                root.writeFile(top + "/" + path, content);
                inventory.push_back({path, "file", content.size(), Sha256HexOfText(content), {}});
            }
        }
        const std::string packageId = vector.At("packageId").AsString();
        const std::string descriptor = vector.At("descriptorSha256").AsString();
        const std::string artifact = vector.At("artifactSha256").AsString();
        std::reverse(inventory.begin(), inventory.end());
        const PayloadSeal fromInventory = ComputePayloadSeal(packageId, descriptor, artifact, inventory, 0x4000000);
        EXPECT_EQ(BuildPayloadSealDocument(packageId, descriptor, artifact, fromInventory.inventory),
            vector.At("document").AsString());
        EXPECT_EQ(fromInventory.sealSha256, vector.At("sealSha256").AsString());

        RetainedHandleList retained;
        std::u16string wide(name.begin(), name.end());
        const PayloadSeal fromDisk = SealPayloadAt(parent.PeekOwnedHandle(), wide, packageId, descriptor, artifact, &retained);
        EXPECT_EQ(fromDisk.sealSha256, vector.At("sealSha256").AsString());
        EXPECT_EQ(fromDisk.inventory, fromInventory.inventory);
        EXPECT_EQ(retained.size(), fromDisk.inventory.size() + 1) << "every object and the root stay open";
    }
}

TEST_F(PayloadSealTest, SealFollowsContentNotListingOrder)
{
    const std::vector<std::pair<std::string, std::string>> tree = {
        {"bin/", ""}, {"bin/app.exe", "MZ"}, {"data/", ""}, {"data/a.json", "{}"}, {"readme.txt", "hi"}};
    Plant(tree);
    const std::string base = Seal().sealSha256;

    std::vector<std::pair<std::string, std::string>> reversed(tree.rbegin(), tree.rend());
    std::sort(reversed.begin(), reversed.end(), [](const auto& a, const auto& b) {
        return a.first.back() == '/' && b.first.back() != '/';  // folders first, else reversed
    });
    Plant(reversed, "apps/again");
    EXPECT_EQ(Seal(nullptr, u"again").sealSha256, base);

    const std::vector<std::pair<std::string, std::function<void()>>> changes = {
        {"one byte", [&] { root.writeFile("apps/payload/readme.txt", "ho"); }},
        {"rename", [&] { std::filesystem::rename(root.host("apps/payload/readme.txt"), root.host("apps/payload/readme2.txt")); }},
        {"empty folder", [&] { root.makeFolder("apps/payload/data/empty"); }},
        {"empty file", [&] { root.writeFile("apps/payload/bin/zero.dat", ""); }},
        {"removed file", [&] { std::filesystem::remove(root.host("apps/payload/data/a.json")); }},
    };
    for (const auto& [label, change] : changes) {
        SCOPED_TRACE(label);
        std::filesystem::remove_all(root.host("apps/payload"));
        Plant(tree);
        EXPECT_EQ(Seal().sealSha256, base);
        change();
        EXPECT_NE(Seal().sealSha256, base);
    }
}

TEST_F(PayloadSealTest, RefusesWhatAnArchiveCouldNotHold)
{
    const std::vector<std::pair<std::string, std::function<void()>>> rows = {
        {"hard-linked mutation object rejected",
            [&] { ASSERT_EQ(link(root.host("apps/payload/a.txt").c_str(), root.host("apps/payload/b.txt").c_str()), 0); }},
        {"reparse-point identity rejected",
            [&] { ASSERT_EQ(symlink("a.txt", root.host("apps/payload/sub/link").c_str()), 0); }},
        {"alternate data stream rejected",
            [&] { ASSERT_EQ(setxattr(root.host("apps/payload/sub/c.txt").c_str(), "user.z", "1", 1, 0), 0); }},
        {"ZIP reserved, device, trailing, or invalid segment rejected", [&] { root.writeFile("apps/payload/sub/aux.txt", ""); }},
        {"ZIP reserved, device, trailing, or invalid segment rejected", [&] { root.writeFile("apps/payload/dot.", ""); }},
        {"ZIP root control-plane name rejected", [&] { root.writeFile("apps/payload/.PALISOR_STAGE_PROVENANCE.json", ""); }},
        {"", [&] { root.writeFile("apps/payload/sub/.palisor_stage_provenance.json", ""); }},
    };
    for (const auto& [expected, change] : rows) {
        SCOPED_TRACE(expected);
        std::filesystem::remove_all(root.host("apps/payload"));
        Plant({{"a.txt", "a"}, {"sub/", ""}, {"sub/c.txt", "c"}});
        change();
        EXPECT_EQ(SealFailure(), expected);
    }
}

TEST_F(PayloadSealTest, BoundsOnDepthAndDocument)
{
    std::string deep = "apps/payload";
    root.makeFolder(deep);
    for (int depth = 1; depth <= 256; ++depth) {
        deep += "/d";
        root.makeFolder(deep);
    }
    EXPECT_EQ(SealFailure(), "");  // a folder at depth 256 is read
    root.makeFolder(deep + "/d");
    EXPECT_EQ(SealFailure(), "activated payload traversal limit exceeded");

    std::filesystem::remove_all(root.host("apps/payload"));
    Plant({{"a.txt", "a"}, {"b.txt", "b"}});
    OwnedHandle payload = OpenRelativeNtFile(parent.PeekOwnedHandle(), u"payload", 0x80120081, 5, 1, 0x21, 0x80);
    RetainedHandleList retained;
    auto sealWith = [&](std::uint64_t pathLimit, std::uint64_t byteLimit) {
        return FailureText([&] {
            SealPayloadTree(payload.PeekOwnedHandle(), testing::kPackageId, testing::kDescriptorSha256,
                testing::kArtifactSha256, &retained, pathLimit, byteLimit, 7);
        });
    };
    EXPECT_EQ(sealWith(10, 0x4000000), "");
    EXPECT_EQ(sealWith(9, 0x4000000), "activated payload cumulative path limit exceeded");
    EXPECT_EQ(sealWith(10, 1000), "payload seal byte limit exceeded");  // 512 + 3 texts + 2 × 256 passes 1000
    EXPECT_EQ(sealWith(0, 0x4000000), "payload seal input is invalid");
    EXPECT_EQ(sealWith(10, 0x4000001), "payload seal input is invalid");
    EXPECT_EQ(FailureText([&] {
        SealPayloadTree(payload.PeekOwnedHandle(), "", testing::kDescriptorSha256, testing::kArtifactSha256, &retained,
            10, 0x4000000, 7);
    }),
        "payload seal input is invalid");
    EXPECT_EQ(FailureText([&] {
        SealPayloadTree(payload.PeekOwnedHandle(), testing::kPackageId, "ABC", testing::kArtifactSha256, &retained, 10,
            0x4000000, 7);
    }),
        "payload seal input is invalid");
    std::uint64_t total = 0;
    AddQuotedJsonSize(total, std::string("a\"\\\x01\xe6", 5), 100);
    EXPECT_EQ(total, 2u + 1 + 2 + 2 + 6 + 1);
}

}  // namespace
}  // namespace palisor::helper
