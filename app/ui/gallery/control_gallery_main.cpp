// Shows the control gallery in a window: zota_ui_gallery [--dark] [--width N].
#include "app/ui/gallery/control_gallery.h"

#include <QApplication>
#include <QScrollArea>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QStringList arguments = app.arguments();
  const bool dark = arguments.contains(QStringLiteral("--dark"));
  int width = 1100;
  if (const qsizetype at = arguments.indexOf(QStringLiteral("--width")); at >= 0 && at + 1 < arguments.size()) {
    width = arguments[at + 1].toInt();
  }
  QScrollArea window;
  window.setWidgetResizable(true);
  window.setWidget(zota::buildControlGallery(dark ? zota::AppBrightness::dark : zota::AppBrightness::light, width).release());
  window.resize(width, 900);
  window.show();
  return app.exec();
}
