// The app's text control: a label that shows its source text translated for the place it is shown.
//
// It takes appTextOf(itself) and passes its source text through translateAppText whenever the text is set
// and whenever a LanguageChange event arrives (app_text_scope.h tells who sends it), so a change of UI
// language re-translates every existing TranslatedText at once. The object name is the key by which tests
// and screens find it. An optional text style sets font and colour from the theme in force and follows
// theme changes. Alignment and wrapping are QLabel's; elision and a line limit shorten what is shown.
// UI thread only.
#pragma once

#include "app/ui/theme/app_theme.h"

#include <QLabel>

#include <optional>

namespace zota {

class TranslatedText : public QLabel {
  Q_OBJECT

 public:
  explicit TranslatedText(QWidget* parent = nullptr);
  explicit TranslatedText(const QString& sourceText, QWidget* parent = nullptr);

  // The untranslated text (simplified Chinese, or one of the sign-in form's English texts).
  const QString& sourceText() const { return sourceText_; }
  void setSourceText(const QString& sourceText);
  // Off for data (names, addresses, texts of a record): the text is shown as it stands, never looked up.
  bool isTranslated() const { return translated_; }
  void setTranslated(bool translated);
  // The text as shown before any elision.
  const QString& translatedText() const { return translatedText_; }

  std::optional<AppTextStyle> textStyle() const { return textStyle_; }
  void setTextStyle(std::optional<AppTextStyle> style);

  // How text that does not fit is shortened; Qt::ElideNone (the default) lets it be cut by the layout.
  Qt::TextElideMode elideMode() const { return elideMode_; }
  void setElideMode(Qt::TextElideMode mode);
  // At most this many lines are shown (0: no limit); the last shown line is elided.
  int maximumLines() const { return maximumLines_; }
  void setMaximumLines(int lines);

  // A shortening label asks for the room of its whole text, not of what it shows now: once elided it would
  // otherwise keep asking for the elided width and never get its text back (after a change of language,
  // say) until it was built anew.
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void retranslate();
  void applyTextStyle();
  void updateShownText();
  bool shortens() const { return elideMode_ != Qt::ElideNone || maximumLines_ > 0; }

  QString sourceText_;
  QString translatedText_;
  std::optional<AppTextStyle> textStyle_;
  QColor appliedColor_;
  Qt::TextElideMode elideMode_ = Qt::ElideNone;
  int maximumLines_ = 0;
  bool translated_ = true;
};

}  // namespace zota
