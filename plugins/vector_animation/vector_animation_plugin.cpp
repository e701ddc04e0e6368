#include "plugins/vector_animation/vector_animation_service.h"

#include <rlottie.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace zota::plugins {
namespace {

// A 16 × 16 red square over ten frames.
constexpr const char* probeAnimation = R"({"v":"5.5.2","fr":10,"ip":0,"op":10,"w":16,"h":16,"nm":"probe",
"ddd":0,"assets":[],"layers":[{"ddd":0,"ind":1,"ty":4,"nm":"box","sr":1,"ao":0,"ip":0,"op":10,"st":0,"bm":0,
"ks":{"o":{"a":0,"k":100},"r":{"a":0,"k":0},"p":{"a":0,"k":[8,8,0]},"a":{"a":0,"k":[0,0,0]},
"s":{"a":0,"k":[100,100,100]}},
"shapes":[{"ty":"rc","nm":"rect","d":1,"s":{"a":0,"k":[16,16]},"p":{"a":0,"k":[0,0]},"r":{"a":0,"k":0}},
{"ty":"fl","nm":"fill","c":{"a":0,"k":[1,0,0,1]},"o":{"a":0,"k":100},"r":1}]}]})";

}  // namespace

bool VectorAnimationService::initialize() { return rendersAnimation(probeAnimation); }

bool VectorAnimationService::rendersAnimation(const std::string& json) noexcept {
  try {
    // No caching: each check must really parse.
    auto animation = rlottie::Animation::loadFromData(json, std::string(), std::string(), false);
    if (!animation || animation->totalFrame() == 0) return false;
    std::size_t width = 0, height = 0;
    animation->size(width, height);
    if (width == 0 || height == 0) return false;
    constexpr std::size_t side = 16;
    std::vector<std::uint32_t> pixels(side * side, 0);
    animation->renderSync(0, rlottie::Surface(pixels.data(), side, side, side * sizeof(std::uint32_t)));
    return std::any_of(pixels.begin(), pixels.end(), [](std::uint32_t pixel) { return pixel != 0; });
  } catch (...) {
    return false;
  }
}

void registerVectorAnimationPlugin(embedding::PluginRegistrar* registrar) {
  registrar->publish<VectorAnimationService>(std::make_shared<VectorAnimationService>());
}

}  // namespace zota::plugins
