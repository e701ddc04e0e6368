/*
 * Shows messages in a list view whose delegate paints the rows directly, in a narrow look with
 * swipe cells or in a desktop look. The page pushes rows and look together through setRows(), and
 * the model compares message keys to choose between a reset and a repaint. Mouse events are sorted
 * into tap, long press, vertical move and sideways swipe, and the results leave through optional
 * callbacks. Swipe offsets are stored by message key, so they stay with a message when its row
 * number changes; dragging, animation and painting all share them.
 */
#include "app/mail/screens/mailbox/mail_message_list.h"

#include "app/mail/screens/mailbox/mail_sender_avatar.h"
#include "app/mail/screens/mailbox/mailbox_layout.h"
#include "app/ui/kit/progress_spinner.h"
#include "app/ui/kit/zota_button.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_accessibility_features.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/theme/motion_curves.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QVariantAnimation>

namespace zota {
namespace {

// Used for the last row's size hint and for the widget laid over it; the two must agree for the
// widget to fill its row.
constexpr int kFooterHeight = 48;
// A move of 8 pixels still counts as a press; from 9 on it can become a swipe or a vertical move.
constexpr int kDragSlop = 8;

// Keeps no row data of its own and asks the list at each paint, so a changed look needs no more
// than a repaint of the viewport.
class MailRowDelegate : public QStyledItemDelegate {
 public:
  explicit MailRowDelegate(MailMessageList* list) : QStyledItemDelegate(list), list_(list) {}

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    if (index.data(MailMessageListModel::FooterRole).toBool()) return {option.rect.width(), kFooterHeight};
    return {option.rect.width(),
            list_->kind() == MailMessageList::Kind::narrow ? kMailListRowHeight : kMailDesktopRowHeight};
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // The footer row stays blank, because a real widget with the button and spinner is placed over
    // it.
    if (index.data(MailMessageListModel::FooterRole).toBool()) return;
    const auto& rows = list_->rowsModel()->rows();
    if (index.row() >= rows.size()) return;
    const MailMessageSummary& summary = rows[index.row()];
    const MailRowPaintContext context = list_->paintContext();
    if (list_->kind() == MailMessageList::Kind::narrow)
      paintMailListRow(*painter, option.rect, summary, list_->listRowLook(summary), context);
    else
      paintMailDesktopRow(*painter, option.rect, summary, list_->desktopRowLook(summary), context);
  }

 private:
  MailMessageList* list_;
};

}  // namespace

// ---- model ----

void MailMessageListModel::setRows(QList<MailMessageSummary> rows, bool footer) {
  // The page renders on every change of its state: an unchanged list costs one comparison.
  if (footer == footer_ && rows == rows_) return;
  // keys_ runs parallel to rows_, with the same length and order, and rows are found again by key
  // after an update.
  QStringList keys;
  keys.reserve(rows.size());
  for (const MailMessageSummary& row : rows) keys << mailMessageKey(row);
  // The same messages in the same order need no reset. A changed subject in [a, b] gives one
  // dataChanged for rows 0 to 1, while [a, b] becoming [a, b, c] goes on to the reset below.
  if (keys == keys_ && footer == footer_) {
    // Compared before the move below, which leaves rows without a dependable value.
    const bool changed = rows != rows_;
    rows_ = std::move(rows);
    if (changed && !rows_.isEmpty()) emit dataChanged(index(0), index(int(rows_.size()) - 1));
    return;
  }
  // rowCount() and data() read all three fields, so they may change only between the begin and end
  // calls.
  beginResetModel();
  rows_ = std::move(rows);
  keys_ = std::move(keys);
  footer_ = footer;
  endResetModel();
}

// The footer counts as one more row: 20 messages with a footer give 21 rows, and the footer's
// index is 20, the number of messages. data() and placeFooter() build on that.
int MailMessageListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(rows_.size()) + (footer_ ? 1 : 0);
}

QVariant MailMessageListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const bool isFooter = index.row() >= rows_.size();
  // Answered before the footer leaves with an empty value, since this role is asked of messages
  // and footer alike.
  if (role == FooterRole) return isFooter;
  if (isFooter) return {};
  const MailMessageSummary& row = rows_[index.row()];
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
      return row.subject;
    case KeyRole:
      return keys_[index.row()];
    default:
      return {};
  }
}

// ---- list ----

MailMessageList::MailMessageList(Kind kind, MailAvatarPhotos* photos, MailMessageListCallbacks callbacks,
                                 QWidget* parent)
    : QListView(parent), kind_(kind), photos_(photos), callbacks_(std::move(callbacks)),
      model_(new MailMessageListModel(this)) {
  setObjectName(kind == Kind::narrow ? QStringLiteral("mail-compact-message-list")
                                     : QStringLiteral("mail-desktop-message-list"));
  setModel(model_);
  setItemDelegate(new MailRowDelegate(this));
  // The footer row has its own height, so the view must ask for each row's size.
  setUniformItemSizes(false);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  verticalScrollBar()->setSingleStep(24);
  // Selected messages come from the look's key set and are painted by the delegate; the view's own
  // selection is not used.
  setSelectionMode(QAbstractItemView::NoSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setMouseTracking(false);
  viewport()->setAutoFillBackground(false);
  setAutoFillBackground(false);
  longPress_.setSingleShot(true);
  longPress_.setInterval(500);
  connect(&longPress_, &QTimer::timeout, this, [this] {
    // The half second may end after the press has turned into something else, so the gesture is
    // tested again.
    if (!pressKey_ || dragging_ || look_.busy) return;
    // The rows may have been replaced while the button was held; the key finds the message's
    // present row, or none.
    const int row = model_->rowOfKey(*pressKey_);
    if (row < 0) return;
    // Tells the coming release that this press is used up, so it does not count as a tap too.
    longPressFired_ = true;
    if (callbacks_.longPressed) callbacks_.longPressed(model_->rows()[row]);
  });
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
    if (callbacks_.scrolled) callbacks_.scrolled(value, verticalScrollBar()->maximum());
  });
  // Rows are painted, not built from widgets, so a changed photo shows only after a repaint.
  if (photos_) connect(photos_, &MailAvatarPhotos::changed, viewport(), [this] { viewport()->update(); });

  footer_ = new QWidget;
  footer_->setObjectName(QStringLiteral("mail-load-more-footer"));
  footer_->setFixedHeight(kFooterHeight);
  auto* footerLayout = new QHBoxLayout(footer_);
  footerLayout->setContentsMargins(0, 0, 0, 0);
  auto* more = new ZotaButton(ZotaButtonStyle::text, QStringLiteral("加载更多"), [this] {
    if (callbacks_.loadMore) callbacks_.loadMore();
  });
  more->setObjectName(QStringLiteral("mail-load-more"));
  auto* spinnerBox = new QWidget;
  spinnerBox->setObjectName(QStringLiteral("mail-load-more-spinner"));
  spinnerBox->setFixedSize(48, 48);
  auto* spinnerLayout = new QHBoxLayout(spinnerBox);
  // Margins of 14 on both sides of the 48 pixel box leave 20, the size of the spinner.
  spinnerLayout->setContentsMargins(14, 14, 14, 14);
  spinnerLayout->addWidget(new ProgressSpinner(20));
  footerLayout->addStretch();
  footerLayout->addWidget(more);
  footerLayout->addWidget(spinnerBox);
  footerLayout->addStretch();
  // A child of the viewport, because visualRect() answers in the viewport's coordinates; the
  // viewport owns it from here on.
  footer_->setParent(viewport());
  footer_->hide();
}

MailRowPaintContext MailMessageList::paintContext() const {
  MailRowPaintContext context;
  context.tokens = appThemeTokensOf(this);
  context.baseFont = font();
  const AppText text = appTextOf(this);
  // The text settings are captured by value, so the function does not depend on this widget.
  context.translate = [text](const QString& source) { return translateAppText(text, source); };
  context.photos = photos_;
  context.highContrast = appAccessibilityFeaturesOf(this).highContrast;
  return context;
}

MailListRowLook MailMessageList::listRowLook(const MailMessageSummary& summary) const {
  MailListRowLook look;
  const QString key = mailMessageKey(summary);
  look.timeLabel = callbacks_.timeLabel ? callbacks_.timeLabel(summary) : QString();
  look.selectionMode = look_.selectionMode;
  look.selected = look_.selectedKeys.contains(key);
  look.busy = look_.busy;
  // Selection mode shows a row closed whatever offset is still stored for it.
  look.swipeOffset = look_.selectionMode ? 0 : offsets_.value(key, 0);
  // Offsets are negative when a row has moved left. The cells are only asked for then, as nothing
  // of them shows at 0.
  if (look.swipeOffset < 0 && callbacks_.swipeCells) look.cells = callbacks_.swipeCells(summary);
  if (look_.radarItems) {
    // A message without an entry keeps the default tags and subject colour.
    const auto found = look_.radarItems->constFind(key);
    if (found != look_.radarItems->cend()) {
      const MailRadarRow row = buildRadarRow(*found, appThemeTokensOf(this), appAccessibilityFeaturesOf(this).highContrast);
      look.tags = row.tags;
      look.subjectColor = row.subjectColor;
    }
  }
  return look;
}

MailDesktopRowLook MailMessageList::desktopRowLook(const MailMessageSummary& summary) const {
  MailDesktopRowLook look;
  look.timeLabel = callbacks_.timeLabel ? callbacks_.timeLabel(summary) : QString();
  look.highlighted = look_.highlightedKey && *look_.highlightedKey == mailMessageKey(summary);
  // The same comparison makes mouseReleaseEvent() ignore a click on the message that is already
  // being opened.
  look.opening = look_.openingUid && *look_.openingUid == summary.uid;
  if (look_.radarItems) {
    const auto found = look_.radarItems->constFind(mailMessageKey(summary));
    if (found != look_.radarItems->cend())
      look.radar = radarLineOf(*found, appThemeTokensOf(this), appAccessibilityFeaturesOf(this).highContrast);
  }
  return look;
}

void MailMessageList::setRows(QList<MailMessageSummary> rows, bool hasMore, const MailMessageListLook& look) {
  // Worked out before look_ is replaced, as only the step into selection mode closes the swipes.
  const bool enteringSelection = look.selectionMode && !look_.selectionMode;
  // The new look is in place before the model reports changes, so a paint caused by them already
  // uses it.
  look_ = look;
  if (enteringSelection) closeAllSwipes();
  model_->setRows(std::move(rows), hasMore);
  // Offsets of rows that left the list go at once.
  for (const QString& key : offsets_.keys())
    if (model_->rowOfKey(key) < 0) closeSwipe(key, false);
  // Comes after the model's update, because it asks the model for the footer and its row.
  renderFooter();
  // The model stays silent when the rows are equal, so a change of the look alone needs this
  // repaint.
  viewport()->update();
}

void MailMessageList::renderFooter() {
  footerShown_ = model_->hasFooter();
  if (footerShown_) {
    // Button and spinner share the footer, and one of them shows at a time.
    footer_->findChild<ZotaButton*>(QStringLiteral("mail-load-more"))->setVisible(!look_.loadingMore);
    footer_->findChild<QWidget*>(QStringLiteral("mail-load-more-spinner"))->setVisible(look_.loadingMore);
  }
  placeFooter();
}

void MailMessageList::placeFooter() {
  if (!footerShown_) {
    footer_->hide();
    return;
  }
  // The footer's row number equals the number of messages.
  const QRect rect = visualRect(model_->index(int(model_->rows().size())));
  // The widget does not scroll by itself, so it is hidden while its row is out of view and placed
  // anew after each scroll or resize.
  if (!rect.isValid() || !rect.intersects(viewport()->rect())) {
    footer_->hide();
    return;
  }
  footer_->setGeometry(rect);
  footer_->show();
}

void MailMessageList::scrollContentsBy(int dx, int dy) {
  // The base class goes first, since visualRect() depends on the scroll position it sets.
  QListView::scrollContentsBy(dx, dy);
  if (dy != 0) closeAllSwipes();
  placeFooter();
}

void MailMessageList::resizeEvent(QResizeEvent* event) {
  QListView::resizeEvent(event);
  placeFooter();
}

void MailMessageList::changeEvent(QEvent* event) {
  QListView::changeEvent(event);
  // Theme colours and translations are read while painting, so the rows pick them up with a
  // repaint.
  if (event->type() == QEvent::StyleChange || event->type() == QEvent::LanguageChange) viewport()->update();
}

bool MailMessageList::reducedMotion() const { return appAccessibilityFeaturesOf(this).disableAnimations; }

// ---- swipes ----

int MailMessageList::swipeWidth(const QString& key) const {
  const int row = model_->rowOfKey(key);
  // An unknown key or a missing callback gives width 0, which canSwipe() takes as nothing to open.
  if (row < 0 || !callbacks_.swipeCells) return 0;
  return int(callbacks_.swipeCells(model_->rows()[row]).size()) * kMailSwipeCellWidth;
}

// Asked at each stage of a swipe, because setRows() may bring selection mode or the busy state in
// the middle of a drag.
bool MailMessageList::canSwipe(const QString& key) const {
  return kind_ == Kind::narrow && !look_.selectionMode && !look_.busy && swipeWidth(key) > 0;
}

void MailMessageList::beginSwipe(const QString& key) {
  if (!canSwipe(key)) return;
  // Taking hold of the row again withdraws a cell action that was waiting for it to close.
  if (pendingAction_ && pendingAction_->key == key) pendingAction_.reset();
  // Otherwise the animation and the drag would both write the row's offset.
  if (QVariantAnimation* running = animations_.value(key)) running->stop();
  // The page hears first which row is open and can tell other lists. The direct call after it
  // closes the other rows here even when no callback is set.
  if (callbacks_.openKeyClaimed) callbacks_.openKeyClaimed(key);
  followOpenKey(key);
}

void MailMessageList::dragSwipe(const QString& key, qreal dx) {
  if (!canSwipe(key)) return;
  // The offset stays between the full cell width to the left and 0. With a width of 160, a row at
  // -150 dragged by -30 stops at -160, and one dragged by +200 stops at 0.
  setOffset(key, std::clamp<qreal>(swipeOffset(key) + dx, -swipeWidth(key), 0));
}

void MailMessageList::endSwipe(const QString& key, qreal velocity) {
  if (!canSwipe(key)) return;
  const qreal target = mailSwipeSettleOffset(swipeOffset(key), velocity, swipeWidth(key));
  // A row that settles at 0 goes through closeSwipe(), which also gives up the open key;
  // animateTo() alone would not.
  if (target == 0)
    closeSwipe(key);
  else
    animateTo(key, target);
}

void MailMessageList::closeSwipe(const QString& key, bool animated) {
  if (animated && swipeOffset(key) != 0)
    animateTo(key, 0);
  else
    setOffset(key, 0);
  // The notifier is cleared through the page, which then tells every list.
  if (callbacks_.openKeyClaimed && openKey_ == key) callbacks_.openKeyClaimed(std::nullopt);
}

void MailMessageList::closeAllSwipes() {
  // keys() returns a copy, so closeSwipe() may remove entries from offsets_ during the loop.
  for (const QString& key : offsets_.keys()) closeSwipe(key, false);
}

void MailMessageList::followOpenKey(const std::optional<QString>& key) {
  // Set before the loop: closeSwipe() reports to the page only for the row named here, so the rows
  // closed below cause no new call back to the page.
  openKey_ = key;
  for (const QString& open : offsets_.keys())
    if (!key || open != *key) closeSwipe(open);
}

bool MailMessageList::isSwipeAnimating(const QString& key) const {
  const QVariantAnimation* animation = animations_.value(key);
  return animation && animation->state() == QAbstractAnimation::Running;
}

void MailMessageList::setOffset(const QString& key, qreal offset) {
  // Zero is never stored, so the keys of offsets_ are exactly the rows that stand open or are
  // moving.
  if (offset == 0) {
    // Nothing was stored, so nothing on screen changes and the repaint is left out.
    if (!offsets_.remove(key)) return;
  } else {
    offsets_.insert(key, offset);
  }
  repaintKey(key);
}

void MailMessageList::animateTo(const QString& key, qreal target) {
  // A reference into the map: the first use for a key creates its animation, and later ones reuse
  // it with its connections.
  QVariantAnimation*& animation = animations_[key];
  if (!animation) {
    animation = new QVariantAnimation(this);
    animation->setDuration(180);
    animation->setEasingCurve(easeOutCubicCurve());
    connect(animation, &QVariantAnimation::valueChanged, this,
            [this, key](const QVariant& value) { setOffset(key, value.toReal()); });
    connect(animation, &QAbstractAnimation::finished, this, [this, key] {
      // This also runs after an opening or a close without a chosen cell; the action needs its own
      // key and a row fully back at 0.
      if (!pendingAction_ || pendingAction_->key != key || swipeOffset(key) != 0) return;
      // Taken out before the callback runs, so the action cannot fire twice and a new one may be
      // set meanwhile.
      const PendingAction action = *std::exchange(pendingAction_, std::nullopt);
      if (callbacks_.swipeCellChosen) callbacks_.swipeCellChosen(action.summary, action.cell);
    });
  }
  animation->stop();
  // Without motion the offset jumps and no finished signal follows, which is why
  // mouseReleaseEvent() looks for a running animation before it leaves an action waiting.
  if (reducedMotion()) {
    setOffset(key, target);
    return;
  }
  // Starting from the present offset lets a row turn round halfway without a jump.
  animation->setStartValue(swipeOffset(key));
  animation->setEndValue(target);
  animation->start();
}

void MailMessageList::repaintKey(const QString& key) {
  const int row = model_->rowOfKey(key);
  if (row >= 0) viewport()->update(visualRect(model_->index(row)));
}

std::optional<MailMessageSummary> MailMessageList::summaryAt(const QPoint& point) const {
  const QModelIndex index = indexAt(point);
  // The footer row has a valid index but no message.
  if (!index.isValid() || index.row() >= model_->rows().size()) return std::nullopt;
  return model_->rows()[index.row()];
}

// ---- gestures ----

void MailMessageList::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QListView::mousePressEvent(event);
  const std::optional<MailMessageSummary> summary = summaryAt(event->position().toPoint());
  // A press beside the messages leaves no key, and its moves and release then go to the base
  // class.
  pressKey_ = summary ? std::optional(mailMessageKey(*summary)) : std::nullopt;
  pressPoint_ = lastPoint_ = event->position().toPoint();
  dragging_ = verticalMove_ = longPressFired_ = false;
  velocity_ = 0;
  // Started at the press, so the first drag step has a time to be measured against.
  moveClock_.start();
  if (pressKey_ && kind_ == Kind::narrow && !look_.busy) longPress_.start();
  event->accept();
}

void MailMessageList::mouseMoveEvent(QMouseEvent* event) {
  if (!pressKey_) return QListView::mouseMoveEvent(event);
  const QPoint point = event->position().toPoint();
  const QPoint moved = point - pressPoint_;
  if (!dragging_ && !verticalMove_) {
    // The direction is decided once per press. A move of (10, 4) starts a swipe, (4, 10) and (10,
    // 12) count as vertical, and (10, 4) on a row that cannot swipe is neither, so its release is
    // still a tap.
    if (std::abs(moved.x()) > kDragSlop && std::abs(moved.x()) > std::abs(moved.y()) && canSwipe(*pressKey_)) {
      dragging_ = true;
      longPress_.stop();
      beginSwipe(*pressKey_);
    } else if (std::abs(moved.y()) > kDragSlop) {
      verticalMove_ = true;
      longPress_.stop();
    }
  }
  if (dragging_) {
    // At least 1 ms, as two events in the same millisecond would otherwise divide by zero.
    const qint64 elapsed = std::max<qint64>(1, moveClock_.restart());
    const qreal dx = point.x() - lastPoint_.x();
    // Pixels per second from the latest step alone: 12 pixels in 16 ms give 750.
    velocity_ = dx * 1000.0 / qreal(elapsed);
    dragSwipe(*pressKey_, dx);
  }
  // Followed before a drag begins as well, so the row starts with the latest step instead of
  // jumping by the whole distance from the press.
  lastPoint_ = point;
  event->accept();
}

void MailMessageList::mouseReleaseEvent(QMouseEvent* event) {
  longPress_.stop();
  if (!pressKey_) return QListView::mouseReleaseEvent(event);
  // The press ends here, before any callback can run.
  const QString key = *std::exchange(pressKey_, std::nullopt);
  event->accept();
  if (dragging_) {
    // A pause before letting go is a slow release.
    const qreal velocity = moveClock_.elapsed() > 100 ? 0 : velocity_;
    dragging_ = false;
    endSwipe(key, velocity);
    return;
  }
  if (verticalMove_ || longPressFired_) return;
  // Looked up by key again, since the row may have moved or left during the press.
  const int row = model_->rowOfKey(key);
  if (row < 0) return;
  // A copy, because the callbacks may replace the model's rows while the summary is still in use.
  const MailMessageSummary summary = model_->rows()[row];
  if (kind_ == Kind::desktop) {
    if (look_.openingUid && *look_.openingUid == summary.uid) return;
    if (callbacks_.tapped) callbacks_.tapped(summary);
    return;
  }
  if (look_.busy) return;
  // A tap on an open row never opens the message: it chooses a cell or just closes the row.
  if (swipeOffset(key) < 0) {
    const QRect rect = visualRect(model_->index(row));
    // Dividing the full width by the cell width gives back the number of cells.
    const QList<QRect> cells = mailSwipeCellRects(rect, swipeWidth(key) / kMailSwipeCellWidth);
    const QPoint point = event->position().toPoint();
    // Read before closeSwipe() changes the offset. A row at -100 of 160 is not fully open, so a
    // tap on it only closes it.
    const bool fullyOpen = swipeOffset(key) <= -swipeWidth(key);
    int cell = -1;
    for (qsizetype i = 0; i < cells.size(); ++i)
      if (fullyOpen && cells[i].contains(point)) cell = int(i);
    closeSwipe(key);
    if (cell < 0 || !callbacks_.swipeCellChosen) return;
    // The action runs once the row has closed; a new drag of the row drops it.
    QVariantAnimation* closing = animations_.value(key);
    // With no animation under way the finished signal will not come, so the action runs at once.
    if (!closing || closing->state() != QAbstractAnimation::Running) {
      callbacks_.swipeCellChosen(summary, cell);
      return;
    }
    // Held by value until the animation's finished handler finds the row at 0.
    pendingAction_ = PendingAction{key, summary, cell};
    return;
  }
  // Selection mode ends up here too; what a tap means then is left to the callback.
  if (callbacks_.tapped) callbacks_.tapped(summary);
}

}  // namespace zota

#include "moc_mail_message_list.cpp"
