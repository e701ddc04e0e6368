// Registers the thirteen native plug-ins on an engine, in their fixed order, each under its
// registrar name.
#pragma once

namespace zota::embedding {
class Engine;
}

namespace zota::runner {

void registerAllPlugins(embedding::Engine* engine);

}  // namespace zota::runner
