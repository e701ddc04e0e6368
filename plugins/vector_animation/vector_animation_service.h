// The vector-animation plug-in's service: the runtime (rlottie) behind animated artwork.
#pragma once

#include "embedding/plugin_registrar.h"

#include <string>

namespace zota::plugins {

class VectorAnimationService {
 public:
  static constexpr const char* serviceId = "zota.vector_animation";
  virtual ~VectorAnimationService() = default;

  // True when the runtime parses a small built-in animation and renders a visible frame of it;
  // false on any failure. Never raises.
  virtual bool initialize();

  // Whether json parses as an animation with frames and a size, and its first frame paints a pixel.
  static bool rendersAnimation(const std::string& json) noexcept;
};

// Registrar name "VectorAnimationPlugin".
void registerVectorAnimationPlugin(embedding::PluginRegistrar* registrar);

}  // namespace zota::plugins
