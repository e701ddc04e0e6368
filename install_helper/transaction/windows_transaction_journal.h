#pragma once

// WindowsTransactionJournal: one transaction's journal on disk, such that a crash at any instant
// leaves the previous state or the next one, never a mixture, and states only move forward.
//
// A write goes to the side file (journalNextName, created exclusively, write-through), is flushed,
// renamed by handle over the committed journal (journalName), and the folder is flushed. Every read
// first decides what a side file left by an interrupted write means, having read both files: a
// complete forward step is promoted, an empty file or a cut-short permitted write is discarded,
// anything else is refused and left as it is. A damaged committed journal is never repaired.
//
// One object per transaction, used by one thread; between processes the transaction lock keeps a
// second writer away, and the side file is opened exclusively whenever it is read for a decision
// (a side file held open elsewhere answers Busy). The folder handle is borrowed, never closed.
// Errors are WindowsTransactionJournalError; a failed Persist leaves the committed journal as it was
// and possibly a side file that the next read resolves.

#include "install_helper/files/owned_handle.h"
#include "install_helper/transaction/transaction_file_set.h"
#include "install_helper/transaction/transaction_journal_record.h"

#include <optional>
#include <string>
#include <string_view>

namespace palisor::helper {

// A hook told a point code before or after each durable step (the journal reports 0, 1, 8, 9 and
// 13 to 21). Tests crash or fail there; production uses NoWindowsTransactionFaultInjector.
class WindowsTransactionFaultInjector {
public:
    virtual ~WindowsTransactionFaultInjector() = default;
    virtual void OnFaultPoint(int pointCode) = 0;
};

class NoWindowsTransactionFaultInjector final : public WindowsTransactionFaultInjector {
public:
    void OnFaultPoint(int) override {}
};

namespace journal_point {
inline constexpr int kPreparedStart = 0;
inline constexpr int kBackupCreatedStart = 8;
inline constexpr int kTargetActivatedStart = 13;
inline constexpr int kCompletedStart = 15;  // also manualActionRequired
inline constexpr int kBeforeForwardCheck = 17;
inline constexpr int kSideCreated = 18;
inline constexpr int kSideWritten = 19;
inline constexpr int kSideFlushed = 20;
inline constexpr int kSideReplacedCommitted = 21;
}  // namespace journal_point

enum class CandidateStatus : std::int32_t { Absent = 0, Valid = 1, Empty = 2, Corrupt = 3 };

// One journal file as read: the open handle (invalid when Absent), its bytes and, when Valid, the
// record they parse to.
struct JournalCandidate {
    CandidateStatus status = CandidateStatus::Absent;
    OwnedHandle handle;
    std::string bytes;
    std::optional<TransactionJournalRecord> record;
};

// Reads `name` below `directory`: shared for reading, or with DELETE and no sharing at all when
// `forDelete`. Up to 65536 bytes ("journal candidate exceeds size limit" beyond); a parse failure
// gives Corrupt, a failed seek or read throws.
JournalCandidate ReadJournalCandidate(PlatformHandle directory, std::u16string_view name, bool forDelete);

// Renames the side candidate over `journalName` (replacing only when the committed one exists),
// flushes the folder and proves the committed bytes are now the side's ("promoted journal readback
// changed", Io, otherwise). Both candidates' handles are closed.
TransactionJournalRecord PromoteJournalCandidate(
    PlatformHandle directory, std::u16string_view journalName, JournalCandidate& committed, JournalCandidate& side);

// Every field but the state unchanged, and the state kept or moved one step along prepared,
// backupCreated, targetActivated, completed.
bool IsStrictForwardTransition(const TransactionJournalRecord& current, const TransactionJournalRecord& next);
bool SameExceptState(const TransactionJournalRecord& a, const TransactionJournalRecord& b);
// Whether `sideBytes` is empty or a strict beginning of the committed record's document in its own
// state or the next one: a permitted write cut short.
bool IsTornForwardPrefix(const TransactionJournalRecord& committed, std::string_view sideBytes);

class WindowsTransactionJournal {
public:
    WindowsTransactionJournal(
        PlatformHandle directory, TransactionFileSet files, WindowsTransactionFaultInjector* injector = nullptr);
    WindowsTransactionJournal(const WindowsTransactionJournal&) = delete;
    WindowsTransactionJournal& operator=(const WindowsTransactionJournal&) = delete;

    // The durable record, or nothing when no journal exists yet; resolves a side file first.
    std::optional<TransactionJournalRecord> ReadDurable();
    // Writes `record` durably; it must be the first record in state prepared or a strict forward
    // step from the durable one ("journal persistence is not a strict forward transition").
    void Persist(const TransactionJournalRecord& record);
    // Deletes the committed journal when it exists (the transaction's cleanup).
    void DeleteJournal();

    const TransactionFileSet& files() const { return m_files; }

private:
    PlatformHandle m_directory;
    TransactionFileSet m_files;
    NoWindowsTransactionFaultInjector m_noInjector;
    WindowsTransactionFaultInjector* m_injector;
};

}  // namespace palisor::helper
