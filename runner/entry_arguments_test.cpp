#include "runner/entry_arguments.h"

#include "runner/fake_runner_platform.h"
#include "runner/platform/runner_platform.h"

#include <gtest/gtest.h>

namespace zota::runner {
namespace {

// Through the platform the program uses here: argv as POSIX hands it over.
TEST(EntryArguments, FromArgv) {
  struct Case {
    std::vector<std::string> argv;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {{"zota_qx", "a", "b c"}, {"a", "b c"}},
      {{"zota_qx", "", "x"}, {"", "x"}},
      {{"zota_qx", "\xFF\xFE", "校园"}, {"", "校园"}},
      {{"zota_qx", "ok\xC0\xAFok", "z"}, {"", "z"}},
      {{"zota_qx"}, {}},
  };
  for (const auto& c : cases) {
    std::vector<char*> argv;
    std::vector<std::string> storage = c.argv;
    for (auto& argument : storage) argv.push_back(argument.data());
    argv.push_back(nullptr);
    auto platform = createRunnerPlatform(static_cast<int>(storage.size()), argv.data());
    EXPECT_EQ(entryArgumentsFromCommandLine(*platform), c.expected);
  }
}

TEST(EntryArguments, WideArgumentsThatDoNotConvertKeepTheirPlace) {
  testing::FakeRunnerPlatform platform;
  platform.arguments = std::vector<std::u16string>{u"zota_qx.exe", std::u16string(1, char16_t(0xD800)), u"b c"};
  EXPECT_EQ(entryArgumentsFromCommandLine(platform), (std::vector<std::string>{"", "b c"}));
}

TEST(EntryArguments, CommandLineThatCannotBeSplitGivesNone) {
  testing::FakeRunnerPlatform platform;
  platform.arguments = std::nullopt;
  EXPECT_TRUE(entryArgumentsFromCommandLine(platform).empty());
  platform.arguments = std::vector<std::u16string>{};
  EXPECT_TRUE(entryArgumentsFromCommandLine(platform).empty());
}

}  // namespace
}  // namespace zota::runner
