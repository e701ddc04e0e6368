#include "app/assistant/screens/assistant_page_controls.h"

#include "app/assistant/screens/assistant_page_layout.h"
#include "app/ui/icons/lucide_icons.h"
#include "app/ui/kit/kit_icon_button.h"
#include "app/ui/kit/progress_spinner.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/text/translated_text.h"
#include "app/ui/theme/app_accessibility_features.h"
#include "app/ui/theme/app_theme.h"

#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <QVBoxLayout>

namespace zota {
namespace {

char32_t controlIcon(const char* name) { return lucideCodePoint(QString::fromLatin1(name)).value_or(U'?'); }

QString colorCss(const QColor& color) { return color.name(QColor::HexArgb); }

}  // namespace

ElidedLineLabel::ElidedLineLabel(QWidget* parent) : QLabel(parent) {
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  setTextFormat(Qt::PlainText);
}

void ElidedLineLabel::setFullText(const QString& text) {
  fullText_ = text;
  setToolTip(QString());
  refit();
}

QSize ElidedLineLabel::minimumSizeHint() const { return {0, QLabel::minimumSizeHint().height()}; }

void ElidedLineLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  refit();
}

void ElidedLineLabel::refit() {
  QString line = fullText_;
  line.replace(QLatin1Char('\n'), QLatin1Char(' '));
  const QString shown = fontMetrics().elidedText(line, Qt::ElideRight, qMax(0, width()));
  if (shown != text()) QLabel::setText(shown);
}

ComposerSendButton::ComposerSendButton(QWidget* parent) : QAbstractButton(parent) {
  setObjectName(QStringLiteral("assistant-send-button"));
  setCursor(Qt::PointingHandCursor);
  setFixedSize(sizeHint());
  setToolTip(translateAppText(this, QStringLiteral("发送")));
  setAccessibleName(toolTip());
}

void ComposerSendButton::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) {
    setToolTip(translateAppText(this, QStringLiteral("发送")));
    setAccessibleName(toolTip());
  }
  QAbstractButton::changeEvent(event);
}

void ComposerSendButton::paintEvent(QPaintEvent*) {
  const AppThemeTokens tokens = appThemeTokensOf(this);
  const bool dark = appBrightnessOf(this) == AppBrightness::dark;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF circle = QRectF(rect()).adjusted(2, 2, -2, -2);
  painter.setPen(Qt::NoPen);
  painter.setBrush(isEnabled() ? tokens.primary : tokens.surfaceMuted);
  painter.drawEllipse(circle);
  const QColor arrow = isEnabled() ? (dark ? QColor(QRgb(0x000000)) : QColor(QRgb(0xFFFFFF))) : tokens.textTertiary;
  paintLucideIcon(painter, circle.adjusted(8, 8, -8, -8), controlIcon("arrow-up"), arrow);
}

QString attachmentKindLine(const AssistantOutgoingAttachment& attachment) {
  if (attachment.mailReference)
    return attachment.mailReference->kind == AssistantMailReferenceKind::draft ? QStringLiteral("已附加邮件草稿") : QStringLiteral("已附加邮件");
  QString kind;
  if (attachment.resourceId && !attachment.resourceId->trimmed().isEmpty())
    kind = QStringLiteral("资源库引用");
  else if (attachment.mimeType.startsWith(QStringLiteral("image/")))
    kind = QStringLiteral("图片");
  else
    kind = QStringLiteral("文件");
  return kind + QStringLiteral(" · ") + formatAssistantByteSize(attachment.displaySize());
}

ComposerAttachmentChip::ComposerAttachmentChip(const AssistantOutgoingAttachment& attachment, bool removable,
                                               QWidget* parent)
    : QFrame(parent), attachment_(attachment) {
  setFixedSize(220, 56);
  setAccessibleName(translateAppText(this, QStringLiteral("已添加附件 ") + attachment.name));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(8, 8, 4, 8);
  row->setSpacing(8);
  icon_ = new QLabel(this);
  icon_->setFixedSize(36, 36);
  icon_->setAlignment(Qt::AlignCenter);
  row->addWidget(icon_);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(0);
  name_ = new ElidedLineLabel(this);
  QFont bold = name_->font();
  bold.setWeight(QFont::Bold);
  name_->setFont(bold);
  name_->setFullText(attachment.name);
  kind_ = new ElidedLineLabel(this);
  QFont small = kind_->font();
  small.setPixelSize(12);
  kind_->setFont(small);
  texts->addWidget(name_);
  texts->addWidget(kind_);
  row->addLayout(texts, 1);
  auto* remove = new KitIconButton(controlIcon("x"), 16, QStringLiteral("移除 ") + attachment.name, this);
  remove->setEnabled(removable);
  if (removable) remove->setAction([this] { emit removeRequested(); });
  row->addWidget(remove);
  restyle();
}

QString ComposerAttachmentChip::kindLine() const { return kind_->fullText(); }

void ComposerAttachmentChip::restyle() {
  const AppThemeTokens tokens = appThemeTokensOf(this);
  const QString line = attachmentKindLine(attachment_);
  // The kind word is a shown text; the size after it is not.
  const qsizetype dot = line.indexOf(QStringLiteral(" · "));
  kind_->setFullText(dot < 0 ? translateAppText(this, line)
                             : translateAppText(this, line.left(dot)) + line.mid(dot));
  kind_->setStyleSheet(QStringLiteral("color: %1;").arg(colorCss(tokens.textSecondary)));
  name_->setStyleSheet(QStringLiteral("color: %1;").arg(colorCss(tokens.textPrimary)));
  const char* icon = "file";
  if (attachment_.resourceId && !attachment_.resourceId->trimmed().isEmpty())
    icon = "library";
  else if (attachment_.mailReference)
    icon = "mail";
  else if (attachment_.mimeType.startsWith(QStringLiteral("image/")))
    icon = "image";
  QColor tint = tokens.primary;
  tint.setAlphaF(0.08);
  icon_->setPixmap(lucideIconPixmap(controlIcon(icon), 18, tokens.primary, LucideWeight::regular, devicePixelRatioF()));
  icon_->setStyleSheet(QStringLiteral("background: %1; border-radius: 8px;").arg(colorCss(tint)));
}

void ComposerAttachmentChip::changeEvent(QEvent* event) {
  if (event->type() == QEvent::StyleChange || event->type() == QEvent::LanguageChange) restyle();
  QFrame::changeEvent(event);
}

void ComposerAttachmentChip::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(appThemeTokensOf(this).surfaceMuted);
  painter.drawRoundedRect(QRectF(rect()), 12, 12);
}

ResourcePreviewRow::ResourcePreviewRow(const AssistantResource& resource, QWidget* parent)
    : QAbstractButton(parent), resource_(resource) {
  setCursor(Qt::PointingHandCursor);
  setAccessibleName(resource.fileName);
  setToolTip(translateAppText(this, QStringLiteral("添加 ") + resource.fileName));
}

QSize ResourcePreviewRow::sizeHint() const { return {200, 40}; }

void ResourcePreviewRow::paintEvent(QPaintEvent*) {
  const AppThemeTokens tokens = appThemeTokensOf(this);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (underMouse() || hasFocus()) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(tokens.surfaceMuted);
    painter.drawRoundedRect(QRectF(rect()), 8, 8);
  }
  paintLucideIcon(painter, QRectF(12, (height() - 16) / 2.0, 16, 16), controlIcon("file-text"), tokens.textTertiary);
  // The add mark: the whole row adds the resource to the message.
  paintLucideIcon(painter, QRectF(width() - 12 - 16, (height() - 16) / 2.0, 16, 16), controlIcon("plus"), tokens.textSecondary);
  const QRect textRect = rect().adjusted(38, 2, -12 - 16 - 8, -2);
  QFont nameFont = font();
  nameFont.setPixelSize(13);
  painter.setFont(nameFont);
  painter.setPen(tokens.textPrimary);
  const QFontMetrics nameMetrics(nameFont);
  painter.drawText(textRect.adjusted(0, 0, 0, -textRect.height() / 2), Qt::AlignLeft | Qt::AlignBottom,
                   nameMetrics.elidedText(resource_.fileName, Qt::ElideRight, textRect.width()));
  QFont sizeFont = font();
  sizeFont.setPixelSize(11);
  painter.setFont(sizeFont);
  painter.setPen(tokens.textTertiary);
  painter.drawText(textRect.adjusted(0, textRect.height() / 2, 0, 0), Qt::AlignLeft | Qt::AlignTop,
                   formatAssistantByteSize(resource_.byteCount));
}

AssistantStatusBanner::AssistantStatusBanner(QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("assistant-status-banner"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 8, 8, 8);
  text_ = new TranslatedText(this);
  text_->setWordWrap(true);
  row->addWidget(text_, 1);
  close_ = new KitIconButton(controlIcon("x"), 16, QStringLiteral("关闭"), this);
  close_->setObjectName(QStringLiteral("assistant-status-banner-close"));
  close_->setAction([this] { emit closeRequested(); });
  row->addWidget(close_);
  restyle();
}

void AssistantStatusBanner::setMessage(const QString& message) { text_->setSourceText(message); }
QString AssistantStatusBanner::message() const { return text_->sourceText(); }

void AssistantStatusBanner::restyle() {
  const AppThemeTokens tokens = appThemeTokensOf(this);
  // Setting a sheet sends a style change again: only a different one is set.
  const QString sheet = QStringLiteral("#assistant-status-banner { background: %1; }").arg(colorCss(tokens.dangerBackground));
  if (styleSheet() != sheet) setStyleSheet(sheet);
  const QString textSheet = QStringLiteral("color: %1;").arg(colorCss(tokens.dangerForeground));
  if (text_->styleSheet() != textSheet) text_->setStyleSheet(textSheet);
  close_->setColorPicker([](const AppThemeTokens& t) { return t.dangerForeground; });
}

void AssistantStatusBanner::changeEvent(QEvent* event) {
  if (event->type() == QEvent::StyleChange) restyle();
  QFrame::changeEvent(event);
}

AssistantConversationRow::AssistantConversationRow(const QString& id, QWidget* parent) : QWidget(parent), id_(id) {
  setObjectName(QStringLiteral("assistant-conversation-row-") + id);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setFixedHeight(40);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 0, 4, 0);
  title_ = new ElidedLineLabel(this);
  title_->setObjectName(QStringLiteral("assistant-conversation-title-") + id);
  row->addWidget(title_, 1);
  spinner_ = new ProgressSpinner(16, this);
  row->addWidget(spinner_);
  menu_ = new KitIconButton(controlIcon("ellipsis"), 16, QStringLiteral("更多操作"), this);
  menu_->setObjectName(QStringLiteral("assistant-conversation-menu-") + id);
  menu_->setColorPicker([](const AppThemeTokens& t) { return t.textTertiary; });
  menu_->setAction([this] { openMenu(); });
  menu_->installEventFilter(this);
  row->addWidget(menu_);
  fade_ = new QGraphicsOpacityEffect(menu_);
  fade_->setOpacity(0);
  menu_->setGraphicsEffect(fade_);
  fadeAnimation_ = new QVariantAnimation(this);
  connect(fadeAnimation_, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& value) { fade_->setOpacity(value.toReal()); });
}

void AssistantConversationRow::setValues(const QString& title, bool selected, bool inFlight) {
  selected_ = selected;
  inFlight_ = inFlight;
  title_->setFullText(title);
  QFont font = title_->font();
  font.setWeight(selected ? QFont::DemiBold : QFont::Normal);
  title_->setFont(font);
  restyleTitle();
  spinner_->setVisible(inFlight);
  menu_->setVisible(!inFlight);
  update();
}

void AssistantConversationRow::restyleTitle() {
  const QString sheet = QStringLiteral("color: %1;").arg(colorCss(appThemeTokensOf(this).textPrimary));
  if (title_->styleSheet() != sheet) title_->setStyleSheet(sheet);
}

void AssistantConversationRow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // The title's sheet holds the ink of the theme in force.
  if (event->type() == QEvent::StyleChange) restyleTitle();
}

qreal AssistantConversationRow::menuOpacity() const { return isMenuVisible() ? 1.0 : 0.0; }

void AssistantConversationRow::updateMenuFade() {
  const qreal target = menuOpacity();
  fadeAnimation_->stop();
  if (appAccessibilityFeaturesOf(this).disableAnimations) {
    fade_->setOpacity(target);
    return;
  }
  fadeAnimation_->setStartValue(fade_->opacity());
  fadeAnimation_->setEndValue(target);
  fadeAnimation_->setDuration(120);
  fadeAnimation_->start();
}

void AssistantConversationRow::openMenu() {
  QMenu menu(this);
  QAction* remove = menu.addAction(translateAppText(this, QStringLiteral("删除对话")));
  remove->setObjectName(QStringLiteral("assistant-conversation-delete"));
  menuOpen_ = true;
  updateMenuFade();
  const QPointer<AssistantConversationRow> self(this);
  QAction* chosen = menu.exec(menu_->mapToGlobal(QPoint(0, menu_->height())));
  if (!self) return;
  menuOpen_ = false;
  updateMenuFade();
  if (chosen == remove) emit deleteRequested();
}

void AssistantConversationRow::paintEvent(QPaintEvent*) {
  if (!selected_ && !hovered_) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  QColor fill = appThemeTokensOf(this).surfaceMuted;
  if (!selected_) fill.setAlphaF(0.6);
  painter.setBrush(fill);
  painter.drawRoundedRect(QRectF(rect()).adjusted(4, 1, -4, -1), 8, 8);
}

void AssistantConversationRow::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  updateMenuFade();
  update();
  QWidget::enterEvent(event);
}

void AssistantConversationRow::leaveEvent(QEvent* event) {
  hovered_ = false;
  updateMenuFade();
  update();
  QWidget::leaveEvent(event);
}

void AssistantConversationRow::focusInEvent(QFocusEvent* event) {
  focused_ = true;
  updateMenuFade();
  QWidget::focusInEvent(event);
}

void AssistantConversationRow::focusOutEvent(QFocusEvent* event) {
  focused_ = menu_->hasFocus();
  updateMenuFade();
  QWidget::focusOutEvent(event);
}

bool AssistantConversationRow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == menu_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
    focused_ = event->type() == QEvent::FocusIn || hasFocus();
    updateMenuFade();
  }
  return QWidget::eventFilter(watched, event);
}

void AssistantConversationRow::mouseReleaseEvent(QMouseEvent* event) {
  if (rect().contains(event->position().toPoint()) && event->button() == Qt::LeftButton) emit tapped();
  QWidget::mouseReleaseEvent(event);
}

void AssistantConversationRow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
    emit tapped();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace zota

#include "moc_assistant_page_controls.cpp"
