#include "install_helper/common/runtime_contract.h"

#include <gtest/gtest.h>

#include <regex>

namespace palisor::runtime::internal {
namespace {

struct PatternCase {
    const TextPattern* pattern;
    std::string text;
    bool matches;
};

const std::string k128(128, 'a');
const std::string k129(129, 'a');
const std::string kDigest(64, 'e');

std::vector<PatternCase> patternCases()
{
    return {
        {&ContractIdentifierPattern, "a", true},
        {&ContractIdentifierPattern, "ab", true},
        {&ContractIdentifierPattern, "zota.qx_app-1", true},
        {&ContractIdentifierPattern, k128, true},
        {&ContractIdentifierPattern, k129, false},
        {&ContractIdentifierPattern, "", false},
        {&ContractIdentifierPattern, "-ab", false},
        {&ContractIdentifierPattern, "ab.", false},
        {&ContractIdentifierPattern, "_ab", false},
        {&ContractIdentifierPattern, "Ab", false},
        {&ContractIdentifierPattern, "ab\n", false},

        {&PolicyIdentifierPattern, "a", true},
        {&PolicyIdentifierPattern, "ab", false},
        {&PolicyIdentifierPattern, "a-b", true},
        {&PolicyIdentifierPattern, k128, true},
        {&PolicyIdentifierPattern, k129, false},
        {&PolicyIdentifierPattern, "abc.", false},
        {&PolicyIdentifierPattern, "aBc", false},
        {&PolicyIdentifierPattern, "a\n", false},
        {&PolicyIdentifierPattern, "abc\n", false},

        {&Sha256HexPattern, kDigest, true},
        {&Sha256HexPattern, std::string(64, 'E'), false},
        {&Sha256HexPattern, std::string(63, 'e'), false},
        {&Sha256HexPattern, std::string(65, 'e'), false},
        {&Sha256HexPattern, std::string(63, 'e') + "g", false},
        {&Sha256HexPattern, kDigest + "\n", false},

        {&UuidV4Pattern, "0f8fad5b-d9cb-469f-a165-70867728950e", true},
        {&UuidV4Pattern, "0f8fad5b-d9cb-469f-b165-70867728950e", true},
        {&UuidV4Pattern, "0F8FAD5B-D9CB-469F-A165-70867728950E", false},
        {&UuidV4Pattern, "0f8fad5b-d9cb-169f-a165-70867728950e", false},
        {&UuidV4Pattern, "0f8fad5b-d9cb-469f-c165-70867728950e", false},
        {&UuidV4Pattern, "0f8fad5bd-9cb-469f-a165-70867728950e", false},
        {&UuidV4Pattern, "0f8fad5b-d9cb-469f-a165-70867728950e\n", false},

        {&ReleaseKeyIdPattern, "Release-Key_1.2", true},
        {&ReleaseKeyIdPattern, "-", true},
        {&ReleaseKeyIdPattern, std::string(128, 'K'), true},
        {&ReleaseKeyIdPattern, std::string(129, 'K'), false},
        {&ReleaseKeyIdPattern, "", false},
        {&ReleaseKeyIdPattern, "key id", false},
        {&ReleaseKeyIdPattern, "key+id", false},
        {&ReleaseKeyIdPattern, "key\n", false},

        {&DrivePrefixPattern, "C:\\Apps", true},
        {&DrivePrefixPattern, "c:/", true},
        {&DrivePrefixPattern, "C:\\", true},
        {&DrivePrefixPattern, "C:", false},
        {&DrivePrefixPattern, "CD:\\", false},
        {&DrivePrefixPattern, "1:\\", false},
        {&DrivePrefixPattern, "\\\\server\\share", false},
        {&DrivePrefixPattern, "/usr", false},
        {&DrivePrefixPattern, "C:\n", false},
        {&DrivePrefixPattern, "C:\\\n", true},  // only the prefix is anchored

        {&DriveRootPattern, "C:", true},
        {&DriveRootPattern, "C:\\", true},
        {&DriveRootPattern, "d:/", true},
        {&DriveRootPattern, "C:\\Apps", false},
        {&DriveRootPattern, "C:\\\\", false},
        {&DriveRootPattern, "\\\\server", false},
        {&DriveRootPattern, "/", false},
        {&DriveRootPattern, "C", false},
        {&DriveRootPattern, "C:\n", false},
        {&DriveRootPattern, "C:\\\n", false},
    };
}

TEST(RuntimeContractTest, PatternsMatchTheirTable)
{
    for (const PatternCase& c : patternCases()) {
        SCOPED_TRACE(std::string(c.pattern->name) + " on \"" + c.text + "\"");
        EXPECT_EQ(c.pattern->matches(c.text), c.matches);
    }
}

// The hand-written matchers must accept exactly what the contract's ECMAScript text accepts; the
// standard engine is used here on our own table only, never on outside input.
TEST(RuntimeContractTest, MatchersAgreeWithTheEcmascriptSource)
{
    for (const PatternCase& c : patternCases()) {
        SCOPED_TRACE(std::string(c.pattern->name) + " on \"" + c.text + "\"");
        const std::regex expression(std::string(c.pattern->source), std::regex::ECMAScript);
        EXPECT_EQ(std::regex_search(c.text, expression), c.matches);
    }
}

TEST(RuntimeContractTest, WireTextForms)
{
    struct FormCase {
        bool (*form)(std::string_view);
        std::string text;
        bool valid;
    };
    const FormCase cases[] = {
        {&IsWireTransactionId, "0f8fad5b-d9cb-169f-0165-70867728950e", true},  // version and variant free
        {&IsWireTransactionId, "0F8FAD5B-D9CB-469F-A165-70867728950E", false},
        {&IsWireTransactionId, "0f8fad5b-d9cb-469f-a165-70867728950", false},
        {&IsWireTransactionId, "0f8fad5b-d9cb-469f-a165-70867728950e\n", false},
        {&IsWireTransactionId, "0f8fad5b+d9cb-469f-a165-70867728950e", false},

        {&IsContractIdentifier, "a", false},
        {&IsContractIdentifier, "ab", false},
        {&IsContractIdentifier, "abc", true},
        {&IsContractIdentifier, "a.b", true},
        {&IsContractIdentifier, k128, true},
        {&IsContractIdentifier, k129, false},
        {&IsContractIdentifier, ".ab", false},
        {&IsContractIdentifier, "ab-", false},
        {&IsContractIdentifier, "abc\n", false},

        {&IsRandomTokenText, std::string(43, 'A'), true},
        {&IsRandomTokenText, std::string(42, 'a') + "-", true},
        {&IsRandomTokenText, std::string(42, 'a') + "_", true},
        {&IsRandomTokenText, std::string(42, 'a') + "+", false},
        {&IsRandomTokenText, std::string(42, 'a') + "/", false},
        {&IsRandomTokenText, std::string(43, 'a') + "=", false},
        {&IsRandomTokenText, std::string(42, 'a') + "\n", false},

        {&IsSha256Text, kDigest, true},
        {&IsSha256Text, std::string(64, 'A'), false},
        {&IsSha256Text, std::string(63, '0') + "\n", false},
    };
    for (const FormCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.form(c.text), c.valid);
    }
}

TEST(RuntimeContractTest, NonBlankTextCountsCodePoints)
{
    std::string chinese128;
    for (int i = 0; i < 128; ++i)
        chinese128 += "\xE7\x89\x88";  // U+7248
    EXPECT_TRUE(IsNonBlankText(chinese128, 128));
    EXPECT_FALSE(IsNonBlankText(chinese128 + "\xE7\x89\x88", 128));
    EXPECT_FALSE(IsNonBlankText("", 10));
    EXPECT_FALSE(IsNonBlankText(" \t\r\n", 10));
    EXPECT_TRUE(IsNonBlankText("\v", 10));  // only tab, LF, CR and space are blank here
    EXPECT_TRUE(IsNonBlankText(std::string(1, '\0'), 10));
    EXPECT_FALSE(IsNonBlankText("a\xC0\x80", 10));
}

TEST(RuntimeContractTest, SetMembershipIsExact)
{
    EXPECT_TRUE(InstallStrategy.contains("directoryReplace"));
    for (const char* near : {"DirectoryReplace", "directoryreplace", "directoryReplace ", "directoryReplace\n"})
        EXPECT_FALSE(InstallStrategy.contains(near)) << near;
    EXPECT_TRUE(JournalState.contains("verificationPending"));
    EXPECT_FALSE(JournalState.contains("preparing"));
    EXPECT_TRUE(TransactionRecordState.contains("preparing"));

    const std::pair<const ClosedValueSet*, std::size_t> sizes[] = {{&TransactionRecordState, 9},
        {&RelaunchState, 5}, {&ResolverClaimState, 2}, {&JournalState, 8}, {&NativeInstallResultCode, 14},
        {&VerifiedOutcome, 3}, {&SignerKind, 3}, {&InstallStrategy, 5}, {&InstallProvider, 8},
        {&TargetClass, 7}, {&DiagnosticsDestinationKind, 2}, {&CommandOperation, 2}, {&HelperPolicyFieldSet, 11}};
    for (const auto& [set, size] : sizes)
        EXPECT_EQ(set->values().size(), size) << set->values().front();
}

TEST(RuntimeContractTest, StrategyRelationTables)
{
    EXPECT_TRUE(StrategyProviderTable.allows("verifiedInstallerHandoff", "windowsInno"));
    EXPECT_TRUE(StrategyProviderTable.allows("externalManagedRefresh", "snap"));
    EXPECT_FALSE(StrategyProviderTable.allows("singleFileReplace", "platformDirectory"));
    EXPECT_FALSE(StrategyProviderTable.allows("directoryReplace", "platformFile"));
    EXPECT_EQ(StrategyProviderTable.find("unknownStrategy"), nullptr);

    EXPECT_TRUE(StrategyTargetClassTable.allows("directoryReplace", "protectedApplication"));
    EXPECT_FALSE(StrategyTargetClassTable.allows("directoryReplace", "singleExecutable"));
    EXPECT_FALSE(StrategyTargetClassTable.allows("verifiedInstallerHandoff", "sameUserWritable"));
    EXPECT_FALSE(StrategyTargetClassTable.allows("nope", "sameUserWritable"));

    // Every row names a strategy of the set and only values of the matching set.
    for (const StrategyRelationRow& row : StrategyProviderTable.rows()) {
        EXPECT_TRUE(InstallStrategy.contains(row.strategy));
        for (std::string_view provider : row.values.values())
            EXPECT_TRUE(InstallProvider.contains(provider)) << provider;
    }
    for (const StrategyRelationRow& row : StrategyTargetClassTable.rows()) {
        EXPECT_TRUE(InstallStrategy.contains(row.strategy));
        for (std::string_view targetClass : row.values.values())
            EXPECT_TRUE(TargetClass.contains(targetClass)) << targetClass;
    }
}

}  // namespace
}  // namespace palisor::runtime::internal
