// A one-text prompt: an EditorSheet with a title, one text field and one action button, shown as the
// content of the adaptive modal. The action (and, for a one-line field, the Enter key) closes the
// sheet's route with the field's text, untrimmed, empty included; closing it any other way gives no
// result. A multi-line field grows from minLines to maxLines and then scrolls; Enter there breaks the
// line. Texts are source texts. UI thread only.
#pragma once

#include <QWidget>

#include <optional>

class QLineEdit;
class QPlainTextEdit;

namespace zota {

class EditorSheet;
class Route;

enum class TextPromptKeyboard { text, multiline, url };

struct TextPromptOptions {
  bool compactChrome = false;
  QString title;
  QString actionLabel;
  QString hint;
  QString initialText;
  QString fieldKey;
  int minLines = 1;
  int maxLines = 1;
  bool autofocus = false;
  bool avoidKeyboard = false;
  std::optional<TextPromptKeyboard> keyboard;
};

class TextPromptSheet : public QWidget {
  Q_OBJECT

 public:
  explicit TextPromptSheet(TextPromptOptions options, QWidget* parent = nullptr);

  // The text now in the field.
  QString text() const;
  void submitTextPrompt();

  EditorSheet* sheet() const { return sheet_; }
  QLineEdit* lineField() const { return line_; }
  QPlainTextEdit* multiLineField() const { return multi_; }
  TextPromptKeyboard keyboard() const { return keyboard_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void fitLines();
  void restyle();

  TextPromptOptions options_;
  EditorSheet* sheet_;
  QLineEdit* line_ = nullptr;
  QPlainTextEdit* multi_ = nullptr;
  TextPromptKeyboard keyboard_;
  QString appliedSheet_;
};

// Sizes a field with the app's 14 px vertical padding to its text's lines, between minLines and maxLines
// (then it scrolls). Call it on every change of the text.
void fitPlainTextLines(QPlainTextEdit& field, int minLines, int maxLines);

// Opens the prompt in the adaptive modal over `context`; the route's result is the text, or no value.
// avoidKeyboard follows the form the modal takes.
Route* showTextPromptSheet(QWidget* context, TextPromptOptions options);

}  // namespace zota
