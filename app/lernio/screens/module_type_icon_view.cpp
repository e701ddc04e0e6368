/*
 * Turns a module type's name into a label and an icon, and paints the icon in a single colour.
 * Names are first brought to one form by normalizeModuleType and then looked up in a fixed table,
 * which tells whether a drawing exists; types without one get a glyph from the icon font. The
 * widget draws its picture only when it is needed and keeps it, and its setters drop that picture
 * and ask for a repaint.
 */
#include "app/lernio/screens/module_type_icon_view.h"

#include "app/ui/icons/lucide_icons.h"

#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

#include <array>

namespace zota {
namespace {

// The label must end in a zero, since QString::fromUtf16 is called without a length. Setting
// hasFile promises a drawing named after the type, such as "quiz.svg".
struct ModuleTypeRow {
  QLatin1StringView type;
  const char16_t* label;
  bool hasFile;
};

// The known types, each with its label; all but mediasite have a drawing.
constexpr std::array<ModuleTypeRow, 21> kModuleTypes{{
    {QLatin1StringView("assign"), u"作业", true},
    {QLatin1StringView("quiz"), u"测验", true},
    {QLatin1StringView("forum"), u"论坛", true},
    {QLatin1StringView("resource"), u"资源", true},
    {QLatin1StringView("folder"), u"文件夹", true},
    {QLatin1StringView("choice"), u"投票", true},
    {QLatin1StringView("mediasite"), u"视频", false},
    {QLatin1StringView("page"), u"页面", true},
    {QLatin1StringView("url"), u"链接", true},
    {QLatin1StringView("book"), u"图书", true},
    {QLatin1StringView("feedback"), u"反馈", true},
    {QLatin1StringView("lesson"), u"互动课程", true},
    {QLatin1StringView("workshop"), u"工作坊", true},
    {QLatin1StringView("survey"), u"调查", true},
    {QLatin1StringView("wiki"), u"协作页面", true},
    {QLatin1StringView("glossary"), u"词汇表", true},
    {QLatin1StringView("scorm"), u"学习包", true},
    {QLatin1StringView("imscp"), u"内容包", true},
    {QLatin1StringView("data"), u"数据库", true},
    {QLatin1StringView("lti"), u"外部工具", true},
    {QLatin1StringView("label"), u"文本与媒体", true},
}};

// Compares exactly, so the type must be normalized first. The row is part of a constant table and
// stays valid; an unknown type gives null.
const ModuleTypeRow* rowOf(const QString& type) {
  for (const ModuleTypeRow& row : kModuleTypes) {
    if (type == row.type) return &row;
  }
  return nullptr;
}

// Parsed drawings, one per file, kept for the process: the same dozen files are drawn over and over.
QSvgRenderer* rendererFor(const QString& resourcePath) {
  static QHash<QString, QSvgRenderer*> renderers;
  auto it = renderers.find(resourcePath);
  if (it == renderers.end()) it = renderers.insert(resourcePath, new QSvgRenderer(resourcePath));
  return it.value();
}

}  // namespace

// The fallback counts only when primary is blank, not when it is unknown. Prefix and plurals are
// matched after trimming and lowering: " mod_Quizzes " becomes "quizzes", then "quiz". An unknown
// type comes back in its cleaned form.
QString normalizeModuleType(const QString& primary, const QString& fallback) {
  QString type = (primary.trimmed().isEmpty() ? fallback : primary).trimmed().toLower();
  if (type.startsWith(QLatin1String("mod_"))) type = type.mid(4);
  if (type == QLatin1String("assignment") || type == QLatin1String("assignments")) return QStringLiteral("assign");
  if (type == QLatin1String("quizzes")) return QStringLiteral("quiz");
  if (type == QLatin1String("forums")) return QStringLiteral("forum");
  if (type == QLatin1String("resources") || type == QLatin1String("file")) return QStringLiteral("resource");
  if (type == QLatin1String("folders")) return QStringLiteral("folder");
  if (type == QLatin1String("pages")) return QStringLiteral("page");
  if (type == QLatin1String("urls") || type == QLatin1String("link")) return QStringLiteral("url");
  return type;
}

std::optional<QString> moduleIconAsset(const QString& primary, const QString& fallback) {
  const QString type = normalizeModuleType(primary, fallback);
  const ModuleTypeRow* row = rowOf(type);
  // Nullopt makes renderedPixmap draw a glyph instead.
  if (!row || !row->hasFile) return std::nullopt;
  return QStringLiteral("assets/moodle/") + type + QStringLiteral(".svg");
}

QString moduleTypeIcon(const QString& primary, const QString& fallback) {
  if (const ModuleTypeRow* row = rowOf(normalizeModuleType(primary, fallback))) return QString::fromUtf16(row->label);
  // For an unknown type the fallback itself is the label, trimmed but with its case kept; primary
  // is not shown.
  const QString trimmed = fallback.trimmed();
  return trimmed.isEmpty() ? QStringLiteral("活动") : trimmed;
}

QString moduleIconResourcePath(const QString& asset) { return QStringLiteral(":/zota/") + asset; }

ModuleTypeIconView::ModuleTypeIconView(const QString& primary, const QString& fallback, int size, const QColor& color,
                                       QWidget* parent)
    : QWidget(parent), size_(size), color_(color) {
  setFixedSize(size, size);
  // Clicks go through to the widget beneath, so an icon does not block the row or button it sits
  // on.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setType(primary, fallback);
}

void ModuleTypeIconView::setType(const QString& primary, const QString& fallback) {
  type_ = normalizeModuleType(primary, fallback);
  asset_ = moduleIconAsset(primary, fallback);
  // The cache check in renderedPixmap compares only the pixel ratio, so every change of type,
  // colour or size must clear the picture here or the old one would be drawn again.
  cache_ = {};
  update();
}

void ModuleTypeIconView::setColor(const QColor& color) {
  if (color == color_) return;
  color_ = color;
  cache_ = {};
  update();
}

void ModuleTypeIconView::setIconSize(int size) {
  size_ = size;
  setFixedSize(size, size);
  cache_ = {};
  update();
}

QPixmap ModuleTypeIconView::renderedPixmap(qreal devicePixelRatio) const {
  if (!cache_.isNull() && qFuzzyCompare(cache_.devicePixelRatio(), devicePixelRatio)) return cache_;
  // Drawn in device pixels: size 24 at a ratio of 1.5 gives 36. At least one pixel keeps the image
  // valid for size 0.
  const int pixels = std::max(1, qRound(size_ * devicePixelRatio));
  QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    // This inner block ends the painter before the image is moved into the pixmap.
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF square(0, 0, pixels, pixels);
    if (asset_) {
      // The drawing's own colours do not matter: it only says where to paint.
      rendererFor(moduleIconResourcePath(*asset_))->render(&painter, square);
      // SourceIn keeps the fill only where the drawing left something, in proportion to its
      // opacity, so smooth edges survive.
      painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
      painter.fillRect(square, color_);
    } else {
      // If the glyph has no code point, the picture stays transparent.
      const QString name = type_ == QLatin1String("mediasite") ? QStringLiteral("video") : QStringLiteral("shapes");
      if (const auto codePoint = lucideCodePoint(name)) paintLucideIcon(painter, square, *codePoint, color_);
    }
  }
  QPixmap pixmap = QPixmap::fromImage(std::move(image));
  // Without the ratio, the 36 pixels would be drawn 36 units wide instead of 24.
  pixmap.setDevicePixelRatio(devicePixelRatio);
  cache_ = pixmap;
  return pixmap;
}

void ModuleTypeIconView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QPixmap pixmap = renderedPixmap(devicePixelRatioF());
  // Centres the icon; the offset is zero while the widget keeps its fixed size.
  painter.drawPixmap(QPointF((width() - size_) / 2.0, (height() - size_) / 2.0), pixmap);
}

}  // namespace zota

#include "moc_module_type_icon_view.cpp"
