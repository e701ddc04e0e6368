#include "app/assistant/screens/assistant_chat_cards.h"

#include "app/assistant/screens/assistant_page_layout.h"
#include "app/ui/icons/lucide_icons.h"
#include "app/ui/kit/kit_icon_button.h"
#include "app/ui/kit/progress_spinner.h"
#include "app/ui/kit/zota_button.h"
#include "app/ui/kit/zota_menu_button.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/text/translated_text.h"
#include "app/ui/theme/app_theme.h"

#include <QAbstractButton>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace zota {
namespace {

char32_t cardIcon(const char* name) { return lucideCodePoint(QString::fromLatin1(name)).value_or(U'?'); }

QString cssColor(const QColor& color) { return color.name(QColor::HexArgb); }

QColor withAlpha(QColor color, qreal alpha) {
  color.setAlphaF(alpha);
  return color;
}

const char* highLevelIcon() { return "sparkles"; }

// One reply option: the label on up to two lines, then the send or the pencil icon.
class SuggestionButton : public QAbstractButton {
 public:
  SuggestionButton(const AssistantSuggestionOption& option, QWidget* parent)
      : QAbstractButton(parent), isOther_(option.isOther) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 9, 12, 9);
    row->setSpacing(10);
    label_ = new TranslatedText(this);
    label_->setTranslated(false);
    label_->setSourceText(option.label);
    label_->setWordWrap(true);
    label_->setMaximumLines(2);
    label_->setElideMode(Qt::ElideRight);
    QFont font = label_->font();
    font.setWeight(QFont::DemiBold);
    label_->setFont(font);
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(label_, 1);
    icon_ = new QLabel(this);
    icon_->setFixedSize(18, 18);
    icon_->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(icon_, 0, Qt::AlignVCenter);
    restyle();
  }

  void restyle() {
    const AppThemeTokens tokens = appThemeTokensOf(this);
    label_->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(isEnabled() ? tokens.textPrimary : tokens.textTertiary)));
    icon_->setPixmap(lucideIconPixmap(cardIcon(isOther_ ? "pencil" : "send"), 16, tokens.textSecondary,
                                      LucideWeight::regular, devicePixelRatioF()));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const AppThemeTokens tokens = appThemeTokensOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool focused = hasFocus();
    QColor fill = tokens.surface;
    if (isDown())
      fill = withAlpha(tokens.primary, 0.12);
    else if (focused || underMouse())
      fill = tokens.surfaceMuted;
    const qreal stroke = focused ? 1.6 : 1.0;
    painter.setPen(QPen(focused ? tokens.primary : tokens.border, stroke));
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()).adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2), 12, 12);
  }
  void changeEvent(QEvent* event) override {
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::EnabledChange) restyle();
    QAbstractButton::changeEvent(event);
  }
  void enterEvent(QEnterEvent* event) override {
    QAbstractButton::enterEvent(event);
    update();
  }
  void leaveEvent(QEvent* event) override {
    QAbstractButton::leaveEvent(event);
    update();
  }

 private:
  bool isOther_;
  TranslatedText* label_ = nullptr;
  QLabel* icon_ = nullptr;
};

}  // namespace

SuggestionStrip::SuggestionStrip(QList<AssistantSuggestionOption> options, bool enabled, QWidget* parent)
    : QWidget(parent), options_(std::move(options)) {
  setObjectName(QStringLiteral("assistant-suggestion-strip"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  for (qsizetype i = 0; i < options_.size(); ++i) {
    auto* button = new SuggestionButton(options_[i], this);
    button->setObjectName(QStringLiteral("assistant-suggestion-") + QString::number(i));
    button->setEnabled(enabled);
    connect(button, &QAbstractButton::clicked, this, [this, i] { emit chosen(options_[i]); });
    column->addWidget(button);
  }
  retranslate();
}

QString SuggestionStrip::optionAccessibleName(const AssistantSuggestionOption& option) {
  return option.isOther ? QStringLiteral("其他，自行输入") : QStringLiteral("选择") + option.label;
}

void SuggestionStrip::retranslate() {
  setAccessibleName(translateAppText(this, QStringLiteral("Kiwo提供了") + QString::number(options_.size()) +
                                               QStringLiteral("个选项")));
  for (qsizetype i = 0; i < options_.size(); ++i) {
    auto* button = findChild<QAbstractButton*>(QStringLiteral("assistant-suggestion-") + QString::number(i));
    if (!button) continue;
    button->setAccessibleName(translateAppText(this, optionAccessibleName(options_[i])));
  }
}

void SuggestionStrip::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) retranslate();
  QWidget::changeEvent(event);
}

ThinkingLevelPicker::ThinkingLevelPicker(AssistantThinkingMode level, bool enabled, QWidget* parent)
    : QWidget(parent), level_(level) {
  setObjectName(QStringLiteral("assistant-thinking-mode-control"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  button_ = new KitIconButton(cardIcon("zap"), 20, QString(), this);
  button_->setObjectName(QStringLiteral("assistant-thinking-mode-toggle"));
  button_->setColorPicker([](const AppThemeTokens& tokens) { return tokens.textPrimary; });
  row->addWidget(button_);
  setLevel(level, enabled);
}

AssistantThinkingMode ThinkingLevelPicker::nextLevel(AssistantThinkingMode level) {
  return level == AssistantThinkingMode::high ? AssistantThinkingMode::low : AssistantThinkingMode::high;
}

void ThinkingLevelPicker::setLevel(AssistantThinkingMode level, bool enabled) {
  level_ = level;
  setEnabled(enabled);
  if (enabled)
    button_->setAction([this] { emit levelChosen(nextLevel(level_)); });
  else
    button_->setAction({});
  refresh();
}

void ThinkingLevelPicker::refresh() {
  const bool high = level_ == AssistantThinkingMode::high;
  button_->setCodePoint(cardIcon(high ? highLevelIcon() : "zap"));
  const QString tooltip = translateAppText(this, high ? QStringLiteral("High，复杂问题") : QStringLiteral("Low，简单问题"));
  button_->setToolTip(tooltip);
  setAccessibleName(translateAppText(this, QStringLiteral("选择思考强度")));
  setAccessibleDescription(translateAppText(this, high ? QStringLiteral("High") : QStringLiteral("Low")));
  button_->setAccessibleName(accessibleName());
  button_->setAccessibleDescription(accessibleDescription());
}

void ThinkingLevelPicker::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) refresh();
  QWidget::changeEvent(event);
}

MemorySuggestionPanel::MemorySuggestionPanel(QList<AssistantMemorySuggestionPtr> suggestions, QWidget* parent)
    : QFrame(parent) {
  setObjectName(QStringLiteral("assistant-memory-suggestion-panel"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 10, 12, 12);
  column->setSpacing(8);
  auto* header = new QHBoxLayout;
  header->setSpacing(6);
  auto* icon = new QLabel(this);
  icon->setObjectName(QStringLiteral("memory-suggestion-icon"));
  icon->setFixedSize(16, 16);
  header->addWidget(icon);
  auto* title = new TranslatedText(QStringLiteral("记忆建议"), this);
  title->setObjectName(QStringLiteral("memory-suggestion-title"));
  QFont titleFont = title->font();
  titleFont.setWeight(QFont::DemiBold);
  title->setFont(titleFont);
  header->addWidget(title, 1);
  column->addLayout(header);
  for (const AssistantMemorySuggestionPtr& suggestion : suggestions) {
    if (!suggestion) continue;
    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("memory-suggestion-card"));
    auto* cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(12, 10, 12, 10);
    cardColumn->setSpacing(8);
    auto* content = new QLabel(suggestion->content, card);
    content->setObjectName(QStringLiteral("memory-suggestion-content"));
    content->setTextFormat(Qt::PlainText);
    content->setWordWrap(true);
    content->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    cardColumn->addWidget(content);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    auto* save = new ZotaButton(ZotaButtonStyle::tonal, QStringLiteral("保存"),
                                [this, suggestion] { emit saveRequested(suggestion); }, card);
    save->setObjectName(QStringLiteral("assistant-memory-suggestion-save"));
    auto* edit = new ZotaButton(ZotaButtonStyle::outlined, QStringLiteral("编辑"),
                                [this, suggestion] { emit editRequested(suggestion); }, card);
    edit->setObjectName(QStringLiteral("assistant-memory-suggestion-edit"));
    auto* dismiss = new KitIconButton(cardIcon("x"), 18, QStringLiteral("忽略"), card);
    dismiss->setObjectName(QStringLiteral("assistant-memory-suggestion-dismiss"));
    dismiss->setAction([this, suggestion] { emit dismissRequested(suggestion); });
    buttons->addWidget(save);
    buttons->addWidget(edit);
    buttons->addWidget(dismiss);
    buttons->addStretch(1);
    cardColumn->addLayout(buttons);
    column->addWidget(card);
  }
  restyle();
}

void MemorySuggestionPanel::restyle() {
  const AppThemeTokens tokens = appThemeTokensOf(this);
  const QString sheet =
      QStringLiteral("#assistant-memory-suggestion-panel { background: %1; border-radius: 14px; }"
                     "#memory-suggestion-card { background: %2; border-radius: 10px; }"
                     "#memory-suggestion-content, #memory-suggestion-title { color: %3; }")
          .arg(cssColor(withAlpha(tokens.primary, 0.06)), cssColor(tokens.surface), cssColor(tokens.textPrimary));
  // Setting a sheet sends a style change again: only a different one is set.
  if (styleSheet() == sheet) return;
  setStyleSheet(sheet);
  if (auto* icon = findChild<QLabel*>(QStringLiteral("memory-suggestion-icon")))
    icon->setPixmap(lucideIconPixmap(cardIcon(highLevelIcon()), 16, tokens.textPrimary, LucideWeight::regular,
                                     devicePixelRatioF()));
  const QColor ink = tokens.textPrimary;
  for (ZotaButton* button : findChildren<ZotaButton*>()) {
    const bool save = button->objectName() == QStringLiteral("assistant-memory-suggestion-save");
    button->setIcon(lucideIcon(cardIcon(save ? "save" : "pencil"), ink));
  }
}

void MemorySuggestionPanel::changeEvent(QEvent* event) {
  if (event->type() == QEvent::StyleChange) restyle();
  QFrame::changeEvent(event);
}

MemorySyncState memorySyncStateOf(bool syncing, bool pending, bool syncOn) {
  if (!syncOn) return MemorySyncState::localOnly;
  if (pending) return MemorySyncState::pending;
  return syncing ? MemorySyncState::syncing : MemorySyncState::synced;
}

QString memorySyncWord(MemorySyncState state) {
  switch (state) {
    case MemorySyncState::pending:
      return QStringLiteral("等待同步");
    case MemorySyncState::syncing:
      return QStringLiteral("同步中");
    case MemorySyncState::localOnly:
      return QStringLiteral("仅本机");
    case MemorySyncState::synced:
      break;
  }
  return QStringLiteral("已同步");
}

MemorySyncBadge::MemorySyncBadge(bool syncing, bool pending, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("assistant-memory-sync-badge"));
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  spinner_ = new ProgressSpinner(12, this);
  spinner_->hide();
  setSyncState(syncing, pending);
}

void MemorySyncBadge::setSyncState(bool syncing, bool pending, bool syncOn) {
  syncing_ = syncing && syncOn;
  state_ = memorySyncStateOf(syncing, pending, syncOn);
  refresh();
}

namespace {

std::pair<QColor, QColor> badgeColours(MemorySyncState state, const AppThemeTokens& tokens) {
  switch (state) {
    case MemorySyncState::pending:
      return {tokens.warningForeground, tokens.warningBackground};
    case MemorySyncState::synced:
      return {tokens.successForeground, tokens.successBackground};
    case MemorySyncState::localOnly:
      return {tokens.textSecondary, tokens.surfaceMuted};
    case MemorySyncState::syncing:
      break;
  }
  return {tokens.primary, withAlpha(tokens.primary, 0.10)};
}

QFont badgeFont(const QFont& base) {
  QFont font = base;
  font.setPixelSize(12);
  font.setWeight(QFont::Bold);
  return font;
}

}  // namespace

void MemorySyncBadge::refresh() {
  const QString word = translateAppText(this, memorySyncWord(state_));
  // Qt 6.4 has no live regions: the state word is part of the one accessible name.
  setAccessibleName(translateAppText(this, QStringLiteral("记忆") + memorySyncWord(state_)));
  setToolTip(word);
  spinner_->setColor(badgeColours(state_, appThemeTokensOf(this)).first);
  spinner_->setVisible(syncing_);
  spinner_->move(8, (sizeHint().height() - 12) / 2);
  updateGeometry();
  update();
}

QSize MemorySyncBadge::sizeHint() const {
  const QFontMetrics metrics(badgeFont(font()));
  return {8 + 12 + 5 + metrics.horizontalAdvance(translateAppText(this, memorySyncWord(state_))) + 10, 24};
}

void MemorySyncBadge::paintEvent(QPaintEvent*) {
  const auto [ink, container] = badgeColours(state_, appThemeTokensOf(this));
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // While syncing the badge has no background of its own.
  if (!syncing_) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(container);
    painter.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
  }
  if (!syncing_)
    paintLucideIcon(painter, QRectF(8, (height() - 12) / 2.0, 12, 12),
                    cardIcon(state_ == MemorySyncState::pending     ? "refresh-cw"
                             : state_ == MemorySyncState::localOnly ? "hard-drive"
                                                                    : "check"),
                    ink);
  painter.setFont(badgeFont(font()));
  painter.setPen(ink);
  painter.drawText(rect().adjusted(8 + 12 + 5, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                   translateAppText(this, memorySyncWord(state_)));
}

void MemorySyncBadge::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange || event->type() == QEvent::StyleChange) refresh();
  QWidget::changeEvent(event);
}

ResourceLibraryTile::ResourceLibraryTile(const AssistantResource& resource, bool pickMode, QWidget* parent)
    : QWidget(parent), resource_(resource), pickMode_(pickMode) {
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setAccessibleName(resource.fileName);
  setAccessibleDescription(subtitle());
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16 + 40 + 12, 0, 12, 0);
  row->addStretch(1);
  if (pickMode) {
    auto* add = new KitIconButton(cardIcon("plus"), 20, QStringLiteral("添加到对话"), this);
    add->setObjectName(QStringLiteral("assistant-resource-add"));
    add->setAction([this] { emit addRequested(); });
    row->addWidget(add);
  } else {
    enum Entry { open, remove };
    auto* menu = new ZotaMenuButton([] {
      return QList<ZotaMenuEntry>{MenuActionItemSpec{QVariant(int(open)), QStringLiteral("打开"), true, false, false,
                                                     cardIcon("file-text")},
                                  MenuActionItemSpec{QVariant(int(remove)), QStringLiteral("删除"), true, true, false,
                                                     cardIcon("trash-2")}};
    }, this);
    menu->setObjectName(QStringLiteral("assistant-resource-menu"));
    menu->setIcon(lucideIcon(cardIcon("ellipsis"), appThemeTokensOf(parent ? parent : this).textSecondary));
    menu->setIconSize(QSize(20, 20));
    menu->setFixedSize(36, 36);
    menu->setToolTip(translateAppText(this, QStringLiteral("资源操作")));
    menu->setAccessibleName(menu->toolTip());
    connect(menu, &ZotaMenuButton::selected, this, [this](const QVariant& value) {
      if (value.toInt() == open)
        emit openRequested();
      else
        emit deleteRequested();
    });
    row->addWidget(menu);
  }
}

QString ResourceLibraryTile::subtitle() const {
  return resource_.sourceTitle + QStringLiteral(" · ") + formatAssistantByteSize(resource_.byteCount);
}

QSize ResourceLibraryTile::sizeHint() const { return {360, 64}; }

void ResourceLibraryTile::paintEvent(QPaintEvent*) {
  const AppThemeTokens tokens = appThemeTokensOf(this);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (underMouse() || hasFocus()) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(tokens.surfaceMuted);
    painter.drawRoundedRect(QRectF(rect()).adjusted(4, 2, -4, -2), 10, 10);
  }
  const QRectF square(16, (height() - 40) / 2.0, 40, 40);
  painter.setPen(Qt::NoPen);
  painter.setBrush(withAlpha(tokens.primary, 0.08));
  painter.drawRoundedRect(square, 10, 10);
  paintLucideIcon(painter, square.adjusted(10, 10, -10, -10), cardIcon("file-archive"), tokens.primary);
  const int left = 16 + 40 + 12;
  const int right = 12 + 36 + 8;
  const QRect text(left, 0, qMax(0, width() - left - right), height());
  QFont nameFont = font();
  nameFont.setPixelSize(14);
  nameFont.setWeight(QFont::Medium);
  painter.setFont(nameFont);
  painter.setPen(tokens.textPrimary);
  painter.drawText(text.adjusted(0, 0, 0, -height() / 2 + 1), Qt::AlignLeft | Qt::AlignBottom,
                   QFontMetrics(nameFont).elidedText(resource_.fileName, Qt::ElideRight, text.width()));
  QFont smallFont = font();
  smallFont.setPixelSize(12);
  painter.setFont(smallFont);
  painter.setPen(tokens.textSecondary);
  painter.drawText(text.adjusted(0, height() / 2 + 3, 0, 0), Qt::AlignLeft | Qt::AlignTop,
                   QFontMetrics(smallFont).elidedText(subtitle(), Qt::ElideRight, text.width()));
}

void ResourceLibraryTile::mouseReleaseEvent(QMouseEvent* event) {
  QWidget::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit tapped();
}

void ResourceLibraryTile::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
    emit tapped();
    return;
  }
  QWidget::keyPressEvent(event);
}

void ResourceLibraryTile::enterEvent(QEnterEvent* event) {
  QWidget::enterEvent(event);
  update();
}

void ResourceLibraryTile::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  update();
}

ResourceLibraryEmptyView::ResourceLibraryEmptyView(std::optional<QString> text, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("assistant-resource-library-empty"));
  const AppThemeTokens tokens = appThemeTokensOf(parent ? parent : this);
  auto* column = new QVBoxLayout(this);
  column->addStretch(1);
  auto* icon = new QLabel(this);
  icon->setAlignment(Qt::AlignCenter);
  icon->setPixmap(lucideIconPixmap(cardIcon("library"), 40, tokens.textTertiary, LucideWeight::w300, devicePixelRatioF()));
  column->addWidget(icon);
  text_ = new TranslatedText(text.value_or(QStringLiteral("资源库为空")), this);
  text_->setObjectName(QStringLiteral("assistant-resource-library-empty-text"));
  text_->setAlignment(Qt::AlignCenter);
  text_->setWordWrap(true);
  text_->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(tokens.textSecondary)));
  column->addWidget(text_);
  column->addStretch(1);
}

QString ResourceLibraryEmptyView::shownText() const { return text_->text(); }

}  // namespace zota

#include "moc_assistant_chat_cards.cpp"
