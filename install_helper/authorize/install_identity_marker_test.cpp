// Install identity markers on an emulated machine: the one accepted marker text, the proof by an
// uninstall record for the elevated helper only, the adoption of the staged marker with its
// refusals (nothing written into the target on any of them), its durable order, a temporary left by
// a killed run of the same transaction, a rival adopter, and a kill at every durable step.

#include "install_helper/authorize/install_identity_marker.h"

#include "install_helper/authorize/testing/authorization_machine.h"
#include "install_helper/authorize/testing/uninstall_record.h"
#include "install_helper/files/transaction_journal_error.h"
#include "install_helper/persistence/testing/persistence_fixture.h"
#include "install_helper/platform/emulated/emulated_fault_plan.h"
#include "install_helper/relaunch/installed_application_lookup.h"
#include "install_helper/trust/windows_path.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace palisor::helper {
namespace {

namespace rt = palisor::runtime::internal;
namespace fs = std::filesystem;
namespace pa = platform::access;
using platform::DurableCallKind;
using platform::FaultAction;
using platform::PlannedFault;
using testing::ErrorOf;
using testing::ReadHostFile;

// The package and its canonical marker go together: 34 bytes of fixed text plus the 7 of "zota.qx"
// make 41 bytes. Much of this file hashes kMarker, so changing a single character of it changes
// the proof digest that the default request carries.
constexpr char kPackage[] = "zota.qx";
constexpr char kMarker[] = "{\"packageId\":\"zota.qx\",\"schemaVersion\":1}";
// The same folder twice: relative to the emulated root for the host-side file helpers, and below
// as the Windows path handed to the code under test. The two must be changed together.
constexpr char kTarget[] = "Apps/ZOTA.QX";
constexpr char16_t kTargetPath[] = u"C:\\Apps\\ZOTA.QX";
constexpr char kStage[] = "Stage";
constexpr char16_t kStagePath[] = u"C:\\Stage";
constexpr char kTransaction[] = "6f1c2d3e-4a5b-4c6d-8e7f-901a2b3c4d5e";
constexpr char kRival[] = "0a1b2c3d-4e5f-4a6b-9c7d-8e9f0a1b2c3d";
constexpr char kMarkerName[] = ".palisor_install_identity.json";
// One text covers two faults: a marker that is not canonical and a canonical marker whose digest
// is not the requested one. Tests that expect it have to fix one of the two to show which check
// refused.
const std::string kMismatch = "installed target identity marker mismatch";
const std::string kNotBound = "staged install identity marker is not provenance-bound";
const std::string kNotUniquelyBound = "staged install identity marker is not uniquely provenance-bound";
const std::string kNotBounded = "helper metadata file is not a bounded regular file";
const std::string kUnavailable = "helper metadata file is unavailable";

// Rebuilds the name the adoption gives its temporary,
// ".palisor_install_identity.json.<transaction>.next". The durable-order test compares it with the
// traced path, so a change of scheme shows there first.
std::string Temporary(const std::string& transactionId)
{
    return std::string(kMarkerName) + "." + transactionId + ".next";
}

// The check works on bytes and not on the parsed value, which is why JSON of equal meaning is
// refused when its order, spacing or escapes differ.
TEST(InstallIdentityMarkerContent, OnlyTheCanonicalTwoMemberObjectIsAccepted)
{
    struct Row {
        const char* name;
        std::string bytes;
        std::string error;
    };
    // "escaped letter" holds the JSON escape for x, so it parses to the right package and still
    // fails on its bytes. "schemaVersion missing" keeps two members, so counting members would not
    // be enough to refuse it. The rows after "one member" fail in the reader and keep its
    // messages.
    const Row rows[] = {
        {"canonical", kMarker, ""},
        {"reordered", "{\"schemaVersion\":1,\"packageId\":\"zota.qx\"}", kMismatch},
        {"spaced", "{\"packageId\": \"zota.qx\",\"schemaVersion\":1}", kMismatch},
        {"trailing line feed", std::string(kMarker) + "\n", kMismatch},
        {"escaped letter", "{\"packageId\":\"zota.q\\u0078\",\"schemaVersion\":1}", kMismatch},
        {"extra member", "{\"packageId\":\"zota.qx\",\"schemaVersion\":1,\"z\":0}", kMismatch},
        {"schemaVersion 2", "{\"packageId\":\"zota.qx\",\"schemaVersion\":2}", kMismatch},
        {"another package", "{\"packageId\":\"zota.qy\",\"schemaVersion\":1}", kMismatch},
        {"package by case", "{\"packageId\":\"ZOTA.QX\",\"schemaVersion\":1}", kMismatch},
        {"schemaVersion missing", "{\"packageId\":\"zota.qx\",\"version\":1}", kMismatch},
        {"one member", "{\"packageId\":\"zota.qx\"}", kMismatch},
        {"not an object", "[\"zota.qx\",1]", "Expected JSON object."},
        {"schemaVersion a string", "{\"packageId\":\"zota.qx\",\"schemaVersion\":\"1\"}", "Expected JSON integer."},
        {"packageId a number", "{\"packageId\":1,\"schemaVersion\":1}", "Expected JSON string."},
        {"duplicate member", "{\"packageId\":\"zota.qx\",\"packageId\":\"zota.qx\"}", "Duplicate JSON object key: packageId"},
        {"empty", "", "Unexpected end of JSON input."},
    };
    // ErrorOf gives the message of what was thrown and an empty string when nothing was, so an
    // empty error column means accepted. The message says nothing of the type, hence the separate
    // throw check below.
    for (const Row& row : rows)
        EXPECT_EQ(ErrorOf([&] { CheckIdentityMarkerContent(row.bytes, kPackage); }), row.error) << row.name;
    // A JSON fault keeps its own type.
    EXPECT_THROW(CheckIdentityMarkerContent("[]", kPackage), rt::JsonError);
}

// Everything is public because the refusal table further down changes the fixture through plain
// functions that are not members of it.
class IdentityMarkerMachine : public ::testing::Test {
public:
    void SetUp() override
    {
        // The target starts with the application and no marker, while stage, inventory and request
        // agree. Left alone, Adopt succeeds and Check fails for want of a marker; each test then
        // breaks one thing.
        root.makeFolder(kTarget);
        root.writeFile(std::string(kTarget) + "/zota_qx.exe", "application");
        root.makeFolder(kStage);
        StageMarker(kMarker);
        request.packageId = kPackage;
        request.target.identityProofSha256 = rt::Sha256Hex(kMarker);
        // The portable policy keeps Check away from uninstall records, so the invalid caller
        // handle below is enough for these tests.
        policy.portable = true;
    }

    // The stage's marker and the inventory entry that binds it.
    void StageMarker(const std::string& bytes)
    {
        // File and inventory entry are written from the same bytes, so a test that stages a bad
        // text is refused for the text and not for a broken binding. The request's digest is not
        // touched here.
        root.writeFile(std::string(kStage) + "/" + kMarkerName, bytes);
        // Replaces the whole inventory and puts the marker last, a position MarkerEntry depends
        // on.
        provenance.entries = {{"app.exe", "file", 3, std::string(64, '1'), ""},
            {kMarkerName, "file", bytes.size(), rt::Sha256Hex(bytes), ""}};
    }

    // Without a name this is the target folder itself, with no trailing slash.
    std::string TargetHost(const std::string& name = {}) const
    {
        return root.host(kTarget) + (name.empty() ? "" : "/" + name);
    }

    // Directory iteration has no fixed order, so the names are sorted to compare as a list. The
    // leading dot puts the marker before "zota_qx.exe", and a temporary follows the marker because
    // its name extends it.
    std::vector<std::string> TargetNames() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(TargetHost()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Returns the refusal text, or an empty string on success. Adopt and Check take the digest
    // from the same request, so one change to it affects both.
    std::string Adopt(const std::string& transactionId = kTransaction)
    {
        return ErrorOf([&] {
            AdoptPortableInstallIdentityMarker(
                kTargetPath, kStagePath, kPackage, request.target.identityProofSha256, transactionId, provenance);
        });
    }

    std::string Check(ReportEventIfUnwinding* guard = nullptr)
    {
        return ErrorOf([&] { CheckInstalledIdentityMarker(kTargetPath, request, policy, callerProcess, guard); });
    }

    // The adopted state: the application and the staged marker, and nothing else.
    void ExpectAdopted()
    {
        // The list is compared whole, so a temporary left behind fails this just as a missing
        // marker does.
        EXPECT_EQ(TargetNames(), (std::vector<std::string>{kMarkerName, "zota_qx.exe"}));
        EXPECT_EQ(ReadHostFile(TargetHost(kMarkerName)), kMarker);
    }

    std::vector<std::uint32_t> Events() { return root.platform().recordedEventIds(); }

    // Declared first and so destroyed last: the handles that a derived fixture owns are released
    // while the emulated platform still exists.
    platform::EmulatedTestRoot root;
    rt::NativeInstallRequestV1 request;
    HelperPolicy policy;
    StageProvenance provenance;
    PlatformHandle callerProcess = platform::kInvalidHandleValue;
};

// The marker read by path, as the authorizers check it after any adoption.
TEST_F(IdentityMarkerMachine, InstalledMarkerRefusals)
{
    // The fixed text takes 34 bytes, and 65536 - 34 = 65502. The limit is inclusive: the last row
    // adds one more letter and is refused for its size, though its text is canonical and its
    // digest right.
    const std::string longPackage(65502, 'p');  // makes the canonical marker exactly 65536 bytes
    const std::string atLimit = "{\"packageId\":\"" + longPackage + "\",\"schemaVersion\":1}";
    ASSERT_EQ(atLimit.size(), 65536u);
    struct Row {
        const char* name;
        std::string bytes;
        std::string packageId;
        std::string error;
    };
    const Row rows[] = {
        {"canonical", kMarker, kPackage, ""},
        {"reordered", "{\"schemaVersion\":1,\"packageId\":\"zota.qx\"}", kPackage, kMismatch},
        {"spaced", "{ \"packageId\":\"zota.qx\",\"schemaVersion\":1}", kPackage, kMismatch},
        {"extra member", "{\"installedBy\":\"me\",\"packageId\":\"zota.qx\",\"schemaVersion\":1}", kPackage, kMismatch},
        {"schemaVersion 2", "{\"packageId\":\"zota.qx\",\"schemaVersion\":2}", kPackage, kMismatch},
        {"65536 bytes", atLimit, longPackage, ""},
        {"65537 bytes", "{\"packageId\":\"" + longPackage + "p\",\"schemaVersion\":1}", longPackage + "p", kNotBounded},
    };
    for (const Row& row : rows) {
        root.writeFile(std::string(kTarget) + "/" + kMarkerName, row.bytes);
        request.packageId = row.packageId;
        // The digest is that of the row's own bytes, so a mismatch in this loop can only come from
        // the text.
        request.target.identityProofSha256 = rt::Sha256Hex(row.bytes);
        EXPECT_EQ(Check(), row.error) << row.name;
    }

    // The right text, but not the one the request names.
    request.packageId = kPackage;
    root.writeFile(std::string(kTarget) + "/" + kMarkerName, kMarker);
    // The file on disk stays canonical. Only the requested digest differs, being that of the same
    // text with a space after it.
    request.target.identityProofSha256 = rt::Sha256Hex("{\"packageId\":\"zota.qx\",\"schemaVersion\":1} ");
    EXPECT_EQ(Check(), kMismatch);
    request.target.identityProofSha256 = rt::Sha256Hex(kMarker);
    EXPECT_EQ(Check(), "");

    // Opened as itself: a link to a good marker is refused, and so is a folder or nothing.
    fs::remove(TargetHost(kMarkerName));
    // The linked file has the right text and digest, so following the link would have let the
    // check pass.
    root.writeFile("good.json", kMarker);
    ASSERT_EQ(symlink(root.host("good.json").c_str(), TargetHost(kMarkerName).c_str()), 0);
    EXPECT_EQ(Check(), kNotBounded);
    fs::remove(TargetHost(kMarkerName));
    EXPECT_EQ(Check(), kUnavailable);
    // Covers the accepted and the refused checks above together: a handle kept on any of those
    // paths would still be counted.
    EXPECT_EQ(root.platform().openHandleCount(), 0u);
}

TEST_F(IdentityMarkerMachine, FailureOfTheMarkerMovesTheGuardToItsEvent)
{
    EXPECT_EQ(ErrorOf([&] {
        // The guard has to live inside the lambda, so that its destructor runs while the exception
        // is unwinding and before ErrorOf catches it.
        ReportEventIfUnwinding guard(30);
        CheckInstalledIdentityMarker(kTargetPath, request, policy, callerProcess, &guard);
    }),
        kUnavailable);
    // Exactly one event: the guard's first number, 30, is not reported as well.
    EXPECT_EQ(Events(), std::vector<std::uint32_t>{1035});
}

// The elevated helper: a record under the machine's Uninstall key that names the folder and the
// package proves the identity by its binding text, unless the caller could have written it.
class UninstallRecordProof : public IdentityMarkerMachine {
protected:
    static constexpr std::uint32_t kUser = 65534;
    // SYSTEM owns the key, SYSTEM and Administrators have full access, and Users may only read, so
    // the caller cannot change the record. The P keeps inherited entries from adding other rights.
    static constexpr const char* kProtected = "O:SYG:SYD:P(A;;KA;;;SY)(A;;KA;;;BA)(A;;KR;;;BU)";

    void SetUp() override
    {
        // The skip returns from SetUp before anything is built, and GoogleTest then leaves out the
        // test body too.
        if (geteuid() != 0)
            GTEST_SKIP() << "registry descriptors of other owners need root";
        IdentityMarkerMachine::SetUp();
        // Turns the base fixture's policy into the elevated one; without this the records written
        // below would not be consulted.
        policy.portable = false;
        caller = std::make_unique<testing::ChildProcess>(std::function<int()>{}, kUser);
        ASSERT_EQ(caller->result(), 0);  // runs as the user by now
        // Opened only after the child has reported its result, so the handle stands for a process
        // already running as kUser. The process member owns the handle and callerProcess merely
        // borrows it.
        process = OwnedHandle(root.platform().openProcess(pa::kProcessQueryLimitedInformation, static_cast<std::uint32_t>(caller->pid())));
        ASSERT_TRUE(process.IsValidHandle());
        callerProcess = process.PeekOwnedHandle();
        fs::remove(TargetHost(kMarkerName));
    }

    void AddRecord(const std::string& sddl) { testing::WriteUninstallRecord(root.platform(), kTargetPath, sddl); }

    // Each field is preceded by its length and a colon, so no two sets of fields can give the same
    // text. The end of the binding reads 2:647:zota.qx15:c:\apps\zota.qx7:zota.qx. The folder is
    // in lower case although kTargetPath is not.
    static std::string RecordDigest()
    {
        std::string binding = "palisor-uninstall-record-v1";
        for (const std::string part : {"64", "zota.qx", "c:\\apps\\zota.qx", "zota.qx"})
            binding += std::to_string(part.size()) + ":" + part;
        return rt::Sha256Hex(binding);
    }

    std::unique_ptr<testing::ChildProcess> caller;
    OwnedHandle process;
};

TEST_F(UninstallRecordProof, ProtectedRecordProvesWithoutAMarker)
{
    AddRecord(kProtected);
    // Makes sure the record is found at all, so that the pass below rests on it; there is no
    // marker that could prove the identity instead.
    ASSERT_EQ(FindUninstallRecordDefault(kTargetPath, kPackage, callerProcess).has_value(), true);
    request.target.identityProofSha256 = RecordDigest();
    EXPECT_EQ(Check(), "");
    // Another digest: the marker decides, and there is none.
    request.target.identityProofSha256 = rt::Sha256Hex(kMarker);
    // A record with another digest is no refusal in itself. The check goes on to the marker, which
    // is why the error is a missing file and not a mismatch.
    EXPECT_EQ(Check(), kUnavailable);
    root.writeFile(std::string(kTarget) + "/" + kMarkerName, kMarker);
    EXPECT_EQ(Check(), "");
}

TEST_F(UninstallRecordProof, RecordTheCallerCouldWriteIsIgnored)
{
    // The second entry gives the caller's own user read and write access to the key; that alone
    // separates this record from the protected one.
    AddRecord("O:SYG:SYD:P(A;;KA;;;SY)(A;;KRKW;;;S-1-22-1-" + std::to_string(kUser) + ")");
    request.target.identityProofSha256 = RecordDigest();
    // The three results follow the marker alone: absent, present but not matching the record's
    // digest, then matching its own. The writable record neither proves the identity nor blocks a
    // good marker.
    EXPECT_EQ(Check(), kUnavailable);
    root.writeFile(std::string(kTarget) + "/" + kMarkerName, kMarker);
    EXPECT_EQ(Check(), kMismatch);
    request.target.identityProofSha256 = rt::Sha256Hex(kMarker);
    EXPECT_EQ(Check(), "");
}

TEST_F(UninstallRecordProof, PortablePolicyNeverAsksTheRegistry)
{
    // Same record and digest as in the test where the record proves the identity; only the policy
    // differs.
    AddRecord(kProtected);
    policy.portable = true;
    request.target.identityProofSha256 = RecordDigest();
    EXPECT_EQ(Check(), kUnavailable);
}

TEST_F(IdentityMarkerMachine, AdoptsTheStagedMarkerOnceInDurableOrder)
{
    // A plan with no fault set just records the durable calls. It is a local whose address the
    // platform holds, so it is detached before it goes out of scope.
    platform::EmulatedFaultPlan plan;
    root.platform().setFaultPlan(&plan);
    EXPECT_EQ(Adopt(), "");
    root.platform().setFaultPlan(nullptr);
    ExpectAdopted();
    EXPECT_EQ(Check(), "");

    // Created as the hidden temporary, written, flushed, renamed without replacing, folder flushed.
    const std::string folder = "\\\\?\\C:\\Apps\\ZOTA.QX";
    const std::string temporary = folder + "\\" + Temporary(kTransaction);
    std::vector<std::string> calls;
    for (const platform::DurableCall& call : plan.trace())
        calls.push_back(std::string(platform::DurableCallKindName(call.kind)) + " " + call.path +
            (call.destination.empty() ? "" : " -> " + call.destination));
    // The flush before the rename keeps the final name from ever standing for unwritten bytes, and
    // the folder flush makes the rename itself last. The write is call 2 and the rename call 4,
    // numbers the fault tests below use directly.
    EXPECT_EQ(calls, (std::vector<std::string>{"create " + temporary, "write " + temporary, "flush " + temporary,
                         "rename " + temporary + " -> " + folder + "\\" + kMarkerName, "flush " + folder}));

    // A second adoption, of another transaction, finds it and writes nothing.
    struct stat before {};
    // The inode is compared because a marker replaced by an identical copy would pass a comparison
    // of contents.
    ASSERT_EQ(stat(TargetHost(kMarkerName).c_str(), &before), 0);
    platform::EmulatedFaultPlan second;
    root.platform().setFaultPlan(&second);
    EXPECT_EQ(Adopt(kRival), "");
    root.platform().setFaultPlan(nullptr);
    EXPECT_EQ(second.callCount(), 0u);
    struct stat after {};
    ASSERT_EQ(stat(TargetHost(kMarkerName).c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    ExpectAdopted();
    EXPECT_EQ(root.platform().openHandleCount(), 0u);
}

struct AdoptionRow {
    const char* name;
    // A plain function pointer, so the lambdas in the table capture nothing and reach the state
    // through the fixture they are given.
    void (*change)(IdentityMarkerMachine&);
    std::string error;
};

// GoogleTest prints parameters through this; without it a failing row would show up as raw bytes.
void PrintTo(const AdoptionRow& row, std::ostream* out)
{
    *out << row.name;
}

// Relies on StageMarker having put the marker last, and must be called before a row removes or
// clears the entries.
StageInventoryEntry& MarkerEntry(IdentityMarkerMachine& m)
{
    return m.provenance.entries.back();
}

// Exactly one entry with the marker's path but wrong attributes is "not provenance-bound"; none or
// two are "not uniquely" bound. The reordered row also differs from the requested digest yet
// reports the text, so the content is checked before that digest. The 65537 bytes are 34 of fixed
// text and 65503 letters.
const AdoptionRow kAdoptionRefusals[] = {
    {"StagedMarkerReordered", [](IdentityMarkerMachine& m) { m.StageMarker("{\"schemaVersion\":1,\"packageId\":\"zota.qx\"}"); },
        kMismatch},
    {"StagedMarkerOfAnotherDigest",
        [](IdentityMarkerMachine& m) { m.request.target.identityProofSha256 = rt::Sha256Hex("another marker"); },
        "staged install identity marker digest mismatch"},
    {"StagedMarkerMissing", [](IdentityMarkerMachine& m) { fs::remove(m.root.host(std::string(kStage) + "/" + kMarkerName)); },
        kUnavailable},
    {"StagedMarkerOf65537Bytes",
        [](IdentityMarkerMachine& m) { m.StageMarker("{\"packageId\":\"" + std::string(65503, 'p') + "\",\"schemaVersion\":1}"); },
        kNotBounded},
    {"InventoryMarkerIsALink",
        [](IdentityMarkerMachine& m) {
            // Kind and link target change together here. The next row leaves the kind at "file",
            // showing that a link target alone is enough to refuse.
            MarkerEntry(m).kind = "symlink";
            MarkerEntry(m).target = "elsewhere.json";
        },
        kNotBound},
    {"InventoryMarkerCarriesALinkTarget", [](IdentityMarkerMachine& m) { MarkerEntry(m).target = "elsewhere.json"; }, kNotBound},
    {"InventoryMarkerOfAnotherDigest", [](IdentityMarkerMachine& m) { MarkerEntry(m).sha256 = std::string(64, 'a'); }, kNotBound},
    {"InventoryMarkerOfAnotherLength", [](IdentityMarkerMachine& m) { MarkerEntry(m).length += 1; }, kNotBound},
    {"InventoryMarkerIsAFolder", [](IdentityMarkerMachine& m) { MarkerEntry(m).kind = "directory"; }, kNotBound},
    {"InventoryLacksTheMarker", [](IdentityMarkerMachine& m) { m.provenance.entries.pop_back(); }, kNotUniquelyBound},
    {"InventoryIsEmpty", [](IdentityMarkerMachine& m) { m.provenance.entries.clear(); }, kNotUniquelyBound},
    {"InventoryListsTheMarkerTwice",
        [](IdentityMarkerMachine& m) { m.provenance.entries.push_back(m.provenance.entries.back()); }, kNotUniquelyBound},
    // Paths compare exactly: a marker deeper down or in another case binds nothing.
    {"InventoryMarkerInAFolder", [](IdentityMarkerMachine& m) { MarkerEntry(m).path = std::string("sub/") + kMarkerName; },
        kNotUniquelyBound},
    {"TargetMissing", [](IdentityMarkerMachine& m) { fs::remove_all(m.TargetHost()); },
        "portable install root is unavailable for identity adoption"},
    {"TargetIsAFile",
        [](IdentityMarkerMachine& m) {
            // The folder has to go first, since a file is to take its exact path.
            fs::remove_all(m.TargetHost());
            m.root.writeFile(kTarget, "not a folder");
        },
        "portable install root identity is not a directory"},
    {"TargetHoldsAnotherMarker",
        [](IdentityMarkerMachine& m) {
            // The staged marker is good, but the one already in the folder decides; it is neither
            // repaired nor replaced.
            m.root.writeFile(std::string(kTarget) + "/" + kMarkerName, "{\"packageId\":\"zota.qx\",\"schemaVersion\":2}");
        },
        kMismatch},
    {"TargetHoldsTheMarkerOfAnotherInstallation",
        [](IdentityMarkerMachine& m) {
            // Canonical in form, but naming another package.
            m.root.writeFile(std::string(kTarget) + "/" + kMarkerName, "{\"packageId\":\"zota.qy\",\"schemaVersion\":1}");
        },
        kMismatch},
};

// The base fixture is already a GoogleTest test, so only the parameter interface is added.
class AdoptionRefusal : public IdentityMarkerMachine, public ::testing::WithParamInterface<AdoptionRow> {};

// Every refusal comes before anything is written: the target keeps exactly what it held.
TEST_P(AdoptionRefusal, RefusesAndWritesNothing)
{
    GetParam().change(*this);
    std::vector<std::pair<std::string, std::string>> before;
    // Two rows leave no folder at the target, and listing it would throw. Both lists then stay
    // empty and compare equal.
    if (fs::is_directory(TargetHost()))
        for (const std::string& name : TargetNames())
            before.emplace_back(name, ReadHostFile(TargetHost(name)));
    EXPECT_EQ(Adopt(), GetParam().error);
    std::vector<std::pair<std::string, std::string>> after;
    if (fs::is_directory(TargetHost()))
        for (const std::string& name : TargetNames())
            after.emplace_back(name, ReadHostFile(TargetHost(name)));
    // Names and contents are both compared, so a foreign marker that was rewritten in place would
    // be noticed.
    EXPECT_EQ(after, before);
    EXPECT_EQ(root.platform().openHandleCount(), 0u);
}

// The row names become test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Rows, AdoptionRefusal, ::testing::ValuesIn(kAdoptionRefusals),
    [](const ::testing::TestParamInfo<AdoptionRow>& info) { return std::string(info.param.name); });

TEST_F(IdentityMarkerMachine, TransactionIdMustBeUtf8)
{
    // 0xC3 opens a two-byte UTF-8 sequence that never ends. The ID becomes part of a file name,
    // and the refusal comes before any such file is created.
    EXPECT_EQ(Adopt("\xC3"), "transaction ID is invalid UTF-8");
    EXPECT_EQ(TargetNames(), std::vector<std::string>{"zota_qx.exe"});
}

// A run of the same transaction killed after creating its temporary: the retry deletes it and
// adopts, where FILE_CREATE alone would refuse every retry.
TEST_F(IdentityMarkerMachine, TemporaryLeftByAKilledRunIsDeletedByTheRetry)
{
    // A marker cut off in the middle of its write. ExpectAdopted then shows that the retry wrote
    // the full text and did not carry on with these bytes.
    root.writeFile(std::string(kTarget) + "/" + Temporary(kTransaction), "{\"packageId\":\"zo");
    EXPECT_EQ(Adopt(), "");
    ExpectAdopted();
    // Another transaction's temporary is not this run's to delete.
    fs::remove(TargetHost(kMarkerName));
    root.writeFile(std::string(kTarget) + "/" + Temporary(kRival), "torn");
    EXPECT_EQ(Adopt(), "");
    // The rival's temporary has a name of its own, so it does not stand in this run's way and
    // survives the adoption.
    EXPECT_EQ(TargetNames(), (std::vector<std::string>{kMarkerName, Temporary(kRival), "zota_qx.exe"}));
}

// Only a plain file with one link is deleted: a link, a hard link or a folder under the
// temporary's name stops the adoption and what they lead to stays.
TEST_F(IdentityMarkerMachine, LeftoverThatIsNoPlainFileStopsTheAdoption)
{
    root.writeFile("precious.txt", "keep me");
    const std::string leftover = TargetHost(Temporary(kTransaction));
    struct Row {
        const char* name;
        std::function<void()> make;
        std::string error;
    };
    // Each kind is stopped at a different point: the folder already when it is opened, the link
    // because it is opened as itself, and the hard link by its count of two names.
    const Row rows[] = {
        {"link", [&] { ASSERT_EQ(symlink(root.host("precious.txt").c_str(), leftover.c_str()), 0); },
            "reparse-point identity rejected"},
        {"hard link", [&] { ASSERT_EQ(link(root.host("precious.txt").c_str(), leftover.c_str()), 0); },
            "hard-linked mutation object rejected"},
        {"folder", [&] { fs::create_directory(leftover); }, "NtCreateFile relative open failed"},
    };
    for (const Row& row : rows) {
        row.make();
        EXPECT_EQ(Adopt(), row.error) << row.name;
        // The leftover is still there and no marker has appeared, so the adoption stopped before
        // creating anything.
        EXPECT_EQ(TargetNames(), (std::vector<std::string>{Temporary(kTransaction), "zota_qx.exe"})) << row.name;
        EXPECT_EQ(ReadHostFile(root.host("precious.txt")), "keep me");
        // Removes the link and not the file it leads to, and frees the name for the next row.
        fs::remove(leftover);
    }
}

// Another helper adopts between this one's write and its rename: the rename without replacing
// fails, this helper deletes its temporary and accepts the rival's marker after verifying it.
TEST_F(IdentityMarkerMachine, RivalAdopterWinsTheRename)
{
    platform::EmulatedFaultPlan plan;
    // -1 does not decode as a normal exit, so the check below also fails if the handler never ran.
    int rivalStatus = -1;
    // Call 4 is the rename. At that point this helper's temporary is written and flushed but the
    // final name is still free; the handler checks the kind in case the order of calls changes.
    plan.setFault(PlannedFault{4, FaultAction::Hold, 0, 0});
    plan.setHoldHandler([&](const platform::DurableCall& call) {
        ASSERT_EQ(call.kind, DurableCallKind::Rename);
        const pid_t rival = fork();
        if (rival == 0) {
            // The child inherits the plan along with the rest of the memory. It is detached so
            // that the rival's own durable calls run without a hold.
            root.platform().setFaultPlan(nullptr);
            // _exit skips destructors and exit handlers, so the child does not tear down the
            // fixture it shares on disk with its parent.
            _exit(Adopt(kRival).empty() ? 0 : 1);
        }
        // Waiting here makes the race certain: the rival's marker is in place before the held
        // rename goes on.
        ASSERT_EQ(waitpid(rival, &rivalStatus, 0), rival);
    });
    root.platform().setFaultPlan(&plan);
    EXPECT_EQ(Adopt(), "");
    root.platform().setFaultPlan(nullptr);
    EXPECT_TRUE(WIFEXITED(rivalStatus) && WEXITSTATUS(rivalStatus) == 0) << rivalStatus;
    ExpectAdopted();

    // A rival whose marker is not the proven one is caught by the verification.
    fs::remove(TargetHost(kMarkerName));
    platform::EmulatedFaultPlan hostile;
    hostile.setFault(PlannedFault{4, FaultAction::Hold, 0, 0});
    hostile.setHoldHandler([&](const platform::DurableCall&) {
        root.writeFile(std::string(kTarget) + "/" + kMarkerName, "{\"packageId\":\"zota.qy\",\"schemaVersion\":1}");
    });
    root.platform().setFaultPlan(&hostile);
    // Losing the rename is accepted only when the winner's marker verifies. Here it names another
    // package, so the adoption fails, its temporary is gone and the foreign marker stays.
    EXPECT_EQ(Adopt(), kMismatch);
    root.platform().setFaultPlan(nullptr);
    EXPECT_EQ(TargetNames(), (std::vector<std::string>{kMarkerName, "zota_qx.exe"}));
}

// Killed before or after each durable call of the adoption, or that call failing, or the write
// torn: the marker is absent or complete, never anything else, and a retry of the same
// transaction adopts it. A failed call leaves no temporary behind.
TEST_F(IdentityMarkerMachine, KilledOrFailedAtEveryDurableStepThenRetried)
{
    platform::EmulatedFaultPlan counting;
    root.platform().setFaultPlan(&counting);
    ASSERT_EQ(Adopt(), "");
    root.platform().setFaultPlan(nullptr);
    const std::uint64_t calls = counting.callCount();
    // Fixes the number of steps, so that a call added to the adoption has to be considered here.
    // Three faults at each of five calls and the torn write make 16 cases.
    ASSERT_EQ(calls, 5u);

    struct Case {
        PlannedFault fault;
        std::string label;
    };
    std::vector<Case> cases;
    for (std::uint64_t at = 1; at <= calls; ++at) {
        cases.push_back({PlannedFault{at, FaultAction::CrashBefore, 0, 0}, "killed before call " + std::to_string(at)});
        cases.push_back({PlannedFault{at, FaultAction::CrashAfter, 0, 0}, "killed after call " + std::to_string(at)});
        cases.push_back({PlannedFault{at, FaultAction::Fail, 29, 0}, "call " + std::to_string(at) + " failed"});
    }
    // Call 2 is the write, the only step that can leave part of the bytes.
    cases.push_back({PlannedFault{2, FaultAction::WritePrefixThenCrash, 0, 7}, "write torn"});
    for (const Case& row : cases) {
        SCOPED_TRACE(row.label);
        // Each round has to start without a marker, otherwise the adoption only verifies it and
        // the planned fault is never reached.
        fs::remove(TargetHost(kMarkerName));
        // The crash faults end the process with SIGKILL, so the adoption runs in a child, and the
        // plan is set only there. The parent keeps a platform without faults for the retry.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            platform::EmulatedFaultPlan plan;
            plan.setFault(row.fault);
            root.platform().setFaultPlan(&plan);
            // An exit status of 0 means the fault had no effect. It counts as neither killed nor
            // failed, so the round does not pass.
            _exit(Adopt().empty() ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        const bool failed = WIFEXITED(status) && WEXITSTATUS(status) == 1;
        if (row.fault.action == FaultAction::Fail) {
            // Only the last flush of the folder fails after the rename, with the marker in place.
            EXPECT_TRUE(failed) << status;
            const std::vector<std::string> names = TargetNames();
            // This holds for failed calls only. A killed run has no chance to clean up and may
            // leave its temporary for the retry.
            EXPECT_TRUE(std::find(names.begin(), names.end(), Temporary(kTransaction)) == names.end());
        } else {
            EXPECT_TRUE(killed) << status;
        }
        // From the rename on the marker exists, for example when killed after call 4 or before
        // call 5, and it must then be whole.
        if (fs::exists(TargetHost(kMarkerName))) {
            EXPECT_EQ(ReadHostFile(TargetHost(kMarkerName)), kMarker);
        }
        // The retry meets one of three states: nothing, a temporary it deletes first, or a
        // finished marker it only verifies. All of them must end in the same adopted folder.
        EXPECT_EQ(Adopt(), "");
        ExpectAdopted();
        EXPECT_EQ(Check(), "");
    }
}

}  // namespace
}  // namespace palisor::helper
