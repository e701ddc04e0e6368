#include "testing/campus/campus_map_drawing.h"

#include <QBuffer>
#include <QFile>
#include <QFont>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <cmath>
#include <limits>

namespace zota::testing::campus {
namespace {

struct Projection {
  double west = std::numeric_limits<double>::max();
  double east = std::numeric_limits<double>::lowest();
  double south = std::numeric_limits<double>::max();
  double north = std::numeric_limits<double>::lowest();
  double scale = 1;  // pixels per degree of longitude
  double latitudeFactor = 1;
  double margin = 0;

  void include(const QJsonArray& point) {
    west = std::min(west, point[0].toDouble());
    east = std::max(east, point[0].toDouble());
    south = std::min(south, point[1].toDouble());
    north = std::max(north, point[1].toDouble());
  }
  QPointF map(const QJsonArray& point) const {
    return {margin + (point[0].toDouble() - west) * scale,
            margin + (north - point[1].toDouble()) * scale * latitudeFactor};
  }
};

void collectPoints(const QJsonValue& coordinates, Projection& projection) {
  const QJsonArray array = coordinates.toArray();
  if (array.size() >= 2 && array[0].isDouble()) {
    projection.include(array);
    return;
  }
  for (const QJsonValue& inner : array) collectPoints(inner, projection);
}

QPolygonF ringOf(const QJsonArray& ring, const Projection& projection) {
  QPolygonF polygon;
  for (const QJsonValue& point : ring) polygon << projection.map(point.toArray());
  return polygon;
}

QFont labelFont(double pixels, bool bold) {
  QFont font(QStringLiteral("Noto Sans CJK SC"));
  font.setPixelSize(std::max(6, int(std::lround(pixels))));
  font.setBold(bold);
  return font;
}

}  // namespace

QString campusDataFilePath() {
  return QStringLiteral(ZOTA_CAMPUS_DEMO_DATA_DIR "/back_end/campus_map/campus.geojson");
}

QImage drawCampusMap(const QByteArray& geojson, int width) {
  const QJsonObject collection = QJsonDocument::fromJson(geojson).object();
  const QJsonArray features = collection.value(QStringLiteral("features")).toArray();
  if (features.isEmpty() || width < 64) return {};
  Projection projection;
  for (const QJsonValue& feature : features)
    collectPoints(feature.toObject().value(QStringLiteral("geometry")).toObject().value(QStringLiteral("coordinates")),
                  projection);
  if (!(projection.east > projection.west && projection.north > projection.south)) return {};
  projection.margin = width * 0.04;
  projection.latitudeFactor = 1.0 / std::cos((projection.north + projection.south) / 2 * M_PI / 180);
  projection.scale = (width - 2 * projection.margin) / (projection.east - projection.west);
  const int height = int(std::lround((projection.north - projection.south) * projection.scale * projection.latitudeFactor +
                                     2 * projection.margin));
  // Pixels per metre: a degree of longitude is 111,320 m at the equator.
  const double metre = projection.scale / (111320.0 * std::cos((projection.north + projection.south) / 2 * M_PI / 180));

  QImage image(width, height, QImage::Format_RGB32);
  image.fill(QColor(0xEE, 0xEA, 0xE0));
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);

  const auto featuresOf = [&](const QString& kind, auto draw) {
    for (const QJsonValue& value : features) {
      const QJsonObject feature = value.toObject();
      const QJsonObject properties = feature.value(QStringLiteral("properties")).toObject();
      if (properties.value(QStringLiteral("kind")).toString() != kind) continue;
      draw(properties, feature.value(QStringLiteral("geometry")).toObject());
    }
  };
  const auto fillAreas = [&](const QString& kind, QColor fill, QColor edge) {
    featuresOf(kind, [&](const QJsonObject&, const QJsonObject& geometry) {
      painter.setPen(QPen(edge, std::max(1.0, metre * 1.5)));
      painter.setBrush(fill);
      painter.drawPolygon(ringOf(geometry.value(QStringLiteral("coordinates")).toArray().at(0).toArray(), projection));
    });
  };
  fillAreas(QStringLiteral("campus"), QColor(0xF7, 0xF5, 0xEF), QColor(0xB9, 0xB1, 0xA0));
  fillAreas(QStringLiteral("lawn"), QColor(0xCF, 0xE6, 0xC0), QColor(0xA8, 0xCC, 0x95));
  fillAreas(QStringLiteral("water"), QColor(0xB8, 0xD8, 0xEE), QColor(0x8C, 0xBC, 0xDD));
  fillAreas(QStringLiteral("sports"), QColor(0xF2, 0xC8, 0xA8), QColor(0xD9, 0xA0, 0x78));

  featuresOf(QStringLiteral("road"), [&](const QJsonObject& properties, const QJsonObject& geometry) {
    QPolygonF line;
    for (const QJsonValue& point : geometry.value(QStringLiteral("coordinates")).toArray())
      line << projection.map(point.toArray());
    const double roadWidth = properties.value(QStringLiteral("width_m")).toDouble(8) * metre;
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(0xC9, 0xC2, 0xB4), roadWidth + 2 * metre, Qt::SolidLine, Qt::FlatCap));
    painter.drawPolyline(line);
    painter.setPen(QPen(Qt::white, roadWidth, Qt::SolidLine, Qt::FlatCap));
    painter.drawPolyline(line);
    if (line.size() >= 2) {
      const QPointF from = line.first();
      const QPointF to = line.last();
      const double angle = std::atan2(to.y() - from.y(), to.x() - from.x()) * 180 / M_PI;
      painter.save();
      painter.translate(from + (to - from) * 0.18);
      painter.rotate(std::abs(angle) > 90 ? angle + 180 : angle);
      painter.setFont(labelFont(std::max(roadWidth * 0.9, 11 * metre), false));
      painter.setPen(QColor(0x7A, 0x72, 0x64));
      painter.drawText(QRectF(-200 * metre, -roadWidth, 400 * metre, 2 * roadWidth), Qt::AlignCenter,
                       properties.value(QStringLiteral("name")).toString());
      painter.restore();
    }
  });

  // Places of the catalog as small dots, under the buildings and their names.
  featuresOf(QStringLiteral("landmark"), [&](const QJsonObject&, const QJsonObject& geometry) {
    painter.setPen(QPen(Qt::white, std::max(1.0, metre)));
    painter.setBrush(QColor(0x3D, 0x7E, 0xA6));
    painter.drawEllipse(projection.map(geometry.value(QStringLiteral("coordinates")).toArray()), 4 * metre, 4 * metre);
  });

  featuresOf(QStringLiteral("building"), [&](const QJsonObject& properties, const QJsonObject& geometry) {
    const QPolygonF outline = ringOf(geometry.value(QStringLiteral("coordinates")).toArray().at(0).toArray(), projection);
    painter.setPen(QPen(QColor(0x9C, 0x86, 0x66), std::max(1.0, metre * 1.5)));
    painter.setBrush(QColor(0xE8, 0xD6, 0xB8));
    painter.drawPolygon(outline);
    const QRectF box = outline.boundingRect();
    painter.setPen(QColor(0x4A, 0x3C, 0x28));
    painter.setFont(labelFont(std::min(box.height() * 0.28, 20 * metre), true));
    painter.drawText(box.adjusted(0, 0, 0, -box.height() * 0.45), Qt::AlignHCenter | Qt::AlignBottom,
                     properties.value(QStringLiteral("code")).toString());
    painter.setFont(labelFont(std::min(box.height() * 0.2, 14 * metre), false));
    painter.drawText(box.adjusted(2 * metre, box.height() * 0.55, -2 * metre, 0), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                     properties.value(QStringLiteral("name")).toString());
  });

  const auto labelAreas = [&](const QString& kind, QColor color) {
    featuresOf(kind, [&](const QJsonObject& properties, const QJsonObject& geometry) {
      const QRectF box =
          ringOf(geometry.value(QStringLiteral("coordinates")).toArray().at(0).toArray(), projection).boundingRect();
      painter.setPen(color);
      painter.setFont(labelFont(16 * metre, false));
      painter.drawText(box, Qt::AlignCenter | Qt::TextWordWrap, properties.value(QStringLiteral("name")).toString());
    });
  };
  labelAreas(QStringLiteral("lawn"), QColor(0x4F, 0x7A, 0x3C));
  labelAreas(QStringLiteral("water"), QColor(0x2E, 0x64, 0x8C));
  labelAreas(QStringLiteral("sports"), QColor(0x8C, 0x4B, 0x22));

  featuresOf(QStringLiteral("gate"), [&](const QJsonObject& properties, const QJsonObject& geometry) {
    const QPointF at = projection.map(geometry.value(QStringLiteral("coordinates")).toArray());
    painter.setPen(QPen(Qt::white, 2 * metre));
    painter.setBrush(QColor(0xB0, 0x3A, 0x2E));
    painter.drawEllipse(at, 9 * metre, 9 * metre);
    painter.setPen(QColor(0x8A, 0x2A, 0x20));
    painter.setFont(labelFont(15 * metre, true));
    painter.drawText(QRectF(at.x() - 80 * metre, at.y() + 10 * metre, 160 * metre, 24 * metre), Qt::AlignCenter,
                     properties.value(QStringLiteral("name")).toString());
  });

  // Title and north arrow in the margin.
  QString title;
  featuresOf(QStringLiteral("campus"), [&](const QJsonObject& properties, const QJsonObject&) {
    title = properties.value(QStringLiteral("name")).toString() + QStringLiteral(" ");
  });
  painter.setPen(QColor(0x3A, 0x32, 0x28));
  painter.setFont(labelFont(projection.margin * 0.45, true));
  painter.drawText(QRectF(projection.margin, 0, width - 2 * projection.margin, projection.margin), Qt::AlignVCenter | Qt::AlignLeft,
                   title + QStringLiteral("校园平面图"));
  const QPointF north(width - projection.margin * 0.6, projection.margin * 0.55);
  QPainterPath arrow;
  arrow.moveTo(north + QPointF(0, -projection.margin * 0.35));
  arrow.lineTo(north + QPointF(projection.margin * 0.15, projection.margin * 0.2));
  arrow.lineTo(north + QPointF(-projection.margin * 0.15, projection.margin * 0.2));
  arrow.closeSubpath();
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0x3A, 0x32, 0x28));
  painter.drawPath(arrow);
  painter.setPen(QColor(0x3A, 0x32, 0x28));
  painter.setFont(labelFont(projection.margin * 0.28, true));
  painter.drawText(QRectF(north.x() - projection.margin * 0.3, north.y() + projection.margin * 0.2, projection.margin * 0.6,
                          projection.margin * 0.35),
                   Qt::AlignCenter, QStringLiteral("北"));
  painter.end();
  return image;
}

QByteArray campusMapJpeg(int width, int quality, const QString& dataFile) {
  QFile file(dataFile);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QImage image = drawCampusMap(file.readAll(), width);
  if (image.isNull()) return {};
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "JPEG", quality)) return {};
  return bytes;
}

}  // namespace zota::testing::campus
