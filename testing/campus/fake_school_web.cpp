#include "testing/campus/fake_school_web.h"

#include "testing/campus/campus_map_drawing.h"

#include <QBuffer>
#include <QColor>
#include <QCryptographicHash>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>

namespace zota::testing::campus {
namespace {

bool isStaffId(const QString& id) {
  static const QRegularExpression pattern(QStringLiteral("^p[0-9]{3}$"));
  return pattern.match(id).hasMatch();
}

}  // namespace

QByteArray FakeSchoolWeb::drawnPortrait(const QString& id, int size) {
  const QByteArray digest = QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Sha256);
  const auto hue = [&](int index) { return int(quint8(digest[index])) * 359 / 255; };
  QImage image(size, size, QImage::Format_RGB32);
  image.fill(QColor::fromHsv(hue(0), 60, 235));
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor::fromHsv(hue(1), 120, 150));  // shoulders
  painter.drawEllipse(QRectF(size * 0.15, size * 0.62, size * 0.7, size * 0.6));
  painter.setBrush(QColor::fromHsv(25, 70 + digest[2] % 40, 220));  // head
  painter.drawEllipse(QRectF(size * 0.32, size * 0.2, size * 0.36, size * 0.42));
  painter.setBrush(QColor::fromHsv(hue(3), 80, 60));  // hair
  painter.drawChord(QRectF(size * 0.3, size * 0.16, size * 0.4, size * 0.3), 0, 180 * 16);
  painter.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

const QByteArray& FakeSchoolWeb::publishedCampusMap() {
  static const QByteArray bytes = campusMapJpeg(4800, 92);
  return bytes;
}

void FakeSchoolWeb::mount(FakeHttpsServer& server) {
  server.route("GET", campusMapPath).handle([this](const FakeHttpRequest&) {
    ++mapRequests_;
    const QByteArray& map = publishedCampusMap();
    return map.isEmpty() ? FakeResponse(404) : FakeResponse::text(200, map, "image/jpeg");
  });
  server.routePrefix("GET", profilePrefix).handle([this](const FakeHttpRequest& request) {
    const QString path = request.path;
    if (path.startsWith(photoPrefix) && path.endsWith(QLatin1String(".png"))) {
      const QString id = path.mid(photoPrefix.size()).chopped(4);
      if (!isStaffId(id)) return FakeResponse(404);
      ++photoRequests_;
      return FakeResponse::text(200, drawnPortrait(id), "image/png");
    }
    const QString id = path.mid(profilePrefix.size());
    if (!isStaffId(id)) return FakeResponse(404);
    return FakeResponse::html("<!doctype html><title>" + id.toUtf8() + "</title><h1>Staff profile " + id.toUtf8() + "</h1>");
  });
}

}  // namespace zota::testing::campus
