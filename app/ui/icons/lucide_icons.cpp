#include "app/ui/icons/lucide_icons.h"

#include "app/ui/icons/icon_font.h"

#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

#include <cmath>
#include <memory>

namespace zota {
namespace {

const QString kResourceRoot = QStringLiteral(":/zota/lucide/");

struct LucideIndex {
  QHash<char32_t, QStringList> namesByCodePoint;  // aliases share a code point; in the table's order
  QHash<QString, char32_t> codePointByName;
};

// Read once, when the first icon is asked for. Which alias has its own SVG is looked up per code point
// as it is used, not for the whole table up front.
const LucideIndex& lucideIndex() {
  static const LucideIndex index = [] {
    LucideIndex built;
    QFile file(kResourceRoot + QStringLiteral("font/codepoints.json"));
    if (!file.open(QIODevice::ReadOnly)) return built;
    const QJsonObject map = QJsonDocument::fromJson(file.readAll()).object();
    for (auto it = map.begin(); it != map.end(); ++it) {
      const auto codePoint = static_cast<char32_t>(it.value().toInteger());
      built.codePointByName.insert(it.key(), codePoint);
      built.namesByCodePoint[codePoint].append(it.key());
    }
    return built;
  }();
  return index;
}

// The first name of the code point that has its own SVG in the resource; empty when none has.
std::optional<QString> drawableName(char32_t codePoint) {
  static QHash<char32_t, std::optional<QString>> resolved;
  if (auto it = resolved.constFind(codePoint); it != resolved.constEnd()) return *it;
  std::optional<QString> name;
  for (const QString& candidate : lucideIndex().namesByCodePoint.value(codePoint)) {
    if (QFile::exists(kResourceRoot + QStringLiteral("icons/") + candidate + QStringLiteral(".svg"))) {
      name = candidate;
      break;
    }
  }
  resolved.insert(codePoint, name);
  return name;
}

QByteArray svgSource(char32_t codePoint) {
  static QHash<char32_t, QByteArray> cache;
  if (auto it = cache.constFind(codePoint); it != cache.constEnd()) return *it;
  QByteArray source;
  if (auto name = lucideIconName(codePoint)) {
    QFile file(kResourceRoot + QStringLiteral("icons/") + *name + QStringLiteral(".svg"));
    if (file.open(QIODevice::ReadOnly)) source = file.readAll();
  }
  cache.insert(codePoint, source);
  return source;
}

// The SVG with the stroke colour and width set on its root element (children inherit both).
QByteArray styledSvg(const QByteArray& source, const QColor& color, LucideWeight weight) {
  QByteArray svg = source;
  svg.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
  svg.replace("stroke-width=\"2\"", "stroke-width=\"" + QByteArray::number(lucideStrokeWidth(weight)) + "\"");
  return svg;
}

// Parsing and drawing the SVG on every paint made each repaint of a row of icons (a theme switch, a
// scroll, a list opening) pay for it per icon. An unscaled, unrotated square is drawn from a raster kept
// per glyph, size, colour, weight and pixel ratio; anything else is drawn from the SVG. Null when there is
// no raster for this paint.
QPixmap rasterOf(const QPainter& painter, const QRectF& square, char32_t codePoint, const QColor& color,
                 LucideWeight weight, const QByteArray& source) {
  const qreal side = square.width();
  if (painter.worldTransform().type() > QTransform::TxTranslate || side != square.height() || side < 1 || side > 256 ||
      side != std::floor(side) || !painter.device()) {
    return {};
  }
  const qreal ratio = painter.device()->devicePixelRatio();
  const QString key = QStringLiteral("zota-lucide:%1:%2:%3:%4:%5")
                          .arg(uint(codePoint))
                          .arg(int(side))
                          .arg(color.rgb())
                          .arg(int(weight))
                          .arg(ratio);
  QPixmap raster;
  if (QPixmapCache::find(key, &raster)) return raster;
  QSvgRenderer renderer(styledSvg(source, color, weight));
  if (!renderer.isValid()) return {};
  raster = QPixmap(QSize(int(side), int(side)) * ratio);
  raster.setDevicePixelRatio(ratio);
  raster.fill(Qt::transparent);
  {
    QPainter drawing(&raster);
    drawing.setRenderHint(QPainter::Antialiasing);
    renderer.render(&drawing, QRectF(0, 0, side, side));
  }
  QPixmapCache::insert(key, raster);
  return raster;
}

class LucideIconEngine : public QIconEngine {
 public:
  LucideIconEngine(char32_t codePoint, QColor color, LucideWeight weight)
      : codePoint_(codePoint), color_(color), weight_(weight) {}

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
    const qreal side = std::min(rect.width(), rect.height());
    const QRectF square(rect.x() + (rect.width() - side) / 2.0, rect.y() + (rect.height() - side) / 2.0, side, side);
    painter->save();
    if (mode == QIcon::Disabled) painter->setOpacity(painter->opacity() * 0.38);
    paintLucideIcon(*painter, square, codePoint_, color_, weight_);
    painter->restore();
  }

  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return scaledPixmap(size, mode, state, 1.0);
  }

  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
    QPixmap pixmap(size * scale);
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paint(&painter, QRect(QPoint(0, 0), size), mode, state);
    return pixmap;
  }

  QIconEngine* clone() const override { return new LucideIconEngine(codePoint_, color_, weight_); }
  QString key() const override { return QStringLiteral("zota-lucide"); }

 private:
  char32_t codePoint_;
  QColor color_;
  LucideWeight weight_;
};

}  // namespace

std::optional<LucideWeight> lucideWeightForFamily(const QString& fontFamily) {
  if (fontFamily == QLatin1String("Lucide300")) return LucideWeight::w300;
  if (fontFamily == QLatin1String("Lucide500")) return LucideWeight::w500;
  if (fontFamily.compare(QLatin1String("lucide"), Qt::CaseInsensitive) == 0) return LucideWeight::regular;
  return std::nullopt;
}

qreal lucideStrokeWidth(LucideWeight weight) {
  switch (weight) {
    case LucideWeight::w300:
      return 1.75;
    case LucideWeight::w500:
      return 2.25;
    case LucideWeight::regular:
      break;
  }
  return 2.0;
}

QString lucideFontFamily() {
  static const QString family = registerIconFontFamily(kResourceRoot + QStringLiteral("font/lucide.ttf"));
  return family;
}

QFont lucideFont(int pixelSize) { return iconFont(lucideFontFamily(), pixelSize); }

QString lucideGlyphText(char32_t codePoint) { return QString::fromUcs4(&codePoint, 1); }

bool hasLucideGlyph(char32_t codePoint) { return drawableName(codePoint).has_value(); }

std::optional<QString> lucideIconName(char32_t codePoint) { return drawableName(codePoint); }

std::optional<char32_t> lucideCodePoint(const QString& name) {
  const LucideIndex& index = lucideIndex();
  auto it = index.codePointByName.constFind(name);
  if (it == index.codePointByName.constEnd()) return std::nullopt;
  return *it;
}

void paintLucideIcon(QPainter& painter, const QRectF& square, char32_t codePoint, const QColor& color,
                     LucideWeight weight) {
  const QByteArray source = svgSource(codePoint);
  if (source.isEmpty()) return;
  painter.save();
  if (color.alpha() != 255) painter.setOpacity(painter.opacity() * color.alphaF());
  const QPixmap raster = rasterOf(painter, square, codePoint, color, weight, source);
  if (!raster.isNull()) {
    painter.drawPixmap(square.topLeft(), raster);
  } else if (QSvgRenderer renderer(styledSvg(source, color, weight)); renderer.isValid()) {
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, square);
  }
  painter.restore();
}

QPixmap lucideIconPixmap(char32_t codePoint, int pixelSize, const QColor& color, LucideWeight weight,
                         qreal devicePixelRatio) {
  QPixmap pixmap(QSize(pixelSize, pixelSize) * devicePixelRatio);
  pixmap.setDevicePixelRatio(devicePixelRatio);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  paintLucideIcon(painter, QRectF(0, 0, pixelSize, pixelSize), codePoint, color, weight);
  return pixmap;
}

QIcon lucideIcon(char32_t codePoint, const QColor& color, LucideWeight weight) {
  return QIcon(new LucideIconEngine(codePoint, color, weight));
}

}  // namespace zota
