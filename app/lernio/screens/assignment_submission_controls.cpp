#include "app/lernio/screens/assignment_submission_controls.h"

#include "app/lernio/screens/assignment_view.h"
#include "app/lernio/screens/timeline_detail_state.h"
#include "app/ui/icons/lucide_icon_view.h"
#include "app/ui/kit/choice_option_tile.h"
#include "app/ui/kit/file_drop_zone.h"
#include "app/ui/kit/kit_icon_button.h"
#include "app/ui/kit/loading_bar.h"
#include "app/ui/kit/progress_spinner.h"
#include "app/ui/kit/text_prompt_sheet.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/kit/zota_button.h"
#include "app/ui/navigation/adaptive_modal.h"
#include "app/ui/navigation/confirm_dialog.h"
#include "app/ui/navigation/route.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/text/translated_text.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/theme/app_theme_tokens.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace zota {

namespace {

constexpr char32_t kFileGlyph = 0xE0C0;   // file
constexpr char32_t kSendGlyph = 0xE152;   // send
constexpr char32_t kTrashGlyph = 0xE18E;  // trash-2
constexpr char32_t kUndoGlyph = 0xE2A1;   // undo-2

// A full-width filled button whose label a small spinner replaces while busy.
ZotaButton* busyButton(const QString& label, ZotaButtonStyle style, std::function<void()> action, QWidget* parent) {
  auto* button = new ZotaButton(style, label, std::move(action), parent);
  button->setMinimumHeight(44);
  auto* layout = new QHBoxLayout(button);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* spinner = new ProgressSpinner(18, button);
  spinner->setObjectName(QStringLiteral("busy-spinner"));
  spinner->hide();
  layout->addWidget(spinner, 0, Qt::AlignCenter);
  button->setProperty("label", label);
  return button;
}

void setBusy(ZotaButton* button, bool busy) {
  if (!button) return;
  button->setLabel(busy ? QString() : button->property("label").toString());
  if (auto* spinner = button->findChild<ProgressSpinner*>(QStringLiteral("busy-spinner"))) spinner->setVisible(busy);
  button->setProperty("busy", busy);
}

// Made outside the coroutines: a capturing lambda inside one is not safe with g++ 12.
Route* showFinalDialog(QWidget* context, bool requiresStatement, const QString& statement) {
  return showZotaDialogRoute(new FinalSubmissionDialog(requiresStatement, statement), context);
}

// Asked when the sheet would close over text that is not saved: dropping it takes the kept text too.
QCoro::Task<void> askToDropOnlineText(QPointer<Route> route, QPointer<TimelineDetailPageState> state,
                                      QPointer<QWidget> context) {
  ConfirmQuestion question;
  question.title = QStringLiteral("放弃未保存的在线文本？");
  question.body = QStringLiteral("关闭后，这次输入但尚未保存的文本将不再保留。");
  question.confirmLabel = QStringLiteral("放弃");
  question.objectPrefix = QStringLiteral("assignment-online-text-discard");
  QCoro::Task<bool> asking = askConfirmation(context, question);
  const bool drop = co_await std::move(asking);
  if (route) route->setProperty("asking", false);
  if (!drop || !route || !state) co_return;
  state->discardOnlineTextDraft();
  route->close();
}

// Every edit is kept in the page's state at once, so a failed save or a closed sheet loses nothing; the
// sheet refuses to close by ×, Escape or the barrier while its text is not the saved one, and asks.
Route* showOnlineTextSheet(QWidget* context, const TextPromptOptions& options, QPointer<TimelineDetailPageState> state) {
  ZotaTitledSheetOptions sheet;
  sheet.frameKey = QStringLiteral("assignment-online-text-editor");
  Route* route = showZotaTitledSheet([options, state](QWidget*, ZotaAdaptiveModalPresentation presentation) {
    TextPromptOptions shown = options;
    shown.avoidKeyboard = presentation == ZotaAdaptiveModalPresentation::bottomSheet;
    auto* prompt = new TextPromptSheet(shown);
    if (QPlainTextEdit* field = prompt->multiLineField()) {
      QObject::connect(field, &QPlainTextEdit::textChanged, prompt, [prompt, state] {
        if (!state) return;
        state->keepOnlineTextDraft(prompt->text());
        if (Route* own = Route::of(prompt)) own->setPopAllowed(!state->isUnsavedOnlineText(prompt->text()));
      });
    }
    return prompt;
  }, context, options.title, sheet);
  if (!route || !state) return route;
  route->setPopAllowed(!state->isUnsavedOnlineText(options.initialText));
  QPointer<Route> guarded(route);
  QPointer<QWidget> asker(context);
  QObject::connect(route, &Route::popRefused, route, [guarded, state, asker] {
    if (!guarded || guarded->property("asking").toBool()) return;
    guarded->setProperty("asking", true);
    askToDropOnlineText(guarded, state, asker);
  });
  return route;
}

}  // namespace

QString submissionLimitsText(qint64 maxFiles, qint64 maxBytes, const QWidget* context) {
  const AppText& text = appTextOf(context);
  const QString files = maxFiles > 0 ? QString::number(maxFiles) : translateAppText(text, QStringLiteral("未限制"));
  return translateAppText(text, QStringLiteral("最大文件数：")) + files +
         translateAppText(text, QStringLiteral("，单文件大小：")) +
         translateAppText(text, formatSubmissionFileSize(maxBytes));
}

QString uploadButtonLabel(bool drafts) {
  return drafts ? QStringLiteral("保存文件草稿") : QStringLiteral("提交文件");
}

// --- FinalSubmissionDialog ---

FinalSubmissionDialog::FinalSubmissionDialog(bool requiresStatement, const QString& statement, QWidget* parent)
    : QWidget(parent), accepted_(!requiresStatement) {
  setObjectName(QStringLiteral("assignment-final-dialog"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* surface = new DialogSurface(this);
  surface->setFixedWidth(400);
  outer->addWidget(surface);
  auto* layout = new QVBoxLayout(surface);
  layout->setContentsMargins(24, 22, 24, 16);
  layout->setSpacing(12);
  auto* title = new ToneText(QStringLiteral("最终提交作业"), 18, 600, tone::of(&AppThemeTokens::textPrimary), surface);
  layout->addWidget(title);
  auto* body = new ToneText(QStringLiteral("提交后将进入评分流程"), 14, 400, tone::of(&AppThemeTokens::textSecondary), surface);
  body->setWordWrap(true);
  layout->addWidget(body);
  if (requiresStatement) {
    const QString shown = statement.trimmed();
    auto* row = new ZotaCheckRow(false, shown.isEmpty() ? QStringLiteral("接受 Lernio 作业提交声明") : shown, std::nullopt,
                                 surface);
    row->setObjectName(QStringLiteral("assignment-final-statement"));
    connect(row, &ZotaCheckRow::changed, this, [this](bool checked) {
      accepted_ = checked;
      confirm_->setEnabled(canConfirm());
    });
    layout->addWidget(row);
  }
  auto* buttons = new QHBoxLayout();
  buttons->setSpacing(8);
  buttons->addStretch(1);
  auto* cancel = new ZotaButton(ZotaButtonStyle::text, QStringLiteral("取消"), [this] {
    if (Route* route = Route::of(this)) route->close(false);
  }, surface);
  cancel->setObjectName(QStringLiteral("assignment-final-cancel"));
  buttons->addWidget(cancel);
  confirm_ = new ZotaButton(ZotaButtonStyle::filled, QStringLiteral("最终提交"), [this] {
    if (!canConfirm()) return;
    if (Route* route = Route::of(this)) route->close(true);
  }, surface);
  confirm_->setObjectName(QStringLiteral("assignment-final-confirm"));
  confirm_->setEnabled(canConfirm());
  buttons->addWidget(confirm_);
  layout->addLayout(buttons);
}

bool FinalSubmissionDialog::canConfirm() const { return accepted_; }

// --- AssignmentSubmissionControls ---

AssignmentSubmissionControls::AssignmentSubmissionControls(LernioActivityDetail detail, TimelineDetailPageState* state,
                                                           QWidget* parent)
    : QWidget(parent), detail_(std::move(detail)), state_(state) {
  setObjectName(QStringLiteral("assignment-submission-controls"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addSpacing(12);
  if (detail_.supportsFileSubmission) {
    column->addWidget(buildFilePanel());
  } else {
    auto* closed = new ToneText(QStringLiteral("当前作业未开放文件提交。"), 14, 400, tone::of(&AppThemeTokens::textSecondary), this);
    closed->setObjectName(QStringLiteral("assignment-file-closed"));
    closed->setWordWrap(true);
    column->addWidget(closed);
  }
  column->addSpacing(12);
  if (detail_.supportsOnlineTextSubmission) {
    onlineText_ = busyButton(detail_.submissionDrafts ? QStringLiteral("保存在线文本草稿") : QStringLiteral("在线文本提交"),
                             ZotaButtonStyle::outlined, [this] { editOnlineText(); }, this);
    onlineText_->setObjectName(QStringLiteral("assignment-online-text"));
    column->addWidget(onlineText_);
  }
  if (detail_.submissionDrafts && detail_.canFinalizeSubmission) {
    column->addSpacing(12);
    final_ = busyButton(QStringLiteral("最终提交作业"), ZotaButtonStyle::filled, [this] { confirmFinalSubmission(); }, this);
    final_->setObjectName(QStringLiteral("assignment-final-submit"));
    final_->setIcon(lucideIcon(kSendGlyph, QColor(Qt::white)));
    column->addWidget(final_);
  }
  if (state_) connect(state_.data(), &TimelineDetailPageState::changed, this, &AssignmentSubmissionControls::refresh);
  refresh();
}

QWidget* AssignmentSubmissionControls::buildFilePanel() {
  auto* panel = new QWidget(this);
  panel->setObjectName(QStringLiteral("assignment-file-panel"));
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  const bool english = isEnglishLocale(appTextOf(this));
  auto* heading = new ToneText(english ? QStringLiteral("File submissions") : QStringLiteral("文件提交"), 16, 600,
                               tone::of(&AppThemeTokens::textPrimary), panel);
  layout->addWidget(heading);
  layout->addSpacing(6);
  auto* limits = new ToneText(submissionLimitsText(detail_.maxFileSubmissions, detail_.maxSubmissionSizeBytes, this), 12,
                              400, tone::of(&AppThemeTokens::textSecondary), panel);
  limits->setTranslated(false);
  limits->setObjectName(QStringLiteral("assignment-file-limits"));
  limits->setWordWrap(true);
  layout->addWidget(limits);
  layout->addSpacing(8);

  QPointer<TimelineDetailPageState> state = state_;
  dropZone_ = new FileDropZone(false, [state](const QList<DroppedFile>& files) {
    if (!state) return;
    QStringList paths;
    for (const DroppedFile& file : files) paths.append(file.path);
    state->addDroppedSubmissionFiles(paths);
  }, [state] {
    if (state) state->pickSubmissionFiles();
  }, nullptr, panel);
  layout->addWidget(dropZone_);
  layout->addSpacing(10);

  upload_ = busyButton(uploadButtonLabel(detail_.submissionDrafts), ZotaButtonStyle::filled, [state] {
    if (state) state->submitPanelFiles();
  }, panel);
  upload_->setObjectName(QStringLiteral("assignment-upload-files"));
  layout->addWidget(upload_);
  adding_ = new LoadingBar(panel, 2);
  adding_->setObjectName(QStringLiteral("assignment-adding-files"));
  layout->addSpacing(4);
  layout->addWidget(adding_);
  picked_ = new QWidget(panel);
  picked_->setObjectName(QStringLiteral("assignment-picked-files"));
  pickedLayout_ = new QVBoxLayout(picked_);
  pickedLayout_->setContentsMargins(0, 4, 0, 0);
  pickedLayout_->setSpacing(2);
  layout->addWidget(picked_);

  if (!detail_.submissionFiles.isEmpty()) {
    layout->addSpacing(10);
    layout->addWidget(new ToneText(QStringLiteral("已提交文件"), 14, 500, tone::of(&AppThemeTokens::textPrimary), panel));
    if (detail_.canEditSubmission) {
      layout->addSpacing(2);
      auto* kept = new ToneText(QStringLiteral("新添加的文件会与已提交文件一起保存。"), 12, 400,
                                tone::of(&AppThemeTokens::textSecondary), panel);
      kept->setObjectName(QStringLiteral("assignment-submitted-kept-note"));
      kept->setWordWrap(true);
      layout->addWidget(kept);
    }
    layout->addSpacing(6);
    for (const MoodleAssignmentFile& file : detail_.submissionFiles) layout->addWidget(buildSubmittedFileRow(file, panel));
  }
  return panel;
}

// One handed-in file: its line and, while the submission can be edited, the button that takes it off the
// next save (or keeps it again).
QWidget* AssignmentSubmissionControls::buildSubmittedFileRow(const MoodleAssignmentFile& file, QWidget* parent) {
  auto* row = new QWidget(parent);
  row->setObjectName(QStringLiteral("assignment-submitted-file-row"));
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(8);
  QString text = QStringLiteral("• ") + file.fileName;
  if (file.fileSize > 0) text += QStringLiteral(" (") + formatSubmissionFileSize(file.fileSize) + QStringLiteral(")");
  auto* shown = new ToneText(text, 13, 400, tone::of(&AppThemeTokens::textSecondary), row);
  shown->setTranslated(false);
  shown->setObjectName(QStringLiteral("assignment-submitted-file"));
  shown->setWordWrap(true);
  line->addWidget(shown, 1);
  SubmittedRow entry{file, shown, nullptr, nullptr};
  if (detail_.canEditSubmission && detail_.supportsFileSubmission) {
    entry.removal = new ToneText(QStringLiteral("保存后移除"), 12, 500, tone::of(&AppThemeTokens::dangerForeground), row);
    entry.removal->setObjectName(QStringLiteral("assignment-submitted-file-removed"));
    entry.removal->hide();
    line->addWidget(entry.removal);
    entry.toggle = new KitIconButton(kTrashGlyph, 16, QStringLiteral("移除已提交文件"), row);
    entry.toggle->setObjectName(QStringLiteral("assignment-submitted-file-toggle"));
    entry.toggle->setFixedSize(32, 32);
    QPointer<TimelineDetailPageState> state = state_;
    entry.toggle->setAction([state, file] {
      if (state) state->toggleSubmittedFileRemoval(file);
    });
    line->addWidget(entry.toggle);
  }
  submittedRows_.append(entry);
  return row;
}

void AssignmentSubmissionControls::rebuildPickedFiles() {
  while (QLayoutItem* item = pickedLayout_->takeAt(0)) {
    // A remove button of the old rows may be the caller: the rows leave now and go later.
    if (QWidget* widget = item->widget()) {
      widget->hide();
      widget->setParent(nullptr);
      widget->deleteLater();
    }
    delete item;
  }
  const QList<PickedUploadFile>& files = state_->pickedFiles().files();
  for (qsizetype index = 0; index < files.size(); ++index) {
    auto* row = new QWidget(picked_);
    row->setObjectName(QStringLiteral("assignment-picked-file"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(4, 2, 0, 2);
    line->setSpacing(8);
    line->addWidget(new LucideIconView(kFileGlyph, 16, tone::of(&AppThemeTokens::textSecondary), row));
    auto* name = new ToneText(files[index].fileName, 14, 400, tone::of(&AppThemeTokens::textPrimary), row);
    name->setTranslated(false);
    name->setElideMode(Qt::ElideMiddle);
    line->addWidget(name, 1);
    auto* remove = new KitIconButton(lucide::close, 18, QStringLiteral("移除文件"), row);
    remove->setObjectName(QStringLiteral("assignment-remove-file"));
    remove->setFixedSize(32, 32);
    QPointer<TimelineDetailPageState> state = state_;
    const int at = int(index);
    remove->setAction([state, at] {
      if (state) state->removePickedFile(at);
    });
    line->addWidget(remove);
    pickedLayout_->addWidget(row);
  }
}

void AssignmentSubmissionControls::refresh() {
  if (!state_) return;
  const TimelineDetailPageState::State& now = state_->state();
  if (dropZone_) {
    dropZone_->setZoneEnabled(state_->canSubmitAssignment());
    const bool idle = state_->isIdle();
    upload_->setEnabled(idle && detail_.instance > 0 && state_->hasFileChanges() && detail_.canEditSubmission &&
                        state_->hasCurrentTicket());
    setBusy(upload_, now.uploadingFiles);
    adding_->setLoading(now.addingFiles);
    const SubmissionFileList& files = state_->pickedFiles();
    if (files.generation() != shownGeneration_ || files.files().size() != shownCount_) {
      shownGeneration_ = files.generation();
      shownCount_ = files.files().size();
      rebuildPickedFiles();
    }
    for (KitIconButton* remove : picked_->findChildren<KitIconButton*>(QStringLiteral("assignment-remove-file"))) {
      remove->setEnabled(idle);
    }
    for (const SubmittedRow& row : submittedRows_) {
      if (!row.toggle) continue;
      const bool removed = state_->isSubmittedFileRemoved(row.file);
      row.removal->setVisible(removed);
      row.line->setColorPicker(tone::of(removed ? &AppThemeTokens::textTertiary : &AppThemeTokens::textSecondary));
      QFont font = row.line->font();
      font.setStrikeOut(removed);
      row.line->setFont(font);
      row.toggle->setCodePoint(removed ? kUndoGlyph : kTrashGlyph);
      row.toggle->setTooltipSource(removed ? QStringLiteral("保留此文件") : QStringLiteral("移除已提交文件"));
      row.toggle->setEnabled(state_->canSubmitAssignment());
    }
  }
  if (onlineText_) {
    onlineText_->setEnabled(!now.savingOnlineText && detail_.instance > 0);
    setBusy(onlineText_, now.savingOnlineText);
  }
  if (final_) {
    final_->setEnabled(!now.submittingFinal && !now.savingOnlineText && !now.uploadingFiles);
    setBusy(final_, now.submittingFinal);
  }
}

QCoro::Task<void> AssignmentSubmissionControls::editOnlineText() {
  if (!state_ || state_->state().savingOnlineText || detail_.instance <= 0) co_return;
  QPointer<AssignmentSubmissionControls> self(this);
  const bool drafts = detail_.submissionDrafts;
  TextPromptOptions options;
  options.title = drafts ? QStringLiteral("保存在线文本草稿") : QStringLiteral("在线文本提交");
  options.actionLabel = drafts ? QStringLiteral("保存草稿") : QStringLiteral("提交");
  options.hint = QStringLiteral("输入你的作业文本内容");
  options.initialText = state_->onlineTextToEdit();
  options.fieldKey = QStringLiteral("assignment-online-text-field");
  options.minLines = 6;
  options.maxLines = 12;
  options.keyboard = TextPromptKeyboard::multiline;
  options.autofocus = true;
  Route* route = showOnlineTextSheet(this, options, state_);
  QCoro::Task<QVariant> closing = route->result();
  const QVariant result = co_await std::move(closing);
  if (!self || !self->state_ || !result.isValid()) co_return;
  const QString text = result.toString().trimmed();
  if (text.isEmpty()) co_return;
  QCoro::Task<void> saving = self->state_->saveOnlineText(text);
  co_await std::move(saving);
}

QCoro::Task<void> AssignmentSubmissionControls::confirmFinalSubmission() {
  if (!state_) co_return;
  const TimelineDetailPageState::State& now = state_->state();
  if (now.submittingFinal || now.savingOnlineText || now.uploadingFiles) co_return;
  QPointer<AssignmentSubmissionControls> self(this);
  Route* route = showFinalDialog(this, detail_.requiresSubmissionStatement, detail_.submissionStatement);
  QCoro::Task<QVariant> closing = route->result();
  const QVariant result = co_await std::move(closing);
  if (!self || !self->state_ || !result.isValid() || !result.toBool()) co_return;
  // "最终提交" is pressable only once the statement is accepted (or none is required).
  QCoro::Task<void> finishing = self->state_->finalizeSubmission(true);
  co_await std::move(finishing);
}

}  // namespace zota

#include "moc_assignment_submission_controls.cpp"
