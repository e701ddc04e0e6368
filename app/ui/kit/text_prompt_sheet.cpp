/*
 * Builds a prompt around a single text field, either a QLineEdit or a QPlainTextEdit. The
 * constructor picks one from the largest line count, so just one of line_ and multi_ is set and
 * the later methods branch on that. Submitting copies the field's text into a QVariant and hands
 * it to the enclosing route, which completes with it. Style and parent changes lead to restyle,
 * and edits of the multi-line field lead to fitLines.
 */
#include "app/ui/kit/text_prompt_sheet.h"

#include "app/ui/kit/field_decoration.h"

#include "app/ui/navigation/adaptive_modal.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/kit/editor_sheet.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/navigation/post_frame.h"
#include "app/ui/kit/primary_action_button.h"
#include "app/ui/navigation/route.h"

#include <QEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QVBoxLayout>

namespace zota {

TextPromptSheet::TextPromptSheet(TextPromptOptions options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)) {
  // The minimum is settled first because the maximum is raised to it: a minLines of 6 with the
  // default maxLines of 1 gives 6 and 6, a multi-line field of constant height. This also keeps
  // the range valid for std::clamp in fitPlainTextLines.
  options_.minLines = std::max(1, options_.minLines);
  options_.maxLines = std::max(options_.minLines, options_.maxLines);
  // The keyboard doesn't decide the kind of field: an explicit multiline keyboard with maxLines 1
  // still gets a QLineEdit.
  keyboard_ = options_.keyboard.value_or(options_.maxLines == 1 ? TextPromptKeyboard::text : TextPromptKeyboard::multiline);
  QWidget* field = nullptr;
  if (options_.maxLines == 1) {
    line_ = new QLineEdit(options_.initialText);
    line_->setPlaceholderText(translateAppText(this, options_.hint));
    if (keyboard_ == TextPromptKeyboard::url) line_->setInputMethodHints(Qt::ImhUrlCharactersOnly);
    // The keyboard's action key submits a one-line prompt.
    connect(line_, &QLineEdit::returnPressed, this, &TextPromptSheet::submitTextPrompt);
    field = line_;
  } else {
    multi_ = new QPlainTextEdit(options_.initialText);
    multi_->setPlaceholderText(translateAppText(this, options_.hint));
    // Tab moves on to the next control instead of inserting a tab character.
    multi_->setTabChangesFocus(true);
    connect(multi_->document(), &QTextDocument::contentsChanged, this, &TextPromptSheet::fitLines);
    field = multi_;
  }
  if (!options_.fieldKey.isEmpty()) field->setObjectName(options_.fieldKey);
  auto* action = new PrimaryActionButton(options_.actionLabel, [this] { submitTextPrompt(); }, 16);
  sheet_ = new EditorSheet({.compactChrome = options_.compactChrome,
                            .title = options_.title,
                            .action = action,
                            .body = field,
                            .showClose = true,
                            .avoidKeyboard = options_.avoidKeyboard},
                           this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(sheet_);
  restyle();
  // The initial text was set before contentsChanged was connected, so its lines are measured here
  // once.
  if (multi_) fitLines();
}

void TextPromptSheet::restyle() {
  const QString sheet =
      fieldStyleSheet(this, line_ ? "QLineEdit" : "QPlainTextEdit", fieldDecoration(this), bodyTextStyle(this));
  // Setting a style sheet makes Qt polish the field again even if the sheet is the same, so an
  // unchanged one is skipped.
  if (sheet == appliedSheet_) return;
  appliedSheet_ = sheet;
  QWidget* field = line_ ? static_cast<QWidget*>(line_) : multi_;
  field->setStyleSheet(sheet);
}

void TextPromptSheet::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::StyleChange || event->type() == QEvent::ParentChange) restyle();
}

QString TextPromptSheet::text() const { return line_ ? line_->text() : multi_->toPlainText(); }

// An empty field still gives a valid QVariant holding an empty string, which sets it apart from a
// dismissal. The navigator is asked only if no route is found; with neither, nothing happens.
void TextPromptSheet::submitTextPrompt() {
  const QVariant result(text());
  if (Route* route = Route::of(this)) {
    route->close(result);
  } else if (Navigator* navigator = Navigator::of(this)) {
    navigator->pop(result);
  }
}

void TextPromptSheet::fitLines() { fitPlainTextLines(*multi_, options_.minLines, options_.maxLines); }

// Counts laid-out lines, so a wrapped paragraph counts once per visual line; a block without
// layout lines yet counts as one. Callers must pass minLines no greater than maxLines.
void fitPlainTextLines(QPlainTextEdit& field, int minLines, int maxLines) {
  // Grows from the minimum to the maximum number of lines, then scrolls.
  const QFontMetrics metrics(field.font());
  const int lineHeight = metrics.lineSpacing();
  int lines = 0;
  for (QTextBlock block = field.document()->begin(); block.isValid(); block = block.next()) {
    lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
  }
  const int shown = std::clamp(lines, minLines, maxLines);
  // The 28 is the field's 14 px padding above and below. With 6 lines of 20 px and a document
  // margin of 4, the height is 120 + 28 + 8 = 156.
  field.setFixedHeight(shown * lineHeight + 28 + 2 * int(field.document()->documentMargin()));
}

void TextPromptSheet::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (options_.autofocus) {
    QWidget* field = line_ ? static_cast<QWidget*>(line_) : multi_;
    // Focus is deferred to a post-frame callback rather than set inside the show event; it's
    // requested again on each show.
    addPostFrameCallback(field, [field] { field->setFocus(Qt::OtherFocusReason); });
  }
}

Route* showTextPromptSheet(QWidget* context, TextPromptOptions options) {
  return showZotaAdaptiveModal(
      [options](QWidget*, ZotaAdaptiveModalPresentation presentation) mutable {
        // Overwrites whatever the caller set in the captured copy of the options; the sheet then
        // receives its own copy.
        options.avoidKeyboard = presentation == ZotaAdaptiveModalPresentation::bottomSheet;
        return new TextPromptSheet(options);
      },
      context, {.semanticTitle = options.title});
}

}  // namespace zota

#include "moc_text_prompt_sheet.cpp"
