/*
 * Tests a journal that keeps a transaction's state as one committed JSON file and moves each new
 * state into place through a side file named with .next. The fixture builds an emulated root,
 * opens the folder that holds both files and hands its handle to the journal. The tests then work
 * from two ends: through Persist, ReadDurable and DeleteJournal, and directly on the host files,
 * where they plant leftovers and compare bytes. Fault plans record the file calls a step makes, or
 * make one of them fail.
 */
#include "install_helper/transaction/windows_transaction_journal.h"

#include "install_helper/files/testing/expect_journal_error.h"
#include "install_helper/platform/emulated/emulated_test_root.h"
#include "install_helper/transaction/testing/journal_fixture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace palisor::helper {
namespace {

namespace pf = platform::file;
using platform::DurableCallKind;
using platform::EmulatedFaultPlan;
using platform::EmulatedTestRoot;
using testing::ExpectJournalError;
using testing::SampleJournalRecord;

std::string Document(JournalState state)
{
    return SerializeTransactionJournal(SampleJournalRecord(state));
}

// Records the codes in the order they are reported and never throws, so the operation under test
// runs on past each fault point.
class RecordingInjector final : public WindowsTransactionFaultInjector {
public:
    void OnFaultPoint(int pointCode) override { codes.push_back(pointCode); }
    std::vector<int> codes;
};

class Journal : public ::testing::Test {
protected:
    void SetUp() override
    {
        root.makeFolder("Apps/App");
        OwnedHandle opened(root.platform().createFile(testing::kJournalParentPath, 0xC0000000, 7, pf::kOpenExisting,
            pf::kFlagBackupSemantics | pf::kFlagOpenReparsePoint));
        ASSERT_TRUE(opened.IsValidHandle());
        apps = std::move(opened);
        journal.emplace(apps.PeekOwnedHandle(), testing::SampleFileSet(), &injector);
    }

    std::string committedHost() const { return root.host("Apps/.App.palisor-" + std::string(testing::kJournalTransactionId) + ".journal.json"); }
    std::string sideHost() const { return committedHost() + ".next"; }
    // A missing file gives nullopt and an empty one gives an empty string. The tables below treat
    // these as different cases, and EXPECT_FALSE on the result tests for absence, not emptiness.
    static std::optional<std::string> Read(const std::string& host)
    {
        if (::access(host.c_str(), F_OK) != 0)
            return std::nullopt;
        std::ifstream in(host, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Writes the host file directly, past the emulated platform, so nothing done here shows up in
    // a fault plan's trace. nullopt leaves no file at all, an empty string leaves one of zero
    // bytes.
    static void Put(const std::string& host, const std::optional<std::string>& bytes)
    {
        unlink(host.c_str());
        if (bytes)
            std::ofstream(host, std::ios::binary) << *bytes;
    }

    // The journal is given the bare handle of apps and a pointer to injector. Members are
    // destroyed in reverse order, so it goes before both of them, and root goes last.
    EmulatedTestRoot root;
    OwnedHandle apps;
    RecordingInjector injector;
    std::optional<WindowsTransactionJournal> journal;
};

// Persist accepts the record already stored, or the same record moved on by one state; when
// nothing is stored yet it accepts Prepared.
TEST_F(Journal, PersistMovesOnlyForwardOneStepAtATime)
{
    ExpectJournalError([&] { journal->Persist(SampleJournalRecord(JournalState::BackupCreated)); },
        {JournalErrorKind::Invalid, "journal persistence is not a strict forward transition"});
    EXPECT_FALSE(Read(committedHost()));
    EXPECT_FALSE(Read(sideHost()));
    EXPECT_FALSE(journal->ReadDurable());

    journal->Persist(SampleJournalRecord(JournalState::Prepared));
    journal->Persist(SampleJournalRecord(JournalState::Prepared));  // again, unchanged
    EXPECT_EQ(Read(committedHost()), Document(JournalState::Prepared));
    ExpectJournalError([&] { journal->Persist(SampleJournalRecord(JournalState::Completed)); },
        {JournalErrorKind::Invalid, "journal persistence is not a strict forward transition"});
    TransactionJournalRecord changed = SampleJournalRecord(JournalState::BackupCreated);
    changed.ownerProcessId += 1;
    ExpectJournalError([&] { journal->Persist(changed); },
        {JournalErrorKind::Invalid, "journal persistence is not a strict forward transition"});
    EXPECT_EQ(Read(committedHost()), Document(JournalState::Prepared));

    injector.codes.clear();
    for (JournalState state : {JournalState::BackupCreated, JournalState::TargetActivated, JournalState::Completed}) {
        journal->Persist(SampleJournalRecord(state));
        const auto durable = journal->ReadDurable();
        ASSERT_TRUE(durable);
        EXPECT_EQ(SerializeTransactionJournal(*durable), Document(state));
    }
    // Each Persist reports seven codes: one of its own, the shared run 17 to 21, then another of
    // its own, as in 8, 17 to 21, 9 for BackupCreated. Three writes make these 21 entries, so the
    // ReadDurable calls in between add none.
    EXPECT_EQ(injector.codes, (std::vector<int>{8, 17, 18, 19, 20, 21, 9, 13, 17, 18, 19, 20, 21, 14, 15, 17, 18, 19, 20, 21, 16}));
    ExpectJournalError([&] { journal->Persist(SampleJournalRecord(JournalState::ManualActionRequired)); },
        {JournalErrorKind::Invalid, "journal persistence is not a strict forward transition"});
    // The refused write still passes two fault points, 15 and then 17, before the transition is
    // rejected; 18 is not reported.
    EXPECT_EQ(injector.codes.back(), 17);
    EXPECT_EQ(injector.codes[injector.codes.size() - 2], 15);  // manualActionRequired reports completed's codes

    journal->DeleteJournal();
    EXPECT_FALSE(Read(committedHost()));
    EXPECT_FALSE(journal->ReadDurable());
    journal->DeleteJournal();  // nothing left: nothing to do
}

TEST_F(Journal, EveryReadDecidesByTheCommittedAndSideTable)
{
    const std::string prepared = Document(JournalState::Prepared);
    const std::string backup = Document(JournalState::BackupCreated);
    const std::string target = Document(JournalState::TargetActivated);
    // The first 100 bytes of the next document look like a write that was cut short. With byte 60
    // changed they are no longer a prefix of it, so they must not be discarded as one.
    std::string altered = backup.substr(0, 100);
    altered[60] = altered[60] == 'x' ? 'y' : 'x';
    TransactionJournalRecord changedRecord = SampleJournalRecord(JournalState::BackupCreated);
    changedRecord.backupName = u".App.palisor-7c9e6679-7425-40de-944b-e07fc1f90ae7.backup";
    const std::string changed = SerializeTransactionJournal(changedRecord);
    const char* initial = "initial journal candidate is not authoritative";
    const char* notForward = "journal candidate is not a strict forward transition";
    const char* damaged = "durable journal is empty or corrupt";
    using Bytes = std::optional<std::string>;
    // When error is set, result is ignored. When it is nullptr, an empty result means the read
    // finds no journal. committedAfter is checked either way.
    struct Case {
        const char* name;
        Bytes committed;
        Bytes side;
        const char* error;            // nullptr: a result
        std::optional<JournalState> result;
        bool sideKept;
        Bytes committedAfter;
    };
    // With no committed file, a whole Prepared side file is promoted, an empty one is dropped and
    // the other contents are refused. With a valid committed file, a side file holding the same
    // record one state on wins. It is dropped when empty or when it is a cut-off start of the same
    // or the next document, and a whole copy of the same document disappears without changing the
    // result. The remaining side files are refused. A damaged committed file is refused whatever
    // lies beside it. A refused read leaves an existing side file in place.
    const std::vector<Case> cases = {
        {"absent / absent", {}, {}, nullptr, {}, false, {}},
        {"absent / empty", {}, "", nullptr, {}, false, {}},
        {"absent / torn prefix", {}, prepared.substr(0, 100), initial, {}, true, {}},
        {"absent / other bytes", {}, "garbage", initial, {}, true, {}},
        {"absent / valid prepared", {}, prepared, nullptr, JournalState::Prepared, false, prepared},
        {"absent / valid backupCreated", {}, backup, initial, {}, true, {}},
        {"valid / absent", prepared, {}, nullptr, JournalState::Prepared, false, prepared},
        {"valid / empty", prepared, "", nullptr, JournalState::Prepared, false, prepared},
        {"valid / torn next state", prepared, backup.substr(0, 100), nullptr, JournalState::Prepared, false, prepared},
        {"valid / torn next state past its state", prepared, backup.substr(0, backup.size() - 60), nullptr,
            JournalState::Prepared, false, prepared},
        {"valid / torn same state", prepared, prepared.substr(0, prepared.size() - 1), nullptr, JournalState::Prepared,
            false, prepared},
        {"valid / torn prefix with one byte altered", prepared, altered, notForward, {}, true, prepared},
        {"valid / torn two states ahead", prepared, target.substr(0, target.size() - 60), notForward, {}, true, prepared},
        {"valid / other bytes", prepared, "{\"x\":1}", notForward, {}, true, prepared},
        {"valid / one step ahead", prepared, backup, nullptr, JournalState::BackupCreated, false, backup},
        {"valid / the same state again", prepared, prepared, nullptr, JournalState::Prepared, false, prepared},
        {"valid / two steps ahead", prepared, target, notForward, {}, true, prepared},
        {"valid / ahead with another field changed", prepared, changed, notForward, {}, true, prepared},
        {"valid / back a step", backup, prepared, notForward, {}, true, backup},
        {"empty / absent", "", {}, damaged, {}, false, ""},
        {"empty / valid", "", prepared, damaged, {}, true, ""},
        {"corrupt / empty", "{}", "", damaged, {}, true, "{}"},
        {"corrupt / valid", "{}", prepared, damaged, {}, true, "{}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One journal object serves all the rows, so each answer has to come from the files
        // planted here, not from anything remembered from an earlier row.
        Put(committedHost(), c.committed);
        Put(sideHost(), c.side);
        if (c.error) {
            ExpectJournalError([&] { journal->ReadDurable(); }, {JournalErrorKind::Invalid, c.error});
        } else {
            const auto durable = journal->ReadDurable();
            ASSERT_EQ(durable.has_value(), c.result.has_value());
            if (durable) {
                EXPECT_EQ(SerializeTransactionJournal(*durable), Document(*c.result));
            }
        }
        EXPECT_EQ(Read(sideHost()).has_value(), c.sideKept);
        if (c.sideKept) {
            EXPECT_EQ(Read(sideHost()), c.side);
        }
        EXPECT_EQ(Read(committedHost()), c.committedAfter);
    }
}

TEST_F(Journal, ADamagedCommittedJournalIsRefusedWhateverTheSideHolds)
{
    const std::string prepared = Document(JournalState::Prepared);
    std::string flipped = prepared;
    flipped[0] = '[';
    std::string flippedQuote = prepared;
    flippedQuote[flippedQuote.find("\"state\"")] = '\'';
    // The text stays well-formed and aComment sorts before backupName, so the unknown key itself
    // is what has to be refused.
    std::string extraKey = prepared;
    extraKey.insert(extraKey.find("\"backupName\""), "\"aComment\":\"x\",");
    struct Committed {
        const char* name;
        std::string bytes;
        const char* message;
    };
    // The padding is computed from the sample's length, so the oversized entry is exactly 65537
    // bytes. It is the one entry that gets the size message instead of the corrupt one.
    const std::vector<Committed> committed = {
        {"truncated", prepared.substr(0, prepared.size() / 2), "durable journal is empty or corrupt"},
        {"first byte flipped", flipped, "durable journal is empty or corrupt"},
        {"a quote flipped", flippedQuote, "durable journal is empty or corrupt"},
        {"empty", "", "durable journal is empty or corrupt"},
        {"65537 bytes", prepared + std::string(65537 - prepared.size(), ' '), "journal candidate exceeds size limit"},
        {"not canonical", prepared.substr(0, 1) + " " + prepared.substr(1), "durable journal is empty or corrupt"},
        {"an extra key", extraKey, "durable journal is empty or corrupt"},
    };
    const std::vector<std::optional<std::string>> sides = {
        std::nullopt, std::string(), std::string("garbage"), prepared, Document(JournalState::BackupCreated)};
    // Seven kinds of damage times five side files give 35 pairs. Even a whole, valid side document
    // does not stand in for a damaged committed one.
    for (const Committed& c : committed) {
        for (const std::optional<std::string>& side : sides) {
            SCOPED_TRACE(std::string(c.name) + " / " + (side ? std::to_string(side->size()) + " side bytes" : "no side"));
            Put(committedHost(), c.bytes);
            Put(sideHost(), side);
            ExpectJournalError([&] { journal->ReadDurable(); }, {JournalErrorKind::Invalid, c.message});
            // Persist checks what is stored before it writes, so it fails with the same message as
            // the read and changes neither file.
            ExpectJournalError([&] { journal->Persist(SampleJournalRecord(JournalState::BackupCreated)); },
                {JournalErrorKind::Invalid, c.message});
            EXPECT_EQ(Read(committedHost()), c.bytes);
            EXPECT_EQ(Read(sideHost()), side);
        }
    }
    // A side file beyond the limit is not discarded either.
    Put(committedHost(), prepared);
    Put(sideHost(), std::string(65537, 'x'));
    ExpectJournalError([&] { journal->ReadDurable(); }, {JournalErrorKind::Invalid, "journal candidate exceeds size limit"});
    EXPECT_EQ(Read(sideHost())->size(), 65537u);
}

// Gives one line per recorded call, with paths cut to their last component. Without a backslash
// rfind returns npos, and npos + 1 wraps to 0, so the whole path is kept.
std::vector<std::string> Trace(const EmulatedFaultPlan& plan)
{
    std::vector<std::string> lines;
    for (const platform::DurableCall& call : plan.trace()) {
        std::string path = call.path.substr(call.path.rfind('\\') + 1);
        if (!call.destination.empty())
            path += " -> " + call.destination.substr(call.destination.rfind('\\') + 1);
        lines.push_back(std::string(platform::DurableCallKindName(call.kind)) + " " + path);
    }
    return lines;
}

TEST_F(Journal, FlushesTheSideFileBeforeItsRenameAndTheFolderAfterEveryRename)
{
    const std::string next = ".App.palisor-0f8fad5b-d9cb-469f-a165-70867728950e.journal.json.next";
    const std::string committed = ".App.palisor-0f8fad5b-d9cb-469f-a165-70867728950e.journal.json";
    EmulatedFaultPlan plan;
    root.platform().setFaultPlan(&plan);
    journal->Persist(SampleJournalRecord(JournalState::Prepared));
    // The side file is flushed before the rename so that the committed name does not come to refer
    // to bytes still missing from the disk. The folder is flushed afterwards so that the rename
    // itself lasts.
    const std::vector<std::string> persisted = {"create " + next, "write " + next, "flush " + next,
        "rename " + next + " -> " + committed, "flush Apps"};
    EXPECT_EQ(Trace(plan), persisted);

    // A side file left complete is promoted by the next read: rename, then the folder flush.
    EmulatedFaultPlan promoting;
    root.platform().setFaultPlan(&promoting);
    Put(sideHost(), Document(JournalState::BackupCreated));
    journal->ReadDurable();
    EXPECT_EQ(Trace(promoting), (std::vector<std::string>{"rename " + next + " -> " + committed, "flush Apps"}));

    // One left empty is deleted, then the folder flushed.
    EmulatedFaultPlan discarding;
    root.platform().setFaultPlan(&discarding);
    Put(sideHost(), std::string());
    journal->ReadDurable();
    EXPECT_EQ(Trace(discarding), (std::vector<std::string>{"delete " + next, "flush Apps"}));

    // Persisting over that leftover resolves it first.
    EmulatedFaultPlan resolving;
    root.platform().setFaultPlan(&resolving);
    // BackupCreated is committed at this point, so going straight to Completed would skip a state.
    // The call succeeds because the TargetActivated leftover is promoted first: two calls for
    // that, then the usual five for the new state.
    Put(sideHost(), Document(JournalState::TargetActivated));
    journal->Persist(SampleJournalRecord(JournalState::Completed));
    EXPECT_EQ(Trace(resolving), (std::vector<std::string>{"rename " + next + " -> " + committed, "flush Apps", "create " + next,
                                    "write " + next, "flush " + next, "rename " + next + " -> " + committed, "flush Apps"}));
    EXPECT_EQ(Read(committedHost()), Document(JournalState::Completed));
    // The plans are locals of this test while root belongs to the fixture and lives longer, so the
    // platform's pointer is cleared before they go.
    root.platform().setFaultPlan(nullptr);
}

TEST_F(Journal, AFailedStepSurfacesWithItsOwnMessage)
{
    // The field at counts the durable calls of one Persist from 1: create, write and flush of the
    // side file, rename, flush of the folder.
    struct Case {
        std::uint64_t at;
        std::uint32_t code;
        JournalErrorKind kind;
        const char* message;  // nullptr: tolerated
    };
    // The code decides the kind: 32 on the create and 33 on the side file's flush are Busy, 1117
    // is Io. On the folder flush 1117 is an error, while 5 is tolerated and Persist returns
    // normally.
    const std::vector<Case> cases = {
        {1, 1117, JournalErrorKind::Io, "NtCreateFile relative open failed"},
        {1, 32, JournalErrorKind::Busy, "NtCreateFile relative open failed"},
        {2, 1117, JournalErrorKind::Io, "journal write failed or was short"},
        {3, 1117, JournalErrorKind::Io, "FlushFileBuffers journal failure"},
        {3, 33, JournalErrorKind::Busy, "FlushFileBuffers journal failure"},
        {4, 1117, JournalErrorKind::Io, "handle-relative rename failed"},
        {5, 1117, JournalErrorKind::Io, "containing directory flush failed"},
        {5, 5, JournalErrorKind::Io, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.at) + "/" + std::to_string(c.code));
        Put(committedHost(), Document(JournalState::Prepared));
        Put(sideHost(), std::nullopt);
        EmulatedFaultPlan plan;
        plan.setFault({c.at, platform::FaultAction::Fail, c.code, 0});
        root.platform().setFaultPlan(&plan);
        if (c.message) {
            ExpectJournalError([&] { journal->Persist(SampleJournalRecord(JournalState::BackupCreated)); }, {c.kind, c.message});
            // The injected code must still be the last error once the exception is caught, so
            // cleanup on the way out may not overwrite it.
            EXPECT_EQ(root.platform().getLastError(), c.code);
        } else {
            journal->Persist(SampleJournalRecord(JournalState::BackupCreated));
        }
        root.platform().setFaultPlan(nullptr);
        // Once the side file is written, the next read completes the step; before, it keeps the old one.
        const auto durable = journal->ReadDurable();
        ASSERT_TRUE(durable);
        // A fault at call 1 or 2 leaves no whole side file, so the journal stays at Prepared. At 3
        // or 4 the side file is whole and the read promotes it. At 5 the rename has already
        // happened.
        EXPECT_EQ(durable->state, c.at <= 2 ? JournalState::Prepared : JournalState::BackupCreated);
        EXPECT_FALSE(Read(sideHost()));
    }
}

}  // namespace
}  // namespace palisor::helper
