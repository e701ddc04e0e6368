/*
 * Chooses the page from two facts: whether the restore has ended and whether the session is signed
 * in. Session signals, the first finished restore and a change of controller lead to rebuild,
 * which swaps the page only when the wanted branch differs from the current one. A resume restarts
 * the heartbeat and runs the restore again; other lifecycle states stop the heartbeat. The restore
 * runs in a detached coroutine, so after its wait it checks that the gate, session and generation
 * are still those it started with.
 */
#include "app/core/root/home_gate.h"

#include "app/accounts/session/school_session_controller.h"
#include "app/core/startup/first_frame_report.h"
#include "app/ui/kit/session_restore_placeholder.h"
#include "app/ui/app_state/shell_navigation_state.h"

#include <QEvent>
#include <QPointer>
#include <QStackedLayout>

namespace zota {
namespace {

// For the start probe: reports `milestone` once `page` has painted for the first time (queued, so the
// page's children have painted too).
class FirstPaintReport final : public QObject {
 public:
  // The page is the parent, so a page destroyed before its first paint takes the report with it.
  FirstPaintReport(QWidget* page, const char* milestone) : QObject(page), milestone_(milestone) {
    page->installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      // Removed at the first paint, so later repaints queue no second report.
      watched->removeEventFilter(this);
      QMetaObject::invokeMethod(
          this,
          [this] {
            reportStartMilestoneIfAsked(milestone_);
            deleteLater();
          },
          Qt::QueuedConnection);
    }
    return false;
  }

 private:
  // Only the pointer is kept: the text must outlive the queued call, as the string literals passed
  // in rebuild do.
  const char* milestone_;
};

}  // namespace

HomeGate::HomeGate(Services services, PageFactory shellFactory, PageFactory loginFactory, Sleeper& sleeper,
                   QWidget* parent)
    : QWidget(parent),
      services_(services),
      shellFactory_(std::move(shellFactory)),
      loginFactory_(std::move(loginFactory)),
      layout_(new QStackedLayout(this)),
      heartbeat_(sleeper) {
  setObjectName(QStringLiteral("home-gate"));
  layout_->setContentsMargins(0, 0, 0, 0);
  // Taken before subscribing, so an account that is already signed in does not count as a new one
  // at the first signal.
  if (services_.session) gateAccount_ = services_.session->currentAccount();
  if (services_.lifecycle) {
    lifecycleObservation_ = connect(services_.lifecycle, &AppLifecycleSource::stateChanged, this,
                                    [this](AppLifecycleState state) { onLifecycleChanged(state); });
  }
  subscribe();
  // Puts the placeholder up first: a restore that waits leaves it on screen, and one that ends
  // without waiting replaces it before the constructor returns.
  rebuild();
  restore();
  startHeartbeat();
}

HomeGate::~HomeGate() {
  // Left to the QObject base, the connections would last until after the members their slots use
  // are gone.
  disconnect(lifecycleObservation_);
  disconnect(sessionObservation_);
  heartbeat_.stop();
}

void HomeGate::subscribe() {
  disconnect(sessionObservation_);
  if (!services_.session) return;
  sessionObservation_ = connect(services_.session, &SchoolSessionController::changed, this, [this] { onSessionChanged(); });
}

void HomeGate::onSessionChanged() {
  const std::optional<QString> account = services_.session->currentAccount();
  // No account never counts as the same account: a signal while signed out resets the navigation
  // again, even if the gate had none before.
  if (!(account && account == gateAccount_)) {
    // Another account (or none): the shell starts again from home, without requests meant for the old one.
    if (services_.navigation) {
      services_.navigation->clearPendingRequests();
      services_.navigation->selectTab(AppTab::home);
    }
    gateAccount_ = account;
  }
  // A direct change from "alice" to "bob" still wants the shell branch, so the page is kept and
  // only the navigation is reset.
  rebuild();
}

void HomeGate::setSessionController(SchoolSessionController* session) {
  if (session == services_.session) return;
  services_.session = session;
  subscribe();
  gateAccount_ = session ? session->currentAccount() : std::nullopt;
  if (services_.navigation) {
    services_.navigation->clearPendingRequests();
    services_.navigation->selectTab(AppTab::home);
  }
  restored_ = false;
  ++restoreGeneration_;
  rebuild();
  restore();
}

void HomeGate::restore() {
  // Without a session restored_ stays false, so the gate keeps the placeholder.
  if (!services_.session) return;
  const int generation = restoreGeneration_;
  QPointer<HomeGate> self(this);
  QPointer<SchoolSessionController> session(services_.session);
  // Everything is passed as a parameter, which the coroutine frame copies; captures would die with
  // the temporary lambda at the first suspension.
  [](QPointer<HomeGate> self, QPointer<SchoolSessionController> session, int generation) -> QCoro::Task<void> {
    QCoro::Task<void> restoring = session->restoreLoginFromStoredCredentials();
    co_await std::move(restoring);
    // The generation also covers a switch from A to B and back to A: the pointers match again, but
    // a restore begun at 0 now meets 2.
    if (!self || !session || self->services_.session != session || self->restoreGeneration_ != generation) co_return;
    // A resume can start a second restore while the first still waits; whichever ends first does
    // the work.
    if (self->restored_) co_return;
    self->restored_ = true;
    self->rebuild();
  }(self, session, generation);
}

void HomeGate::startHeartbeat() {
  heartbeat_.stop();
  sendHeartbeat();
  heartbeat_.start(heartbeatInterval, [this] { sendHeartbeat(); });
}

void HomeGate::sendHeartbeat() {
  if (!services_.session) return;
  // Dropped on purpose: the session swallows every failure of a heartbeat.
  QCoro::Task<void> sending = services_.session->sendDeviceHeartbeat();
  Q_UNUSED(sending);
}

void HomeGate::onLifecycleChanged(AppLifecycleState state) {
  if (state == AppLifecycleState::resumed) {
    restore();
    startHeartbeat();
  } else {
    heartbeat_.stop();
  }
}

void HomeGate::rebuild() {
  Branch wanted = Branch::placeholder;
  if (restored_) wanted = services_.session && services_.session->isSignedIn() ? Branch::shell : Branch::login;
  // branch_ starts as placeholder, so the test of page_ is what lets the very first call build a
  // page.
  if (wanted == branch_ && page_) return;
  QWidget* next = nullptr;
  switch (wanted) {
    case Branch::placeholder:
      next = new SessionRestorePlaceholder(this);
      break;
    case Branch::shell:
      next = shellFactory_ ? shellFactory_(this) : new QWidget(this);
      break;
    case Branch::login:
      next = loginFactory_ ? loginFactory_(this) : new QWidget(this);
      break;
  }
  if (wanted == Branch::login) {
    const std::optional<QString> message = services_.session ? services_.session->sessionMessage() : std::nullopt;
    reportStartMilestoneIfAsked("login-page", message ? message->toUtf8().constData() : "");
  } else if (wanted == Branch::shell) {
    reportStartMilestoneIfAsked("shell");
  }
  if (qEnvironmentVariableIsSet(firstFrameReportVariable)) {
    // The shell opens on the home tab: its first paint is the home tab shown after a restore.
    if (wanted == Branch::login) new FirstPaintReport(next, "login-page-painted");
    if (wanted == Branch::shell) new FirstPaintReport(next, "shell-painted");
  }
  QWidget* previous = page_;
  branch_ = wanted;
  page_ = next;
  // The new page becomes current before the old one leaves the layout, so the gate is not left
  // empty in between.
  layout_->addWidget(next);
  layout_->setCurrentWidget(next);
  if (previous) {
    layout_->removeWidget(previous);
    // Later, not now: this may run inside a signal of something the old page listens to.
    previous->hide();
    previous->deleteLater();
  }
}

}  // namespace zota

#include "moc_home_gate.cpp"
