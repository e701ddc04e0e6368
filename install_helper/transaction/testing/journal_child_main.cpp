// The journal's crash tests run it as a child process over an emulated root (PALISOR_EMULATED_ROOT):
//   quenlo_journal_child persist <state>   persists the sample record in that state
//   quenlo_journal_child read              reads the durable journal twice
// It answers on standard output, one line per result: "ok", "none", "record <state> <same|other>"
// (whether the record is the sample of its state) or "error <kind> <message>"; after the reads a
// line "side present" or "side absent". QUENLO_JOURNAL_CRASH_POINT=<code> kills it at that fault
// point; QUENLO_FAULT_PLAN and QUENLO_FAULT_TRACE plan faults at its durable calls.

#include "install_helper/files/relative_file_operations.h"
#include "install_helper/files/transaction_journal_error.h"
#include "install_helper/platform/emulated/emulated_platform.h"
#include "install_helper/platform/emulated/testing/fault_plan_environment.h"
#include "install_helper/transaction/testing/journal_fixture.h"
#include "install_helper/transaction/windows_transaction_journal.h"

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace palisor::helper;
namespace pf = palisor::helper::platform::file;

namespace {

class CrashAtPoint final : public WindowsTransactionFaultInjector {
public:
    explicit CrashAtPoint(int code) : m_code(code) {}
    void OnFaultPoint(int pointCode) override
    {
        if (pointCode == m_code)
            platform::EmulatedFaultPlan::Crash();
    }

private:
    int m_code;
};

void Say(const std::string& line)
{
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

std::string ErrorLine(const WindowsTransactionJournalError& error)
{
    return "error " + std::to_string(static_cast<int>(error.kind())) + " " + error.what();
}

std::string Describe(const std::optional<TransactionJournalRecord>& record)
{
    if (!record)
        return "none";
    const bool same = SerializeTransactionJournal(*record) ==
        SerializeTransactionJournal(testing::SampleJournalRecord(record->state));
    return "record " + std::string(JournalStateText(record->state)) + (same ? " same" : " other");
}

}  // namespace

int main(int argc, char** argv)
{
    const char* root = std::getenv("PALISOR_EMULATED_ROOT");
    if (argc < 2 || !root)
        return 2;
    platform::EmulatedPlatform machine(root);
    platform::ScopedPlatform scope(machine);
    platform::InstallFaultPlanFromEnvironment(machine);
    const char* point = std::getenv("QUENLO_JOURNAL_CRASH_POINT");
    CrashAtPoint injector(point && *point ? std::atoi(point) : -1);

    OwnedHandle folder(machine.createFile(testing::kJournalParentPath, 0xC0000000, 7, pf::kOpenExisting,
        pf::kFlagBackupSemantics | pf::kFlagOpenReparsePoint));
    if (!folder.IsValidHandle())
        return 3;
    WindowsTransactionJournal journal(folder.PeekOwnedHandle(), testing::SampleFileSet(), &injector);
    const std::string mode = argv[1];
    if (mode == "persist" && argc == 3) {
        try {
            journal.Persist(testing::SampleJournalRecord(ParseJournalState(argv[2])));
            Say("ok");
        } catch (const WindowsTransactionJournalError& error) {
            Say(ErrorLine(error));
        }
        return 0;
    }
    if (mode == "read") {
        for (int i = 0; i < 2; ++i) {
            try {
                Say(Describe(journal.ReadDurable()));
            } catch (const WindowsTransactionJournalError& error) {
                Say(ErrorLine(error));
            }
        }
        Say(RelativeFileExists(folder.PeekOwnedHandle(), testing::SampleFileSet().journalNextName) ? "side present"
                                                                                                 : "side absent");
        return 0;
    }
    return 2;
}
