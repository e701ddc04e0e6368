/*
 * Lays out the reader for one mail: a top bar, then either a placeholder or the reading column,
 * then an action bar. MailDetailPageState holds the message and its flags, and each change of it
 * leads back to render(), which pulls what it needs and updates the widgets. Taps and scrolling
 * travel the other way, as calls on the state. The page passes itself to the state as host and
 * offers it toasts, questions, previews and navigation. Loading begins with the first show, not in
 * the constructor. Header contents are rebuilt when something they depend on changes, while body
 * widgets are created on first need and then reused.
 */
#include "app/mail/screens/reader/mail_detail_page.h"

#include "app/base/base_url.h"
#include "app/base/clock.h"
#include "app/base/enum_text.h"
#include "app/base/mailbox_text.h"
#include "app/documents/file_preview_page.h"
#include "app/mail/screens/reader/mail_content_view.h"
#include "app/mail/screens/reader/mail_field_label.h"
#include "app/mail/screens/reader/mail_reader_bars.h"
#include "app/mail/sending/recipient_names.h"
#include "app/ui/app_state/assistant_panel_host.h"
#include "app/ui/app_state/screen_context_descriptors.h"
#include "app/ui/icons/lucide_icon_view.h"
#include "app/ui/kit/animated_height_box.h"
#include "app/ui/kit/kit_icon_button.h"
#include "app/ui/kit/zota_button.h"
#include "app/ui/navigation/adaptive_modal.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/navigation/post_frame.h"
#include "app/ui/navigation/route.h"
#include "app/ui/notices/toast_messenger.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/text/translated_text.h"
#include "app/ui/theme/app_theme.h"

#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextBrowser>
#include <QVBoxLayout>

#ifndef ZOTA_MAIL_WEB_BASE_URL
// A build may define this macro itself. It has to be a string literal, since mailWebBaseUrl()
// wraps it in QStringLiteral, and it has to be https to pass requireHttpsBaseUrl().
#define ZOTA_MAIL_WEB_BASE_URL "https://mail.zota.edu.cn/"
#endif

namespace zota {

namespace {

// The widest the reading column grows, in pixels; on a wider page the rest stays empty beside it.
constexpr int kReaderColumnWidth = 1180;

// The colon is added after translation, so the lookup uses the bare label. `label` is read as
// UTF-8 because callers pass Chinese literals.
QString labelled(const QWidget* context, const char* label) {
  return translateAppText(context, QString::fromUtf8(label)) + QStringLiteral(": ");
}

// A row of tappable names for an address list, wrapping onto further lines.
QWidget* recipientNames(const QString& label, const QString& text, std::function<void(QString)> onAddress,
                        QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  auto* caption = new QLabel(label, box);
  caption->setStyleSheet(QStringLiteral("color: %1;").arg(appThemeTokensOf(parent).textSecondary.name()));
  row->addWidget(caption, 0, Qt::AlignTop);
  auto* names = new QWidget(box);
  auto* flow = new QVBoxLayout(names);
  flow->setContentsMargins(0, 0, 0, 0);
  flow->setSpacing(2);
  for (const AddressNamePair& pair : parseRecipientAddresses(text)) {
    // Copied out of the loop's pair, because the tap callback runs long after the loop has ended.
    const QString address = pair.address;
    // The label shows the name, or the address when there is no name, but a tap passes on the
    // address in both cases.
    auto* name = new MailFieldLabel(pair.name.isEmpty() ? pair.address : pair.name, names,
                                    [onAddress, address] { onAddress(address); });
    // Qt shows tool tip text that looks like HTML as rich text, and this text comes from the mail,
    // so it goes through plainToolTipText() first.
    name->setToolTip(plainToolTipText(pair.address));
    name->setStyleSheet(QStringLiteral("color: %1;").arg(appThemeTokensOf(parent).primary.name()));
    flow->addWidget(name);
  }
  row->addWidget(names, 1);
  return box;
}

}  // namespace

// The dark value equals the `#18191b` that the colour rewrite gives to white surfaces. Change both
// together, or rewritten mail backgrounds will show as patches on the page.
QColor mailDetailBackground(const QWidget* context) {
  return appBrightnessOf(context) == AppBrightness::dark ? QColor(0x18, 0x19, 0x1B) : QColor(0xFF, 0xFF, 0xFF);
}

QString mailWebBaseUrl() {
  return requireHttpsBaseUrl(QStringLiteral(ZOTA_MAIL_WEB_BASE_URL), QStringLiteral("ZOTA_MAIL_WEB_BASE_URL"));
}

MailDetailPage::MailDetailPage(MailDetailPageInputs inputs, MailReaderLook look, QWidget* parent)
    : QWidget(parent), look_(std::move(look)) {
  setObjectName(QStringLiteral("mail-detail-page"));
  // A QWidget subclass paints a style sheet background only with this attribute; render() sets the
  // colour.
  setAttribute(Qt::WA_StyledBackground);
  // Must be set before `inputs` is moved into the state on the next line.
  inputs.host = this;
  state_ = new MailDetailPageState(std::move(inputs), this);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  topBar_ = new MailDetailTopBar(this);
  // `inputs` has been moved from by now, so the handlers are read from the state's copy.
  const MailDetailPageInputs& given = state_->inputs();
  QPointer<MailDetailPage> self(this);
  topBar_->setHandlers([self] { if (self) self->popPage(); }, given.onPrevious, given.onNext);
  column->addWidget(topBar_);

  stack_ = new QStackedWidget(this);
  placeholder_ = new MailDetailPlaceholder(stack_);
  stack_->addWidget(placeholder_);
  reading_ = new QWidget(stack_);
  reading_->setObjectName(QStringLiteral("mail-detail-reading"));
  auto* centre = new QHBoxLayout(reading_);
  centre->setContentsMargins(0, 0, 0, 0);
  auto* readingColumn = new QWidget(reading_);
  readingColumn->setMaximumWidth(kReaderColumnWidth);
  centre->addWidget(readingColumn, 1);
  auto* readingLayout = new QVBoxLayout(readingColumn);
  readingLayout->setContentsMargins(0, 0, 0, 0);
  readingLayout->setSpacing(0);
  header_ = new QWidget(readingColumn);
  header_->setObjectName(QStringLiteral("mail-detail-expanded-header"));
  new QVBoxLayout(header_);
  header_->layout()->setContentsMargins(20, 8, 20, 12);
  // The header comes and goes in 180 ms, anchored at the top and clipped.
  headerBox_ = new AnimatedHeightBox(header_, readingColumn);
  headerBox_->setObjectName(QStringLiteral("mail-detail-header-box"));
  readingLayout->addWidget(headerBox_);
  attachments_ = new MailAttachmentStrip(readingColumn);
  attachments_->setObjectName(QStringLiteral("mail-detail-attachments"));
  readingLayout->addWidget(attachments_);
  auto* divider = new QWidget(readingColumn);
  // render() finds the divider by this name to colour it; a rename here alone would leave it
  // without a theme colour and raise no error.
  divider->setObjectName(QStringLiteral("mail-detail-divider"));
  divider->setFixedHeight(1);
  readingLayout->addWidget(divider);
  bodyHolder_ = new QWidget(readingColumn);
  new QVBoxLayout(bodyHolder_);
  bodyHolder_->layout()->setContentsMargins(0, 0, 0, 0);
  readingLayout->addWidget(bodyHolder_, 1);
  stack_->addWidget(reading_);
  column->addWidget(stack_, 1);

  // The callbacks hold the bare state pointer, so the state must live as long as the bar that
  // calls them. Both are children of the page.
  MailDetailPageState* state = state_;
  actionBar_ = new MailDetailActionBar({[state] { state->confirmDeleteOrRestore(); }, [state] { state->forwardMessage(); },
                                        [state] { state->replyToMessage(); }, [state] { state->askAssistantAboutMail(); },
                                        [state] { state->showTranslationUnavailable(); }},
                                       this);
  actionBar_->setTextScale(look_.textScale);
  column->addWidget(actionBar_);

  // Bound last, because render() uses the bars, the stack, the header and the body holder without
  // null checks.
  bindScreenState(this, state_, [this] { render(); });
}

// The screen context is withdrawn before the state is disposed, so the assistant no longer asks a
// state that is shutting down. The state object itself is deleted afterwards as a child of the
// page.
MailDetailPage::~MailDetailPage() {
  if (registration_) registration_->unregister();
  state_->dispose();
}

// The callbacks read the state when they are called, so they follow the message as it loads and
// answer nothing before that. They hold a QPointer because the registry may keep them longer than
// the state lives.
ScreenContextProvider MailDetailPage::screenContextProvider() const {
  QPointer<MailDetailPageState> state(state_);
  ScreenContextProvider provider;
  provider.page = [state]() -> std::optional<AssistantPageContext> {
    if (!state || !state->detail()) return std::nullopt;
    return mailDetailScreenContext(state->detail()->uid, state->detail()->subject, state->detail()->sender);
  };
  provider.selectedMail = [state]() -> std::optional<AssistantSnapshotSelectedMail> {
    if (!state || !state->detail()) return std::nullopt;
    return selectedMailContextOf(*state->detail(), systemClock().now());
  };
  return provider;
}

// A new parent can place the page under another context registry, so the registration is followed
// again. Before the first show this is skipped, since showEvent() registers anyway.
bool MailDetailPage::event(QEvent* event) {
  if (event->type() == QEvent::ParentChange && started_) {
    followScreenContextRegistry(this, registration_, screenContextProvider(), ScreenContextMove::keepWhenNone);
  }
  return QWidget::event(event);
}

// Runs each time the page is shown. The registration is brought up to date every time, but loading
// starts only once.
void MailDetailPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  followScreenContextRegistry(this, registration_, screenContextProvider(), ScreenContextMove::keepWhenNone);
  if (started_) return;
  // Set before start(), so a show event that arrives during the call cannot start the load twice.
  started_ = true;
  state_->start();
}

// This flag belongs to the page and not to the state, so no state change announces it and render()
// has to be called here.
void MailDetailPage::setRecipientsExpanded(bool expanded) {
  if (recipientsExpanded_ == expanded) return;
  recipientsExpanded_ = expanded;
  renderedExpanded_ = !expanded;  // forces the header to be built again
  render();
}

// Runs after any state change, so it must be able to repeat without harm. Without a loaded message
// it stops at the placeholder, which is why the render methods below may dereference detail()
// unchecked.
void MailDetailPage::render() {
  const AppThemeTokens t = appThemeTokensOf(this);
  const QString background = QStringLiteral("#mail-detail-page { background: %1; }").arg(mailDetailBackground(this).name());
  // Setting a style sheet makes Qt restyle the page and its children even when the text is the
  // same, so an unchanged one is not set again.
  if (styleSheet() != background) setStyleSheet(background);
  if (auto* divider = findChild<QWidget*>(QStringLiteral("mail-detail-divider"))) {
    divider->setStyleSheet(QStringLiteral("background: %1;").arg(t.border.name()));
  }
  const MailDetailPageState& state = *state_;
  topBar_->setTitle(state.title());
  topBar_->setCollapsed(state.headerCollapsed());
  actionBar_->setBarColor(mailDetailBackground(this));
  actionBar_->setState(state.inTrash(), state.detail() && !state.busy(), state.busy());
  if (!state.detail()) {
    // Until the message arrives, the summary from the list supplies subject and sender; without
    // one, a general title stands in. The callback passed below loads the message again.
    const std::optional<MailMessageSummary>& summary = state.inputs().summary;
    MailDetailPageState* owner = state_;
    placeholder_->show(summary ? summary->subject : QStringLiteral("邮件"), summary ? summary->sender : QString(),
                       state.loadError(), state.loading(), [owner] { owner->reloadMessageDetail(); });
    stack_->setCurrentWidget(placeholder_);
    return;
  }
  stack_->setCurrentWidget(reading_);
  renderHeader();
  renderAttachments();
  renderBody();
  // Stored only after renderHeader() has compared against it. Set earlier, a new message would
  // look already drawn and the old header would stay.
  renderedDetail_ = state.detail();
}

// Skips the rebuild while message, collapse, expansion, text colour and style choice all match the
// last drawing. Anything new that the header shows needs a place in this comparison, or it will go
// stale. A collapsed header has an empty layout, so it never takes the shortcut, but rebuilding it
// adds nothing.
void MailDetailPage::renderHeader() {
  const bool collapsed = state_->headerCollapsed();
  const bool sameMessage = renderedDetail_ == state_->detail();
  const QColor text = appThemeTokensOf(this).textPrimary;
  if (sameMessage && collapsed == renderedCollapsed_ && recipientsExpanded_ == renderedExpanded_ &&
      text == renderedTextColor_ && state_->showOriginalStyle() == renderedOriginalStyle_ &&
      header_->layout()->count() > 0) {
    return;
  }
  renderedTextColor_ = text;
  renderedOriginalStyle_ = state_->showOriginalStyle();
  renderedCollapsed_ = collapsed;
  renderedExpanded_ = recipientsExpanded_;
  QLayout* layout = header_->layout();
  // takeAt() hands over the layout item but not its widget, so each is disposed of separately. The
  // widget goes through deleteLater() because the rebuild may have been started by a tap on one of
  // these very children, whose handler is still running.
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* old = item->widget()) {
      old->hide();  // gone at once; its box shrinks after it
      old->deleteLater();
    }
    delete item;
  }
  header_->setObjectName(collapsed ? QStringLiteral("mail-detail-header-collapsed")
                                   : QStringLiteral("mail-detail-expanded-header"));
  // Collapsed, the header holds nothing: its box shrinks to nothing.
  if (collapsed)
    layout->setContentsMargins(0, 0, 0, 0);
  else
    layout->setContentsMargins(20, 8, 20, 12);
  if (!collapsed) layout->addWidget(buildExpandedHeader());
}

// Builds one of two forms. The short one has the subject, the sender with a short time, and a
// single line of recipients; the full one replaces that line with the sender's address and rows of
// details. The caller puts the result into the header's layout.
QWidget* MailDetailPage::buildExpandedHeader() {
  const MailMessageDetail& message = *state_->detail();
  const AppThemeTokens t = appThemeTokensOf(this);
  auto* box = new QWidget(header_);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);

  // A subject of spaces alone counts as missing and gets the fallback text; any other is shown
  // untrimmed.
  auto* subject = new MailFieldLabel(message.subject.trimmed().isEmpty() ? translateAppText(this, QStringLiteral("无主题邮件"))
                                                                         : message.subject,
                                     box);
  subject->setObjectName(QStringLiteral("mail-detail-expanded-subject"));
  subject->setWordWrap(true);
  subject->setTextInteractionFlags(Qt::TextSelectableByMouse);
  subject->setStyleSheet(QStringLiteral("color: %1; font-size: 22px; font-weight: 600;").arg(t.textPrimary.name()));
  column->addWidget(subject);

  auto* senderRow = new QHBoxLayout();
  senderRow->setSpacing(8);
  if (look_.makeSenderAvatar) senderRow->addWidget(look_.makeSenderAvatar(message.sender, 20, box));
  const QString sender = message.sender;
  QPointer<MailDetailPage> self(this);
  // Only the full header gives the name a tap action, which opens the address dialog with the
  // sender text as the mail has it. The short form passes an empty function.
  auto* name = new MailFieldLabel(displayNameForAddress(message.sender), box,
                                  recipientsExpanded_ ? std::function<void()>([self, sender] {
                                    if (self) self->showAddressDialog(sender);
                                  })
                                                      : std::function<void()>());
  name->setObjectName(QStringLiteral("mail-detail-sender-name"));
  name->setWordWrap(true);  // a long name keeps its end on a narrow page
  name->setStyleSheet(QStringLiteral("color: %1; font-weight: 600;").arg(t.textPrimary.name()));
  senderRow->addWidget(name, 1);
  if (!recipientsExpanded_) {
    // The time formatter is optional; without one, or when it returns nothing, the label is left
    // out.
    const QString time = look_.shortTimeText ? look_.shortTimeText(message.date) : QString();
    if (!time.isEmpty()) {
      auto* timeLabel = new QLabel(time, box);
      timeLabel->setObjectName(QStringLiteral("mail-detail-short-time"));
      timeLabel->setStyleSheet(QStringLiteral("color: %1; font-size: 13px;").arg(t.textTertiary.name()));
      senderRow->addWidget(timeLabel);
    }
  } else {
    auto* collapse = new KitIconButton(0xE4E0, 18, QStringLiteral("隐藏"), box);  // circle-chevron-up
    collapse->setObjectName(QStringLiteral("mail-recipient-collapse"));
    collapse->setAction([self] {
      if (self) self->setRecipientsExpanded(false);
    });
    senderRow->addWidget(collapse);
  }
  column->addLayout(senderRow);

  if (!recipientsExpanded_) {
    QStringList names;
    for (const AddressNamePair& pair : parseRecipientAddresses(message.recipients)) {
      names << (pair.name.isEmpty() ? pair.address : pair.name);
    }
    // The whole line is one tappable label. Its tap switches to the full form, which rebuilds the
    // header and removes this label.
    auto* line = new MailFieldLabel(translateAppText(this, QStringLiteral("发给")) + u' ' + names.join(QStringLiteral("、")) +
                                        QStringLiteral("  ▾"),
                                    box, [self] {
                                      if (self) self->setRecipientsExpanded(true);
                                    });
    line->setObjectName(QStringLiteral("mail-recipient-expand"));
    line->setStyleSheet(QStringLiteral("color: %1; font-size: 13px;").arg(t.textSecondary.name()));
    column->addWidget(line);
    return box;
  }

  // When no address can be parsed from the sender, the raw sender text is shown instead, so the
  // line is not left blank.
  const MailboxText parsed = parseMailbox(message.sender);
  auto* address = new MailFieldLabel(parsed.address.isEmpty() ? message.sender : parsed.address, box);
  address->setObjectName(QStringLiteral("mail-detail-sender-address"));
  address->setTextInteractionFlags(Qt::TextSelectableByMouse);
  address->setStyleSheet(QStringLiteral("color: %1; font-size: 13px;").arg(t.textSecondary.name()));
  column->addWidget(address);

  auto* details = new QWidget(box);
  details->setObjectName(QStringLiteral("mail-detail-details"));
  auto* rows = new QVBoxLayout(details);
  rows->setContentsMargins(0, 4, 0, 0);
  rows->setSpacing(6);
  MailDetailPageState* state = state_;
  // The button names the style a tap switches to, not the current one. The tap reads the flag
  // afresh, and the state change brings renderHeader() back to build the button with the other
  // text.
  auto* style = new ZotaButton(ZotaButtonStyle::text,
                               state_->showOriginalStyle() ? QStringLiteral("适应当前主题") : QStringLiteral("查看原始样式"),
                               [state] { state->setShowOriginalStyle(!state->showOriginalStyle()); }, details);
  style->setObjectName(QStringLiteral("mail-detail-style-toggle"));
  rows->addWidget(style, 0, Qt::AlignRight);
  const auto onAddress = [self](QString text) {
    if (self) self->showAddressDialog(text);
  };
  rows->addWidget(recipientNames(labelled(this, "收件人"), message.recipients, onAddress, details));
  if (message.cc && !message.cc->trimmed().isEmpty()) {
    rows->addWidget(recipientNames(labelled(this, "抄送"), *message.cc, onAddress, details));
  }
  // Captures by reference, so it may only be called inside this method and must not be kept in a
  // callback. `key` becomes the row's object name.
  const auto valueRow = [&](const char* label, const QString& value, const char* key) {
    auto* row = new MailFieldLabel(labelled(this, label) + value, details);
    row->setObjectName(QString::fromLatin1(key));
    row->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->setStyleSheet(QStringLiteral("color: %1; font-size: 13px;").arg(t.textSecondary.name()));
    rows->addWidget(row);
  };
  valueRow("时间", translateAppText(this, state_->dateText()), "mail-detail-time");
  if (message.messageSizeBytes) valueRow("大小", formatMailSize(*message.messageSizeBytes), "mail-detail-size");
  column->addWidget(details);
  return box;
}

// Runs on each render with no comparison, so the strip receives the current set of downloading
// parts as downloads start and finish.
void MailDetailPage::renderAttachments() {
  MailDetailPageState* state = state_;
  attachments_->setAttachments(state_->detail()->attachments, state_->downloadingPartIds(),
                               [state](MailAttachmentInfo attachment) { state->downloadAndOpenAttachment(attachment); });
}

// HTML comes first, then plain text, then a notice that there is no body. HTML of only white space
// counts as none: with `htmlBody` "  " and `body` "Hi", the plain view is shown. The three views
// share one holder, so each branch hides the others that exist.
void MailDetailPage::renderBody() {
  const MailMessageDetail& message = *state_->detail();
  const AppThemeTokens t = appThemeTokensOf(this);
  const QString html = message.htmlBody.value_or(QString());
  if (!html.trimmed().isEmpty()) {
    if (plain_) plain_->hide();
    if (emptyBody_) emptyBody_->hide();
    // Created with the first HTML body and then kept. The connection belongs inside this block;
    // outside it, each render would add another and one scroll would be reported several times.
    if (!content_) {
      content_ = new MailContentView({mailWebBaseUrl(), look_.openExternally}, bodyHolder_);
      bodyHolder_->layout()->addWidget(content_);
      MailDetailPageState* state = state_;
      connect(content_, &MailContentView::scrollPositionChanged, state_,
              [state](bool pastTop) { state->setHeaderCollapsed(pastTop); });
    }
    content_->show();
    // The style toggle reaches the body here: the changed flag causes a render, which passes it on
    // together with the same HTML.
    content_->setContent(html, state_->showOriginalStyle());
    return;
  }
  if (content_) content_->hide();
  if (message.body.isEmpty()) {
    if (plain_) plain_->hide();
    if (!emptyBody_) {
      emptyBody_ = new TranslatedText(QStringLiteral("这封邮件没有可解析的正文内容。"), bodyHolder_);
      emptyBody_->setObjectName(QStringLiteral("mail-detail-empty-body"));
      emptyBody_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
      emptyBody_->setContentsMargins(20, 24, 20, 0);
      bodyHolder_->layout()->addWidget(emptyBody_);
    }
    // Set outside the creation block, so a theme change also recolours a label that already
    // exists.
    emptyBody_->setStyleSheet(QStringLiteral("color: %1;").arg(t.textTertiary.name()));
    emptyBody_->show();
    return;
  }
  if (emptyBody_) emptyBody_->hide();
  if (!plain_) {
    plain_ = new QTextBrowser(bodyHolder_);
    plain_->setObjectName(QStringLiteral("mail-detail-plain-scroll"));
    plain_->setFrameShape(QFrame::NoFrame);
    // Otherwise QTextBrowser would follow a clicked link itself and replace the mail's text with
    // the target.
    plain_->setOpenLinks(false);
    bodyHolder_->layout()->addWidget(plain_);
    MailDetailPageState* state = state_;
    // Naming the state as receiver makes Qt drop the connection when the state is destroyed, so
    // the bare pointer in the callback is not used after that.
    connect(plain_->verticalScrollBar(), &QScrollBar::valueChanged, state_,
            [state](int offset) { state->onBodyScrolled(offset); });
  }
  // Setting the text resets selection and scroll position, and the scroll change would travel back
  // to the state through onBodyScrolled(). A render that finds the same text therefore leaves the
  // view alone.
  if (plain_->toPlainText() != message.body) plain_->setPlainText(message.body);
  plain_->setStyleSheet(QStringLiteral("QTextBrowser { background: transparent; border: none; color: %1; font-size: 16px;"
                                       " padding: 12px 14px; }")
                            .arg(t.textPrimary.name()));
  plain_->show();
}

// The text is captured by value in both the builder and the copy button, since they can run after
// the caller's string is gone.
void MailDetailPage::showAddressDialog(const QString& text) {
  showZotaAdaptiveModal(
      [text](QWidget* modal, ZotaAdaptiveModalPresentation) -> QWidget* {
        auto* box = new QWidget;
        box->setObjectName(QStringLiteral("mail-address-dialog"));
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(20, 20, 20, 20);
        column->setSpacing(14);
        auto* value = new MailFieldLabel(text, box);
        value->setObjectName(QStringLiteral("mail-address-dialog-text"));
        value->setWordWrap(true);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        value->setStyleSheet(QStringLiteral("color: %1; font-size: 15px;").arg(appThemeTokensOf(modal).textPrimary.name()));
        column->addWidget(value);
        QPointer<QWidget> holder(box);
        auto* copy = new ZotaButton(ZotaButtonStyle::tonal, QStringLiteral("复制"), [holder, text] {
          // Copying comes before the check, so it does not depend on the dialog still being there.
          // The route is looked up from the dialog's box, so the dialog closes and not the mail
          // page.
          QGuiApplication::clipboard()->setText(text);
          if (!holder) return;
          if (Route* route = Route::of(holder)) route->close();
        }, box);
        copy->setObjectName(QStringLiteral("mail-address-dialog-copy"));
        copy->setIcon(lucideIcon(0xE09E, appThemeTokensOf(modal).primary));  // copy
        column->addWidget(copy, 0, Qt::AlignRight);
        return box;
      },
      this, {.maxWidth = 420, .frameKey = QStringLiteral("mail-address-modal")});
}

void MailDetailPage::showToast(const QString& text) { ToastMessenger(this).showText(text); }

QCoro::Task<bool> MailDetailPage::ask(ConfirmQuestion question) { return askConfirmation(this, std::move(question)); }

// False as well when the page sits in no route or no navigator can be found.
bool MailDetailPage::isCurrentRoute() const {
  Route* route = Route::of(this);
  Navigator* navigator = route ? Navigator::of(this) : nullptr;
  return navigator && navigator->isCurrent(route);
}

// Does nothing when the page is not inside a route.
void MailDetailPage::popPage() {
  if (Route* route = Route::of(this)) route->close();
}

QCoro::Task<void> MailDetailPage::openFilePreview(QString path, QString name, QString mimeType) {
  // The `zota::` prefix is needed, because the member of the same name hides the free function.
  // Mind the order: the free function takes the MIME type before path and name, and as all three
  // are strings, a swap would still compile.
  return zota::openFilePreview(this, look_.downloads, std::move(mimeType), std::move(path), std::move(name));
}

void MailDetailPage::afterFrame(std::function<void()> callback) { addPostFrameCallback(this, std::move(callback)); }

// A launcher given through the look wins over the one found from the page's surroundings.
std::function<QCoro::Task<void>(AssistantMailReference)> MailDetailPage::assistantLauncher() const {
  return look_.askAssistantAboutMail ? look_.askAssistantAboutMail : mailAssistantLauncherOf(this);
}

// Returns an empty function when the context offers no launcher, so callers must test the result
// before calling it. The returned function owns its launcher and keeps no pointer to `context`.
std::function<QCoro::Task<void>(AssistantMailReference)> mailAssistantLauncherOf(const QWidget* context) {
  std::optional<AssistantAskAboutItem> launcher = assistantLauncherOf(context);
  if (!launcher) return {};
  return [ask = std::move(*launcher)](AssistantMailReference reference) {
    return ask(assistantMailItem(std::move(reference)));
  };
}

}  // namespace zota

#include "moc_mail_detail_page.cpp"
