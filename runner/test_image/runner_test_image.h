// What the runner's test image offers the tests.
#pragma once

namespace zota::runner::testing {

// App end: "attachRoot" attaches the root view, so the first frame can follow.
inline constexpr const char* testImageChannel = "runner_test/image";
// Exported C function: the replies to "systemVersion" so far, one line per engine, in the order
// they arrived ("success 10.0.22631", "error system_version_unavailable <message>", "notImplemented").
inline constexpr const char* repliesSymbol = "zota_runner_test_replies";
using RepliesFunction = const char* (*)();

}  // namespace zota::runner::testing
