// The app's text-field look, shared by every form: fieldDecoration gives the inner padding (16 × 14), no
// fill, invisible borders in every state, no character counter and the captions (translated) in 16 px of
// the theme's hint colour; bodyTextStyle is the text inside (16 px, weight 400, the body text colour). A
// form may copy the decoration and change what it needs. fieldStyleSheet turns both into the style sheet
// of a QLineEdit, QPlainTextEdit or QTextEdit. UI thread only.
#pragma once

#include <QColor>
#include <QMargins>
#include <QString>

class QWidget;

namespace zota {

struct FieldDecoration {
  QString caption;      // the field's label, translated
  QString helperText;   // translated
  QString suffixText;   // translated
  QString errorText;    // translated
  QString hintText;     // translated; what an empty field shows
  QMargins contentPadding{16, 14, 16, 14};
  bool filled = false;
  bool bordersVisible = false;
  QString counterText;  // empty: no counter shows, even with a maximum length
  bool captionFloats = true;  // the caption stays above the text once there is any
  qreal captionPixelSize = 16;
  QColor captionColor;  // the theme's hint colour
};

FieldDecoration fieldDecoration(const QWidget* context, const QString& caption = {}, const QString& helperText = {},
                                const QString& suffixText = {}, const QString& errorText = {});

struct BodyTextStyle {
  qreal pixelSize = 16;
  int weight = 400;
  QColor color;
};

BodyTextStyle bodyTextStyle(const QWidget* context);

// `type` is the widget class the sheet applies to ("QLineEdit", "QPlainTextEdit").
QString fieldStyleSheet(const QWidget* context, const char* type, const FieldDecoration& decoration,
                        const BodyTextStyle& text);

}  // namespace zota
