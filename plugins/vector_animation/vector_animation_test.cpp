#include "plugins/vector_animation/vector_animation_service.h"

#include <gtest/gtest.h>

namespace zota::plugins {
namespace {

TEST(VectorAnimationService, InitializesTheRuntime) {
  VectorAnimationService service;
  EXPECT_TRUE(service.initialize());
  EXPECT_TRUE(service.initialize());  // a second start works as well
}

TEST(VectorAnimationService, AnimationsThatDoNotRenderFail) {
  const char* cases[] = {
      "",
      "not json",
      R"({"v":"5.5.2")",
      "[]",
      // Parses, but has no layers: nothing is painted.
      R"({"v":"5.5.2","fr":10,"ip":0,"op":10,"w":16,"h":16,"layers":[]})",
  };
  for (const char* json : cases) EXPECT_FALSE(VectorAnimationService::rendersAnimation(json)) << json;
}

}  // namespace
}  // namespace zota::plugins
