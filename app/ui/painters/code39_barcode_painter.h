// Code 39 barcode of a text (the student number on the campus card).
//
// The symbols are "*", the text's characters, "*"; each is nine elements (bar, space, … bar), narrow ones
// one module wide and wide ones two, twelve modules in all, with a one-module space between symbols and a
// ten-module quiet zone on each side. The module width is the size's width divided by the total, so the
// code always fills the width. A text with a character outside the 44 Code 39 characters (a lower-case
// letter, for one) draws nothing, as does an empty size. Value type; repaints for a new text.
#pragma once

#include <QSizeF>
#include <QString>

#include <optional>

class QPainter;

namespace zota {

class Code39BarcodePainter {
 public:
  static constexpr int quietZoneModules = 10;

  explicit Code39BarcodePainter(QString text) : text_(std::move(text)) {}

  const QString& text() const { return text_; }
  bool shouldRepaint(const Code39BarcodePainter& previous) const { return text_ != previous.text_; }

  // The modules from the first bar to the last, '1' for bar and '0' for space; none when the text cannot
  // be encoded.
  static std::optional<QString> modules(const QString& text);
  // Quiet zones included: 20 + 12 per symbol + the gaps between symbols; 0 when the text cannot be encoded.
  static int totalModules(const QString& text);

  void paint(QPainter& painter, const QSizeF& size) const;

 private:
  QString text_;
};

}  // namespace zota
