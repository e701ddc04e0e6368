// The thirteen native plug-ins in the order the runner registers them.
#pragma once

#include "embedding/plugin_registrar.h"

#include <span>

namespace zota::plugins {

struct PluginEntry {
  const char* registrarName;
  void (*registerWith)(zota::embedding::PluginRegistrar* registrar);
};

std::span<const PluginEntry> allPlugins();

}  // namespace zota::plugins
