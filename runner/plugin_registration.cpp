#include "runner/plugin_registration.h"

#include "embedding/engine.h"
#include "plugins/all_plugins.h"

namespace zota::runner {

void registerAllPlugins(embedding::Engine* engine) {
  for (const auto& plugin : plugins::allPlugins()) plugin.registerWith(engine->registrarForPlugin(plugin.registrarName));
}

}  // namespace zota::runner
