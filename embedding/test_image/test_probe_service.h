// A service the embedding tests publish through a registrar, to see whether the image's main entry
// runs after plug-in registration.
#pragma once

#include <string>

namespace zota::embedding::testing {

struct TestProbeService {
  static constexpr const char* serviceId = "zota.test.probe";
  std::string note;
};

// Channel names and methods the test image serves (app end) and calls (native end).
inline constexpr const char* testImageChannel = "test/image";
inline constexpr const char* testNativeChannel = "test/native";

}  // namespace zota::embedding::testing
