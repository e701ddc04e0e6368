// A TranslatedText whose font and colour come from the control kit rather than from a named text style:
// a pixel size, a weight and a colour picked from the tokens in force. It re-picks the colour whenever
// the theme reaches it (palette or style change, a new parent), like TranslatedText does for its styles.
// UI thread only.
#pragma once

#include "app/ui/text/translated_text.h"

#include <functional>

namespace zota {

class ToneText : public TranslatedText {
  Q_OBJECT

 public:
  using ColorPicker = std::function<QColor(const AppThemeTokens&)>;

  ToneText(const QString& sourceText, qreal pixelSize, int weight, ColorPicker color, QWidget* parent = nullptr);

  void setColorPicker(ColorPicker color);
  void setPixelSize(qreal pixelSize);
  void setWeight(int weight);
  QColor shownColor() const { return applied_; }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void applyTone();

  qreal pixelSize_;
  int weight_;
  ColorPicker color_;
  QColor applied_;
  bool applying_ = false;
};

// Token pickers used across the kit.
namespace tone {
inline ToneText::ColorPicker of(QColor AppThemeTokens::*member) {
  return [member](const AppThemeTokens& tokens) { return tokens.*member; };
}
}  // namespace tone

}  // namespace zota
