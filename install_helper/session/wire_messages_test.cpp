#include "install_helper/session/wire_messages.h"

#include "install_helper/json/canonical_json_writer.h"

#include <gtest/gtest.h>

#include <functional>

namespace palisor::runtime::internal {
namespace {

const std::string kTransaction = "0f8fad5b-d9cb-469f-a165-70867728950e";
const std::string kToken = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJ-_01234";
const std::string kJournal(64, 'b');
const std::string kEndpoint(64, 'c');

template <typename Call>
std::string codeOf(Call call)
{
    try {
        call();
    } catch (const NativeInstallWireError& error) {
        return error.what();
    }
    return "ok";
}

NativeInstallReadyV1 baseReady() { return {1, kTransaction, kToken, kJournal, kEndpoint, 1700000000000}; }

TEST(WireMessagesTest, ReadyIsWrittenCanonically)
{
    EXPECT_EQ(WriteNativeInstallReady(baseReady()),
        "{\"expiresAtUnixMilliseconds\":1700000000000,\"helperEndpointIdentitySha256\":\"" + kEndpoint
            + "\",\"journalSha256\":\"" + kJournal + "\",\"protocolVersion\":1,\"readyToken\":\"" + kToken
            + "\",\"transactionId\":\"" + kTransaction + "\"}");

    const std::pair<std::function<void(NativeInstallReadyV1&)>, std::string> cases[] = {
        {[](auto& r) { r.expiresAtUnixMilliseconds = 0; }, "ok"},
        {[](auto& r) { r.expiresAtUnixMilliseconds = -1; }, "invalidExpiry"},
        {[](auto& r) { r.protocolVersion = 2; r.readyToken = "x"; r.expiresAtUnixMilliseconds = -1; }, "unsupportedProtocolVersion"},
        {[](auto& r) { r.transactionId = kTransaction + "\n"; }, "invalidTransactionId"},
        {[](auto& r) { r.readyToken = kToken + "="; }, "invalidReadyToken"},
        {[](auto& r) { r.journalSha256 = std::string(64, 'B'); }, "invalidJournalSha256"},
        {[](auto& r) { r.helperEndpointIdentitySha256 = kEndpoint.substr(1); }, "invalidHelperEndpointIdentitySha256"},
    };
    for (const auto& [mutate, code] : cases) {
        NativeInstallReadyV1 ready = baseReady();
        mutate(ready);
        EXPECT_EQ(codeOf([&] { WriteNativeInstallReady(ready); }), code);
    }
}

TEST(WireMessagesTest, ResultConsistency)
{
    EXPECT_EQ(WriteInstallTransactionResult({1, kTransaction, "completed", "newTarget", kJournal}),
        "{\"journalSha256\":\"" + kJournal + "\",\"protocolVersion\":1,\"resultCode\":\"completed\",\"transactionId\":\""
            + kTransaction + "\",\"verifiedOutcome\":\"newTarget\"}");
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"completed", "oldTarget", "inconsistentRecoveryResult"},
        {"completed", "none", "inconsistentRecoveryResult"},
        {"rolledBack", "newTarget", "inconsistentRecoveryResult"},
        {"rolledBack", "oldTarget", "ok"},
        {"manualActionRequired", "none", "ok"},
        {"recoveryRequired", "newTarget", "ok"},
        {"completed", "bothTargets", "invalidRecoveryResult"},
        {"finished", "none", "invalidRecoveryResult"},
    };
    for (const auto& [resultCode, outcome, code] : cases) {
        SCOPED_TRACE(resultCode + "/" + outcome);
        EXPECT_EQ(codeOf([&] { WriteInstallTransactionResult({1, kTransaction, resultCode, outcome, kJournal}); }), code);
    }
    EXPECT_EQ(codeOf([&] { WriteInstallTransactionResult({1, kTransaction, "completed", "newTarget", "x"}); }),
        "invalidRecoveryResult");
    EXPECT_EQ(codeOf([&] { WriteInstallTransactionResult({0, "x", "x", "x", "x"}); }), "unsupportedProtocolVersion");
}

TEST(WireMessagesTest, StatusConsistency)
{
    EXPECT_EQ(WriteTransactionStatus({1, kTransaction, "rolledBack", "recoveryRequired", kJournal}),
        "{\"journalSha256\":\"" + kJournal + "\",\"protocolVersion\":1,\"resultCode\":\"recoveryRequired\",\"state\":\"rolledBack\","
            "\"transactionId\":\"" + kTransaction + "\"}");
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"prepared", "completed", "inconsistentTransactionStatus"},
        {"completed", "rolledBack", "inconsistentTransactionStatus"},
        {"completed", "completed", "ok"},
        {"manualActionRequired", "manualActionRequired", "ok"},
        {"preparing", "recoveryRequired", "invalidTransactionStatus"},
        {"prepared", "unknown", "invalidTransactionStatus"},
    };
    for (const auto& [state, resultCode, code] : cases) {
        SCOPED_TRACE(state + "/" + resultCode);
        EXPECT_EQ(codeOf([&] { WriteTransactionStatus({1, kTransaction, state, resultCode, kJournal}); }), code);
    }
    EXPECT_EQ(codeOf([&] { WriteTransactionStatus({1, "x", "prepared", "completed", kJournal}); }), "invalidTransactionId");
}

std::string commandText(std::function<void(JsonObject&)> mutate = nullptr)
{
    JsonObject members{
        {"operation", JsonValue::MakeString("commitAfterExit")},
        {"protocolVersion", JsonValue::MakeInteger(1)},
        {"transactionId", JsonValue::MakeString(kTransaction)},
        {"readyToken", JsonValue::MakeString(kToken)},
        {"journalSha256", JsonValue::MakeString(kJournal)},
        {"helperEndpointIdentitySha256", JsonValue::MakeString(kEndpoint)},
    };
    if (mutate)
        mutate(members);
    return SerializeCanonicalJson(JsonValue::MakeObject(std::move(members)));
}

TEST(WireMessagesTest, CommandReaderTable)
{
    const auto setMember = [](std::string name, JsonValue value) {
        return [name, value](JsonObject& m) { m[name] = value; };
    };
    const std::string valid = commandText();
    std::string repeated = valid;
    repeated.insert(1, "\"operation\":\"cancelReservation\",");
    const std::pair<std::string, std::string> cases[] = {
        {valid, "ok"},
        {commandText(setMember("operation", JsonValue::MakeString("cancelReservation"))), "ok"},
        {valid + "\n", "nonCanonicalJson"},
        {" " + valid, "nonCanonicalJson"},
        {"[]", "invalidJson"},
        {"", "invalidJson"},
        {"{\"a\":1.5}", "invalidJson"},
        {repeated, "invalidJson"},
        {std::string(1 << 20, '['), "invalidJson"},
        {commandText([](JsonObject& m) { m.erase("readyToken"); }), "unknownOrMissingField"},
        {commandText(setMember("extra", JsonValue::MakeNull())), "unknownOrMissingField"},
        {commandText([](JsonObject& m) { m.erase("readyToken"); m["readyTokens"] = JsonValue::MakeString(kToken); }),
            "unknownOrMissingField"},
        {commandText(setMember("protocolVersion", JsonValue::MakeString("1"))), "invalidCommand"},
        {commandText(setMember("operation", JsonValue::MakeInteger(1))), "invalidCommand"},
        {commandText([](JsonObject& m) {
             m["protocolVersion"] = JsonValue::MakeInteger(2);
             m["operation"] = JsonValue::MakeString("commit");
         }),
            "unsupportedProtocolVersion"},
        {commandText(setMember("transactionId", JsonValue::MakeString(kTransaction + "\n"))), "invalidTransactionId"},
        {commandText(setMember("operation", JsonValue::MakeString("commit"))), "unsupportedOperation"},
        {commandText(setMember("readyToken", JsonValue::MakeString(kToken + "A"))), "invalidCommandBinding"},
        {commandText(setMember("journalSha256", JsonValue::MakeString(std::string(64, 'B')))), "invalidCommandBinding"},
        {commandText(setMember("helperEndpointIdentitySha256", JsonValue::MakeString(kEndpoint + "\n"))),
            "invalidCommandBinding"},
    };
    for (const auto& [text, code] : cases) {
        SCOPED_TRACE(text.substr(0, 120));
        EXPECT_EQ(codeOf([&] { ParseNativeInstallCommand(text); }), code);
    }

    const NativeInstallCommandV1 command = ParseNativeInstallCommand(valid);
    EXPECT_EQ(command.operation, "commitAfterExit");
    EXPECT_EQ(command.protocolVersion, 1);
    EXPECT_EQ(command.transactionId, kTransaction);
    EXPECT_EQ(command.readyToken, kToken);
    EXPECT_EQ(command.journalSha256, kJournal);
    EXPECT_EQ(command.helperEndpointIdentitySha256, kEndpoint);
}

}  // namespace
}  // namespace palisor::runtime::internal
