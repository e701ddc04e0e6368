// The protected index and the store: key descriptors and the caller's access, the "Record" value,
// the bindings checked on read, both transition tables (the rows that write nothing leave the
// registry write count alone), the outcome adapters, and the resolver claim between processes.

#include "install_helper/common/testing/error_of.h"
#include "install_helper/persistence/windows_persistent_transaction_store.h"

#include "install_helper/entry/helper_event_log.h"
#include "install_helper/persistence/testing/persistence_fixture.h"
#include "install_helper/persistence/testing/transition_table.h"
#include "install_helper/persistence/windows_persistent_recovery_error.h"
#include "install_helper/platform/emulated/emulated_test_root.h"
#include "install_helper/platform/helper_platform.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <tuple>
#include <vector>

namespace palisor::helper {
namespace {

namespace pr = platform::registry;
using testing::ChildProcess;
using testing::ClaimOf;
using testing::NewTransactionId;
using testing::SampleRecord;

constexpr uid_t kTestUid = 65534;  // nobody

using palisor::helper::testing::ErrorOf;

// Runs the protected store against an emulated registry. Records live in root and not in a store
// object, so a test can create one through one store and read it through another.
class PersistentStore : public ::testing::Test {
protected:
    // An invalid caller handle skips the check of the keys against a caller. Passing create as
    // false opens the index only if it already exists.
    std::unique_ptr<WindowsPersistentTransactionStore> Store(bool create = true, PlatformHandle caller = platform::kInvalidHandleValue)
    {
        return std::make_unique<WindowsPersistentTransactionStore>(policy, caller, create);
    }
    std::u16string TransactionKeyPath(const std::string& id) const
    {
        // Widening character by character is enough for ASCII text such as a transaction ID.
        return ProtectedTransactionIndexPath(policy) + u"\\" + std::u16string(id.begin(), id.end());
    }
    // Writes a value past the store's own checks, so that tests can plant data the store would
    // refuse to write. The transaction key must already exist, because it is opened and not
    // created.
    void StoreRaw(const std::string& id, std::u16string_view value, std::uint32_t type, const std::string& bytes)
    {
        PlatformHandle key = platform::kInvalidHandleValue;
        ASSERT_EQ(root.platform().regOpenKeyEx(platform::RegistryHive::LocalMachine, TransactionKeyPath(id), 0xF003F, key), 0);
        // Takes over the handle before the next assertion, which may return early, so the key is
        // closed either way.
        TransactionKey owned(key);
        ASSERT_EQ(root.platform().regSetValueEx(key, value, type, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                      static_cast<std::uint32_t>(bytes.size())),
            0);
    }
    // Puts a record straight into the wanted state without walking the transitions. The
    // combination must still be a valid one, since CreateRecord checks it.
    std::string Created(const std::string& state = "preparing", const std::string& outcome = "none",
        const std::string& relaunch = "notRequested")
    {
        const std::string id = NewTransactionId();
        Store()->CreateRecord(SampleRecord(id, state, outcome, relaunch));
        return id;
    }

    // Holds the emulated platform and its registry for the length of one test.
    platform::EmulatedTestRoot root;
    HelperPolicy policy = testing::ProtectedPolicy();
};

// Follows one record from creation to reading, then checks that a duplicate, a bad identity and an
// inconsistent record are refused.
TEST_F(PersistentStore, RecordsAreCreatedOnceAndReadBackWhole)
{
    auto store = Store();
    const std::string id = NewTransactionId();
    EXPECT_FALSE(store->ReadRecord(id));
    // The path carries a "." step on purpose, to show that the stored hint is normalized.
    store->BeginPreparing(id, u"C:\\Apps\\.\\App", testing::JournalText(id), testing::kExecutorProcessId,
        testing::kExecutorStartIdentity, 777, 133500000000000123, testing::kReadyNonce);
    const std::optional<PersistentTransactionRecord> read = store->ReadRecord(id);
    ASSERT_TRUE(read);
    EXPECT_EQ(SerializePersistentRecord(*read), SerializePersistentRecord(SampleRecord(id)));
    // The record is bound to the helper the policy is sealed to: the authorizer's endpoint identity.
    EXPECT_EQ(read->helperEndpointIdentitySha256, policy.helperSha256);
    EXPECT_EQ(store->helperEndpointIdentity(), policy.helperSha256);
    EXPECT_EQ(ErrorOf([&] { store->CreateRecord(SampleRecord(id)); }), "persistent transaction ID already exists");
    EXPECT_EQ(ErrorOf([&] {
        // Only the caller's start identity of 0 is wrong here. The ID is already taken too, but
        // the identity check comes first and gives the message.
        store->BeginPreparing(id, u"C:\\Apps\\App", testing::JournalText(id), 1, 1, 777, 0, testing::kReadyNonce);
    }),
        "persistent transaction process identities are invalid");
    const std::string other = NewTransactionId();
    // Counting writes around the refused call shows that validation runs before the key is
    // created.
    const std::uint64_t writes = root.platform().registryWriteCount();
    EXPECT_EQ(ErrorOf([&] { store->CreateRecord(SampleRecord(other, "commitAccepted")); }),
        "persistent transaction relaunch binding is invalid");
    EXPECT_EQ(root.platform().registryWriteCount(), writes);
    EXPECT_FALSE(store->ReadRecord(other));
    EXPECT_EQ(ErrorOf([&] { store->ReadRecord("not-an-id"); }), "transaction ID is invalid");
}

// Covers both ways to lack an index: a registry index that was never created and a portable policy
// without a factory. Reads report absence and writes throw.
TEST_F(PersistentStore, WithoutAnIndexNothingIsFoundAndNothingWritten)
{
    auto store = Store(false);
    const std::string id = NewTransactionId();
    EXPECT_FALSE(store->ReadRecord(id));
    EXPECT_EQ(ErrorOf([&] { store->ReplaceRecord(SampleRecord(id)); }), "persistent transaction index is unavailable");
    EXPECT_EQ(ErrorOf([&] { store->CreateRecord(SampleRecord(id)); }), "persistent transaction index is unavailable");
    HelperPolicy portable = policy;
    portable.portable = true;
    // The create flag is true but changes nothing, because no factory was passed.
    WindowsPersistentTransactionStore portableStore(portable, platform::kInvalidHandleValue, true);
    EXPECT_FALSE(portableStore.ReadRecord(id));
    EXPECT_EQ(ErrorOf([&] { portableStore.CreateRecord(SampleRecord(id)); }),
        "portable persistent transaction index is unavailable");
    EXPECT_EQ(ErrorOf([&] { portableStore.ReplaceRecord(SampleRecord(id)); }),
        "portable persistent transaction index is unavailable");
    // A throwing factory must do two things: let its own exception through unchanged and leave an
    // event behind.
    EXPECT_EQ(ErrorOf([&] { WindowsPersistentTransactionStore failing(portable, platform::kInvalidHandleValue, true,
                                [](const HelperPolicy&, PlatformHandle, bool)
                                    -> std::unique_ptr<WindowsPortableTransactionStore> { throw std::runtime_error("boom"); }); }),
        "boom");
    ASSERT_FALSE(root.platform().recordedEvents().empty());
    EXPECT_EQ(root.platform().recordedEvents().back().eventId, 1022u);
}

// Sets one security descriptor after another on the index key and then on the transaction key, and
// expects the same verdict for both.
TEST_F(PersistentStore, IndexAndTransactionKeyDescriptorsAreChecked)
{
    const std::string id = Created();
    // Each row pairs a descriptor in SDDL with the expected error, where an empty text means
    // accepted. Read access for ordinary users (KR for BU) passes, any write right for them fails.
    // An inherit-only entry (CIIO) does not apply to the key itself and passes, as does a deny
    // entry. A DACL without the P flag is not protected against inheritance and fails.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"O:BAG:BAD:P(A;;KA;;;SY)(A;;KA;;;BA)", ""},
        {"O:SYG:SYD:P(A;;GA;;;SY)(A;;GA;;;BA)", ""},
        {"O:BAG:BAD:P(A;;KA;;;SY)(A;;KA;;;BA)(A;;KR;;;BU)", ""},
        {"O:BAG:BAD:P(A;;KA;;;SY)(A;;KA;;;BA)(A;;0x2;;;BU)", "persistent index DACL grants untrusted write authority"},
        {"O:BAG:BAD:P(A;;KA;;;SY)(A;;KA;;;BA)(A;;GW;;;BU)", "persistent index DACL grants untrusted write authority"},
        {"O:BAG:BAD:P(A;;KA;;;SY)(A;;KA;;;BA)(A;;GA;;;AU)", "persistent index DACL grants untrusted write authority"},
        {"O:BAG:BAD:P(A;;KA;;;SY)(A;;KA;;;BA)(A;CIIO;GW;;;S-1-3-0)", ""},
        {"O:BAG:BAD:P(A;;KA;;;SY)(D;;KA;;;BU)(A;;KA;;;BA)", ""},
        {"O:BAG:BAD:(A;;KA;;;SY)(A;;KA;;;BA)", "persistent index owner or DACL protection is invalid"},
        {"O:S-1-22-1-1000G:BAD:P(A;;KA;;;SY)(A;;KA;;;BA)", "persistent index owner or DACL protection is invalid"},
        {"O:BAG:BAD:P(A;;KA;;;SY)(A;;KR;;;BA)", "persistent index trusted principals lack full control"},
        {"O:BAG:BAD:P(A;;KA;;;SY)(A;;KA;;;BA)(XA;;KR;;;AU)", "persistent index DACL contains unsupported authority"},
    };
    for (const bool indexKey : {true, false}) {
        const std::u16string path = indexKey ? ProtectedTransactionIndexPath(policy) : TransactionKeyPath(id);
        for (const auto& [sddl, expected] : cases) {
            SCOPED_TRACE((indexKey ? "index " : "transaction ") + sddl);
            root.platform().setRegistryKeySecurity(platform::RegistryHive::LocalMachine, path, sddl);
            // One lambda serves both passes: a bad index key throws while the store is built, a
            // bad transaction key only in ReadRecord.
            EXPECT_EQ(ErrorOf([&] { Store(false)->ReadRecord(id); }), expected);
        }
        // Restores an accepted descriptor. Without it, the index would keep the last refused one
        // and every case of the transaction pass would fail there first.
        root.platform().setRegistryKeySecurity(
            platform::RegistryHive::LocalMachine, path, "O:BAG:BAD:P(A;;KA;;;SY)(A;;KA;;;BA)");
    }
}

// The same accepted descriptor is tested against two callers, since what counts is the access
// their tokens really get.
TEST_F(PersistentStore, ACallerThatCouldWriteTheIndexIsRefused)
{
    const std::string id = Created();
    platform::HelperPlatform& os = root.platform();
    ChildProcess user({}, kTestUid);
    // Waiting for the result makes sure that the child has started before its process is opened;
    // it stays alive afterwards.
    ASSERT_EQ(user.result(), 0);
    OwnedHandle userProcess(os.openProcess(platform::access::kProcessQueryLimitedInformation, static_cast<std::uint32_t>(user.pid())));
    ASSERT_TRUE(userProcess.IsValidHandle());
    // The ordinary user cannot write the keys, so both the index and the transaction key open.
    EXPECT_TRUE(Store(false, userProcess.PeekOwnedHandle())->ReadRecord(id));
    // The Administrators entry grants an administrator's token full access.
    ChildProcess administrator;
    ASSERT_EQ(administrator.result(), 0);
    OwnedHandle adminProcess(os.openProcess(platform::access::kProcessQueryLimitedInformation, static_cast<std::uint32_t>(administrator.pid())));
    // No read is needed: the constructor already refuses this caller when it opens the index.
    EXPECT_EQ(ErrorOf([&] { Store(false, adminProcess.PeekOwnedHandle()); }),
        "persistent index is writable by the named-pipe caller");
}

// Plants bad values one after another under the same key and checks that neither a read nor a
// transition repairs or replaces them.
TEST_F(PersistentStore, ABadRecordValueIsRefusedAndLeftAsItIs)
{
    const std::string id = Created();
    const std::string good = SerializePersistentRecord(SampleRecord(id));
    std::string flipped = good;
    // Flipping bit 0x20 turns the "p" (0x70) into "P" (0x50). The text keeps its length and shape
    // but holds an unknown state, so it is invalid and not corrupt like the shortened one below.
    flipped[flipped.find("preparing")] ^= 0x20;
    PersistentTransactionRecord foreignPolicy = SampleRecord(id);
    foreignPolicy.policyId = "other.policy";
    PersistentTransactionRecord foreignPackage = SampleRecord(id);
    foreignPackage.packageId = "other.package";
    PersistentTransactionRecord foreignEndpoint = SampleRecord(id);
    // Has the length of a SHA-256 digest in hex, so only the comparison with the policy's helper
    // can refuse it.
    foreignEndpoint.helperEndpointIdentitySha256 = std::string(64, '1');
    // Each row gives the registry type, the bytes and the expected error. The size row is 1048577
    // bytes, one more than 1 MiB. The three foreign records are valid in themselves and fail only
    // on their bindings.
    const std::vector<std::tuple<std::uint32_t, std::string, std::string>> cases = {
        {pr::kRegBinary, good, ""},
        {pr::kRegSz, good, "persistent transaction index value is invalid"},
        {pr::kRegBinary, "", "persistent transaction index value is invalid"},
        {pr::kRegBinary, std::string(1048577, ' '), "persistent transaction index value is invalid"},
        {pr::kRegBinary, flipped, "persistent transaction record is invalid"},
        {pr::kRegBinary, good.substr(0, good.size() - 1), "persistent transaction record is corrupt"},
        {pr::kRegBinary, SerializePersistentRecord(foreignPolicy), "persistent transaction index binding changed"},
        {pr::kRegBinary, SerializePersistentRecord(foreignPackage), "persistent transaction index binding changed"},
        {pr::kRegBinary, SerializePersistentRecord(foreignEndpoint), "persistent transaction helper endpoint binding changed"},
    };
    for (const auto& [type, bytes, expected] : cases) {
        SCOPED_TRACE(expected);
        StoreRaw(id, u"Record", type, bytes);
        auto store = Store(false);
        EXPECT_EQ(ErrorOf([&] { store->ReadRecord(id); }), expected);
        if (!expected.empty()) {
            // Counted after StoreRaw, so the planted value itself is not included. MarkPrepared
            // must fail with the read's error before it gets to its own checks.
            const std::uint64_t writes = root.platform().registryWriteCount();
            EXPECT_EQ(ErrorOf([&] { store->MarkPrepared(id, testing::JournalText(id)); }), expected);
            EXPECT_EQ(root.platform().registryWriteCount(), writes);
        }
    }
    // Another record of this transaction under another transaction's key.
    const std::string other = Created();
    StoreRaw(other, u"Record", pr::kRegBinary, good);
    // The bytes are a valid record of this policy; only the transaction ID inside differs from the
    // key's name.
    EXPECT_EQ(ErrorOf([&] { Store(false)->ReadRecord(other); }), "persistent transaction index binding changed");
}

using testing::TransitionRow;

// The parameter is a whole table of rows, so one instantiation gives one test that loops over
// them.
class Transitions : public PersistentStore, public ::testing::WithParamInterface<std::vector<TransitionRow>> {};

// Applies one operation to a record in a given state and checks the result, the stored state and
// the number of writes.
TEST_P(Transitions, MoveOnlyForward)
{
    for (const TransitionRow& row : GetParam()) {
        SCOPED_TRACE(::testing::PrintToString(row));
        // Every row gets a new transaction, so no row depends on what an earlier one left behind.
        const std::string id = Created(row.state, row.outcome, row.relaunch);
        auto store = Store();
        // Taken after the record was created and the store opened, so the difference below counts
        // the operation alone.
        const std::uint64_t writes = root.platform().registryWriteCount();
        const std::string error = ErrorOf([&] { testing::Apply(*store, id, row.operation); });
        const PersistentTransactionRecord after = *store->ReadRecord(id);
        // Joined in the form the rows use, for example commitAccepted/none/launchPending.
        const std::string found = after.recordState + "/" + after.verifiedOutcome + "/" + after.relaunchState;
        // The expected column holds either the new triple or the error text, depending on whether
        // the operation threw.
        EXPECT_EQ(error.empty() ? found : error, row.expected);
        if (!error.empty()) {
            // A refused operation must leave all three fields as they were.
            EXPECT_EQ(found, std::string(row.state) + "/" + row.outcome + "/" + row.relaunch);
        }
        // A real transition costs exactly one registry write, because the record is stored as a
        // single value. Repeats and refusals cost none.
        EXPECT_EQ(root.platform().registryWriteCount() - writes, row.writes ? 1u : 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Install, Transitions, ::testing::Values(testing::InstallTransitionRows()));
INSTANTIATE_TEST_SUITE_P(Relaunch, Transitions, ::testing::Values(testing::RelaunchTransitionRows()));

// Calls the transitions on an unknown transaction and then drives both outcomes through the
// adapters.
TEST_F(PersistentStore, MissingRecordsAndAdapters)
{
    auto store = Store();
    const std::string id = NewTransactionId();
    // The mismatched pair is reported although the record is missing too, which fixes the order of
    // the two checks.
    EXPECT_EQ(ErrorOf([&] { store->MarkTerminal(id, "completed", "oldTarget"); }), "persistent terminal state is invalid");
    EXPECT_EQ(ErrorOf([&] { store->MarkTerminal(id, "completed", "newTarget"); }), "persistent transaction is unavailable");
    EXPECT_EQ(ErrorOf([&] { store->MarkCleanupPending(id, "rolledBackCleanupPending", "oldTarget"); }),
        "persistent transaction is unavailable");
    // The journal text does not matter here, since the missing record is refused before any
    // comparison.
    EXPECT_EQ(ErrorOf([&] { store->MarkPrepared(id, "x"); }), "persistent transaction is not preparing");
    EXPECT_EQ(ErrorOf([&] { store->MarkCancelling(id); }), "persistent transaction is not cancellable");
    EXPECT_EQ(ErrorOf([&] { store->MarkCommitAccepted(id); }), "persistent transaction is not prepared");
    EXPECT_EQ(ErrorOf([&] { store->RequestRelaunch(id); }), "persistent transaction cannot request relaunch");
    EXPECT_EQ(ErrorOf([&] { store->MarkRelaunchAttempting(id); }), "persistent relaunch requires a terminal install outcome");

    // The relaunch state must be launchPending, because a commitAccepted record is not valid with
    // notRequested.
    const std::string forward = Created("commitAccepted", "none", "launchPending");
    // The cleanup-pending adapter has to come first; MarkTerminal accepts "completed" only from
    // completedCleanupPending.
    ApplyCleanupPendingOutcome(*store, forward)(WindowsRecoveryOutcome::NewTarget);
    ApplyTerminalOutcome(*store, forward)(WindowsRecoveryOutcome::NewTarget);
    EXPECT_EQ(store->ReadRecord(forward)->recordState, "completed");
    const std::string back = Created("cancelling");
    ApplyCleanupPendingOutcome(*store, back)(WindowsRecoveryOutcome::OldTarget);
    ApplyTerminalOutcome(*store, back)(WindowsRecoveryOutcome::OldTarget);
    EXPECT_EQ(store->ReadRecord(back)->verifiedOutcome, "oldTarget");
    const std::uint64_t writes = root.platform().registryWriteCount();
    // A value that is neither the new nor the old target must leave the record alone.
    ApplyTerminalOutcome(*store, back)(static_cast<WindowsRecoveryOutcome>(7));
    EXPECT_EQ(root.platform().registryWriteCount(), writes);
}

// A resolver in its own process: claims (or consumes) and reports the answer.
int ClaimIn(const HelperPolicy& policy, const std::string& id, char nonce, bool consume)
{
    // Opens its own store in the child, so parent and child share only the registry and the mutex.
    WindowsPersistentTransactionStore store(policy, platform::kInvalidHandleValue, false);
    // getpid() runs in the child and therefore names the child as the resolver.
    const ResolverClaim claim = ClaimOf(id, getpid(), nonce);
    if (!consume)
        return store.ClaimResolver(claim);
    return store.ClaimResolver(claim) == 0 && store.ConsumeResolverClaim(claim) ? 10 : 11;
}

// Walks one claim through its life: granted, refused to a rival, taken over after a death,
// repeated, consumed and refused for good.
TEST_F(PersistentStore, ResolverClaimsAcrossProcesses)
{
    const std::string id = Created("completed", "newTarget", "launchPending");
    // The child reports its answer but stays alive until it is killed, which the next step needs.
    ChildProcess first([&] { return ClaimIn(policy, id, 'B', false); });
    EXPECT_EQ(first.result(), 0);
    ChildProcess second([&] { return ClaimIn(policy, id, 'C', false); });
    // The first resolver is still running, so its claim stands and the second gets 1.
    EXPECT_EQ(second.result(), 1);
    first.kill();
    ChildProcess third([&] { return ClaimIn(policy, id, 'D', false); });
    // With the first resolver dead its claim no longer counts, and the third one replaces it.
    EXPECT_EQ(third.result(), 0);
    // The same claim again: 0 without a write.
    auto store = Store(false);
    const ResolverClaim mine = ClaimOf(id, getpid(), 'E');
    // The third resolver must be gone before this process can claim, or the answer would be 1.
    third.kill();
    EXPECT_EQ(store->ClaimResolver(mine), 0);
    const std::uint64_t writes = root.platform().registryWriteCount();
    EXPECT_EQ(store->ClaimResolver(mine), 0);
    EXPECT_EQ(root.platform().registryWriteCount(), writes);
    ResolverClaim otherNonce = mine;
    // Everything but the nonce matches, so the refusal rests on the nonce alone.
    otherNonce.claimNonce = std::string(43, 'F');
    EXPECT_FALSE(store->ConsumeResolverClaim(otherNonce));
    EXPECT_EQ(root.platform().registryWriteCount(), writes);
    EXPECT_TRUE(store->ConsumeResolverClaim(mine));
    EXPECT_FALSE(store->ConsumeResolverClaim(mine));
    // Consumption is final: even the resolver that consumed the claim gets 2, and so does a new
    // process below.
    EXPECT_EQ(store->ClaimResolver(mine), 2);
    ChildProcess late([&] { return ClaimIn(policy, id, 'G', false); });
    EXPECT_EQ(late.result(), 2);

    const std::string missing = NewTransactionId();
    // For a missing transaction the two calls differ: claiming throws, consuming returns false.
    EXPECT_EQ(ErrorOf([&] { store->ClaimResolver(ClaimOf(missing, getpid())); }), "persistent resolver transaction is unavailable");
    EXPECT_FALSE(store->ConsumeResolverClaim(ClaimOf(missing, getpid())));
}

// Checks when a stored claim may be replaced: a dead resolver's may, an unreadable or foreign
// value may not.
TEST_F(PersistentStore, AClaimOfADeadOrReusedResolverIsTakenOver)
{
    const std::string id = Created("completed", "newTarget", "launchPending");
    auto store = Store(false);
    // A live process of another user under the claim's process ID, with another start identity:
    // the ID was reused, the resolver is gone.
    ChildProcess stranger({}, kTestUid);
    ASSERT_EQ(stranger.result(), 0);
    ResolverClaim stale = ClaimOf(id, stranger.pid(), 'B');
    // One less than the real start identity is enough to make the claim name an earlier process
    // with the same ID.
    stale.resolverProcessStartIdentity -= 1;
    StoreRaw(id, u"ResolverClaim", pr::kRegBinary, SerializeResolverClaim(stale));
    EXPECT_FALSE(IsResolverAlive(stale));
    // The counterpart with the right start identity is alive, so the result above comes from the
    // start identity and not from the other user's process being out of reach.
    EXPECT_TRUE(IsResolverAlive(ClaimOf(id, stranger.pid(), 'B')));
    EXPECT_EQ(store->ClaimResolver(ClaimOf(id, getpid(), 'C')), 0);
    // A claim value that does not parse is never written over.
    StoreRaw(id, u"ResolverClaim", pr::kRegBinary, SerializeResolverClaim(stale) + " ");
    // The single trailing space leaves the JSON readable but no longer in canonical form.
    EXPECT_EQ(ErrorOf([&] { store->ClaimResolver(ClaimOf(id, getpid(), 'D')); }),
        "persistent resolver claim is not canonical JSON");
    StoreRaw(id, u"ResolverClaim", pr::kRegSz, SerializeResolverClaim(stale));
    // The bytes are good this time; the string type of the value is what gets it refused.
    EXPECT_EQ(ErrorOf([&] { store->ClaimResolver(ClaimOf(id, getpid(), 'D')); }), "persistent resolver claim value is invalid");
    const std::string other = NewTransactionId();
    StoreRaw(id, u"ResolverClaim", pr::kRegBinary, SerializeResolverClaim(ClaimOf(other, getpid())));
    // This claim parses and is canonical, but it names another transaction than the key it is
    // stored under.
    EXPECT_EQ(ErrorOf([&] { store->ClaimResolver(ClaimOf(id, getpid(), 'D')); }), "persistent resolver claim binding changed");
}

// Shows that a resolver waits for the mutex only for the set time and that a dead holder does not
// block it for ever.
TEST_F(PersistentStore, TheClaimMutexWaitIsBounded)
{
    const std::string id = Created("completed", "newTarget", "launchPending");
    // Repeats the stored record so that the child takes the same mutex that ClaimResolver derives
    // from it.
    const PersistentTransactionRecord record = SampleRecord(id, "completed", "newTarget", "launchPending");
    ChildProcess holder([&] {
        // Static, so the mutex is not released when the lambda returns and the child keeps it
        // until it is killed.
        static ResolverClaimMutex held = AcquireResolverClaimMutex(record, false);
        return 0;
    });
    ASSERT_EQ(holder.result(), 0);
    auto store = Store(false);
    // 50 ms in place of the default 30000 keeps the expected timeout short.
    store->setClaimMutexWait(50);
    EXPECT_EQ(ErrorOf([&] { store->ClaimResolver(ClaimOf(id, getpid())); }), "persistent resolver claim mutex wait failed");
    // Its holder killed, the mutex is abandoned and taken over.
    holder.kill();
    EXPECT_EQ(store->ClaimResolver(ClaimOf(id, getpid())), 0);
}

}  // namespace
}  // namespace palisor::helper
