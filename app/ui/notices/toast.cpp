/*
 * Shows notice cards and registers at most one for an overlay. The show functions find an overlay
 * and end in presentToast, which takes out the previous card, enters a shared handle in a
 * process-wide map and inserts a ToastView with a function that places it. The view then runs
 * itself: being shown starts its timer and entry, and the timer, the close button or the action
 * leads to dismiss. That plays the exit and reports to the handle's callback, which removes the
 * map entry and the view. Replacing a card or hiding it at once skips the exit.
 */
#include "app/ui/notices/toast.h"

#include "app/ui/theme/app_accessibility_features.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/icons/lucide_icons.h"
#include "app/ui/theme/motion_curves.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/navigation/overlay.h"
#include "app/ui/text/translated_text.h"

#include <QAccessible>
#include <QApplication>
#include <QAbstractButton>
#include <QBoxLayout>
#include <QCursor>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVariantAnimation>

#include <map>

namespace zota {
namespace {

constexpr int kNarrowWindowWidth = 600;
constexpr int kNarrowMargin = 12;
constexpr int kWideWidth = 360;
constexpr int kWideRightMargin = 20;
constexpr int kTopGap = 12;
constexpr int kMinimumHeight = 64;
constexpr int kStripWidth = 4;
constexpr int kEntryMs = 150;
constexpr int kExitMs = 220;
constexpr double kSlideShare = 0.32;
// The shadow: black at 16 %, 10 px down, 28 px blur.
constexpr int kShadowBlur = 28;
constexpr int kShadowOffset = 10;
constexpr double kShadowOpacity = 0.16;

constexpr char32_t kIconCircleCheck = 0xE226;
constexpr char32_t kIconTriangleAlert = 0xE193;
constexpr char32_t kIconCircleX = 0xE084;
constexpr char32_t kIconInfo = 0xE0F9;
constexpr char32_t kIconX = 0xE1B2;

// The overlay's address serves only as a key and is not followed here, so an entry can still be
// erased while its overlay is being destroyed.
std::map<const Overlay*, std::shared_ptr<ToastHandle>>& activeToasts() {
  static std::map<const Overlay*, std::shared_ptr<ToastHandle>> toasts;
  return toasts;
}

void unregisterToast(const Overlay* overlay) { activeToasts().erase(overlay); }

// widgetAt gives the innermost widget, which may sit inside a button, so the parents are searched
// too. Returns nullptr when the pointer is over no button.
QWidget* buttonUnderPointer() {
  for (QWidget* widget = QApplication::widgetAt(QCursor::pos()); widget; widget = widget->parentWidget())
    if (qobject_cast<QAbstractButton*>(widget)) return widget;
  return nullptr;
}

struct KindStyle {
  QColor foreground;
  QColor background;
  char32_t icon;
};

KindStyle kindStyle(ZotaToastKind kind, const AppThemeTokens& t) {
  switch (kind) {
    case ZotaToastKind::success:
      return {t.successForeground, t.successBackground, kIconCircleCheck};
    case ZotaToastKind::warning:
      return {t.warningForeground, t.warningBackground, kIconTriangleAlert};
    case ZotaToastKind::danger:
      return {t.dangerForeground, t.dangerBackground, kIconCircleX};
    // info leaves the switch for the return below, which also serves a value outside the
    // enumeration.
    case ZotaToastKind::info:
      break;
  }
  return {t.infoForeground, t.infoBackground, kIconInfo};
}

// Looks the icon up by name and uses the given code point when the lookup has no answer.
char32_t codePointOr(const char* name, char32_t fallback) {
  return lucideCodePoint(QString::fromLatin1(name)).value_or(fallback);
}

// The 32 x 32 circle with the kind's icon.
class ToastKindBadge : public QWidget {
 public:
  explicit ToastKindBadge(QWidget* parent) : QWidget(parent) { setFixedSize(32, 32); }
  void setStyle(const KindStyle& style) {
    style_ = style;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(style_.background);
    painter.drawEllipse(rect());
    // The 17 px icon starts at (32 - 17) / 2 = 7.5 in both directions, which centres it in the
    // circle.
    const QRectF icon(QPointF((width() - 17) / 2.0, (height() - 17) / 2.0), QSizeF(17, 17));
    paintLucideIcon(painter, icon, style_.icon, style_.foreground, LucideWeight::w500);
  }

 private:
  KindStyle style_;
};

// The soft shadow under the card; it never takes the mouse.
class ToastShadow : public QWidget {
 public:
  explicit ToastShadow(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
  }
  void setRadius(int radius) { radius_ = radius; }
  void setStrength(double strength) {
    strength_ = strength;
    update();
  }
  // Adds 28 px of room for the blur on each side and moves the result down by 10: a card at (20,
  // 12) of 360 × 64 gives a widget at (-8, -6) of 416 × 120. paintEvent takes the 28 px off again,
  // leaving a core of the card's size, 10 px lower.
  void follow(const QRect& card) {
    setGeometry(card.adjusted(-kShadowBlur, -kShadowBlur + kShadowOffset, kShadowBlur, kShadowBlur + kShadowOffset));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF core = QRectF(rect()).adjusted(kShadowBlur, kShadowBlur, -kShadowBlur, -kShadowBlur);
    // Nested rounded rectangles of falling opacity approximate the blur.
    constexpr int steps = 14;
    // Goes from the widest rectangle to the narrowest, so the layers add up towards the core. At i
    // = 14 the rectangle grows by 14 px on each side with weight 1/15; at i = 1 it grows by 1 px
    // with weight 14/15, an alpha of about 0.049 at full strength.
    for (int i = steps; i >= 1; --i) {
      const double spread = kShadowBlur * i / double(steps);
      const double weight = (1.0 - double(i) / (steps + 1));
      QColor color(0, 0, 0);
      color.setAlphaF(std::clamp(kShadowOpacity * strength_ * weight * weight * 0.35, 0.0, 1.0));
      painter.setBrush(color);
      painter.drawRoundedRect(core.adjusted(-spread / 2, -spread / 2, spread / 2, spread / 2), radius_ + spread / 2,
                              radius_ + spread / 2);
    }
  }

 private:
  int radius_ = 12;
  double strength_ = 1.0;
};

}  // namespace

// Searches for plain substrings, and the order of the lists decides when several match: 保存失败 holds
// a success word and a danger word and is danger, while 没有保存 is warning. A text with none of the
// words is info.
ZotaToastKind toastKindForText(const QString& text) {
  static const QStringList danger = {QStringLiteral("失败"), QStringLiteral("错误"), QStringLiteral("无法"),
                                     QStringLiteral("不可用"), QStringLiteral("无效"), QStringLiteral("失效"),
                                     QStringLiteral("过期")};
  static const QStringList warning = {QStringLiteral("请"), QStringLiteral("需要"), QStringLiteral("暂时"),
                                      QStringLiteral("没有"), QStringLiteral("不能")};
  static const QStringList success = {QStringLiteral("已"), QStringLiteral("成功"), QStringLiteral("完成"),
                                      QStringLiteral("保存")};
  auto containsAny = [&](const QStringList& words) {
    for (const QString& word : words) {
      if (text.contains(word)) return true;
    }
    return false;
  };
  if (containsAny(danger)) return ZotaToastKind::danger;
  if (containsAny(warning)) return ZotaToastKind::warning;
  if (containsAny(success)) return ZotaToastKind::success;
  return ZotaToastKind::info;
}

// A host 400 wide gets a card at x = 12 of width 376. From 600 on the width is fixed: a host 1000
// wide gets x = 620 and 360, ending 20 px before the right edge. Below a width of 24 the narrow
// card is empty rather than negative.
QRect toastCardGeometry(const QSize& hostSize, int cardHeight, int topInset) {
  const int top = topInset + kTopGap;
  if (hostSize.width() < kNarrowWindowWidth) {
    return QRect(kNarrowMargin, top, std::max(0, hostSize.width() - 2 * kNarrowMargin), cardHeight);
  }
  return QRect(hostSize.width() - kWideRightMargin - kWideWidth, top, kWideWidth, cardHeight);
}

// Moves the card vertically only, first below the control and, if it would not fit there, above
// it. QRect::bottom() is the last row inside, hence the extra 1: a control at y = 20 of height 40
// ends at row 59, and the card goes to 59 + 1 + 12 = 72.
QRect toastCardClearOf(const QRect& card, const QSize& hostSize, const QRect& control) {
  if (!card.intersects(control)) return card;
  QRect below = card;
  below.moveTop(control.bottom() + 1 + kTopGap);
  if (below.bottom() <= hostSize.height() - kTopGap) return below;
  QRect above = card;
  above.moveBottom(control.top() - 1 - kTopGap);
  if (above.top() >= kTopGap) return above;
  return card;  // a control as tall as the window: nowhere to go
}

void showToast(QWidget* context, const QString& message, ZotaToastKind kind, std::chrono::milliseconds duration) {
  ToastOptions options;
  options.kind = kind;
  options.duration = duration;
  showToast(context, message, options);
}

void showToast(QWidget* context, const QString& message, const ToastOptions& options) {
  Overlay* overlay = Overlay::rootOf(context);
  // A message of white space alone shows nothing and leaves a card that is already up in place.
  if (!overlay || message.trimmed().isEmpty()) return;
  presentToast(overlay, message, options);
}

void showToastFromState(Navigator* navigator, const QString& message) {
  if (!navigator || !navigator->overlay()) return;
  presentToast(navigator->overlay(), message, ToastOptions{});
}

std::shared_ptr<ToastHandle> presentToast(Overlay* overlay, const QString& message, const ToastOptions& options) {
  const QString trimmed = message.trimmed();
  if (!overlay || trimmed.isEmpty()) return nullptr;
  if (auto it = activeToasts().find(overlay); it != activeToasts().end()) {
    // This copy keeps the handle alive after its map entry is erased, so that it can still be
    // dismissed.
    std::shared_ptr<ToastHandle> previous = it->second;
    activeToasts().erase(it);
    dismissToast(previous);
  }
  auto handle = std::make_shared<ToastHandle>();
  handle->overlay = overlay;
  // The callback is stored in the handle itself, so a strong pointer in it would form a cycle and
  // the handle would never be freed.
  std::weak_ptr<ToastHandle> weak = handle;
  const Overlay* key = overlay;
  handle->dismissedCallback = [weak, key] {
    std::shared_ptr<ToastHandle> self = weak.lock();
    if (!self) return;
    auto it = activeToasts().find(key);
    // The entry may belong to a newer toast by now, and then it must stay.
    if (it != activeToasts().end() && it->second == self) activeToasts().erase(it);
    dismissToast(self);
  };
  auto* view = new ToastView(trimmed, options, [weak] {
    if (auto self = weak.lock(); self && self->dismissedCallback) self->dismissedCallback();
  });
  handle->entry = view;
  activeToasts()[overlay] = handle;
  // The registry entry goes when its overlay does.
  if (!overlay->property("zotaToastWatched").toBool()) {
    // The mark is kept on the overlay, so later toasts there do not connect the same clean-up
    // again.
    overlay->setProperty("zotaToastWatched", true);
    QObject::connect(overlay, &QObject::destroyed, [key] { unregisterToast(key); });
  }
  QPointer<ToastView> placed = view;
  // The control whose action the toast reports is, as a rule, the one that holds the focus (a click on a
  // button focuses it, and so does typing into a field) or the button the pointer rests on (pressed, and
  // perhaps disabled while its work ran, which moved the focus on).
  const QList<QPointer<QWidget>> causes{QApplication::focusWidget(), buttonUnderPointer()};
  QPointer<QWidget> host = overlay->host();
  // Works the place out anew on each call from the host's current size. The controls were noted
  // when the toast was made, and weak pointers hold them because they may be destroyed while the
  // toast is up.
  overlay->insert(view, [placed, causes, host](const QRect& hostRect, QWidget*) {
    if (!placed) return QRect();
    // The height depends on how the text wraps, so the width is asked for first, with a height of
    // 0 that does not affect it.
    const int width = toastCardGeometry(hostRect.size(), 0).width();
    QRect card = toastCardGeometry(hostRect.size(), placed->heightForWidth(width));
    for (const QPointer<QWidget>& cause : causes) {
      // A control that is gone, hidden or in another window does not move the card. The others are
      // mapped through global coordinates into the host's, and the second control is tested
      // against the card as the first one left it.
      if (cause && host && cause->isVisible() && cause->window() == host->window())
        card = toastCardClearOf(card, hostRect.size(),
                                QRect(host->mapFromGlobal(cause->mapToGlobal(QPoint(0, 0))), cause->size()));
    }
    return card;
  });
  return handle;
}

// Takes the view off the screen once; the removed flag turns further calls into no-ops. It does
// not touch the map, so callers that drop a registered toast erase the entry themselves.
void dismissToast(const std::shared_ptr<ToastHandle>& handle) {
  if (!handle || handle->removed) return;
  handle->removed = true;
  if (handle->overlay && handle->entry) {
    handle->overlay->remove(handle->entry);
  } else if (handle->entry) {
    // Deletion is deferred because this can be reached from a function of the view that is still
    // running.
    handle->entry->hide();
    handle->entry->deleteLater();
  }
}

void hideToast(QWidget* context, bool immediately) {
  Overlay* overlay = Overlay::rootOf(context);
  if (!overlay) return;
  auto it = activeToasts().find(overlay);
  if (it == activeToasts().end()) return;
  std::shared_ptr<ToastHandle> handle = it->second;
  if (immediately) {
    activeToasts().erase(it);
    dismissToast(handle);
  } else if (handle->entry) {
    // The entry stays in the map during the exit animation, so activeToastOf still returns the
    // handle until the view reports its end.
    handle->entry->dismiss();
  }
}

void hideCurrentToast(QWidget* context, bool immediately) { hideToast(context, immediately); }

std::shared_ptr<ToastHandle> activeToastOf(const Overlay* overlay) {
  auto it = activeToasts().find(overlay);
  return it == activeToasts().end() ? nullptr : it->second;
}

ToastView::ToastView(const QString& message, const ToastOptions& options, std::function<void()> onDismissed,
                     QWidget* parent)
    : QWidget(parent),
      message_(message),
      actionLabel_(options.actionLabel),
      kind_(options.kind),
      onDismissed_(std::move(onDismissed)) {
  setObjectName(QStringLiteral("zota-notice"));
  setAttribute(Qt::WA_StyledBackground, false);
  setMinimumHeight(kMinimumHeight);

  auto* row = new QHBoxLayout(this);
  // The left margin is 4 + 14 = 18 px, which keeps the badge clear of the coloured strip that
  // paintEvent draws.
  row->setContentsMargins(kStripWidth + 14, 0, 4, 0);
  row->setSpacing(0);
  auto* badge = new ToastKindBadge(this);
  iconBadge_ = badge;
  row->addWidget(badge, 0, Qt::AlignVCenter);

  auto* text = new TranslatedText(message, this);
  text->setObjectName(QStringLiteral("zota-notice-message"));
  text->setWordWrap(true);
  text->setMaximumLines(6);
  text->setElideMode(Qt::ElideRight);
  text->setContentsMargins(12, 14, 12, 14);
  text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  row->addWidget(text, 1);

  if (!options.actionLabel.isEmpty()) {
    auto* action = new QPushButton(this);
    action->setObjectName(QStringLiteral("zota-notice-action"));
    action->setFlat(true);
    action->setCursor(Qt::PointingHandCursor);
    auto callback = options.onAction;
    connect(action, &QPushButton::clicked, this, [this, callback] {
      // The callback may destroy this view, for instance by showing another toast, so the view is
      // dismissed only if it still exists.
      QPointer<ToastView> self(this);
      if (callback) callback();
      if (self) dismiss();
    });
    row->addWidget(action, 0, Qt::AlignVCenter);
  }

  auto* close = new QToolButton(this);
  close->setObjectName(QStringLiteral("zota-notice-close"));
  close->setAutoRaise(true);
  close->setIconSize(QSize(16, 16));
  close->setCursor(Qt::PointingHandCursor);
  connect(close, &QToolButton::clicked, this, &ToastView::dismiss);
  row->addWidget(close, 0, Qt::AlignVCenter);

  timer_ = new QTimer(this);
  timer_->setSingleShot(true);
  // Only the interval is set here. startEntry starts the timer, so the time spent on the entry
  // animation counts towards the duration.
  timer_->setInterval(static_cast<int>(options.duration.count()));
  connect(timer_, &QTimer::timeout, this, &ToastView::dismiss);

  const bool still = appAccessibilityFeaturesOf(parent).disableAnimations;
  entryMs_ = still ? 0 : kEntryMs;
  exitMs_ = still ? 0 : kExitMs;
  applyTheme();
}

ToastView::~ToastView() {
  timer_->stop();
  if (animation_) animation_->stop();
  // The shadow is a child of the view's parent and not of the view, so it would otherwise outlive
  // the card.
  delete shadow_.data();
}

int ToastView::heightForWidth(int width) const {
  // The layout gives the height of the wrapped text with its margins; short messages are raised to
  // 64.
  return std::max(kMinimumHeight, layout()->totalHeightForWidth(width));
}

QSize ToastView::sizeHint() const { return QSize(kWideWidth, heightForWidth(kWideWidth)); }

// Also the texts: they follow the language where the toast is shown.
void ToastView::applyTheme() {
  // Until the view has a parent, it asks for the tokens on its own behalf; a change of parent
  // applies the theme again.
  const AppThemeTokens tokens = appThemeTokensOf(parentWidget() ? parentWidget() : this);
  const KindStyle style = kindStyle(kind_, tokens);
  setAccessibleName(translateAppText(this, message_));
  static_cast<ToastKindBadge*>(iconBadge_)->setStyle(style);
  if (auto* text = findChild<TranslatedText*>(QStringLiteral("zota-notice-message"))) {
    QFont font = appTextStyleFont(AppTextStyle::bodyMedium, text->font());
    font.setWeight(QFont::DemiBold);
    text->setFont(font);
    text->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(tokens.textPrimary.name()));
  }
  if (auto* close = findChild<QToolButton*>(QStringLiteral("zota-notice-close"))) {
    close->setIcon(lucideIcon(codePointOr("x", kIconX), tokens.textSecondary));
    close->setToolTip(translateAppText(this, QStringLiteral("关闭通知")));
    close->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 8px; border-radius: 8px; }"
                                        "QToolButton:hover { background: %1; }")
                             .arg(tokens.surfaceMuted.name()));
  }
  if (auto* action = findChild<QPushButton*>(QStringLiteral("zota-notice-action"))) {
    action->setText(translateAppText(this, actionLabel_));
    action->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; color: %1;"
                                         " font-weight: 600; padding: 6px 10px; }")
                              .arg(style.foreground.name()));
  }
  update();
}

void ToastView::paintEvent(QPaintEvent*) {
  const AppThemeTokens tokens = appThemeTokensOf(parentWidget() ? parentWidget() : this);
  const KindStyle style = kindStyle(kind_, tokens);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath shape;
  shape.addRoundedRect(card, tokens.radiusM, tokens.radiusM);
  painter.fillPath(shape, tokens.surface);
  painter.save();
  // The clip gives the strip the card's rounded left corners. The outline is drawn afterwards, so
  // it runs over the strip as well.
  painter.setClipPath(shape);
  painter.fillRect(QRectF(0, 0, kStripWidth, height()), style.foreground);
  painter.restore();
  painter.setPen(QPen(tokens.border, 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(shape);
}

void ToastView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // applyTheme sets style sheets on the child widgets and not on the card, so it does not set off
  // another style change here.
  if (event->type() == QEvent::StyleChange || event->type() == QEvent::LanguageChange) applyTheme();
}

bool ToastView::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::ParentChange:
      // The shadow has to be a sibling to lie beneath the card, so it can be made only once there
      // is a parent.
      if (parentWidget() && !shadow_) {
        auto* shadow = new ToastShadow(parentWidget());
        shadow->setRadius(appThemeTokensOf(parentWidget()).radiusM);
        shadow_ = shadow;
      }
      applyTheme();
      break;
    case QEvent::Show:
      if (shadow_) {
        shadow_->show();
        shadow_->stackUnder(this);
      }
      // Once an animation exists, or a dismissal has begun, showing the view again does not start
      // another entry.
      if (!animation_ && !dismissing_) startEntry();
      break;
    case QEvent::Hide:
      if (shadow_) shadow_->hide();
      break;
    case QEvent::Move:
    case QEvent::Resize:
      if (shadow_) static_cast<ToastShadow*>(shadow_.data())->follow(geometry());
      // A move from outside during an animation does not become the resting place: the next step
      // computes y from restingY_ again, while the new x is kept.
      if (!placing_ && event->type() == QEvent::Move && animation_ &&
          animation_->state() == QAbstractAnimation::Running) {
        break;
      }
      // applyProgress sets placing_ around its own moves, so the slide's offsets are not mistaken
      // for the resting place.
      if (!placing_) restingY_ = y();
      break;
    case QEvent::ZOrderChange:
      if (shadow_) shadow_->stackUnder(this);
      break;
    default:
      break;
  }
  return QWidget::event(event);
}

void ToastView::startEntry() {
  // Read before the first step moves the card, since the slide is measured from here.
  restingY_ = y();
  QAccessibleEvent alert(this, QAccessible::Alert);
  QAccessible::updateAccessibility(&alert);
  timer_->start();
  if (entryMs_ == 0) {
    applyProgress(1.0);
    return;
  }
  animateProgress(0.0, 1.0, entryMs_, easeOutCubicCurve());
  // Applied before the start, so that the card is already transparent and raised when it is first
  // painted.
  applyProgress(0.0);
  animation_->start();
}

// Prepares the animation without starting it, so that the caller can connect to it first. The
// pointer to an earlier animation is overwritten, so dismiss stops that one beforehand.
void ToastView::animateProgress(double from, double to, int durationMs, const QEasingCurve& curve) {
  animation_ = new QVariantAnimation(this);
  animation_->setEasingCurve(curve);
  animation_->setDuration(durationMs);
  animation_->setStartValue(from);
  animation_->setEndValue(to);
  connect(animation_, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& value) { applyProgress(value.toDouble()); });
}

// Draws one state of the slide and fade: 0 is transparent and raised, 1 is opaque and at rest. The
// shadow's strength follows the same value.
void ToastView::applyProgress(double progress) {
  if (progress >= 1.0) {
    if (opacity_) {
      // Removing the effect makes Qt delete it, so the pointer is cleared and the next fade
      // creates a new one.
      setGraphicsEffect(nullptr);
      opacity_ = nullptr;
    }
  } else {
    if (!opacity_) {
      opacity_ = new QGraphicsOpacityEffect(this);
      setGraphicsEffect(opacity_);
    }
    opacity_->setOpacity(progress);
  }
  if (shadow_) static_cast<ToastShadow*>(shadow_.data())->setStrength(progress);
  placing_ = true;
  // The offset is the remaining share of 32 % of the height: a card 100 px high is 32 px above its
  // place at 0, 16 at 0.5 and on it at 1.
  move(x(), restingY_ - static_cast<int>(std::lround((1.0 - progress) * kSlideShare * height())));
  placing_ = false;
}

void ToastView::dismiss() {
  // The timer, the buttons and hideToast can all arrive here; only the first call counts.
  if (dismissing_) return;
  dismissing_ = true;
  timer_->stop();
  QPointer<ToastView> self(this);
  auto finish = [self] {
    if (!self) return;
    // Only a view still in its overlay reports; a replaced toast was already taken out.
    if (self->parentWidget() && !self->isHidden() && self->onDismissed_) self->onDismissed_();
  };
  if (animation_) animation_->stop();
  // With animations disabled the report is made within this call, so the view may already be taken
  // out of its overlay when dismiss returns.
  if (exitMs_ == 0) {
    finish();
    return;
  }
  animateProgress(1.0, 0.0, exitMs_, easeInCubicCurve());
  // Connected to the exit animation alone, so the end of the entry does not remove the card.
  connect(animation_, &QVariantAnimation::finished, this, finish);
  animation_->start();
}

}  // namespace zota

#include "moc_toast.cpp"
