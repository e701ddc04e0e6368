#pragma once

// Test support: a protected policy, a valid journal and record for any transaction ID, and child
// processes that stand for resolvers and callers (forked, so a test can kill them at will).

#include "install_helper/common/sha256.h"
#include "install_helper/persistence/persistent_transaction_record.h"
#include "install_helper/persistence/resolver_claim.h"
#include "install_helper/platform/emulated/emulated_platform.h"
#include "install_helper/transaction/transaction_file_set.h"
#include "install_helper/transaction/transaction_journal_record.h"
#include "install_helper/trust/helper_policy.h"

#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <random>
#include <string>

namespace palisor::helper::testing {

inline constexpr std::uint32_t kExecutorProcessId = 4242;
inline constexpr std::int64_t kExecutorStartIdentity = 133500000000000000;
inline constexpr char16_t kRecordTargetPath[] = u"C:\\Apps\\App";
inline constexpr char kReadyNonce[] = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";

inline HelperPolicy ProtectedPolicy()
{
    HelperPolicy policy;
    policy.policyId = "zota.qx.policy";
    policy.applicationPackageId = "zota.qx";
    policy.helperServiceId = "zota.qx.helper";
    policy.helperSha256 = std::string(64, 'f');
    policy.applicationSignerKind = "authenticodePublisher";
    policy.applicationSignerValue = "ZOTA University";
    return policy;
}

// A fresh lowercase version-4 UUID.
inline std::string NewTransactionId()
{
    static std::mt19937_64 random{std::random_device{}()};
    const std::uint64_t a = random();
    const std::uint64_t b = random();
    char text[40];
    std::snprintf(text, sizeof text, "%08x-%04x-4%03x-%x%03x-%012llx", static_cast<unsigned>(a >> 32),
        static_cast<unsigned>((a >> 16) & 0xFFFF), static_cast<unsigned>(a & 0xFFF),
        8 + static_cast<unsigned>(b >> 62), static_cast<unsigned>((b >> 48) & 0xFFF),
        static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFull));
    return text;
}

inline std::string JournalText(const std::string& transactionId, std::uint32_t owner = kExecutorProcessId,
    std::int64_t ownerStart = kExecutorStartIdentity, std::u16string_view targetName = u"App")
{
    const TransactionFileSet files = DeriveTransactionFileSet(targetName, transactionId);
    TransactionJournalRecord record;
    record.transactionId = transactionId;
    record.ownerProcessId = owner;
    record.ownerProcessStartIdentity = ownerStart;
    record.targetName = files.targetName;
    record.originalStageParentPath = u"C:\\Apps";
    record.originalStageName = u"palisor_stage_0f8fad5bd9cb469fa16570867728950e";
    record.preparedName = files.preparedName;
    record.backupName = files.backupName;
    record.lockName = files.lockName;
    auto identity = [](std::uint8_t seed) {
        FileIdentity id;
        id.volumeSerial = 0x1234567890ABCDEFull;
        for (std::size_t i = 0; i < id.fileId.size(); ++i)
            id.fileId[i] = static_cast<std::uint8_t>(seed + i);
        id.attributes = 0x10;
        id.numberOfLinks = 1;
        id.directory = true;
        return id;
    };
    record.parentIdentity = identity(0x10);
    record.stageParentIdentity = identity(0x10);
    record.targetIdentity = identity(0x20);
    record.stageIdentity = identity(0x30);
    ExpectedPayloadIdentity& payload = record.expectedPayloadIdentity;
    payload.packageId = "zota.qx";
    payload.authenticodePublisher = "ZOTA University";
    payload.packageIdentitySha256 = std::string(64, 'a');
    payload.stageProvenanceSha256 = std::string(64, 'b');
    payload.artifactSha256 = std::string(64, 'c');
    payload.executableRelativePath = u"bin\\zota_qx.exe";
    payload.executableSha256 = std::string(64, 'd');
    payload.payloadSealSha256 = std::string(64, 'e');
    return SerializeTransactionJournal(record);
}

inline PersistentTransactionRecord SampleRecord(const std::string& transactionId, std::string state = "preparing",
    std::string outcome = "none", std::string relaunch = "notRequested")
{
    PersistentTransactionRecord record;
    record.transactionId = transactionId;
    record.policyId = "zota.qx.policy";
    record.packageId = "zota.qx";
    record.helperEndpointIdentitySha256 = std::string(64, 'f');
    record.executorProcessId = kExecutorProcessId;
    record.executorProcessStartIdentity = kExecutorStartIdentity;
    record.callerProcessId = 777;
    record.callerProcessStartIdentity = 133500000000000123;
    record.recoveryReadyNonce = kReadyNonce;
    record.targetPathHint = kRecordTargetPath;
    record.recordState = std::move(state);
    record.verifiedOutcome = std::move(outcome);
    record.relaunchState = std::move(relaunch);
    record.journalCanonical = JournalText(transactionId);
    record.journalSha256 = palisor::runtime::internal::Sha256Hex(record.journalCanonical);
    return record;
}

inline ResolverClaim ClaimOf(const std::string& transactionId, pid_t resolver, char nonceLetter = 'B')
{
    ResolverClaim claim;
    claim.transactionId = transactionId;
    claim.resolverProcessId = static_cast<std::uint64_t>(resolver);
    claim.resolverProcessStartIdentity =
        static_cast<std::int64_t>(platform::EmulatedPlatform::ProcessStartIdentity(resolver));
    claim.callerProcessId = 777;
    claim.callerProcessStartIdentity = 133500000000000123;
    claim.claimNonce = std::string(43, nonceLetter);
    return claim;
}

// A forked process that runs `body` (its result goes to the parent as one byte) and then waits to
// be killed; or, without a body, only waits. `uid` other than 0: it drops to that user first.
class ChildProcess {
public:
    explicit ChildProcess(std::function<int()> body = {}, uid_t uid = 0)
    {
        int result[2];
        int hold[2];
        if (pipe(result) != 0 || pipe(hold) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            close(result[0]);
            close(hold[1]);
            if (uid != 0 && (setgroups(0, nullptr) != 0 || setresgid(uid, uid, uid) != 0 || setresuid(uid, uid, uid) != 0))
                _exit(120);
            char byte = 0;
            try {
                byte = static_cast<char>(body ? body() : 0);
            } catch (const std::exception& error) {
                std::fprintf(stderr, "child: %s\n", error.what());
                byte = 99;
            }
            if (write(result[1], &byte, 1) != 1)
                _exit(121);
            char ignored;
            while (read(hold[0], &ignored, 1) > 0) {
            }
            _exit(0);
        }
        close(result[1]);
        close(hold[0]);
        m_result = result[0];
        m_hold = hold[1];
    }
    ~ChildProcess() { kill(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return m_pid; }
    // The body's result (-1 when the child died first).
    int result()
    {
        char byte = 0;
        return read(m_result, &byte, 1) == 1 ? static_cast<unsigned char>(byte) : -1;
    }
    void kill()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
            close(m_result);
            close(m_hold);
        }
    }

private:
    pid_t m_pid = -1;
    int m_result = -1;
    int m_hold = -1;
};

}  // namespace palisor::helper::testing
