// The runner's end of "zota/update_environment": the app asks "systemVersion" to learn which Windows
// it runs on. Stateless; runs on the UI thread where the engine delivers calls.
#pragma once

#include "embedding/method_channel.h"
#include "runner/platform/runner_platform.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zota::runner {

inline constexpr const char* updateEnvironmentChannelName = "zota/update_environment";
inline constexpr const char* systemVersionMethod = "systemVersion";
inline constexpr const char* systemVersionUnavailableCode = "system_version_unavailable";
inline constexpr const char* systemVersionUnavailableMessage = "Windows system version is unavailable";

// Injected so tests can stand in for RtlGetVersion.
using QuerySystemVersion = std::function<std::optional<SystemVersion>()>;

// "major.minor.build", plain decimal numbers.
std::string formatSystemVersion(const SystemVersion& version);

// The method-call handler. Exactly one reply per call: the version text, the "unavailable" error, or
// "not implemented" for any name other than exactly "systemVersion". Arguments are ignored.
class UpdateEnvironmentHandler {
 public:
  explicit UpdateEnvironmentHandler(QuerySystemVersion query);
  void operator()(const embedding::MethodCall& call, std::unique_ptr<embedding::MethodResult> result) const;

 private:
  QuerySystemVersion query_;
};

}  // namespace zota::runner
