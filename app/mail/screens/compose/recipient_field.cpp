#include "app/mail/screens/compose/recipient_field.h"

#include "app/mail/screens/mailbox/mail_sender_avatar.h"
#include "app/mail/screens/reader/mail_field_label.h"
#include "app/ui/icons/lucide_icons.h"
#include "app/ui/kit/loading_bar.h"
#include "app/ui/kit/menu_action_item.h"
#include "app/ui/text/app_text.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_theme.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace zota {
namespace {

constexpr int kPanelInset = 14;
constexpr int kRowHeight = 52;
constexpr int kWideLabelWidth = 72;

constexpr int kLineHeight = 40;      // one line of chips and the input
constexpr int kLineGap = 4;
constexpr int kInputMinimumWidth = 120;

}  // namespace

// Chips side by side, wrapping onto further lines as the width runs out, each centred in a line of its own
// height; the last item (the input) takes what is left of the last line, or a line of its own when too
// little is left. The first chip thus takes room beside the input instead of a new row above it.
class ChipFlowLayout final : public QLayout {
 public:
  ChipFlowLayout() { setContentsMargins(0, 0, 0, 0); }
  ~ChipFlowLayout() override {
    while (QLayoutItem* item = takeAt(0)) delete item;
  }
  void addItem(QLayoutItem* item) override { items_.append(item); }
  // Before the input, which stays last.
  void insertChip(QWidget* chip) {
    addChildWidget(chip);
    items_.insert(std::max<qsizetype>(0, items_.size() - 1), new QWidgetItem(chip));
    invalidate();
  }
  int count() const override { return int(items_.size()); }
  QLayoutItem* itemAt(int index) const override { return items_.value(index); }
  QLayoutItem* takeAt(int index) override { return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr; }
  Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
  void setGeometry(const QRect& rect) override {
    QLayout::setGeometry(rect);
    arrange(rect, true);
  }
  QSize sizeHint() const override { return QSize(kInputMinimumWidth * 2, kLineHeight); }
  QSize minimumSize() const override { return QSize(kInputMinimumWidth, kLineHeight); }

 private:
  int arrange(const QRect& rect, bool apply) const {
    constexpr int gap = 6;
    int x = rect.x();
    int y = rect.y();
    for (qsizetype i = 0; i < items_.size(); ++i) {
      QLayoutItem* item = items_[i];
      const bool last = i == items_.size() - 1;
      QSize hint = item->sizeHint().boundedTo(QSize(rect.width(), kLineHeight));
      if (last) hint.setWidth(std::max(kInputMinimumWidth, hint.width()));
      if (x > rect.x() && x + std::min(hint.width(), rect.width()) > rect.right() + 1) {
        x = rect.x();
        y += kLineHeight + kLineGap;
      }
      if (last) hint.setWidth(std::max(0, rect.right() + 1 - x));
      if (apply) item->setGeometry(QRect(QPoint(x, y + (kLineHeight - hint.height()) / 2), hint));
      x += hint.width() + gap;
    }
    return y + kLineHeight - rect.y();
  }
  QList<QLayoutItem*> items_;
};

namespace {

// A side control of the field's first line, centred in that line.
QWidget* inFirstLine(QWidget* control, QWidget* parent) {
  auto* box = new QWidget(parent);
  box->setFixedHeight(kLineHeight);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(control, 0, Qt::AlignVCenter);
  return box;
}

// A chip: the name on one line with an ellipsis, the address as its tooltip, and its delete button.
class RecipientChip final : public QFrame {
 public:
  RecipientChip(const AddressNamePair& pair, const QWidget* themeSource, std::function<void()> onEdit,
                std::function<void()> onRemove, QWidget* parent)
      : QFrame(parent), onEdit_(std::move(onEdit)) {
    setObjectName(QStringLiteral("compose-recipient-chip"));
    setMinimumHeight(28);  // its corners round only while the radius is at most half its height
    setToolTip(plainToolTipText(pair.address));
    const AppThemeTokens tokens = appThemeTokensOf(themeSource);
    setStyleSheet(QStringLiteral("QFrame#compose-recipient-chip { background: %1; border-radius: 12px; }")
                      .arg(selectedTintColor(tokens).name(QColor::HexArgb)));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 3, 4, 3);
    row->setSpacing(2);
    // Cut to what the line leaves it, at most 220 px.
    auto* name = new ElidedFieldLabel(pair.name, this);
    name->setMaximumWidth(220);
    name->setToolTip(QString());  // the chip's own tooltip, the address, shows over it
    row->addWidget(name, 1, Qt::AlignVCenter);
    auto* remove = new QToolButton(this);
    remove->setObjectName(QStringLiteral("compose-recipient-chip-remove"));
    remove->setText(QStringLiteral("×"));
    remove->setAutoRaise(true);
    // Small inside the chip: the app's touch-size minimum of icon buttons would stretch the chip around it.
    remove->setStyleSheet(QStringLiteral("QToolButton { min-width: 0px; min-height: 0px; padding: 0px; }"));
    remove->setFixedSize(22, 22);
    remove->setAccessibleName(translateAppText(themeSource, QStringLiteral("删除")) + QLatin1Char(' ') + pair.name);
    connect(remove, &QToolButton::clicked, this, [onRemove = std::move(onRemove)] { onRemove(); });
    row->addWidget(remove, 0, Qt::AlignVCenter);
  }

 protected:
  void mousePressEvent(QMouseEvent*) override { onEdit_(); }

 private:
  std::function<void()> onEdit_;
};

}  // namespace

RecipientSuggestionRow::RecipientSuggestionRow(const PublicDirectoryEntry& entry, bool highlighted,
                                               TeacherAvatarCache* photos, const QWidget* themeSource, QWidget* parent)
    : QAbstractButton(parent),
      highlighted_(highlighted),
      themeSource_(themeSource),
      name_(entry.name),
      address_(entry.email),
      detail_(entry.detail) {
  setObjectName(QStringLiteral("compose-recipient-option"));
  setAccessibleName(entry.name + QLatin1Char(' ') + entry.email);
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::PointingHandCursor);
  // Never squeezed below its text: a short panel scrolls instead.
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  avatar_ = new MailSenderAvatar(entry.name + QStringLiteral(" <") + entry.email + QLatin1Char('>'), kAvatarSize,
                                 photos, this);
}

QFont RecipientSuggestionRow::nameFont() const {
  QFont bold = font();
  bold.setWeight(QFont::DemiBold);
  return bold;
}

// The texts are painted, not laid out in labels: a keystroke rebuilds every row, and only the rows in view
// are ever drawn, so their text is shaped only there.
int RecipientSuggestionRow::textHeight() const {
  const int line = std::max(QFontMetrics(font()).height(), QFontMetrics(nameFont()).height());
  return detail_.isEmpty() ? line : line + kLineGap + QFontMetrics(font()).height();
}

QSize RecipientSuggestionRow::sizeHint() const {
  const int height = kVerticalPadding * 2 + std::max(kAvatarSize, textHeight());
  return QSize(kTextStart + kNameWidth + kHorizontalPadding, std::max(height, kRowHeight));
}

void RecipientSuggestionRow::resizeEvent(QResizeEvent* event) {
  QAbstractButton::resizeEvent(event);
  avatar_->move(kHorizontalPadding, (height() - kAvatarSize) / 2);
}

void RecipientSuggestionRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const AppThemeTokens tokens = appThemeTokensOf(themeSource_ ? themeSource_.data() : this);
  if (highlighted_) painter.fillRect(rect(), selectedTintColor(tokens));
  const int available = std::max(0, width() - kTextStart - kHorizontalPadding);
  const QFont bold = nameFont();
  const QFontMetrics boldMetrics(bold);
  const QFontMetrics plainMetrics(font());
  // One line centred; two share the row's height between them, each centred in its half.
  const int inner = height() - 2 * kVerticalPadding;
  const int line = detail_.isEmpty() ? inner : (inner - kLineGap) / 2;
  const int top = kVerticalPadding;
  const QString name = boldMetrics.elidedText(name_, Qt::ElideRight, std::min(kNameWidth, available));
  const int nameWidth = boldMetrics.horizontalAdvance(name);
  painter.setFont(bold);
  painter.setPen(palette().color(QPalette::WindowText));
  painter.drawText(QRect(kTextStart, top, nameWidth, line), Qt::AlignLeft | Qt::AlignVCenter, name);
  painter.setFont(font());
  painter.setPen(tokens.textSecondary);
  const int addressStart = kTextStart + nameWidth + kNameGap;
  const int addressRoom = std::max(0, kTextStart + available - addressStart);
  painter.drawText(QRect(addressStart, top, addressRoom, line), Qt::AlignLeft | Qt::AlignVCenter,
                   plainMetrics.elidedText(address_, Qt::ElideRight, std::min(kAddressWidth, addressRoom)));
  if (!detail_.isEmpty()) {
    painter.drawText(QRect(kTextStart, top + line + kLineGap, available, line),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     plainMetrics.elidedText(detail_, Qt::ElideRight, std::min(kDetailWidth, available)));
  }
}

RecipientField::RecipientField(Options options, QWidget* parent) : QWidget(parent), options_(std::move(options)) {
  state_ = std::make_unique<RecipientFieldState>(*options_.pageText, *options_.suggester,
                                                 options_.sleeper ? *options_.sleeper : systemSleeper());
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* line = new QHBoxLayout;
  line->setContentsMargins(0, (kRowHeight - kLineHeight) / 2, 0, (kRowHeight - kLineHeight) / 2);
  line->setSpacing(8);
  auto* lineBox = new QWidget(this);
  lineBox->setMinimumHeight(kRowHeight);
  lineBox->setLayout(line);
  label_ = new QLabel(translateAppText(this, options_.label) + translateAppText(this, QStringLiteral("：")), lineBox);
  label_->setFixedHeight(kLineHeight);
  if (options_.wide) label_->setFixedWidth(kWideLabelWidth);
  line->addWidget(label_, 0, Qt::AlignTop);
  chips_ = new ChipFlowLayout;
  line->addLayout(chips_, 1);
  input_ = new QLineEdit(lineBox);
  input_->setObjectName(options_.inputKey);
  input_->setFrame(false);
  input_->installEventFilter(this);
  input_->setAttribute(Qt::WA_InputMethodEnabled);
  chips_->addWidget(input_);
  if (!options_.wide && options_.trailing) {
    auto* search = new QToolButton(lineBox);
    search->setObjectName(QStringLiteral("compose-search-contact"));
    search->setToolTip(translateAppText(this, QStringLiteral("搜索联系人")));
    search->setAccessibleName(search->toolTip());
    if (const std::optional<char32_t> glyph = lucideCodePoint(QStringLiteral("search")))
      search->setIcon(lucideIcon(*glyph, appThemeTokensOf(this).textSecondary));
    search->setIconSize(QSize(20, 20));
    search->setAutoRaise(true);
    connect(search, &QToolButton::clicked, this, [this] {
      input_->setFocus();
      state_->refresh();
    });
    line->addWidget(inFirstLine(search, lineBox), 0, Qt::AlignTop);
  }
  if (options_.trailing) line->addWidget(inFirstLine(options_.trailing, lineBox), 0, Qt::AlignTop);
  column->addWidget(lineBox);

  // A tool tip window: never activated, so the input keeps the focus while the panel is tapped.
  panel_ = new QFrame(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
  panel_->setObjectName(QStringLiteral("compose-recipient-options-surface"));
  panel_->setAttribute(Qt::WA_ShowWithoutActivating);
  panel_->setFocusPolicy(Qt::NoFocus);
  const AppThemeTokens tokens = appThemeTokensOf(this);
  panel_->setStyleSheet(QStringLiteral("QFrame#compose-recipient-options-surface { background: %1; border: 1px solid %2; "
                                       "border-radius: 10px; } QScrollArea, QScrollArea > QWidget > QWidget "
                                       "{ background: transparent; }")
                            .arg(tokens.surface.name(), tokens.border.name()));
  auto* panelColumn = new QVBoxLayout(panel_);
  panelColumn->setContentsMargins(0, 4, 0, 4);
  panelColumn->setSpacing(0);
  scroll_ = new QScrollArea(panel_);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setFocusPolicy(Qt::NoFocus);
  auto* list = new QWidget(scroll_);
  list->setAutoFillBackground(false);
  rows_ = new QVBoxLayout(list);
  rows_->setContentsMargins(0, 0, 0, 0);
  rows_->setSpacing(0);
  scroll_->setWidget(list);
  scroll_->viewport()->setAutoFillBackground(false);
  loadingBar_ = new LoadingBar(panel_, 2);  // above the rows, as over any list
  panelColumn->addWidget(loadingBar_);
  panelColumn->addWidget(scroll_);
  retry_ = new QPushButton(translateAppText(this, QStringLiteral("重试")), panel_);
  retry_->setObjectName(QStringLiteral("compose-recipient-retry"));
  retry_->setFocusPolicy(Qt::NoFocus);
  connect(retry_, &QPushButton::clicked, this, [this] { state_->refresh(); });
  panelColumn->addWidget(retry_, 0, Qt::AlignHCenter);

  connect(input_, &QLineEdit::textEdited, this, [this](const QString& text) {
    if (!writingInput_) state_->setInput(text, input_->cursorPosition());
  });
  connect(input_, &QLineEdit::returnPressed, this, [this] { state_->submit(); });
  connect(state_.get(), &RecipientFieldState::inputReplaced, this, [this](const QString& text, qsizetype cursor) {
    writingInput_ = true;
    input_->setText(text);
    input_->setCursorPosition(int(cursor));
    writingInput_ = false;
  });
  connect(state_.get(), &RecipientFieldState::changed, this, [this] { rebuild(); });
  input_->setText(state_->input());
  rebuild();
  if (options_.autofocus) input_->setFocus();
}

RecipientField::~RecipientField() {
  input_->removeEventFilter(this);
  delete panel_;
}

QList<RecipientSuggestionRow*> RecipientField::suggestionRows() const {
  return panel_->findChildren<RecipientSuggestionRow*>();
}

bool RecipientField::eventFilter(QObject* watched, QEvent* event) {
  if (watched == input_) {
    switch (event->type()) {
      case QEvent::InputMethod: {
        auto* method = static_cast<QInputMethodEvent*>(event);
        const bool composing = !method->preeditString().isEmpty();
        if (!composing) {
          // The commit arrives first, as an ordinary change of the text, once the preedit has ended.
          state_->setComposing(false);
          return false;
        }
        state_->setComposing(true);
        return false;
      }
      case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Down) return state_->moveHighlight(1);
        if (key->key() == Qt::Key_Up) return state_->moveHighlight(-1);
        return false;
      }
      case QEvent::FocusIn:
        state_->setFocused(true);
        return false;
      case QEvent::FocusOut:
        // Taken up after the event: a closing window moves the focus while its widgets are going away,
        // and the commit that follows rebuilds the chips.
        QMetaObject::invokeMethod(
            this, [this] { if (!input_->hasFocus()) state_->setFocused(false); }, Qt::QueuedConnection);
        return false;
      default:
        return false;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void RecipientField::rebuild() {
  rebuildChips();
  input_->setPlaceholderText(state_->chips().isEmpty() ? translateAppText(this, QStringLiteral("输入联系人／部门"))
                                                       : QString());
  rebuildPanel();
}

void RecipientField::rebuildChips() {
  for (QWidget* chip : chipWidgets_) delete chip;  // its layout item goes with it
  chipWidgets_.clear();
  const QList<AddressNamePair> chips = state_->chips();
  for (int i = 0; i < chips.size(); ++i) {
    auto* chip = new RecipientChip(
        chips[i], this, [this, i] { QMetaObject::invokeMethod(this, [this, i] { state_->editChip(i); input_->setFocus(); }, Qt::QueuedConnection); },
        [this, i] { QMetaObject::invokeMethod(this, [this, i] { state_->removeChip(i); }, Qt::QueuedConnection); },
        input_->parentWidget());
    chips_->insertChip(chip);
    chip->show();
    chipWidgets_.append(chip);
  }
}

void RecipientField::rebuildPanel() {
  while (QLayoutItem* item = rows_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  const QList<PublicDirectoryEntry>& suggestions = state_->suggestions();
  for (int i = 0; i < suggestions.size(); ++i) {
    auto* row = new RecipientSuggestionRow(suggestions[i], i == state_->highlightedIndex(), options_.photos, this,
                                           rows_->parentWidget());
    connect(row, &QAbstractButton::clicked, this, [this, i] {
      QMetaObject::invokeMethod(this, [this, i] { state_->selectSuggestion(i); }, Qt::QueuedConnection);
    });
    rows_->addWidget(row);
  }
  rows_->addStretch(1);
  loadingBar_->setLoading(state_->isLoading());
  retry_->setVisible(state_->hasFailed());
  // An empty list is no offer: the panel shows rows, or the failure with its retry.
  const bool offering = !suggestions.isEmpty() || state_->hasFailed();
  if (state_->isPanelShown() && offering && isVisible()) {
    placePanel();
    panel_->show();
  } else {
    panel_->hide();
  }
}

void RecipientField::placePanel() {
  const QPoint origin = mapToGlobal(QPoint(0, height()));
  const int width = std::max(0, this->width() - 2 * kPanelInset);
  QWidget* top = window();
  int bottomInset = 0;
  if (QScreen* screen = top->screen()) bottomInset = screen->geometry().bottom() - screen->availableGeometry().bottom();
  const int limit = std::max(kRowHeight, int(top->height() * 0.4) - bottomInset);
  // The rows at their own heights, and around them the panel's border and margins and the loading bar.
  const QMargins border = panel_->contentsMargins();
  const QMargins margins = panel_->layout()->contentsMargins();
  int content = border.top() + border.bottom() + margins.top() + margins.bottom() + loadingBar_->barHeight() +
                2 * scroll_->frameWidth();
  for (const RecipientSuggestionRow* row : suggestionRows()) content += row->sizeHint().height();
  if (retry_->isVisibleTo(panel_)) content += retry_->sizeHint().height();
  panel_->setGeometry(origin.x() + kPanelInset, origin.y(), width, std::min(limit, content));
}

void RecipientField::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  if (panel_->isVisible()) placePanel();
}

void RecipientField::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (panel_->isVisible()) placePanel();
}

void RecipientField::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  rebuildPanel();
}

void RecipientField::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  panel_->hide();
}

}  // namespace zota

#include "moc_recipient_field.cpp"
