#pragma once

// Test support: one protected transaction on the swap fixture, driven by the live order (record,
// directory prepare, accept, commit or cancel) and left where a test says its helper died, with a
// persistent store in the emulated registry. Needs root (the emulated trust store).

#include "install_helper/persistence/testing/persistence_fixture.h"
#include "install_helper/platform/emulated/emulated_test_root.h"
#include "install_helper/recovery/recovery_decisions.h"
#include "install_helper/replace/process_start_identity.h"
#include "install_helper/replace/testing/swap_fixture.h"
#include "install_helper/transaction/windows_transaction_journal.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>

namespace palisor::helper::testing {

namespace fs = std::filesystem;
namespace pf = platform::file;

constexpr char kIdentityFile[] = "{\"packageId\":\"palisor.desktop\",\"schemaVersion\":1}";

class StopAt final : public WindowsTransactionFaultInjector {
public:
    explicit StopAt(int code) : m_code(code) {}
    void OnFaultPoint(int pointCode) override
    {
        if (pointCode == m_code)
            throw std::runtime_error("stopped");
    }

private:
    int m_code;
};

// How far the live transaction got before its helper "died", and which record writes it made.
enum class Live { Prepared, PreparedThenCommitWithoutAccept, AcceptedStoppedInCommit, CommittedRecordAccepted,
    CancelledRecordPrepared, Completed };

class LiveTransactionFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "the emulated trust store needs root";
        trees = std::make_unique<SwapFixtureBuilder>(root.platform(), root.root(), 6, ProgramPath());
        trees->Reset();
        policy = ProtectedPolicy();
        policy.applicationPackageId = kSwapPackageId;
        store = std::make_unique<WindowsPersistentTransactionStore>(policy, platform::kInvalidHandleValue, true);
    }

    // The host program the trees' executables are made of (none: text stand-ins).
    virtual std::string ProgramPath() const { return {}; }

    OwnedHandle Open(std::u16string_view path)
    {
        return OwnedHandle(root.platform().createFile(path, 0x110081, 7, pf::kOpenExisting,
            pf::kFlagBackupSemantics | pf::kFlagOpenReparsePoint));
    }

    // Runs the live order on the fixture, with the record hooks bound only where `live` says the
    // record followed, and "dies" (destroys the transaction) where it stops.
    void RunLive(Live live, bool identityFile = true, int stopPoint = -1)
    {
        if (identityFile)
            root.writeFile("Apps/App/.palisor_install_identity.json", kIdentityFile);
        const std::string id = kSwapTransactionId;
        const std::uint32_t self = static_cast<std::uint32_t>(getpid());
        const std::int64_t gone = ProcessStartIdentityById(self) + 1;
        const bool hooked = live == Live::Completed;
        StopAt stop(stopPoint >= 0 ? stopPoint : journal_point::kTargetActivatedStart);
        const bool stopping = live == Live::AcceptedStoppedInCommit || stopPoint >= 0;
        verifier = std::make_unique<AuthenticodeWindowsPayloadVerifier>(trees->expected());
        OwnedHandle parent = Open(kSwapParentPath);
        OwnedHandle stageRoot = Open(kSwapStagePath);
        auto swap = std::make_unique<WindowsDirectoryReplaceTransaction>(kSwapTargetPath, kSwapStagePath, id, self,
            trees->expected(), *verifier, parent.PeekOwnedHandle(), stageRoot.PeekOwnedHandle(),
            stopping ? &stop : nullptr,
            hooked ? BindLiveTransactionHooks(*store, id, false, {}, {}) : DirectoryReplaceHooks{}, gone);
        store->BeginPreparing(id, kSwapTargetPath, swap->InitialJournalSnapshot(), self, gone, self, gone, kReadyNonce);
        swap->Prepare();
        store->MarkPrepared(id, swap->PreparedJournal());
        try {
            switch (live) {
            case Live::Prepared:
                break;
            case Live::PreparedThenCommitWithoutAccept:
                swap->AcceptCommit();
                swap->Commit();
                break;
            case Live::CancelledRecordPrepared:
                swap->Cancel();
                break;
            default:
                store->MarkCommitAccepted(id);
                swap->AcceptCommit();
                swap->Commit();
            }
        } catch (const std::exception&) {
        }
        swap.reset();
    }

    InstallTransactionResult Recover(bool* ownerActive = nullptr)
    {
        RecoveryContext context{policy, platform::kInvalidHandleValue, nullptr, {}};
        return RecoverPersistentTransaction(context, kSwapTransactionId, ownerActive);
    }

    PersistentTransactionRecord Record() { return *store->ReadRecord(kSwapTransactionId); }
    std::string Digest() { return Record().journalSha256; }
    bool Exists(const std::string& name) const { return fs::exists(trees->Host("Apps/" + name)); }
    std::string Lock() const { return ".App.palisor.lock"; }
    std::optional<std::string> SealAt(std::u16string_view name) const { return trees->SealOf(kSwapParentPath, name); }
    bool OldInPlace() const { return !Exists(std::string(".App.palisor-") + kSwapTransactionId + ".backup") && Exists("App/.palisor_install_identity.json"); }
    bool NewInPlace() const { return SealAt(u"App") == trees->newSeal(); }

    void ExpectResult(const InstallTransactionResult& result, const std::string& code, const std::string& outcome,
        const std::string& digest)
    {
        EXPECT_EQ(result.protocolVersion, 1);
        EXPECT_EQ(result.transactionId, kSwapTransactionId);
        EXPECT_EQ(result.resultCode, code);
        EXPECT_EQ(result.verifiedOutcome, outcome);
        EXPECT_EQ(result.journalSha256, digest);
    }

    platform::EmulatedTestRoot root;
    std::unique_ptr<SwapFixtureBuilder> trees;
    std::unique_ptr<AuthenticodeWindowsPayloadVerifier> verifier;
    HelperPolicy policy;
    std::unique_ptr<WindowsPersistentTransactionStore> store;
};


}  // namespace palisor::helper::testing
