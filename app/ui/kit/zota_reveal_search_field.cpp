/*
 * Moves a search box between a collapsed label and an open text field. expanded_ holds the state
 * being headed for and changes at once, while progress_ runs after it through the animation;
 * relayout() places the child widgets and paintEvent() draws the box from that value. Typing,
 * focus, presses and Escape reach the field through the line edit's signals and an event filter,
 * and end in expandSearchField() or one of the closing methods. The closing paths meet in
 * collapseSearchField() when the text has to go. syncRoute() then passes the outcome to the
 * enclosing route.
 */
#include "app/ui/kit/zota_reveal_search_field.h"

#include "app/ui/theme/app_accessibility_features.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/kit/kit_icon_button.h"
#include "app/ui/icons/lucide_icon_view.h"
#include "app/ui/theme/motion_curves.h"
#include "app/ui/navigation/post_frame.h"
#include "app/ui/kit/progress_spinner.h"
#include "app/ui/navigation/route.h"

#include <QFocusEvent>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>

namespace zota {
namespace {

constexpr int kIconSize = 18;
constexpr int kIconGap = 6;
constexpr int kSidePadding = 16;

}  // namespace

ZotaRevealSearchField::ZotaRevealSearchField(ZotaRevealSearchOptions options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)), animation_(new QVariantAnimation(this)) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  edit_ = new QLineEdit(this);
  if (!options_.fieldKey.isEmpty()) edit_->setObjectName(options_.fieldKey);
  edit_->setFrame(false);
  // Focus changes, presses and Escape are delivered to the edit and not to this widget, so the
  // filter is how the field learns of them.
  edit_->installEventFilter(this);
  cancel_ = new KitIconButton(lucide::close, 18, QStringLiteral("取消"), this);
  if (!options_.cancelKey.isEmpty()) cancel_->setObjectName(options_.cancelKey);
  // The button always clears: only Escape and a blur keep the text of a field that keeps it, or a
  // blurred field's button would never do anything.
  cancel_->setAction([this] { collapseSearchField(); });
  spinner_ = new ProgressSpinner(20, this);
  spinner_->hide();
  leading_ = options_.leading;
  if (leading_) {
    leading_->setParent(this);
    if (!options_.leadingKey.isEmpty()) leading_->setObjectName(options_.leadingKey);
    // The edit and the buttons are laid out by hand, and so is this view: relayout() moves it and
    // looks this effect up again to fade it.
    leading_->setGraphicsEffect(new QGraphicsOpacityEffect(leading_));
    leading_->show();
  }
  animation_->setDuration(220);
  connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) { setProgress(value.toReal()); });

  // QLineEdit emits textEdited for typing but not for setText() or clear(). That is why
  // collapseSearchField() has to report its empty text itself.
  connect(edit_, &QLineEdit::textEdited, this, &ZotaRevealSearchField::textChanged);
  connect(edit_, &QLineEdit::textChanged, this, [this](const QString& text) {
    if (!text.isEmpty() && !expanded_) expandSearchField(false);
    syncRoute();
    relayout();
  });
  connect(edit_, &QLineEdit::returnPressed, this, [this] {
    // The query is copied first because collapsing clears the edit. With collapsible and
    // collapseOnSubmit both false, Return only reports the query and the field stays as it is.
    const QString query = edit_->text();
    if (options_.collapsible || options_.collapseOnSubmit) collapseOrUnfocus();
    emit submitted(query);
  });

  // State and progress are set together here, so a field pinned from the start is shown open with
  // no animation.
  if (options_.pinnedOpen || !edit_->text().isEmpty()) {
    expanded_ = true;
    progress_ = 1;
  }
  restyle();
  relayout();
  syncRoute();
}

bool ZotaRevealSearchField::reducedMotion() const { return appAccessibilityFeaturesOf(this).disableAnimations; }

// Unpinning leaves the field open while it holds text or the focus. The change jumps to its end
// value and emits neither textChanged nor collapsed.
void ZotaRevealSearchField::setPinnedOpen(bool pinned) {
  options_.pinnedOpen = pinned;
  expanded_ = pinned || !edit_->text().isEmpty() || edit_->hasFocus();
  animation_->stop();
  setProgress(expanded_ ? 1 : 0);
  syncRoute();
}

void ZotaRevealSearchField::setBusy(bool busy) {
  options_.busy = busy;
  relayout();
}

void ZotaRevealSearchField::setTextScale(qreal scale) {
  textScale_ = scale;
  setFixedHeight(fieldHeight());
  updateGeometry();
  relayout();
}

// Runs from the current progress, so a change of direction halfway does not jump. A hidden field
// or reduced motion takes the target at once, which is how text set before the window is shown
// opens the field without movement.
void ZotaRevealSearchField::animateTo(qreal target) {
  animation_->stop();
  if (reducedMotion() || !isVisible()) {
    setProgress(target);
    return;
  }
  animation_->setStartValue(progress_);
  animation_->setEndValue(target);
  // The time shrinks with the distance left: going back from 0.25 to 0 takes 55 + 1 = 56 ms. The
  // added 1 keeps the duration above zero when the target is already reached.
  animation_->setDuration(int(220 * std::abs(target - progress_)) + 1);
  animation_->start();
}

void ZotaRevealSearchField::expandSearchField(bool focus) {
  if (!expanded_) {
    // Set before the animation starts, because relayout() reads it on each step, and on the
    // instant path within this very call.
    expanded_ = true;
    animateTo(1);
    syncRoute();
  }
  if (focus) {
    // The focus is requested later through a callback, once the layout has made the edit visible.
    // This also runs for a field that is already expanded, so a press can bring the focus back.
    addPostFrameCallback(this, [this] { edit_->setFocus(Qt::OtherFocusReason); });
  }
}

void ZotaRevealSearchField::collapseSearchField() {
  if (!expanded_ || collapsing_) return;
  // clearFocus() sends FocusOut straight back into eventFilter(). Without this flag a field with
  // collapseOnBlur would start a second collapse from inside the first.
  collapsing_ = true;
  edit_->clearFocus();
  if (!edit_->text().isEmpty()) {
    edit_->clear();
    emit textChanged(QString());
  }
  // A pinned field loses its text and focus but stays expanded at progress 1; collapsed() is
  // emitted for it as well.
  expanded_ = options_.pinnedOpen;
  if (options_.pinnedOpen) {
    animation_->stop();
    setProgress(1);
  } else {
    animateTo(0);
  }
  emit collapsed();
  collapsing_ = false;
  // The route was already updated during clearFocus() and clear(), but expanded_ was still true
  // then. Only this call sees the final state.
  syncRoute();
}

void ZotaRevealSearchField::dismissSearchField() {
  if (options_.escapeKeepsText && !edit_->text().isEmpty()) {
    edit_->clearFocus();
    syncRoute();
    return;
  }
  collapseSearchField();
}

void ZotaRevealSearchField::collapseOrUnfocus() {
  // Blank text counts as no query: with keepTextOnSubmit, "library" stays in the open field while
  // three spaces are cleared and the field collapses.
  if (!options_.keepTextOnSubmit || edit_->text().trimmed().isEmpty()) {
    collapseSearchField();
  } else {
    edit_->clearFocus();
    syncRoute();
  }
}

// A pinned field remains expanded, so expanded_ cannot tell whether there is a search to close;
// its text and focus decide instead. For other fields the expanded state alone blocks the pop.
bool ZotaRevealSearchField::canPopRoute() const {
  if (!options_.pinnedOpen) return !expanded_;
  return edit_->text().isEmpty() && !edit_->hasFocus();
}

void ZotaRevealSearchField::handleBackRefused() {
  if (expanded_) collapseSearchField();
}

void ZotaRevealSearchField::syncRoute() {
  if (Route* route = Route::of(this)) route->setPopAllowed(canPopRoute());
}

int ZotaRevealSearchField::fieldHeight() const {
  // Scale 2 gives 66.4, rounded to 66. Scale 4 is held at 2.5 steps and gives 100, and a scale
  // below 1 keeps 44.
  return qRound(44 + 22.4 * std::clamp(textScale_ - 1, 0.0, 2.5));
}

int ZotaRevealSearchField::collapsedWidth() const {
  QFont font = this->font();
  font.setPixelSize(16);
  const int label = QFontMetrics(font).horizontalAdvance(translateAppText(this, options_.collapsedLabel));
  // The fixed part is icon 18 + gap 6 + two side paddings of 16 = 56. At scale 1 a 40 px label
  // needs 96 and gets 100; a 60 px label gets 116. The label is measured at 16 px whatever the
  // scale.
  return std::max(qRound(100 * textScale_), label + kIconSize + kIconGap + 32);
}

int ZotaRevealSearchField::expandedWidth() const {
  int available = width();
  // With no width yet, the cap stands in for it, or the collapsed width when there is no cap.
  if (available <= 0) available = options_.maxExpandedWidth.value_or(collapsedWidth());
  return options_.maxExpandedWidth ? std::min(available, *options_.maxExpandedWidth) : available;
}

int ZotaRevealSearchField::shownWidth() const {
  const int expanded = expandedWidth();
  // In a widget narrower than the label needs, the collapsed width is cut to the expanded one;
  // otherwise the box would shrink while opening.
  const int c = std::min(collapsedWidth(), expanded);
  const qreal t = easeInOutCubicCurve().valueForProgress(progress_);
  return qRound(c + (expanded - c) * t);
}

QRect ZotaRevealSearchField::fieldRect() const {
  const int w = shownWidth();
  const int h = fieldHeight();
  return QRect((width() - w) / 2, (height() - h) / 2, w, h);
}

// Covers the span the expanded box would take, not just the visible label. With no leading view, a
// width of 600 and a cap of 400, presses from x = 100 up to 499 open the field.
bool ZotaRevealSearchField::isInTapArea(const QPoint& point) const {
  if (expanded_ || !options_.collapsible) return false;
  const int left = (width() - expandedWidth()) / 2;
  const int right = width() - std::max(left, leading_ ? 44 : 0);
  return point.x() >= left && point.x() < right && point.y() >= 0 && point.y() < height();
}

QSize ZotaRevealSearchField::sizeHint() const {
  return {options_.maxExpandedWidth.value_or(std::max(collapsedWidth(), 360)), fieldHeight()};
}

QSize ZotaRevealSearchField::minimumSizeHint() const { return {collapsedWidth(), fieldHeight()}; }

void ZotaRevealSearchField::setProgress(qreal value) {
  progress_ = value;
  relayout();
  update();
}

void ZotaRevealSearchField::relayout() {
  // resizeEvent() calls this method too; setting the same height again causes no new resize, so
  // the two do not loop.
  setFixedHeight(fieldHeight());
  const QRect box = fieldRect();
  const qreal t = progress_;
  const int cancelWidth = qRound(44 * t);
  // Alignment, text start and hint cannot be blended, so they switch once, past the middle of the
  // animation.
  const bool expandedLook = t > 0.5;
  const int iconLeft = kSidePadding;
  // Expanded, the text starts after the icon; collapsed it is centred over the label.
  const int textLeft = expandedLook ? iconLeft + kIconSize + 10 : 8;
  // A fully open box of 400 px starts its text at 16 + 18 + 10 = 44 and leaves 400 - 44 - 44 - 4 =
  // 308 px for it. The lower bound of 0 covers boxes too narrow for the button.
  edit_->setGeometry(box.left() + textLeft, box.top(), std::max(0, box.width() - textLeft - cancelWidth - 4), box.height());
  edit_->setAlignment(expandedLook ? (Qt::AlignLeft | Qt::AlignVCenter) : Qt::AlignCenter);
  edit_->setPlaceholderText(expandedLook ? translateAppText(this, options_.expandedHint) : QString());
  // Collapsed and empty, the painted label stands in for the field's text.
  edit_->setVisible(expanded_ || !edit_->text().isEmpty() || t > 0);
  // QRect::right() is left + width - 1, hence the + 1: a box from 100 with width 400 puts the
  // button at 456, flush with its edge.
  cancel_->setGeometry(box.right() - 44 + 1, box.top() + (box.height() - 44) / 2, 44, 44);
  // Pinned open, the field has nothing to close while it is empty and unfocused: its × goes with the text.
  cancel_->setVisible(t > 0 && (!options_.pinnedOpen || !edit_->text().isEmpty() || edit_->hasFocus()));
  // A click while the field is still opening must not close it again.
  cancel_->setEnabled(t >= 1);
  spinner_->setVisible(options_.busy && expanded_);
  spinner_->move(box.left() + iconLeft - 1, box.top() + (box.height() - 20) / 2);
  if (leading_) {
    leading_->setGeometry(qRound(-44 * t), (height() - 44) / 2, 44, 44);
    // Follows expanded_ and not t, so the fading view stops taking presses as soon as opening
    // starts.
    leading_->setAttribute(Qt::WA_TransparentForMouseEvents, expanded_);
    leading_->setVisible(t < 1);
    // The leading view fades as the field opens.
    if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(leading_->graphicsEffect())) effect->setOpacity(1 - t);
  }
}

QColor ZotaRevealSearchField::pick(const std::function<QColor(const AppThemeTokens&)>& custom, QColor fallback) const {
  return custom ? custom(appThemeTokensOf(this)) : fallback;
}

void ZotaRevealSearchField::restyle() {
  const AppThemeTokens tokens = appThemeTokensOf(this);
  const QColor text = pick(options_.textColor, tokens.textPrimary);
  const QColor hint = pick(options_.hintColor, tokens.textTertiary);
  // QColor::name() gives #rrggbb, so an alpha in these colours does not reach the sheet.
  const QString sheet = QStringLiteral(
                            "QLineEdit { border: none; background: transparent; padding: 0px; color: %1;"
                            " font-size: 16px; selection-background-color: %2; }"
                            "QLineEdit:focus { border: none; padding: 0px; }")
                            .arg(text.name(), tokens.primary.name());
  if (sheet != appliedSheet_) {
    appliedSheet_ = sheet;
    edit_->setStyleSheet(sheet);
    QPalette palette = edit_->palette();
    palette.setColor(QPalette::PlaceholderText, hint);
    edit_->setPalette(palette);
  }
}

void ZotaRevealSearchField::paintEvent(QPaintEvent*) {
  const AppThemeTokens tokens = appThemeTokensOf(this);
  const QRectF box = QRectF(fieldRect());
  const qreal t = progress_;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal radius = box.height() / 2;
  // Fill and border fade in with t; a collapsed field is a quiet pill on the muted surface.
  QColor fill = pick(options_.fillColor, tokens.surface);
  QColor rest = tokens.surfaceMuted;
  // Blends each channel in a straight line: from 0.9 to 1.0 at t = 0.5 gives 0.95. The result is
  // opaque whatever alpha the two colours have.
  QColor shownFill = QColor::fromRgbF(rest.redF() + (fill.redF() - rest.redF()) * t,
                                      rest.greenF() + (fill.greenF() - rest.greenF()) * t,
                                      rest.blueF() + (fill.blueF() - rest.blueF()) * t, 1.0);
  painter.setPen(Qt::NoPen);
  painter.setBrush(shownFill);
  const bool focused = edit_->hasFocus();
  const qreal borderWidth = focused ? 1.4 : 1.0;
  painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
  if (t > 0) {
    QColor border = focused ? tokens.primary : pick(options_.borderColor, tokens.border);
    // Without focus the border's alpha factor at t = 0.5 is 0.75 × 0.5 = 0.375, and with focus
    // 0.5; both reach 1 when fully open.
    border.setAlphaF(border.alphaF() * (focused ? 1.0 : 0.5 + 0.5 * t) * t);
    painter.setPen(QPen(border, borderWidth));
    painter.setBrush(Qt::NoBrush);
    // The pen is centred on the path, so insetting by half its width keeps the stroke inside the
    // box.
    painter.drawRoundedRect(box.adjusted(borderWidth / 2, borderWidth / 2, -borderWidth / 2, -borderWidth / 2), radius,
                            radius);
  }
  // The icon slides from its centred place beside the label to the start of the field.
  QFont font = this->font();
  font.setPixelSize(16);
  const QString label = translateAppText(this, options_.collapsedLabel);
  const int labelWidth = QFontMetrics(font).horizontalAdvance(label);
  // Icon, gap and label are centred as one group: with a 32 px label the group is 56 wide and the
  // icon starts 28 px left of the middle.
  const qreal centredLeft = box.center().x() - (kIconSize + kIconGap + labelWidth) / 2.0;
  const qreal iconLeft = centredLeft + (box.left() + kSidePadding - centredLeft) * easeInOutCubicCurve().valueForProgress(t);
  const QColor hint = pick(options_.hintColor, tokens.textSecondary);
  // The spinner takes the icon's place in a busy, expanded field.
  if (!(options_.busy && expanded_)) {
    paintLucideIcon(painter, QRectF(iconLeft, box.center().y() - kIconSize / 2.0, kIconSize, kIconSize), lucide::search,
                    hint);
  }
  if (edit_->text().isEmpty() && t < 1) {
    QColor labelColor = hint;
    labelColor.setAlphaF(1 - t);
    painter.setPen(labelColor);
    painter.setFont(font);
    painter.drawText(QRectF(iconLeft + kIconSize + kIconGap, box.top(), labelWidth + 2, box.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, label);
  }
}

void ZotaRevealSearchField::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  relayout();
}

void ZotaRevealSearchField::mousePressEvent(QMouseEvent* event) {
  if (isInTapArea(event->position().toPoint())) {
    expandSearchField(true);
    event->accept();
    return;
  }
  // Catches presses the tap area leaves out, such as one on the icon of an expanded field, or on a
  // closed field that is not collapsible.
  if (fieldRect().contains(event->position().toPoint())) {
    expandSearchField(true);
    event->accept();
    return;
  }
  QWidget::mousePressEvent(event);
}

void ZotaRevealSearchField::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // A new parent can bring another theme and another route, so both are looked up again.
  if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange ||
      event->type() == QEvent::ParentChange) {
    restyle();
    syncRoute();
  }
  if (event->type() == QEvent::LanguageChange) {
    // The collapsed width depends on the translated label, so a new language can change the
    // geometry as well as the text.
    relayout();
    update();
  }
}

bool ZotaRevealSearchField::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edit_) {
    switch (event->type()) {
      case QEvent::FocusIn:
        // The edit has the focus already, so only the expansion is asked for.
        expandSearchField(false);
        syncRoute();
        relayout();
        update();
        break;
      case QEvent::FocusOut:
        if (options_.collapsible && options_.collapseOnBlur && !collapsing_) {
          if (options_.escapeKeepsText) {
            dismissSearchField();
          } else {
            collapseOrUnfocus();
          }
        }
        syncRoute();
        relayout();
        update();
        break;
      case QEvent::MouseButtonPress:
        // The event is not consumed, so the edit still handles the press and places its cursor.
        expandSearchField(true);
        break;
      case QEvent::KeyPress:
      case QEvent::ShortcutOverride: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape && expanded_) {
          // Claimed here so the window's back action does not see it too.
          event->accept();
          // Qt sends ShortcutOverride before KeyPress, and accepting it makes the key arrive as a
          // normal press instead of a shortcut. Acting on the second event only closes the field
          // once. In a collapsed field neither is claimed.
          if (event->type() == QEvent::KeyPress) dismissSearchField();
          return true;
        }
        break;
      }
      default:
        break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace zota

#include "moc_zota_reveal_search_field.cpp"
