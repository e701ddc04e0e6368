/*
 * Builds a form with a name field and a note field, shows it in a modal sheet and hands the
 * trimmed texts back through a coroutine. Edits in either field run refreshCaptions(), which
 * derives placeholders, captions and the error line from the field texts and nameError_. submit()
 * sets or clears nameError_ and, once the name is not blank, closes the enclosing route with a
 * QVariantMap. openCampusPlaceEditor() awaits that route and unpacks the map, so the keys "name"
 * and "note" must stay the same at both ends.
 */
#include "app/campus/map/screens/campus_place_editor_sheet.h"

#include "app/ui/kit/editor_sheet.h"
#include "app/ui/kit/field_decoration.h"
#include "app/ui/kit/form_section.h"
#include "app/ui/kit/primary_action_button.h"
#include "app/ui/kit/text_prompt_sheet.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/navigation/adaptive_modal.h"
#include "app/ui/navigation/post_frame.h"
#include "app/ui/navigation/route.h"
#include "app/ui/text/app_text_scope.h"

#include <QEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace zota {
namespace {

constexpr int kPlaceNameLimit = 60;
constexpr int kPlaceNoteLimit = 160;
constexpr int kNoteMinLines = 3;
constexpr int kNoteMaxLines = 5;
const QString kNameCaption = QStringLiteral("地点名称");
const QString kNoteCaption = QStringLiteral("备注");

// Through the row's layout, the caption, field and error become children of the returned row,
// which itself has no parent until the caller places it. Without an error label the row simply
// ends at the field.
QWidget* fieldRow(ToneText* caption, QWidget* field, ToneText* error = nullptr) {
  auto* row = new QWidget;
  auto* column = new QVBoxLayout(row);
  column->setContentsMargins(0, 10, 0, 0);
  column->setSpacing(0);
  caption->setContentsMargins(16, 0, 16, 0);
  column->addWidget(caption);
  column->addWidget(field);
  if (error) {
    error->setContentsMargins(16, 0, 16, 10);
    column->addWidget(error);
  }
  return row;
}

}  // namespace

CampusPlaceEditorSheet::CampusPlaceEditorSheet(const QString& title, const QString& name, const QString& note,
                                               QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("campus-place-editor-sheet"));
  name_ = new QLineEdit(name);
  name_->setObjectName(QStringLiteral("campus-user-place-name"));
  // This also cuts an initial name that is longer than the limit, since QLineEdit truncates the
  // text it already holds.
  name_->setMaxLength(kPlaceNameLimit);
  // The keyboard's action moves on to the note.
  connect(name_, &QLineEdit::returnPressed, this, [this] { note_->setFocus(Qt::TabFocusReason); });
  note_ = new QPlainTextEdit(note);
  note_->setObjectName(QStringLiteral("campus-user-place-note"));
  note_->setTabChangesFocus(true);
  connect(note_->document(), &QTextDocument::contentsChanged, this, [this] {
    // The plain text editor has no length limit of its own.
    const QString text = note_->toPlainText();
    // Setting the text emits contentsChanged again, but the nested pass finds exactly 160 units
    // and does not recurse further. A paste that makes 170 is cut to the first 160, so text pasted
    // in the middle pushes the old tail out, and the caret lands at the end, position 160.
    if (text.size() > kPlaceNoteLimit) {
      QTextCursor cursor = note_->textCursor();
      note_->setPlainText(text.left(kPlaceNoteLimit));
      cursor.setPosition(kPlaceNoteLimit);
      note_->setTextCursor(cursor);
    }
    fitPlainTextLines(*note_, kNoteMinLines, kNoteMaxLines);
    refreshCaptions();
  });
  // Both change handlers reach the caption and error labels, which are created further down.
  // Changing either field's text before those pointers are assigned would make refreshCaptions()
  // use uninitialised members.
  connect(name_, &QLineEdit::textChanged, this, [this] { refreshCaptions(); });
  const auto hint = [](const AppThemeTokens& tokens) { return tokens.textTertiary; };
  nameCaption_ = new ToneText(kNameCaption, 12, 400, hint);
  noteCaption_ = new ToneText(kNoteCaption, 12, 400, hint);
  nameErrorText_ = new ToneText(QString(), 13, 400, tone::of(&AppThemeTokens::dangerForeground));
  nameErrorText_->setObjectName(QStringLiteral("campus-user-place-name-error"));
  nameErrorText_->hide();
  auto* section = new FormSection({fieldRow(nameCaption_, name_, nameErrorText_), fieldRow(noteCaption_, note_)});
  auto* card = new FormSectionCard(section);
  auto* action = new PrimaryActionButton(QStringLiteral("保存"), [this] { submit(); }, 16);
  action->setObjectName(QStringLiteral("campus-user-place-save"));
  sheet_ = new EditorSheet({.key = QStringLiteral("campus-place-editor"),
                            .title = title,
                            .action = action,
                            .body = card,
                            .showClose = true},
                           this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(sheet_);
  restyle();
  // The initial texts were set before the change signals were connected, so the first note height
  // and the first captions have to be worked out by hand.
  fitPlainTextLines(*note_, kNoteMinLines, kNoteMaxLines);
  refreshCaptions();
}

void CampusPlaceEditorSheet::restyle() {
  const FieldDecoration decoration = fieldDecoration(this);
  const BodyTextStyle text = bodyTextStyle(this);
  const QString style = fieldStyleSheet(this, "QLineEdit", decoration, text) + fieldStyleSheet(this, "QPlainTextEdit", decoration, text);
  // Repeated style or parent events often yield the same string; comparing it with the last one
  // applied spares both fields a needless restyle.
  if (style == appliedStyle_) return;
  appliedStyle_ = style;
  name_->setStyleSheet(style);
  note_->setStyleSheet(style);
}

void CampusPlaceEditorSheet::refreshCaptions() {
  // The captions sit in the empty field and float above it once it holds text.
  const FieldDecoration name = fieldDecoration(this, kNameCaption, {}, {}, nameError_);
  const FieldDecoration note = fieldDecoration(this, kNoteCaption);
  name_->setPlaceholderText(name.caption);
  note_->setPlaceholderText(note.caption);
  nameCaption_->setVisible(!name_->text().isEmpty());
  noteCaption_->setVisible(!note_->toPlainText().isEmpty());
  // nameError_ is the state and the label just mirrors it. Typing passes through here without
  // clearing it, so the message stays up until submit() meets a name that is not blank.
  nameErrorText_->setSourceText(nameError_);
  nameErrorText_->setVisible(!nameError_.isEmpty());
}

void CampusPlaceEditorSheet::submit() {
  // Trimming comes before the check, so a name of three spaces counts as empty, while "  Gate 3 "
  // is accepted and returned as "Gate 3".
  const QString name = name_->text().trimmed();
  if (name.isEmpty()) {
    nameError_ = QStringLiteral("请输入地点名称");
    refreshCaptions();
    name_->setFocus(Qt::OtherFocusReason);
    return;
  }
  nameError_.clear();
  refreshCaptions();
  QVariantMap result{{QStringLiteral("name"), name}, {QStringLiteral("note"), note_->toPlainText().trimmed()}};
  // With no enclosing route there is nothing to close, and the accepted values are dropped.
  if (Route* route = Route::of(this)) route->close(result);
}

void CampusPlaceEditorSheet::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // ParentChange matters because openCampusPlaceEditor() builds the sheet without a parent: the
  // style computed in the constructor may differ from the one that applies once the sheet sits in
  // its modal.
  if (event->type() == QEvent::StyleChange || event->type() == QEvent::ParentChange) restyle();
  if (event->type() == QEvent::LanguageChange) refreshCaptions();
}

void CampusPlaceEditorSheet::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Focus is requested from a callback that may run after the sheet is gone, hence the QPointer
  // instead of a captured this. It is requested on every show, not just the first.
  QPointer<QLineEdit> field(name_);
  addPostFrameCallback(name_, [field] {
    if (field) field->setFocus(Qt::OtherFocusReason);
  });
}

QCoro::Task<std::optional<CampusPlaceEditorResult>> openCampusPlaceEditor(QPointer<QWidget> context, bool existing,
                                                                          QString name, QString note) {
  // The context is held weakly and may already be destroyed when the call is made; that gives the
  // same empty result as a dismissed sheet.
  if (!context) co_return std::nullopt;
  const QString title = existing ? QStringLiteral("编辑地点") : QStringLiteral("标记地点");
  Route* route = showZotaTitledSheet(
      [title, name, note](QWidget*, ZotaAdaptiveModalPresentation) { return new CampusPlaceEditorSheet(title, name, note); },
      context, title, {.maxWidth = 520, .maxHeight = 440, .frameKey = QStringLiteral("campus-user-place-editor")});
  const QVariant value = co_await route->result();
  const QVariantMap result = value.toMap();
  // An invalid variant means the route closed without a result. submit() puts "name" in every map
  // it sends, so a map lacking it is treated as a dismissal too. An empty note is still a valid
  // result.
  if (!value.isValid() || !result.contains(QStringLiteral("name"))) co_return std::nullopt;
  co_return CampusPlaceEditorResult{result.value(QStringLiteral("name")).toString(),
                                    result.value(QStringLiteral("note")).toString()};
}

}  // namespace zota

#include "moc_campus_place_editor_sheet.cpp"
