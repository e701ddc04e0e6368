// libFuzzer harness for everything that reads outside bytes: the strict JSON reader (with its
// read -> write -> read round trip), the install request, the command and the policy readers, the
// UTF converter and the contract patterns. Any exception other than the reader's own error class
// escapes and is reported as a crash; so is a hang or a broken round trip.

#include "install_helper/common/runtime_contract.h"
#include "install_helper/common/strict_utf.h"
#include "install_helper/json/canonical_json_writer.h"
#include "install_helper/json/helper_policy_document.h"
#include "install_helper/json/strict_json_reader.h"
#include "install_helper/session/install_request.h"
#include "install_helper/session/wire_messages.h"

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <regex>
#include <vector>

using namespace palisor::runtime::internal;

namespace {

void check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "fuzz check failed: %s\n", what);
        std::abort();
    }
}

void checkJsonRoundTrip(std::string_view text)
{
    JsonValue value;
    try {
        value = ParseStrictJson(text);
    } catch (const JsonError&) {
        return;
    }
    const std::string canonical = SerializeCanonicalJson(value);
    JsonValue again;
    try {
        again = ParseStrictJson(canonical);
    } catch (const JsonError&) {
        check(false, "canonical text does not read back");
    }
    check(again == value, "canonical text reads back as another value");
    check(SerializeCanonicalJson(again) == canonical, "writing twice gives other bytes");
}

void checkUtf(std::string_view text)
{
    std::u16string utf16;
    const bool valid = Utf8ToUtf16(text, utf16) == UtfStatus::Ok;
    check(valid == IsStrictUtf8(text), "converter and validator disagree");
    if (valid) {
        std::string back;
        check(Utf16ToUtf8(utf16, back) == UtfStatus::Ok && back == text, "UTF-8 -> UTF-16 -> UTF-8 changed the text");
    }
}

// The hand-written matchers must agree with the contract's ECMAScript text.
void checkPatterns(std::string_view text)
{
    static const std::vector<std::regex> expressions = [] {
        std::vector<std::regex> compiled;
        for (const TextPattern& pattern : kAllTextPatterns)
            compiled.emplace_back(std::string(pattern.source), std::regex::ECMAScript);
        return compiled;
    }();
    if (text.size() > 160)
        return;
    const std::string copy(text);
    for (std::size_t i = 0; i < std::size(kAllTextPatterns); ++i)
        check(kAllTextPatterns[i].matches(copy) == std::regex_search(copy, expressions[i]), "pattern disagrees with regex");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    checkJsonRoundTrip(text);
    checkUtf(text);
    checkPatterns(text);
    try {
        const NativeInstallRequestV1 request = ParseInstallRequest(text);
        check(request.schemaVersion == 1 && request.protocolVersion == 1, "request accepted with another version");
    } catch (const NativeInstallProtocolError&) {
    }
    try {
        const NativeInstallCommandV1 command = ParseNativeInstallCommand(text);
        ValidateNativeInstallCommand(command);
    } catch (const NativeInstallWireError&) {
    }
    try {
        const HelperPolicyDocument policy = ParseHelperPolicy(text, "zota.qx", 1);
        check(!policy.canonicalText.empty() && policy.policySha256.size() == 64, "policy without canonical text");
    } catch (const HelperPolicyError&) {
    }
    return 0;
}
