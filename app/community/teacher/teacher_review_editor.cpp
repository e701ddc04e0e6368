/*
 * Holds the state behind a teacher review form and the widgets that show it. Taps on options and
 * clear buttons go to the state, which changes its choices and notifies; the editor then renders
 * from the state, so the widgets keep no choice of their own. The comment is the exception: it
 * lives in the text field and is handed over when the save button is pressed. A change of layout
 * mode or text scale rebuilds the pickers, which loses nothing because the choices are in the
 * state.
 */
#include "app/community/teacher/teacher_review_editor.h"

#include "app/campus/directory/screens/directory_person_views.h"
#include "app/community/teacher/teacher_reviews_section.h"
#include "app/ui/icons/lucide_icon_view.h"
#include "app/ui/kit/primary_action_button.h"
#include "app/ui/kit/tap_surface.h"
#include "app/ui/kit/titled_modal_body.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/kit/zota_button.h"
#include "app/ui/state/alive_guard.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_theme.h"

#include <QBoxLayout>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>

namespace zota {

TeacherReviewInput teacherReviewInputFrom(const TeacherStyleChoices& choices, const std::optional<TeacherReview>& review,
                                          const QString& comment, const QList<CourseEvidence>& evidence) {
  return {.styleDimensions = choices,
          .expectedVersion = review ? review->version : 0,
          .comment = comment.trimmed(),
          .courseEvidence = evidence};
}

TeacherReviewEditorState::TeacherReviewEditorState(std::optional<TeacherReview> review, QList<CourseEvidence> evidence,
                                                   Save save, QObject* parent)
    : ScreenState(parent), review_(std::move(review)), evidence_(std::move(evidence)), save_(std::move(save)) {
  // The choices start as a copy of the earlier review's, so editing leaves review_ as it was and
  // its version is still there for the save. Values outside 1 to 3 are left out because they have
  // no option to show and would still count as a choice.
  if (review_) {
    for (auto it = review_->styleDimensions.cbegin(); it != review_->styleDimensions.cend(); ++it) {
      if (*it >= 1 && *it <= 3) choices_.insert(it.key(), *it);
    }
  }
}

void TeacherReviewEditorState::choose(TeacherStyleDimension dimension, int value) {
  // value() gives 0 for a dimension without a choice, which never equals an option's 1 to 3. With
  // pace at 2, choosing 2 again removes it, and choosing 3 replaces it.
  if (choices_.value(dimension) == value) {
    choices_.remove(dimension);
  } else {
    choices_.insert(dimension, value);
  }
  changed();
}

void TeacherReviewEditorState::clear(TeacherStyleDimension dimension) {
  choices_.remove(dimension);
  changed();
}

void TeacherReviewEditorState::changed() {
  // Dropping the flag here means that clearing the last choice later does not bring the message
  // back at once; it returns with the next save attempt that has no choice.
  if (!choices_.isEmpty()) showValidation_ = false;
  notifyChanged();
}

QCoro::Task<void> TeacherReviewEditorState::saveTeacherReviewFromEditor(QString comment) {
  // saving_ is set before the first suspension, so a second press during a running save ends here
  // and sends nothing.
  if (saving_ || isDisposed()) co_return;
  if (choices_.isEmpty()) {
    showValidation_ = true;
    notifyChanged();
    co_return;
  }
  saving_ = true;
  notifyChanged();
  // The editor owns this state and may be closed while the save is under way. The pointer lives in
  // the coroutine, so it can be tested after the wait without touching a deleted object; self must
  // be tested before isDisposed(), which is a member call.
  QPointer<TeacherReviewEditorState> self(this);
  // The input is a copy made at this moment: choices changed while the save runs are not part of
  // it. The choices themselves are not reset afterwards, whatever the outcome.
  co_await save_(teacherReviewInputFrom(choices_, review_, comment, evidence_));
  if (!self || isDisposed()) co_return;
  saving_ = false;
  notifyChanged();
}

namespace {

ToneText* label(const QString& text, int size, int weight, QColor AppThemeTokens::*color) {
  return createDirectoryText(text, size, weight, color, false);
}

// Without evidence the block is just its heading, in the secondary colour and with the crossed
// calendar; the list is added for a match alone.
QWidget* evidenceBlock(const QList<CourseEvidence>& evidence) {
  auto* block = new QWidget;
  block->setObjectName(QStringLiteral("teacher-review-evidence-block"));
  auto* lines = new QVBoxLayout(block);
  lines->setContentsMargins(0, 0, 0, 0);
  lines->setSpacing(8);
  auto* head = new QWidget;
  auto* headRow = new QHBoxLayout(head);
  headRow->setContentsMargins(0, 0, 0, 0);
  headRow->setSpacing(6);
  const bool matched = !evidence.isEmpty();
  QColor AppThemeTokens::*color = matched ? &AppThemeTokens::successForeground : &AppThemeTokens::textSecondary;
  headRow->addWidget(new LucideIconView(directoryIcon(matched ? "calendar-check" : "calendar-x"), 16, tone::of(color)));
  headRow->addWidget(label(matched ? QStringLiteral("课表匹配") : QStringLiteral("未匹配课表"), 14, 500, color), 1);
  lines->addWidget(head);
  if (matched) lines->addWidget(createCourseEvidenceList(evidence));
  return block;
}

}  // namespace

// Builds the fixed parts once and leaves the pickers to layOutPickers(), which can run again
// later. The state is a child of the editor and so is deleted with it.
TeacherReviewEditor::TeacherReviewEditor(ZotaAdaptiveModalPresentation presentation, std::optional<TeacherReview> review,
                                         QList<CourseEvidence> evidence, TeacherReviewEditorState::Save save,
                                         QWidget* parent)
    : QWidget(parent),
      state_(new TeacherReviewEditorState(std::move(review), std::move(evidence), std::move(save), this)) {
  setObjectName(QStringLiteral("teacher-review-editor"));
  // The field is read when the button is pressed, so the lambda may be made here although comment_
  // is created further down.
  save_ = new PrimaryActionButton(QStringLiteral("保存"), [this] {
    state_->saveTeacherReviewFromEditor(comment_->toPlainText());
  });
  save_->setObjectName(QStringLiteral("teacher-review-save"));

  auto* form = new QWidget;
  auto* lines = new QVBoxLayout(form);
  // Room under the comment field, so it does not run into the sheet's edge.
  lines->setContentsMargins(0, 0, 0, 16);
  lines->setSpacing(12);
  lines->addWidget(evidenceBlock(state_->evidence()));
  lines->addSpacing(12);
  auto* pickers = new QWidget;
  pickers_ = new QVBoxLayout(pickers);
  pickers_->setContentsMargins(0, 0, 0, 0);
  pickers_->setSpacing(12);
  lines->addWidget(pickers);
  lines->addSpacing(12);
  lines->addWidget(label(QStringLiteral("评价内容"), 14, 500, &AppThemeTokens::textSecondary));
  comment_ = new QPlainTextEdit;
  comment_->setObjectName(QStringLiteral("teacher-review-comment"));
  comment_->setPlainText(state_->review() ? state_->review()->comment : QString());
  // The field is between four and eight lines high, plus 16 px: with a line spacing of 18 px, from
  // 88 to 160 px.
  const int lineHeight = comment_->fontMetrics().lineSpacing();
  comment_->setMinimumHeight(lineHeight * 4 + 16);
  comment_->setMaximumHeight(lineHeight * 8 + 16);
  // Cuts the characters just before the cursor, which after typing or pasting are the newest, and
  // so spares the text behind it. Example: 5 characters pasted at position 10 of 1,998 make 2,003
  // with the cursor at 15; over is 3, at is 12, and positions 12 to 14 go, leaving 2,000.
  connect(comment_, &QPlainTextEdit::textChanged, this, [this] {
    const QString text = comment_->toPlainText();
    if (text.size() <= kTeacherReviewCommentLimit) return;
    // Typed or pasted past the limit: the excess is cut where the cursor is.
    QTextCursor cursor = comment_->textCursor();
    const int over = int(text.size()) - kTeacherReviewCommentLimit;
    // The lower bound of 0 matters when the cursor is nearer to the start than the number of
    // characters to cut; a negative position would break the two slices below.
    const int at = std::max(0, cursor.position() - over);
    // setPlainText() would emit textChanged and enter this handler again.
    QSignalBlocker blocker(comment_);
    comment_->setPlainText(text.left(at) + text.mid(at + over));
    // Replacing the text moves the cursor to the start, so it is fetched anew and put where the
    // cut was made; otherwise the user would go on typing at the top.
    cursor = comment_->textCursor();
    cursor.setPosition(std::min(at, kTeacherReviewCommentLimit));
    comment_->setTextCursor(cursor);
  });
  lines->addWidget(comment_);
  lines->addStretch(1);

  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidget(form);
  TitledModalBodyOptions options;
  options.presentation = presentation;
  options.title = state_->review() ? QStringLiteral("编辑评价") : QStringLiteral("发表评价");
  options.headerActions = {save_};
  options.body = scroll;
  options.dividers = true;
  options.showClose = true;
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* body = new TitledModalBody(std::move(options));
  body->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
  // The sheet sizes itself to the content: the form asks for most of the 680 px it may have.
  scroll->setMinimumHeight(480);
  layout->addWidget(body, 1);
  // Binding comes before the first layOutPickers(), so renderForm() has to cope with pickers that
  // do not exist yet.
  bindScreenState(this, state_, [this] { renderForm(); });
  layOutPickers();
}

bool teacherStyleOptionsStacked(int availableWidth, qreal textScale) {
  // At 260 px the options still stand side by side, at 259 they stack. A scale of 1.4 gives 19.6
  // px and keeps the row; 1.5 gives 21 px and stacks.
  return availableWidth < 260 || 14 * textScale > 20;
}

void TeacherReviewEditor::setTextScale(qreal scale) {
  // Rebuilds even when the mode stays the same; layOutPickers() works the mode out again from the
  // new scale.
  textScale_ = scale;
  layOutPickers();
}

void TeacherReviewEditor::resizeEvent(QResizeEvent* event) {
  // Rebuilding throws away the picker widgets, so it happens just when the mode flips, not on each
  // step of a resize. The flip lies between an editor width of 291 px (259 left, stacked) and 292
  // px.
  QWidget::resizeEvent(event);
  // The options' width is the editor's less the form's margins.
  if (teacherStyleOptionsStacked(width() - 32, textScale_) != stacked_) layOutPickers();
}

void TeacherReviewEditor::layOutPickers() {
  // Must be set before the pickers are built, because createPicker() reads it to choose the
  // direction of the options.
  stacked_ = teacherStyleOptionsStacked(width() - 32, textScale_);
  // takeAt() hands over the layout item but does not delete its widget, so both are disposed of
  // separately. The widget is hidden and detached at once, to be gone from the form, while
  // deleteLater() puts off its deletion until control is back in the event loop.
  while (QLayoutItem* item = pickers_->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      widget->hide();
      widget->setParent(nullptr);
      widget->deleteLater();
    }
    delete item;
  }
  // These entries point into the widgets just discarded; renderForm() must not meet them again.
  // count_ and validation_ are replaced below for the same reason, before the final render.
  pickerWidgets_.clear();
  auto* heading = new QWidget;
  auto* headingRow = new QHBoxLayout(heading);
  headingRow->setContentsMargins(0, 0, 0, 0);
  headingRow->setSpacing(8);
  ToneText* title = label(QStringLiteral("教学风格与课程体验"), 15, 600, &AppThemeTokens::textPrimary);
  // One line with its count after it; a wrapped heading left the count beside its second line.
  title->setWordWrap(false);
  headingRow->addWidget(title);
  count_ = createDirectoryText(QString(), 15, 600, &AppThemeTokens::primary, true);
  count_->setObjectName(QStringLiteral("teacher-review-choice-count"));
  headingRow->addWidget(count_);
  headingRow->addStretch(1);
  pickers_->addWidget(heading);
  // operator[] makes an empty Picker in the map and createPicker() fills it in place; references
  // into a std::map stay valid while further entries are added.
  for (TeacherStyleDimension dimension : kTeacherStyleDimensions)
    pickers_->addWidget(createPicker(dimension, pickerWidgets_[dimension]));
  validation_ = label(QStringLiteral("请选择至少一项课堂体验"), 13, 400, &AppThemeTokens::dangerForeground);
  validation_->setObjectName(QStringLiteral("teacher-review-validation"));
  pickers_->addWidget(validation_);
  // New pickers start without any choice shown, so the state has to be drawn onto them before this
  // returns.
  renderForm();
}

// Updates the pickers in place, so a choice's colours animate from the old ones.
void TeacherReviewEditor::renderForm() {
  save_->setBusy(state_->isSaving());
  // Before the first layOutPickers() there is nothing but the save button to update.
  if (!count_) return;
  count_->setText(QString::number(state_->choices().size()));
  validation_->setVisible(state_->showsValidation());
  for (auto& [dimension, picker] : pickerWidgets_) {
    // 0 stands for no choice: it hides the clear button and equals none of the option values
    // below.
    const int chosen = state_->choices().value(dimension);
    picker.clear->setVisible(chosen != 0);
    for (int value = 1; value <= 3; ++value) {
      const bool isChosen = chosen == value;
      TapSurface* option = picker.options[std::size_t(value - 1)];
      // Skips options whose look is already right. A property that was never set reads as false,
      // so a new option that is not chosen would look up to date; "drawn" makes sure it is styled
      // once.
      if (option->property("chosen").toBool() == isChosen && option->property("drawn").toBool()) continue;
      option->setProperty("chosen", isChosen);
      option->setProperty("drawn", true);
      // The fill is a function of the theme tokens, not a fixed colour. It captures the flag by
      // value because it outlives this call.
      option->setFill([isChosen](const AppThemeTokens& tokens) {
        if (!isChosen) return tokens.surfaceMuted;
        QColor accent = tokens.primary;
        accent.setAlphaF(0.12);
        return accent;
      });
      ToneText* text = picker.labels[std::size_t(value - 1)];
      text->setWeight(isChosen ? 600 : 400);
      text->setColorPicker(tone::of(isChosen ? &AppThemeTokens::primary : &AppThemeTokens::textPrimary));
    }
  }
}

// Returns the widget for the layout and stores in picker the parts that renderForm() changes
// later. Nothing here depends on the current choice; options start in the unchosen look.
QWidget* TeacherReviewEditor::createPicker(TeacherStyleDimension dimension, Picker& picker) {
  const QString name = teacherStyleDimensionName(dimension);
  auto* box = new QWidget;
  auto* lines = new QVBoxLayout(box);
  lines->setContentsMargins(0, 0, 0, 0);
  lines->setSpacing(6);
  auto* title = new QWidget;
  // The row keeps its height without the clear button.
  title->setMinimumHeight(44);
  auto* titleRow = new QHBoxLayout(title);
  titleRow->setContentsMargins(0, 0, 0, 0);
  titleRow->addWidget(label(teacherStyleDimensionTitle(dimension), 14, 500, &AppThemeTokens::textPrimary), 1);
  auto* clear = new ZotaButton(ZotaButtonStyle::text, QStringLiteral("清除选择"), [state = state_, dimension] { state->clear(dimension); });
  clear->setObjectName(QStringLiteral("teacher-style-") + name + QStringLiteral("-clear"));
  clear->setIcon(QIcon(lucideIconPixmap(directoryIcon("x"), 14, appThemeTokensOf(this).textSecondary,
                                        LucideWeight::regular, devicePixelRatioF())));
  clear->setMinimumSize(44, 44);
  clear->setVisible(false);
  titleRow->addWidget(clear);
  picker.clear = clear;
  lines->addWidget(title);
  auto* options = new QWidget;
  // The cast gives both branches one type, since QVBoxLayout* and QHBoxLayout* do not convert to
  // each other.
  QBoxLayout* optionRow = stacked_ ? static_cast<QBoxLayout*>(new QVBoxLayout(options)) : new QHBoxLayout(options);
  optionRow->setContentsMargins(0, 0, 0, 0);
  optionRow->setSpacing(8);
  const std::array<QString, 3> labels = teacherStyleChoiceLabels(dimension);
  for (int value = 1; value <= 3; ++value) {
    auto* option = new TapSurface;
    option->setObjectName(QStringLiteral("teacher-style-") + name + QLatin1Char('-') + QString::number(value));
    option->setMinimumHeight(48);
    option->setRadius(10);
    option->setFill(tone::of(&AppThemeTokens::surfaceMuted));
    option->setTransitionMilliseconds(200);
    auto* optionLayout = new QHBoxLayout(option);
    optionLayout->setContentsMargins(8, 6, 8, 6);
    ToneText* text = label(labels[std::size_t(value - 1)], 14, 400, &AppThemeTokens::textPrimary);
    text->setAlignment(Qt::AlignCenter);
    optionLayout->addWidget(text);
    option->setTappable(true);
    option->setAccessibleName(labels[std::size_t(value - 1)]);
    // The tap changes the state alone; the colours follow through its notification and
    // renderForm(). With state_ as the context object, the connection ends when the state is
    // destroyed.
    connect(option, &TapSurface::tapped, state_, [state = state_, dimension, value] { state->choose(dimension, value); });
    optionRow->addWidget(option, 1);
    // Values run from 1 to 3 but the arrays from 0, here as in renderForm(): value 3 is stored at
    // index 2.
    picker.options[std::size_t(value - 1)] = option;
    picker.labels[std::size_t(value - 1)] = text;
  }
  lines->addWidget(options);
  return box;
}

}  // namespace zota

#include "moc_teacher_review_editor.cpp"
