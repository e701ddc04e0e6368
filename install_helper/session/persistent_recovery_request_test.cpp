#include "install_helper/session/persistent_recovery_request.h"
#include "install_helper/session/pipe_connection.h"

#include <gtest/gtest.h>

#include <map>

namespace palisor::helper {
namespace {

const std::string kRecoveryNonce = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJ-_01234";
const std::string kRecoveryTxid = "0f8fad5b-d9cb-469f-a165-70867728950e";

// Members as raw JSON texts; joined in name order, so the frame is canonical unless a test says so.
std::map<std::string, std::string> Members()
{
    return {{"operation", "\"queryTransaction\""}, {"packageId", "\"zota.qx\""}, {"policyId", "\"zota.qx.policy\""},
        {"protocolVersion", "1"}, {"requestNonce", "\"" + kRecoveryNonce + "\""}, {"transactionId", "\"" + kRecoveryTxid + "\""}};
}

std::string Frame(const std::map<std::string, std::string>& members)
{
    std::string text = "{";
    for (const auto& [name, value] : members)
        text += (text.size() > 1 ? "," : "") + ("\"" + name + "\":" + value);
    return text + "}";
}

std::string ErrorOfParse(const std::string& frame)
{
    try {
        ParsePersistentRecoveryRequest(frame);
        return "";
    } catch (const NamedPipeTransportError& error) {
        return error.what();
    }
}

TEST(PersistentRecoveryRequestTest, ParsesEachOperation)
{
    for (const std::string operation : {"queryTransaction", "recoverPendingInstall", "resolvePendingInstallAfterExit"}) {
        auto members = Members();
        members["operation"] = "\"" + operation + "\"";
        const PersistentRecoveryRequest request = ParsePersistentRecoveryRequest(Frame(members));
        EXPECT_EQ(request.operation, operation);
        EXPECT_EQ(request.protocolVersion, 1);
        EXPECT_EQ(request.policyId, "zota.qx.policy");
        EXPECT_EQ(request.packageId, "zota.qx");
        EXPECT_EQ(request.transactionId, kRecoveryTxid);
        EXPECT_EQ(request.requestNonce, kRecoveryNonce);
    }
}

TEST(PersistentRecoveryRequestTest, RefusedFrames)
{
    const std::string notCanonical = "persistent recovery request is not canonical JSON";
    const std::string fields = "persistent recovery request fields are invalid";
    const std::string invalid = "invalid persistent recovery request";
    const std::string unreadable = "persistent recovery request is invalid";
    struct Case {
        std::string member;
        std::optional<std::string> value;  // nullopt removes the member
        std::string error;
    };
    const Case cases[] = {
        {"operation", "\"commitAfterExit\"", invalid},
        {"operation", "7", unreadable},
        {"protocolVersion", "2", invalid},
        {"protocolVersion", "\"1\"", unreadable},
        {"policyId", "\"\"", invalid},
        {"packageId", "\"\"", invalid},
        {"transactionId", "\"0f8fad5b-d9cb-369f-a165-70867728950e\"", invalid},  // version 3
        {"transactionId", "\"0F8FAD5B-D9CB-469F-A165-70867728950E\"", invalid},
        {"requestNonce", "\"" + kRecoveryNonce.substr(1) + "\"", invalid},
        {"requestNonce", "\"" + kRecoveryNonce.substr(1) + "+\"", invalid},
        {"requestNonce", std::nullopt, fields},
        {"extra", "true", fields},
    };
    for (const Case& c : cases) {
        auto members = Members();
        if (c.value)
            members[c.member] = *c.value;
        else
            members.erase(c.member);
        EXPECT_EQ(ErrorOfParse(Frame(members)), c.error) << c.member << " " << c.value.value_or("(none)");
    }
    auto renamed = Members();  // six members, one of them misnamed
    renamed["requestNonc"] = renamed["requestNonce"];
    renamed.erase("requestNonce");
    EXPECT_EQ(ErrorOfParse(Frame(renamed)), fields);

    const std::string frame = Frame(Members());
    EXPECT_EQ(ErrorOfParse("{ " + frame.substr(1)), notCanonical);
    std::string reordered = frame;  // the same members out of order
    reordered = "{\"packageId\":\"zota.qx\",\"operation\":\"queryTransaction\"" + frame.substr(frame.find(",\"policyId\""));
    EXPECT_EQ(ErrorOfParse(reordered), notCanonical);
    EXPECT_EQ(ErrorOfParse(frame.substr(0, frame.size() - 1)), unreadable);
    EXPECT_EQ(ErrorOfParse("[]"), unreadable);
}

TEST(PersistentRecoveryRequestTest, RecognisesByOperationMember)
{
    EXPECT_TRUE(IsPersistentRecoveryRequest(Frame(Members())));
    EXPECT_TRUE(IsPersistentRecoveryRequest("{\"operation\":1}"));
    EXPECT_FALSE(IsPersistentRecoveryRequest("{\"schemaVersion\":1}"));
    EXPECT_ANY_THROW(IsPersistentRecoveryRequest("{\"operation\":"));
    EXPECT_ANY_THROW(IsPersistentRecoveryRequest("[1]"));
}

}  // namespace
}  // namespace palisor::helper
