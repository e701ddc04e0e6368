// zota_draw_campus_map <output.jpg> [width] [quality] [data file]: the fictional campus as a JPEG.
#include "testing/campus/campus_map_drawing.h"

#include <QFile>
#include <QGuiApplication>

#include <cstdio>

int main(int argc, char** argv) {
  QGuiApplication application(argc, argv);
  const QStringList arguments = application.arguments();
  if (arguments.size() < 2) {
    std::fputs("usage: zota_draw_campus_map <output.jpg> [width] [quality] [data file]\n", stderr);
    return 2;
  }
  const int width = arguments.size() > 2 ? arguments[2].toInt() : 2400;
  const int quality = arguments.size() > 3 ? arguments[3].toInt() : 85;
  const QString data = arguments.size() > 4 ? arguments[4] : zota::testing::campus::campusDataFilePath();
  const QByteArray bytes = zota::testing::campus::campusMapJpeg(width, quality, data);
  QFile output(arguments[1]);
  if (bytes.isEmpty() || !output.open(QIODevice::WriteOnly) || output.write(bytes) != bytes.size()) {
    std::fputs("cannot draw or write the campus map\n", stderr);
    return 1;
  }
  return 0;
}
