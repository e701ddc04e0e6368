// The portable transaction index as the test user: the pair table cell by cell on real files, the
// store's folders and refusals, and the persistent store's records, transitions and claims over the
// portable index.

#include "install_helper/common/sha256.h"
#include "install_helper/files/relative_file_operations.h"
#include "install_helper/persistence/testing/transition_table.h"
#include "install_helper/persistence/windows_persistent_transaction_store.h"
#include "install_helper/platform/helper_platform.h"
#include "install_helper/portable/exact_user_storage.h"
#include "install_helper/portable/portable_index_text.h"
#include "install_helper/portable/portable_transaction_index.h"
#include "install_helper/portable/testing/portable_test_machine.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace palisor::helper {
namespace {

namespace pf = platform::file;
using testing::AsPortableTestUser;
using testing::ErrorOf;
using testing::NewTransactionId;
using testing::PortableTestMachine;
using testing::PortableTestUserSid;
using testing::SampleRecord;

// Reads the real file behind the emulated platform, so the tests see what is on disk and not what
// the code under test reports. A missing file gives nullopt and an empty one gives an empty
// string; the pair table depends on that difference.
std::optional<std::string> HostFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// WriteDurablePair takes its injector by reference and the index's own no-op injector is private,
// so a test that calls the pair functions directly has to bring one.
struct NoFaults final : WindowsPortableTransactionStoreFaultInjector {
    void OnFaultPoint(std::uint32_t) override {}
};

// Test documents: valid when they start with "v"; a successor is forward when it sorts after.
const DurableValidator kValidator = [](std::string_view text) {
    // A validator refuses by throwing. The empty check comes first because text[0] of an empty
    // view is out of bounds.
    if (text.empty() || text[0] != 'v')
        throw std::runtime_error("not a document");
};
// Equal text counts as forward too, which is why writing the same document twice is accepted.
// Against "v1", the successor "v2" is forward and "v0" is not.
const DurableDecider kDecider = [](std::string_view current, std::string_view successor) {
    return successor >= current ? WindowsPortableValidPairDecision::Forward : WindowsPortableValidPairDecision::NotForward;
};

// The order matters: the value is used as an index into the texts array of the pair table, so a
// new kind needs an entry at the same position there.
enum class Kind { Absent, Valid, Empty, Corrupt, Unreadable };

// Builds the expectation for the 25 combinations of current and candidate kinds, adds one backward
// pair, then lays out real files for the 26 rows and compares both the answer and what
// ReadDurablePair leaves on disk.
TEST(PortableTransactionIndex, ReadDurablePairTable)
{
    PortableTestMachine machine;
    struct Row {
        Kind current;
        Kind candidate;
        const char* candidateText;  // a valid candidate's text (the current one is "v1")
        std::string result;         // the text, "nothing" or the error
        std::string after;          // both files afterwards, "-" for none
    };
    // The default expectation. A cell keeps it unless one of the branches below says the pair can
    // be settled.
    const std::string unsafe = "portable transaction index: durable record crash state is unsafe or corrupt";
    std::vector<Row> rows;
    const Kind kinds[] = {Kind::Absent, Kind::Valid, Kind::Empty, Kind::Corrupt, Kind::Unreadable};
    // How a kind shows up in the "after" column, indexed by Kind. The "v" entry is never shown,
    // since a valid file is written out as "v1" or "v2" instead; "u" stands for whatever an
    // unreadable file holds.
    const char* texts[] = {"-", "v", "", "x", "u"};
    for (Kind current : kinds) {
        for (Kind candidate : kinds) {
            Row row{current, candidate, "v2", unsafe, ""};
            const std::string currentText = current == Kind::Valid ? "v1" : texts[static_cast<int>(current)];
            const std::string candidateText = candidate == Kind::Valid ? "v2" : texts[static_cast<int>(candidate)];
            // A refused read must leave both files as they were. For an empty current file beside
            // a valid candidate this gives "|v2": the candidate is not promoted over a current
            // file that is present but damaged.
            row.after = currentText + "|" + candidateText;  // unchanged unless settled below
            // Deliberately empty: these cells keep the refusal and the unchanged files. Past this
            // branch the current file is either valid or absent, and the candidate is readable.
            if (current == Kind::Unreadable || candidate == Kind::Unreadable || current == Kind::Empty ||
                current == Kind::Corrupt) {
            } else if (current == Kind::Valid) {
                // With a valid current file, a valid forward candidate wins and takes its place.
                // An absent, empty or corrupt candidate leaves "v1" as the answer, and no
                // candidate file may remain.
                row.result = candidate == Kind::Valid ? "v2" : "v1";
                row.after = candidate == Kind::Valid ? "v2|-" : "v1|-";
            } else if (candidate == Kind::Valid) {
                // The current file is absent here, so a valid candidate is taken as the document
                // and ends up under the current name.
                row.result = "v2";
                row.after = "v2|-";
            } else if (candidate != Kind::Corrupt) {
                // What remains is an absent current file with an absent or empty candidate: there
                // is no document, and the empty candidate is removed. A corrupt candidate without
                // a current file skips this branch and stays refused, with "-|x" left on disk.
                row.result = "nothing";
                row.after = "-|-";
            }
            rows.push_back(row);
        }
    }
    // The one row where both files are valid but the decider says no: "v0" sorts before "v1".
    // Neither file may be chosen or removed.
    rows.push_back({Kind::Valid, Kind::Valid, "v0",
        "portable transaction index: durable record valid pair is not a forward transition", "v1|v0"});

    const std::u16string user = PortableTestUserSid();
    // The body returns its mismatches as text and the single expectation stands outside it, so an
    // empty report means that all rows matched.
    const std::string report = AsPortableTestUser([&] {
        std::string out;
        const SidBytes sid = SidFromString(user);
        OwnedHandle local = OpenLocalAppDataRoot();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const Row& row = rows[i];
            // Two letters count the rows in base 26, so row 0 gets "pairaa" and row 25 "pairaz". A
            // folder per row keeps the files left by one row from affecting the next.
            const std::u16string folderName = u"pair" + std::u16string(1, static_cast<char16_t>(u'a' + i / 26)) +
                std::u16string(1, static_cast<char16_t>(u'a' + i % 26));
            OwnedHandle folder = CreateExactUserDirectory(local.PeekOwnedHandle(), folderName, 0x00130087, 7, 0x21, 2, sid, user);
            std::string host = machine.localAppDataHost() + "/";
            for (char16_t c : folderName)
                host += static_cast<char>(c);
            // Puts one half of the pair on disk. An absent file is simply not created, and an
            // empty one is created with zero bytes written.
            auto place = [&](std::u16string_view name, Kind kind, const std::string& text) {
                if (kind == Kind::Absent)
                    return;
                std::string hostName = host + "/";
                for (char16_t c : name)
                    hostName += static_cast<char>(c);
                if (kind == Kind::Unreadable) {
                    // The content would pass the validator and sorts after "v1", so a refusal here
                    // can come from the file's security alone and not from its text.
                    std::ofstream(hostName) << "v9";  // no descriptor: mode bits only
                    return;
                }
                OwnedHandle file = CreateExactUserFile(folder.PeekOwnedHandle(), name, 0xC01F0080, 5, 0x62, 2, sid, user);
                std::uint32_t written = 0;
                platform::CurrentPlatform().writeFile(
                    file.PeekOwnedHandle(), reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<std::uint32_t>(text.size()), written);
            };
            // The text passed for an absent or unreadable file is a dummy, as place returns before
            // using it.
            place(u"doc.json", row.current, row.current == Kind::Valid ? "v1" : row.current == Kind::Corrupt ? "x" : "");
            place(u"doc.next", row.candidate,
                row.candidate == Kind::Valid ? row.candidateText : row.candidate == Kind::Corrupt ? "x" : "");
            std::string result;
            const std::string error = ErrorOf([&] {
                const std::optional<std::string> text =
                    ReadDurablePair(folder.PeekOwnedHandle(), u"doc.json", u"doc.next", 64, sid, kValidator, kDecider);
                result = text ? *text : "nothing";
            });
            // Missing is tested before the kind, so an unreadable file that was wrongly deleted
            // shows as "-" and fails its row. One that is still there shows as "u", whatever its
            // content.
            auto shown = [](const std::optional<std::string>& text, Kind kind) {
                if (!text)
                    return std::string("-");
                return kind == Kind::Unreadable ? std::string("u") : *text;
            };
            const std::string after = shown(HostFile(host + "/doc.json"), row.current) + "|" +
                shown(HostFile(host + "/doc.next"), row.candidate);
            // An error replaces the result, so the answer and the files are compared as one
            // string. The row with two valid files, for example, must give "v2 v2|-".
            const std::string got = (error.empty() ? result : error) + " " + after;
            const std::string want = row.result + " " + row.after;
            if (got != want)
                out += "row " + std::to_string(i) + ": got " + got + ", want " + want + "\n";
        }
        return out;
    });
    EXPECT_EQ(report, "");
}

// Each disposition over a missing name, an exact-user folder, a folder made by someone else and a
// plain file: what is answered and what is left under the name.
TEST(PortableTransactionIndex, OpenIndexDirectoryDispositions)
{
    // The rows cross the disposition with what already stands under the name. Both the answer and
    // the state of the name afterwards are checked, because a refusal must also leave the existing
    // object alone.
    PortableTestMachine machine;
    enum class Before { Missing, ExactFolder, ForeignFolder, PlainFile };
    struct Row {
        const char* name;
        Before before;
        std::uint32_t disposition;
        bool writeAccess;
        std::string answer;  // "opened", "created", "none" or the error
        const char* after;   // "missing", "exact folder", "foreign folder", "file"
    };
    const std::string p = "portable transaction index: ";
    // This one has no index prefix: it comes from the exact-user storage and must reach the caller
    // unchanged.
    const std::string widened = "portable exact-user storage: owner, group, or protected DACL changed";
    const std::vector<Row> rows = {
        {"disposition 0", Before::Missing, 0, false, p + "index directory disposition is invalid", "missing"},
        {"disposition 4", Before::Missing, 4, true, p + "index directory disposition is invalid", "missing"},
        {"disposition 0 over a folder", Before::ExactFolder, 0, false, p + "index directory disposition is invalid",
            "exact folder"},
        {"open, missing", Before::Missing, 1, false, "none", "missing"},
        {"open, missing, for writing", Before::Missing, 1, true, "none", "missing"},
        {"open, exact folder", Before::ExactFolder, 1, false, "opened", "exact folder"},
        {"open, exact folder, for writing", Before::ExactFolder, 1, true, "opened", "exact folder"},
        {"open, foreign folder", Before::ForeignFolder, 1, false, widened, "foreign folder"},
        {"create, missing", Before::Missing, 2, false, "created", "exact folder"},
        {"create, exact folder", Before::ExactFolder, 2, false, p + "index component already exists", "exact folder"},
        {"create, plain file", Before::PlainFile, 2, false, p + "index component already exists", "file"},
        {"open or create, missing", Before::Missing, 3, false, "created", "exact folder"},
        {"open or create, exact folder", Before::ExactFolder, 3, false, "opened", "exact folder"},
        // What exists and cannot be opened is never replaced.
        {"open or create, foreign folder", Before::ForeignFolder, 3, false, widened, "foreign folder"},
        // Opened as a folder only: a file under the name fails the open itself.
        {"open, plain file", Before::PlainFile, 1, false, "NtCreateFile relative open failed", "file"},
        {"open or create, plain file", Before::PlainFile, 3, false, "NtCreateFile relative open failed", "file"},
    };
    const std::u16string user = PortableTestUserSid();
    const std::string report = AsPortableTestUser([&] {
        std::string out;
        const SidBytes sid = SidFromString(user);
        OwnedHandle local = OpenLocalAppDataRoot();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const Row& row = rows[i];
            const std::string name = "component" + std::to_string(i);
            const std::u16string wide(name.begin(), name.end());
            const std::string host = machine.localAppDataHost() + "/" + name;
            // Set for the exact-folder rows alone. It lets the check below tell the folder that
            // was there before from a new one created under the same name.
            std::optional<FileIdentity> existing;
            if (row.before == Before::ExactFolder) {
                OwnedHandle made = CreateExactUserDirectory(local.PeekOwnedHandle(), wide, 0x00130087, 7, 0x21, 2, sid, user);
                existing = QueryMutationObjectIdentity(made.PeekOwnedHandle());
            } else if (row.before == Before::ForeignFolder) {
                // Made with plain host calls, so it carries no exact-user descriptor. The chmod
                // fixes the mode at 0755 whatever the umask, which keeps it different from the
                // 0700 of an exact folder.
                std::filesystem::create_directory(host);
                chmod(host.c_str(), 0755);
            } else if (row.before == Before::PlainFile) {
                // The content is a marker: if the file is later replaced or truncated, it no
                // longer reads "kept".
                std::ofstream(host) << "kept";
            }
            std::string answer;
            const std::string error = ErrorOf([&] {
                OwnedHandle folder = OpenIndexDirectory(local.PeekOwnedHandle(), wide, row.disposition, sid, user, row.writeAccess);
                // The empty handle is the regular answer for a missing name with disposition 1. It
                // has to be sorted out before the identity query, which needs an open folder.
                if (!folder.IsValidHandle()) {
                    answer = "none";
                    return;
                }
                const FileIdentity identity = QueryMutationObjectIdentity(folder.PeekOwnedHandle());
                if (!identity.directory)
                    answer = "not a folder";
                else if (existing)
                    answer = identity.Equals(*existing) ? "opened" : "another folder";
                else
                    answer = "created";
                // A handle opened for writing may create entries in the folder.
                if (row.writeAccess || row.disposition != 1) {
                    // Proves the access by using it. Dispositions 2 and 3 must allow new entries
                    // even though their rows mostly pass writeAccess as false; a plain open
                    // without writeAccess is not probed. A failure here is caught by the
                    // surrounding ErrorOf and replaces the answer.
                    OwnedHandle child = CreateExactUserFile(folder.PeekOwnedHandle(), u"probe", 0xC01F0080, 5, 0x62, 2, sid, user);
                    DeleteByExactHandle(child.PeekOwnedHandle());
                }
            });
            struct stat st {};
            std::string after = "missing";
            // Runs after refusals as well, since the error was caught above. lstat looks at the
            // name itself and does not follow a link.
            if (lstat(host.c_str(), &st) == 0) {
                if (S_ISREG(st.st_mode))
                    after = HostFile(host) == std::optional<std::string>("kept") ? "file" : "changed file";
                else if (S_ISDIR(st.st_mode))
                    after = (st.st_mode & 0777) == 0700 && ErrorOf([&] {
                        // A folder counts as exact when its mode is 0700 and its security also
                        // reads back without an error. A folder with mode 0755 fails the first
                        // test and is not opened at all.
                        OwnedHandle again = OpenRelativeNtFile(local.PeekOwnedHandle(), wide, 0x00120081, 7, pf::kNtFileOpen,
                            0x21, pf::kAttributeNormal);
                        ReadBackExactUserSecurity(again.PeekOwnedHandle(), sid, true);
                    }).empty()
                        ? "exact folder"
                        : "foreign folder";
            }
            const std::string got = (error.empty() ? answer : error) + " / " + after;
            const std::string want = row.answer + " / " + row.after;
            if (got != want)
                out += std::string(row.name) + ": got " + got + ", want " + want + "\n";
        }
        return out;
    });
    EXPECT_EQ(report, "");
}

TEST(PortableTransactionIndex, WritesAreBoundedAndOnlyForward)
{
    // The steps share one pair and build on each other: the first write leaves a 100-byte
    // document, and the later refusals are judged against it.
    PortableTestMachine machine;
    const std::u16string user = PortableTestUserSid();
    const std::string report = AsPortableTestUser([&] {
        std::string out;
        const SidBytes sid = SidFromString(user);
        NoFaults faults;
        OwnedHandle local = OpenLocalAppDataRoot();
        OwnedHandle folder = CreateExactUserDirectory(local.PeekOwnedHandle(), u"pair", 0x00130087, 7, 0x21, 2, sid, user);
        // A borrowed handle value, valid as long as folder lives.
        const PlatformHandle f = folder.PeekOwnedHandle();
        auto write = [&](const std::string& text, std::size_t limit) {
            return ErrorOf([&] { WriteDurablePair(f, u"doc.json", u"doc.next", text, limit, sid, user, kValidator, kDecider, faults); });
        };
        // One "v" and 99 letters make 100 bytes, exactly the limit, which is still accepted.
        out += "limit " + write("v" + std::string(99, 'a'), 100) + "\n";
        // 101 bytes, one over the limit.
        out += "one more " + write("v" + std::string(100, 'b'), 100) + "\n";
        // The expected message is the length error and not the validator's, so the length is
        // checked before the text is validated.
        out += "empty " + write("", 100) + "\n";
        // The decider calls equal text forward, so repeating a write is no error.
        out += "same again " + write("v" + std::string(99, 'a'), 100) + "\n";
        // A valid document, but '0' sorts before 'a', so it would go backwards from the stored
        // text.
        out += "backwards " + write("v0", 100) + "\n";
        // "x1" sorts after the stored text, so the decider would let it pass; the validator is
        // what stops it, and its own message reaches the caller.
        out += "invalid " + write("x1", 100) + "\n";
        std::string size;
        const std::string readError = ErrorOf([&] {
            // Still 100 bytes, so none of the refused writes replaced the document.
            size = std::to_string(ReadDurablePair(f, u"doc.json", u"doc.next", 100, sid, kValidator, kDecider)->size());
        });
        out += "read " + size + " " + readError + "\n";
        // The limit holds for reading too: the stored 100 bytes are refused under a limit of 99.
        out += "smaller limit " + ErrorOf([&] { ReadDurablePair(f, u"doc.json", u"doc.next", 99, sid, kValidator, kDecider); });
        return out;
    });
    EXPECT_EQ(report,
        "limit \none more portable transaction index: record length is invalid\n"
        "empty portable transaction index: record length is invalid\nsame again \n"
        "backwards portable transaction index: durable record update is not a forward transition\n"
        "invalid not a document\nread 100 \nsmaller limit portable transaction index: record exceeds size limit");
}

// The defaults describe a record as it is first created. The tests compare stored text with a
// second call of this function, so the same arguments must give the same text.
std::string IndexRecordText(const std::string& id, const char* state = "preparing", const char* outcome = "none",
    const char* relaunch = "notRequested")
{
    return SerializePersistentRecord(SampleRecord(id, state, outcome, relaunch));
}

TEST(PortableTransactionIndex, StoreFoldersAndRefusals)
{
    PortableTestMachine machine;
    const HelperPolicy policy = testing::PortableTestPolicy();
    const std::string id = NewTransactionId();
    const std::string report = AsPortableTestUser([&] {
        std::string out;
        {
            // Opening without create before any folder exists is not an error in itself. Reading
            // then finds nothing, while updating and creating are refused.
            PortableTransactionIndex empty(policy, platform::kInvalidHandleValue, false);
            out += empty.ReadRecord(id) ? "found\n" : "nothing\n";
            out += ErrorOf([&] { empty.UpdateRecord(id, IndexRecordText(id)); }) + "\n";
            out += ErrorOf([&] { empty.CreateRecord(id, IndexRecordText(id)); }) + "\n";
        }
        // The store opened without create must not have left even the root folder behind.
        out += std::filesystem::exists(machine.localAppDataHost() + "/palisor_portable_transactions_v1") ? "made\n" : "none made\n";
        PortableTransactionIndex store(policy, platform::kInvalidHandleValue, true);
        store.CreateRecord(id, IndexRecordText(id));
        // The transaction folder is created new, so a second record under the same ID fails on the
        // existing folder and does not overwrite the first.
        out += ErrorOf([&] { store.CreateRecord(id, IndexRecordText(id)); }) + "\n";
        out += (store.ReadRecord(id) == IndexRecordText(id) ? "read back\n" : "changed\n");
        store.UpdateRecord(id, IndexRecordText(id, "prepared"));
        // Repeating the update is accepted, which lets a caller retry one that may already have
        // gone through.
        store.UpdateRecord(id, IndexRecordText(id, "prepared"));
        // From "prepared" back to "preparing" is refused, and the read that follows shows the
        // stored record unchanged.
        out += ErrorOf([&] { store.UpdateRecord(id, IndexRecordText(id)); }) + "\n";
        out += (store.ReadRecord(id) == IndexRecordText(id, "prepared") ? "kept\n" : "changed\n");
        // The first ID is in upper case. The second is in lower case but has 1 where the first has
        // 4, the version digit of a UUID. Both are refused before any lookup can answer "nothing".
        for (const std::string& bad : {std::string("0F8FAD5B-D9CB-469F-A165-70867728950E"), std::string("0f8fad5b-d9cb-169f-a165-70867728950e")})
            out += ErrorOf([&] { store.ReadRecord(bad); }) + "\n";
        // A claim or an update for an unknown transaction is refused and does not create one;
        // creating is left to CreateRecord.
        out += ErrorOf([&] { store.WriteResolverClaim(NewTransactionId(), "{}"); }) + "\n";
        out += ErrorOf([&] { store.UpdateRecord(NewTransactionId(), IndexRecordText(id)); }) + "\n";

        // Another policy has its own generation folder and sees nothing of this one.
        HelperPolicy other = policy;
        // One changed policy value gives different binding material, hence another digest and
        // another generation folder.
        other.minimumHelperProtocolVersion += 1;
        PortableTransactionIndex second(other, platform::kInvalidHandleValue, true);
        out += second.ReadRecord(id) ? "shared\n" : "apart\n";
        const std::string generation = machine.localAppDataHost() + "/palisor_portable_transactions_v1/" + IndexBindingSha256(policy);
        struct stat st {};
        out += stat((generation + "/" + id + "/record.json").c_str(), &st) == 0 && (st.st_mode & 0777) == 0700 ? "layout\n" : "no layout\n";
        out += std::filesystem::exists(machine.localAppDataHost() + "/palisor_portable_transactions_v1/" + IndexBindingSha256(other))
            ? "two generations\n" : "one generation\n";

        // A current file that is empty, or that admits another user, fails every access to the pair.
        const std::string recordHost = generation + "/" + id + "/record.json";
        // Mode 0704 lets other users read the file. Reading and updating must both refuse it,
        // since an update has to look at the current file first.
        chmod(recordHost.c_str(), 0704);
        out += ErrorOf([&] { store.ReadRecord(id); }) + "\n";
        out += ErrorOf([&] { store.UpdateRecord(id, IndexRecordText(id, "commitAccepted", "none", "launchPending")); }) + "\n";
        // Put the mode back before emptying the file, so that the next refusal is due to the
        // missing content and not to the permissions.
        chmod(recordHost.c_str(), 0700);
        truncate(recordHost.c_str(), 0);
        out += ErrorOf([&] { store.ReadRecord(id); }) + "\n";
        // A newly opened store refuses as well, so the refusal follows from the files on disk and
        // not from anything the first store remembers.
        out += ErrorOf([&] { PortableTransactionIndex(policy, platform::kInvalidHandleValue, false).ReadRecord(id); });
        return out;
    });
    const std::string p = "portable transaction index: ";
    EXPECT_EQ(report, "nothing\n" + p + "transaction record is unavailable\n" + p + "transaction directory is unavailable\n" +
            "none made\n" + p + "index component already exists\nread back\n" + p +
            "durable record update is not a forward transition\nkept\n" + p + "transaction ID is invalid\n" + p +
            "transaction ID is invalid\n" + p + "resolver transaction is unavailable\n" + p +
            "transaction record is unavailable\napart\nlayout\ntwo generations\n" + p +
            "durable record crash state is unsafe or corrupt\n" + p + "durable record crash state is unsafe or corrupt\n" + p +
            "durable record crash state is unsafe or corrupt\n" + p + "durable record crash state is unsafe or corrupt");
}

TEST(PortableTransactionIndex, OpeningRefusals)
{
    PortableTestMachine machine;
    HelperPolicy protectedPolicy = testing::ProtectedPolicy();
    EXPECT_EQ(AsPortableTestUser([&] {
        return ErrorOf([&] { PortableTransactionIndex(protectedPolicy, platform::kInvalidHandleValue, true); });
    }),
        "portable transaction index: policy is not portable");
    // The digest function checks the policy on its own and needs no store and no test user.
    EXPECT_EQ(ErrorOf([&] { IndexBindingSha256(protectedPolicy); }), "portable transaction index: binding policy is not portable");
    // The rest needs root: it acts as LocalSystem, starts a process of another user and changes a
    // folder's owner.
    if (geteuid() != 0)
        return;
    // Root is LocalSystem, which has no exact-user form: the persistent store cannot open its
    // portable index and reports 1022.
    {
        // A machine of its own, so that the event list below holds nothing but this attempt.
        PortableTestMachine system;
        EXPECT_EQ(ErrorOf([&] {
            WindowsPersistentTransactionStore(testing::PortableTestPolicy(), platform::kInvalidHandleValue, true,
                MakePortableTransactionStoreFactory());
        }),
            "portable exact-user storage: user ACE is duplicated");
        // ASSERT and not EXPECT, because the next line reads the first element and must not run on
        // an empty list.
        ASSERT_EQ(system.platform().recordedEvents().size(), 1u);
        EXPECT_EQ(system.platform().recordedEvents()[0].eventId, 1022u);
    }
    // A caller of another user (root here, whose token the user cannot even open) is refused before
    // anything is opened; one of the same user passes.
    testing::ChildProcess rootCaller;
    const std::string report = AsPortableTestUser([&] {
        platform::HelperPlatform& os = platform::CurrentPlatform();
        // Started inside the body, so it runs as the test user, whereas rootCaller was started
        // outside as root.
        testing::ChildProcess sameUser;
        std::string out;
        for (const pid_t pid : {rootCaller.pid(), sameUser.pid()}) {
            OwnedHandle caller(os.openProcess(platform::access::kProcessQueryLimitedInformation, static_cast<std::uint32_t>(pid)));
            // Each attempt ends in a bar. The refused root caller gives its message and "|", the
            // accepted one an empty error and "|", hence the two bars at the end of the expected
            // text.
            out += ErrorOf([&] { PortableTransactionIndex(testing::PortableTestPolicy(), caller.PeekOwnedHandle(), true); }) + "|";
        }
        return out;
    });
    EXPECT_EQ(report, "portable transaction index: process token is unavailable||");
    // A store folder made by someone else (no exact-user descriptor) is refused.
    PortableTestMachine fresh;
    const std::string rootFolder = fresh.localAppDataHost() + "/palisor_portable_transactions_v1";
    std::filesystem::create_directory(rootFolder);
    // Gives the folder to the test user, with -1 leaving the group as it is. Ownership by uid
    // alone must not be enough for the folder to be accepted.
    chown(rootFolder.c_str(), testing::PortableTestUid(), static_cast<gid_t>(-1));
    EXPECT_EQ(AsPortableTestUser([&] {
        return ErrorOf([&] { PortableTransactionIndex(testing::PortableTestPolicy(), platform::kInvalidHandleValue, true); });
    }),
        "portable exact-user storage: owner, group, or protected DACL changed");
}

// The persistent store over the portable index: its records, every transition row and the resolver
// claim between processes, as the test user. Writes are counted as renames over a current file.
TEST(PortableTransactionIndex, PersistentStoreOverThePortableIndex)
{
    PortableTestMachine machine;
    const HelperPolicy policy = testing::PortableTestPolicy();
    const std::string report = AsPortableTestUser([&] {
        std::string out;
        // Builds a new store object on each call, so a read through a second one has to come from
        // the files.
        auto open = [&](bool create) {
            return std::make_unique<WindowsPersistentTransactionStore>(
                policy, platform::kInvalidHandleValue, create, MakePortableTransactionStoreFactory());
        };
        auto store = open(true);
        const std::string id = NewTransactionId();
        store->BeginPreparing(id, u"C:\\Apps\\.\\App", testing::JournalText(id), testing::kExecutorProcessId,
            testing::kExecutorStartIdentity, 777, 133500000000000123, testing::kReadyNonce);
        const std::optional<PersistentTransactionRecord> read = open(false)->ReadRecord(id);
        // Compares the serialized text, so the journal, process and nonce values passed to
        // BeginPreparing have to match those SampleRecord uses.
        if (!read || SerializePersistentRecord(*read) != IndexRecordText(id))
            out += "record not read back\n";

        // Serves as a recorder here: its trace of durable calls is what the writes are counted
        // from.
        platform::EmulatedFaultPlan counting;
        for (const auto* rows : {&testing::InstallTransitionRows(), &testing::RelaunchTransitionRows()}) {
            for (const testing::TransitionRow& row : *rows) {
                const std::string rowId = NewTransactionId();
                // The starting record is stored before the plan is attached, so its own rename is
                // not counted.
                store->CreateRecord(SampleRecord(rowId, row.state, row.outcome, row.relaunch));
                machine.platform().setFaultPlan(&counting);
                // The trace keeps growing over all rows, so the count for this row starts at its
                // present length.
                const std::size_t before = counting.trace().size();
                const std::string error = ErrorOf([&] { testing::Apply(*store, rowId, row.operation); });
                std::size_t renames = 0;
                for (std::size_t i = before; i < counting.trace().size(); ++i)
                    renames += counting.trace()[i].kind == platform::DurableCallKind::Rename;
                // Detached before the record is read back, so that the trace holds nothing but the
                // operation under test.
                machine.platform().setFaultPlan(nullptr);
                const PersistentTransactionRecord after = *store->ReadRecord(rowId);
                const std::string found = after.recordState + "/" + after.verifiedOutcome + "/" + after.relaunchState;
                // A row expects either "state/outcome/relaunch" or an error text. It also expects
                // exactly one rename when it writes and none otherwise, so a refused or repeated
                // operation must not touch the current file.
                if ((error.empty() ? found : error) != row.expected || renames != (row.writes ? 1u : 0u))
                    out += std::string(row.operation) + " on " + row.state + ": " + (error.empty() ? found : error) + ", " +
                        std::to_string(renames) + " writes\n";
            }
        }

        // Claims between processes: a live resolver's claim holds, a dead one's is taken over, the
        // consumed claim is final.
        const std::string claimed = NewTransactionId();
        store->CreateRecord(SampleRecord(claimed, "completed", "newTarget", "launchPending"));
        // Runs in the child process: getpid() there names the child, so the claim is tied to a
        // process the test can end. The child opens its own store without create.
        auto claimIn = [&](char nonce) {
            WindowsPersistentTransactionStore resolver(policy, platform::kInvalidHandleValue, false, MakePortableTransactionStoreFactory());
            return resolver.ClaimResolver(testing::ClaimOf(claimed, getpid(), nonce));
        };
        testing::ChildProcess first([&] { return claimIn('B'); });
        const int firstResult = first.result();
        testing::ChildProcess second([&] { return claimIn('C'); });
        const int secondResult = second.result();
        // The order is the point of the test. The first resolver must still be alive while the
        // second tries, and gone before the third does. The second needs no kill, as it never held
        // the claim.
        first.kill();
        testing::ChildProcess third([&] { return claimIn('D'); });
        const int thirdResult = third.result();
        third.kill();
        const ResolverClaim mine = testing::ClaimOf(claimed, getpid(), 'E');
        out += "claims " + std::to_string(firstResult) + std::to_string(secondResult) + std::to_string(thirdResult) + " ";
        // Separate statements keep the calls in order: claim gives 0, consume 0, a second consume
        // 1, and a claim after that 2, which makes the "0102" at the end of the report.
        out += std::to_string(store->ClaimResolver(mine));
        out += std::to_string(store->ConsumeResolverClaim(mine));
        out += std::to_string(store->ConsumeResolverClaim(mine));
        out += std::to_string(store->ClaimResolver(mine));
        return out;
    });
    // The second resolver finds the first alive; the third takes over the dead one's claim, and so
    // does this process once the third is gone; the consumed claim is final.
    EXPECT_EQ(report, "claims 010 0102");
}

}  // namespace
}  // namespace palisor::helper
