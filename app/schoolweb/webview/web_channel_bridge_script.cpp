#include "app/schoolweb/webview/web_channel_bridge_script.h"

#include <QFile>

namespace zota {

QString webChannelMessageHandlerScript(const QString& name) {
  QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll()) + QStringLiteral(R"(
(function (name) {
  var pending = [];
  var receiver = null;
  var handler = {
    postMessage: function () {
      var args = Array.prototype.slice.call(arguments);
      if (receiver) receiver.receive(args); else pending.push(args);
    }
  };
  Object.defineProperty(window, name, {value: Object.freeze(handler), writable: false, configurable: false});
  new QWebChannel(qt.webChannelTransport, function (channel) {
    receiver = channel.objects[name];
    pending.forEach(function (args) { receiver.receive(args); });
    pending = [];
  });
})()") + QStringLiteral("\"%1\");\n").arg(name);
}

}  // namespace zota
