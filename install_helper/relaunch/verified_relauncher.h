#pragma once

// The verified relaunch: the application is started again only after its installed folder has
// been proved to be the authorized payload. The folder is opened through a pinned handle of its
// parent, the payload verifier re-seals it and keeps every object open, the executable's signature,
// publisher and digest are proved once more through its final path, event 1016 is written, and
// only then does the launcher get that final path. Nothing is launched after any failure. Whether
// a relaunch runs at all (at most once per transaction) is the callers' decision.

#include "install_helper/files/owned_handle.h"
#include "install_helper/relaunch/authenticode_payload_verifier.h"
#include "install_helper/relaunch/windows_process_launcher.h"
#include "install_helper/transaction/transaction_journal_record.h"

#include <string_view>

namespace palisor::helper {

// Opens a folder by path without following a reparse point, sharing everything ("application
// parent unavailable"); anything but a plain folder is "application parent is not authoritative".
OwnedHandle OpenApplicationParent(std::u16string_view path);

class VerifiedRelauncher {
public:
    // Verifier and launcher are not owned; they must outlive the relauncher.
    VerifiedRelauncher(ExpectedPayloadIdentity expected, WindowsInstallPayloadVerifier& verifier,
        WindowsProcessLauncher& launcher)
        : m_expected(std::move(expected)), m_verifier(verifier), m_launcher(launcher)
    {
    }

    // The verifier's handles on the folder stay open afterwards, until its owner releases them.
    void Relaunch(std::u16string_view folderPath);

private:
    ExpectedPayloadIdentity m_expected;
    WindowsInstallPayloadVerifier& m_verifier;
    WindowsProcessLauncher& m_launcher;
};

}  // namespace palisor::helper
