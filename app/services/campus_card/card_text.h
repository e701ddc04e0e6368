// The card surfaces' text style: fixed pixel size, weight, colour and letter spacing on a plain label. The
// cards draw over their own backgrounds, so the colour is set, not taken from the theme.
#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QPalette>

namespace zota {

inline void styleCardText(QLabel* label, int pixelSize, int weight, const QColor& color, qreal letterSpacing = 0) {
  QFont font = label->font();
  font.setPixelSize(pixelSize);
  font.setWeight(QFont::Weight(weight));
  if (letterSpacing != 0) font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
  label->setFont(font);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  label->setPalette(palette);
}

}  // namespace zota
