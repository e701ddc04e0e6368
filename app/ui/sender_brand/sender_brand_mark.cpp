#include "app/ui/sender_brand/sender_brand_mark.h"

#include "app/ui/icons/brand_logo_font.h"
#include "app/ui/icons/lucide_icons.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/theme/color_luminance.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace zota {

namespace {

constexpr int kBadgeMinimumMark = 28;
constexpr double kBadgeBorder = 1.5;

QColor withAlpha(QColor color, double alpha) {
  color.setAlphaF(float(alpha));
  return color;
}

int pixels(double size) { return std::max(1, int(std::lround(size))); }

// The icon or the label in the circle's centre; a child so that the logo carries its key.
class SenderMarkGlyph : public QWidget {
 public:
  explicit SenderMarkGlyph(SenderBrandMark* mark) : QWidget(mark), mark_(mark) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const SenderBrand& brand = mark_->brand();
    const QColor color = mark_->baseColor();
    const double size = mark_->markSize();
    const QRectF circle(0, 0, size, size);
    if (brand.icon) {
      const double side = 0.49 * size;
      const QRectF square(circle.center().x() - side / 2, circle.center().y() - side / 2, side, side);
      if (brand.icon->set == SenderIconSet::lucide) {
        paintLucideIcon(painter, square, brand.icon->codePoint, color);
      } else {
        painter.setFont(brandLogoFont(pixels(side)));
        painter.setPen(color);
        painter.drawText(circle, Qt::AlignCenter, QString::fromUcs4(&brand.icon->codePoint, 1));
      }
      return;
    }
    QFont font = this->font();
    font.setPixelSize(pixels(0.34 * size));
    font.setWeight(QFont::Bold);
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(circle, Qt::AlignCenter, brand.label);
  }

 private:
  SenderBrandMark* mark_;
};

// The unit code pill over the bottom-right corner.
class SenderMarkBadge : public QWidget {
 public:
  explicit SenderMarkBadge(SenderBrandMark* mark) : QWidget(mark), mark_(mark) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

  QFont codeFont() const {
    const QString code = mark_->brand().unitCode.value_or(QString());
    QFont font = this->font();
    font.setPixelSize(pixels((code.size() <= 3 ? 0.19 : 0.16) * mark_->markSize()));
    font.setWeight(QFont::ExtraBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, -0.2);
    return font;
  }

  QSizeF pillSize() const {
    const QString code = mark_->brand().unitCode.value_or(QString());
    const QFont font = codeFont();
    const double padding = code.size() <= 2 ? 2 : 3;
    const double minimum = 0.34 * mark_->markSize();
    const double width = QFontMetricsF(font).horizontalAdvance(code) + 2 * (padding + kBadgeBorder);
    // Line height 1.0: the text box is one font size tall.
    const double height = font.pixelSize() + 2 * kBadgeBorder;
    return {std::max(minimum, width), std::max(minimum, height)};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor base = mark_->baseColor();
    const QRectF pill = QRectF(rect()).adjusted(kBadgeBorder / 2, kBadgeBorder / 2, -kBadgeBorder / 2, -kBadgeBorder / 2);
    painter.setPen(QPen(appThemeTokensOf(this).surface, kBadgeBorder));
    painter.setBrush(base);
    painter.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
    painter.setFont(codeFont());
    painter.setPen(senderBadgeTextColor(base));
    painter.drawText(QRectF(rect()), Qt::AlignCenter | Qt::TextSingleLine, mark_->brand().unitCode.value_or(QString()));
  }

 private:
  SenderBrandMark* mark_;
};

}  // namespace

QColor senderMarkBaseColor(const SenderBrand& brand, AppBrightness brightness) {
  if (brightness == AppBrightness::light) return brand.color;
  QColor color = relativeLuminance(brand.color) < 0.04 ? QColor(0xF8FAFC) : brand.color;
  if (brand.unitCode) color = mixColors(color, Qt::white, 0.42);
  return color;
}

QColor senderBadgeTextColor(const QColor& base) {
  const double luminance = relativeLuminance(base);
  return 1.05 / (luminance + 0.05) >= (luminance + 0.05) / 0.05 ? QColor(Qt::white) : QColor(0x0F172A);
}

QColor senderMarkFillColor(const QColor& base, const QColor& surface, AppBrightness brightness) {
  return mixColors(surface, base, brightness == AppBrightness::dark ? 0.20 : 0.12);
}

SenderBrandMark::SenderBrandMark(SenderBrand brand, int size, QWidget* parent)
    : QWidget(parent), brand_(std::move(brand)), size_(size) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  glyph_ = new SenderMarkGlyph(this);
  badge_ = new SenderMarkBadge(this);
  rebuild();
}

void SenderBrandMark::setBrand(SenderBrand brand) {
  brand_ = std::move(brand);
  rebuild();
}

void SenderBrandMark::setMarkSize(int size) {
  size_ = size;
  rebuild();
}

bool SenderBrandMark::showsBadge() const { return brand_.unitCode && size_ >= kBadgeMinimumMark; }

QColor SenderBrandMark::baseColor() const { return senderMarkBaseColor(brand_, appBrightnessOf(this)); }

QSize SenderBrandMark::sizeHint() const {
  const int extent = size_ + (showsBadge() ? 1 : 0);
  return {extent, extent};
}

void SenderBrandMark::rebuild() {
  setFixedSize(sizeHint());
  glyph_->setGeometry(0, 0, size_, size_);
  glyph_->setObjectName(brand_.brandKey ? QStringLiteral("mail-brand-") + *brand_.brandKey : QString());
  badge_->setVisible(showsBadge());
  if (showsBadge()) {
    badge_->setObjectName(QStringLiteral("mail-organization-") + *brand_.unitCode);
    const QSizeF pill = static_cast<SenderMarkBadge*>(badge_)->pillSize();
    const int width = int(std::ceil(pill.width())), height = int(std::ceil(pill.height()));
    badge_->setGeometry(size_ + 1 - width, size_ + 1 - height, width, height);
    badge_->raise();
  } else {
    badge_->setObjectName(QString());
  }
  update();
  glyph_->update();
  badge_->update();
}

void SenderBrandMark::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const AppBrightness brightness = appBrightnessOf(this);
  const QColor base = baseColor();
  const QRectF circle(0.5, 0.5, size_ - 1.0, size_ - 1.0);
  painter.setPen(QPen(withAlpha(base, 0.28), 1));
  painter.setBrush(senderMarkFillColor(base, appThemeTokensOf(this).surface, brightness));
  painter.drawEllipse(circle);
}

void SenderBrandMark::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange) rebuild();
}

SenderBrandMark* createSenderBrandMark(const QString& text, int size, QWidget* parent) {
  return new SenderBrandMark(resolveSenderBrand(text), size, parent);
}

}  // namespace zota

#include "moc_sender_brand_mark.cpp"
