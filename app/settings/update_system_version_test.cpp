// The system version over "zota/update_environment", against a native end that answers as the runner
// does on Windows (a text) and here (the error "system_version_unavailable"), or not at all.
#include "app/settings/update_system_version.h"

#include "embedding/messenger_pair.h"
#include "embedding/method_channel.h"
#include "testing/coroutine_runner.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace zota {
namespace {

using embedding::MethodCall;
using embedding::MethodResult;
using zota::testing::runTask;

TEST(UpdateSystemVersionTest, OnlyATextAnswerIsAVersion) {
  const struct {
    const char* name;
    std::function<void(MethodResult&)> answer;
    std::optional<QString> expected;
  } cases[] = {
      {"Windows", [](MethodResult& r) { r.success(embedding::EncodableValue("10.0.22631")); }, QStringLiteral("10.0.22631")},
      {"unavailable",
       [](MethodResult& r) { r.error("system_version_unavailable", std::string("Windows system version is unavailable")); },
       std::nullopt},
      {"a number", [](MethodResult& r) { r.success(embedding::EncodableValue(std::int32_t(10))); }, std::nullopt},
      {"not implemented", [](MethodResult& r) { r.notImplemented(); }, std::nullopt},
  };
  for (const auto& c : cases) {
    embedding::MessengerPair pair;
    embedding::MethodChannel native(pair.nativeEnd(), "zota/update_environment");
    std::string asked;
    native.setMethodCallHandler([&](const MethodCall& call, std::unique_ptr<MethodResult> result) {
      asked = call.method;
      c.answer(*result);
    });
    EXPECT_EQ(runTask(readSystemVersion(pair.appEnd())), c.expected) << c.name;
    EXPECT_EQ(asked, "systemVersion") << c.name;
  }
}

TEST(UpdateSystemVersionTest, NoHandlerOrNoMessengerGivesNone) {
  embedding::MessengerPair pair;
  EXPECT_EQ(runTask(readSystemVersion(pair.appEnd())), std::nullopt);
  EXPECT_EQ(runTask(systemVersionReaderOver(nullptr)()), std::nullopt);
}

}  // namespace
}  // namespace zota
