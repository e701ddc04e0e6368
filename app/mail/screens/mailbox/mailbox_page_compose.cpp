// MailboxPageState's compose pane: the compose page embedded in the reading area or pushed.
#include "app/mail/screens/mailbox/mailbox_page_state.h"

#include "app/base/async_latch.h"
#include "app/ui/state/alive_guard.h"

#include <QPointer>
#include <QWidget>

namespace zota {

QCoro::Task<void> MailboxPageState::openCompose(MailComposeOpening opening) {
  if (composeOpening_ || isDisposed()) co_return;
  AliveGuard alive(this);
  composeOpening_ = true;
  // Cleared however this ends; the pane's own wait happens after it was cleared.
  struct OpeningReset {
    QPointer<MailboxPageState> state;
    ~OpeningReset() {
      if (state) state->composeOpening_ = false;
    }
  } reset{this};
  if (composePane_.page) {
    QCoro::Task<void> asking = confirmComposePaneExit();
    co_await std::move(asking);
    if (!alive || composePane_.page) co_return;
  }
  const int width = host().pageWidth();
  if (width < kWideWidth || !inputs_.buildComposePane) {
    composeOpening_ = false;
    if (!inputs_.openCompose) co_return;
    QCoro::Task<void> pushing = inputs_.openCompose(std::move(opening));
    co_await std::move(pushing);
    co_return;
  }
  auto closed = std::make_shared<detail::AsyncLatch>();
  const QString key = QStringLiteral("mail-compose-pane-%1").arg(++composeKeys_);
  QPointer<MailboxPageState> self(this);
  // The page closes itself (sent, saved, discarded) or the account went: the pane goes, once.
  const auto closePane = [self, key, closed] {
    if (self && self->composeKey_ == key && self->composePane_.page) {
      QWidget* page = std::exchange(self->composePane_, {}).page;
      self->composeKey_.clear();
      self->closeComposePane_ = nullptr;
      self->composeClosed_.reset();
      page->hide();
      page->deleteLater();
      self->notifyChanged();
      self->notifySelectionMode();
    }
    if (!closed->isOpen()) closed->open();
  };
  MailComposePane pane = inputs_.buildComposePane(std::move(opening), MailComposeEmbedding{key, closePane});
  if (!pane.page) co_return;
  pane.page->setObjectName(key);
  composePane_ = std::move(pane);
  composeKey_ = key;
  composeClosed_ = closed;
  setComposePane(closePane);
  notifyChanged();
  composeOpening_ = false;
  co_await closed->wait();
}

QCoro::Task<void> MailboxPageState::confirmComposePaneExit() {
  if (!composePane_.page || !composePane_.confirmExit) co_return;
  QCoro::Task<void> asking = composePane_.confirmExit();
  co_await std::move(asking);
}

void MailboxPageState::closeComposePaneAtDisposal() {
  // A page never placed in a view has no parent to delete it.
  if (composePane_.page && !composePane_.page->parent()) delete composePane_.page;
  composePane_ = {};
  if (composeClosed_ && !composeClosed_->isOpen()) composeClosed_->open();
  composeClosed_.reset();
}

}  // namespace zota
