/*
 * Keeps a pixel size, a weight and a colour picker, and turns them into the label's font and style
 * sheet. The setters and the theme-related change events all lead to applyTone, which works
 * everything out again from the stored values.
 */
#include "app/ui/kit/tone_text.h"

#include <QEvent>

namespace zota {

ToneText::ToneText(const QString& sourceText, qreal pixelSize, int weight, ColorPicker color, QWidget* parent)
    : TranslatedText(sourceText, parent), pixelSize_(pixelSize), weight_(weight), color_(std::move(color)) {
  applyTone();
}

void ToneText::setColorPicker(ColorPicker color) {
  color_ = std::move(color);
  applyTone();
}

void ToneText::setPixelSize(qreal pixelSize) {
  pixelSize_ = pixelSize;
  applyTone();
}

void ToneText::setWeight(int weight) {
  weight_ = weight;
  applyTone();
}

void ToneText::changeEvent(QEvent* event) {
  TranslatedText::changeEvent(event);
  switch (event->type()) {
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
    case QEvent::ParentChange:
      applyTone();
      break;
    default:
      break;
  }
}

void ToneText::applyTone() {
  // Setting the font or the style sheet sends change events back to this label, which would call
  // applyTone again; the flag stops that recursion.
  if (applying_) return;
  applying_ = true;
  QFont font = this->font();
  // QFont needs a positive pixel size, so 0.3 becomes 1, while 11.05 becomes 11.
  font.setPixelSize(std::max(1, qRound(pixelSize_)));
  font.setWeight(QFont::Weight(weight_));
  if (this->font() != font) setFont(font);
  // Through the label's own style sheet: with the theme's sheet in force a palette would be undone.
  const QColor color = color_ ? color_(appThemeTokensOf(this)) : appThemeTokensOf(this).textPrimary;
  if (color != applied_) {
    applied_ = color;
    // HexArgb keeps the alpha channel, so translucent colours survive.
    setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color.name(QColor::HexArgb)));
  }
  applying_ = false;
}

}  // namespace zota

#include "moc_tone_text.cpp"
