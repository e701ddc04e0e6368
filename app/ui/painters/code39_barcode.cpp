/*
 * Puts a Code 39 barcode on a white panel inside a widget. The encoding and the bars come from
 * short-lived Code39BarcodePainter values built from the current text, which also decide whether a
 * new text needs a repaint. The label never reaches the drawing; it only feeds the accessible
 * name.
 */
#include "app/ui/painters/code39_barcode.h"

#include "app/ui/text/app_text_scope.h"
#include "app/ui/painters/code39_barcode_painter.h"

#include <QEvent>
#include <QPainter>

namespace zota {

Code39Barcode::Code39Barcode(const QString& text, const QString& label, QWidget* parent)
    : QWidget(parent), text_(text), label_(label) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFixedHeight(barcodeHeight);
  updateAccessibleName();
}

void Code39Barcode::setText(const QString& text) {
  if (Code39BarcodePainter(text).shouldRepaint(Code39BarcodePainter(text_))) {
    text_ = text;
    update();
  }
}

void Code39Barcode::setLabel(const QString& label) {
  label_ = label;
  updateAccessibleName();
}

// "U01" has 84 modules and asks for 168 px; a text that cannot be encoded counts 0 and falls back
// to 160.
QSize Code39Barcode::sizeHint() const {
  // Two pixels a module reads well on screen and on a scanner.
  return {std::max(2 * Code39BarcodePainter::totalModules(text_), 160), barcodeHeight};
}

void Code39Barcode::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Scanners need dark bars on light ground in either theme.
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::white);
  painter.drawRoundedRect(QRectF(rect()), 8, 8);
  Code39BarcodePainter(text_).paint(painter, size());
}

// label_ stays untranslated, so a language switch can translate it afresh.
void Code39Barcode::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::LanguageChange) updateAccessibleName();
}

void Code39Barcode::updateAccessibleName() { setAccessibleName(translateAppText(this, label_)); }

}  // namespace zota

#include "moc_code39_barcode.cpp"
