/*
 * Shows the radar's mails through two nested stacks: the outer one switches between a lone spinner
 * and the column, the inner one between the rows and the empty text. renderNow alone chooses among
 * them, and it runs after construction, on a new controller, on each change signal and on a new
 * look. Pulls and taps start the coroutines refresh and openItem, which outlive a single event and
 * therefore check that the widget still exists before they report a failure.
 */
#include "app/mail/screens/mailbox/radar_mail_list.h"

#include "app/mail/access/mail_exception.h"
#include "app/mail/radar/mail_radar_controller.h"
#include "app/ui/kit/loading_bar.h"
#include "app/ui/kit/progress_spinner.h"
#include "app/ui/kit/pull_to_refresh_area.h"
#include "app/ui/state/alive_guard.h"
#include "app/ui/text/translated_text.h"
#include "app/ui/theme/app_theme.h"

#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace zota {

// Builds the widgets once; later renders only switch and fill them. The order of the addWidget
// calls fixes the indexes that renderNow uses: the column is 1 in stack_, the rows are 0 and the
// empty page 1 in listStack_.
RadarMailList::RadarMailList(RadarMailListInputs inputs, QWidget* parent) : QWidget(parent), inputs_(std::move(inputs)) {
  setObjectName(QStringLiteral("mail-radar-list"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  stack_ = new QStackedWidget(this);
  outer->addWidget(stack_);

  spinnerPage_ = new QWidget(stack_);
  auto* centre = new QVBoxLayout(spinnerPage_);
  auto* spinner = new ProgressSpinner(20, spinnerPage_);
  spinner->setObjectName(QStringLiteral("mail-radar-spinner"));
  centre->addStretch(1);
  centre->addWidget(spinner, 0, Qt::AlignCenter);
  centre->addStretch(1);
  stack_->addWidget(spinnerPage_);

  auto* column = new QWidget(stack_);
  column->setObjectName(QStringLiteral("mail-radar-column"));
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  bar_ = new LoadingBar(column, 1);
  bar_->setObjectName(QStringLiteral("mail-radar-loading-bar"));
  layout->addWidget(bar_);
  error_ = new TranslatedText(column);
  error_->setObjectName(QStringLiteral("mail-radar-error"));
  error_->setWordWrap(true);
  error_->setContentsMargins(16, 8, 16, 8);
  error_->hide();
  layout->addWidget(error_);

  listStack_ = new QStackedWidget(column);
  // Taps outside selection mode open the item; the rest is the mail list's own behaviour.
  MailMessageListCallbacks callbacks = inputs_.callbacks;
  QPointer<RadarMailList> self(this);
  // The page's own handler is kept here because callbacks.tapped is overwritten next; selection
  // mode still goes to it.
  const auto selectionTap = inputs_.callbacks.tapped;
  callbacks.tapped = [self, selectionTap](const MailMessageSummary& summary) {
    if (!self) return;
    if (self->look_.selectionMode) {
      if (selectionTap) selectionTap(summary);
      return;
    }
    // A row carries only a summary, so the item is found again by key among the listed ones. The
    // first match wins, and a mail that has left the list since opens nothing.
    const QString key = mailMessageKey(summary);
    for (const MailRadarItem& item : self->listed_) {
      if (mailMessageKey(summaryFromRadarItem(item)) != key) continue;
      // openItem copies the item into its own frame, so a render that clears listed_ meanwhile
      // cannot pull it away. The return ends the loop before the possibly changed list is touched
      // again. Nobody awaits the task, which is why openItem catches its own failures.
      self->openItem(item);
      return;
    }
  };
  callbacks.loadMore = nullptr;
  list_ = new MailMessageList(MailMessageList::Kind::narrow, inputs_.photos, callbacks, listStack_);
  list_->setObjectName(QStringLiteral("mail-radar-scroll"));
  listStack_->addWidget(new PullToRefreshArea([self]() -> QCoro::Task<void> {
    if (self) return self->refresh();
    // An already finished task for a pull that comes after the list is gone. The inner lambda
    // captures nothing, so its coroutine depends on no closure that may have died.
    return []() -> QCoro::Task<void> { co_return; }();
  }, list_));

  auto* emptyScroll = new QScrollArea;
  emptyScroll->setObjectName(QStringLiteral("mail-radar-empty"));
  emptyScroll->setWidgetResizable(true);
  emptyScroll->setFrameShape(QFrame::NoFrame);
  emptyScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  emptyScroll->viewport()->setAutoFillBackground(false);
  emptyPage_ = new QWidget;
  auto* emptyLayout = new QVBoxLayout(emptyPage_);
  emptyText_ = new TranslatedText(QStringLiteral("暂无雷达邮件"), emptyPage_);
  emptyText_->setObjectName(QStringLiteral("mail-radar-empty-text"));
  emptyText_->setAlignment(Qt::AlignCenter);
  emptyLayout->addStretch(1);
  emptyLayout->addWidget(emptyText_);
  emptyLayout->addStretch(1);
  emptyScroll->setWidget(emptyPage_);
  // The empty page has its own pull area, so a refresh can be started without any rows.
  listStack_->addWidget(new PullToRefreshArea([self]() -> QCoro::Task<void> {
    if (self) return self->refresh();
    return []() -> QCoro::Task<void> { co_return; }();
  }, emptyScroll));
  layout->addWidget(listStack_, 1);
  stack_->addWidget(column);
  renderNow();
}

// Qt would cut this connection only in the QObject destructor, after the members that renderNow
// uses are gone.
RadarMailList::~RadarMailList() { QObject::disconnect(controllerConnection_); }

// Null is accepted and leads back to the spinner. The old controller is disconnected before the
// assignment, which may release its last reference.
void RadarMailList::setController(std::shared_ptr<MailRadarController> controller) {
  if (controller == controller_) return;
  QObject::disconnect(controllerConnection_);
  controller_ = std::move(controller);
  if (controller_)
    controllerConnection_ = connect(controller_.get(), &MailRadarController::changed, this, [this] { renderNow(); });
  renderNow();
}

void RadarMailList::render(const MailMessageListLook& look) {
  look_ = look;
  renderNow();
}

bool RadarMailList::showsSpinnerAlone() const { return stack_->currentWidget() == spinnerPage_; }

bool RadarMailList::showsEmptyText() const {
  // isVisibleTo looks at the text's own hidden state up to emptyPage_, so the answer does not
  // depend on the window being shown.
  return !showsSpinnerAlone() && listStack_->currentIndex() == 1 && emptyText_->isVisibleTo(emptyPage_);
}

void RadarMailList::renderNow() {
  const AppThemeTokens t = appThemeTokensOf(this);
  setStyleSheet(QStringLiteral("#mail-radar-list, #mail-radar-column { background: %1; }").arg(t.surface.name()));
  const MailRadarController* controller = controller_ && !controller_->isDisposed() ? controller_.get() : nullptr;
  const QList<MailRadarItem> inLookback = controller ? controller->radarItemsInLookback() : QList<MailRadarItem>();
  // A missing or disposed controller counts as a first load. A load with items already in the
  // lookback keeps the column, so the rows do not flash away.
  if (!controller || (controller->isLoading() && inLookback.isEmpty())) {
    listed_.clear();
    stack_->setCurrentWidget(spinnerPage_);
    return;
  }
  stack_->setCurrentIndex(1);
  listed_.clear();
  // With the radar disabled listed_ stays empty even if the lookback has items. Without a filter
  // every item is listed; with 5 items and a filter that accepts 2, there are 2 rows.
  if (controller->radarEnabled())
    for (const MailRadarItem& item : inLookback)
      if (!inputs_.filter || inputs_.filter(item)) listed_ << item;
  const bool busy = controller->isRefreshRunning() || controller->isLoading();
  bar_->setColor(t.primary);
  bar_->setLoading(busy && !listed_.isEmpty());
  if (controller->statusText()) {
    error_->setSourceText(*controller->statusText());
    error_->setStyleSheet(QStringLiteral("color: %1; font-size: 13px;").arg(t.dangerForeground.name()));
    error_->show();
  } else {
    error_->hide();
  }
  const AppThemeTokens tokens = t;
  QList<MailMessageSummary> rows;
  rows.reserve(listed_.size());
  for (const MailRadarItem& item : listed_) rows << buildRadarRow(item, tokens, false).summary;
  // Works on a copy, so the page's look stays as it was handed in while the radar items match this
  // listing.
  MailMessageListLook look = look_;
  look.radarItems = radarItemsByKey(listed_);
  // Called for an empty list too, so no old rows remain behind the empty page.
  list_->setRows(std::move(rows), false, look);
  if (!listed_.isEmpty()) {
    listStack_->setCurrentIndex(0);
    return;
  }
  listStack_->setCurrentIndex(1);
  // Hidden during a refresh, whose result may still bring mails.
  emptyText_->setVisible(!controller->isRefreshRunning());
  emptyText_->setStyleSheet(QStringLiteral("color: %1; font-size: 15px;").arg(t.textTertiary.name()));
}

QCoro::Task<void> RadarMailList::refresh() {
  // The local reference keeps this controller alive across both awaits, even if setController
  // swaps it meanwhile. If the reload throws, the forced refresh is not started.
  const std::shared_ptr<MailRadarController> controller = controller_;
  if (!controller || controller->isDisposed()) co_return;
  QPointer<RadarMailList> self(this);
  try {
    QCoro::Task<void> reloading = controller->refreshRadarSeenStates();
    co_await std::move(reloading);
    QCoro::Task<void> refreshing = controller->forceRadarRefresh();
    co_await std::move(refreshing);
  } catch (...) {
    if (self && self->inputs_.warn) self->inputs_.warn(mailFailureText(std::current_exception()));
  }
}

QCoro::Task<void> RadarMailList::openItem(MailRadarItem item) {
  if (!inputs_.open) co_return;
  QPointer<RadarMailList> self(this);
  try {
    // The handler is called inside the try, so an exception thrown before it returns a task is
    // reported like one from the await.
    QCoro::Task<void> opening = inputs_.open(std::move(item));
    co_await std::move(opening);
  } catch (...) {
    if (self && self->inputs_.warn) self->inputs_.warn(mailFailureText(std::current_exception()));
  }
}

}  // namespace zota

#include "moc_radar_mail_list.cpp"
