#include "app/mail/screens/compose/compose_mail_page.h"

#include "app/mail/screens/compose/compose_toolbar.h"
#include "app/mail/screens/compose/recipient_field.h"
#include "app/mail/screens/compose/rich_mail_editor.h"
#include "app/mail/screens/reader/mail_content_view.h"
#include "app/mail/screens/reader/mail_field_label.h"
#include "app/ui/kit/kit_icon_button.h"
#include "app/ui/kit/loading_bar.h"
#include "app/ui/kit/progress_spinner.h"
#include "app/ui/kit/text_prompt_sheet.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/kit/zota_button.h"
#include "app/ui/kit/zota_choice_dialog.h"
#include "app/ui/navigation/adaptive_modal.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/notices/toast_messenger.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_theme.h"

#include <QConicalGradient>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVariantAnimation>

namespace zota {

namespace {

constexpr int kWideWidth = 880;

// A scroll area that shows the page behind it, in either theme.
void makeTransparent(QScrollArea* scroll) {
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->viewport()->setAutoFillBackground(false);
  scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
}

QWidget* makeDivider(QWidget* parent) {
  auto* line = new QWidget(parent);
  line->setFixedHeight(1);
  line->setAutoFillBackground(true);
  QPalette palette = line->palette();
  palette.setColor(QPalette::Window, appThemeTokensOf(parent).border);
  line->setPalette(palette);
  return line;
}

// A user's text on screen (never translated).
QLabel* plainLabel(const QString& text, int pixelSize, const QColor& color, QWidget* parent, int weight = 400) {
  auto* label = new MailFieldLabel(text, parent);
  QFont font = label->font();
  font.setPixelSize(pixelSize);
  font.setWeight(QFont::Weight(weight));
  label->setFont(font);
  label->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
  return label;
}

}  // namespace

QColor surfaceColorOf(const QWidget* context) { return appThemeTokensOf(context).surface; }

AssistantReviewFrame::AssistantReviewFrame(bool active, QWidget* parent)
    : QWidget(parent), animation_(new QVariantAnimation(this)) {
  setObjectName(QStringLiteral("assistant-review-frame"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::NoFocus);
  animation_->setStartValue(0.0);
  animation_->setEndValue(360.0);
  animation_->setDuration(2400);
  animation_->setLoopCount(-1);
  connect(animation_, &QVariantAnimation::valueChanged, this, [this] { update(); });
  parent->installEventFilter(this);
  setGeometry(parent->rect());
  hide();
  setActive(active);
}

bool AssistantReviewFrame::isAnimating() const { return animation_->state() == QAbstractAnimation::Running; }

void AssistantReviewFrame::setActive(bool active) {
  // The flag, not visibility: the page may not be shown yet.
  if (active == active_) return;
  active_ = active;
  if (active) {
    setGeometry(parentWidget()->rect());
    show();
    raise();
    animation_->start();
  } else {
    animation_->stop();
    hide();
  }
}

bool AssistantReviewFrame::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) {
    setGeometry(parentWidget()->rect());
    raise();
  }
  return QWidget::eventFilter(watched, event);
}

void AssistantReviewFrame::paintEvent(QPaintEvent*) {
  const AppThemeTokens tokens = appThemeTokensOf(this);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
  QConicalGradient glow(box.center(), animation_->currentValue().toReal());
  QColor accent = tokens.primary;
  QColor soft = tokens.primary;
  soft.setAlphaF(0.15);
  glow.setColorAt(0.0, accent);
  glow.setColorAt(0.25, soft);
  glow.setColorAt(0.5, accent);
  glow.setColorAt(0.75, soft);
  glow.setColorAt(1.0, accent);
  painter.setPen(QPen(QBrush(glow), 3));
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(box, 12, 12);
}

ComposeMailPage::ComposeMailPage(ComposeRequest request, QWidget* parent)
    : QWidget(parent),
      state_(std::make_unique<ComposeMailPageState>(std::move(request), *this)),
      layout_(new QVBoxLayout(this)) {
  setObjectName(QStringLiteral("ComposeMailPage"));
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
  frame_ = new AssistantReviewFrame(state_->reviewFrame(), this);
  connect(state_.get(), &ComposeMailPageState::changed, this, [this] { render(); });
  connect(state_.get(), &ComposeMailPageState::recipientsChanged, this, [this] { renderSendButton(); });
  state_->start();
}

ComposeMailPage::~ComposeMailPage() {
  // The views go before the state they read.
  delete form_;
  form_ = nullptr;
}

void ComposeMailPage::setTextScale(qreal scale) {
  textScale_ = scale;
  if (built_ && chooseWide() != wide_) buildForm();
}

void ComposeMailPage::requestExit() { state_->confirmComposeExit(); }

bool ComposeMailPage::chooseWide() const {
  const QWidget* window = this->window();
  const bool wideEnough = width() >= kWideWidth ||
                          (state_->request().wideWindowHint && window && window->width() >= kWideWidth);
  return wideEnough && textScale_ <= 1.2;
}

void ComposeMailPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!built_) buildForm();
}

void ComposeMailPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (built_ && chooseWide() != wide_) buildForm();
  if (!built_ && isVisible()) buildForm();
}

QWidget* ComposeMailPage::makeHeader(bool wide) {
  const AppThemeTokens tokens = appThemeTokensOf(this);
  auto* header = new QWidget;
  header->setObjectName(wide ? QStringLiteral("compose-sheet-header") : QStringLiteral("compose-reference-header"));
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(8, wide ? 4 : 8, 12, wide ? 4 : 8);
  row->setSpacing(8);
  close_ = new KitIconButton(0xE1B2 /* x */, wide ? 20 : 24, QStringLiteral("关闭"), header);
  close_->setObjectName(QStringLiteral("compose-close"));
  close_->setAction([this] { state_->confirmComposeExit(); });
  auto* sendSlot = new QStackedWidget(header);
  send_ = new ZotaButton(ZotaButtonStyle::filled, QStringLiteral("发送"), [this] { state_->sendComposedMail(); });
  send_->setObjectName(QStringLiteral("compose-send"));
  sendSpinner_ = new ProgressSpinner(18);
  sendSlot->addWidget(send_);
  sendSlot->addWidget(sendSpinner_);
  sendSlot->setFixedWidth(qMax(84, send_->sizeHint().width()));
  // Equal slots on both sides keep the title in the middle.
  auto* leading = new QWidget(header);
  auto* leadingRow = new QHBoxLayout(leading);
  leadingRow->setContentsMargins(0, 0, 0, 0);
  leadingRow->addWidget(close_);
  leadingRow->addStretch();
  leading->setFixedWidth(sendSlot->width());
  row->addWidget(leading);
  auto* middle = new QWidget(header);
  auto* column = new QVBoxLayout(middle);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);
  auto* title = new ToneText(state_->title(), wide ? 15 : 17, 600, tone::of(&AppThemeTokens::textPrimary), middle);
  title->setAlignment(Qt::AlignHCenter);
  column->addWidget(title);
  auto* address = new ElidedFieldLabel(state_->request().account.address, middle);
  address->setObjectName(QStringLiteral("compose-account-address"));
  address->setAlignment(Qt::AlignHCenter);
  QFont font = address->font();
  font.setPixelSize(12);
  address->setFont(font);
  address->setStyleSheet(QStringLiteral("color: %1;").arg(tokens.textSecondary.name()));
  column->addWidget(address);
  row->addWidget(middle, 1);
  row->addWidget(sendSlot);
  return header;
}

QWidget* ComposeMailPage::makeRecipientRows(bool wide) {
  auto* rows = new QWidget;
  auto* column = new QVBoxLayout(rows);
  column->setContentsMargins(wide ? 16 : 8, 0, wide ? 16 : 8, 0);
  column->setSpacing(0);
  toggle_ = new ZotaButton(ZotaButtonStyle::text, state_->showCcBcc() ? QStringLiteral("收起") : QStringLiteral("抄送／密送"),
                           [this] { state_->setShowCcBcc(!state_->showCcBcc()); });
  toggle_->setObjectName(QStringLiteral("compose-toggle-cc-bcc"));
  TeacherAvatarCache* photos = state_->request().photoCache;
  const bool autofocus = wide && !state_->request().draft && !state_->request().replyTo;
  auto field = [&](RecipientsTextController& text, const char* label, const char* key, QWidget* trailing,
                   bool focus) {
    RecipientField::Options options;
    options.pageText = &text;
    options.suggester = &state_->suggester();
    options.label = QString::fromUtf8(label);
    options.inputKey = QString::fromLatin1(key);
    options.photos = photos;
    options.wide = wide;
    options.autofocus = focus;
    options.trailing = trailing;
    return new RecipientField(options);
  };
  column->addWidget(field(state_->toText(), "收件人", "compose-recipient-field", toggle_, autofocus));
  column->addWidget(makeDivider(rows));
  ccRows_ = new QWidget(rows);
  auto* ccColumn = new QVBoxLayout(ccRows_);
  ccColumn->setContentsMargins(0, 0, 0, 0);
  ccColumn->setSpacing(0);
  ccColumn->addWidget(field(state_->ccText(), "抄送", "compose-cc-field", nullptr, false));
  ccColumn->addWidget(makeDivider(ccRows_));
  ccColumn->addWidget(field(state_->bccText(), "密送", "compose-bcc-field", nullptr, false));
  ccColumn->addWidget(makeDivider(ccRows_));
  column->addWidget(ccRows_);
  column->addWidget(makeSubjectRow(wide));
  column->addWidget(makeDivider(rows));
  return rows;
}

QWidget* ComposeMailPage::makeSubjectRow(bool wide) {
  auto* row = new QWidget;
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(wide ? 0 : 8, 6, wide ? 0 : 8, 6);
  auto* label = new ToneText(QStringLiteral("主题："), 15, 400, tone::of(&AppThemeTokens::textSecondary), row);
  if (wide) label->setFixedWidth(72);
  line->addWidget(label);
  subjectInput_ = new QLineEdit(row);
  subjectInput_->setObjectName(QStringLiteral("compose-subject-field"));
  subjectInput_->setFrame(false);
  subjectInput_->setText(state_->subjectText().text());
  subjectInput_->setStyleSheet(QStringLiteral("background: transparent; border: none; font-size: 15px;"));
  connect(subjectInput_, &QLineEdit::textEdited, this, [this](const QString& text) { state_->subjectText().setText(text); });
  connect(&state_->subjectText(), &RecipientsTextController::textChanged, subjectInput_, [this] {
    if (subjectInput_->text() != state_->subjectText().text()) subjectInput_->setText(state_->subjectText().text());
  });
  line->addWidget(subjectInput_, 1);
  return row;
}

QWidget* ComposeMailPage::makeQuoteBlock() {
  const MailMessageDetail& answered = *state_->request().replyTo;
  const AppThemeTokens tokens = appThemeTokensOf(this);
  auto* scroll = new QScrollArea;
  scroll->setObjectName(QStringLiteral("compose-quote-block"));
  scroll->setMaximumHeight(160);
  scroll->setWidgetResizable(true);
  makeTransparent(scroll);
  auto* box = new QWidget;
  box->setStyleSheet(QStringLiteral("QWidget#compose-quote-box { border-left: 3px solid %1; }").arg(tokens.border.name()));
  box->setObjectName(QStringLiteral("compose-quote-box"));
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(12, 4, 8, 4);
  column->setSpacing(2);
  const AppText appText = appTextOf(this);
  auto row = [&](const QString& label, const QString& value) {
    auto* text = new QLabel(box);
    text->setTextFormat(Qt::RichText);
    text->setWordWrap(true);
    text->setText(QStringLiteral("<b>") + escapeHtmlText(translateAppText(this, label)).toHtmlEscaped() +
                  QStringLiteral("</b>: ") + value.toHtmlEscaped());
    text->setStyleSheet(QStringLiteral("color: %1; font-size: 13px;").arg(tokens.textSecondary.name()));
    column->addWidget(text);
  };
  row(QStringLiteral("发件人"), answered.sender);
  if (answered.date) row(QStringLiteral("时　间"), replyQuoteDateText(answered, appText));
  row(QStringLiteral("收件人"), answered.recipients);
  row(QStringLiteral("主　题"), answered.subject);
  auto* excerpt = plainLabel(quoteExcerpt(answered.body), 13, tokens.textTertiary, box);
  excerpt->setWordWrap(true);
  column->addWidget(excerpt);
  scroll->setWidget(box);
  return scroll;
}

QWidget* ComposeMailPage::makeSignaturePreview() {
  const AppThemeTokens tokens = appThemeTokensOf(this);
  auto* box = new QWidget;
  box->setObjectName(QStringLiteral("compose-signature-preview"));
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(16, 8, 16, 8);
  column->setSpacing(3);
  auto* divider = makeDivider(box);
  divider->setObjectName(QStringLiteral("compose-signature-divider"));
  divider->setFixedWidth(48);
  column->addWidget(divider);
  column->addWidget(new ToneText(QStringLiteral("佐塔大ZOTA"), 14, 600, tone::of(&AppThemeTokens::textSecondary), box));
  column->addWidget(plainLabel(state_->displayName(), 14, tokens.textPrimary, box, 600));
  column->addWidget(new ToneText(QStringLiteral("来自ZOTA.QX"), 12, 400, tone::of(&AppThemeTokens::textTertiary), box));
  return box;
}

void ComposeMailPage::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() != QEvent::StyleChange || !built_) return;
  // The form's colours are set as it is built: a new theme builds it again (what is typed lives in the
  // state), after the change rather than inside it.
  QPointer<ComposeMailPage> self(this);
  QMetaObject::invokeMethod(
      this,
      [self] {
        if (self && self->built_ && appThemeTokensOf(self).background != self->builtBackground_) self->buildForm();
      },
      Qt::QueuedConnection);
}

void ComposeMailPage::buildForm() {
  wide_ = chooseWide();
  built_ = true;
  builtBackground_ = appThemeTokensOf(this).background;
  delete form_;
  toolbar_ = nullptr;
  compactToolbar_ = nullptr;
  saveButton_ = attachButton_ = previewButton_ = nullptr;
  form_ = new QWidget(this);
  auto* column = new QVBoxLayout(form_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(makeHeader(wide_));

  ComposeToolbarInputs inputs;
  inputs.controller = &state_->editor();
  inputs.sending = state_->isSending();
  inputs.signature = state_->signature();
  inputs.changeSignature = [this](ComposeSignature signature) { state_->changeComposeSignature(signature); };
  inputs.askAssistant = [state = state_.get()] { state->attachDraftToAssistant(); };
  inputs.openLinkDialog = [this] { state_->insertLink(); };
  inputs.addAttachment = [this] { state_->pickComposeAttachments(); };

  RichMailEditorOptions editorOptions;
  editorOptions.controller = &state_->editor();
  editorOptions.onContentChanged = [this](const MailEditorSnapshot& snapshot) { state_->applyEditorContent(snapshot); };
  editorOptions.pickInlineImage = [this] { return state_->pickInlineImage(); };
  editorOptions.webEngineAvailable = state_->request().webEngineAvailable;
  const bool reply = state_->request().replyTo.has_value();

  auto* body = new QWidget;
  auto* bodyColumn = new QVBoxLayout(body);
  bodyColumn->setContentsMargins(0, 0, 0, 0);
  bodyColumn->setSpacing(0);
  progress_ = new LoadingBar(body, 2);
  bodyColumn->addWidget(progress_);

  if (wide_) {
    form_->setObjectName(QStringLiteral("compose-desktop-workspace"));
    auto* actions = new QWidget;
    auto* row = new QHBoxLayout(actions);
    row->setContentsMargins(16, 4, 16, 4);
    saveButton_ = new ZotaButton(ZotaButtonStyle::tonal, QStringLiteral("保存"), [this] { state_->saveDraftManually(); });
    saveButton_->setObjectName(QStringLiteral("compose-save-draft"));
    attachButton_ = new ZotaButton(ZotaButtonStyle::tonal, QStringLiteral("附件"), [this] { state_->pickComposeAttachments(); });
    attachButton_->setObjectName(QStringLiteral("compose-desktop-attachment"));
    previewButton_ = new ZotaButton(ZotaButtonStyle::tonal, QStringLiteral("预览"), [this] { state_->showComposePreview(); });
    previewButton_->setObjectName(QStringLiteral("compose-preview"));
    row->addWidget(saveButton_);
    row->addWidget(attachButton_);
    row->addWidget(previewButton_);
    row->addStretch();
    column->addWidget(actions);
    body->setObjectName(QStringLiteral("compose-desktop-editor"));
    bodyColumn->addWidget(makeRecipientRows(true));
    auto* framed = new QFrame;
    framed->setObjectName(QStringLiteral("compose-editor-box"));
    framed->setStyleSheet(QStringLiteral("QFrame#compose-editor-box { border: 1px solid %1; border-radius: 10px; }")
                              .arg(appThemeTokensOf(this).border.name()));
    auto* framedColumn = new QVBoxLayout(framed);
    framedColumn->setContentsMargins(1, 1, 1, 1);
    framedColumn->setSpacing(0);
    toolbar_ = new ComposeToolbar(inputs);
    framedColumn->addWidget(toolbar_);
    framedColumn->addWidget(makeDivider(framed));
    editorOptions.autofocus = reply;
    editor_ = new RichMailEditor(editorOptions);
    editor_->setMinimumHeight(220);
    framedColumn->addWidget(editor_, 1);
    signaturePreview_ = makeSignaturePreview();
    framedColumn->addWidget(signaturePreview_);
    if (reply) framedColumn->addWidget(makeQuoteBlock());
    attachmentRow_ = new QScrollArea;
    framedColumn->addWidget(attachmentRow_);
    auto* margins = new QWidget;
    auto* marginColumn = new QVBoxLayout(margins);
    marginColumn->setContentsMargins(16, 12, 16, 16);
    marginColumn->addWidget(framed);
    bodyColumn->addWidget(margins, 1);
    column->addWidget(body, 1);
  } else {
    form_->setObjectName(QStringLiteral("compose-narrow-form"));
    body->setObjectName(QStringLiteral("compose-compact-editor"));
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    makeTransparent(scroll);
    auto* inner = new QWidget;
    auto* innerColumn = new QVBoxLayout(inner);
    innerColumn->setContentsMargins(0, 0, 0, 0);
    innerColumn->setSpacing(0);
    innerColumn->addWidget(makeRecipientRows(false));
    editorOptions.autofocus = !state_->request().draft;
    editor_ = new RichMailEditor(editorOptions);
    editor_->setMinimumHeight(240);
    innerColumn->addWidget(editor_, 1);
    scroll->setWidget(inner);
    bodyColumn->addWidget(scroll, 1);
    if (reply) bodyColumn->addWidget(makeQuoteBlock());
    signaturePreview_ = makeSignaturePreview();
    bodyColumn->addWidget(signaturePreview_);
    attachmentRow_ = new QScrollArea;
    bodyColumn->addWidget(attachmentRow_);
    compactToolbar_ = new ComposeCompactToolbar(inputs);
    compactToolbar_->setObjectName(QStringLiteral("compose-editor-toolbar"));
    bodyColumn->addWidget(compactToolbar_);
    column->addWidget(body, 1);
  }
  attachmentRow_->setObjectName(QStringLiteral("compose-attachment-row"));
  attachmentRow_->setFixedHeight(44);
  makeTransparent(attachmentRow_);
  attachmentRow_->setWidgetResizable(true);
  attachmentRow_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  layout_->addWidget(form_);
  form_->show();
  render();
  frame_->raise();
}

void ComposeMailPage::renderSendButton() {
  if (!send_) return;
  send_->setEnabled(state_->hasValidRecipients());
  auto* slot = qobject_cast<QStackedWidget*>(send_->parentWidget());
  if (slot) slot->setCurrentWidget(state_->isSending() ? static_cast<QWidget*>(sendSpinner_) : send_);
}

void ComposeMailPage::renderAttachments() {
  const QList<ComposeAttachment>& attachments = state_->attachments();
  attachmentRow_->setVisible(!attachments.isEmpty());
  auto* row = new QWidget;
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(12, 2, 12, 2);
  line->setSpacing(8);
  const AppThemeTokens tokens = appThemeTokensOf(this);
  for (int index = 0; index < attachments.size(); ++index) {
    auto* chip = new QFrame(row);
    chip->setObjectName(QStringLiteral("compose-attachment-chip"));
    chip->setStyleSheet(QStringLiteral("QFrame#compose-attachment-chip { background: %1; border-radius: 14px; }")
                            .arg(tokens.surfaceMuted.name()));
    auto* chipLine = new QHBoxLayout(chip);
    chipLine->setContentsMargins(10, 0, 4, 0);
    chipLine->setAlignment(Qt::AlignVCenter);
    chip->setFixedHeight(32);
    auto* name = new ElidedFieldLabel(attachments[index].fileName, chip);
    name->setMaximumWidth(200);
    name->setMinimumWidth(qMin(200, name->fontMetrics().horizontalAdvance(attachments[index].fileName) + 4));
    chipLine->addWidget(name);
    auto* remove = new KitIconButton(0xE1B2 /* x */, 14, QStringLiteral("移除附件"), chip);
    remove->setObjectName(QStringLiteral("compose-remove-attachment"));
    remove->setFixedSize(24, 24);
    remove->setEnabled(!state_->isSending());
    remove->setAction([this, index] { state_->removeAttachment(index); });
    chipLine->addWidget(remove);
    line->addWidget(chip);
  }
  line->addStretch();
  attachmentRow_->setWidget(row);
}

void ComposeMailPage::render() {
  frame_->setActive(state_->reviewFrame());
  if (!form_) return;
  const bool sending = state_->isSending();
  renderSendButton();
  if (close_) close_->setEnabled(!sending);
  progress_->setLoading(state_->isSavingDraft());
  progress_->setVisible(state_->isSavingDraft());
  ccRows_->setVisible(state_->showCcBcc());
  toggle_->setLabel(state_->showCcBcc() ? QStringLiteral("收起") : QStringLiteral("抄送／密送"));
  if (saveButton_) saveButton_->setEnabled(!sending && !state_->isSavingDraft());
  if (attachButton_) attachButton_->setEnabled(!sending);
  if (previewButton_) previewButton_->setEnabled(!sending);
  if (toolbar_) {
    toolbar_->setSending(sending);
    toolbar_->setSignature(state_->signature());
  }
  if (compactToolbar_) {
    compactToolbar_->setSending(sending);
    compactToolbar_->setSignature(state_->signature());
  }
  signaturePreview_->setVisible(state_->signature() == ComposeSignature::zotaQx);
  if (subjectInput_ && subjectInput_->text() != state_->subjectText().text())
    subjectInput_->setText(state_->subjectText().text());
  renderAttachments();
  frame_->raise();
}

void ComposeMailPage::showToast(const QString& text, ZotaToastKind kind) { zota::showToast(this, text, kind); }

void ComposeMailPage::showMessengerText(const QString& text) { ToastMessenger(this).showText(text); }

QCoro::Task<std::optional<ComposeExitChoice>> ComposeMailPage::askExit() {
  ZotaChoiceDialogSpec spec;
  spec.key = QStringLiteral("compose-exit");
  spec.title = QStringLiteral("保存草稿？");
  spec.buttons = {
      {QStringLiteral("不保存"), QStringLiteral("discard"), ZotaButtonStyle::text, true, QStringLiteral("discard")},
      {QStringLiteral("继续编辑"), QStringLiteral("keep"), ZotaButtonStyle::text, true, QStringLiteral("continue")},
      {QStringLiteral("保存并关闭"), QStringLiteral("save"), ZotaButtonStyle::filled, true, QStringLiteral("save")},
  };
  QPointer<ComposeMailPage> self(this);
  Route* route = showZotaDialogRoute(makeZotaChoiceDialog(spec, this), this, {true, false});
  QCoro::Task<QVariant> waiting = route->result();
  const QVariant answer = co_await std::move(waiting);
  if (!self) co_return std::nullopt;
  const QString chosen = answer.toString();
  if (chosen == u"discard") co_return ComposeExitChoice::discard;
  if (chosen == u"keep") co_return ComposeExitChoice::keepEditing;
  if (chosen == u"save") co_return ComposeExitChoice::save;
  co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> ComposeMailPage::askLink() {
  TextPromptOptions options;
  options.compactChrome = true;
  options.title = QStringLiteral("插入链接");
  options.actionLabel = QStringLiteral("插入");
  options.hint = QStringLiteral("https://");
  options.fieldKey = QStringLiteral("compose-link-field");
  options.autofocus = true;
  options.keyboard = TextPromptKeyboard::url;
  Route* route = showTextPromptSheet(this, options);
  QCoro::Task<QVariant> waiting = route->result();
  const QVariant answer = co_await std::move(waiting);
  if (!answer.isValid()) co_return std::nullopt;
  co_return answer.toString();
}

void ComposeMailPage::showPreview(const QString& subject, const QString& to, const QString& html) {
  ZotaAdaptiveModalOptions options;
  options.maxWidth = 720;
  options.maxHeight = 720;
  options.frameKey = QStringLiteral("compose-preview-modal");
  options.semanticTitle = QStringLiteral("邮件预览");
  showZotaAdaptiveModal(
      [subject, to, html](QWidget* context, ZotaAdaptiveModalPresentation) -> QWidget* {
        const AppThemeTokens tokens = appThemeTokensOf(context);
        auto* box = new QWidget;
        box->setMinimumSize(360, 420);
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(20, 16, 20, 16);
        auto* title = new ToneText(QStringLiteral("邮件预览"), 17, 600, tone::of(&AppThemeTokens::textPrimary), box);
        column->addWidget(title);
        auto* subjectLabel = plainLabel(subject, 17, tokens.textPrimary, box, 700);
        subjectLabel->setObjectName(QStringLiteral("compose-preview-subject"));
        subjectLabel->setWordWrap(true);
        subjectLabel->setMaximumHeight(subjectLabel->fontMetrics().lineSpacing() * 2 + 4);
        column->addWidget(subjectLabel);
        auto* toLabel = new ElidedFieldLabel(to, box);
        toLabel->setObjectName(QStringLiteral("compose-preview-to"));
        column->addWidget(toLabel);
        column->addWidget(makeDivider(box));
        auto* content = new MailContentView({}, box);
        content->setObjectName(QStringLiteral("compose-preview-content"));
        content->setContent(html, false);
        column->addWidget(content, 1);
        return box;
      },
      this, options);
}

std::optional<AssistantAskAboutItem> ComposeMailPage::assistantLauncher() const { return assistantLauncherOf(this); }

void ComposeMailPage::closeRoute() {
  if (Route* route = Route::of(this)) route->close();
}

Route* openComposeMailPage(Navigator* navigator, ComposeRequest request, const QString& routeName) {
  if (!navigator) return nullptr;
  auto* page = new ComposeMailPage(std::move(request));
  Route* route = navigator->pushPage(page, routeName);
  // The back action asks as the close button does; the page closes its route itself.
  route->setPopAllowed(false);
  QObject::connect(route, &Route::popRefused, page, [page] { page->requestExit(); });
  return route;
}

}  // namespace zota

#include "moc_compose_mail_page.cpp"
