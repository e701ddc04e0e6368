// Smoke test of the Win32 backend under Wine or Windows: the handle-relative file operations, the
// journal and the tree deletion, the directory swap and its recovery, the endpoint registry, the
// portable exact-user storage, the caller's pipe, the authorizers' process, path and access calls
// and the release checks (libgcrypt's Ed25519, the golden stage listed by FindFirstFileW) run on
// the real calls.
// Writes "ok" or the failing step to the file named by its first argument (and beside it, in
// ".notes", which extended file information classes the platform lacks) and exits 0 only on
// success, so the result is read on the Windows side; the second argument names the golden
// release folder. Started with "--smoke-child", it plays a caller that exits with a code above 255;
// with "--smoke-wait", a caller that waits until it is ended.

#include "install_helper/authorize/install_request_authorization.h"
#include "install_helper/common/ed25519.h"
#include "install_helper/common/sha256.h"
#include "install_helper/common/strict_utf.h"
#include "install_helper/common/runtime_contract.h"
#include "install_helper/common/testing/rfc8032_vectors.h"
#include "install_helper/files/lock_binding.h"
#include "install_helper/files/relative_file_operations.h"
#include "install_helper/files/transaction_journal_error.h"
#include "install_helper/files/tree_deletion.h"
#include "install_helper/platform/helper_platform.h"
#include "install_helper/platform/win32/win32_platform.h"
#include "install_helper/recovery/directory_recovery.h"
#include "install_helper/relaunch/installed_application_lookup.h"
#include "install_helper/relaunch/windows_process_launcher.h"
#include "install_helper/relaunch/windows_relaunch_error.h"
#include "install_helper/replace/process_start_identity.h"
#include "install_helper/replace/windows_directory_replace_transaction.h"
#include "install_helper/release/release_signature.h"
#include "install_helper/release/signed_descriptor_authorization.h"
#include "install_helper/release/stage_inventory.h"
#include "install_helper/release/stage_provenance.h"
#include "install_helper/restage/archive_restage_error.h"
#include "install_helper/restage/payload_seal.h"
#include "install_helper/restage/restage_control.h"
#include "install_helper/restage/restage_security.h"
#include "install_helper/restage/restage_support.h"
#include "install_helper/restage/strict_zip_reader.h"
#include "install_helper/restage/zip_entry_rules.h"
#include "install_helper/session/install_request.h"
#include "install_helper/session/one_shot_pipe_channel.h"
#include "install_helper/session/pipe_connection.h"
#include "install_helper/trust/helper_policy.h"
#include "install_helper/trust/helper_trust_errors.h"
#include "install_helper/persistence/protected_recovery_host.h"
#include "install_helper/persistence/protected_transaction_index.h"
#include "install_helper/persistence/task_scheduler_com.h"
#include "install_helper/persistence/resolver_claim.h"
#include "install_helper/persistence/windows_persistent_recovery_error.h"
#include "install_helper/portable/exact_user_storage.h"
#include "install_helper/portable/portable_recovery_host.h"
#include "install_helper/portable/portable_recovery_identity.h"
#include "install_helper/trust/protected_endpoint_registry.h"
#include "install_helper/trust/verified_file_identity.h"
#include "install_helper/trust/windows_path.h"
#include "install_helper/transaction/transaction_file_set.h"
#include "install_helper/transaction/transaction_journal_record.h"
#include "install_helper/transaction/windows_transaction_journal.h"

#include <windows.h>
#include <sddl.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>
#include <stdexcept>
#include <string>

using namespace palisor::helper;
namespace pf = platform::file;

namespace {

// Holds the name of the step in progress. It survives the unwinding of an exception, which is how
// wmain can name the failing step after the function that set it has gone.
std::string g_step;
std::wstring g_resultPath;
std::wstring g_goldenPath;

// The file is truncated on each write, so it holds just the latest state: "running: ..." during a
// step, then "ok" or a "fail: ..." line. A file that cannot be opened is passed over silently,
// which leaves the exit code as the remaining signal.
void WriteResult(const std::string& text)
{
    if (g_resultPath.empty())
        return;
    if (FILE* out = _wfopen(g_resultPath.c_str(), L"wb")) {
        std::fputs(text.c_str(), out);
        std::fclose(out);
    }
}

// Names the step in the result file too, so a hang shows where it stopped.
void Step(const char* name)
{
    // Call this before the first check of a step. A check made earlier would be reported under the
    // step before it.
    g_step = name;
    WriteResult(std::string("running: ") + name);
}

// A failed check leaves the whole run through wmain's handler, so scratch folders and registry
// keys of the failing step may stay behind. Because a plain runtime_error is thrown, the narrower
// handlers in the steps below let it pass instead of counting it as the refusal they wait for.
void Check(bool condition, const char* what)
{
    if (!condition)
        throw std::runtime_error(std::string("check failed: ") + what);
}

// The endpoint key's create step without its descriptor check, which the smoke test makes itself.
OpenedEndpointKey OpenEndpointKeyForSmoke()
{
    // Creating and opening an existing key both return 0, so the disposition is carried along to
    // tell them apart. READ_CONTROL is needed for reading the descriptor back, and the two value
    // rights for writing and reading the record later on.
    PlatformHandle key = platform::kInvalidHandleValue;
    std::uint32_t disposition = 0;
    Check(platform::CurrentPlatform().regCreateKeyEx(platform::RegistryHive::LocalMachine, u"SOFTWARE\\Palisor\\SmokeTest",
              0, READ_CONTROL | KEY_WOW64_64KEY | KEY_SET_VALUE | KEY_QUERY_VALUE, kEndpointKeySddl, key, disposition) == 0,
        "RegCreateKeyExW with the endpoint descriptor");
    OpenedEndpointKey opened;
    opened.key = EndpointKey(key);
    opened.created = disposition == REG_CREATED_NEW_KEY;
    return opened;
}

// Copies unit by unit. With 16-bit wchar_t on Windows both strings hold the same UTF-16 units, so
// surrogate pairs come through unchanged.
std::u16string U(const std::wstring& text)
{
    return std::u16string(text.begin(), text.end());
}

// Follows one small file through its life relative to a folder handle: created in `sub`, read,
// identified, refused while it has a second name, renamed and deleted. Arrangement and writing use
// Win32 directly, so a failure there points at the platform and not at the helper's file
// operations.
void RunFiles()
{
    Step("scratch folder");
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // The tick count gives each run its own folder. CreateDirectoryW fails on an existing name, so
    // a clash stops the run instead of mixing two sets of files.
    const std::wstring folder = std::wstring(temp) + L"quenlo-smoke-" + std::to_wstring(GetTickCount64());
    Check(CreateDirectoryW(folder.c_str(), nullptr) != FALSE, "CreateDirectoryW");
    // CreateFileW opens a folder only with FILE_FLAG_BACKUP_SEMANTICS.
    // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself and not what it points to, so the handle
    // stands for exactly the named object.
    OwnedHandle root(platform::CurrentPlatform().createFile(U(folder), GENERIC_READ | GENERIC_WRITE, 7, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT));
    Check(root.IsValidHandle(), "open scratch folder");

    Step("relative create");
    // This handle stays open until the end of the function, because it is the destination folder
    // of the rename and the folder that is flushed after the deletion.
    OwnedHandle sub = OpenRelativeNtFile(root.PeekOwnedHandle(), u"sub", 0x00110081 | FILE_ADD_FILE, 7,
        pf::kNtFileCreate, pf::kNtDirectoryFile | pf::kNtSynchronousIoNonAlert, 0x80);
    {
        // Opened without any sharing, so the enclosing scope matters: the handle has to be gone
        // before the next step opens the same file by name.
        OwnedHandle file = OpenRelativeNtFile(root.PeekOwnedHandle(), u"sub\\a\u6821.txt", GENERIC_WRITE | SYNCHRONIZE, 0,
            pf::kNtFileCreate, pf::kNtNonDirectoryFile | pf::kNtSynchronousIoNonAlert, 0x80);
        DWORD written = 0;
        Check(WriteFile(reinterpret_cast<HANDLE>(file.PeekOwnedHandle()), "smoke", 5, &written, nullptr) && written == 5,
            "WriteFile");
        Check(FlushFileBuffers(reinterpret_cast<HANDLE>(file.PeekOwnedHandle())) != FALSE, "FlushFileBuffers");
    }

    Step("bounded read");
    // The limit equals the content's length, so a reader that treated the bound as exclusive would
    // fail here. The name uses a forward slash where the other calls use a backslash, so both
    // separators must be accepted.
    Check(ReadBoundedRelativeFile(root.PeekOwnedHandle(), u"sub/a\u6821.txt", 5) == "smoke", "content");

    Step("identity");
    {
        OwnedHandle file = OpenRelativeNtFile(root.PeekOwnedHandle(), u"sub\\a\u6821.txt", 0x00100080, 7, pf::kNtFileOpen,
            pf::kNtSynchronousIoNonAlert, 0x80);
        const FileIdentity identity = QueryMutationObjectIdentity(file.PeekOwnedHandle());
        // One link is the normal state of a file. The next step adds a second name and expects the
        // same kind of open to be refused.
        Check(!identity.directory && identity.numberOfLinks == 1, "identity fields");
        // `rfind(prefix, 0) == 0` is a starts-with test: the search may match at position 0 or not
        // at all.
        Check(FinalHelperPath(file.PeekOwnedHandle()).rfind(u"\\\\?\\", 0) == 0, "final path prefix");
    }

    Step("hard link refused");
    const std::wstring original = folder + L"\\sub\\a\u6821.txt";
    Check(CreateHardLinkW((folder + L"\\twice.txt").c_str(), original.c_str(), nullptr) != FALSE, "CreateHardLinkW");
    try {
        OpenRelativeNtFile(root.PeekOwnedHandle(), u"twice.txt", 0x00100080, 7, pf::kNtFileOpen, 0x20, 0x80);
        // Reached when the open did not throw. This runtime_error is not the type caught below, so
        // it ends the run instead of being compared with the expected message.
        Check(false, "a hard-linked file opened");
    } catch (const WindowsTransactionJournalError& error) {
        Check(std::string(error.what()) == "hard-linked mutation object rejected", "hard link message");
    }
    // Takes the link count back to one. With the second name still there, the next step's open of
    // the original would be refused just as this one was.
    DeleteFileW((folder + L"\\twice.txt").c_str());

    Step("rename and delete by handle");
    {
        OwnedHandle file = OpenRelativeNtFile(root.PeekOwnedHandle(), u"sub\\a\u6821.txt", DELETE | SYNCHRONIZE | 0x80, 7,
            pf::kNtFileOpen, 0x20, 0x80);
        // The handle follows the file and not its name. It was opened as `a...txt`, is renamed
        // here to `b.txt` inside `sub`, and the deletion below through the same handle removes
        // `b.txt`. DELETE access is needed for both operations.
        RenameByHandle(file.PeekOwnedHandle(), sub.PeekOwnedHandle(), u"b.txt", false);
        Check(RelativeFileExists(root.PeekOwnedHandle(), u"sub\\b.txt"), "renamed name exists");
        Check(!RelativeFileExists(root.PeekOwnedHandle(), u"sub\\a\u6821.txt"), "old name gone");
        DeleteByExactHandle(file.PeekOwnedHandle());
    }
    // Stands after the scope on purpose: a deletion through a handle may take effect only when
    // that handle is closed.
    Check(!RelativeFileExists(root.PeekOwnedHandle(), u"sub\\b.txt"), "deleted");
    FlushContainingDirectory(sub.PeekOwnedHandle());
    // Handles are released before the folders are removed, and the inner folder goes before the
    // outer one. The results are not tested, so a leftover folder does not fail the run.
    sub.CloseOwnedHandle();
    root.CloseOwnedHandle();
    RemoveDirectoryW((folder + L"\\sub").c_str());
    RemoveDirectoryW(folder.c_str());
}

// Collects what the platform does differently. A note never decides the result; wmain writes them
// all out at the end, after a failed run as well.
std::vector<std::string> g_notes;

// The text needs ten characters and a terminator, 11 of the 16 bytes. A value of 5 becomes
// 0x00000005, so status codes line up and can be searched for.
std::string Hex(std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
    return text;
}

// DELETE access is asked for because the callers rename or delete through this handle. The sharing
// given lets them look the file up by name while it is still open, and the create disposition
// fails if the name exists.
OwnedHandle CreateScratchFile(PlatformHandle folder, std::u16string_view name)
{
    return OpenRelativeNtFile(folder, name, GENERIC_WRITE | DELETE | SYNCHRONIZE | FILE_READ_ATTRIBUTES, 7,
        pf::kNtFileCreate, pf::kNtNonDirectoryFile | pf::kNtSynchronousIoNonAlert, 0x80);
}

// The journal and the tree deletion on the real calls, and what Wine offers of the extended forms.
void RunJournalAndTree()
{
    platform::HelperPlatform& os = platform::CurrentPlatform();
    Step("journal scratch folder");
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring folder = std::wstring(temp) + L"quenlo-journal-" + std::to_wstring(GetTickCount64());
    Check(CreateDirectoryW(folder.c_str(), nullptr) != FALSE, "CreateDirectoryW");
    // All later names in this function are resolved against this handle, so it is closed only
    // after both trees are gone.
    OwnedHandle parent(os.createFile(U(folder), GENERIC_READ | GENERIC_WRITE, 7, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT));
    Check(parent.IsValidHandle(), "open journal folder");

    Step("FileDispositionInfoEx");
    {
        OwnedHandle probe = CreateScratchFile(parent.PeekOwnedHandle(), u"disposition-probe.txt");
        // On success the probe is already on its way out and needs no further call. On failure the
        // helper's own deletion takes over. The check after the scope asks for the same result in
        // both cases: the name is gone.
        if (os.setFileDispositionInfoEx(probe.PeekOwnedHandle(), 0x13)) {
            g_notes.push_back("FileDispositionInfoEx: supported (POSIX delete)");
        } else {
            // Read at once, before building the note's text can make a system call that changes
            // it.
            const std::uint32_t error = os.getLastError();
            g_notes.push_back("FileDispositionInfoEx: not supported (error " + std::to_string(error) +
                "); DeleteByExactHandle " + (error == 87 || error == 50 ? "falls back to FileDispositionInfo" : "fails"));
            DeleteByExactHandle(probe.PeekOwnedHandle());  // the fallback path, on the real call
        }
    }
    Check(!RelativeFileExists(parent.PeekOwnedHandle(), u"disposition-probe.txt"), "probe deleted");

    Step("FileRenameInformationEx");
    {
        OwnedHandle probe = CreateScratchFile(parent.PeekOwnedHandle(), u"rename-probe.txt");
        const std::u16string name = u"rename-probe-ex.txt";
        // Lays out the rename structure by hand for 64-bit Windows: the flags at 0 stay zero, the
        // folder handle is at 8, the name's length in bytes at 16 and the name at 20. The
        // 19-character name takes 38 bytes and ends at 58, inside the 62-byte buffer. memcpy
        // avoids any question of alignment.
        std::vector<std::uint8_t> buffer(24 + name.size() * 2, 0);
        const std::uint64_t root = parent.PeekOwnedHandle();
        const std::uint32_t length = static_cast<std::uint32_t>(name.size() * 2);
        std::memcpy(buffer.data() + 8, &root, 8);
        std::memcpy(buffer.data() + 16, &length, 4);
        std::memcpy(buffer.data() + 20, name.data(), length);
        const auto status = os.ntSetInformationFile(probe.PeekOwnedHandle(), buffer, pf::kFileRenameInformationEx);
        // A missing status and a negative one both count as not supported, and the note prints the
        // former as 0x00000000.
        if (status && *status >= 0) {
            g_notes.push_back("FileRenameInformationEx: supported");
        } else {
            g_notes.push_back("FileRenameInformationEx: not supported (status " + Hex(status ? static_cast<std::uint32_t>(*status) : 0) +
                "); RenameByHandle uses FileRenameInformation first and needs the extended form only after access denied");
        }
        // Works from whichever name the probe has now, since the extended rename above may or may
        // not have happened. Renaming by handle does not need to know.
        RenameByHandle(probe.PeekOwnedHandle(), parent.PeekOwnedHandle(), u"rename-probe-done.txt", false);
        Check(RelativeFileExists(parent.PeekOwnedHandle(), u"rename-probe-done.txt"), "classic rename");
        DeleteByExactHandle(probe.PeekOwnedHandle());
    }

    Step("journal persist");
    const std::string transactionId = "0f8fad5b-d9cb-469f-a165-70867728950e";
    // The two folders must exist before the record is filled, because their identities are read
    // from the file system through `identityOf`.
    Check(CreateDirectoryW((folder + L"\\App").c_str(), nullptr) != FALSE, "target folder");
    Check(CreateDirectoryW((folder + L"\\palisor_stage_smoke").c_str(), nullptr) != FALSE, "stage folder");
    const TransactionFileSet files = DeriveTransactionFileSet(u"App", transactionId);
    // Opens the object just long enough to read its identity. What is kept is the identity, which
    // stays comparable after the handle is closed.
    auto identityOf = [&](std::u16string_view name) {
        OwnedHandle object = OpenRelativeNtFile(parent.PeekOwnedHandle(), name, 0x00100080, 7, pf::kNtFileOpen, 0x20, 0x80);
        return QueryMutationObjectIdentity(object.PeekOwnedHandle());
    };
    TransactionJournalRecord record;
    record.transactionId = transactionId;
    record.ownerProcessId = GetCurrentProcessId();
    record.ownerProcessStartIdentity = 133500000000000000;
    record.targetName = files.targetName;
    record.originalStageParentPath = U(folder);
    record.originalStageName = u"palisor_stage_smoke";
    record.preparedName = files.preparedName;
    record.backupName = files.backupName;
    record.lockName = files.lockName;
    record.parentIdentity = QueryMutationObjectIdentity(parent.PeekOwnedHandle());
    // The stage lies in the same folder as the target here, so both parents are one object and
    // share one identity.
    record.stageParentIdentity = record.parentIdentity;
    record.targetIdentity = identityOf(u"App");
    record.stageIdentity = identityOf(u"palisor_stage_smoke");
    record.expectedPayloadIdentity = {"zota.qx", "ZOTA University", std::string(64, 'a'), std::string(64, 'b'),
        std::string(64, 'c'), u"zota_qx.exe", std::string(64, 'd'), std::string(64, 'e')};
    WindowsTransactionJournal journal(parent.PeekOwnedHandle(), files);
    // Persisted twice with a change of state between. The first call creates the journal and the
    // second has to replace it, so a read that returned the first state would be caught by the
    // comparison below.
    journal.Persist(record);
    record.state = JournalState::BackupCreated;
    journal.Persist(record);
    const auto durable = journal.ReadDurable();
    // Comparing the serialized text covers each field the journal stores, without listing them
    // here.
    Check(durable && SerializeTransactionJournal(*durable) == SerializeTransactionJournal(record), "durable record");
    // Reads the file itself, past the journal class, so an error made the same way in writing and
    // in reading back cannot hide.
    Check(ReadBoundedRelativeFile(parent.PeekOwnedHandle(), files.journalName, 65536) == SerializeTransactionJournal(record),
        "committed bytes");
    Check(!RelativeFileExists(parent.PeekOwnedHandle(), files.journalNextName), "no side file left");

    Step("journal side file resolved");
    {
        // A write cut short, as a crash would leave it, is discarded by the next read.
        OwnedHandle torn = CreateScratchFile(parent.PeekOwnedHandle(), files.journalNextName);
        // Forty characters are a mere beginning of the serialized record and cannot be parsed as
        // one. The scope closes the handle before the journal is read.
        const std::string prefix = SerializeTransactionJournal(record).substr(0, 40);
        DWORD written = 0;
        Check(WriteFile(reinterpret_cast<HANDLE>(torn.PeekOwnedHandle()), prefix.data(), static_cast<DWORD>(prefix.size()),
                  &written, nullptr) != FALSE, "torn side write");
    }
    // The committed journal is still intact beside the torn file, so the read must return a record
    // and clean up, not report an error.
    Check(journal.ReadDurable().has_value(), "read over a torn side file");
    Check(!RelativeFileExists(parent.PeekOwnedHandle(), files.journalNextName), "torn side file discarded");
    journal.DeleteJournal();
    Check(!RelativeFileExists(parent.PeekOwnedHandle(), files.journalName), "journal deleted");

    Step("lock binding");
    {
        // The lock is opened without sharing, so nobody can open it by name in the meantime. That
        // is why the comparison reads through this same handle and why GENERIC_READ is part of the
        // access.
        OwnedHandle lock = OpenRelativeNtFile(parent.PeekOwnedHandle(), files.lockName, GENERIC_READ | GENERIC_WRITE | DELETE | SYNCHRONIZE,
            0, pf::kNtFileCreate, pf::kNtNonDirectoryFile | pf::kNtSynchronousIoNonAlert, 0x80);
        WriteLockBinding(lock.PeekOwnedHandle(), transactionId);
        // The comparison answers 0 for equal content, in the manner of strcmp.
        Check(CompareFileWithText(lock.PeekOwnedHandle(), transactionId) == 0, "lock holds the ID");
        DeleteByExactHandle(lock.PeekOwnedHandle());
    }

    Step("tree delete");
    // Parents come before children in this list, because CreateDirectoryW makes one level at a
    // time.
    for (const wchar_t* sub : {L"\\App\\bin", L"\\App\\bin\\plugins", L"\\App\\data"})
        Check(CreateDirectoryW((folder + sub).c_str(), nullptr) != FALSE, "tree folder");
    // The names have 30 to 32 characters, together 9490 characters or nearly 19 KB of UTF-16. A
    // listing of this folder can therefore take several reads, and the deletion has to carry on
    // after the first batch.
    for (int i = 0; i < 300; ++i) {
        const std::wstring name = folder + L"\\App\\data\\entry-with-a-longer-name-" + std::to_wstring(i) + L".dat";
        HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        Check(file != INVALID_HANDLE_VALUE, "tree file");
        CloseHandle(file);
    }
    HANDLE dll = CreateFileW((folder + L"\\App\\bin\\plugins\\a\u6821.dll").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    Check(dll != INVALID_HANDLE_VALUE, "tree dll");
    CloseHandle(dll);
    // Taken while the folder is untouched. The refused attempt below must leave the tree in place,
    // or the real deletion after it would find nothing with this identity.
    const FileIdentity target = identityOf(u"App");
    bool mismatch = false;
    try {
        // Names one folder but passes the identity of the other. The deletion must go by the
        // identity, so that a folder put under the expected name by someone else is not destroyed.
        DeleteIdentifiedTree(parent.PeekOwnedHandle(), u"App", identityOf(u"palisor_stage_smoke"));
    } catch (const WindowsTransactionJournalError& error) {
        mismatch = std::string(error.what()) == "backupIdentityMismatch";
    }
    Check(mismatch, "another identity refused");
    DeleteIdentifiedTree(parent.PeekOwnedHandle(), u"App", target);
    Check(GetFileAttributesW((folder + L"\\App").c_str()) == INVALID_FILE_ATTRIBUTES, "tree gone");
    DeleteIdentifiedTree(parent.PeekOwnedHandle(), u"palisor_stage_smoke", identityOf(u"palisor_stage_smoke"));
    parent.CloseOwnedHandle();
    RemoveDirectoryW(folder.c_str());
}

void RunRegistry()
{
    Step("registry raw");
    platform::HelperPlatform& os = platform::CurrentPlatform();
    PlatformHandle key = platform::kInvalidHandleValue;
    std::uint32_t disposition = 0;
    const std::u16string path = u"SOFTWARE\\Palisor\\SmokeTest";
    // Uses the current user's hive and no descriptor, so this part shows the plain registry calls
    // without depending on rights to the machine hive.
    Check(os.regCreateKeyEx(platform::RegistryHive::CurrentUser, path, 0, KEY_ALL_ACCESS, {}, key, disposition) == 0,
        "RegCreateKeyExW");
    const std::uint8_t data[] = {'{', '}'};
    Check(os.regSetValueEx(key, u"Record", REG_BINARY, data, 2) == 0 && os.regFlushKey(key) == 0, "RegSetValueExW");
    std::uint32_t type = 0;
    std::uint32_t size = 0;
    // The value was written as "Record" and is asked for as "record": registry value names ignore
    // case. Null data with a size of 0 asks for type and size alone, here REG_BINARY and 2.
    Check(os.regQueryValueEx(key, u"record", type, nullptr, size) == 0 && type == REG_BINARY && size == 2, "query size");
    os.regCloseKey(key);
    RegDeleteTreeW(HKEY_CURRENT_USER, L"SOFTWARE\\Palisor\\SmokeTest");

    Step("uninstall keys in both views");
    for (std::uint32_t view : {0x100u, 0x200u}) {
        PlatformHandle record = platform::kInvalidHandleValue;
        // The two names differ by view, so a call that ignored the view flag would show up as a
        // record listed in the wrong place.
        const std::u16string name = std::u16string(kUninstallKeyPath) + (view == 0x100u ? u"\\SmokeRecord64" : u"\\SmokeRecord32");
        Check(os.regCreateKeyEx(platform::RegistryHive::LocalMachine, name, 0, KEY_ALL_ACCESS | view, {}, record, disposition) == 0,
            "create uninstall record");
        const char16_t location[] = u"C:\\SmokeApp";
        // `sizeof` counts the terminator, which REG_SZ data should include: 12 units, 24 bytes.
        // The read below must return the 11 characters without it.
        Check(os.regSetValueEx(record, u"InstallLocation", REG_SZ, reinterpret_cast<const std::uint8_t*>(location),
                  sizeof location) == 0,
            "InstallLocation");
        Check(QueryRegistryStringValue(record, u"InstallLocation") == std::u16string(u"C:\\SmokeApp"), "NtQueryValueKey");
        os.regCloseKey(record);
    }
    // Each flag can be set only while its own view is being listed, so finding both records in one
    // shared list would still need the right view for each.
    bool seen64 = false;
    bool seen32 = false;
    for (std::uint32_t view : {0x100u, 0x200u}) {
        PlatformHandle uninstall = platform::kInvalidHandleValue;
        Check(os.regOpenKeyEx(platform::RegistryHive::LocalMachine, kUninstallKeyPath, KEY_READ | view, uninstall) == 0,
            "open Uninstall");
        // Asks for index 0, 1, 2 and so on until the system says there are no more. Nothing is
        // deleted inside this loop, because a deletion would shift the later indexes and make the
        // listing skip a key.
        for (std::uint32_t index = 0;; ++index) {
            char16_t buffer[16384];
            // Declared inside the loop because the call replaces the capacity with the length of
            // the name it found. Carried over, a short name would leave the next one too little
            // room.
            std::uint32_t length = 16384;
            const std::int32_t status = os.regEnumKeyEx(uninstall, index, buffer, length);
            if (status == ERROR_NO_MORE_ITEMS)
                break;
            Check(status == 0, "RegEnumKeyExW");
            const std::u16string found(buffer, length);
            seen64 = seen64 || (view == 0x100u && found == u"SmokeRecord64");
            seen32 = seen32 || (view == 0x200u && found == u"SmokeRecord32");
        }
        os.regCloseKey(uninstall);
        // The view is passed again for the deletion, as it was for the creation. Without it the
        // call could look in the other view and leave the record behind.
        RegDeleteKeyExW(HKEY_LOCAL_MACHINE, view == 0x100u ? L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\SmokeRecord64"
                                                          : L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\SmokeRecord32",
            view, 0);
    }
    Check(seen64 && seen32, "records listed in their own views");

    Step("named events");
    {
        const std::u16string name = u"Local\\Palisor-SmokeReady";
        OwnedHandle event(os.createNamedEvent(name, u"D:(A;;GA;;;WD)"));
        // A valid handle is returned for a new event and for an existing one. The last error
        // separates them: 0 here, ERROR_ALREADY_EXISTS for the second creation below.
        Check(event.IsValidHandle() && os.getLastError() == 0, "CreateEventW (new)");
        OwnedHandle again(os.createNamedEvent(name, {}));
        Check(again.IsValidHandle() && os.getLastError() == ERROR_ALREADY_EXISTS, "CreateEventW (existing)");
        // A wait of 0 milliseconds only asks for the state and returns immediately, so this proves
        // the event starts unsignalled.
        Check(os.waitForSingleObject(event.PeekOwnedHandle(), 0) == WAIT_TIMEOUT, "not signalled");
        // Opened with nothing but the right to set the event. Signalling through this handle and
        // waiting on the first one shows that both refer to the same object.
        OwnedHandle opened(os.openNamedEvent(EVENT_MODIFY_STATE, name));
        Check(opened.IsValidHandle() && os.setEvent(opened.PeekOwnedHandle()), "OpenEventW and SetEvent");
        Check(os.waitForSingleObject(event.PeekOwnedHandle(), 1000) == WAIT_OBJECT_0, "signalled");
        // A name that nobody created must fail with a distinct error, so that a caller can tell an
        // absent event from one it may not open.
        OwnedHandle missing(os.openNamedEvent(EVENT_MODIFY_STATE, u"Local\\Palisor-SmokeMissing"));
        Check(!missing.IsValidHandle() && os.getLastError() == ERROR_FILE_NOT_FOUND, "missing event");
    }

    Step("endpoint key");
    OpenedEndpointKey probe = OpenEndpointKeyForSmoke();
    const auto descriptor = os.getSecurityInfo(probe.key.handle(), true);
    Check(descriptor && descriptor->owner && descriptor->dacl && !descriptor->native.empty(), "key descriptor read back");
    // This bit shows whether the descriptor given at creation took effect. It picks which of two
    // outcomes is correct below, so the step can pass on both kinds of platform without weakening
    // either expectation.
    const bool protectedKey = descriptor->control && (*descriptor->control & platform::kSeDaclProtected);
    if (protectedKey) {
        // Windows applies the creation descriptor: the check passes on it.
        CheckEndpointKeyDacl(probe.key.handle());
    } else {
        // Wine ignores descriptors given at creation; the check must refuse its default one.
        std::string refusal;
        // The check returns nothing and reports by throwing. If it accepted the key, `refusal`
        // would stay empty and the comparison after the handler would fail.
        try {
            CheckEndpointKeyDacl(probe.key.handle());
        } catch (const WindowsProtectedHelperLocatorError& error) {
            refusal = error.what();
        }
        Check(refusal == "protected helper locator owner or DACL is invalid", "unprotected key refused");
    }

    Step("endpoint record value");
    HelperEndpointRecord record;
    record.policyId = "zota.qx.policy";
    record.packageId = "zota.qx";
    record.helperServiceId = "zota.qx.helper";
    record.helperPath = u"\\\\?\\C:\\Program Files\\Palisor\\quenlo.exe";
    record.policyPath = u"\\\\?\\C:\\Program Files\\Palisor\\palisor_helper_policy.json";
    record.helperSha256 = std::string(64, 'a');
    record.policySha256 = std::string(64, 'b');
    // On a key without the value the read gives an empty optional and does not throw, so absence
    // is a normal answer.
    Check(!ReadEndpointRecordValue(probe.key.handle()), "no record before the write");
    WriteEndpointRecordValue(probe.key.handle(), record);
    const auto stored = ReadEndpointRecordValue(probe.key.handle());
    Check(stored && stored->Equals(record), "record read back");
    // The wrapper is emptied before the tree is deleted, so that this program no longer holds the
    // key it removes.
    probe.key = EndpointKey();
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Palisor\\SmokeTest");
}


// A persistent record for the smoke transaction, with a journal that names it.
PersistentTransactionRecord SmokeRecord(const std::string& transactionId)
{
    const TransactionFileSet files = DeriveTransactionFileSet(u"App", transactionId);
    TransactionJournalRecord journal;
    journal.transactionId = transactionId;
    journal.ownerProcessId = 4242;
    journal.ownerProcessStartIdentity = 133500000000000000;
    journal.targetName = files.targetName;
    journal.originalStageParentPath = u"C:\\Apps";
    journal.originalStageName = u"palisor_stage_smoke";
    journal.preparedName = files.preparedName;
    journal.backupName = files.backupName;
    journal.lockName = files.lockName;
    // Fills the four identities alike through pointers to the members. Each one describes a folder
    // with a volume, a file ID and one link.
    for (FileIdentity* identity : {&journal.parentIdentity, &journal.stageParentIdentity, &journal.targetIdentity,
             &journal.stageIdentity}) {
        identity->volumeSerial = 1;
        identity->fileId[0] = 1;
        identity->attributes = 0x10;
        identity->numberOfLinks = 1;
        identity->directory = true;
    }
    ExpectedPayloadIdentity& payload = journal.expectedPayloadIdentity;
    payload.packageId = "zota.qx";
    payload.authenticodePublisher = "ZOTA University";
    payload.packageIdentitySha256 = std::string(64, 'a');
    payload.stageProvenanceSha256 = std::string(64, 'b');
    payload.artifactSha256 = std::string(64, 'c');
    payload.executableRelativePath = u"zota_qx.exe";
    payload.executableSha256 = std::string(64, 'd');
    payload.payloadSealSha256 = std::string(64, 'e');
    PersistentTransactionRecord record;
    record.transactionId = transactionId;
    record.policyId = "zota.qx.policy";
    record.packageId = "zota.qx";
    record.helperEndpointIdentitySha256 = std::string(64, 'f');
    record.executorProcessId = 4242;
    record.executorProcessStartIdentity = 133500000000000000;
    record.callerProcessId = 777;
    record.callerProcessStartIdentity = 133500000000000001;
    // 43 characters, the same length to which RunPipes brings its nonce.
    record.recoveryReadyNonce = std::string(43, 'A');
    record.targetPathHint = u"C:\\Apps\\App";
    record.recordState = "preparing";
    record.verifiedOutcome = "none";
    record.relaunchState = "notRequested";
    // The journal is stored as its canonical text and the digest is taken from that text, so
    // nothing in `journal` may change after this line. RunPersistence later changes only the state
    // of the outer record, which leaves both untouched.
    record.journalCanonical = SerializeTransactionJournal(journal);
    record.journalSha256 = palisor::runtime::internal::Sha256Hex(record.journalCanonical);
    return record;
}

// Goes from keys to content: an index key and a transaction key below it, the check of their
// protection, then a record written, read back and rewritten. Both keys are made with the same
// descriptor, so they must be judged alike.
void RunPersistence()
{
    Step("persistent record value");
    platform::HelperPlatform& os = platform::CurrentPlatform();
    const std::string transactionId = "6f1c2b9e-3d4a-4f5b-8c7d-9e0f1a2b3c4d";
    PlatformHandle raw = platform::kInvalidHandleValue;
    std::uint32_t disposition = 0;
    Check(os.regCreateKeyEx(platform::RegistryHive::LocalMachine, u"SOFTWARE\\Palisor\\SmokeTransactions",
              0, kIndexKeyAccess, kTransactionKeySddl, raw, disposition) == 0,
        "RegCreateKeyExW with the index descriptor");
    TransactionKey index(raw);
    // The first handle now belongs to `index`. Clearing the variable keeps the old value from
    // being wrapped a second time below.
    raw = platform::kInvalidHandleValue;
    Check(os.regCreateSubKey(index.handle(), u"6f1c2b9e-3d4a-4f5b-8c7d-9e0f1a2b3c4d", 0, kIndexKeyAccess,
              kTransactionKeySddl, raw, disposition) == 0,
        "RegCreateKeyExW below the index key");
    TransactionKey key(raw);
    const auto descriptor = os.getSecurityInfo(key.handle(), true);
    Check(descriptor && descriptor->control, "transaction key descriptor read back");
    // Empty means the check passed. The text is kept because the index key is compared with it
    // further down.
    std::string refusal;
    try {
        CheckProtectedIndexSecurity(key.handle(), platform::kInvalidHandleValue);
    } catch (const WindowsPersistentRecoveryError& error) {
        refusal = error.what();
    }
    // The platform decides which outcome is right: with the protected bit set the check must be
    // silent, without it the check must give this exact refusal.
    if (*descriptor->control & platform::kSeDaclProtected) {
        Check(refusal.empty(), "the protected transaction key passes its check");
        g_notes.push_back("transaction key: creation descriptor applied, index check passes");
    } else {
        // Wine ignores descriptors given at creation; the check must refuse its default one.
        Check(refusal == "persistent index owner or DACL protection is invalid", "unprotected transaction key refused");
        g_notes.push_back("transaction key: creation descriptor ignored, index check refuses it");
    }
    // The index itself, as the store opens it: the same rule for the key made with its descriptor.
    HelperPolicy policy;
    policy.policyId = "zota.qx.smoke";
    policy.applicationPackageId = "zota.qx";
    policy.helperServiceId = "zota.qx.helper";
    std::string indexRefusal;
    try {
        // The returned key is dropped at once; what counts is whether the open is refused. On
        // Windows both texts are empty, under Wine both carry the same message, so one comparison
        // serves both.
        OpenProtectedTransactionIndex(policy, platform::kInvalidHandleValue, true);
    } catch (const WindowsPersistentRecoveryError& error) {
        indexRefusal = error.what();
    }
    Check(indexRefusal == refusal, "the index key is judged as the transaction key");
    // Rules out that the record read below came from anywhere but the write that follows.
    Check(!ReadPersistentRecordValue(key.handle()), "no record before the write");
    PersistentTransactionRecord record = SmokeRecord(transactionId);
    WritePersistentRecordValue(key.handle(), record);
    auto stored = ReadPersistentRecordValue(key.handle());
    // The read returns the stored text and not a parsed record, so this compares exactly what was
    // written. After the rewrite the text is parsed, because there one field is of interest.
    Check(stored && *stored == SerializePersistentRecord(record), "record read back");
    record.recordState = "prepared";
    WritePersistentRecordValue(key.handle(), record);
    stored = ReadPersistentRecordValue(key.handle());
    Check(stored && ParsePersistentRecord(*stored).recordState == "prepared", "rewritten record read back");
    // The child key is released before its parent, and both before the trees are deleted. The
    // second deletion removes the key that OpenProtectedTransactionIndex made for this policy.
    key = TransactionKey();
    index = TransactionKey();
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Palisor\\SmokeTransactions");
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, reinterpret_cast<const wchar_t*>(ProtectedTransactionIndexPath(policy).c_str()));

    Step("resolver claim mutex");
    // Runs the claim for both kinds of host. The inner scope ends the first claim before the
    // second is asked for, each with up to 1000 milliseconds to succeed.
    for (const bool portable : {false, true}) {
        {
            const ResolverClaimMutex held = AcquireResolverClaimMutex(record, portable, 1000);
        }
        const ResolverClaimMutex again = AcquireResolverClaimMutex(record, portable, 1000);
    }
}

// The updater plug-in's end: an overlapped byte-mode pipe server, one instance, local clients only.
class SmokePipeServer {
public:
    // FILE_FLAG_FIRST_PIPE_INSTANCE makes the creation fail if the name is already in use, so two
    // servers with one name must not overlap in time. The pipe is listening when the constructor
    // returns, which lets a client on the same thread connect next.
    explicit SmokePipeServer(const std::u16string& name)
    {
        m_pipe = CreateNamedPipeW(reinterpret_cast<const wchar_t*>(name.c_str()),
            PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 65536, 65536, 0, nullptr);
        Check(m_pipe != INVALID_HANDLE_VALUE, "CreateNamedPipeW");
        m_connect.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        // An overlapped connect normally returns FALSE. ERROR_IO_PENDING means no client yet, and
        // ERROR_PIPE_CONNECTED means one arrived between creation and this call. Only the first
        // leaves something to wait for.
        if (!ConnectNamedPipe(m_pipe, &m_connect)) {
            const DWORD error = GetLastError();
            Check(error == ERROR_IO_PENDING || error == ERROR_PIPE_CONNECTED, "ConnectNamedPipe");
            m_pending = error == ERROR_IO_PENDING;
        }
    }
    // Cancels what is outstanding and then waits for the cancellation to finish before closing
    // anything. The system may use the OVERLAPPED structures and buffers until that moment, so
    // freeing them first would let it write into released memory.
    ~SmokePipeServer()
    {
        settleWrites(true);
        if (m_pending) {
            CancelIoEx(m_pipe, &m_connect);
            DWORD ignored = 0;
            GetOverlappedResult(m_pipe, &m_connect, &ignored, TRUE);
        }
        CloseHandle(m_connect.hEvent);
        CloseHandle(m_pipe);
    }
    void awaitClient()
    {
        // Waits without a time limit, so the client has to connect before a frame is sent, or this
        // single thread would stand still. After the first success the flag is cleared and later
        // calls do nothing.
        if (m_pending) {
            DWORD ignored = 0;
            Check(GetOverlappedResult(m_pipe, &m_connect, &ignored, TRUE) != FALSE, "client connected");
            m_pending = false;
        }
    }
    // Starts the write and leaves it pending, so the helper's end can read a frame larger than the
    // pipe's buffer; every pending write is settled before the next read and on destruction.
    void sendFrame(const std::string& payload)
    {
        awaitClient();
        // Allocated on its own because the system keeps the addresses of the OVERLAPPED and of the
        // bytes. Elements stored directly in the vector would move when it grows.
        auto write = std::make_unique<PendingWrite>();
        // A frame is a four-byte length followed by the payload, so "hello" goes out as nine
        // bytes.
        write->bytes = Prefix(payload.size()) + payload;
        write->io.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        const BOOL started = WriteFile(m_pipe, write->bytes.data(), static_cast<DWORD>(write->bytes.size()), nullptr, &write->io);
        // TRUE means the write finished at once, ERROR_IO_PENDING that it continues in the
        // background. Both are accepted, and both are settled in the same way later.
        Check(started || GetLastError() == ERROR_IO_PENDING, "server write");
        m_writes.push_back(std::move(write));
    }
    // Waits for the writes in the order they were started. With `cancel` set, failures are
    // expected and do not throw, which the destructor depends on.
    void settleWrites(bool cancel)
    {
        bool ok = true;
        for (auto& write : m_writes) {
            if (cancel)
                CancelIoEx(m_pipe, &write->io);
            DWORD count = 0;
            // `ok` stands last so that the wait runs for each write even after an earlier one
            // failed. Put first, it would skip the wait, and the buffer would be freed while still
            // in use.
            ok = GetOverlappedResult(m_pipe, &write->io, &count, TRUE) && count == write->bytes.size() && ok;
            CloseHandle(write->io.hEvent);
        }
        m_writes.clear();
        Check(ok || cancel, "server write completed");
    }
    // Settles the server's own writes first, then makes one read without a loop. The client must
    // therefore have sent all `count` bytes in a way that one read can return, since fewer fail
    // the check.
    std::string receive(std::size_t count)
    {
        settleWrites(false);
        std::string bytes(count, '\0');
        OVERLAPPED io{};
        io.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        DWORD read = 0;
        const BOOL started = ReadFile(m_pipe, bytes.data(), static_cast<DWORD>(count), nullptr, &io);
        // The wait is made only if the read was really started. Its result, not ReadFile's, says
        // how many bytes arrived.
        const bool ok = (started || GetLastError() == ERROR_IO_PENDING) && GetOverlappedResult(m_pipe, &io, &read, TRUE);
        CloseHandle(io.hEvent);
        Check(ok && read == count, "server read");
        return bytes;
    }

    // Most significant byte first. 70000 is 0x00011170 and gives the bytes 00 01 11 70; a payload
    // of two bytes gives 00 00 00 02.
    static std::string Prefix(std::size_t n)
    {
        return {char(n >> 24), char((n >> 16) & 0xFF), char((n >> 8) & 0xFF), char(n & 0xFF)};
    }

private:
    // Keeps the operation's control block and its data together, so they live and die as one.
    struct PendingWrite {
        OVERLAPPED io{};
        std::string bytes;
    };

    HANDLE m_pipe = INVALID_HANDLE_VALUE;
    OVERLAPPED m_connect{};
    // True while ConnectNamedPipe is outstanding, which is when m_connect must neither move nor be
    // freed.
    bool m_pending = false;
    std::vector<std::unique_ptr<PendingWrite>> m_writes;
};

template <typename Action>
std::string ErrorOf(Action&& action)
{
    // Only transport errors become text. An exception of another kind passes through and fails the
    // run, so a wrong type cannot be taken for an expected refusal. An empty string means nothing
    // was thrown.
    try {
        action();
        return "";
    } catch (const WindowsOneShotTransportError& error) {
        return error.what();
    }
}

// The portable helper's storage on the real calls: LocalAppData resolved and walked from its drive
// root, an exact-user folder and file created with their descriptor and read back (what the
// platform does not keep is noted, not failed), and the user's account name.
void RunPortable()
{
    Step("portable LocalAppData");
    std::u16string localPath;
    // Yields both the open folder and its final path. The handle is the starting point for the
    // relative creates below.
    OwnedHandle local = OpenLocalAppDataRoot(&localPath);
    Check(localPath.rfind(u"\\\\?\\", 0) == 0, "LocalAppData final path");
    Step("portable identity");
    const ProcessIdentity self = CurrentProcessIdentity();
    std::string sidText;
    palisor::runtime::internal::Utf16ToUtf8(self.userSidText, sidText);
    Step("portable account name");
    const std::u16string account = AccountNameForSid(self.userSidText);
    // Goes there and back: the SID is turned into a name, and that name must lead to the same SID
    // again.
    Check(!account.empty() && AccountMatchesSid(account, self.userSidText), "account name matches its SID");
    std::string accountText;
    palisor::runtime::internal::Utf16ToUtf8(account, accountText);
    g_notes.push_back("portable user: " + accountText + " " + sidText + (self.elevated ? " (elevated)" : ""));

    Step("portable exact-user folder");
    // The process ID keeps the folder of one run apart from another's in the user's real
    // LocalAppData.
    const std::u16string name = u"palisor_smoke_exact_user_" + U(std::to_wstring(GetCurrentProcessId()));
    OwnedHandle folder;
    try {
        folder = CreateExactUserDirectory(local.PeekOwnedHandle(), name, 0x00130087, 7, 0x21, pf::kAttributeHidden,
            self.userSid, self.userSidText);
        g_notes.push_back("exact-user folder: descriptor read back exactly");
    } catch (const WindowsPortableUserStorageError& error) {
        g_notes.push_back(std::string("exact-user folder: ") + error.what());
        // Opens the folder and does not create it. This relies on the refused call having made the
        // folder before it compared the descriptor; if it had not, the open would throw and fail
        // the step.
        folder = OpenRelativeNtFile(local.PeekOwnedHandle(), name, 0x00130087, 7, pf::kNtFileOpen, 0x21, pf::kAttributeNormal);
    }
    Step("portable exact-user file");
    OwnedHandle file;
    try {
        file = CreateExactUserFile(folder.PeekOwnedHandle(), u"record.next", 0xC01F0080, 5, 0x62, pf::kAttributeHidden,
            self.userSid, self.userSidText);
        g_notes.push_back("exact-user file: descriptor read back exactly");
    } catch (const WindowsPortableUserStorageError& error) {
        g_notes.push_back(std::string("exact-user file: ") + error.what());
        // The same arrangement as for the folder: the file exists already and is opened without
        // asking for the exact descriptor, so writing and reading can still be tried.
        file = OpenRelativeNtFile(folder.PeekOwnedHandle(), u"record.next", 0xC01F0080, 5, pf::kNtFileOpen, 0x60, pf::kAttributeNormal);
    }
    DWORD written = 0;
    Check(WriteFile(reinterpret_cast<HANDLE>(file.PeekOwnedHandle()), "smoke", 5, &written, nullptr) && written == 5 &&
            FlushFileBuffers(reinterpret_cast<HANDLE>(file.PeekOwnedHandle())),
        "exact-user file write");
    // Read through the handle that wrote it, so the reader must start at the beginning of the file
    // and not at the current position. The limit of 5 equals the content.
    Check(ReadBoundedHandle(file.PeekOwnedHandle(), 5) == "smoke", "exact-user file read back");
    Step("portable cleanup");
    // The file's handle is closed before the folder is deleted, because a folder can be removed
    // only when it is empty and the deletion may wait for that close.
    DeleteByExactHandle(file.PeekOwnedHandle());
    file.CloseOwnedHandle();
    DeleteByExactHandle(folder.PeekOwnedHandle());
}

// Set in wmain before the steps run. It is the program that the child processes are copies of and
// the starting point for paths beside it.
std::wstring g_selfPath;

// Starts this program as a caller that exits with 1237 after a moment.
PROCESS_INFORMATION StartChildCaller()
{
    // CreateProcessW may write into the command line, so it gets a mutable string. The path is
    // quoted because it can contain spaces.
    std::wstring command = L"\"" + g_selfPath + L"\" --smoke-child";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    Check(CreateProcessW(g_selfPath.c_str(), command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
              &startup, &process) != FALSE,
        "CreateProcessW");
    // The thread handle is not needed and is closed here. The process handle passes to the caller,
    // who has to close it.
    CloseHandle(process.hThread);
    return process;
}

// One thread plays both ends of the pipe, so the order of calls is what keeps it from blocking:
// the server exists before the client connects, its writes stay pending while the client reads,
// and the client has written before the server reads.
void RunPipes()
{
    platform::HelperPlatform& os = platform::CurrentPlatform();
    const auto self = static_cast<std::uint32_t>(GetCurrentProcessId());
    OwnedHandle selfProcess(os.openProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, self));
    Check(selfProcess.IsValidHandle(), "OpenProcess on this process");

    Step("pipe connect");
    // Tick count and process ID make the name new for each run. The result is then brought to
    // exactly 43 characters by filling up with 'A'.
    std::string nonce = "smoke" + std::to_string(GetTickCount64()) + "x" + std::to_string(self);
    nonce.resize(43, 'A');
    const std::u16string name = DeriveCallerPipeLocator(nonce);
    {
        SmokePipeServer server(name);
        OwnedHandle pipe = ConnectCallerPipe(name, 5000);
        Check(pipe.IsValidHandle(), "ConnectCallerPipe");
        std::uint32_t serverPid = 0;
        // Server and client are the same process here, so the ID reported for the server must be
        // this program's own.
        Check(os.getNamedPipeServerProcessId(pipe.PeekOwnedHandle(), serverPid) && serverPid == self, "server process ID");

        Step("pipe frames");
        // The deadline is a point in time and not a duration. It covers everything read through
        // this channel, including the frame after the child's exit near the end of the scope, so
        // the steps between must fit into five seconds.
        WindowsOneShotPipeChannel channel(pipe.PeekOwnedHandle(), selfProcess.PeekOwnedHandle(), os.currentTimeMillis() + 5000);
        server.sendFrame("hello");
        Check(channel.Read() == "hello", "frame read");
        const std::string big(70000, 'b');  // more than the pipe's buffer: the write completes in parts
        // With a 65536-byte buffer the write cannot finish until the client takes some of it. It
        // stays pending here, so the read on the next line can run on the same thread; a blocking
        // write would wait for itself.
        server.sendFrame(big);
        Check(channel.Read() == big, "large frame read");
        channel.Write("{}");
        // Four bytes of length and two of payload.
        Check(server.receive(6) == SmokePipeServer::Prefix(2) + "{}", "frame written");

        Step("pipe deadlines");
        std::uint8_t buffer[4];
        // Nothing has been sent, so the read can end only by its deadline 100 milliseconds from
        // now. Past deadlines are a separate case with a separate message, which the next check
        // asks for.
        Check(ErrorOf([&] {
            OneShotPipeTransfer(pipe.PeekOwnedHandle(), selfProcess.PeekOwnedHandle(), TransferDirection::In, buffer, 4,
                os.currentTimeMillis() + 100);
        }) == "one-shot pipe transfer timed out",
            "expired transfer");
        Check(ErrorOf([&] { channel.Read(os.currentTimeMillis() - 1); }) == "one-shot pipe deadline expired",
            "deadline in the past");
        // The cancelled reads were settled and took nothing: the next frame arrives whole.
        server.sendFrame("after");
        Check(channel.Read() == "after", "frame after a cancelled read");

        Step("caller exit during a transfer");
        // The child ends by itself after about 300 milliseconds. Its own process handle stays open
        // meanwhile, so the system cannot give its ID to another process before it is opened by ID
        // below.
        PROCESS_INFORMATION child = StartChildCaller();
        OwnedHandle caller(os.openProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, child.dwProcessId));
        Check(caller.IsValidHandle(), "OpenProcess on the child");
        std::uint64_t creation = 0;
        Check(os.getProcessCreationTime(caller.PeekOwnedHandle(), creation) && creation > 0, "creation time");
        FILETIME created{}, exited{}, kernel{}, user{};
        // Builds the 64-bit time from its two halves. The high half is widened before the shift,
        // since shifting a 32-bit value by 32 would be undefined.
        Check(GetProcessTimes(child.hProcess, &created, &exited, &kernel, &user) != FALSE &&
                creation == ((std::uint64_t(created.dwHighDateTime) << 32) | created.dwLowDateTime),
            "creation time agrees with GetProcessTimes");
        const std::string identity = FormatProcessStartIdentity(creation);
        // "windows:" has 8 characters and is followed by 16 lowercase hexadecimal digits, 24 in
        // all. The search for other characters starts at position 8, just after the prefix.
        Check(identity.size() == 24 && identity.rfind("windows:", 0) == 0 &&
                identity.find_first_not_of("0123456789abcdef", 8) == std::string::npos,
            "start identity text");
        // Watches the child where the first channel watches this program. Its deadline of 20
        // seconds lies far beyond the child's life, so the exit and not the timeout must end the
        // read.
        WindowsOneShotPipeChannel watched(pipe.PeekOwnedHandle(), caller.PeekOwnedHandle(), os.currentTimeMillis() + 20000);
        Check(ErrorOf([&] { watched.Read(); }) == "caller exited during one-shot pipe transfer", "caller exit ends the read");
        Check(os.waitForSingleObject(caller.PeekOwnedHandle(), 0) == platform::wait::kObject0, "caller handle signalled");
        DWORD code = 0;
        // 1237 does not fit into one byte: cut to eight bits it would arrive as 213. Getting the
        // full number shows that exit codes are not shortened on this side.
        Check(GetExitCodeProcess(child.hProcess, &code) != FALSE && code == 1237, "exit code read on the Windows side");
        CloseHandle(child.hProcess);
        server.sendFrame("still");
        // The pipe must still be usable after the abort, with no bytes lost to the cancelled read.
        // This goes through the first channel again.
        Check(channel.Read() == "still", "frame after the caller-exit abort");
    }

    Step("user SIDs");
    const std::string ownSid = QueryCurrentUserSid();
    Check(ownSid.rfind("S-1-5-", 0) == 0, "current user SID text");
    Check(QueryProcessUserSid(selfProcess.PeekOwnedHandle()) == ownSid, "process user SID");
    {
        // Tests only that the question is answered. Whether this process is elevated depends on
        // who runs it.
        OwnedHandle token(os.openProcessToken(os.currentProcess(), TOKEN_QUERY));
        Check(token.IsValidHandle() && os.queryTokenElevation(token.PeekOwnedHandle()).has_value(), "token elevation");
    }
    std::string refusal;
    try {
        QueryProcessUserSid(platform::kNullHandle);
    } catch (const NamedPipeTransportError& error) {
        refusal = error.what();
    }
    Check(refusal == "peer OpenProcessToken failed", "token of no process");

    Step("portable pipe session");
    {
        // Reuses the name, which is possible because the earlier server was destroyed with its
        // scope.
        SmokePipeServer server(name);
        std::uint32_t seenPid = 0;
        std::string seenSid;
        // The runner connects, finds the server's process and passes it to the callback. What the
        // callback saw is copied out, and the process handle is used only while it runs.
        const std::uint32_t status = PortablePipeSession(name, nonce, 5000,
            [&](PlatformHandle, std::uint32_t pid, PlatformHandle process) {
                seenPid = pid;
                seenSid = QueryProcessUserSid(process);
            });
        Check(status == 0 && seenPid == self && seenSid == ownSid, "session runner saw this process");
    }
    Step("pipe session without a server");
    // No server has this name now, so the session waits its 200 milliseconds and answers with the
    // timeout code instead of calling the callback.
    Check(ProtectedPipeSession(name, nonce, 200, [](PlatformHandle, std::uint32_t, PlatformHandle) {}) == 258,
        "timeout answers 258");
}

// quenlo.exe beside this program: its exit codes arrive whole on the Windows side.
void RunHelperProgram()
{
    Step("quenlo.exe exit codes");
    // Keeps the folder with its final backslash and puts the other name behind it, so quenlo.exe
    // has to lie beside this program.
    const std::wstring helper = g_selfPath.substr(0, g_selfPath.find_last_of(L'\\') + 1) + L"quenlo.exe";
    auto run = [&](const std::wstring& arguments) {
        std::wstring command = L"\"" + helper + L"\" " + arguments;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        Check(CreateProcessW(helper.c_str(), command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                  &startup, &process) != FALSE,
            "CreateProcessW quenlo.exe");
        CloseHandle(process.hThread);
        // Bounded to 30 seconds, so a helper that hangs fails this step by name. The exit code is
        // read after the process has ended, as before that it would be the still-running code.
        Check(WaitForSingleObject(process.hProcess, 30000) == WAIT_OBJECT_0, "quenlo.exe exited");
        DWORD code = 0;
        Check(GetExitCodeProcess(process.hProcess, &code) != FALSE, "GetExitCodeProcess");
        CloseHandle(process.hProcess);
        return code;
    };
    Check(run(L"--version") == 0, "--version exits 0");
    Check(run(L"--no-such-mode") == 160, "an unknown mode exits 160");
}

// A small signed-update ZIP (Python's zipfile): a folder, a deflated file and a stored file with a
// non-ASCII name.
const char kRestageFixtureZip[] =
    "\x50\x4b\x03\x04\x14\x00\x00\x00\x00\x00\x00\x00\x21\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x04\x00\x00\x00\x61\x70\x70\x2f\x50\x4b\x03\x04\x14\x00\x00\x00\x08\x00\x9d\x35\x90\x5d"
    "\x63\x1c\x12\x80\x1f\x00\x00\x00\xd0\x00\x00\x00\x0e\x00\x00\x00\x61\x70\x70\x2f\x72\x65\x61\x64"
    "\x6d\x65\x2e\x74\x78\x74\xcb\x48\xcd\xc9\xc9\x57\x48\x2b\xca\xcf\x55\x28\xc9\x48\x55\x28\xce\x4c"
    "\xcf\x4b\x4d\x51\xa8\xca\x2c\x50\xc8\x18\x92\x32\x00\x50\x4b\x03\x04\x14\x00\x00\x08\x00\x00\x9d"
    "\x35\x90\x5d\xaf\xac\x1b\x56\x07\x00\x00\x00\x07\x00\x00\x00\x11\x00\x00\x00\x61\x70\x70\x2f\x64"
    "\x61\x74\x61\x2f\xe6\xa0\xa1\x2e\x6a\x73\x6f\x6e\x7b\x22\x61\x22\x3a\x31\x7d\x50\x4b\x01\x02\x14"
    "\x03\x14\x00\x00\x00\x00\x00\x00\x00\x21\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x04"
    "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x80\x01\x00\x00\x00\x00\x61\x70\x70\x2f\x50\x4b\x01"
    "\x02\x14\x03\x14\x00\x00\x00\x08\x00\x9d\x35\x90\x5d\x63\x1c\x12\x80\x1f\x00\x00\x00\xd0\x00\x00"
    "\x00\x0e\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x80\x01\x22\x00\x00\x00\x61\x70\x70\x2f\x72"
    "\x65\x61\x64\x6d\x65\x2e\x74\x78\x74\x50\x4b\x01\x02\x14\x03\x14\x00\x00\x08\x00\x00\x9d\x35\x90"
    "\x5d\xaf\xac\x1b\x56\x07\x00\x00\x00\x07\x00\x00\x00\x11\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
    "\x00\x80\x01\x6d\x00\x00\x00\x61\x70\x70\x2f\x64\x61\x74\x61\x2f\xe6\xa0\xa1\x2e\x6a\x73\x6f\x6e"
    "\x50\x4b\x05\x06\x00\x00\x00\x00\x03\x00\x03\x00\xad\x00\x00\x00\xa3\x00\x00\x00\x00\x00";

// The archive restage's parts on the real calls: the ZIP reader and plan over a file read by
// absolute offsets, creates with the restage descriptor and their readback, the stream listing,
// case folding, the GUID nonce and the payload seal. Where Wine does not keep what Windows keeps
// (descriptors, stream information), the smoke notes it instead of failing.
void RunRestage()
{
    namespace rt = palisor::runtime::internal;
    // The path through this function is that of a real restage: the archive is written and read
    // back by offset, a plan is made from it, folders and files are created from the plan, and the
    // seal of the result is compared with the seal computed on the way. One nonce names both the
    // archive and the extracted root.
    platform::HelperPlatform& os = platform::CurrentPlatform();
    Step("restage scratch folder");
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring folder = std::wstring(temp) + L"quenlo-restage-" + std::to_wstring(GetTickCount64());
    Check(CreateDirectoryW(folder.c_str(), nullptr) != FALSE, "CreateDirectoryW");
    OwnedHandle parent(os.createFile(U(folder), 0x1E01A7, 7, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT));
    Check(parent.IsValidHandle(), "open restage parent");

    Step("nonce and case folding");
    const std::string nonce = NewRestageNonce();
    Check(rt::MatchUuidV4Pattern(nonce), "nonce is a lowercase UUIDv4");
    // Covers an ASCII word, a Latin letter with a diaeresis and a Cyrillic letter, so folding
    // limited to ASCII would fail.
    Check(FoldCaseInvariant(u"ReadMe.\u00c4\u0416") == u"readme.\u00e4\u0436", "LCMapStringEx lower case");

    Step("descriptor create and readback");
    const RestageAuthority authority = RestageAuthority::InstallerProtected;
    const PlatformHandle caller = os.currentProcess();
    // The same descriptor text is given to the archive, the stage root and each object created
    // below it.
    const RestageSecurityDescriptor descriptor = CreateRestageSecurityDescriptor(authority, caller);
    OwnedHandle archive = OpenRelativeNtFile(parent.PeekOwnedHandle(), RetainedArchiveName(nonce), 0xC01F0080, 5,
        pf::kNtFileCreate, 0x62, 0x2, descriptor.Sddl());
    try {
        CheckRestageSecurity(archive.PeekOwnedHandle(), authority, caller);
        g_notes.push_back("restage descriptor: read back exactly");
    } catch (const WindowsArchiveRestageError& error) {
        g_notes.push_back(std::string("restage descriptor: not kept as given (") + error.what() + ")");
    }
    DWORD written = 0;
    // The fixture is a string literal, so `sizeof` includes a terminator that is not part of the
    // archive. The same subtraction is made wherever its size or digest is needed; one extra byte
    // would change both.
    Check(WriteFile(reinterpret_cast<HANDLE>(archive.PeekOwnedHandle()), kRestageFixtureZip, sizeof kRestageFixtureZip - 1,
              &written, nullptr) && written == sizeof kRestageFixtureZip - 1, "write fixture ZIP");
    Check(FlushFileBuffers(reinterpret_cast<HANDLE>(archive.PeekOwnedHandle())) != FALSE, "flush fixture ZIP");

    Step("stream listing");
    // Remembers whether stream information works, because the seal taken from disk depends on it.
    // The note of success is added only after both the file and the folder have passed.
    bool streamsListed = true;
    try {
        RejectAlternateDataStreams(archive.PeekOwnedHandle());
        RejectAlternateDataStreams(parent.PeekOwnedHandle());
        g_notes.push_back("FileStreamInfo: one unnamed stream for a file, none refused for a folder");
    } catch (const WindowsArchiveRestageError& error) {
        streamsListed = false;
        g_notes.push_back(std::string("FileStreamInfo: ") + error.what() + " (last error " +
            std::to_string(GetLastError()) + ")");
    }

    Step("ZIP reader and plan");
    StrictZipReader reader;
    // The handle value itself is passed as the callback's context pointer, not the address of a
    // variable. The archive must therefore stay open until the reader is ended.
    Check(reader.Init(&ReadRetainedArchive, reinterpret_cast<void*>(archive.PeekOwnedHandle()), sizeof kRestageFixtureZip - 1),
        "reader set-up over the file");
    ZipNameMap names;
    const std::vector<ZipExtractionEntry> plan = PlanZipExtraction(reader, kArchiveRestageHardBounds, names);
    // The plan holds what the archive lists, while `names` also holds a folder that appears only
    // as part of a file's path. That makes four names from three entries.
    Check(plan.size() == 3 && names.size() == 4, "plan of three entries, one folder implied");

    Step("extraction");
    OwnedHandle stage = OpenRelativeNtFile(parent.PeekOwnedHandle(), RestageRootName(nonce), 0xC01F01A7, 5, pf::kNtFileCreate,
        0x23, 0x2, descriptor.Sddl());
    std::vector<std::pair<std::u16string, OwnedHandle>> folders;
    std::vector<OwnedHandle> files;
    StageInventory inventory;
    // Creates the folders first, the implied one included. This needs a parent to be met before
    // its children: if it were not yet in `folders`, `under` would stay at the stage root and the
    // child would be created there under its leaf name.
    for (const auto& [key, node] : names) {
        if (!node.isDirectory)
            continue;
        const std::u16string parentPath = WindowsParentPath(node.path.windowsPath);
        PlatformHandle under = stage.PeekOwnedHandle();
        for (const auto& [path, handle] : folders)
            if (path == parentPath)
                under = handle.PeekOwnedHandle();
        folders.emplace_back(node.path.windowsPath, OpenRelativeNtFile(under, WindowsLeafName(node.path.windowsPath),
            0xC01F01A7, 5, pf::kNtFileCreate, 0x21, 0x80, descriptor.Sddl()));
        inventory.push_back({node.path.utf8Path, "directory", 0, {}, {}});
    }
    for (const ZipExtractionEntry& entry : plan) {
        // Folder entries of the plan were already created from `names`, and creating them again
        // would fail.
        if (entry.isDirectory)
            continue;
        PlatformHandle under = stage.PeekOwnedHandle();
        for (const auto& [path, handle] : folders)
            if (path == WindowsParentPath(entry.path.windowsPath))
                under = handle.PeekOwnedHandle();
        OwnedHandle file = OpenRelativeNtFile(under, WindowsLeafName(entry.path.windowsPath), 0xC01F0180, 5,
            pf::kNtFileCreate, 0x60, 0x80, descriptor.Sddl());
        // The digest is fed by the writer callback as the bytes go to disk. Below it is compared
        // with one taken by reading the file again, which shows that what was hashed is what was
        // stored.
        Sha256Stream digest;
        ExtractedEntryWriter writer{file.PeekOwnedHandle(), 0, &digest};
        Check(reader.ExtractToCallback(entry.fileIndex, &WriteExtractedEntry, &writer), "extract entry");
        // Two counts against the size from the archive: the bytes passed to the callback and the
        // length of the file.
        Check(writer.written == entry.uncompressedSize && QueryFileLength(file.PeekOwnedHandle()) == entry.uncompressedSize,
            "extracted length");
        const std::string streamed = digest.FinishHex();
        Check(streamed == Sha256HexOfFile(file.PeekOwnedHandle()), "digest taken while writing equals the file's");
        inventory.push_back({entry.path.utf8Path, "file", entry.uncompressedSize, streamed, {}});
        // The handles are collected and kept open for the batch flush after the loop.
        files.push_back(std::move(file));
    }
    reader.End();
    // Raw handles for the call below; `folders` and `files` still own them and are emptied only
    // afterwards.
    std::vector<PlatformHandle> extracted;
    for (const auto& [path, handle] : folders)
        extracted.push_back(handle.PeekOwnedHandle());
    for (const OwnedHandle& file : files)
        extracted.push_back(file.PeekOwnedHandle());
    Check(platform::CurrentPlatform().flushFileBuffersBatch(extracted.data(), extracted.size()),
        "every extracted object flushed in one batch");
    files.clear();
    Check(inventory.size() == 4, "inventory of the implied and explicit folders and both files");

    Step("payload seal");
    const std::string descriptorDigest(64, 'd');
    const std::string artifactDigest = Sha256HexOfText(std::string(kRestageFixtureZip, sizeof kRestageFixtureZip - 1));
    // Computed from the inventory gathered while extracting, without looking at the disk. It is
    // the value the seal of the real tree has to match.
    const PayloadSeal expected = ComputePayloadSeal("palisor.desktop", descriptorDigest, artifactDigest, inventory, 0x4000000);
    // Folders and stage are closed before the seal, which opens the tree again by name from the
    // parent.
    folders.clear();
    stage.CloseOwnedHandle();
    if (streamsListed) {
        // Declared inside this branch, so the list and what it retains are gone before the cleanup
        // deletes the tree.
        RetainedHandleList retained;
        const PayloadSeal onDisk = SealPayloadAt(parent.PeekOwnedHandle(), RestageRootName(nonce), "palisor.desktop",
            descriptorDigest, artifactDigest, &retained);
        Check(onDisk.sealSha256 == expected.sealSha256, "seal of the extracted tree equals the seal of the plan");
    } else {
        // Every object's stream check fails without FileStreamInfo, so the disk seal cannot run.
        g_notes.push_back("payload seal of the extracted tree: not run without FileStreamInfo; plan seal " +
            expected.sealSha256.substr(0, 16));
    }

    Step("restage cleanup");
    DeleteByExactHandle(archive.PeekOwnedHandle());
    archive.CloseOwnedHandle();
    // The identity is read by a lambda that runs as the argument is built. Its handle is closed
    // when it returns, so the deletion does not meet a folder held open by this function.
    DeleteIdentifiedTree(parent.PeekOwnedHandle(), RestageRootName(nonce), [&] {
        OwnedHandle root = OpenRelativeNtFile(parent.PeekOwnedHandle(), RestageRootName(nonce), 0x00100080, 7, pf::kNtFileOpen,
            0x21, 0x80);
        return QueryMutationObjectIdentity(root.PeekOwnedHandle());
    }());
    parent.CloseOwnedHandle();
    RemoveDirectoryW(folder.c_str());
}

// libgcrypt on Windows: an RFC 8032 vector, the golden release (stage listed and hashed through
// FindFirstFileW and CreateFileW, OpenSSL's signature), and a flipped byte refused.
void RunRelease()
{
    namespace rt = palisor::runtime::internal;
    // The span only refers to the string's memory. It is used with named strings and in calls that
    // end before those strings do; keeping the result of a temporary would leave it dangling.
    const auto bytes = [](const std::string& text) {
        return std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    };
    Step("RFC 8032 vector");
    const auto& vector = rt::testing::kRfc8032Vectors[2];
    const std::string publicKey = rt::testing::BytesOfHex(vector.publicKey);
    const std::string message = rt::testing::BytesOfHex(vector.message);
    std::string signature = rt::testing::BytesOfHex(vector.signature);
    Check(rt::VerifyEd25519(bytes(signature), bytes(publicKey), message), "the RFC 8032 signature verifies");
    // An Ed25519 signature is 64 bytes, so byte 40 lies in its second half. One changed bit must
    // be enough for a refusal with the same key and message.
    signature[40] ^= 0x01;
    Check(!rt::VerifyEd25519(bytes(signature), bytes(publicKey), message), "a flipped byte is refused");

    Step("golden stage");
    const std::u16string golden = U(g_goldenPath);
    const rt::NativeInstallRequestV1 request = rt::ParseInstallRequest(ReadStagedFile(golden + u"\\install_request.json"));
    const std::string policyBytes = ReadStagedFile(golden + u"\\palisor_helper_policy.json");
    // The digest passed in is computed from the very bytes being loaded, so the loader's
    // comparison holds here and the policy's content is what is tried.
    const HelperPolicy policy =
        LoadSealedHelperPolicy(policyBytes, rt::Sha256Hex(policyBytes), "zota.qx", std::string(64, 'c'));
    std::u16string stageName;
    // Takes the part after the last backslash: `C:\Apps\stage_x` gives `stage_x`. Without a
    // backslash, rfind's npos plus one wraps to 0 and the whole text is used.
    Check(rt::Utf8ToUtf16(request.stage.pathHint.substr(request.stage.pathHint.rfind('\\') + 1), stageName) ==
            rt::UtfStatus::Ok,
        "stage name");
    const std::u16string stage = golden + u"\\stage\\" + stageName;
    // The folder is listed and hashed, and the outcome must agree with the provenance digest that
    // the request names.
    const StageProvenance provenance =
        VerifyStageAgainstProvenance(stage, request.stage.provenanceSha256, rt::Sha256Bytes);
    Check(provenance.entries.size() == 2, "two staged files");

    Step("golden signed descriptor");
    const std::string manifest = ReadStagedFile(stage + u"\\.palisor_release_manifest.json");
    // Ties the parts together: request, policy, manifest text and the provenance just verified.
    // The signature is not settled by this call alone, as the key map and the verification follow.
    const rt::ReleaseDescriptor descriptor = rt::VerifySignedReleaseDescriptor(request, policy, "windows", manifest,
        provenance, request.stage.provenanceSha256, [](std::string_view text) { return rt::Sha256Hex(text); });
    Check(descriptor.artifact.kind == "zip" && descriptor.version == "1.4.0", "the descriptor comes back");
    const rt::ReleaseKeyMap keys = rt::BuildReleaseKeyMap(policy.releaseRootPublicKeys);
    Check(rt::VerifyReleaseSignature(descriptor, keys), "OpenSSL's signature verifies");
    rt::ReleaseDescriptor changed = descriptor;
    // Changes one bit in a parsed member and leaves the signature as it was. The verification must
    // notice, which shows that it works on these members. `at` throws if the member is missing, so
    // the test cannot pass by changing nothing.
    changed.normalizedDocument.members.at("appName").text[0] ^= 0x01;
    Check(!rt::VerifyReleaseSignature(changed, keys), "a flipped byte of a signed member is refused");
}

// The plain launcher on the real CreateProcessW: a copy of this program in a folder of its own is
// started with only its quoted path and reports, from there, its working folder and command line.
// CreateProcessWithTokenW needs a caller of another logon, which Wine cannot give: only its path
// check is run, and what Wine answers for a real start is noted.
void RunLauncher()
{
    Step("plain launcher");
    const std::wstring folder = g_selfPath.substr(0, g_selfPath.find_last_of(L'\\') + 1) + L"launched";
    // The result is not tested because the folder may remain from an earlier run. For the same
    // reason the old report is deleted below, so that a report found later comes from this start.
    CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring probe = folder + L"\\probe.exe";
    const std::wstring report = folder + L"\\launched.txt";
    DeleteFileW(report.c_str());
    Check(CopyFileW(g_selfPath.c_str(), probe.c_str(), FALSE) != FALSE, "CopyFileW of the probe");
    CreateProcessWindowsLauncher launcher;
    launcher.Launch(U(probe));
    std::wstring text;
    // Up to 400 turns of 50 milliseconds, about 20 seconds. A text without a newline counts as
    // unfinished and is cleared, which keeps the loop going.
    for (int i = 0; i < 400 && text.empty(); ++i) {
        Sleep(50);
        if (FILE* in = _wfopen(report.c_str(), L"rb")) {
            wchar_t buffer[2048] = {};
            const std::size_t read = std::fread(buffer, sizeof(wchar_t), 2047, in);
            std::fclose(in);
            text.assign(buffer, read);
            if (text.find(L'\n') == std::wstring::npos)
                text.clear();  // still being written
        }
    }
    Check(!text.empty(), "the launched program reported");
    // The report reads `folder|command line` and a newline. A bar cannot occur in a Windows path,
    // so the first one is the border. In `D|C` with a newline the bar is at 1 and the newline at
    // 3, which leaves 3 - 1 - 1 = 1 character of command.
    const std::wstring directory = text.substr(0, text.find(L'|'));
    const std::wstring command = text.substr(text.find(L'|') + 1, text.find(L'\n') - text.find(L'|') - 1);
    // Windows paths ignore case, and the working folder may be reported with or without its final
    // backslash, so both spellings are accepted.
    Check(_wcsicmp(directory.c_str(), folder.c_str()) == 0 || _wcsicmp(directory.c_str(), (folder + L"\\").c_str()) == 0,
        "the launched program runs in its own folder");
    // The launched copy reports only when it has no arguments at all, so an extra argument would
    // have sent wmain down another branch and no report would exist.
    Check(command == L"\"" + probe + L"\"", "the command line is only the quoted path");
    bool refused = false;
    try {
        launcher.Launch(u"Z:\\no\\such\\program.exe");
    } catch (const WindowsRelaunchError& error) {
        refused = std::string(error.what()) == "CreateProcessW verified relaunch failed";
    }
    Check(refused, "a missing program is CreateProcessW verified relaunch failed");

    Step("caller-token launcher");
    CallerTokenWindowsLauncher tokenLauncher(platform::CurrentPlatform().currentProcess());
    refused = false;
    try {
        // The path has to be refused for its form alone, before a token or a process comes into
        // play. The exact message proves which check refused it.
        tokenLauncher.Launch(u"relative\\program.exe");
    } catch (const WindowsRelaunchError& error) {
        refused = std::string(error.what()) == "caller-token relaunch path is invalid";
    }
    Check(refused, "a relative path is refused before any start");
    // Any error is turned into a note here, because what this call does depends on the platform
    // and on the account that runs the program.
    try {
        DeleteFileW(report.c_str());
        tokenLauncher.Launch(U(probe));
        g_notes.push_back("CreateProcessWithTokenW: Wine started the program (not a real second logon)");
    } catch (const std::exception& error) {
        g_notes.push_back(std::string("CreateProcessWithTokenW not exercised under Wine: ") + error.what());
    }
}

}  // namespace

// Proves a payload folder by the digest of its two files, read by handle: Wine trusts no
// Authenticode signature and lists no file streams, so neither the signature nor the payload seal
// can run there; the swap's own calls are what this smoke test is about.
std::string SmokeTreeDigest(PlatformHandle parent, std::u16string_view name)
{
    // Reads the two files written by WriteSmokeTree. The bar between them keeps their border in
    // the digest, so "ab" with "c" and "a" with "bc" do not give the same value.
    const std::u16string folder(name);
    return palisor::runtime::internal::Sha256Hex(ReadBoundedRelativeFile(parent, folder + u"\\bin\\app.exe", 4096) + "|" +
        ReadBoundedRelativeFile(parent, folder + u"\\readme.txt", 4096));
}

// Returns the expected identity with one member replaced by what is really on disk. The other
// members therefore agree by construction, and the swap's comparison turns on the digest of the
// tree.
class TreeDigestVerifier final : public WindowsInstallPayloadVerifier {
public:
    explicit TreeDigestVerifier(ExpectedPayloadIdentity expected) : m_expected(std::move(expected)) {}
    ExpectedPayloadIdentity Verify(PlatformHandle parent, std::u16string_view name) override
    {
        ExpectedPayloadIdentity observed = m_expected;
        observed.payloadSealSha256 = SmokeTreeDigest(parent, name);
        return observed;
    }
    // Nothing to release: Verify keeps no handle open after it returns.
    void ReleaseHandles() override {}

private:
    ExpectedPayloadIdentity m_expected;
};

void WriteSmokeFile(const std::wstring& path, const std::string& bytes)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    Check(file != INVALID_HANDLE_VALUE, "create payload file");
    DWORD written = 0;
    const BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    // Closed before the result is tested, so a failed write does not leave the handle open while
    // the exception travels up.
    CloseHandle(file);
    Check(ok && written == bytes.size(), "write payload file");
}

// A small application tree of one build under `path`.
void WriteSmokeTree(const std::wstring& path, const std::string& build)
{
    Check(CreateDirectoryW(path.c_str(), nullptr) != FALSE, "tree folder");
    Check(CreateDirectoryW((path + L"\\bin").c_str(), nullptr) != FALSE, "tree bin folder");
    // The build text goes into both files, so the trees of two builds have different digests and a
    // half-swapped tree would match neither.
    WriteSmokeFile(path + L"\\bin\\app.exe", "application " + build);
    WriteSmokeFile(path + L"\\readme.txt", "read me " + build);
}

// The directory swap on a Wine drive without the volume barrier: Prepare and Commit, Prepare and
// Cancel, and one interrupted swap finished by DirectoryRecovery.
void RunSwap()
{
    // Three swaps run on the same target, one after another. It starts as build 1, becomes build 2
    // by the commit, stays build 2 through the cancel and becomes build 4 by the recovery, so a
    // step moved or removed changes what the next one starts from.
    platform::HelperPlatform& os = platform::CurrentPlatform();
    Step("swap scratch folder");
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring folder = std::wstring(temp) + L"quenlo-swap-" + std::to_wstring(GetTickCount64());
    Check(CreateDirectoryW(folder.c_str(), nullptr) != FALSE, "CreateDirectoryW");
    const std::u16string target = U(folder + L"\\App");
    WriteSmokeTree(folder + L"\\App", "1");
    auto openFolder = [&](const std::wstring& path) {
        return OwnedHandle(os.createFile(U(path), GENERIC_READ | GENERIC_WRITE | SYNCHRONIZE, 7, OPEN_EXISTING,
            FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT));
    };
    // Asks for DELETE, which Windows requires on a handle through which an object is renamed; the
    // stage folder is moved by the swap.
    auto openStage = [&](const std::wstring& path) {
        return OwnedHandle(os.createFile(U(path), DELETE | SYNCHRONIZE | FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, 7,
            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT));
    };
    OwnedHandle parent = openFolder(folder);
    Check(parent.IsValidHandle(), "open swap folder");
    auto sealOf = [&](std::u16string_view name) { return SmokeTreeDigest(parent.PeekOwnedHandle(), name); };
    // The expected digest is read from the stage under its own name, so this has to be called
    // before Prepare moves the folder away.
    auto expectedFor = [&](std::u16string_view stageName) {
        return ExpectedPayloadIdentity{"zota.qx", "ZOTA University", std::string(64, 'a'), std::string(64, 'b'),
            std::string(64, 'c'), u"bin\\app.exe", std::string(64, 'd'), sealOf(stageName)};
    };
    const std::int64_t self = ProcessStartIdentityById(GetCurrentProcessId());
    Check(self > 0, "process start identity");
    auto makeSwap = [&](const std::wstring& stageName, const char* transactionId, TreeDigestVerifier& verifier,
                        const ExpectedPayloadIdentity& expected, std::int64_t startIdentity) {
        // This handle is closed when the lambda returns, so the transaction cannot go on using the
        // raw value it was given. The parent handle lives on in the enclosing function. The
        // verifier is passed by reference and has to outlive the transaction, which is why the
        // steps declare it first.
        OwnedHandle stage = openStage(folder + L"\\" + stageName);
        Check(stage.IsValidHandle(), "open stage root");
        return std::make_unique<WindowsDirectoryReplaceTransaction>(target, U(folder + L"\\" + stageName), transactionId,
            GetCurrentProcessId(), expected, verifier, parent.PeekOwnedHandle(), stage.PeekOwnedHandle(), nullptr,
            DirectoryReplaceHooks{}, startIdentity);
    };
    // Looks for each name derived from the target and the transaction ID: both folders, the
    // journal, the lock and the two side files. One leftover is enough for false.
    auto nothingLeft = [&](const char* transactionId) {
        const TransactionFileSet files = DeriveTransactionFileSet(u"App", transactionId);
        for (const std::u16string* name : {&files.preparedName, &files.backupName, &files.journalName,
                 &files.journalNextName, &files.lockNextName, &files.lockName})
            if (RelativeFileExists(parent.PeekOwnedHandle(), *name))
                return false;
        return true;
    };

    Step("swap prepare and commit");
    {
        const char* id = "2b5e7c1a-9d3f-4a8b-b6c2-4e1f0a9d8c7b";
        WriteSmokeTree(folder + L"\\palisor_stage_two", "2");
        const ExpectedPayloadIdentity expected = expectedFor(u"palisor_stage_two");
        TreeDigestVerifier verifier(expected);
        auto swap = makeSwap(L"palisor_stage_two", id, verifier, expected, self);
        // Prepare, AcceptCommit and Commit follow in this order. Between the first two the lock
        // file must be there, as it marks the target as taken while the swap is open.
        swap->Prepare();
        Check(RelativeFileExists(parent.PeekOwnedHandle(), DeriveTransactionFileSet(u"App", id).lockName), "lock taken");
        swap->AcceptCommit();
        swap->Commit();
        Check(sealOf(u"App") == expected.payloadSealSha256, "new tree at the target");
        Check(nothingLeft(id), "no transaction file left after commit");
    }

    Step("swap prepare and cancel");
    {
        const char* id = "3c6f8d2b-0e4a-4b9c-a7d3-5f2a1b0e9d8c";
        // The digest of the installed tree before the swap, to be found unchanged after the
        // cancel.
        const std::string before = sealOf(u"App");
        WriteSmokeTree(folder + L"\\palisor_stage_three", "3");
        const ExpectedPayloadIdentity expected = expectedFor(u"palisor_stage_three");
        TreeDigestVerifier verifier(expected);
        auto swap = makeSwap(L"palisor_stage_three", id, verifier, expected, self);
        swap->Prepare();
        swap->Cancel();
        Check(sealOf(u"App") == before, "old tree kept at the target");
        // A cancel has to restore both sides: the old tree at the target and the payload under its
        // stage name.
        Check(sealOf(u"palisor_stage_three") == expected.payloadSealSha256, "payload back under its stage name");
        Check(nothingLeft(id), "no transaction file left after cancel");
    }

    Step("swap recovery");
    {
        const char* id = "4d7a9e3c-1f5b-4cad-b8e4-6a3b2c1f0e9d";
        WriteSmokeTree(folder + L"\\palisor_stage_four", "4");
        const ExpectedPayloadIdentity expected = expectedFor(u"palisor_stage_four");
        TreeDigestVerifier verifier(expected);
        // The journal names an owner that is gone (another start identity), as after a crash.
        makeSwap(L"palisor_stage_four", id, verifier, expected, self + 1)->Prepare();
        // The transaction above was a temporary, destroyed at the end of its statement with
        // neither Commit nor Cancel called. Its journal must outlast it, since that is what a
        // recovery works from.
        Check(RelativeFileExists(parent.PeekOwnedHandle(), DeriveTransactionFileSet(u"App", id).journalName),
            "prepared journal kept");
        Win32ProcessLivenessChecker liveness;
        // The same process ID is asked about with two start identities. An ID alone is not enough,
        // because the system can give the ID of an ended process to a new one.
        Check(liveness.IsAlive(GetCurrentProcessId(), self), "this process is alive");
        Check(!liveness.IsAlive(GetCurrentProcessId(), self + 1), "another start identity is not");
        TreeDigestVerifier recoveryVerifier(expected);
        DirectoryRecovery recovery(target, id, expected, recoveryVerifier, liveness, false, {}, false);
        const DirectoryRecoveryResult result = recovery.Run();
        // Recovery carries the prepared swap forward to its end and does not undo it, so the new
        // build is expected at the target below.
        Check(result == DirectoryRecoveryResult::Completed, ("recovery completed: " + recovery.LastFailure()).c_str());
        Check(sealOf(u"App") == expected.payloadSealSha256, "recovered tree at the target");
        Check(nothingLeft(id), "no transaction file left after recovery");
    }
}

// Any refusal's text; "" when nothing is refused.
template <typename Action>
std::string RefusalOf(Action&& action)
{
    // Wider than ErrorOf: any standard exception becomes text. Callers compare the whole message,
    // so an unexpected error is still seen as a difference.
    try {
        action();
        return "";
    } catch (const std::exception& error) {
        return error.what();
    }
}

std::string Utf8(std::u16string_view text)
{
    std::string out;
    // Text that is not valid UTF-16 fails the check and cannot be passed on half converted.
    Check(palisor::runtime::internal::Utf16ToUtf8(text, out) == palisor::runtime::internal::UtfStatus::Ok, "UTF-16 path");
    return out;
}

// A copy of this program that waits (two minutes at most) until it is ended, ended on every way out.
class WaitingChild {
public:
    WaitingChild()
    {
        std::wstring command = L"\"" + g_selfPath + L"\" --smoke-wait";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        Check(CreateProcessW(g_selfPath.c_str(), command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                  nullptr, &startup, &m_process) != FALSE,
            "CreateProcessW of the waiting child");
        CloseHandle(m_process.hThread);
    }
    // Ends the process and then waits for it, so the copy has stopped running by the time the
    // handle is closed. The wait is limited to 30 seconds.
    ~WaitingChild()
    {
        TerminateProcess(m_process.hProcess, 0);
        WaitForSingleObject(m_process.hProcess, 30000);
        CloseHandle(m_process.hProcess);
    }
    // A copy would hold the same process handle, and the two destructors would end and close it
    // twice.
    WaitingChild(const WaitingChild&) = delete;
    WaitingChild& operator=(const WaitingChild&) = delete;
    std::uint32_t id() const { return m_process.dwProcessId; }

private:
    PROCESS_INFORMATION m_process{};
};

// A volume without a drive letter: the DOS form of a final path fails as it does there (3), the
// NT form comes from the real call, and the paths the canonical folder check then tests are kept.
class NoDriveLetterPlatform final : public platform::Win32Platform {
public:
    std::uint32_t getFinalPathNameByHandle(PlatformHandle, char16_t*, std::uint32_t) override
    {
        // Imitates a failing system call in full: the last error is set and 0 is returned. Code
        // that looks only at one of the two still sees a failure.
        SetLastError(ERROR_PATH_NOT_FOUND);
        return 0;
    }
    std::uint32_t getFinalPathNameByHandleNt(PlatformHandle handle, char16_t* buffer, std::uint32_t capacity) override
    {
        // Recorded before the real call is made, so that the sizes asked for can be compared after
        // the test.
        ntCapacities.push_back(capacity);
        return Win32Platform::getFinalPathNameByHandleNt(handle, buffer, capacity);
    }
    std::uint32_t getFileAttributes(std::u16string_view path) override
    {
        // Keeps a copy, since the view may refer to text that is gone once the caller returns.
        testedPaths.emplace_back(path);
        return Win32Platform::getFileAttributes(path);
    }

    std::vector<std::uint32_t> ntCapacities;
    std::vector<std::u16string> testedPaths;
};

// What the authorizers ask of the pipe's caller and of folders, on the real calls: the process ID
// of a handle, the process image path, the caller binding's refusals up to the signature (Wine
// trusts none), the maximum-allowed access check against folders of known access, the portable
// caller root, and the canonical folder path in its DOS form and in the NT form that follows a
// failed DOS form.
void RunAuthorizerSeam()
{
    namespace rt = palisor::runtime::internal;
    platform::HelperPlatform& os = platform::CurrentPlatform();
    const auto samePath = [](std::u16string_view a, std::u16string_view b) {
        return NormalizePathForComparison(a) == NormalizePathForComparison(b);
    };
    constexpr std::uint32_t kRetainedAccess = SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION;
    const std::uint32_t self = GetCurrentProcessId();

    Step("authorizer process ID");
    OwnedHandle selfProcess(os.openProcess(kRetainedAccess, self));
    Check(selfProcess.IsValidHandle(), "OpenProcess on this process");
    Check(os.getProcessId(selfProcess.PeekOwnedHandle()) == self, "GetProcessId of a handle to this process");
    Check(os.getProcessId(os.currentProcess()) == self, "GetProcessId of the pseudo-handle");
    Check(os.getProcessId(platform::kNullHandle) == 0, "GetProcessId of no handle answers 0");
    // Lives until the function ends, so the steps below can use it as a pipe caller that is not
    // this process.
    WaitingChild child;
    OwnedHandle childProcess(os.openProcess(kRetainedAccess, child.id()));
    Check(childProcess.IsValidHandle(), "OpenProcess on the waiting child");
    Check(os.getProcessId(childProcess.PeekOwnedHandle()) == child.id(), "GetProcessId of the child's handle");

    Step("authorizer process image path");
    Check(samePath(CallerExecutablePath(selfProcess.PeekOwnedHandle()), U(g_selfPath)), "image path of this process");
    Check(samePath(CallerExecutablePath(childProcess.PeekOwnedHandle()), U(g_selfPath)), "image path of the child");
    // Four characters cannot hold any full image path. The call must report this by 0 and the last
    // error, and not by a shortened path.
    char16_t small[4];
    Check(os.queryFullProcessImageName(selfProcess.PeekOwnedHandle(), small, 4) == 0 &&
            os.getLastError() == ERROR_INSUFFICIENT_BUFFER,
        "too small a buffer fails with 122");
    Check(RefusalOf([&] { CallerExecutablePath(platform::kNullHandle); }) == "retained caller executable path is unavailable",
        "no process has no image path");

    Step("authorizer caller binding");
    {
        const std::u16string golden = U(g_goldenPath);
        rt::NativeInstallRequestV1 request = rt::ParseInstallRequest(ReadStagedFile(golden + u"\\install_request.json"));
        const std::string policyBytes = ReadStagedFile(golden + u"\\palisor_helper_policy.json");
        const HelperPolicy policy =
            LoadSealedHelperPolicy(policyBytes, rt::Sha256Hex(policyBytes), "zota.qx", std::string(64, 'c'));
        const std::u16string target = ParentWindowsPath(U(g_selfPath));
        const PlatformHandle caller = childProcess.PeekOwnedHandle();
        // Takes the request by reference, so the changes made below are seen by the next call.
        // Each call repairs one mismatch and the refusal moves on to the next check, which fixes
        // their order: the handle's process ID, the ID in the request, the start identity, then
        // the executable.
        auto bind = [&](PlatformHandle process) {
            return RefusalOf([&] { BindNamedPipeCaller(process, target, request, policy); });
        };
        Check(bind(platform::kNullHandle) == "retained caller process ID is unavailable", "no process has no ID");
        // Any value other than the child's own ID would do. The test needs only a difference
        // between the request and the retained process.
        request.caller.processId = static_cast<std::int64_t>(child.id()) + 4;
        Check(bind(caller) == "caller process ID does not match the retained pipe server", "another process ID");
        request.caller.processId = child.id();
        request.caller.processStartIdentity = FormatProcessStartIdentity(1);
        Check(bind(caller) == "caller process start identity changed", "another start identity");
        // Now ID and start identity are both right, so what is refused next is the executable
        // itself.
        request.caller.processStartIdentity =
            FormatProcessStartIdentity(static_cast<std::uint64_t>(ProcessStartIdentity(caller)));
        // The whole binding runs, the child's image captured from its path; its signature decides.
        const std::string refusal = bind(caller);
        Check(refusal == "retained caller executable identity is rejected", ("unsigned caller: " + refusal).c_str());
    }

    Step("authorizer caller access check");
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring folder = std::wstring(temp) + L"quenlo-access-" + std::to_wstring(GetTickCount64());
    Check(CreateDirectoryW(folder.c_str(), nullptr) != FALSE, "CreateDirectoryW");
    const std::wstring readOnly = folder + L"\\read-only";
    {
        SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, FALSE};
        Check(ConvertStringSecurityDescriptorToSecurityDescriptorW(
                  L"D:P(A;;FR;;;WD)", SDDL_REVISION_1, &attributes.lpSecurityDescriptor, nullptr) != FALSE,
            "read-only descriptor");
        // The result is kept, the descriptor is freed, and only then is the result tested, so a
        // failure does not leave the descriptor allocated.
        const BOOL made = CreateDirectoryW(readOnly.c_str(), &attributes);
        LocalFree(attributes.lpSecurityDescriptor);
        Check(made != FALSE, "CreateDirectoryW of a folder everybody may only read");
    }
    const std::wstring file = folder + L"\\file.txt";
    WriteSmokeFile(file, "not a folder");
    constexpr std::uint32_t kList = 0x100081;
    constexpr std::uint32_t kChange = 0xC0100060;
    const PlatformHandle caller = childProcess.PeekOwnedHandle();
    // The answer is a code and not a bool. The calls below show 0 for access granted, 1 for
    // something that is no folder or is missing, 3 for a process without a token, and 6 for access
    // denied.
    Check(CheckCallerDirectoryAccess(U(folder), selfProcess.PeekOwnedHandle(), kList) == 0, "own folder listable");
    Check(CheckCallerDirectoryAccess(U(folder), selfProcess.PeekOwnedHandle(), kChange) == 0, "own folder changeable");
    Check(CheckCallerDirectoryAccess(U(folder), caller, kChange) == 0, "own folder changeable by the child's token");
    Check(CheckCallerDirectoryAccess(U(readOnly), caller, kList) == 0, "read-only folder listable");
    // Same folder and same token as the line before, with only the wanted access changed, so the
    // denial must come from the folder's access list.
    Check(CheckCallerDirectoryAccess(U(readOnly), caller, kChange) == 6, "read-only folder denied for change");
    Check(CheckCallerDirectoryAccess(U(file), caller, kList) == 1, "a file is no folder");
    Check(CheckCallerDirectoryAccess(U(folder + L"\\missing"), caller, kList) == 1, "a missing folder");
    Check(CheckCallerDirectoryAccess(U(folder), platform::kNullHandle, kList) == 3, "no process has no token");

    Step("authorizer portable caller root");
    const std::u16string callerExe = CallerExecutablePath(caller);
    // The root must be the folder that contains the caller's executable. The next check uses a
    // folder this caller may also change, which shows that write access alone does not make a
    // folder its root.
    Check(RefusalOf([&] { CheckPortableCallerRoot(ParentWindowsPath(callerExe), callerExe, caller, nullptr); }) == "",
        "the caller's own folder in a folder it may change is its root");
    Check(RefusalOf([&] { CheckPortableCallerRoot(U(folder), callerExe, caller, nullptr); }) ==
            "portable target is not the exact writable caller application root",
        "another folder is not");

    Step("authorizer canonical folder");
    Check(samePath(CanonicalDirectoryPath(Utf8(U(folder)), "target path"), U(folder)), "DOS final path of the folder");
    Check(RefusalOf([&] { CanonicalDirectoryPath(Utf8(U(file)), "target path"); }) == "target path is not a canonical directory",
        "a file is no canonical folder");

    Step("authorizer canonical folder without a drive letter");
    {
        // Long enough that the NT form outgrows the first 260 characters while the DOS form fits.
        const std::wstring deep = folder + L"\\" + std::wstring(249 - folder.size(), L'd');
        // The path has exactly 250 characters, whatever the length of the scratch folder. Its DOS
        // form with the four-character prefix has 254 and fits into 260. In the NT form a device
        // name replaces the two characters of the drive: with `\Device\HarddiskVolume3`, 250 - 2 +
        // 23 = 271. The prefix is needed here because CreateDirectoryW limits plain paths to fewer
        // characters.
        Check(CreateDirectoryW((L"\\\\?\\" + deep).c_str(), nullptr) != FALSE, "CreateDirectoryW of the deep folder");
        OwnedHandle opened(os.createFile(U(deep), FILE_READ_ATTRIBUTES, 7, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS));
        std::u16string dos;
        // Characters 0 to 3 are the prefix, 4 is the drive letter and 5 the colon. The lines below
        // cut the path at these positions, so its shape is checked first.
        Check(opened.IsValidHandle() && platform::QueryFinalPathName(os, opened.PeekOwnedHandle(), dos) ==
                platform::FinalPathStatus::ok && dos.size() > 6 && dos.compare(0, 4, u"\\\\?\\") == 0 && dos[5] == u':',
            "DOS final path of the deep folder");
        wchar_t device[1024] = {};
        const std::wstring drive(dos.begin() + 4, dos.begin() + 6);
        Check(QueryDosDeviceW(drive.c_str(), device, 1024) != 0, "QueryDosDeviceW of its drive");
        // Replaces the drive by its device: `\\?\C:\T\d` becomes `\Device\HarddiskVolume3\T\d`.
        // This is worked out apart from the helper's code, so it can serve as the expected value.
        const std::u16string nt = U(device) + dos.substr(6);
        Check(nt.size() >= 260, "the NT form is longer than the first buffer");
        opened.CloseOwnedHandle();
        NoDriveLetterPlatform noDriveLetter;
        std::u16string canonical;
        std::string refusal;
        {
            // The override is in force only inside this scope. The platform object is declared
            // outside it, so its records can be read after the real platform is back.
            platform::ScopedPlatform scope(noDriveLetter);
            refusal = RefusalOf([&] { canonical = CanonicalDirectoryPath(Utf8(U(deep)), "target path"); });
        }
        const std::vector<std::uint32_t>& asked = noDriveLetter.ntCapacities;
        // For an NT path of 271 characters the two requests are 260 and 272, the second with room
        // for the terminator. A third request or a guessed size would fail here.
        Check(asked.size() == 2 && asked[0] == 260 && asked[1] == nt.size() + 1,
            "the NT form asked with 260 characters, then with the length it needs");
        const std::u16string globalRoot = u"\\\\?\\GLOBALROOT" + nt;
        Check(!noDriveLetter.testedPaths.empty() && noDriveLetter.testedPaths.back() == globalRoot,
            "the folder tested below the object manager's root");
        // Being refused is an allowed outcome, but the folder that was tested has already been
        // checked above. So the way to the path is proven even where the platform cannot open it.
        if (refusal.empty()) {
            Check(canonical == globalRoot, "the NT form is the canonical path");
            g_notes.push_back("canonical folder without a drive letter: opened below \\\\?\\GLOBALROOT");
        } else {
            // Wine opens no \\?\GLOBALROOT path, so the folder the NT form names cannot be confirmed.
            Check(refusal == "target path is not a canonical directory", ("NT form refused: " + refusal).c_str());
            g_notes.push_back("canonical folder without a drive letter: \\\\?\\GLOBALROOT path not openable (last error " +
                std::to_string(GetLastError()) + "), so refused");
        }
        RemoveDirectoryW((L"\\\\?\\" + deep).c_str());
    }

    Step("authorizer cleanup");
    // The contents go before the folder that holds them.
    DeleteFileW(file.c_str());
    RemoveDirectoryW(readOnly.c_str());
    RemoveDirectoryW(folder.c_str());
}

// Task Scheduler: the recovery host's definition registered, read back and deleted through COM in
// the multithreaded apartment. Tasks never run under Wine, so nothing is started; what Wine
// answers where Windows would differ is noted.
void RunTaskScheduler()
{
    Step("Task Scheduler connection");
    platform::TaskScheduler& scheduler = platform::CurrentPlatform().taskScheduler();
    HelperEndpointRecord endpoint;
    endpoint.policyId = "zota.qx.policy";
    endpoint.packageId = "zota.qx";
    endpoint.helperServiceId = "zota.qx.helper";
    const std::u16string folder = U(g_selfPath.substr(0, g_selfPath.find_last_of(L'\\') + 1));
    endpoint.helperPath = folder + u"quenlo.exe";
    // A registration is built only from a record that is valid as a whole: the policy beside the helper.
    endpoint.policyPath = folder + u"palisor_helper_policy.json";
    endpoint.helperSha256 = std::string(64, 'a');
    endpoint.policySha256 = std::string(64, 'b');
    const ProtectedRecoveryHostRegistration registration =
        RegisterProtectedRecoveryHost(endpoint, "0f8fad5b-d9cb-469f-a165-70867728950e", kPlaceholderReadyNonce);
    // kFalse means that COM was already initialised on this thread. It counts as success and has
    // to be balanced by an uninitialize too, which is why both values lead to that call at the
    // end.
    const platform::HResult apartment = scheduler.coInitializeEx(platform::task::kCoinitMultithreaded);
    Check(apartment == platform::hresult::kOk || apartment == platform::hresult::kFalse, "CoInitializeEx (multithreaded)");
    {
        // The scope around this part matters: the service, folder and task objects must be
        // released before COM is uninitialised after it.
        const auto service = ConnectTaskService(scheduler, RaiseRecoveryHostError);
        std::unique_ptr<platform::TaskFolder> folder;
        const platform::HResult opened = service->getFolder(*MakeTaskBstr(scheduler, u"\\", RaiseRecoveryHostError), folder);
        if (opened != platform::hresult::kOk || !folder) {
            // Without the scheduler service there is nothing more to try.
            g_notes.push_back("Task Scheduler root folder: unavailable (" + Hex(static_cast<std::uint32_t>(opened)) + ")");
            // Throws and so fails the run, since none of the later checks can be made without the
            // folder. The code is in the message as well as in the note.
            throw std::runtime_error("Task Scheduler root folder is unavailable: " + Hex(static_cast<std::uint32_t>(opened)));
        }
        const auto name = MakeTaskBstr(scheduler, registration.taskName, RaiseRecoveryHostError);

        Step("Task Scheduler missing task");
        std::unique_ptr<platform::RegisteredTask> none;
        const platform::HResult missing = folder->getTask(*name, none);
        // Two codes are accepted for the same fact, a missing file and a missing task, because
        // platforms differ in which one they answer.
        Check(missing == platform::hresult::kFileNotFound || missing == platform::hresult::kTaskNotFound,
            "GetTask of a missing task answers a missing-task HRESULT");
        g_notes.push_back("Task Scheduler missing task: " + Hex(static_cast<std::uint32_t>(missing)));
        // Removing a host that was never registered must be quiet, so that a cleanup can be
        // repeated. An exception here would fail the run.
        TaskSchedulerWindowsRecoveryHostController().RemoveHost(registration);

        Step("Task Scheduler definition");
        std::unique_ptr<platform::TaskDefinition> definition;
        Check(service->newTask(0, definition) == platform::hresult::kOk && definition, "NewTask");
        try {
            BuildProtectedRecoveryTaskDefinition(*definition, registration);
            g_notes.push_back("Task Scheduler definition: built as on Windows, boot trigger included");
        } catch (const WindowsRecoveryHostError& error) {
            // Wine's scheduler lacks parts of the definition; each refused element is noted and the
            // rest is set one by one.
            g_notes.push_back(std::string("Task Scheduler definition: ") + error.what() + " under this platform");
            // Starts again with a fresh definition, because the refused build may have left the
            // first one partly filled.
            Check(service->newTask(0, definition) == platform::hresult::kOk && definition, "NewTask again");
            // These elements may be refused: each result is noted and the work goes on. Only the
            // exec action further down is required.
            auto note = [](platform::HResult result, const char* element) {
                if (result != platform::hresult::kOk)
                    g_notes.push_back(std::string("Task Scheduler ") + element + ": refused (" +
                        Hex(static_cast<std::uint32_t>(result)) + ")");
            };
            // Returns an owning wrapper. Used directly as an argument, it lives until the end of
            // that call, so the text is valid while the method reads it.
            auto text = [&](std::u16string_view value) { return MakeTaskBstr(scheduler, value, RaiseRecoveryHostError); };
            std::unique_ptr<platform::TaskPrincipal> principal;
            if (definition->getPrincipal(principal) == platform::hresult::kOk && principal) {
                note(principal->putUserId(*text(u"SYSTEM")), "principal user");
                note(principal->putLogonType(platform::task::kLogonServiceAccount), "service-account logon");
                note(principal->putRunLevel(platform::task::kRunLevelHighest), "highest run level");
            }
            std::unique_ptr<platform::TaskTriggerCollection> triggers;
            std::unique_ptr<platform::TaskTrigger> trigger;
            if (definition->getTriggers(triggers) == platform::hresult::kOk && triggers)
                note(triggers->create(platform::task::kTriggerBoot, trigger), "boot trigger");
            std::unique_ptr<platform::TaskActionCollection> actions;
            std::unique_ptr<platform::TaskAction> action;
            std::unique_ptr<platform::TaskExecAction> exec;
            // One chain in which each call fills the object that the next one uses. The
            // short-circuit stops at the first failure, so no empty pointer is followed.
            Check(definition->getActions(actions) == platform::hresult::kOk && actions &&
                      actions->create(platform::task::kActionExec, action) == platform::hresult::kOk && action &&
                      action->queryExecAction(exec) == platform::hresult::kOk && exec &&
                      exec->putPath(*text(registration.helperPath)) == platform::hresult::kOk &&
                      exec->putArguments(*text(registration.arguments)) == platform::hresult::kOk,
                "exec action");
        }

        Step("Task Scheduler registration");
        const auto user = MakeBstrVariant(scheduler, registration.principalUser, RaiseRecoveryHostError);
        const auto sddl = MakeBstrVariant(scheduler, registration.taskSecurityDescriptor, RaiseRecoveryHostError);
        std::unique_ptr<platform::RegisteredTask> registered;
        // First tried exactly as the real host would register it: its own principal, logon type
        // and descriptor. The simpler form below is used only if this is refused.
        platform::HResult result = folder->registerTaskDefinition(*name, *definition,
            static_cast<std::int32_t>(registration.registrationFlags), user.get(), nullptr,
            static_cast<std::int32_t>(registration.logonType), sddl.get(), registered);
        if (result != platform::hresult::kOk || !registered) {
            g_notes.push_back("Task Scheduler registration as SYSTEM with the descriptor: refused (" +
                Hex(static_cast<std::uint32_t>(result)) + "); registered for the current user instead");
            // Cleared so that the second attempt starts with an empty result and the check after
            // it cannot be met by an object from the first.
            registered.reset();
            result = folder->registerTaskDefinition(*name, *definition, 0x6, nullptr, nullptr,
                platform::task::kLogonInteractiveToken, nullptr, registered);
        }
        Check(result == platform::hresult::kOk && registered, "RegisterTaskDefinition");

        Step("Task Scheduler read-back");
        std::unique_ptr<platform::RegisteredTask> found;
        Check(folder->getTask(*name, found) == platform::hresult::kOk && found, "GetTask of the registered task");
        platform::TaskBstrPtr descriptor;
        const platform::HResult read = found->getSecurityDescriptor(platform::task::kOwnerGroupDacl, descriptor);
        // What the platform returns as descriptor is noted whatever it is. Neither the text nor
        // the check's refusal fails the step, because the task may have been registered without
        // the descriptor.
        if (read == platform::hresult::kOk && descriptor) {
            std::string text;
            palisor::runtime::internal::Utf16ToUtf8(descriptor->text(), text);
            g_notes.push_back("Task Scheduler descriptor read back: \"" + text + "\"");
            try {
                CheckRegisteredTaskSecurity(*found);
                g_notes.push_back("Task Scheduler descriptor check: passes");
            } catch (const WindowsRecoveryHostError& error) {
                g_notes.push_back(std::string("Task Scheduler descriptor check: ") + error.what());
            }
        } else {
            g_notes.push_back("Task Scheduler descriptor read-back: " + Hex(static_cast<std::uint32_t>(read)));
        }

        Step("Task Scheduler deletion");
        // Deletes the task, then confirms it from both sides: looking it up and deleting it again
        // must each answer that it is missing. RemoveHost runs once more afterwards and has to
        // accept that too.
        Check(folder->deleteTask(*name, 0) == platform::hresult::kOk, "DeleteTask");
        std::unique_ptr<platform::RegisteredTask> gone;
        const platform::HResult after = folder->getTask(*name, gone);
        Check(after == platform::hresult::kFileNotFound || after == platform::hresult::kTaskNotFound, "task gone");
        const platform::HResult again = folder->deleteTask(*name, 0);
        Check(again == platform::hresult::kFileNotFound || again == platform::hresult::kTaskNotFound,
            "DeleteTask of a missing task answers a missing-task HRESULT");
        TaskSchedulerWindowsRecoveryHostController().RemoveHost(registration);
    }
    if (apartment == platform::hresult::kOk || apartment == platform::hresult::kFalse)
        scheduler.coUninitialize();
}

// The portable recovery host's Windows parts: the readiness event in the session namespace, a
// missing logon task's HRESULTs through COM, the logon-trigger definition (which Wine cannot
// build), and the direct start of the stable helper without a window.
void RunPortableHost()
{
    Step("portable host source");
    std::u16string localPath;
    OwnedHandle local = OpenLocalAppDataRoot(&localPath);
    const ProcessIdentity self = CurrentProcessIdentity();
    HelperPolicy policy;
    policy.policyId = "zota.qx.policy";
    policy.applicationPackageId = "zota.qx";
    policy.helperServiceId = "zota.qx.helper";
    policy.helperSha256 = std::string(64, 'a');
    policy.portable = true;
    // The same values build the source and, from it, the registration, so the event name, the task
    // name and the helper's path used below all belong together.
    const PortableRecoverySource source =
        BuildPortableRecoverySource(localPath, policy, policy.helperSha256, std::string(64, 'b'), self.userSidText);
    const PortableRecoveryHostRegistration registration =
        RegisterPortableRecoveryHost(source, "0f8fad5b-d9cb-469f-a165-70867728950e", kPlaceholderReadyNonce);
    platform::HelperPlatform& os = platform::CurrentPlatform();

    Step("portable readiness event");
    SignalPortableRecoveryReady(registration);  // nobody waits: nothing to do
    {
        OwnedHandle event(os.createNamedEvent(registration.readyEventName, registration.taskSecurityDescriptor));
        // A new event is required. If another process already held one with this name, the signal
        // tested below could have come from there.
        Check(event.IsValidHandle() && os.getLastError() != platform::win32_error::kAlreadyExists, "Local event created");
        OwnedHandle second(os.createNamedEvent(registration.readyEventName, registration.taskSecurityDescriptor));
        Check(os.getLastError() == platform::win32_error::kAlreadyExists, "a second creation finds the event");
        SignalPortableRecoveryReady(registration);
        // Asks for the state without waiting. The signal was given on the line before, so it has
        // to be visible immediately.
        Check(os.waitForSingleObject(event.PeekOwnedHandle(), 0) == platform::wait::kObject0, "readiness signalled");
    }

    Step("portable task look-up and removal");
    platform::TaskScheduler& scheduler = os.taskScheduler();
    {
        // Declared first in this scope and so destroyed last, after the service, folder and
        // definition that need the apartment.
        TaskSchedulerComApartment apartment(scheduler, RaiseRecoveryHostError);
        const auto service = ConnectTaskService(scheduler, RaiseRecoveryHostError);
        const auto folder = OpenTaskRootFolder(scheduler, *service, RaiseRecoveryHostError);
        const auto name = MakeTaskBstr(scheduler, registration.taskName, RaiseRecoveryHostError);
        std::unique_ptr<platform::RegisteredTask> none;
        const platform::HResult missing = folder->getTask(*name, none);
        Check(missing == platform::hresult::kFileNotFound || missing == platform::hresult::kTaskNotFound,
            "GetTask of a missing portable task");
        const platform::HResult removed = folder->deleteTask(*name, 0);
        Check(removed == platform::hresult::kFileNotFound || removed == platform::hresult::kTaskNotFound,
            "DeleteTask of a missing portable task");

        Step("portable task definition");
        std::unique_ptr<platform::TaskDefinition> definition;
        Check(service->newTask(0, definition) == platform::hresult::kOk && definition, "NewTask");
        std::string built;
        try {
            BuildPortableRecoveryTaskDefinition(*definition, registration);
            built = "built";
        } catch (const WindowsPortableRecoveryHostError& error) {
            built = error.what();
        }
        // Wine cannot build the logon task (it answers E_NOTIMPL on the way); which element it
        // refuses first is noted.
        Check(built != "built" && built.rfind("Task Scheduler ", 0) == 0, "portable definition refused by Wine");
        g_notes.push_back("portable task definition under Wine: " + built);
    }
    try {
        // Only the portable host's own error is turned into a note. Another kind of exception
        // still fails the run.
        TaskSchedulerPortableWindowsRecoveryHostController().RemoveHost(registration);
        g_notes.push_back("portable RemoveHost of a missing task: no error");
    } catch (const WindowsPortableRecoveryHostError& error) {
        // Wine's process may count as elevated, which the portable host refuses first.
        g_notes.push_back(std::string("portable RemoveHost: ") + error.what());
    }

    Step("portable direct start");
    // Three nested folders, the outermost first. Results are not tested because the folders may
    // exist already; if one is really missing, the copy below fails and says so.
    for (const std::u16string& level : {source.localAppDataRoot + u"\\palisor_portable_recovery_host_v1",
             source.localAppDataRoot + u"\\palisor_portable_recovery_host_v1\\" + RecoveryUtf8ToWide(source.endpointBinding),
             source.endpointDirectory})
        CreateDirectoryW(reinterpret_cast<const wchar_t*>(level.c_str()), nullptr);
    Check(CopyFileW(g_selfPath.c_str(), reinterpret_cast<const wchar_t*>(source.stableHelperPath.c_str()), FALSE) != 0,
        "stable helper copy");
    // The copy is this same program. Started with the portable host's arguments it takes the first
    // branch of wmain, writes its mark and ends with 0.
    OwnedHandle process = StartPortableHostDirectly(registration);
    Check(os.waitForSingleObject(process.PeekOwnedHandle(), 30000) == platform::wait::kObject0, "direct host ended");
    // Starts at 1, so if the exit code cannot be read the check below fails instead of passing on
    // an untouched 0.
    DWORD code = 1;
    GetExitCodeProcess(reinterpret_cast<HANDLE>(process.PeekOwnedHandle()), &code);
    Check(code == 0, "direct host exit code");
    // The child writes its mark by a bare file name, so finding it here proves that the host was
    // started with the endpoint folder as working folder.
    const std::wstring marker = std::wstring(reinterpret_cast<const wchar_t*>(source.endpointDirectory.c_str())) + L"\\direct.txt";
    Check(GetFileAttributesW(marker.c_str()) != INVALID_FILE_ATTRIBUTES, "direct host ran in the endpoint folder");
}

// One program in several roles, chosen by its arguments before anything else happens. The child
// roles return early and touch neither the result file nor the notes. A full run needs at least
// the result path, because a start without arguments is taken for the launcher's probe.
int wmain(int argc, wchar_t** argv)
{
    // A full run with both paths also has three arguments, so the count alone would not do and the
    // first argument is compared as well.
    if (argc == 3 && std::wstring(argv[1]) == L"--portable-recover-current") {
        // Started directly as the portable host: leave a mark in the working folder and end.
        if (FILE* out = _wfopen(L"direct.txt", L"wb"))
            std::fclose(out);
        return 0;
    }
    if (argc == 1) {
        // Started by the launcher check: report where and how, then end.
        wchar_t directory[MAX_PATH] = {};
        GetCurrentDirectoryW(MAX_PATH, directory);
        const std::wstring line = std::wstring(directory) + L"|" + GetCommandLineW() + L"\n";
        // Written under another name and then moved into place, so the waiting parent does not
        // find a half-written report under the final name.
        if (FILE* out = _wfopen(L"launched.txt.part", L"wb")) {
            std::fwrite(line.data(), sizeof(wchar_t), line.size(), out);
            std::fclose(out);
            MoveFileExW(L"launched.txt.part", L"launched.txt", MOVEFILE_REPLACE_EXISTING);
        }
        return 0;
    }
    if (argc > 1 && std::wstring(argv[1]) == L"--smoke-wait") {
        // Two minutes as an upper limit. The parent normally ends this process earlier, and if the
        // parent dies the copy still goes away by itself.
        Sleep(120000);
        return 0;
    }
    if (argc > 1 && std::wstring(argv[1]) == L"--smoke-child") {
        // The pause gives the parent time to open this process and start its read, so that the
        // exit falls into a running transfer.
        Sleep(300);
        return 1237;
    }
    wchar_t self[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    g_selfPath.assign(self, length);
    if (argc > 1)
        g_resultPath = argv[1];
    if (argc > 2)
        g_goldenPath = argv[2];
    std::string result = "ok";
    // The first exception ends the run and the later groups are skipped. The file operations come
    // first because the journal, the swap and the restage build on them; a fault there is then
    // reported where it arises.
    try {
        RunFiles();
        RunJournalAndTree();
        RunSwap();
        RunRegistry();
        RunPersistence();
        RunPortable();
        RunTaskScheduler();
        RunPortableHost();
        RunPipes();
        RunAuthorizerSeam();
        RunHelperProgram();
        RunRelease();
        RunRestage();
        RunLauncher();
    } catch (const std::exception& error) {
        result = "fail: " + g_step + ": " + error.what() + " (last error " + std::to_string(GetLastError()) + ")";
    }
    // Replaces the last "running: ..." line. A result file that still shows such a line means the
    // program did not get this far.
    WriteResult(result);
    // What the platform lacks of the extended forms, for the run's log.
    if (FILE* notes = _wfopen((g_resultPath + L".notes").c_str(), L"wb")) {
        // One note a line, printed through "%s" so that a percent sign in a message is not read as
        // a format.
        for (const std::string& note : g_notes)
            std::fprintf(notes, "%s\n", note.c_str());
        std::fclose(notes);
    }
    // The exit code repeats the verdict of the result file: 0 for "ok" and 1 for any failure.
    return result == "ok" ? 0 : 1;
}
