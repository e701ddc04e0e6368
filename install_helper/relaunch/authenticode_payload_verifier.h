#pragma once

// The payload verifier: proves that a folder holds exactly the authorized payload. Verify seals the
// whole folder again, requires the transaction's seal digest, finds the application executable in
// it and proves the executable's signature, publisher, digest and file identity through its final
// path; the observed identity must equal the expected one field by field.
//
// While the verifier lives it keeps a handle on every object of the last folder it verified
// (sharing reading and deleting only), so nothing in it can be rewritten between the check and what
// its owner does next (the swap, the relaunch). Each Verify collects into a fresh list: a
// successful one replaces the retained set, a failed one leaves the earlier set as it was. Nothing
// is written. Failures are WindowsRelaunchError unless a lower layer's own error passes through.

#include "install_helper/files/owned_handle.h"
#include "install_helper/restage/payload_seal.h"
#include "install_helper/transaction/transaction_journal_record.h"

#include <string>
#include <string_view>

namespace palisor::helper {

class WindowsInstallPayloadVerifier {
public:
    virtual ~WindowsInstallPayloadVerifier() = default;
    // `parent` is the folder holding the payload folder `name`; returns what was observed.
    virtual ExpectedPayloadIdentity Verify(PlatformHandle parent, std::u16string_view name) = 0;
    virtual void ReleaseHandles() = 0;
};

class AuthenticodeWindowsPayloadVerifier final : public WindowsInstallPayloadVerifier {
public:
    explicit AuthenticodeWindowsPayloadVerifier(ExpectedPayloadIdentity expected) : m_expected(std::move(expected)) {}
    ~AuthenticodeWindowsPayloadVerifier() override;

    ExpectedPayloadIdentity Verify(PlatformHandle parent, std::u16string_view name) override;
    void ReleaseHandles() override;

    std::size_t RetainedHandleCount() const { return m_retained.size(); }

private:
    ExpectedPayloadIdentity m_expected;
    RetainedHandleList m_retained;
};

// Lower-case hexadecimal SHA-256 of an open file ("payload SHA-256 seek failed", "... read failed").
std::string PayloadFileSha256(PlatformHandle file);
// Strict conversions; an empty text is invalid ("invalid payload UTF-8" / "invalid payload UTF-16").
std::u16string PayloadUtf8ToWide(std::string_view text);
std::string PayloadWideToUtf8(std::u16string_view text);
// Non-empty, "/"-separated, no leading or trailing "/", no "\", ":" or NUL, and no component that is
// empty, "." or "..", or ends in "." or a space ("stage provenance path rejected").
void CheckExecutableRelativePath(std::string_view path);

// The final path of an open file as the system reports it without flags, when it fits a buffer of
// 32768 characters; empty otherwise.
std::u16string BoundedFinalPath(PlatformHandle file);

}  // namespace palisor::helper
