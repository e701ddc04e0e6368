// Smoke test of the Win32 backend under Wine or Windows: the handle-relative file operations and
// the endpoint registry run on the real calls. Writes "ok" or the failing step to the file named by
// its argument and exits 0 only on success, so the result is read on the Windows side.

#include "install_helper/files/relative_file_operations.h"
#include "install_helper/files/transaction_journal_error.h"
#include "install_helper/platform/helper_platform.h"
#include "install_helper/trust/helper_trust_errors.h"
#include "install_helper/trust/protected_endpoint_registry.h"
#include "install_helper/trust/verified_file_identity.h"

#include <windows.h>

#include <cstdio>
#include <stdexcept>
#include <string>

using namespace palisor::helper;
namespace pf = platform::file;

namespace {

std::string g_step;

void Check(bool condition, const char* what)
{
    if (!condition)
        throw std::runtime_error(std::string("check failed: ") + what);
}

// The endpoint key's create step without its descriptor check, which the smoke test makes itself.
OpenedEndpointKey OpenEndpointKeyForSmoke()
{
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

std::u16string U(const std::wstring& text)
{
    return std::u16string(text.begin(), text.end());
}

void RunFiles()
{
    g_step = "scratch folder";
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring folder = std::wstring(temp) + L"quenlo-smoke-" + std::to_wstring(GetTickCount64());
    Check(CreateDirectoryW(folder.c_str(), nullptr) != FALSE, "CreateDirectoryW");
    OwnedHandle root(platform::CurrentPlatform().createFile(U(folder), GENERIC_READ | GENERIC_WRITE, 7, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT));
    Check(root.IsValidHandle(), "open scratch folder");

    g_step = "relative create";
    OwnedHandle sub = OpenRelativeNtFile(root.PeekOwnedHandle(), u"sub", 0x00110081 | FILE_ADD_FILE, 7,
        pf::kNtFileCreate, pf::kNtDirectoryFile | pf::kNtSynchronousIoNonAlert, 0x80);
    {
        OwnedHandle file = OpenRelativeNtFile(root.PeekOwnedHandle(), u"sub\\a\u6821.txt", GENERIC_WRITE | SYNCHRONIZE, 0,
            pf::kNtFileCreate, pf::kNtNonDirectoryFile | pf::kNtSynchronousIoNonAlert, 0x80);
        DWORD written = 0;
        Check(WriteFile(reinterpret_cast<HANDLE>(file.PeekOwnedHandle()), "smoke", 5, &written, nullptr) && written == 5,
            "WriteFile");
        Check(FlushFileBuffers(reinterpret_cast<HANDLE>(file.PeekOwnedHandle())) != FALSE, "FlushFileBuffers");
    }

    g_step = "bounded read";
    Check(ReadBoundedRelativeFile(root.PeekOwnedHandle(), u"sub/a\u6821.txt", 5) == "smoke", "content");

    g_step = "identity";
    {
        OwnedHandle file = OpenRelativeNtFile(root.PeekOwnedHandle(), u"sub\\a\u6821.txt", 0x00100080, 7, pf::kNtFileOpen,
            pf::kNtSynchronousIoNonAlert, 0x80);
        const FileIdentity identity = QueryMutationObjectIdentity(file.PeekOwnedHandle());
        Check(!identity.directory && identity.numberOfLinks == 1, "identity fields");
        Check(FinalHelperPath(file.PeekOwnedHandle()).rfind(u"\\\\?\\", 0) == 0, "final path prefix");
    }

    g_step = "hard link refused";
    const std::wstring original = folder + L"\\sub\\a\u6821.txt";
    Check(CreateHardLinkW((folder + L"\\twice.txt").c_str(), original.c_str(), nullptr) != FALSE, "CreateHardLinkW");
    try {
        OpenRelativeNtFile(root.PeekOwnedHandle(), u"twice.txt", 0x00100080, 7, pf::kNtFileOpen, 0x20, 0x80);
        Check(false, "a hard-linked file opened");
    } catch (const WindowsTransactionJournalError& error) {
        Check(std::string(error.what()) == "hard-linked mutation object rejected", "hard link message");
    }
    DeleteFileW((folder + L"\\twice.txt").c_str());

    g_step = "rename and delete by handle";
    {
        OwnedHandle file = OpenRelativeNtFile(root.PeekOwnedHandle(), u"sub\\a\u6821.txt", DELETE | SYNCHRONIZE | 0x80, 7,
            pf::kNtFileOpen, 0x20, 0x80);
        RenameByHandle(file.PeekOwnedHandle(), sub.PeekOwnedHandle(), u"b.txt", false);
        Check(RelativeFileExists(root.PeekOwnedHandle(), u"sub\\b.txt"), "renamed name exists");
        Check(!RelativeFileExists(root.PeekOwnedHandle(), u"sub\\a\u6821.txt"), "old name gone");
        DeleteByExactHandle(file.PeekOwnedHandle());
    }
    Check(!RelativeFileExists(root.PeekOwnedHandle(), u"sub\\b.txt"), "deleted");
    FlushContainingDirectory(sub.PeekOwnedHandle());
    sub.CloseOwnedHandle();
    root.CloseOwnedHandle();
    RemoveDirectoryW((folder + L"\\sub").c_str());
    RemoveDirectoryW(folder.c_str());
}

void RunRegistry()
{
    g_step = "registry raw";
    platform::HelperPlatform& os = platform::CurrentPlatform();
    PlatformHandle key = platform::kInvalidHandleValue;
    std::uint32_t disposition = 0;
    const std::u16string path = u"SOFTWARE\\Palisor\\SmokeTest";
    Check(os.regCreateKeyEx(platform::RegistryHive::CurrentUser, path, 0, KEY_ALL_ACCESS, {}, key, disposition) == 0,
        "RegCreateKeyExW");
    const std::uint8_t data[] = {'{', '}'};
    Check(os.regSetValueEx(key, u"Record", REG_BINARY, data, 2) == 0 && os.regFlushKey(key) == 0, "RegSetValueExW");
    std::uint32_t type = 0;
    std::uint32_t size = 0;
    Check(os.regQueryValueEx(key, u"record", type, nullptr, size) == 0 && type == REG_BINARY && size == 2, "query size");
    os.regCloseKey(key);
    RegDeleteTreeW(HKEY_CURRENT_USER, L"SOFTWARE\\Palisor\\SmokeTest");

    g_step = "endpoint key";
    OpenedEndpointKey probe = OpenEndpointKeyForSmoke();
    const auto descriptor = os.getSecurityInfo(probe.key.handle(), true);
    Check(descriptor && descriptor->owner && descriptor->dacl && !descriptor->native.empty(), "key descriptor read back");
    const bool protectedKey = descriptor->control && (*descriptor->control & platform::kSeDaclProtected);
    if (protectedKey) {
        // Windows applies the creation descriptor: the check passes on it.
        CheckEndpointKeyDacl(probe.key.handle());
    } else {
        // Wine ignores descriptors given at creation; the check must refuse its default one.
        std::string refusal;
        try {
            CheckEndpointKeyDacl(probe.key.handle());
        } catch (const WindowsProtectedHelperLocatorError& error) {
            refusal = error.what();
        }
        Check(refusal == "protected helper locator owner or DACL is invalid", "unprotected key refused");
    }

    g_step = "endpoint record value";
    HelperEndpointRecord record;
    record.policyId = "zota.qx.policy";
    record.packageId = "zota.qx";
    record.helperServiceId = "zota.qx.helper";
    record.helperPath = u"\\\\?\\C:\\Program Files\\Palisor\\quenlo.exe";
    record.policyPath = u"\\\\?\\C:\\Program Files\\Palisor\\palisor_helper_policy.json";
    record.helperSha256 = std::string(64, 'a');
    record.policySha256 = std::string(64, 'b');
    Check(!ReadEndpointRecordValue(probe.key.handle()), "no record before the write");
    WriteEndpointRecordValue(probe.key.handle(), record);
    const auto stored = ReadEndpointRecordValue(probe.key.handle());
    Check(stored && stored->Equals(record), "record read back");
    probe.key = EndpointKey();
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Palisor\\SmokeTest");
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    std::string result = "ok";
    try {
        RunFiles();
        RunRegistry();
    } catch (const std::exception& error) {
        result = "fail: " + g_step + ": " + error.what() + " (last error " + std::to_string(GetLastError()) + ")";
    }
    if (argc > 1) {
        if (FILE* out = _wfopen(argv[1], L"wb")) {
            std::fputs(result.c_str(), out);
            std::fclose(out);
        }
    }
    return result == "ok" ? 0 : 1;
}
