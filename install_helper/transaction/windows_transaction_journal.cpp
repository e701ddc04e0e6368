#include "install_helper/transaction/windows_transaction_journal.h"

#include "install_helper/files/relative_file_operations.h"
#include "install_helper/files/transaction_journal_error.h"
#include "install_helper/platform/helper_platform.h"

#include <vector>

namespace palisor::helper {

namespace pf = platform::file;

namespace {

constexpr std::uint32_t kCandidateAccess = 0x80100080;  // GENERIC_READ, SYNCHRONIZE, FILE_READ_ATTRIBUTES
constexpr std::uint32_t kSideFileAccess = 0xC0110000;   // GENERIC_READ, GENERIC_WRITE, DELETE, SYNCHRONIZE
constexpr std::uint32_t kDeleteAccess = 0x00110080;     // DELETE, SYNCHRONIZE, FILE_READ_ATTRIBUTES
constexpr std::uint32_t kShareReadDelete = 5;
constexpr std::uint32_t kFileOptions = 0x60;             // non-directory, synchronous
constexpr std::uint32_t kSideFileOptions = 0x62;         // ... and write-through
constexpr std::size_t kBlockBytes = 4096;


int StartCode(JournalState state)
{
    switch (state) {
    case JournalState::Prepared:
        return journal_point::kPreparedStart;
    case JournalState::BackupCreated:
        return journal_point::kBackupCreatedStart;
    case JournalState::TargetActivated:
        return journal_point::kTargetActivatedStart;
    case JournalState::Completed:
    case JournalState::ManualActionRequired:
        break;
    }
    return journal_point::kCompletedStart;
}

TransactionJournalRecord WithState(TransactionJournalRecord record, JournalState state)
{
    record.state = state;
    return record;
}

void Discard(PlatformHandle directory, JournalCandidate& side)
{
    DeleteByExactHandle(side.handle.PeekOwnedHandle());
    side.handle.CloseOwnedHandle();
    FlushContainingDirectory(directory);
}

}  // namespace

JournalCandidate ReadJournalCandidate(PlatformHandle directory, std::u16string_view name, bool forDelete)
{
    JournalCandidate candidate;
    if (!RelativeFileExists(directory, name))
        return candidate;
    candidate.handle = OpenRelativeNtFile(directory, name, kCandidateAccess | (forDelete ? platform::access::kDelete : 0),
        forDelete ? 0 : kShareReadDelete, pf::kNtFileOpen, kFileOptions, pf::kAttributeNormal);
    platform::HelperPlatform& os = platform::CurrentPlatform();
    if (!os.setFilePointerToStart(candidate.handle.PeekOwnedHandle()))
        RaiseJournalError(os.getLastError(), "journal candidate seek failed");
    std::uint8_t block[kBlockBytes];
    for (;;) {
        std::uint32_t read = 0;
        if (!os.readFile(candidate.handle.PeekOwnedHandle(), block, sizeof block, read))
            RaiseJournalError(os.getLastError(), "journal candidate read failed");
        if (read == 0)
            break;
        if (candidate.bytes.size() + read > kMaxJournalBytes)
            ThrowInvalidJournal("journal candidate exceeds size limit");
        candidate.bytes.append(reinterpret_cast<const char*>(block), read);
    }
    if (candidate.bytes.empty()) {
        candidate.status = CandidateStatus::Empty;
        return candidate;
    }
    try {
        candidate.record = ParseTransactionJournal(candidate.bytes);
        candidate.status = CandidateStatus::Valid;
    } catch (const WindowsTransactionJournalError&) {
        candidate.status = CandidateStatus::Corrupt;
    }
    return candidate;
}

TransactionJournalRecord PromoteJournalCandidate(
    PlatformHandle directory, std::u16string_view journalName, JournalCandidate& committed, JournalCandidate& side)
{
    const TransactionJournalRecord record = *side.record;
    const std::string bytes = side.bytes;
    committed.handle.CloseOwnedHandle();
    RenameByHandle(side.handle.PeekOwnedHandle(), directory, journalName, committed.status != CandidateStatus::Absent);
    side.handle.CloseOwnedHandle();
    FlushContainingDirectory(directory);
    const JournalCandidate promoted = ReadJournalCandidate(directory, journalName, false);
    if (promoted.status != CandidateStatus::Valid || promoted.bytes != bytes)
        ThrowJournalError(JournalErrorKind::Io, "promoted journal readback changed");
    return record;
}

bool SameExceptState(const TransactionJournalRecord& a, const TransactionJournalRecord& b)
{
    return SerializeTransactionJournal(WithState(b, a.state)) == SerializeTransactionJournal(a);
}

namespace {

// The one state a journal may move to from `state`, if any.
std::optional<JournalState> Successor(JournalState state)
{
    switch (state) {
    case JournalState::Prepared:
        return JournalState::BackupCreated;
    case JournalState::BackupCreated:
        return JournalState::TargetActivated;
    case JournalState::TargetActivated:
        return JournalState::Completed;
    case JournalState::Completed:
    case JournalState::ManualActionRequired:
        break;
    }
    return std::nullopt;
}

}  // namespace

bool IsStrictForwardTransition(const TransactionJournalRecord& current, const TransactionJournalRecord& next)
{
    if (!SameExceptState(current, next))
        return false;
    return next.state == current.state || Successor(current.state) == next.state;
}

bool IsTornForwardPrefix(const TransactionJournalRecord& committed, std::string_view sideBytes)
{
    if (sideBytes.empty())
        return true;
    std::vector<JournalState> states{committed.state};
    if (const auto next = Successor(committed.state))
        states.push_back(*next);
    for (JournalState state : states) {
        const std::string document = SerializeTransactionJournal(WithState(committed, state));
        if (sideBytes.size() < document.size() && document.compare(0, sideBytes.size(), sideBytes) == 0)
            return true;
    }
    return false;
}

WindowsTransactionJournal::WindowsTransactionJournal(
    PlatformHandle directory, TransactionFileSet files, WindowsTransactionFaultInjector* injector)
    : m_directory(directory), m_files(std::move(files)), m_injector(injector ? injector : &m_noInjector)
{
}

std::optional<TransactionJournalRecord> WindowsTransactionJournal::ReadDurable()
{
    JournalCandidate committed = ReadJournalCandidate(m_directory, m_files.journalName, false);
    JournalCandidate side = ReadJournalCandidate(m_directory, m_files.journalNextName, true);
    switch (committed.status) {
    case CandidateStatus::Absent:
        switch (side.status) {
        case CandidateStatus::Absent:
            return std::nullopt;
        case CandidateStatus::Empty:
            Discard(m_directory, side);
            return std::nullopt;
        case CandidateStatus::Corrupt:
            break;
        case CandidateStatus::Valid:
            if (side.record->state == JournalState::Prepared)
                return PromoteJournalCandidate(m_directory, m_files.journalName, committed, side);
            break;
        }
        ThrowInvalidJournal("initial journal candidate is not authoritative");
    case CandidateStatus::Valid:
        switch (side.status) {
        case CandidateStatus::Absent:
            return committed.record;
        case CandidateStatus::Empty:
            Discard(m_directory, side);
            return committed.record;
        case CandidateStatus::Corrupt:
            if (IsTornForwardPrefix(*committed.record, side.bytes)) {
                Discard(m_directory, side);
                return committed.record;
            }
            break;
        case CandidateStatus::Valid:
            if (IsStrictForwardTransition(*committed.record, *side.record))
                return PromoteJournalCandidate(m_directory, m_files.journalName, committed, side);
            break;
        }
        ThrowInvalidJournal("journal candidate is not a strict forward transition");
    case CandidateStatus::Empty:
    case CandidateStatus::Corrupt:
        break;
    }
    ThrowInvalidJournal("durable journal is empty or corrupt");
}

void WindowsTransactionJournal::Persist(const TransactionJournalRecord& record)
{
    const int startCode = StartCode(record.state);
    m_injector->OnFaultPoint(startCode);
    m_injector->OnFaultPoint(journal_point::kBeforeForwardCheck);
    const std::string document = SerializeTransactionJournal(record);
    const std::optional<TransactionJournalRecord> current = ReadDurable();
    const bool forward = current ? IsStrictForwardTransition(*current, record) : record.state == JournalState::Prepared;
    if (!forward)
        ThrowInvalidJournal("journal persistence is not a strict forward transition");

    OwnedHandle side = OpenRelativeNtFile(m_directory, m_files.journalNextName, kSideFileAccess, kShareReadDelete,
        pf::kNtFileCreate, kSideFileOptions, pf::kAttributeNormal);
    m_injector->OnFaultPoint(journal_point::kSideCreated);

    platform::HelperPlatform& os = platform::CurrentPlatform();
    for (std::size_t offset = 0; offset < document.size();) {
        std::uint32_t written = 0;
        if (!os.writeFile(side.PeekOwnedHandle(), reinterpret_cast<const std::uint8_t*>(document.data()) + offset,
                static_cast<std::uint32_t>(document.size() - offset), written) ||
            written == 0)
            ThrowJournalError(JournalErrorKind::Io, "journal write failed or was short");
        offset += written;
    }
    m_injector->OnFaultPoint(journal_point::kSideWritten);

    if (!os.flushFileBuffers(side.PeekOwnedHandle()))
        RaiseJournalError(os.getLastError(), "FlushFileBuffers journal failure");
    m_injector->OnFaultPoint(journal_point::kSideFlushed);

    RenameByHandle(side.PeekOwnedHandle(), m_directory, m_files.journalName, true);
    m_injector->OnFaultPoint(journal_point::kSideReplacedCommitted);

    FlushContainingDirectory(m_directory);
    m_injector->OnFaultPoint(startCode + 1);
}

void WindowsTransactionJournal::DeleteJournal()
{
    if (!RelativeFileExists(m_directory, m_files.journalName))
        return;
    OwnedHandle committed = OpenRelativeNtFile(m_directory, m_files.journalName, kDeleteAccess, kShareReadDelete,
        pf::kNtFileOpen, kFileOptions, pf::kAttributeNormal);
    DeleteByExactHandle(committed.PeekOwnedHandle());
    FlushContainingDirectory(m_directory);
}

}  // namespace palisor::helper
