#pragma once

// The runtime contract vocabulary that the helper and the updater plug-in share: text patterns,
// wire text forms, closed value sets and the two strategy relation tables.
//
// Everything here is constant data built at compile time, so it is ready before main and safe to
// read from any thread. Nothing throws: every test answers true or false and the caller picks its
// own failure code.
//
// The patterns are written down in their ECMAScript form (`source`) because that text is the
// contract; the matching itself is hand-written and accepts exactly the same texts. Outside input
// never reaches std::regex. Note that ECMAScript `$` (without the multiline flag) matches only at
// the very end, so a text with a trailing line feed fails every pattern, as it does here.

#include <cstddef>
#include <span>
#include <string_view>

namespace palisor::runtime::internal {

struct TextPattern {
    std::string_view name;
    std::string_view source;
    bool (*matcher)(std::string_view text);

    // True when the whole text matches (for DrivePrefixPattern: when a match begins at the first
    // character).
    bool matches(std::string_view text) const { return matcher(text); }
};

bool MatchContractIdentifierPattern(std::string_view text);
bool MatchPolicyIdentifierPattern(std::string_view text);
bool MatchSha256HexPattern(std::string_view text);
bool MatchUuidV4Pattern(std::string_view text);
bool MatchReleaseKeyIdPattern(std::string_view text);
bool MatchDrivePrefixPattern(std::string_view text);
bool MatchDriveRootPattern(std::string_view text);

inline constexpr TextPattern ContractIdentifierPattern{
    "ContractIdentifierPattern", "^[a-z0-9](?:[a-z0-9._-]{0,126}[a-z0-9])?$", &MatchContractIdentifierPattern};
inline constexpr TextPattern PolicyIdentifierPattern{
    "PolicyIdentifierPattern", "^[a-z0-9](?:[a-z0-9._-]{1,126}[a-z0-9])?$", &MatchPolicyIdentifierPattern};
inline constexpr TextPattern Sha256HexPattern{"Sha256HexPattern", "^[0-9a-f]{64}$", &MatchSha256HexPattern};
inline constexpr TextPattern UuidV4Pattern{
    "UuidV4Pattern", "^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$", &MatchUuidV4Pattern};
inline constexpr TextPattern ReleaseKeyIdPattern{
    "ReleaseKeyIdPattern", "^[A-Za-z0-9._-]{1,128}$", &MatchReleaseKeyIdPattern};
inline constexpr TextPattern DrivePrefixPattern{"DrivePrefixPattern", "^[A-Za-z]:[\\\\/]", &MatchDrivePrefixPattern};
inline constexpr TextPattern DriveRootPattern{"DriveRootPattern", "^[A-Za-z]:[\\\\/]?$", &MatchDriveRootPattern};

inline constexpr TextPattern kAllTextPatterns[] = {ContractIdentifierPattern, PolicyIdentifierPattern,
    Sha256HexPattern, UuidV4Pattern, ReleaseKeyIdPattern, DrivePrefixPattern, DriveRootPattern};

// Wire text forms, checked byte by byte by the message readers and writers.
bool IsWireTransactionId(std::string_view text);
bool IsContractIdentifier(std::string_view text);
bool IsRandomTokenText(std::string_view text);
bool IsSha256Text(std::string_view text);
// 1 to `maximumScalars` code points of strict UTF-8, not made only of tab, LF, CR and space.
bool IsNonBlankText(std::string_view text, std::size_t maximumScalars);

// A closed set of texts, compared byte for byte and case-sensitively.
class ClosedValueSet {
public:
    template <std::size_t N>
    constexpr ClosedValueSet(const std::string_view (&values)[N]) : m_values(values, N)
    {
    }

    bool contains(std::string_view text) const;
    std::span<const std::string_view> values() const { return m_values; }

private:
    std::span<const std::string_view> m_values;
};

namespace contract_values {
inline constexpr std::string_view kTransactionRecordState[] = {"preparing", "prepared", "commitAccepted",
    "cancelling", "completedCleanupPending", "rolledBackCleanupPending", "completed", "rolledBack",
    "manualActionRequired"};
inline constexpr std::string_view kRelaunchState[] = {
    "notRequested", "launchPending", "launchAttempting", "launched", "launchFailed"};
inline constexpr std::string_view kResolverClaimState[] = {"claimed", "consumed"};
inline constexpr std::string_view kJournalState[] = {"prepared", "backupCreated", "targetActivated",
    "managerStarted", "verificationPending", "completed", "rolledBack", "manualActionRequired"};
inline constexpr std::string_view kNativeInstallResultCode[] = {"helperUnavailable", "helperTrustFailure",
    "authorizationDenied", "targetValidationFailure", "stageProvenanceFailure", "transactionBusy",
    "journalCorrupt", "recoveryRequired", "rolledBack", "externalManagerPending", "manualActionRequired",
    "packageManagerFailure", "relaunchFailure", "completed"};
inline constexpr std::string_view kVerifiedOutcome[] = {"oldTarget", "newTarget", "none"};
inline constexpr std::string_view kSignerKind[] = {"appleDesignatedRequirement", "authenticodePublisher", "sha256"};
inline constexpr std::string_view kInstallStrategy[] = {"directoryReplace", "singleFileReplace",
    "verifiedInstallerHandoff", "systemPackageTransaction", "externalManagedRefresh"};
inline constexpr std::string_view kInstallProvider[] = {
    "platformDirectory", "platformFile", "macosInstaller", "windowsInno", "apt", "dnf", "flatpak", "snap"};
inline constexpr std::string_view kTargetClass[] = {"sameUserWritable", "applicationBundle",
    "applicationDirectory", "singleExecutable", "protectedApplication", "systemPackage", "externalManaged"};
inline constexpr std::string_view kDiagnosticsDestinationKind[] = {"platformLog", "inheritedStream"};
inline constexpr std::string_view kCommandOperation[] = {"commitAfterExit", "cancelReservation"};
inline constexpr std::string_view kHelperPolicyFieldSet[] = {"policyVersion", "policyId",
    "applicationPackageId", "helperServiceId", "allowedApplicationSigner", "allowedHelperSigner",
    "allowedTargetClasses", "allowedInstallRoots", "releaseRootPublicKeys", "allowedStrategies",
    "minimumHelperProtocolVersion"};

inline constexpr std::string_view kDirectoryReplaceProviders[] = {"platformDirectory"};
inline constexpr std::string_view kSingleFileReplaceProviders[] = {"platformFile"};
inline constexpr std::string_view kInstallerHandoffProviders[] = {"macosInstaller", "windowsInno"};
inline constexpr std::string_view kSystemPackageProviders[] = {"apt", "dnf"};
inline constexpr std::string_view kExternalManagedProviders[] = {"flatpak", "snap"};

inline constexpr std::string_view kDirectoryReplaceClasses[] = {
    "sameUserWritable", "applicationBundle", "applicationDirectory", "protectedApplication"};
inline constexpr std::string_view kSingleFileReplaceClasses[] = {"singleExecutable"};
inline constexpr std::string_view kInstallerHandoffClasses[] = {
    "applicationBundle", "applicationDirectory", "protectedApplication"};
inline constexpr std::string_view kSystemPackageClasses[] = {"systemPackage"};
inline constexpr std::string_view kExternalManagedClasses[] = {"externalManaged"};
}  // namespace contract_values

inline constexpr ClosedValueSet TransactionRecordState{contract_values::kTransactionRecordState};
inline constexpr ClosedValueSet RelaunchState{contract_values::kRelaunchState};
inline constexpr ClosedValueSet ResolverClaimState{contract_values::kResolverClaimState};
inline constexpr ClosedValueSet JournalState{contract_values::kJournalState};
inline constexpr ClosedValueSet NativeInstallResultCode{contract_values::kNativeInstallResultCode};
inline constexpr ClosedValueSet VerifiedOutcome{contract_values::kVerifiedOutcome};
inline constexpr ClosedValueSet SignerKind{contract_values::kSignerKind};
inline constexpr ClosedValueSet InstallStrategy{contract_values::kInstallStrategy};
inline constexpr ClosedValueSet InstallProvider{contract_values::kInstallProvider};
inline constexpr ClosedValueSet TargetClass{contract_values::kTargetClass};
inline constexpr ClosedValueSet DiagnosticsDestinationKind{contract_values::kDiagnosticsDestinationKind};
inline constexpr ClosedValueSet CommandOperation{contract_values::kCommandOperation};
inline constexpr ClosedValueSet HelperPolicyFieldSet{contract_values::kHelperPolicyFieldSet};

struct StrategyRelationRow {
    std::string_view strategy;
    ClosedValueSet values;
};

// One row per strategy; a strategy outside the rows has none.
class StrategyRelationTable {
public:
    template <std::size_t N>
    constexpr StrategyRelationTable(const StrategyRelationRow (&rows)[N]) : m_rows(rows, N)
    {
    }

    // The strategy's set, or nullptr when it has no row.
    const ClosedValueSet* find(std::string_view strategy) const;
    // False also when the strategy has no row.
    bool allows(std::string_view strategy, std::string_view value) const;
    std::span<const StrategyRelationRow> rows() const { return m_rows; }

private:
    std::span<const StrategyRelationRow> m_rows;
};

namespace contract_values {
inline constexpr StrategyRelationRow kStrategyProviderRows[] = {
    {"directoryReplace", ClosedValueSet{kDirectoryReplaceProviders}},
    {"singleFileReplace", ClosedValueSet{kSingleFileReplaceProviders}},
    {"verifiedInstallerHandoff", ClosedValueSet{kInstallerHandoffProviders}},
    {"systemPackageTransaction", ClosedValueSet{kSystemPackageProviders}},
    {"externalManagedRefresh", ClosedValueSet{kExternalManagedProviders}},
};
inline constexpr StrategyRelationRow kStrategyTargetClassRows[] = {
    {"directoryReplace", ClosedValueSet{kDirectoryReplaceClasses}},
    {"singleFileReplace", ClosedValueSet{kSingleFileReplaceClasses}},
    {"verifiedInstallerHandoff", ClosedValueSet{kInstallerHandoffClasses}},
    {"systemPackageTransaction", ClosedValueSet{kSystemPackageClasses}},
    {"externalManagedRefresh", ClosedValueSet{kExternalManagedClasses}},
};
}  // namespace contract_values

inline constexpr StrategyRelationTable StrategyProviderTable{contract_values::kStrategyProviderRows};
inline constexpr StrategyRelationTable StrategyTargetClassTable{contract_values::kStrategyTargetClassRows};

}  // namespace palisor::runtime::internal
