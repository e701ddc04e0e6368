#include "runner/entry_arguments.h"

#include "runner/platform/runner_platform.h"
#include "runner/utf_conversion.h"

namespace zota::runner {

std::vector<std::string> entryArgumentsFromCommandLine(RunnerPlatform& platform) {
  auto arguments = platform.commandLineArguments();
  if (!arguments || arguments->empty()) return {};
  std::vector<std::string> converted;
  converted.reserve(arguments->size() - 1);
  for (auto it = arguments->begin() + 1; it != arguments->end(); ++it) converted.push_back(toUtf8(*it));
  return converted;
}

}  // namespace zota::runner
