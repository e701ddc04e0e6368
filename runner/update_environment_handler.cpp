#include "runner/update_environment_handler.h"

namespace zota::runner {

std::string formatSystemVersion(const SystemVersion& version) {
  return std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
         std::to_string(version.build);
}

UpdateEnvironmentHandler::UpdateEnvironmentHandler(QuerySystemVersion query) : query_(std::move(query)) {}

void UpdateEnvironmentHandler::operator()(const embedding::MethodCall& call,
                                          std::unique_ptr<embedding::MethodResult> result) const {
  if (call.method != systemVersionMethod) {
    result->notImplemented();
    return;
  }
  const auto version = query_ ? query_() : std::nullopt;
  if (version) {
    result->success(formatSystemVersion(*version));
  } else {
    result->error(systemVersionUnavailableCode, std::string(systemVersionUnavailableMessage));
  }
}

}  // namespace zota::runner
