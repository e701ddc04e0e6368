#include "install_helper/portable/portable_transaction_locator.h"

#include "install_helper/common/runtime_contract.h"
#include "install_helper/files/relative_file_operations.h"
#include "install_helper/json/canonical_json_writer.h"
#include "install_helper/json/strict_json_reader.h"
#include "install_helper/platform/helper_platform.h"
#include "install_helper/portable/exact_user_storage.h"
#include "install_helper/portable/portable_index_text.h"
#include "install_helper/trust/windows_path.h"

namespace palisor::helper {

namespace rt = palisor::runtime::internal;

namespace {

const std::u16string_view kLocatorCurrent = u"locator.json";
const std::u16string_view kLocatorCandidate = u"locator.next";

// The locator is written once, so its pair never moves forward to other bytes.
WindowsPortableValidPairDecision SameBytesOnly(std::string_view current, std::string_view successor)
{
    return current == successor ? WindowsPortableValidPairDecision::Forward : WindowsPortableValidPairDecision::NotForward;
}

class NoLocatorFaults final : public WindowsPortableTransactionStoreFaultInjector {
public:
    void OnFaultPoint(std::uint32_t) override {}
};

}  // namespace

void CheckTransactionLocatorAuthority(const TransactionLocator& locator)
{
    if (locator.schemaVersion != 1 || !rt::MatchUuidV4Pattern(locator.transactionId) ||
        !rt::MatchSha256HexPattern(locator.indexBindingSha256) || !rt::MatchContractIdentifierPattern(locator.policyId) ||
        !rt::MatchContractIdentifierPattern(locator.packageId) || !rt::MatchSha256HexPattern(locator.helperSha256) ||
        !rt::MatchSha256HexPattern(locator.policySha256))
        ThrowPortableIndexError("portable transaction locator authority is invalid");
}

std::string SerializeTransactionLocator(const TransactionLocator& locator)
{
    CheckTransactionLocatorAuthority(locator);
    auto text = [](const std::string& value) { return rt::JsonValue::MakeString(value); };
    return rt::SerializeCanonicalJson(rt::JsonValue::MakeObject({
        {"schemaVersion", rt::JsonValue::MakeInteger(locator.schemaVersion)},
        {"transactionId", text(locator.transactionId)},
        {"indexBindingSha256", text(locator.indexBindingSha256)},
        {"policyId", text(locator.policyId)},
        {"packageId", text(locator.packageId)},
        {"helperSha256", text(locator.helperSha256)},
        {"policySha256", text(locator.policySha256)},
    }));
}

TransactionLocator ParseTransactionLocator(std::string_view text)
{
    try {
        const rt::JsonValue document = rt::ParseStrictJson(text);
        if (rt::SerializeCanonicalJson(document) != text || document.AsObject().size() != 7)
            throw std::runtime_error("not the locator's form");
        TransactionLocator locator;
        locator.schemaVersion = document.At("schemaVersion").AsInteger();
        locator.transactionId = document.At("transactionId").AsString();
        locator.indexBindingSha256 = document.At("indexBindingSha256").AsString();
        locator.policyId = document.At("policyId").AsString();
        locator.packageId = document.At("packageId").AsString();
        locator.helperSha256 = document.At("helperSha256").AsString();
        locator.policySha256 = document.At("policySha256").AsString();
        if (SerializeTransactionLocator(locator) != text)
            throw std::runtime_error("not the locator's form");
        return locator;
    } catch (const std::exception&) {
        ThrowPortableIndexError("portable transaction locator is invalid");
    }
}

std::string PortableEndpointBindingSha256(const TransactionLocator& locator, std::u16string_view userSid)
{
    std::string material = "portable-recovery-host-v1\n";
    for (const std::string* part : {&locator.policyId, &locator.packageId, &locator.helperSha256, &locator.policySha256}) {
        material += *part;
        material += '\n';
    }
    material += WideToUtf8(userSid);
    return IndexSha256Hex(material);
}

PortableStableEndpoint ResolvePortableStableEndpoint(
    const TransactionLocator& locator, std::u16string_view userSid, std::u16string_view localAppDataRoot)
{
    CheckTransactionLocatorAuthority(locator);
    if (userSid.empty() || !IsAbsoluteWindowsPath(localAppDataRoot) ||
        !IsSamePath(localAppDataRoot, LexicallyNormalWindowsPath(localAppDataRoot)))
        ThrowPortableIndexError("portable transaction stable endpoint root is invalid");
    PortableStableEndpoint endpoint;
    endpoint.locator = locator;
    endpoint.userSid = userSid;
    endpoint.localAppDataRoot = localAppDataRoot;
    endpoint.endpointDirectory = JoinWindowsPath(JoinWindowsPath(JoinWindowsPath(localAppDataRoot, kRecoveryHostFolderName),
                                                     Utf8ToWide(PortableEndpointBindingSha256(locator, userSid))),
        Utf8ToWide(locator.helperSha256));
    endpoint.stableHelperPath = JoinWindowsPath(endpoint.endpointDirectory, kStableHelperName);
    endpoint.stablePolicyPath = JoinWindowsPath(endpoint.endpointDirectory, kStablePolicyName);
    return endpoint;
}

TransactionLocator BuildTransactionLocator(
    const std::string& transactionId, const HelperPolicy& policy, const PortableRecoverySource& source)
{
    TransactionLocator locator;
    locator.schemaVersion = 1;
    locator.transactionId = transactionId;
    locator.indexBindingSha256 = IndexBindingSha256(policy);
    locator.policyId = policy.policyId;
    locator.packageId = policy.applicationPackageId;
    locator.helperSha256 = source.helperSha256;
    locator.policySha256 = source.policySha256;
    CheckTransactionLocatorAuthority(locator);
    const PortableStableEndpoint endpoint = ResolvePortableStableEndpoint(locator, source.userSid, source.localAppDataRoot);
    if (!policy.portable || source.kind != 1 || source.policyId != locator.policyId ||
        source.applicationPackageId != locator.packageId || source.helperSha256 != policy.helperSha256 ||
        source.endpointBinding != PortableEndpointBindingSha256(locator, source.userSid) ||
        !IsSamePath(source.endpointDirectory, endpoint.endpointDirectory) ||
        !IsSamePath(source.stableHelperPath, endpoint.stableHelperPath) ||
        !IsSamePath(source.stablePolicyPath, endpoint.stablePolicyPath))
        ThrowPortableIndexError("portable transaction locator endpoint binding changed");
    return locator;
}

void EnsureTransactionLocator(const std::string& transactionId, const HelperPolicy& policy,
    const PortableRecoverySource& source, PlatformHandle callerProcess)
{
    const TransactionLocator locator = BuildTransactionLocator(transactionId, policy, source);
    const SidBytes userSid = ProcessUserSid(platform::CurrentPlatform().currentProcess());
    std::u16string userSidText;
    if (!SidTextOfBytes(userSid, userSidText))
        ThrowPortableIndexError("user SID conversion failed");
    RequireCallerIsCurrentUser(callerProcess, userSid);
    std::u16string localAppDataPath;
    const OwnedHandle localAppData = OpenLocalAppDataRoot(&localAppDataPath);
    if (source.userSid != userSidText || !IsSamePath(source.localAppDataRoot, localAppDataPath))
        ThrowPortableIndexError("portable transaction locator current-user root changed");

    const OwnedHandle indexRoot =
        OpenIndexDirectory(localAppData.PeekOwnedHandle(), kPortableIndexRootName, 3, userSid, userSidText, false);
    const OwnedHandle locators =
        OpenIndexDirectory(indexRoot.PeekOwnedHandle(), kTransactionLocatorsFolderName, 3, userSid, userSidText, false);
    const OwnedHandle folder =
        OpenIndexDirectory(locators.PeekOwnedHandle(), Utf8ToWide(transactionId), 3, userSid, userSidText, true);

    const DurableValidator validator = [&](std::string_view text) {
        if (ParseTransactionLocator(text).transactionId != transactionId)
            ThrowPortableIndexError("portable transaction locator ID changed");
    };
    const std::optional<std::string> stored = ReadDurablePair(folder.PeekOwnedHandle(), kLocatorCurrent, kLocatorCandidate,
        kTransactionLocatorByteLimit, userSid, validator, SameBytesOnly);
    const std::string text = SerializeTransactionLocator(locator);
    if (stored) {
        if (*stored != text)
            ThrowPortableIndexError("portable transaction locator immutable binding changed");
        return;
    }
    NoLocatorFaults faults;
    WriteDurablePair(folder.PeekOwnedHandle(), kLocatorCurrent, kLocatorCandidate, text, kTransactionLocatorByteLimit,
        userSid, userSidText, validator, SameBytesOnly, faults);
    FlushContainingDirectory(locators.PeekOwnedHandle());
}

}  // namespace palisor::helper
