#include "install_helper/files/lock_binding.h"

#include "install_helper/files/relative_file_operations.h"
#include "install_helper/files/testing/expect_journal_error.h"
#include "install_helper/platform/emulated/emulated_test_root.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace palisor::helper {
namespace {

namespace pf = platform::file;
using platform::EmulatedTestRoot;
using testing::ExpectJournalError;

constexpr char kId[] = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr char kOtherId[] = "7c9e6679-7425-40de-944b-e07fc1f90ae7";

class LockBinding : public ::testing::Test {
protected:
    void SetUp() override
    {
        root.makeFolder("Apps");
        OwnedHandle opened(root.platform().createFile(u"C:\\Apps", 0x80000000, 7, pf::kOpenExisting,
            pf::kFlagBackupSemantics | pf::kFlagOpenReparsePoint));
        ASSERT_TRUE(opened.IsValidHandle());
        apps = std::move(opened);
    }
    OwnedHandle lockFile(const std::string& content)
    {
        root.writeFile("Apps/.App.palisor.lock", content);
        return OpenRelativeNtFile(apps.PeekOwnedHandle(), u".App.palisor.lock", 0xC0100000, 0, pf::kNtFileOpen, 0x60, 0x80);
    }
    std::string content() const
    {
        std::ifstream in(root.host("Apps/.App.palisor.lock"), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    EmulatedTestRoot root;
    OwnedHandle apps;
};

TEST_F(LockBinding, ComparesOnlyAnExactTransactionId)
{
    std::string upper = kId;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    struct Case {
        std::string content;
        std::string text;
        int expected;
    };
    const std::vector<Case> cases = {
        {kId, kId, 0},
        {kOtherId, kId, 1},
        {std::string(kId) + "\n", kId, 2},    // the size differs
        {upper, kId, 2},                      // the file does not hold a transaction ID
        {"", kId, 2},
        {std::string(kId).substr(0, 35), kId, 2},
        {kId, upper, 2},                      // nor does the text
        {kId, std::string(kId) + "\n", 2},
        {"0f8fad5b-d9cb-169f-a165-70867728950e", "0f8fad5b-d9cb-169f-a165-70867728950e", 2},  // version 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content + " / " + c.text);
        OwnedHandle file = lockFile(c.content);
        EXPECT_EQ(CompareFileWithText(file.PeekOwnedHandle(), c.text), c.expected);
        EXPECT_EQ(FileHoldsText(file.PeekOwnedHandle(), c.text), c.expected == 0);
    }
    EXPECT_EQ(CompareFileWithText(platform::kInvalidHandleValue, kId), 2);
    EXPECT_EQ(CompareFileWithText(apps.PeekOwnedHandle(), kId), 2);  // a folder has no size to read
}

TEST_F(LockBinding, WritesExactlyTheThirtySixBytes)
{
    OwnedHandle file = lockFile(std::string(kOtherId) + " and something longer\n");
    WriteLockBinding(file.PeekOwnedHandle(), kId);
    EXPECT_EQ(content(), kId);
    EXPECT_EQ(CompareFileWithText(file.PeekOwnedHandle(), kId), 0);

    ExpectJournalError([&] { WriteLockBinding(file.PeekOwnedHandle(), std::string(kId) + "\n"); },
        {JournalErrorKind::Invalid, "transaction lock binding is invalid"});
    ExpectJournalError([&] { WriteLockBinding(platform::kInvalidHandleValue, kId); },
        {JournalErrorKind::Invalid, "transaction lock binding is invalid"});
    EXPECT_EQ(content(), kId);
}

TEST_F(LockBinding, EveryFailingStepIsAFlushFailure)
{
    OwnedHandle file = lockFile(kOtherId);
    platform::EmulatedFaultPlan plan;
    root.platform().setFaultPlan(&plan);
    WriteLockBinding(file.PeekOwnedHandle(), kId);
    const std::uint64_t steps = plan.callCount();
    ASSERT_EQ(steps, 3u);  // WriteFile, SetEndOfFile, FlushFileBuffers
    for (std::uint64_t at = 1; at <= steps; ++at) {
        SCOPED_TRACE(at);
        platform::EmulatedFaultPlan failing;
        failing.setFault({at, platform::FaultAction::Fail, 1117, 0});
        root.platform().setFaultPlan(&failing);
        ExpectJournalError([&] { WriteLockBinding(file.PeekOwnedHandle(), kOtherId); },
            {JournalErrorKind::Io, "transaction lock binding flush failed"});
    }
    root.platform().setFaultPlan(nullptr);
}

}  // namespace
}  // namespace palisor::helper
