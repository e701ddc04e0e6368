/*
 * Turns the text of a helper policy into a HelperPolicyDocument, or throws the code of the first
 * rule it breaks. ParseHelperPolicy wraps parseDocument, which parses the text, checks the set of
 * members, reads the fields one after another, compares some of them with each other and finally
 * derives the canonical text and its digest. requireMembers runs on an object before its members
 * are read, so the later lookups with at() cannot miss. The order of the checks decides which code
 * a document with several faults gets, so moving a check changes visible results.
 */
#include "install_helper/json/helper_policy_document.h"

#include "install_helper/common/base64_alphabet.h"
#include "install_helper/common/runtime_contract.h"
#include "install_helper/common/sha256.h"
#include "install_helper/json/canonical_json_writer.h"
#include "install_helper/json/strict_json_reader.h"

#include <algorithm>

namespace palisor::runtime::internal {

namespace {

// The checks rely on this not returning: code after a failed condition assumes that the condition
// was false.
[[noreturn]] void failPolicy(const std::string& code) { throw HelperPolicyError(code); }

std::string joinPath(std::string_view prefix, std::string_view name)
{
    return std::string(prefix) + "." + std::string(name);
}

// `names` must be in ascending byte order: every missing member is reported before any unknown
// one, each time the first in byte order.
void requireMembers(const JsonObject& members, std::initializer_list<std::string_view> names, std::string_view prefix)
{
    // The document itself has an empty prefix and gives a bare name such as policyId; a nested
    // object gives allowedHelperSigner.value.
    const auto pathOf = [&](std::string_view name) {
        return prefix.empty() ? std::string(name) : joinPath(prefix, name);
    };
    for (std::string_view name : names) {
        if (members.find(name) == members.end())
            failPolicy("missingField:" + pathOf(name));
    }
    for (const auto& entry : members) {
        if (std::find(names.begin(), names.end(), entry.first) == names.end())
            failPolicy("unknownField:" + pathOf(entry.first));
    }
}

bool isBlank(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return IsJsonWhiteSpace(c); });
}

// Kept as written, never trimmed.
std::string readNonBlankString(const JsonValue& value, const std::string& path)
{
    // A value of another JSON type throws JsonError here, which ParseHelperPolicy turns into
    // invalidPolicyJson.
    const std::string& text = value.AsString();
    if (isBlank(text))  // an empty text is blank too
        failPolicy("invalidString:" + path);
    return text;
}

std::string readIdentifier(const JsonObject& document, std::string_view name)
{
    // The blank check comes first, so an empty identifier is reported as invalidString and not as
    // invalidIdentifier.
    std::string text = readNonBlankString(document.at(std::string(name)), std::string(name));
    if (!PolicyIdentifierPattern.matches(text))
        failPolicy("invalidIdentifier:" + std::string(name));
    return text;
}

bool hasWildcard(std::string_view text) { return text.find_first_of("*?") != std::string_view::npos; }

PolicySigner readSigner(const JsonObject& document, std::string_view name)
{
    const JsonObject& members = document.at(std::string(name)).AsObject();
    requireMembers(members, {"kind", "value"}, name);
    PolicySigner signer;
    signer.kind = readNonBlankString(members.at("kind"), joinPath(name, "kind"));
    signer.value = readNonBlankString(members.at("value"), joinPath(name, "value"));
    if (!SignerKind.contains(signer.kind))
        failPolicy("invalidSigner");
    // Applies to both signers and whatever the kind. It runs before the digest check, so a sha256
    // value that holds a star gives wildcardSigner.
    if (hasWildcard(signer.value))
        failPolicy("wildcardSigner");
    if (signer.kind == "sha256" && !Sha256HexPattern.matches(signer.value))
        failPolicy("invalidSigner");
    return signer;
}

// Array items as strings, an empty one refused with the member's path.
std::vector<std::string> readStringItems(const JsonObject& document, std::string_view name)
{
    std::vector<std::string> items;
    // The whole list is read before the caller looks at a single item, so an empty string late in
    // the list wins over an unknown or repeated item before it. Only the empty text is refused
    // here; one made of spaces goes on to the caller's own checks.
    for (const JsonValue& item : document.at(std::string(name)).AsArray()) {
        if (item.AsString().empty())
            failPolicy("invalidString:" + std::string(name));
        items.push_back(item.text);
    }
    return items;
}

void checkInstallRoot(std::string_view root)
{
    // The root must not be empty, because front() below needs a character; readStringItems has
    // already refused empty items. This check also stands before the relative one so that a bare
    // drive such as C: gets the code for a whole file system.
    if (root == "/" || DriveRootPattern.matches(root))
        failPolicy("rootFilesystemAuthorization");
    if (root.front() != '/' && !DrivePrefixPattern.matches(root))
        failPolicy("relativeInstallRoot");
    if (hasWildcard(root))
        failPolicy("invalidInstallRoot");
    std::size_t begin = 0;
    // Walks the components between separators, taking both slash and backslash as one whatever the
    // style of the root. For "/opt/zota/." (size 11) the last round has begin 10 and end 11, finds
    // "." and refuses it. Empty components from doubled or trailing separators pass. When no
    // separator is left, end is the size, so begin becomes size + 1 and the loop ends.
    while (begin <= root.size()) {
        const std::size_t end = std::min(root.find_first_of("\\/", begin), root.size());
        const std::string_view component = root.substr(begin, end - begin);
        if (component == "." || component == "..")
            failPolicy("invalidInstallRoot");
        begin = end + 1;
    }
}

// 32 bytes in standard padded base64: 43 alphabet characters, "=", and the two unused bits zero.
bool isEd25519KeyBase64(std::string_view text)
{
    // The size is tested first, which makes the fixed indexes 42 and 43 valid.
    if (text.size() != 44 || text[43] != '=')
        return false;
    for (std::size_t i = 0; i < 43; ++i) {
        if (Base64AlphabetValue(text[i]) < 0)
            return false;
    }
    // 43 characters carry 258 bits, two more than the key, so the last value must be a multiple of
    // 4: "o" is 40 and passes, "B" is 1 and does not.
    return Base64AlphabetValue(text[42]) % 4 == 0;
}

std::vector<ReleaseRootPublicKey> readReleaseRootKeys(const JsonObject& document)
{
    constexpr std::string_view prefix = "releaseRootPublicKeys";
    const JsonArray& items = document.at(std::string(prefix)).AsArray();
    if (items.empty())
        failPolicy("emptyReleaseRootPublicKeys");
    std::vector<ReleaseRootPublicKey> keys;
    for (const JsonValue& item : items) {
        const JsonObject& members = item.AsObject();
        requireMembers(members, {"algorithm", "keyId", "publicKeyBase64"}, prefix);
        ReleaseRootPublicKey key;
        key.keyId = readNonBlankString(members.at("keyId"), joinPath(prefix, "keyId"));
        if (!ReleaseKeyIdPattern.matches(key.keyId))
            failPolicy("invalidReleaseKeyId");
        // Compares ids only, and before the algorithm and key text of the current item are read,
        // so a repeated id is reported ahead of faults in those.
        for (const ReleaseRootPublicKey& earlier : keys) {
            if (earlier.keyId == key.keyId)
                failPolicy("duplicateReleaseKeyId");
        }
        key.algorithm = readNonBlankString(members.at("algorithm"), joinPath(prefix, "algorithm"));
        if (key.algorithm != "ed25519")
            failPolicy("invalidReleaseKeyAlgorithm");
        // The type is tested by hand because AsString would end as invalidPolicyJson; this member
        // has a code of its own.
        const JsonValue& publicKey = members.at("publicKeyBase64");
        if (publicKey.kind != JsonKind::String)
            failPolicy("invalidType:releaseRootPublicKeys.publicKeyBase64");
        // The code covers every malformed key text, not just an empty one.
        if (!isEd25519KeyBase64(publicKey.text))
            failPolicy("emptyReleaseRootPublicKey");
        key.publicKeyBase64 = publicKey.text;
        keys.push_back(std::move(key));
    }
    return keys;
}

std::vector<AllowedStrategy> readAllowedStrategies(const JsonObject& document)
{
    constexpr std::string_view prefix = "allowedStrategies";
    const JsonArray& items = document.at(std::string(prefix)).AsArray();
    if (items.empty())
        failPolicy("emptyAllowedStrategies");
    std::vector<AllowedStrategy> strategies;
    for (const JsonValue& item : items) {
        const JsonObject& members = item.AsObject();
        requireMembers(members, {"provider", "strategy"}, prefix);
        AllowedStrategy allowed;
        allowed.strategy = readNonBlankString(members.at("strategy"), joinPath(prefix, "strategy"));
        if (StrategyProviderTable.find(allowed.strategy) == nullptr)
            failPolicy("unknownStrategy");
        allowed.provider = readNonBlankString(members.at("provider"), joinPath(prefix, "provider"));
        if (!StrategyProviderTable.allows(allowed.strategy, allowed.provider))
            failPolicy("strategyProviderMismatch");
        // Only the same pair counts as a repeat: one strategy may be listed again with another
        // provider that the table allows for it.
        for (const AllowedStrategy& earlier : strategies) {
            if (earlier.strategy == allowed.strategy && earlier.provider == allowed.provider)
                failPolicy("duplicateAllowedStrategy");
        }
        strategies.push_back(std::move(allowed));
    }
    return strategies;
}

HelperPolicyDocument parseDocument(
    std::string_view policyText, std::string_view expectedPackageId, std::int64_t minimumPolicyVersion)
{
    const JsonValue root = ParseStrictJson(policyText);
    const JsonObject& document = root.AsObject();
    // Every member is mandatory and no other is allowed. A new one has to be inserted at its place
    // in byte order, since requireMembers reports the first missing name in list order.
    requireMembers(document,
        {"allowedApplicationSigner", "allowedHelperSigner", "allowedInstallRoots", "allowedStrategies",
            "allowedTargetClasses", "applicationPackageId", "helperServiceId", "minimumHelperProtocolVersion",
            "policyId", "policyVersion", "releaseRootPublicKeys"},
        {});

    HelperPolicyDocument result;
    result.policyVersion = document.at("policyVersion").AsInteger();
    if (result.policyVersion < 1)
        failPolicy("invalidInteger:policyVersion");
    // A version equal to the minimum passes: with version 3, a minimum of 3 is accepted and 4 is a
    // rollback.
    if (result.policyVersion < minimumPolicyVersion)
        failPolicy("policyRollback");

    result.policyId = readIdentifier(document, "policyId");
    result.applicationPackageId = readIdentifier(document, "applicationPackageId");
    if (result.applicationPackageId != expectedPackageId)
        failPolicy("applicationPackageIdMismatch");
    result.helperServiceId = readIdentifier(document, "helperServiceId");

    result.allowedApplicationSigner = readSigner(document, "allowedApplicationSigner");
    result.allowedHelperSigner = readSigner(document, "allowedHelperSigner");

    if (document.at("allowedTargetClasses").AsArray().empty())
        failPolicy("invalidArray:allowedTargetClasses");
    result.allowedTargetClasses = readStringItems(document, "allowedTargetClasses");
    for (auto it = result.allowedTargetClasses.begin(); it != result.allowedTargetClasses.end(); ++it) {
        if (!TargetClass.contains(*it))
            failPolicy("unknownTargetClass");
        // Searches only the items before the current one; find returns its end, which is the
        // current item, when there is no earlier equal.
        if (std::find(result.allowedTargetClasses.begin(), it, *it) != it)
            failPolicy("duplicateTargetClass");
    }

    result.allowedInstallRoots = readStringItems(document, "allowedInstallRoots");
    for (auto it = result.allowedInstallRoots.begin(); it != result.allowedInstallRoots.end(); ++it) {
        checkInstallRoot(*it);
        // Compares exact bytes, so C:\Apps and c:\apps are two different roots.
        if (std::find(result.allowedInstallRoots.begin(), it, *it) != it)
            failPolicy("duplicateInstallRoot");
    }

    result.releaseRootPublicKeys = readReleaseRootKeys(document);
    result.allowedStrategies = readAllowedStrategies(document);

    result.minimumHelperProtocolVersion = document.at("minimumHelperProtocolVersion").AsInteger();
    if (result.minimumHelperProtocolVersion < 1)
        failPolicy("invalidInteger:minimumHelperProtocolVersion");

    // The list of roots may be empty, unlike the classes and strategies, but then the policy may
    // name only the class sameUserWritable and the two replace strategies. Both other lists are
    // known to hold items by now, so neither all_of is true merely for want of items.
    if (result.allowedInstallRoots.empty()) {
        const bool sameUserOnly = std::all_of(result.allowedTargetClasses.begin(),
            result.allowedTargetClasses.end(), [](const std::string& c) { return c == "sameUserWritable"; });
        const bool replaceOnly = std::all_of(result.allowedStrategies.begin(), result.allowedStrategies.end(),
            [](const AllowedStrategy& s) {
                return s.strategy == "directoryReplace" || s.strategy == "singleFileReplace";
            });
        if (!sameUserOnly || !replaceOnly)
            failPolicy("portablePolicyRequestsElevation");
    }

    // Written from the parsed value and not from policyText, so white space and member order in
    // the input do not affect the digest.
    result.canonicalText = SerializeCanonicalJson(root);
    result.policySha256 = Sha256Hex(result.canonicalText);
    return result;
}

}  // namespace

HelperPolicyDocument ParseHelperPolicy(
    std::string_view policyText, std::string_view expectedPackageId, std::int64_t minimumPolicyVersion)
{
    // Only JSON faults are translated. A HelperPolicyError from the checks leaves with its own
    // code, and other exceptions pass through unchanged.
    try {
        return parseDocument(policyText, expectedPackageId, minimumPolicyVersion);
    } catch (const JsonError&) {
        throw HelperPolicyError("invalidPolicyJson");
    }
}

}  // namespace palisor::runtime::internal
