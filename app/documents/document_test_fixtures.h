// Fixtures of the document tests: the Office and hostile ZIP files written once per test program by
// testdata/make_office_fixtures.py, and PDFs drawn with QPdfWriter.
#pragma once

#include "testing/test_programs.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace zota::testing {

class DocumentFixtures {
 public:
  static QString folder() {
    static std::unique_ptr<QTemporaryDir> dir = [] {
      auto made = std::make_unique<QTemporaryDir>();
      QProcess python;
      python.start(testProgram(QStringLiteral("python3")),
                   {QStringLiteral(ZOTA_SOURCE_DIR "/app/documents/testdata/make_office_fixtures.py"), made->path()});
      const bool done = python.waitForFinished(120'000) && python.exitCode() == 0;
      EXPECT_TRUE(done) << python.readAllStandardError().toStdString();
      return made;
    }();
    return dir->path();
  }

  static QString path(const QString& name) { return folder() + u'/' + name; }

  static QByteArray bytes(const QString& name) {
    QFile file(path(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return file.readAll();
  }

  // Pages reading "Page N text" in a large font.
  static QByteArray textPdf(int pages) {
    return drawPdf(pages, [](QPainter& painter, int page) {
      QFont font = painter.font();
      font.setPointSize(28);
      painter.setFont(font);
      painter.drawText(QPointF(80, 200), QStringLiteral("Page %1 text").arg(page + 1));
      painter.drawText(QPointF(80, 400), QStringLiteral("第 %1 页的内容").arg(page + 1));
    });
  }

  // One page with a picture and no text, as a scanner makes it.
  static QByteArray scannedPdf() {
    return drawPdf(1, [](QPainter& painter, int) {
      QImage scan(600, 800, QImage::Format_RGB32);
      scan.fill(QColor(235, 235, 225));
      QPainter ink(&scan);
      for (int line = 0; line < 30; ++line) ink.fillRect(40, 40 + line * 24, 500 - (line % 5) * 40, 8, Qt::black);
      ink.end();
      painter.drawImage(QRectF(0, 0, painter.device()->width(), painter.device()->height()), scan);
    });
  }

  // Noise that no JPEG quality brings under 2 MiB at its size.
  static QImage noise(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < height; ++y) {
      auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
      for (int x = 0; x < width; ++x) line[x] = 0xFF000000u | (random.generate() & 0xFFFFFFu);
    }
    return image;
  }

 private:
  template <typename Draw>
  static QByteArray drawPdf(int pages, Draw draw) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(72);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter(&writer);
    for (int page = 0; page < pages; ++page) {
      if (page > 0) writer.newPage();
      draw(painter, page);
    }
    painter.end();
    return bytes;
  }
};

}  // namespace zota::testing
