// The entry arguments handed to the app image: the process's arguments without the program name, as
// UTF-8, in order. An argument that does not convert keeps its place as an empty text; when the
// command line cannot be split there are none.
#pragma once

#include <string>
#include <vector>

namespace zota::runner {

class RunnerPlatform;

std::vector<std::string> entryArgumentsFromCommandLine(RunnerPlatform& platform);

}  // namespace zota::runner
