// Base of the plug-in services that this desktop build does not provide yet.
//
// Such a service is still published, so the app can look it up and ask isAvailable(); every
// operation goes through requireAvailable(), which raises PluginUnavailableError.
#pragma once

#include "embedding/plugin_registrar.h"

#include <memory>
#include <stdexcept>
#include <string>

namespace zota::plugins {

class PluginUnavailableError : public std::runtime_error {
 public:
  explicit PluginUnavailableError(const std::string& pluginName)
      : std::runtime_error(pluginName + " is not available"), pluginName_(pluginName) {}
  const std::string& pluginName() const { return pluginName_; }

 private:
  std::string pluginName_;
};

class UnavailablePluginService {
 public:
  explicit UnavailablePluginService(std::string pluginName) : pluginName_(std::move(pluginName)) {}
  virtual ~UnavailablePluginService() = default;

  bool isAvailable() const { return false; }
  const std::string& pluginName() const { return pluginName_; }
  // Raises PluginUnavailableError: the answer to every call of the service.
  [[noreturn]] void requireAvailable() const { throw PluginUnavailableError(pluginName_); }

 private:
  std::string pluginName_;
};

// The registration of such a plug-in: publishes one fresh service of type T.
template <typename T>
void publishUnavailableService(embedding::PluginRegistrar* registrar) {
  registrar->publish<T>(std::make_shared<T>());
}

}  // namespace zota::plugins
