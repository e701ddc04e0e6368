// The script that gives a page one message handler, window.<name>.postMessage(...), backed by the web
// channel object registered under the same name: the arguments of each call go, as one list, to the
// object's receive method in call order; calls made before the channel is up wait for it. The page cannot
// replace the handler. Give it at document creation in the world the channel was set for. Empty when the
// web channel's own script is missing. Any thread.
#pragma once

#include <QString>

namespace zota {

QString webChannelMessageHandlerScript(const QString& name);

}  // namespace zota
