/*
 * Builds one opened message as a column: title row, header, attachment strip, divider and a single
 * body widget. The constructor creates the lasting widgets and picks the body kind once; render()
 * then applies theme colours, hands an HTML body to its view and has renderHeader() rebuild the
 * sender block. The two display flags feed into that rebuild, so flipping either one through its
 * setter runs render() again. Style and language changes take the same route, but through the
 * event loop. The message itself stays unchanged for the life of the pane.
 */
#include "app/mail/screens/reader/mail_reading_pane.h"

#include "app/mail/screens/reader/mail_content_view.h"
#include "app/mail/screens/reader/mail_detail_page.h"
#include "app/mail/screens/reader/mail_field_label.h"
#include "app/mail/screens/reader/mail_reader_values.h"
#include "app/mail/sending/recipient_names.h"
#include "app/ui/icons/lucide_icon_view.h"
#include "app/ui/kit/zota_button.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/text/translated_text.h"
#include "app/ui/theme/app_theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace zota {

MailReadingPane::MailReadingPane(MailMessageDetail detail, QString dateText, MailReaderActions actions,
                                 std::function<QWidget*(const QString&, int, QWidget*)> makeSenderAvatar,
                                 QWidget* parent)
    : QWidget(parent),
      detail_(std::move(detail)),
      dateText_(std::move(dateText)),
      actions_(std::move(actions)),
      makeSenderAvatar_(std::move(makeSenderAvatar)) {
  setObjectName(QStringLiteral("mail-desktop-reading-pane"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* titleRow = new QHBoxLayout();
  titleRow->setContentsMargins(20, 14, 20, 6);
  auto* title = new TranslatedText(detail_.subject.trimmed().isEmpty() ? QStringLiteral("无主题邮件") : detail_.subject, this);
  title->setObjectName(QStringLiteral("mail-desktop-reading-title"));
  title->setTranslated(detail_.subject.trimmed().isEmpty());  // a subject is shown as it stands
  title->setElideMode(Qt::ElideRight);
  // An Ignored width keeps a long subject from setting the minimum width of the pane; the title
  // takes what the row leaves it and elides the rest.
  title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  titleRow->addWidget(title, 1);
  titleRow->addWidget(new LucideIconView(0xE363, 16, [](const AppThemeTokens& t) { return t.textTertiary; }, this));
  column->addLayout(titleRow);

  header_ = new QWidget(this);
  // The header keeps this layout for good; only the column inside it is replaced, so the outer
  // margins are set once here.
  new QHBoxLayout(header_);
  header_->layout()->setContentsMargins(20, 6, 20, 12);
  column->addWidget(header_);
  attachments_ = new MailAttachmentStrip(this);
  attachments_->setObjectName(QStringLiteral("mail-desktop-attachments"));
  column->addWidget(attachments_);
  // Shows the chips at once with no download running and no open handler; the owner calls
  // showAttachments() again to supply both.
  showAttachments({}, {});
  auto* divider = new QWidget(this);
  divider->setObjectName(QStringLiteral("mail-desktop-reading-divider"));
  divider->setFixedHeight(1);
  column->addWidget(divider);

  // The body is chosen by content: HTML that is more than blanks wins, then a non-empty plain
  // body, then the notice. HTML of "  \n" with a body of "Hi" therefore ends in the plain browser.
  // Exactly one of content_, plain_ and emptyBody_ is set, and the others stay null, which
  // render() relies on.
  const QString html = detail_.htmlBody.value_or(QString());
  if (!html.trimmed().isEmpty()) {
    content_ = new MailContentView({mailWebBaseUrl(), actions_.onOpenLink}, this);
    column->addWidget(content_, 1);
  } else if (!detail_.body.isEmpty()) {
    plain_ = new QTextBrowser(this);
    plain_->setObjectName(QStringLiteral("mail-desktop-plain-body"));
    plain_->setFrameShape(QFrame::NoFrame);
    // Stops the browser from navigating to a link by itself, which would replace the message text
    // in this widget.
    plain_->setOpenLinks(false);
    plain_->setPlainText(detail_.body);
    column->addWidget(plain_, 1);
  } else {
    emptyBody_ = new TranslatedText(QStringLiteral("这封邮件没有可解析的正文内容。"), this);
    emptyBody_->setObjectName(QStringLiteral("mail-desktop-empty-body"));
    emptyBody_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    emptyBody_->setContentsMargins(20, 24, 20, 0);
    column->addWidget(emptyBody_, 1);
  }
  // Must come last: render() looks up the title and divider by object name and tests the body
  // pointers, so these have to exist first.
  render();
}

void MailReadingPane::showAttachments(const QSet<QString>& downloadingPartIds,
                                      std::function<void(MailAttachmentInfo)> onOpen) {
  // The attachment list comes from the stored message on each call, so a caller passes just the
  // set of running downloads and the handler. The strip lies outside the rebuilt header and
  // survives render().
  attachments_->setAttachments(detail_.attachments, downloadingPartIds, std::move(onOpen));
}

void MailReadingPane::setShowDetails(bool show) {
  // An unchanged flag returns early, since render() would throw away and rebuild the whole header
  // for nothing.
  if (showDetails_ == show) return;
  showDetails_ = show;
  render();
}

void MailReadingPane::setShowOriginalStyle(bool original) {
  if (showOriginalStyle_ == original) return;
  showOriginalStyle_ = original;
  render();
}

void MailReadingPane::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::StyleChange || event->type() == QEvent::LanguageChange) {
    // Queued so that the rebuild starts after Qt has finished delivering the change, not in the
    // middle of it. With the pane as context object, the call is dropped if the pane is destroyed
    // first. A language change needs the full rebuild because the header joins translated labels
    // with message data into finished strings.
    QMetaObject::invokeMethod(this, [this] { render(); }, Qt::QueuedConnection);
  }
}

void MailReadingPane::render() {
  const AppThemeTokens t = appThemeTokensOf(this);
  if (auto* title = findChild<QLabel*>(QStringLiteral("mail-desktop-reading-title"))) {
    const QString style = QStringLiteral("color: %1; font-size: 20px; font-weight: 600;").arg(t.textPrimary.name());
    // Setting a style sheet makes Qt polish the widget again, so an equal one is not set twice.
    if (title->styleSheet() != style) title->setStyleSheet(style);
  }
  if (auto* divider = findChild<QWidget*>(QStringLiteral("mail-desktop-reading-divider"))) {
    divider->setStyleSheet(QStringLiteral("background: %1;").arg(t.border.name()));
  }
  renderHeader();
  // content_ exists only if the constructor found non-blank HTML, so the optional holds a value
  // here. The body is handed over on every render, also when just the details flag changed.
  if (content_) content_->setContent(*detail_.htmlBody, showOriginalStyle_);
  if (plain_) {
    // Only the look is renewed; the text was set once in the constructor.
    plain_->setStyleSheet(QStringLiteral("QTextBrowser { background: transparent; border: none; color: %1; font-size: 15px;"
                                         " padding: 12px 14px; }")
                              .arg(t.textPrimary.name()));
  }
  if (emptyBody_) emptyBody_->setStyleSheet(QStringLiteral("color: %1;").arg(t.textTertiary.name()));
}

void MailReadingPane::renderHeader() {
  const AppThemeTokens t = appThemeTokensOf(this);
  if (column_) {
    // The old column may hold the very button whose click handler led here, so deleting it
    // directly would destroy that button while its handler still runs. deleteLater() waits for the
    // event loop, and hiding it meanwhile takes it out of the layout, so old and new columns never
    // show side by side.
    column_->hide();
    column_->deleteLater();
  }
  column_ = new QWidget(header_);
  header_->layout()->addWidget(column_);
  auto* row = new QHBoxLayout(column_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(10);
  if (makeSenderAvatar_) row->addWidget(makeSenderAvatar_(detail_.sender, 28, column_), 0, Qt::AlignTop);

  auto* texts = new QVBoxLayout();
  texts->setSpacing(4);
  auto* name = new MailFieldLabel(displayNameForAddress(detail_.sender), column_);
  name->setObjectName(QStringLiteral("mail-desktop-sender-name"));
  name->setStyleSheet(QStringLiteral("color: %1; font-weight: 600;").arg(t.textPrimary.name()));
  texts->addWidget(name);
  const QString muted = QStringLiteral("color: %1; font-size: 13px;").arg(t.textSecondary.name());
  if (!showDetails_) {
    auto* to = new MailFieldLabel(translateAppText(this, QStringLiteral("发给")) + u' ' + detail_.recipients, column_);
    to->setObjectName(QStringLiteral("mail-desktop-recipients"));
    to->setStyleSheet(muted);
    // As with the title, a long recipient list must not widen the pane.
    to->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(to);
  } else {
    // The caption names what a click will do, not the present state. The click goes through the
    // setter, whose render() replaces this button with one carrying the other caption.
    auto* style = new ZotaButton(ZotaButtonStyle::text,
                                 showOriginalStyle_ ? QStringLiteral("适应当前主题") : QStringLiteral("查看原始样式"),
                                 [this] { setShowOriginalStyle(!showOriginalStyle_); }, column_);
    style->setObjectName(QStringLiteral("mail-desktop-style-toggle"));
    texts->addWidget(style, 0, Qt::AlignLeft);
    // Labels are UTF-8 literals translated on the spot, while keys are ASCII object names.
    // Captures by reference are fine because the lambda is used only within this block.
    const auto addRow = [&](const char* label, const QString& value, const char* key) {
      auto* line = new MailFieldLabel(translateAppText(this, QString::fromUtf8(label)) + QStringLiteral(": ") + value, column_);
      line->setObjectName(QString::fromLatin1(key));
      line->setTextInteractionFlags(Qt::TextSelectableByMouse);
      line->setWordWrap(true);
      line->setStyleSheet(muted);
      texts->addWidget(line);
    };
    addRow("发件人", detail_.sender, "mail-desktop-row-sender");
    addRow("收件人", detail_.recipients, "mail-desktop-row-recipients");
    // Optional rows appear only with something to show: Cc must be present and not empty. The size
    // row tests presence alone, so a stored size of 0 still gets its row.
    if (detail_.cc && !detail_.cc->isEmpty()) addRow("抄送", *detail_.cc, "mail-desktop-row-cc");
    if (!dateText_.isEmpty()) addRow("时间", dateText_, "mail-desktop-row-time");
    if (detail_.messageSizeBytes) addRow("大小", formatMailSize(*detail_.messageSizeBytes), "mail-desktop-row-size");
  }
  row->addLayout(texts, 1);

  auto* side = new QVBoxLayout();
  side->setSpacing(4);
  side->addWidget(new MailReaderActionBar(actions_, column_), 0, Qt::AlignRight);
  // The short date stands in for the time row, so it is left out while the details are open.
  if (!showDetails_ && detail_.date) {
    auto* date = new QLabel(compactMailDateText(*detail_.date, appTextOf(this)), column_);
    date->setObjectName(QStringLiteral("mail-desktop-compact-date"));
    date->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(t.textTertiary.name()));
    side->addWidget(date, 0, Qt::AlignRight);
  }
  auto* toggle = new ZotaButton(ZotaButtonStyle::text, showDetails_ ? QStringLiteral("隐藏") : QStringLiteral("详情"),
                                [this] { setShowDetails(!showDetails_); }, column_);
  // The object name follows the state as the caption does, so a lookup by name also tells whether
  // the details are open.
  toggle->setObjectName(showDetails_ ? QStringLiteral("mail-desktop-hide-details")
                                     : QStringLiteral("mail-desktop-show-details"));
  side->addWidget(toggle, 0, Qt::AlignRight);
  side->addStretch(1);
  row->addLayout(side);
}

}  // namespace zota

#include "moc_mail_reading_pane.cpp"
