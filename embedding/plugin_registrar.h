// Plug-in registration: each native plug-in gets a registrar by name, and publishes a typed
// service that the app image looks up by the service type.
//
// A service type T declares `static constexpr const char* serviceId`; publish<T> and get<T> use it.
// Ownership: services are shared between the registry and whoever looked them up.
#pragma once

#include "embedding/binary_messenger.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zota::embedding {

class PluginServices {
 public:
  template <typename T>
  void publish(std::shared_ptr<T> service) {
    services_[T::serviceId] = std::static_pointer_cast<void>(std::move(service));
  }
  // Null when no plug-in published that service.
  template <typename T>
  std::shared_ptr<T> get() const {
    auto it = services_.find(T::serviceId);
    return it == services_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }

 private:
  std::map<std::string, std::shared_ptr<void>> services_;
};

class PluginRegistrar {
 public:
  PluginRegistrar(std::string name, BinaryMessenger* messenger, PluginServices* services)
      : name_(std::move(name)), messenger_(messenger), services_(services) {}

  const std::string& name() const { return name_; }
  // The native end of the engine's messenger.
  BinaryMessenger* messenger() const { return messenger_; }
  template <typename T>
  void publish(std::shared_ptr<T> service) { services_->publish<T>(std::move(service)); }

 private:
  std::string name_;
  BinaryMessenger* messenger_;
  PluginServices* services_;
};

}  // namespace zota::embedding
