/*
 * Turns the text of an install request into a NativeInstallRequestV1, or throws a
 * NativeInstallProtocolError that carries a short code, in many cases with the path of the field.
 * ParseInstallRequest checks UTF-8, strict JSON and canonical form in that order before
 * readRequest looks at a field. Each object has its set of names checked first and its values
 * after that, so the first failure decides the code. Values read early steer later checks: the
 * strategy limits provider and target class, and the caller must repeat the package id. Paths,
 * digests and process data are checked for form only and returned as claims.
 */
#include "install_helper/session/install_request.h"

#include "install_helper/common/runtime_contract.h"
#include "install_helper/common/strict_utf.h"
#include "install_helper/json/canonical_json_writer.h"
#include "install_helper/json/strict_json_reader.h"

#include <algorithm>
#include <limits>

namespace palisor::runtime::internal {

namespace {

[[noreturn]] void fail(const std::string& code) { throw NativeInstallProtocolError(code); }

// Gives null for an absent member, which the require and Read helpers turn into an error. The
// pointer reaches into the parsed tree and is good only while that tree lives.
const JsonValue* findMember(const JsonObject& object, std::string_view name)
{
    const auto found = object.find(name);
    return found == object.end() ? nullptr : &found->second;
}

// Absent and wrongly typed members share one code here. For required fields RequireFieldSet has
// already reported absence as missingField. The reference points into the parsed tree, so callers
// copy what they keep.
const std::string& requireString(const JsonValue* member, const std::string& path)
{
    if (member == nullptr || member->kind != JsonKind::String)
        fail("invalidType:" + path);
    return member->text;
}

const JsonObject& requireObject(const JsonValue* member, const std::string& path)
{
    if (member == nullptr || member->kind != JsonKind::Object)
        fail("invalidType:" + path);
    return member->members;
}

// Spelled out as ranges because the library's isalpha depends on the locale and is undefined for
// negative char values, which bytes of non-ASCII text can have.
bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Accepts 1 to 128 characters. Counting bytes is enough, as the accepted characters are all ASCII.
bool isKeyIdText(std::string_view text)
{
    if (text.empty() || text.size() > 128)
        return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return isAsciiLetter(c) || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    });
}

// 64 bytes in standard padded base64: 86 alphabet characters and "==".
bool isSignatureBase64(std::string_view text)
{
    // 63 of the 64 bytes fill 84 characters, and the last byte takes two more plus the padding: 84
    // + 2 + 2 = 88. The length is tested first because substr(86) would throw on a shorter text.
    if (text.size() != 88 || text.substr(86) != "==")
        return false;
    return std::all_of(text.begin(), text.begin() + 86, [](char c) {
        return isAsciiLetter(c) || (c >= '0' && c <= '9') || c == '+' || c == '/';
    });
}

constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();

// The order of the checks is visible to the sender, since only the first failure is reported;
// moving a block changes the code given for a request with several errors.
NativeInstallRequestV1 readRequest(const JsonValue& root)
{
    const JsonObject& request = requireObject(&root, "request");
    RequireFieldSet(request,
        {"schemaVersion", "protocolVersion", "transactionId", "policyId", "packageId", "strategy", "provider",
            "target", "currentIdentity", "desiredIdentity", "stage", "signedDescriptor", "caller", "requestNonce"},
        {"diagnosticsDestination"}, {});

    NativeInstallRequestV1 result;
    const auto member = [&](std::string_view name) { return findMember(request, name); };

    // A wrong type and a wrong number get different codes: the text "1" is an invalidInteger,
    // while the number 2 is an unsupportedSchemaVersion. protocolVersion follows the same pattern.
    const JsonValue* schemaVersion = member("schemaVersion");
    if (schemaVersion == nullptr || schemaVersion->kind != JsonKind::Integer)
        fail("invalidInteger:schemaVersion");
    if (schemaVersion->integer != 1)
        fail("unsupportedSchemaVersion");
    result.schemaVersion = schemaVersion->integer;

    const JsonValue* protocolVersion = member("protocolVersion");
    if (protocolVersion == nullptr || protocolVersion->kind != JsonKind::Integer)
        fail("invalidInteger:protocolVersion");
    if (protocolVersion->integer != 1)
        fail("unsupportedProtocolVersion");
    result.protocolVersion = protocolVersion->integer;

    result.transactionId = requireString(member("transactionId"), "transactionId");
    if (!IsWireTransactionId(result.transactionId))
        fail("invalidTransactionId");

    result.policyId = ReadContractIdentifier(member("policyId"), "policyId", "invalidPolicyId");
    result.packageId = ReadContractIdentifier(member("packageId"), "packageId", "invalidPackageId");

    result.strategy = requireString(member("strategy"), "strategy");
    if (!InstallStrategy.contains(result.strategy))
        fail("unknownStrategy");
    result.provider = requireString(member("provider"), "provider");
    if (!InstallProvider.contains(result.provider))
        fail("unknownProvider");
    // Asked only after both names are known, so an unknown provider is reported as such and not as
    // a mismatch.
    if (!StrategyProviderTable.allows(result.strategy, result.provider))
        fail("strategyProviderMismatch");

    // Needs the strategy to be validated already, as the caller check below needs the package id.
    result.target = ReadTargetReference(member("target"), result.strategy);
    result.currentIdentity = ReadInstallIdentity(member("currentIdentity"), "currentIdentity");
    result.desiredIdentity = ReadInstallIdentity(member("desiredIdentity"), "desiredIdentity");
    result.stage = ReadStageReference(member("stage"));
    result.signedDescriptor = ReadSignedDescriptorReference(member("signedDescriptor"));
    result.caller = ReadCallerIdentity(member("caller"), result.packageId);

    result.requestNonce = requireString(member("requestNonce"), "requestNonce");
    if (!IsRandomTokenText(result.requestNonce))
        fail("invalidRequestNonce");

    // The one optional field: RequireFieldSet lets it be absent, and the null pointer then yields
    // a default destination.
    result.diagnosticsDestination = ReadDiagnosticsDestination(member("diagnosticsDestination"));
    return result;
}

}  // namespace

// Builds the path used in error codes: "stage" and "pathHint" give "stage.pathHint", while an
// empty prefix, used for the top level, gives the bare name.
std::string JoinFieldPath(std::string_view prefix, std::string_view name)
{
    if (prefix.empty())
        return std::string(name);
    std::string path(prefix);
    path.push_back('.');
    path.append(name);
    return path;
}

// Counts code points, not bytes: a two-byte letter such as é counts as 1, so the limits of the
// text fields do not depend on the script. Malformed text throws invalidJson.
std::size_t CountUtf8CodePoints(std::string_view text)
{
    std::size_t count = 0;
    if (CountUtf8Scalars(text, count) != UtfStatus::Ok)
        fail("invalidJson");
    return count;
}

// Reports missing names, in the order of the required list, before unknown ones. A misspelled
// required field therefore shows up as missingField with the right name, not as unknownField with
// the wrong one.
void RequireFieldSet(const JsonObject& object, std::initializer_list<std::string_view> required,
    std::initializer_list<std::string_view> optional, std::string_view prefix)
{
    for (std::string_view name : required) {
        if (object.find(name) == object.end())
            fail("missingField:" + JoinFieldPath(prefix, name));
    }
    for (const auto& entry : object) {
        const auto named = [&](std::string_view name) { return name == entry.first; };
        if (std::none_of(required.begin(), required.end(), named) && std::none_of(optional.begin(), optional.end(), named))
            fail("unknownField:" + JoinFieldPath(prefix, entry.first));
    }
}

// Both bounds are inclusive. The kind is tested before the number, so the integer of a member of
// another kind is not consulted.
std::int64_t ReadBoundedInteger(const JsonValue* member, const std::string& path, std::int64_t minimum,
    std::int64_t maximum)
{
    if (member == nullptr || member->kind != JsonKind::Integer || member->integer < minimum || member->integer > maximum)
        fail("invalidInteger:" + path);
    return member->integer;
}

// The limit is in code points and inclusive. Blank means made up only of tab, line feed, carriage
// return and space; other Unicode spaces count as text. The text is returned untrimmed.
std::string ReadNonBlankText(const JsonValue* member, const std::string& path, std::size_t limit)
{
    const std::string& text = requireString(member, path);
    const std::size_t count = CountUtf8CodePoints(text);
    const bool blank = std::all_of(text.begin(), text.end(), [](char c) {
        return c == '\t' || c == '\n' || c == '\r' || c == ' ';
    });
    if (count == 0 || count > limit || blank)
        fail("invalidString:" + path);
    return text;
}

// The path serves only the type error; a text of the wrong form is reported with the caller's code
// alone.
std::string ReadContractIdentifier(const JsonValue* member, const std::string& path, const std::string& code)
{
    const std::string& text = requireString(member, path);
    if (!IsContractIdentifier(text))
        fail(code);
    return text;
}

// An empty code selects the general form with the path, such as
// "invalidSha256:stage.artifactSha256". A caller that passes a code gets it unchanged.
std::string ReadSha256Text(const JsonValue* member, const std::string& path, const std::string& code)
{
    const std::string& text = requireString(member, path);
    if (!IsSha256Text(text))
        fail(code.empty() ? "invalidSha256:" + path : code);
    return text;
}

// The hint has to be a single name: both separators are refused, as is the colon, which has a
// meaning of its own in Windows paths. The dot names would point at the folder itself or its
// parent.
std::string ReadTargetNameHint(const JsonValue* member)
{
    const std::string& text = requireString(member, "target.targetNameHint");
    const std::size_t count = CountUtf8CodePoints(text);
    if (count == 0 || count > 255 || text == "." || text == ".." || text.find_first_of("/\\:") != std::string::npos)
        fail("invalidTargetNameHint");
    return text;
}

std::string ReadExecutableRelativePath(const JsonValue* member)
{
    const std::string& text = requireString(member, "target.executableRelativePath");
    const std::size_t count = CountUtf8CodePoints(text);
    // The count comes first, so front() is not called on an empty text. The last condition refuses
    // drive prefixes such as "C:", with or without a separator after them.
    bool valid = count >= 1 && count <= 1024 && text.front() != '/' && text.find('\\') == std::string::npos
        && !(text.size() >= 2 && isAsciiLetter(text[0]) && text[1] == ':');
    // Walks the pieces between slashes. For "bin/a.exe" the pieces are 0 to 3 and 4 to 9, then
    // begin is 10 and the loop ends. The <= is needed for a trailing slash: in "bin/" begin
    // reaches 4, the size, and the empty piece found there makes the path invalid.
    for (std::size_t begin = 0; valid && begin <= text.size();) {
        const std::size_t end = std::min(text.find('/', begin), text.size());
        const std::string_view piece = std::string_view(text).substr(begin, end - begin);
        valid = !piece.empty() && piece != "." && piece != "..";
        begin = end + 1;
    }
    if (!valid)
        fail("invalidExecutableRelativePath");
    return text;
}

InstallTargetReference ReadTargetReference(const JsonValue* member, std::string_view strategy)
{
    const JsonObject& target = requireObject(member, "target");
    RequireFieldSet(target, {"class", "pathHint", "targetNameHint", "executableRelativePath", "identityProofSha256"},
        {}, "target");
    InstallTargetReference result;
    result.targetClass = requireString(findMember(target, "class"), "target.class");
    if (!TargetClass.contains(result.targetClass))
        fail("unknownTargetClass");
    // The class must be a known one before the table is asked, so the two kinds of error stay
    // apart.
    if (!StrategyTargetClassTable.allows(strategy, result.targetClass))
        fail("strategyTargetMismatch");
    result.pathHint = ReadNonBlankText(findMember(target, "pathHint"), "target.pathHint", 4096);
    result.targetNameHint = ReadTargetNameHint(findMember(target, "targetNameHint"));
    result.executableRelativePath = ReadExecutableRelativePath(findMember(target, "executableRelativePath"));
    result.identityProofSha256 = ReadSha256Text(findMember(target, "identityProofSha256"), "target.identityProofSha256");
    return result;
}

// Serves both currentIdentity and desiredIdentity; the name becomes the prefix of the error paths,
// as in "desiredIdentity.version". A build number of 0 is allowed. The two identities are not
// compared with each other here.
InstallIdentity ReadInstallIdentity(const JsonValue* member, std::string_view name)
{
    const std::string prefix(name);
    const JsonObject& identity = requireObject(member, prefix);
    RequireFieldSet(identity, {"version", "buildNumber", "packageIdentitySha256"}, {}, prefix);
    InstallIdentity result;
    result.version = ReadNonBlankText(findMember(identity, "version"), JoinFieldPath(prefix, "version"), 128);
    result.buildNumber =
        ReadBoundedInteger(findMember(identity, "buildNumber"), JoinFieldPath(prefix, "buildNumber"), 0, kInt64Max);
    result.packageIdentitySha256 =
        ReadSha256Text(findMember(identity, "packageIdentitySha256"), JoinFieldPath(prefix, "packageIdentitySha256"));
    return result;
}

InstallStageReference ReadStageReference(const JsonValue* member)
{
    const JsonObject& stage = requireObject(member, "stage");
    RequireFieldSet(stage, {"pathHint", "ownershipNonce", "provenanceSha256", "artifactSha256", "artifactLength"}, {},
        "stage");
    InstallStageReference result;
    result.pathHint = ReadNonBlankText(findMember(stage, "pathHint"), "stage.pathHint", 4096);
    // The nonce has the text form of a digest, so the digest reader checks it, under a code of its
    // own.
    result.ownershipNonce =
        ReadSha256Text(findMember(stage, "ownershipNonce"), "stage.ownershipNonce", "invalidStageOwnershipNonce");
    result.provenanceSha256 = ReadSha256Text(findMember(stage, "provenanceSha256"), "stage.provenanceSha256");
    result.artifactSha256 = ReadSha256Text(findMember(stage, "artifactSha256"), "stage.artifactSha256");
    // Starts at 1, so an empty artifact is refused, unlike the build number, which may be 0.
    result.artifactLength = ReadBoundedInteger(findMember(stage, "artifactLength"), "stage.artifactLength", 1, kInt64Max);
    return result;
}

// Checks the shape of the reference and verifies no signature. Only ed25519 is accepted, and its
// signatures are 64 bytes long, which is the length isSignatureBase64 requires.
SignedDescriptorReference ReadSignedDescriptorReference(const JsonValue* member)
{
    const JsonObject& descriptor = requireObject(member, "signedDescriptor");
    RequireFieldSet(descriptor, {"canonicalSha256", "signatureAlgorithm", "keyId", "signatureBase64"}, {},
        "signedDescriptor");
    SignedDescriptorReference result;
    result.canonicalSha256 =
        ReadSha256Text(findMember(descriptor, "canonicalSha256"), "signedDescriptor.canonicalSha256");
    result.signatureAlgorithm =
        requireString(findMember(descriptor, "signatureAlgorithm"), "signedDescriptor.signatureAlgorithm");
    if (result.signatureAlgorithm != "ed25519")
        fail("unsupportedDescriptorSignatureAlgorithm");
    result.keyId = requireString(findMember(descriptor, "keyId"), "signedDescriptor.keyId");
    if (!isKeyIdText(result.keyId))
        fail("invalidDescriptorKeyId");
    result.signatureBase64 = requireString(findMember(descriptor, "signatureBase64"), "signedDescriptor.signatureBase64");
    if (!isSignatureBase64(result.signatureBase64))
        fail("invalidDescriptorSignature");
    return result;
}

InstallCallerIdentity ReadCallerIdentity(const JsonValue* member, std::string_view packageId)
{
    const JsonObject& caller = requireObject(member, "caller");
    RequireFieldSet(caller, {"processId", "processStartIdentity", "executableSha256", "packageId", "signerIdentity"}, {},
        "caller");
    InstallCallerIdentity result;
    // The range is that of a nonzero 32-bit number: 4294967295 is 2^32 - 1. A larger claim is
    // refused here before any code could narrow it to another process's id.
    result.processId = ReadBoundedInteger(findMember(caller, "processId"), "caller.processId", 1, 4294967295);
    result.processStartIdentity =
        ReadNonBlankText(findMember(caller, "processStartIdentity"), "caller.processStartIdentity", 256);
    result.executableSha256 = ReadSha256Text(findMember(caller, "executableSha256"), "caller.executableSha256");
    result.packageId = ReadContractIdentifier(findMember(caller, "packageId"), "caller.packageId", "invalidCallerPackageId");
    // Compared exactly, letter case included, with the request's own package id, which passed the
    // same identifier check.
    if (result.packageId != packageId)
        fail("callerPackageIdMismatch");
    result.signerIdentity = ReadNonBlankText(findMember(caller, "signerIdentity"), "caller.signerIdentity", 512);
    return result;
}

// Leaves present unset by this function when the member is absent, so readers should look at it
// before kind.
DiagnosticsDestination ReadDiagnosticsDestination(const JsonValue* member)
{
    DiagnosticsDestination result;
    if (member == nullptr)
        return result;
    const JsonObject& destination = requireObject(member, "diagnosticsDestination");
    RequireFieldSet(destination, {"kind"}, {"stream"}, "diagnosticsDestination");
    result.kind = requireString(findMember(destination, "kind"), "diagnosticsDestination.kind");
    if (!DiagnosticsDestinationKind.contains(result.kind))
        fail("invalidDiagnosticsDestination");
    result.present = true;
    const JsonValue* stream = findMember(destination, "stream");
    // The stream member is tied to the kind: inheritedStream needs it and accepts only "stderr",
    // and the other kinds must not carry it. A stream that is not a string gives the invalidType
    // code instead.
    if (result.kind == "inheritedStream") {
        if (stream == nullptr)
            fail("invalidDiagnosticsDestination");
        if (requireString(stream, "diagnosticsDestination.stream") != "stderr")
            fail("invalidDiagnosticsDestination");
        result.stream = "stderr";
    } else if (stream != nullptr) {
        fail("invalidDiagnosticsDestination");
    }
    return result;
}

// Each gate relies on the one before: the tree is built from text known to be UTF-8, and fields
// are read only from a payload in canonical form.
NativeInstallRequestV1 ParseInstallRequest(std::string_view payload)
{
    CountUtf8CodePoints(payload);  // strict UTF-8 before any JSON is read

    JsonValue root;
    try {
        root = ParseStrictJson(payload);
    } catch (const JsonError& error) {
        // Cuts the reader's message down to the key: the prefix goes and so does one trailing dot,
        // so a remainder of "caller." becomes "duplicateKey:caller". The view points into the
        // exception's text and is copied to a string before the handler is left. Other JSON errors
        // lose their detail and become invalidJson.
        std::string_view message = error.what();
        if (message.substr(0, kJsonDuplicateKeyPrefix.size()) == kJsonDuplicateKeyPrefix) {
            std::string_view key = message.substr(kJsonDuplicateKeyPrefix.size());
            if (!key.empty() && key.back() == '.')
                key.remove_suffix(1);
            fail("duplicateKey:" + std::string(key));
        }
        fail("invalidJson");
    }
    // Writing the tree out again and comparing bytes refuses extra spaces, another member order or
    // another spelling of the same value, so accepted content has exactly one text.
    if (SerializeCanonicalJson(root) != payload)
        fail("nonCanonicalJson");
    return readRequest(root);
}

}  // namespace palisor::runtime::internal
