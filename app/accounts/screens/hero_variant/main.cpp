// Build tool: writes a login hero picture scaled to a given height, so that the first paint of the login
// page in a window of that height decodes a picture of the drawn size instead of the full one.
// Usage: zota_login_hero_variant <input> <output> <height>
#include <QCoreApplication>
#include <QImage>
#include <QImageReader>
#include <QString>

#include <cstdio>

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <input> <output> <height>\n", argv[0]);
    return 2;
  }
  bool heightOk = false;
  const int height = QString::fromLocal8Bit(argv[3]).toInt(&heightOk);
  QImageReader reader(QString::fromLocal8Bit(argv[1]));
  const QImage source = reader.read();
  if (source.isNull() || !heightOk || height <= 0) {
    std::fprintf(stderr, "%s: cannot read %s (%s)\n", argv[0], argv[1], qPrintable(reader.errorString()));
    return 1;
  }
  const int width = qRound(qreal(source.width()) * height / source.height());
  const QImage scaled = source.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  if (!scaled.save(QString::fromLocal8Bit(argv[2]), "JPEG", 92)) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
    return 1;
  }
  return 0;
}
