#include "app/mail/screens/reader/mail_reader_bars.h"

#include "app/mail/screens/reader/mail_field_label.h"
#include "app/mail/screens/reader/mail_reader_values.h"
#include "app/ui/icons/lucide_icon_view.h"
#include "app/ui/kit/kit_icon_button.h"
#include "app/ui/kit/progress_spinner.h"
#include "app/ui/kit/zota_button.h"
#include "app/ui/kit/zota_menu_button.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/text/translated_text.h"
#include "app/ui/theme/app_accessibility_features.h"
#include "app/ui/theme/app_theme.h"

#include <QEasingCurve>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <QVBoxLayout>

namespace zota {

namespace {

QColor activeColor(const AppThemeTokens& tokens) { return tokens.textPrimary; }
QColor mutedColor(const AppThemeTokens& tokens) { return tokens.textTertiary; }

// A rounded grey bar standing for a line of text while the message loads.
QWidget* placeholderBar(int height, QWidget* parent) {
  auto* bar = new QWidget(parent);
  bar->setFixedHeight(height);
  bar->setAttribute(Qt::WA_StyledBackground);
  bar->setProperty("placeholderBar", true);
  return bar;
}

void styleLoadingPlaceholders(QWidget* view) {
  const AppThemeTokens t = appThemeTokensOf(view);
  for (QWidget* bar : view->findChildren<QWidget*>()) {
    if (!bar->property("placeholderBar").toBool()) continue;
    const int radius = bar->property("round").toBool() ? bar->height() / 2 : 4;
    bar->setStyleSheet(QStringLiteral("background: %1; border-radius: %2px;").arg(t.surfaceMuted.name()).arg(radius));
  }
}

// Lays the five text lines out at 94, 82, 94, 82 and 58 % of the width.
class PlaceholderLines : public QWidget {
 public:
  explicit PlaceholderLines(QWidget* parent) : QWidget(parent) { setMinimumHeight(5 * 22); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(appThemeTokensOf(this).surfaceMuted);
    const qreal widths[] = {0.94, 0.82, 0.94, 0.82, 0.58};
    for (int i = 0; i < 5; ++i) painter.drawRoundedRect(QRectF(0, i * 22, width() * widths[i], 12), 4, 4);
  }
};

}  // namespace

ZotaMenuButton* makeMailAssistantMenu(QWidget* face, std::function<void()> onAsk, std::function<void()> onTranslate,
                                      QWidget* parent) {
  auto* menu = new ZotaMenuButton(
      [] {
        return QList<ZotaMenuEntry>{PlainMenuEntry{QStringLiteral("ask"), QStringLiteral("询问Kiwo")},
                                    PlainMenuEntry{QStringLiteral("translate"), QStringLiteral("智能翻译")}};
      },
      parent);
  menu->setObjectName(QStringLiteral("mail-assistant-menu"));
  menu->setToolTip(translateAppText(parent, QStringLiteral("Kiwo")));
  menu->setAutoRaise(true);
  menu->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"
                                     " QToolButton::menu-indicator { image: none; width: 0; }"));
  if (face) {
    auto* layout = new QHBoxLayout(menu);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(face);
    face->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  QObject::connect(menu, &ZotaMenuButton::selected, menu, [onAsk, onTranslate](const QVariant& value) {
    if (value.toString() == QStringLiteral("ask")) {
      if (onAsk) onAsk();
    } else if (onTranslate) {
      onTranslate();
    }
  });
  return menu;
}

// --- MailDetailTopBar ---

MailDetailTopBar::MailDetailTopBar(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("mail-detail-top-bar"));
  setFixedHeight(52);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(8, 4, 8, 4);
  row->setSpacing(4);
  back_ = new KitIconButton(0xE048, 20, QStringLiteral("返回邮箱"), this);  // arrow-left
  back_->setObjectName(QStringLiteral("mail-detail-back"));
  row->addWidget(back_);
  auto* titleArea = new QWidget(this);
  titleArea->setObjectName(QStringLiteral("mail-detail-collapsed-title"));
  auto* titleLayout = new QHBoxLayout(titleArea);
  titleLayout->setContentsMargins(4, 0, 4, 0);
  title_ = new TranslatedText(titleArea);
  title_->setElideMode(Qt::ElideRight);
  title_->setObjectName(QStringLiteral("mail-detail-collapsed-subject-text"));
  titleHidden_ = new QWidget(titleArea);
  titleHidden_->setObjectName(QStringLiteral("mail-detail-collapsed-title-hidden"));
  titleLayout->addWidget(title_, 1);
  titleLayout->addWidget(titleHidden_, 1);
  row->addWidget(titleArea, 1);
  previous_ = new KitIconButton(0xE070, 20, QStringLiteral("上一封"), this);  // chevron-up
  previous_->setObjectName(QStringLiteral("mail-detail-previous"));
  next_ = new KitIconButton(0xE06D, 20, QStringLiteral("下一封"), this);  // chevron-down
  next_->setObjectName(QStringLiteral("mail-detail-next"));
  row->addWidget(previous_);
  row->addWidget(next_);
  fade_ = new QVariantAnimation(this);
  fade_->setDuration(180);
  connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    hairlineOpacity_ = value.toReal();
    update();
  });
  titleOpacity_ = new QGraphicsOpacityEffect(title_);
  titleOpacity_->setOpacity(0);
  title_->setGraphicsEffect(titleOpacity_);
  titleFade_ = new QVariantAnimation(this);
  titleFade_->setDuration(kTitleFadeMs);
  connect(titleFade_, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& value) { titleOpacity_->setOpacity(value.toReal()); });
  // A title faded out gives its place to the empty one.
  connect(titleFade_, &QVariantAnimation::finished, this, [this] { refresh(); });
  refresh();
}

bool MailDetailTopBar::isTitleFading() const { return titleFade_->state() == QAbstractAnimation::Running; }

qreal MailDetailTopBar::titleOpacity() const { return titleOpacity_->opacity(); }

void MailDetailTopBar::setTitle(const QString& title) {
  titleText_ = title;
  refresh();
}

void MailDetailTopBar::setCollapsed(bool collapsed) {
  if (collapsed_ == collapsed) return;
  collapsed_ = collapsed;
  fade_->stop();
  fade_->setStartValue(hairlineOpacity_);
  fade_->setEndValue(collapsed ? 0.42 : 0.0);
  fade_->start();
  titleFade_->stop();
  if (appAccessibilityFeaturesOf(this).disableAnimations || !isVisible()) {
    titleOpacity_->setOpacity(collapsed ? 1 : 0);
  } else {
    titleFade_->setStartValue(titleOpacity_->opacity());
    titleFade_->setEndValue(collapsed ? 1.0 : 0.0);
    titleFade_->start();
  }
  refresh();
}

void MailDetailTopBar::setHandlers(std::function<void()> onBack, std::function<void()> onPrevious,
                                   std::function<void()> onNext) {
  back_->setAction(std::move(onBack));
  previous_->setAction(std::move(onPrevious));
  next_->setAction(std::move(onNext));
}

void MailDetailTopBar::refresh() {
  const AppThemeTokens t = appThemeTokensOf(this);
  const QString shown = titleText_.trimmed().isEmpty() ? translateAppText(this, QStringLiteral("无主题邮件")) : titleText_;
  title_->setSourceText(shown);
  title_->setToolTip(shown);
  const QString style = QStringLiteral("color: %1; font-size: 16px; font-weight: 600;").arg(t.textPrimary.name());
  if (title_->styleSheet() != style) title_->setStyleSheet(style);
  const bool titleShown = collapsed_ || isTitleFading();
  title_->setVisible(titleShown);
  titleHidden_->setVisible(!titleShown);
  hairline_ = t.border;
}

void MailDetailTopBar::paintEvent(QPaintEvent*) {
  if (hairlineOpacity_ <= 0) return;
  QPainter painter(this);
  QColor line = hairline_;
  line.setAlphaF(line.alphaF() * hairlineOpacity_);
  painter.fillRect(QRectF(0, height() - 1, width(), 1), line);
}

void MailDetailTopBar::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // After the change: restyling the children inside a style change of their parent is not safe.
  if (event->type() == QEvent::StyleChange || event->type() == QEvent::LanguageChange) {
    QMetaObject::invokeMethod(this, [this] { refresh(); }, Qt::QueuedConnection);
  }
}

// --- MailDetailPlaceholder ---

MailDetailPlaceholder::MailDetailPlaceholder(QWidget* parent) : QWidget(parent) {
  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(0, 0, 0, 0);

  loadingView_ = new QWidget(this);
  loadingView_->setObjectName(QStringLiteral("mail-detail-loading"));
  auto* loading = new QVBoxLayout(loadingView_);
  loading->setContentsMargins(20, 16, 20, 16);
  loading->setSpacing(12);
  loadingTitle_ = new MailFieldLabel(QString(), loadingView_);
  loadingTitle_->setWordWrap(true);
  loading->addWidget(loadingTitle_);
  auto* senderRow = new QHBoxLayout();
  auto* avatar = placeholderBar(28, loadingView_);
  avatar->setFixedWidth(28);
  avatar->setProperty("round", true);
  senderRow->addWidget(avatar);
  auto* senderColumn = new QVBoxLayout();
  auto* sender = new TranslatedText(loadingView_);
  sender->setTranslated(false);  // the mail's sender, as it stands
  sender->setElideMode(Qt::ElideRight);
  sender->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  loadingSender_ = sender;
  senderColumn->addWidget(loadingSender_);
  auto* shortBar = placeholderBar(10, loadingView_);
  shortBar->setFixedWidth(96);
  senderColumn->addWidget(shortBar, 0, Qt::AlignLeft);
  senderRow->addLayout(senderColumn, 1);
  loading->addLayout(senderRow);
  auto* divider = new QWidget(loadingView_);
  divider->setFixedHeight(1);
  divider->setObjectName(QStringLiteral("mail-detail-loading-divider"));
  loading->addWidget(divider);
  loading->addWidget(new PlaceholderLines(loadingView_));
  loading->addStretch(1);
  stack->addWidget(loadingView_);

  failureView_ = new QWidget(this);
  failureView_->setObjectName(QStringLiteral("mail-detail-failure"));
  auto* failure = new QVBoxLayout(failureView_);
  failure->addStretch(1);
  auto* failureTitle = new TranslatedText(QStringLiteral("邮件暂时无法读取"), failureView_);
  failureTitle->setObjectName(QStringLiteral("mail-detail-failure-title"));
  failureTitle->setAlignment(Qt::AlignCenter);
  failure->addWidget(failureTitle);
  errorText_ = new MailFieldLabel(QString(), failureView_);
  errorText_->setObjectName(QStringLiteral("mail-detail-failure-text"));
  errorText_->setAlignment(Qt::AlignCenter);
  errorText_->setWordWrap(true);
  failure->addWidget(errorText_);
  auto* retry = new ZotaButton(ZotaButtonStyle::filled, QStringLiteral("重试"), [this] {
    if (onRetry_) onRetry_();
  }, failureView_);
  retry->setObjectName(QStringLiteral("mail-detail-retry"));
  failure->addWidget(retry, 0, Qt::AlignHCenter);
  failure->addStretch(1);
  stack->addWidget(failureView_);
}

void MailDetailPlaceholder::show(const QString& title, const QString& senderText, const std::optional<QString>& error,
                                 bool loading, std::function<void()> onRetry) {
  onRetry_ = std::move(onRetry);
  const AppThemeTokens t = appThemeTokensOf(this);
  const bool showLoading = !error || loading;
  loadingView_->setVisible(showLoading);
  failureView_->setVisible(!showLoading);
  // At most three lines of title.
  const QFontMetrics metrics(loadingTitle_->font());
  QString shownTitle = translateAppText(this, title);
  if (metrics.boundingRect(QRect(0, 0, qMax(200, loadingTitle_->width()), 10000), Qt::TextWordWrap, shownTitle).height() >
      metrics.lineSpacing() * 3) {
    shownTitle = metrics.elidedText(shownTitle, Qt::ElideRight, qMax(200, loadingTitle_->width()) * 3 - 40);
  }
  loadingTitle_->setText(shownTitle);
  loadingTitle_->setStyleSheet(QStringLiteral("color: %1; font-size: 20px; font-weight: 600;").arg(t.textPrimary.name()));
  static_cast<TranslatedText*>(loadingSender_)->setSourceText(senderText);
  loadingSender_->setStyleSheet(QStringLiteral("color: %1;").arg(t.textSecondary.name()));
  if (auto* divider = loadingView_->findChild<QWidget*>(QStringLiteral("mail-detail-loading-divider"))) {
    divider->setStyleSheet(QStringLiteral("background: %1;").arg(t.border.name()));
  }
  styleLoadingPlaceholders(loadingView_);
  errorText_->setText(error.value_or(QString()));
  errorText_->setStyleSheet(QStringLiteral("color: %1;").arg(t.textSecondary.name()));
}

bool MailDetailPlaceholder::showsLoading() const { return loadingView_->isVisibleTo(this); }

// --- MailActionButton ---

MailActionButton::MailActionButton(char32_t icon, const QString& label, QWidget* parent, QWidget* iconView)
    : QWidget(parent), label_(label), iconView_(iconView) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 6, 0, 6);
  column->setSpacing(3);
  if (iconView_) {
    iconView_->setParent(this);
    column->addWidget(iconView_, 0, Qt::AlignHCenter);
  } else {
    icon_ = new LucideIconView(icon, 22, activeColor, this);
    column->addWidget(icon_, 0, Qt::AlignHCenter);
  }
  spinner_ = new ProgressSpinner(20, this);
  spinner_->hide();
  column->addWidget(spinner_, 0, Qt::AlignHCenter);
  text_ = new TranslatedText(label, this);
  text_->setAlignment(Qt::AlignHCenter);
  column->addWidget(text_);
  setCursor(Qt::PointingHandCursor);
  refresh();
}

void MailActionButton::setOnTap(std::function<void()> onTap) {
  onTap_ = std::move(onTap);
  refresh();
}

void MailActionButton::setBusy(bool busy) {
  busy_ = busy;
  refresh();
}

void MailActionButton::setActiveWithoutTap(bool active) {
  activeWithoutTap_ = active;
  refresh();
}

void MailActionButton::setIcon(char32_t icon, const QString& label) {
  label_ = label;
  text_->setSourceText(label);
  if (icon_) icon_->setCodePoint(icon);
  refresh();
}

void MailActionButton::refresh() {
  const bool active = isActive();
  const AppThemeTokens t = appThemeTokensOf(this);
  const QColor color = active ? activeColor(t) : mutedColor(t);
  if (icon_) {
    icon_->setColorPicker(active ? LucideIconView::ColorPicker(activeColor) : LucideIconView::ColorPicker(mutedColor));
    icon_->setVisible(!busy_);
  }
  if (iconView_) iconView_->setVisible(!busy_);
  spinner_->setVisible(busy_);
  const QString style = QStringLiteral("color: %1; font-size: 11px;").arg(color.name());
  if (text_->styleSheet() != style) text_->setStyleSheet(style);
  const QString label = translateAppText(this, label_);
  setToolTip(label);
  setAccessibleName(label);
}

void MailActionButton::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_) {
    const std::function<void()> tap = onTap_;
    tap();
    return;
  }
  QWidget::mouseReleaseEvent(event);
}

void MailActionButton::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::StyleChange || event->type() == QEvent::LanguageChange) {
    QMetaObject::invokeMethod(this, [this] { refresh(); }, Qt::QueuedConnection);
  }
}

// --- MailAssistantMenuButton ---

MailAssistantMenuButton::MailAssistantMenuButton(std::function<void()> onAsk, std::function<void()> onTranslate,
                                                 QWidget* parent)
    : QWidget(parent) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* logo = new LucideIconView(kMailAssistantGlyph, 22, [](const AppThemeTokens& t) { return t.primary; });
  cell_ = new MailActionButton(0, QStringLiteral("Kiwo"), nullptr, logo);
  menu_ = makeMailAssistantMenu(cell_, std::move(onAsk), std::move(onTranslate), this);
  menu_->setOpensAbove(true);
  menu_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  layout->addWidget(menu_);
  setEnabledState(true);
}

void MailAssistantMenuButton::setEnabledState(bool enabled) {
  cell_->setActiveWithoutTap(enabled);
  menu_->setEnabled(enabled);
}

// --- MailDetailActionBar ---

MailDetailActionBar::MailDetailActionBar(MailDetailActions actions, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions)) {
  setObjectName(QStringLiteral("mail-detail-action-bar"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 1, 0, 0);
  row->setSpacing(0);
  delete_ = new MailActionButton(0xE18E, QStringLiteral("删除"), this);  // trash-2
  delete_->setObjectName(QStringLiteral("mail-detail-delete"));
  forward_ = new MailActionButton(0xE229, QStringLiteral("转发"), this);
  forward_->setObjectName(QStringLiteral("mail-detail-forward"));
  reply_ = new MailActionButton(0xE22A, QStringLiteral("回复"), this);
  reply_->setObjectName(QStringLiteral("mail-detail-reply"));
  assistant_ = new MailAssistantMenuButton(actions_.onAskAssistant, actions_.onTranslate, this);
  assistant_->setObjectName(QStringLiteral("mail-detail-assistant"));
  for (QWidget* cell : {static_cast<QWidget*>(delete_), static_cast<QWidget*>(forward_),
                        static_cast<QWidget*>(reply_), static_cast<QWidget*>(assistant_)}) {
    row->addWidget(cell, 1);
  }
  setTextScale(1);
  setState(false, false, false);
}

void MailDetailActionBar::setState(bool inTrash, bool enabled, bool busy) {
  delete_->setIcon(inTrash ? 0xE2CD : 0xE18E, inTrash ? QStringLiteral("恢复") : QStringLiteral("删除"));
  delete_->setOnTap(enabled ? actions_.onDeleteOrRestore : nullptr);
  delete_->setBusy(busy);
  forward_->setOnTap(enabled ? actions_.onForward : nullptr);
  reply_->setOnTap(enabled ? actions_.onReply : nullptr);
  assistant_->setEnabledState(enabled);
}

void MailDetailActionBar::setBarColor(const QColor& color) {
  barColor_ = color;
  update();
}

void MailDetailActionBar::setTextScale(qreal scale) { setFixedHeight(mailDetailActionBarHeight(scale)); }

void MailDetailActionBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), barColor_.isValid() ? barColor_ : appThemeTokensOf(this).surface);
  painter.fillRect(QRectF(0, 0, width(), 1), appThemeTokensOf(this).border);
}

// --- MailAttachmentChip ---

MailAttachmentChip::MailAttachmentChip(MailAttachmentInfo attachment, QWidget* parent)
    : QWidget(parent), attachment_(std::move(attachment)) {
  setObjectName(QStringLiteral("mail-attachment-chip"));
  setMaximumWidth(260);
  setFixedHeight(40);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(10, 0, 10, 0);
  row->setSpacing(8);
  row->addWidget(new LucideIconView(attachmentGlyph(attachmentIconFor(attachment_.name)), 18,
                                    [](const AppThemeTokens& t) { return t.primary; }, this));
  name_ = new MailFieldLabel(QString(), this);
  name_->setObjectName(QStringLiteral("mail-attachment-chip-name"));
  name_->setText(name_->fontMetrics().elidedText(attachment_.name, Qt::ElideMiddle, 180));
  name_->setToolTip(plainToolTipText(attachment_.name));
  row->addWidget(name_, 1);
  download_ = new LucideIconView(0xE0B2, 16, [](const AppThemeTokens& t) { return t.textSecondary; }, this);
  row->addWidget(download_);
  spinner_ = new ProgressSpinner(16, this);
  spinner_->hide();
  row->addWidget(spinner_);
  setAccessibleName(attachment_.name);
}

void MailAttachmentChip::setDownloading(bool downloading) {
  downloading_ = downloading;
  // The chip is made before it joins the themed page: its colours follow each render.
  const QString style = QStringLiteral("color: %1;").arg(appThemeTokensOf(this).textPrimary.name());
  if (name_->styleSheet() != style) name_->setStyleSheet(style);
  download_->setVisible(!downloading);
  spinner_->setVisible(downloading);
}

void MailAttachmentChip::setOnTap(std::function<void()> onTap) {
  onTap_ = std::move(onTap);
  setCursor(onTap_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void MailAttachmentChip::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_) {
    const std::function<void()> tap = onTap_;
    tap();
    return;
  }
  QWidget::mouseReleaseEvent(event);
}

void MailAttachmentChip::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const AppThemeTokens t = appThemeTokensOf(this);
  painter.setPen(QPen(t.border, 1));
  painter.setBrush(downloading_ ? t.surfaceMuted : t.surface);
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

// --- MailReaderActionBar ---

MailReaderActionBar::MailReaderActionBar(MailReaderActions actions, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions)) {
  setObjectName(QStringLiteral("mail-reader-action-bar"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(2);
  const std::pair<char32_t, const char*> buttons[] = {{0xE22A, "回复"}, {0xE22B, "回复全部"}, {0xE229, "转发"}};
  const std::function<void()> handlers[] = {actions_.onReply, actions_.onReplyAll, actions_.onForward};
  const char* names[] = {"mail-reader-reply", "mail-reader-reply-all", "mail-reader-forward"};
  for (int i = 0; i < 3; ++i) {
    auto* button = new KitIconButton(buttons[i].first, 18, QString::fromUtf8(buttons[i].second), this);
    button->setObjectName(QString::fromLatin1(names[i]));
    button->setAction(handlers[i]);
    row->addWidget(button);
  }
  auto* logo = new LucideIconView(kMailAssistantGlyph, 18, [](const AppThemeTokens& t) { return t.primary; });
  auto* menu = makeMailAssistantMenu(logo, actions_.onAskAssistant, actions_.onTranslate, this);
  menu->setFixedSize(32, 32);
  row->addWidget(menu);
}

MailAttachmentStrip::MailAttachmentStrip(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("mail-attachment-strip"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(20, 0, 20, 10);
  row->setSpacing(8);
  setVisible(false);
}

QList<MailAttachmentChip*> MailAttachmentStrip::chips() const { return chips_; }

void MailAttachmentStrip::setAttachments(const QList<MailAttachmentInfo>& attachments,
                                         const QSet<QString>& downloadingPartIds,
                                         std::function<void(MailAttachmentInfo)> onOpen) {
  if (!built_ || shown_ != attachments) {
    built_ = true;
    shown_ = attachments;
    QLayout* row = layout();
    while (QLayoutItem* item = row->takeAt(0)) {
      if (QWidget* old = item->widget()) {
        old->hide();
        old->deleteLater();
      }
      delete item;
    }
    chips_.clear();
    for (const MailAttachmentInfo& attachment : attachments) {
      chips_.append(new MailAttachmentChip(attachment, this));
      row->addWidget(chips_.last());
    }
    static_cast<QHBoxLayout*>(row)->addStretch(1);
  }
  setVisible(!attachments.isEmpty());
  for (MailAttachmentChip* chip : chips()) {
    const MailAttachmentInfo attachment = chip->attachment();
    const bool downloading = downloadingPartIds.contains(attachment.partId.value_or(QString()));
    chip->setDownloading(downloading);
    chip->setOnTap(downloading || !onOpen ? std::function<void()>()
                                          : std::function<void()>([onOpen, attachment] { onOpen(attachment); }));
  }
}

}  // namespace zota

#include "moc_mail_reader_bars.cpp"
