#pragma once

// The portable index's rules for its two documents, the persistent record and the resolver claim:
// whether a stored text is a valid document of this policy and transaction, and whether one
// content may follow another (a crash leftover is promoted only when it is valid and a forward
// successor; a write that would move a transaction backwards is refused). And whether the process
// asking for portable recovery is the transaction's own application.

#include "install_helper/trust/helper_policy.h"
#include "install_helper/trust/verified_file_identity.h"

#include <string>
#include <string_view>

namespace palisor::helper {

struct PortableRecordView {
    std::string fixedPart;  // canonical JSON of the 13 members no transition may change
    std::string recordState;
    std::string verifiedOutcome;
    std::string relaunchState;
};

struct PortableClaimView {
    std::string fixedPart;     // callerProcessId, callerProcessStartIdentity, schemaVersion, transactionId
    std::string resolverPart;  // claimNonce, resolverProcessId, resolverProcessStartIdentity
    std::string state;
};

// Raise "record is not canonical JSON", "record authority binding changed" or "record journal
// authority binding changed" (with the portable index prefix); JSON and journal errors pass on.
void ValidatePortableRecord(const HelperPolicy& policy, std::string_view transactionId, std::string_view text);
// "resolver claim is not canonical JSON" or "resolver claim authority binding changed".
void ValidatePortableResolverClaim(std::string_view transactionId, std::string_view text);

// Validate first, then copy the members.
PortableRecordView MakePortableRecordView(const HelperPolicy& policy, std::string_view transactionId, std::string_view text);
PortableClaimView MakePortableClaimView(std::string_view transactionId, std::string_view text);

bool IsForwardRelaunchTransition(std::string_view recordState, std::string_view from, std::string_view to);
bool IsForwardRecordTransition(const PortableRecordView& current, const PortableRecordView& candidate);
bool IsForwardClaimTransition(const PortableClaimView& current, const PortableClaimView& candidate);

// 0: the policy's own application signer; 1: the executable the transaction installed; 2: refused
// (also for any failure on the way).
int ClassifyPortableRecoveryCaller(const HelperPolicy& policy, std::string_view transactionId, std::string_view recordText,
    const VerifiedFileIdentity& caller, std::u16string_view callerImagePath, bool identityStillMatches);

}  // namespace palisor::helper
