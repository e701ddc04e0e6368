// Refused install requests through bin/quenlo's pipe modes, in both forms: the text of the error that
// ended the helper, its events in order, exit code 5, no ready reply, and the disk as it was (but for
// an adopted identity marker). Each row is one quenlo run. Rows whose refusal the request reader or
// the caller's identity check makes before the authorizer is asked say so; the authorizer's own text
// for them is tested on the authorizer (install_helper/authorize/*_test.cpp). Needs root.

#include "install_helper/authorize/testing/uninstall_record.h"
#include "install_helper/entry/testing/install_pipe_fixture.h"
#include "install_helper/relaunch/installed_application_lookup.h"

namespace palisor::helper {
namespace {

constexpr char kTarget[] = "C:\\Program Files\\ZOTA\\ZOTA.QX";
constexpr char kPortableTarget[] = "C:\\Users\\student\\ZOTA.QX";
constexpr char kStage[] = "C:\\ProgramData\\ZOTA\\updates\\palisor_stage_3f2b8c1e-7a4d-4e9b-9c3f-5d6e7f8a9b0c";
constexpr char kMarkerName[] = ".palisor_install_identity.json";
constexpr char kOverlap[] = "stage and target paths overlap";
constexpr char kNotADirectory[] = "target path is not a canonical directory";
constexpr char kMismatch[] = "installed target identity marker mismatch";
constexpr char kUnbounded[] = "helper metadata file is not a bounded regular file";
constexpr char kUnavailable[] = "helper metadata file is unavailable";
constexpr char kFrozenCaller[] = "frozen caller identity does not match named-pipe peer";
constexpr char kBadExecutablePath[] = "invalidExecutableRelativePath";

// Every entry below a folder, with its kind and content digest (or link target), leaving out the
// folders below `skip` (relative).
std::string ListingOf(const std::string& host, const std::string& skip = {})
{
    std::vector<std::string> lines;
    for (auto it = fs::recursive_directory_iterator(host); it != fs::recursive_directory_iterator(); ++it) {
        const std::string relative = it->path().lexically_relative(host).string();
        if (!skip.empty() && relative.rfind(skip, 0) == 0) {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_symlink())
            lines.push_back(relative + " -> " + fs::read_symlink(it->path()).string());
        else if (it->is_directory())
            lines.push_back(relative + "/");
        else if (it->file_size() <= (1u << 20))
            lines.push_back(relative + "=" + rt::Sha256Hex(ReadText(it->path().string())));
        else {
            // The helper's and the updater's images: their size and change time stand for them.
            struct stat st {};
            lstat(it->path().c_str(), &st);
            lines.push_back(relative + "=" + std::to_string(st.st_size) + "@" + std::to_string(st.st_mtim.tv_sec) + "." +
                std::to_string(st.st_mtim.tv_nsec));
        }
    }
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

std::string MarkerOfSize(std::size_t size)
{
    const std::string shell = "{\"packageId\":\"\",\"schemaVersion\":1}";
    return "{\"packageId\":\"" + std::string(size - shell.size(), 'z') + "\",\"schemaVersion\":1}";
}

class Refusing : public InstallPipe {
public:
    using InstallPipe::callerOverride;
    using InstallPipe::EditRequest;
    using InstallPipe::editDescriptor;
    using InstallPipe::requestFile;
    using InstallPipe::root;
    using InstallPipe::StageRelease;

    std::string Stage(const std::string& relative = {}) const
    {
        return root.host(kStageFolder) + (relative.empty() ? "" : "/" + relative);
    }

    void SetTarget(const char* member, const std::string& value)
    {
        EditRequest([&](rt::JsonValue& request) { request.members.at("target").members.at(member) = S(value); });
    }

    void SetStagePath(const std::string& path)
    {
        EditRequest([&](rt::JsonValue& request) { request.members.at("stage").members.at("pathHint") = S(path); });
    }

    // The provenance marker written again from what the stage now holds, and the request bound to it;
    // `edit` may change the entries before it is sealed.
    void RewriteProvenance(const std::function<void(rt::JsonArray&)>& edit = {})
    {
        const std::string markerPath = Stage(".palisor_stage_provenance.json");
        rt::JsonValue provenance = rt::ParseStrictJson(ReadText(markerPath));
        std::vector<std::string> paths;
        for (const auto& entry : fs::recursive_directory_iterator(Stage()))
            paths.push_back(entry.path().lexically_relative(Stage()).string());
        std::sort(paths.begin(), paths.end());
        rt::JsonArray entries;
        for (const std::string& path : paths) {
            if (path == ".palisor_stage_provenance.json")
                continue;
            const fs::path host = Stage(path);
            auto length = [](std::size_t n) { return rt::JsonValue::MakeInteger(static_cast<std::int64_t>(n)); };
            if (fs::is_symlink(host))
                entries.push_back(rt::JsonValue::MakeObject({{"kind", S("symlink")}, {"length", length(0)}, {"path", S(path)},
                    {"target", S(fs::read_symlink(host).string())}}));
            else if (fs::is_directory(host))
                entries.push_back(rt::JsonValue::MakeObject({{"kind", S("directory")}, {"length", length(0)}, {"path", S(path)}}));
            else {
                const std::string bytes = ReadText(host.string());
                entries.push_back(rt::JsonValue::MakeObject({{"kind", S("file")}, {"length", length(bytes.size())},
                    {"path", S(path)}, {"sha256", S(rt::Sha256Hex(bytes))}}));
            }
        }
        if (edit)
            edit(entries);
        provenance.members.at("entries") = rt::JsonValue::MakeArray(std::move(entries));
        const std::string text = rt::SerializeCanonicalJson(provenance);
        std::ofstream(markerPath, std::ios::binary | std::ios::trunc) << text;
        EditRequest([&](rt::JsonValue& request) {
            request.members.at("stage").members.at("provenanceSha256") = S(rt::Sha256Hex(text));
        });
    }

    // A marker in the target folder (protected) that the request names as its proof.
    void InstallMarker(const std::string& text)
    {
        root.writeFile(std::string(kTargetFolder) + "/" + kMarkerName, text);
        SetTarget("identityProofSha256", rt::Sha256Hex(text));
    }

    // The marker the release carries (portable), bound into the stage and named as the proof.
    void StageMarker(const std::string& text)
    {
        root.writeFile(std::string(kStageFolder) + "/" + kMarkerName, text);
        RewriteProvenance();
        SetTarget("identityProofSha256", rt::Sha256Hex(text));
    }

    void ReplaceManifest(const std::function<void(const std::string& host)>& replace)
    {
        const std::string manifest = Stage(".palisor_release_manifest.json");
        fs::remove(manifest);
        replace(manifest);
        RewriteProvenance();
    }

    void AddUninstallRecord(const std::string& sddl)
    {
        testing::WriteUninstallRecord(root.platform(), u"C:\\Program Files\\ZOTA\\ZOTA.QX", sddl);
    }

    // The signed updater copied to another folder (a byte copy verifies like the original).
    void CallerFrom(const std::string& folder)
    {
        root.makeFolder(folder);
        root.writeFile(folder + "/zota_qx.exe", caller, 0755);
        callerProgram = root.host(folder + "/zota_qx.exe");
    }

    // Every event ID logged, in order: no recovery host runs for a refused request.
    std::vector<std::string> Events() const
    {
        std::vector<std::string> ids;
        std::istringstream lines(ReadText(root.root() + "/.platform/events.log"));
        for (std::string line; std::getline(lines, line);)
            ids.push_back(line.substr(0, line.find(' ')));
        return ids;
    }

    void Check(const std::string& text, const std::vector<std::string>& events, bool portable, bool adoptsMarker)
    {
        // The portable helper prepares its recovery source under the user's application data
        // before it reads the request; that is not the request's doing.
        const std::string skip = portable
            ? fs::path(portableHelper).parent_path().parent_path().parent_path().lexically_relative(root.host("")).string() +
                "/palisor_portable_recovery_host_v1"
            : "";
        const std::string before = ListingOf(root.host(""), skip);
        Exchange exchange = portable ? AskPortable("commit") : Ask("commit");
        EXPECT_EQ(exchange.report["error"], "pipe closed before a frame") << exchange.report["ready"];
        EXPECT_EQ(exchange.helperExit, 5);
        EXPECT_EQ(exchange.helperErrors, "quenlo: " + text + "\n");
        EXPECT_EQ(Events(), events);
        const std::string folder = portable ? kPortableFolder : kTargetFolder;
        const std::string marker = folder + "/" + kMarkerName + "=" + rt::Sha256Hex(kIdentityMarker) + "\n";
        std::string expected = before;
        if (adoptsMarker) {
            expected += marker;
            std::vector<std::string> lines;
            std::istringstream split(expected);
            for (std::string line; std::getline(split, line);)
                lines.push_back(line);
            std::sort(lines.begin(), lines.end());
            expected.clear();
            for (const std::string& line : lines)
                expected += line + "\n";
        }
        EXPECT_EQ(ListingOf(root.host(""), skip), expected);
        if (!portable) {
            EXPECT_FALSE(Record());
        }
        EXPECT_FALSE(HostTaskLeft());
    }
};

struct Refusal {
    const char* name;
    std::function<void(Refusing&)> arrange;
    std::string text;
    std::vector<std::string> events;
    bool adoptsMarker = false;
};

std::string RowName(const ::testing::TestParamInfo<Refusal>& info) { return info.param.name; }

void PrintTo(const Refusal& row, std::ostream* out) { *out << row.name; }

// The elevated helper logs 1000 once it trusts its caller's pipe and 1003 once the request passed
// the strategy check; nothing else on a refusal.
const std::vector<std::string> kBeforeAuthorizing{"1000"};
const std::vector<std::string> kAuthorizing{"1000", "1003"};

const Refusal kProtectedRefusals[] = {
    {"SingleFileStrategy",
        [](Refusing& m) {
            m.EditRequest([](rt::JsonValue& request) {
                request.members.at("strategy") = S("singleFileReplace");
                request.members.at("provider") = S("platformFile");
                request.members.at("target").members.at("class") = S("singleExecutable");
            });
        },
        "Windows provider transaction is not directory replacement", kBeforeAuthorizing},
    // The request reader pairs directoryReplace with platformDirectory alone.
    {"OtherProvider", [](Refusing& m) { m.EditRequest([](rt::JsonValue& r) { r.members.at("provider") = S("platformFile"); }); },
        "strategyProviderMismatch", kBeforeAuthorizing},
    // The elevated authorizer leaves the target class to the sealed policy, which the descriptor's
    // verification asks.
    {"SameUserTargetClass", [](Refusing& m) { m.SetTarget("class", "sameUserWritable"); },
        "sealed helper policy denied request", kAuthorizing},
    {"StageInsideTarget",
        [](Refusing& m) {
            m.root.makeFolder(std::string(kTargetFolder) + "/stage");
            m.SetStagePath(std::string(kTarget) + "\\stage");
        },
        kOverlap, kAuthorizing},
    {"TargetInsideStage",
        [](Refusing& m) {
            m.root.makeFolder(std::string(kStageFolder) + "/inner");
            m.SetTarget("pathHint", std::string(kStage) + "\\inner");
        },
        kOverlap, kAuthorizing},
    {"StageIsTargetByCase", [](Refusing& m) { m.SetStagePath("c:\\program files\\zota\\zota.qx"); }, kOverlap, kAuthorizing},
    {"StageIsTargetBySlash", [](Refusing& m) { m.SetStagePath("C:/Program Files/ZOTA/ZOTA.QX"); }, kOverlap, kAuthorizing},
    {"StageIsTargetWithTrailingSeparator", [](Refusing& m) { m.SetStagePath(std::string(kTarget) + "\\"); }, kOverlap,
        kAuthorizing},
    {"TargetIsAFile", [](Refusing& m) { m.SetTarget("pathHint", std::string(kTarget) + "\\bin\\zota_qx.exe"); }, kNotADirectory,
        kAuthorizing},
    {"TargetIsMissing", [](Refusing& m) { m.SetTarget("pathHint", "C:\\Program Files\\ZOTA\\Gone"); }, kNotADirectory,
        kAuthorizing},
    {"CallerRunsFromElsewhere", [](Refusing& m) { m.CallerFrom("Program Files/ZOTA/Other"); },
        "retained caller executable identity is rejected", kAuthorizing},
    // The caller's identity is checked against the pipe's server before the authorizer is asked:
    // another instance, another package or another signer never reach the caller binding.
    {"AnotherInstanceOfTheProcess", [](Refusing& m) { m.callerOverride = "{\"processStartIdentity\":\"1-0\"}"; },
        kFrozenCaller, kBeforeAuthorizing},
    {"CallerNamesAnotherSigner", [](Refusing& m) { m.callerOverride = "{\"signerIdentity\":\"ZOTA University Ltd\"}"; },
        kFrozenCaller, kBeforeAuthorizing},
    {"RequestAndCallerOfAnotherPackage",
        [](Refusing& m) {
            m.EditRequest([](rt::JsonValue& request) { request.members.at("packageId") = S("zota.other"); });
            m.callerOverride = "{\"packageId\":\"zota.other\"}";
        },
        kFrozenCaller, kBeforeAuthorizing},
    {"CallerOfAnotherPackage", [](Refusing& m) { m.callerOverride = "{\"packageId\":\"zota.other\"}"; },
        "callerPackageIdMismatch", kBeforeAuthorizing},
    {"OutsideTheInstallRoots",
        [](Refusing& m) {
            m.CallerFrom("Apps/ZOTA.QX/bin");
            m.root.writeFile(std::string("Apps/ZOTA.QX/") + kMarkerName, kIdentityMarker);
            m.SetTarget("pathHint", "C:\\Apps\\ZOTA.QX");
        },
        "target is outside sealed install roots", kAuthorizing},
    {"NameHintDiffersBeyondCase", [](Refusing& m) { m.SetTarget("targetNameHint", "ZOTA.QY"); }, "target name hint changed",
        kAuthorizing},
    // The request reader refuses "." and ".." elements itself.
    {"DotInTheExecutablePath", [](Refusing& m) { m.SetTarget("executableRelativePath", "bin/./zota_qx.exe"); },
        kBadExecutablePath, kBeforeAuthorizing},
    {"DotDotInTheExecutablePath", [](Refusing& m) { m.SetTarget("executableRelativePath", "../ZOTA.QX/bin/zota_qx.exe"); },
        kBadExecutablePath, kBeforeAuthorizing},
    {"MarkerReordered", [](Refusing& m) { m.InstallMarker("{\"schemaVersion\":1,\"packageId\":\"zota.qx\"}"); }, kMismatch,
        kAuthorizing},
    {"MarkerSpaced", [](Refusing& m) { m.InstallMarker("{\"packageId\":\"zota.qx\", \"schemaVersion\":1}"); }, kMismatch,
        kAuthorizing},
    {"MarkerWithExtraMember", [](Refusing& m) { m.InstallMarker("{\"packageId\":\"zota.qx\",\"schemaVersion\":1,\"x\":1}"); },
        kMismatch, kAuthorizing},
    {"MarkerSchemaVersion2", [](Refusing& m) { m.InstallMarker("{\"packageId\":\"zota.qx\",\"schemaVersion\":2}"); }, kMismatch,
        kAuthorizing},
    {"MarkerOf65537Bytes", [](Refusing& m) { m.InstallMarker(MarkerOfSize(65537)); }, kUnbounded, kAuthorizing},
    // A record the caller (the test user) could have written proves nothing; the marker decides.
    {"UninstallRecordWritableByTheCaller",
        [](Refusing& m) {
            fs::remove(m.root.host(std::string(kTargetFolder) + "/" + kMarkerName));
            m.AddUninstallRecord("O:SYG:SYD:P(A;;KA;;;SY)(A;;KRKW;;;S-1-22-1-65534)");
            std::string binding = "palisor-uninstall-record-v1";
            for (const std::string part : {"64", "zota.qx", "c:\\program files\\zota\\zota.qx", "zota.qx"})
                binding += std::to_string(part.size()) + ":" + part;
            m.SetTarget("identityProofSha256", rt::Sha256Hex(binding));
        },
        kUnavailable, kAuthorizing},
    {"ManifestOf16777217Bytes",
        [](Refusing& m) {
            m.ReplaceManifest([](const std::string& host) { std::ofstream(host, std::ios::binary) << std::string(16777217, ' '); });
        },
        kUnbounded, kAuthorizing},
    // CreateFileW opens no folder without backup semantics: a folder never gets as far as its size.
    {"ManifestIsADirectory", [](Refusing& m) { m.ReplaceManifest([](const std::string& host) { fs::create_directory(host); }); },
        kUnavailable, kAuthorizing},
    // The stage inventory refuses any link before the manifest is opened.
    {"ManifestIsALink",
        [](Refusing& m) {
            m.ReplaceManifest([](const std::string& host) { fs::create_symlink(".palisor_artifact.zip", host); });
        },
        "Staged reparse points are unsafe.", kAuthorizing},
    // The descriptor knows no kind "ZIP", and binds the kinds it knows to their strategies: the
    // authorizer's own refusal of a kind other than "zip" is not reached through the pipe.
    // Refused after the restage, which is released.
    {"ReleaseWithoutTheExecutable",
        [](Refusing& m) {
            const rt::JsonValue target = rt::ParseStrictJson(ReadText(m.requestFile)).At("target");
            m.StageRelease("bin/other.exe");
            m.EditRequest([&](rt::JsonValue& request) { request.members.at("target") = target; });
        },
        "staged executable is missing from frozen inventory", kAuthorizing},
    {"ArtifactKindInCapitals",
        [](Refusing& m) {
            m.editDescriptor = [](rt::JsonValue& document) { document.members.at("artifact").members.at("kind") = S("ZIP"); };
            m.StageRelease();
        },
        "native install authorization failed: Unsupported artifact kind: ZIP", kAuthorizing},
    {"ArtifactKindInnoInstaller",
        [](Refusing& m) {
            m.editDescriptor = [](rt::JsonValue& document) {
                document.members.at("artifact").members.at("kind") = S("innoInstaller");
            };
            m.StageRelease();
        },
        "native install authorization failed: Invalid Inno install strategy.", kAuthorizing},
};

class ProtectedRefusal : public Refusing, public ::testing::WithParamInterface<Refusal> {
protected:
    void SetUp() override { SetUpProtected(); }
};

TEST_P(ProtectedRefusal, EndsWithItsTextAndLeavesTheDisk)
{
    GetParam().arrange(*this);
    Check(GetParam().text, GetParam().events, false, GetParam().adoptsMarker);
}

INSTANTIATE_TEST_SUITE_P(Rows, ProtectedRefusal, ::testing::ValuesIn(kProtectedRefusals), RowName);

// The same-user helper: each failure inside the authorizer logs its innermost step's event, the
// phase's and 1024, and the mode then 1019; one caught before the authorizer logs only 1019.
std::vector<std::string> Portable(std::vector<std::string> inner)
{
    std::vector<std::string> events{"1000"};
    events.insert(events.end(), inner.begin(), inner.end());
    if (!inner.empty())
        events.push_back("1024");
    events.push_back("1019");
    return events;
}

const Refusal kPortableRefusals[] = {
    {"SingleFileStrategy",
        [](Refusing& m) {
            m.EditRequest([](rt::JsonValue& request) {
                request.members.at("strategy") = S("singleFileReplace");
                request.members.at("provider") = S("platformFile");
                request.members.at("target").members.at("class") = S("singleExecutable");
            });
        },
        "portable Windows provider exceeds same-user directory authority", Portable({"1026"})},
    {"OtherProvider", [](Refusing& m) { m.EditRequest([](rt::JsonValue& r) { r.members.at("provider") = S("platformFile"); }); },
        "strategyProviderMismatch", Portable({})},
    {"ProtectedTargetClass", [](Refusing& m) { m.SetTarget("class", "protectedApplication"); },
        "portable Windows provider exceeds same-user directory authority", Portable({"1026"})},
    {"StageInsideTarget",
        [](Refusing& m) {
            m.root.makeFolder(std::string(kPortableFolder) + "/stage");
            m.SetStagePath(std::string(kPortableTarget) + "\\stage");
        },
        kOverlap, Portable({"1003", "1026"})},
    {"TargetInsideStage",
        [](Refusing& m) {
            m.root.makeFolder(std::string(kStageFolder) + "/inner");
            m.SetTarget("pathHint", std::string(kStage) + "\\inner");
        },
        kOverlap, Portable({"1003", "1026"})},
    {"StageIsTargetByCase", [](Refusing& m) { m.SetStagePath("c:\\users\\STUDENT\\zota.qx"); }, kOverlap,
        Portable({"1003", "1026"})},
    {"StageIsTargetBySlash", [](Refusing& m) { m.SetStagePath("C:/Users/student/ZOTA.QX"); }, kOverlap,
        Portable({"1003", "1026"})},
    {"StageIsTargetWithTrailingSeparator", [](Refusing& m) { m.SetStagePath(std::string(kPortableTarget) + "\\"); }, kOverlap,
        Portable({"1003", "1026"})},
    {"TargetIsAFile", [](Refusing& m) { m.SetTarget("pathHint", std::string(kPortableTarget) + "\\zota_qx.exe"); },
        kNotADirectory, Portable({"1003", "1026"})},
    {"TargetIsMissing", [](Refusing& m) { m.SetTarget("pathHint", "C:\\Users\\student\\Gone"); }, kNotADirectory,
        Portable({"1003", "1026"})},
    {"CallerRunsFromElsewhere", [](Refusing& m) { m.CallerFrom("Users/student/Other"); },
        "retained caller executable identity is rejected", Portable({"1003", "1027"})},
    {"AnotherInstanceOfTheProcess", [](Refusing& m) { m.callerOverride = "{\"processStartIdentity\":\"1-0\"}"; },
        kFrozenCaller, Portable({})},
    {"CallerNamesAnotherSigner", [](Refusing& m) { m.callerOverride = "{\"signerIdentity\":\"ZOTA University Ltd\"}"; },
        kFrozenCaller, Portable({})},
    {"RequestAndCallerOfAnotherPackage",
        [](Refusing& m) {
            m.EditRequest([](rt::JsonValue& request) { request.members.at("packageId") = S("zota.other"); });
            m.callerOverride = "{\"packageId\":\"zota.other\"}";
        },
        kFrozenCaller, Portable({})},
    // A same-user policy has no install roots: that row is the elevated helper's alone.
    {"NameHintDiffersBeyondCase", [](Refusing& m) { m.SetTarget("targetNameHint", "ZOTA.QY"); }, "target name hint changed",
        Portable({"1003", "1030", "1028"})},
    {"DotInTheExecutablePath", [](Refusing& m) { m.SetTarget("executableRelativePath", "./zota_qx.exe"); },
        kBadExecutablePath, Portable({})},
    {"DotDotInTheExecutablePath", [](Refusing& m) { m.SetTarget("executableRelativePath", "../ZOTA.QX/zota_qx.exe"); },
        kBadExecutablePath, Portable({})},
    // The staged marker is checked before it is adopted, so none of these reaches the target.
    {"MarkerReordered", [](Refusing& m) { m.StageMarker("{\"schemaVersion\":1,\"packageId\":\"zota.qx\"}"); }, kMismatch,
        Portable({"1003", "1035", "1028"})},
    {"MarkerSpaced", [](Refusing& m) { m.StageMarker("{\"packageId\":\"zota.qx\", \"schemaVersion\":1}"); }, kMismatch,
        Portable({"1003", "1035", "1028"})},
    {"MarkerWithExtraMember", [](Refusing& m) { m.StageMarker("{\"packageId\":\"zota.qx\",\"schemaVersion\":1,\"x\":1}"); },
        kMismatch, Portable({"1003", "1035", "1028"})},
    {"MarkerSchemaVersion2", [](Refusing& m) { m.StageMarker("{\"packageId\":\"zota.qx\",\"schemaVersion\":2}"); }, kMismatch,
        Portable({"1003", "1035", "1028"})},
    {"MarkerOf65537Bytes", [](Refusing& m) { m.StageMarker(MarkerOfSize(65537)); }, kUnbounded,
        Portable({"1003", "1035", "1028"})},
    {"StagedMarkerOfAnotherDigest", [](Refusing& m) { m.SetTarget("identityProofSha256", std::string(64, 'a')); },
        "staged install identity marker digest mismatch", Portable({"1003", "1035", "1028"})},
    // An installed marker that differs is neither trusted nor replaced.
    {"InstalledMarkerOfAnotherDigest",
        [](Refusing& m) { m.root.writeFile(std::string(kPortableFolder) + "/" + kMarkerName, "{\"packageId\":\"zota.qx\", \"schemaVersion\":1}"); },
        kMismatch, Portable({"1003", "1035", "1028"})},
    {"ManifestOf16777217Bytes",
        [](Refusing& m) {
            m.ReplaceManifest([](const std::string& host) { std::ofstream(host, std::ios::binary) << std::string(16777217, ' '); });
        },
        kUnbounded, Portable({"1003", "1043", "1029"})},
    {"ManifestIsADirectory", [](Refusing& m) { m.ReplaceManifest([](const std::string& host) { fs::create_directory(host); }); },
        kUnavailable, Portable({"1003", "1043", "1029"})},
    {"ManifestIsALink",
        [](Refusing& m) {
            m.ReplaceManifest([](const std::string& host) { fs::create_symlink(".palisor_artifact.zip", host); });
        },
        "Staged reparse points are unsafe.", Portable({"1003", "1042", "1029"})},
    // Refused after the marker was adopted, which stays, and the restage, which is released.
    {"ReleaseWithoutTheExecutable",
        [](Refusing& m) {
            m.StageRelease("other.exe", true);
            m.SetTarget("executableRelativePath", "zota_qx.exe");
        },
        "staged executable is missing from frozen inventory", Portable({"1003", "1046", "1029"}), true},
    {"ArtifactKindInCapitals",
        [](Refusing& m) {
            m.editDescriptor = [](rt::JsonValue& document) { document.members.at("artifact").members.at("kind") = S("ZIP"); };
            m.StageRelease("zota_qx.exe", true);
        },
        "native install authorization failed: Unsupported artifact kind: ZIP", Portable({"1003", "1044", "1029"})},
    {"ArtifactKindInnoInstaller",
        [](Refusing& m) {
            m.editDescriptor = [](rt::JsonValue& document) {
                document.members.at("artifact").members.at("kind") = S("innoInstaller");
            };
            m.StageRelease("zota_qx.exe", true);
        },
        "native install authorization failed: Invalid Inno install strategy.", Portable({"1003", "1044", "1029"})},
    // The stage must match its inventory before the marker's entry is looked at: a linked marker
    // is refused by the inventory, an entry of another digest is a changed stage, and without an
    // entry there is no staged marker either. The adoption's own texts for these are the marker's
    // class-level rows.
    {"InventoryMarkerIsALink",
        [](Refusing& m) {
            fs::remove(m.Stage(kMarkerName));
            fs::create_symlink(".palisor_artifact.zip", m.Stage(kMarkerName));
            m.RewriteProvenance();
        },
        "Staged reparse points are unsafe.", Portable({"1003", "1042", "1029"})},
    {"InventoryMarkerOfAnotherDigest",
        [](Refusing& m) {
            m.RewriteProvenance([](rt::JsonArray& entries) {
                for (rt::JsonValue& entry : entries)
                    if (entry.At("path").AsString() == kMarkerName)
                        entry.members.at("sha256") = S(std::string(64, 'b'));
            });
        },
        "Staged update inventory changed.", Portable({"1003", "1042", "1029"})},
    {"InventoryMarkerAbsent",
        [](Refusing& m) {
            fs::remove(m.Stage(kMarkerName));
            m.RewriteProvenance();
        },
        kUnavailable, Portable({"1003", "1035", "1028"})},
};

class PortableRefusal : public Refusing, public ::testing::WithParamInterface<Refusal> {
protected:
    void SetUp() override { SetUpPortable(); }
};

TEST_P(PortableRefusal, EndsWithItsTextAndLeavesTheDisk)
{
    GetParam().arrange(*this);
    GiveToPortableUser();
    Check(GetParam().text, GetParam().events, true, GetParam().adoptsMarker);
}

INSTANTIATE_TEST_SUITE_P(Rows, PortableRefusal, ::testing::ValuesIn(kPortableRefusals), RowName);

}  // namespace
}  // namespace palisor::helper
