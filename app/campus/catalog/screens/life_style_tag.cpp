#include "app/campus/catalog/screens/life_style_tag.h"

#include "app/ui/icons/lucide_icons.h"
#include "app/ui/painters/brand_tag_tail_painter.h"
#include "app/ui/painters/rank_badge_painter.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace zota {

namespace {

QColor withOpacity(QColor color, qreal opacity) {
  color.setAlphaF(color.alphaF() * opacity);
  return color;
}

// `over` laid over `under` (source-over).
QColor laidOver(const QColor& over, const QColor& under) {
  const qreal a = over.alphaF() + under.alphaF() * (1 - over.alphaF());
  if (a <= 0) return QColor(0, 0, 0, 0);
  auto channel = [&](qreal top, qreal bottom) {
    return (top * over.alphaF() + bottom * under.alphaF() * (1 - over.alphaF())) / a;
  };
  QColor mixed;
  mixed.setRgbF(float(channel(over.redF(), under.redF())), float(channel(over.greenF(), under.greenF())),
                float(channel(over.blueF(), under.blueF())), float(a));
  return mixed;
}

}  // namespace

LifeStyleTagMetrics lifeStyleTagMetrics(const QString& templateName) {
  if (templateName == u"brand") return {4, 4.3, 1.5, false, true, false};
  if (templateName == u"flame") return {4, 5, 2, true, false, false};
  if (templateName == u"rank") return {2.3, 0, 0, false, false, true};
  return {};
}

LifeStyleTag::LifeStyleTag(QString text, LandmarkStyle style, qreal scale, bool singleLine, QWidget* parent)
    : QWidget(parent),
      text_(std::move(text)),
      style_(std::move(style)),
      scale_(scale),
      singleLine_(singleLine),
      metrics_(lifeStyleTagMetrics(style_.templateName)) {
  setObjectName(QStringLiteral("life-style-") + style_.templateName);
  setAccessibleName(text_);
  QSizePolicy policy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  policy.setHeightForWidth(!singleLine_);
  setSizePolicy(policy);
}

QFont LifeStyleTag::textFont() const {
  QFont font = this->font();
  font.setPixelSize(std::max(1, int(std::lround(kFontSize * scale_))));
  font.setWeight(metrics_.semibold ? QFont::DemiBold : QFont::Normal);
  return font;
}

qreal LifeStyleTag::lineHeight() const { return kFontSize * scale_ * kLineHeight; }

qreal LifeStyleTag::extrasWidth() const {
  qreal width = 2 * metrics_.paddingX * scale_;
  if (metrics_.rankExtras) width += (kBadgeWidth + kBadgeGap + kChevronGap + kChevronSize + kRankEndSpace) * scale_;
  return width;
}

qreal LifeStyleTag::tailRoom() const { return style_.templateName == u"brand" ? kBrandTail : 0; }

qreal LifeStyleTag::textRoom(qreal width) const { return std::max<qreal>(0, width - extrasWidth()); }

QSizeF LifeStyleTag::naturalBoxSize() const {
  const QFontMetricsF metrics(textFont());
  qreal height = std::max(lineHeight(), metrics.height()) + 2 * metrics_.paddingY * scale_;
  if (metrics_.rankExtras) height = std::max(height, kBadgeHeight * scale_);
  return {metrics.horizontalAdvance(text_) + extrasWidth(), height};
}

QSize LifeStyleTag::sizeHint() const {
  const QSizeF box = naturalBoxSize();
  return {int(std::ceil(box.width())), int(std::ceil(box.height() + tailRoom()))};
}

QSize LifeStyleTag::minimumSizeHint() const {
  if (!singleLine_) return {int(std::ceil(extrasWidth())), sizeHint().height()};
  return {int(std::ceil(extrasWidth() + QFontMetricsF(textFont()).horizontalAdvance(QStringLiteral("…")))),
          sizeHint().height()};
}

int LifeStyleTag::heightForWidth(int width) const {
  if (singleLine_) return sizeHint().height();
  const QFontMetricsF metrics(textFont());
  const QRectF bounds = metrics.boundingRect(QRectF(0, 0, std::max<qreal>(1, textRoom(width)), 100000),
                                             Qt::TextWordWrap, text_);
  const int lines = std::max(1, int(std::lround(bounds.height() / metrics.lineSpacing())));
  qreal height = std::max(lineHeight(), metrics.height()) * lines + 2 * metrics_.paddingY * scale_;
  if (metrics_.rankExtras) height = std::max(height, kBadgeHeight * scale_);
  return int(std::ceil(height + tailRoom()));
}

QColor LifeStyleTag::boxFill() const {
  if (style_.templateName == u"flame") return laidOver(withOpacity(style_.accent, 0.12), style_.background);
  return style_.background;
}

QString LifeStyleTag::shownText() const {
  if (!singleLine_) return text_;
  return QFontMetricsF(textFont()).elidedText(text_, Qt::ElideRight, textRoom(width()));
}

void LifeStyleTag::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  const qreal s = scale_;
  const QRectF box(0, 0, width(), height() - tailRoom());

  if (style_.templateName == u"brand") BrandTagTailPainter(style_.accent).paint(painter, box.size());
  QPainterPath outline;
  outline.addRoundedRect(box, metrics_.radius * s, metrics_.radius * s);
  painter.fillPath(outline, boxFill());
  if (metrics_.border) {
    const qreal pen = 0.55 * s;
    const QColor color = style_.templateName == u"flame" ? withOpacity(style_.foreground, 0.16) : style_.border;
    painter.setPen(QPen(color, pen));
    painter.drawRoundedRect(box.adjusted(pen / 2, pen / 2, -pen / 2, -pen / 2), metrics_.radius * s,
                            metrics_.radius * s);
  }

  qreal x = metrics_.paddingX * s;
  if (metrics_.rankExtras) {
    const QRectF badge(0, (box.height() - kBadgeHeight * s) / 2, kBadgeWidth * s, kBadgeHeight * s);
    QPainterPath badgePath;
    badgePath.addRoundedRect(badge, 2 * s, 2 * s);
    painter.fillPath(badgePath, style_.accent);
    painter.save();
    painter.translate(badge.topLeft());
    RankBadgePainter(style_.templateName, style_.foreground, font().family()).paint(painter, badge.size());
    painter.restore();
    x = badge.right() + kBadgeGap * s;
  }

  painter.setFont(textFont());
  painter.setPen(style_.foreground);
  const qreal room = textRoom(width());
  const QRectF textBox(x, metrics_.paddingY * s, room, box.height() - 2 * metrics_.paddingY * s);
  if (singleLine_) {
    painter.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter, shownText());
  } else {
    painter.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, text_);
  }

  if (metrics_.rankExtras) {
    const qreal size = kChevronSize * s;
    const QRectF chevron(width() - (kRankEndSpace * s) - size, (box.height() - size) / 2, size, size);
    paintLucideIcon(painter, chevron, kLucideChevronRight, style_.foreground);
  }
}

}  // namespace zota

#include "moc_life_style_tag.cpp"
