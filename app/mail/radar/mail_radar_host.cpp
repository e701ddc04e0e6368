/*
 * Decides when the mail radar may run for the signed-in account and keeps one controller for it.
 * Session signals reach handleAccountChange, which either looks up the current controller or
 * raises the account generation and restarts. Creation checks permission, fetches credentials,
 * loads the controller and only then adopts it; after that, poller runs, mailbox events and
 * controller changes can lead to refreshes. The coroutines share the state flags, so a flag read
 * before a wait may be out of date after it. startRadarHost begins following the session, and
 * disposeRadarHost is final.
 */
#include "app/mail/radar/mail_radar_host.h"

#include "app/accounts/qx/qx_account_service.h"
#include "app/accounts/session/school_session_controller.h"
#include "app/assistant/service/assistant_service_client.h"
#include "app/mail/engine/imap_mail_service.h"
#include "app/mail/radar/mail_source_store.h"
#include "app/mail/radar/mail_text_heuristics.h"
#include "app/settings/app_language_settings.h"
#include "app/ui/text/app_locale.h"

namespace zota {
namespace {

// No account and a blank one both give the empty key, and case is ignored: " Bob@X " and "bob@x"
// compare equal.
QString accountKey(const std::optional<QString>& account) { return account.value_or(QString()).trimmed().toLower(); }

}  // namespace

SchoolSessionRadarSession::SchoolSessionRadarSession(SchoolSessionController& session, QxAccountService* qx)
    : session_(&session), qx_(qx) {
  connect(&session, &SessionAccess::changed, this, &RadarHostSession::changed);
  connect(&session.mailAccess(), &MailAccessController::accessChanged, this, &RadarHostSession::changed);
  if (qx_) connect(qx_, &QxAccountService::changed, this, &RadarHostSession::changed);
}

std::optional<QString> SchoolSessionRadarSession::signedInAccount() const {
  if (!session_ || !session_->isSignedIn()) return std::nullopt;
  return session_->userId().trimmed();
}

bool SchoolSessionRadarSession::isAccountBound(const QString& account) const {
  return qx_ && qx_->isAccountBound(account.trimmed().toLower());
}

QCoro::Task<std::optional<MailCredentials>> SchoolSessionRadarSession::currentMailCredentials() {
  if (!session_) return []() -> QCoro::Task<std::optional<MailCredentials>> { co_return std::nullopt; }();
  return session_->currentMailCredentials();
}

std::optional<QString> SchoolSessionRadarSession::mailAccessAccount() const {
  if (!session_) return std::nullopt;
  return session_->mailAccess().accountId();
}

std::optional<MailCredentials> SchoolSessionRadarSession::mailAccessCredentials() const {
  if (!session_) return std::nullopt;
  return session_->mailAccess().currentCredentials();
}

// The mail service arrives as a unique pointer and is held as a shared one, so that a coroutine
// can keep it alive past the host.
MailRadarHost::MailRadarHost(Services services)
    : session_(std::move(services.session)),
      client_(services.client),
      language_(services.language),
      mail_(std::move(services.mail)),
      records_(services.records),
      preferences_(services.preferences),
      habits_(services.habits),
      poller_(services.poller ? *services.poller : ForegroundPoller::instance()),
      makeMailWork_(std::move(services.makeMailWork)),
      clock_(services.clock ? services.clock : &systemClock()),
      sleeper_(services.sleeper ? services.sleeper : &systemSleeper()) {}

MailRadarHost::~MailRadarHost() { disposeRadarHost(); }

void MailRadarHost::notify() {
  if (!disposed_) emit changed();
}

bool MailRadarHost::controllerIsOn() const { return controller_ && controller_->consent() && controller_->radarEnabled(); }

QString MailRadarHost::radarTargetLanguage() const {
  if (!language_) return QStringLiteral("zh-Hans");
  return zota::radarTargetLanguage(*language_, devicePreferredLocales());
}

// Subscribes before the first lookup, so a session change during the creation is not missed. A
// QCoro task begins when called and goes on after its handle is dropped, which is why the result
// can be ignored.
void MailRadarHost::startRadarHost() {
  if (started_ || disposed_) return;
  started_ = true;
  sessionConnection_ = connect(session_.get(), &RadarHostSession::changed, this, &MailRadarHost::handleAccountChange);
  if (language_)
    languageConnection_ = connect(language_, &AppLanguageSettings::changed, this, &MailRadarHost::handleLanguageChange);
  QCoro::Task<std::shared_ptr<MailRadarController>> asking = radarControllerForCurrentAccount();
  Q_UNUSED(asking);  // runs on by itself
}

// Gives null without a client, account or binding, the held controller when its account matches,
// and otherwise joins or starts the shared creation. The generation is read at the request, so a
// switch while the creation waits shows up as a different number.
QCoro::Task<std::shared_ptr<MailRadarController>> MailRadarHost::radarControllerForCurrentAccount() {
  const std::optional<QString> account = session_->signedInAccount();
  if (disposed_ || !client_ || !account || !session_->isAccountBound(*account))
    return []() -> QCoro::Task<std::shared_ptr<MailRadarController>> { co_return std::shared_ptr<MailRadarController>(); }();
  if (controller_ && accountKey(controller_->account()) == accountKey(account)) {
    // The controller is a parameter because a coroutine keeps its parameters in its frame, while a
    // capture would die with the temporary lambda.
    return [](std::shared_ptr<MailRadarController> held) -> QCoro::Task<std::shared_ptr<MailRadarController>> {
      co_return held;
    }(controller_);
  }
  const int generation = accountGeneration_;
  return creation_.run([this, generation] { return createRadarController(generation); });
}

// Waits for permission, credentials and loading in turn. The host may be gone after each, so self
// is tested before any member is touched; the generation, compared after the later two, tells
// whether the account moved on.
QCoro::Task<std::shared_ptr<MailRadarController>> MailRadarHost::createRadarController(int generation) {
  QPointer<MailRadarHost> self(this);
  const QString account = session_->signedInAccount().value_or(QString()).trimmed();
  QCoro::Task<bool> checking = ensureRadarPermission();
  const bool allowed = co_await std::move(checking);
  if (!self || !allowed) co_return std::shared_ptr<MailRadarController>();
  QCoro::Task<std::optional<MailCredentials>> asking = session_->currentMailCredentials();
  const std::optional<MailCredentials> credentials = co_await std::move(asking);
  if (!self || disposed_ || accountGeneration_ != generation || account.isEmpty() || !credentials) co_return std::shared_ptr<MailRadarController>();

  auto store = std::make_unique<MailSourceStore>(*client_, *records_, [self] {
    return self ? self->radarTargetLanguage() : QStringLiteral("zh-Hans");
  }, clock_);
  // The store lives on the heap, so this reference stays good after the unique pointer moves into
  // setup. The mail work made below needs it when the pointer itself is already empty.
  MailSourceStore& storeRef = *store;
  MailRadarController::Setup setup;
  setup.account = account;
  setup.credentials = *credentials;
  setup.client = client_;
  setup.store = std::move(store);
  setup.records = records_;
  setup.preferences = preferences_;
  setup.habits = habits_;
  setup.mail = makeMailWork_ ? makeMailWork_(*mail_, storeRef, account)
                             : std::make_unique<ImapRadarMailWork>(*mail_, storeRef, account);
  setup.markUnavailable = [self] {
    if (self) self->markRadarUnavailable();
  };
  setup.language = [self] { return self ? self->radarTargetLanguage() : QStringLiteral("zh-Hans"); };
  setup.clock = clock_;
  setup.sleeper = sleeper_;
  std::shared_ptr<MailRadarController> controller = MailRadarController::create(std::move(setup));
  QCoro::Task<void> loading = controller->loadRadarController();
  co_await std::move(loading);

  // A switch, a dispose or a refusal may have come during loading. The controller has to be
  // disposed here, since no member holds it yet and no later stop would reach it.
  if (!self || disposed_ || accountGeneration_ != generation || !allowed_) {
    controller->dispose();
    co_return std::shared_ptr<MailRadarController>();
  }
  // Set before startRadarIfReady runs: the refresh in there asks for the current controller, and
  // without this field it would join this same creation and wait for itself.
  controller_ = controller;
  scheduleRadarRefresh();
  connect(controller.get(), &MailRadarController::changed, this, &MailRadarHost::handleControllerChange);
  cancelChangeSubscription();
  changeSubscription_ = mail_->listenForChanges([self] {
    if (!self) return;
    QCoro::Task<void> refreshing = self->refreshRadarFromHost();
    Q_UNUSED(refreshing);  // the event itself is not inspected
  });
  notify();
  QCoro::Task<void> starting = startRadarIfReady();
  co_await std::move(starting);
  co_return controller;
}

QCoro::Task<bool> MailRadarHost::ensureRadarPermission() {
  return permissionCheck_.run([this] { return checkRadarPermission(); });
}

// Works out the answer in locals, then stores it in one go. A client that answers sets both flags,
// a signed-out session counts as checked but not allowed, and a client that throws leaves the
// check open and sets the text. Losing the permission stops a running radar and gaining it starts
// one, so callers need do neither.
QCoro::Task<bool> MailRadarHost::checkRadarPermission() {
  QPointer<MailRadarHost> self(this);
  const bool allowedBefore = allowed_;
  const bool checkedBefore = permissionChecked_;
  const std::optional<QString> textBefore = unavailableText_;
  if (!checking_) {
    checking_ = true;
    notify();
  }
  bool allowed = false;
  bool checked = false;
  std::optional<QString> text;
  const QString account = session_->signedInAccount().value_or(QString()).trimmed();
  if (!disposed_ && session_->signedInAccount() && !account.isEmpty()) {
    try {
      const bool enabled = client_ && client_->isAssistantEnabledFor(account);
      checked = true;
      allowed = enabled;
    } catch (const std::exception&) {
      checked = false;
      // Only a confirmed answer is carried over. From allowed and checked, a first failure gives
      // allowed and unchecked; a second in a row finds checkedBefore false and gives not allowed.
      allowed = checkedBefore ? allowedBefore : false;
      text = permissionUnavailableText;
    }
  }
  if (!disposed_ && !session_->signedInAccount()) checked = true;
  allowed_ = allowed;
  permissionChecked_ = checked;
  unavailableText_ = text;
  checking_ = false;
  if (!allowed_ && running_) stopRadarActivity();
  if (allowed_ && !allowedBefore) {
    QCoro::Task<void> starting = startRadarIfReady();
    co_await std::move(starting);
    if (!self) co_return allowed;
  }
  if (allowed_ != allowedBefore || permissionChecked_ != checkedBefore || unavailableText_ != textBefore) notify();
  co_return allowed_;
}

void MailRadarHost::scheduleRadarRefresh() {
  if (cancelRefreshTask_) cancelRefreshTask_();
  QPointer<MailRadarHost> self(this);
  // The radar is the one task that also runs while the app is in the background.
  cancelRefreshTask_ = poller_.registerPollerTask(
      std::chrono::duration_cast<std::chrono::milliseconds>(kRefreshInterval), this,
      [self]() -> QCoro::Task<void> {
        if (!self) co_return;
        QCoro::Task<void> resuming = self->resumeMailRadarHost();
        co_await std::move(resuming);
      },
      true);
}

// running_ is set before the first wait, so a second caller arriving while the watch is being
// opened returns at once. A watch that fails to open does not hold back the refresh.
QCoro::Task<void> MailRadarHost::startRadarIfReady() {
  if (!controllerIsOn() || !allowed_ || disposed_ || running_) co_return;
  QPointer<MailRadarHost> self(this);
  running_ = true;
  scheduleRadarRefresh();
  QCoro::Task<void> watching = startInboxWatchOnce();
  co_await std::move(watching);
  if (!self) co_return;
  QCoro::Task<void> refreshing = refreshRadarFromHost();
  co_await std::move(refreshing);
}

// The flag goes up only after the service call succeeds, so a failure leaves it down and a later
// resume tries again. The local shared pointer keeps the service alive if the host goes during the
// wait.
QCoro::Task<void> MailRadarHost::startInboxWatchOnce() {
  if (inboxWatchStarted_ || disposed_ || !controllerIsOn()) co_return;
  QPointer<MailRadarHost> self(this);
  std::shared_ptr<ImapMailService> mail = mail_;
  try {
    QCoro::Task<void> starting = mail->startInboxWatch(controller_->credentials());
    co_await std::move(starting);
    if (self && !disposed_) inboxWatchStarted_ = true;
  } catch (const std::exception&) {
    // The next refresh tries again.
  }
}

QCoro::Task<void> MailRadarHost::refreshRadarFromHost() {
  if (!allowed_) co_return;
  QPointer<MailRadarHost> self(this);
  try {
    QCoro::Task<std::shared_ptr<MailRadarController>> asking = radarControllerForCurrentAccount();
    const std::shared_ptr<MailRadarController> controller = co_await std::move(asking);
    if (!self || !controller || !controller->consent() || !controller->radarEnabled()) co_return;
    if (controller->account().isEmpty() || !client_ || !client_->isAssistantEnabledFor(controller->account())) co_return;
    QCoro::Task<void> refreshing = controller->refreshRadarIfDue();
    co_await std::move(refreshing);
  } catch (const std::exception&) {
    // Quiet: the next 120 s run, change event or resume tries again.
  }
}

// Runs at each poller turn, and so also makes up for a failed permission check, a missing
// controller or a watch that did not open. The reload precedes the watch and the refresh because
// both depend on the controller's consent and enabled flag.
QCoro::Task<void> MailRadarHost::resumeMailRadarHost() {
  QPointer<MailRadarHost> self(this);
  QCoro::Task<bool> checking = ensureRadarPermission();
  const bool allowed = co_await std::move(checking);
  if (!self || !allowed) co_return;
  QCoro::Task<std::shared_ptr<MailRadarController>> asking = radarControllerForCurrentAccount();
  const std::shared_ptr<MailRadarController> controller = co_await std::move(asking);
  if (!self || !controller) co_return;
  QCoro::Task<void> reloading = controller->reloadRadarRulesAndSettings();
  co_await std::move(reloading);
  if (!self || disposed_) co_return;
  QCoro::Task<void> watching = startInboxWatchOnce();
  co_await std::move(watching);
  if (!self) co_return;
  QCoro::Task<void> refreshing = refreshRadarFromHost();
  co_await std::move(refreshing);
}

// Returns the controller even when the radar is switched off; only the start depends on consent
// and the enabled flag. Null means not allowed, no controller to be had, or a host that went away.
QCoro::Task<std::shared_ptr<MailRadarController>> MailRadarHost::prepareRadarForSettings() {
  QPointer<MailRadarHost> self(this);
  QCoro::Task<bool> checking = ensureRadarPermission();
  const bool allowed = co_await std::move(checking);
  if (!self || !allowed) co_return std::shared_ptr<MailRadarController>();
  QCoro::Task<std::shared_ptr<MailRadarController>> asking = radarControllerForCurrentAccount();
  std::shared_ptr<MailRadarController> controller = co_await std::move(asking);
  if (!self || !controller) co_return std::shared_ptr<MailRadarController>();
  QCoro::Task<void> reloading = controller->reloadRadarRulesAndSettings();
  co_await std::move(reloading);
  if (!self) co_return std::shared_ptr<MailRadarController>();
  if (controller->consent() && controller->radarEnabled()) {
    QCoro::Task<void> starting = startRadarIfReady();
    co_await std::move(starting);
  }
  co_return controller;
}

QCoro::Task<void> MailRadarHost::ensureRadarStarted() {
  QPointer<MailRadarHost> self(this);
  QCoro::Task<std::shared_ptr<MailRadarController>> asking = radarControllerForCurrentAccount();
  const std::shared_ptr<MailRadarController> controller = co_await std::move(asking);
  if (!self || !controller || !controller->consent() || !controller->radarEnabled()) co_return;
  QCoro::Task<void> starting = startRadarIfReady();
  co_await std::move(starting);
}

void MailRadarHost::handleControllerChange() {
  if (!controllerIsOn()) {
    if (running_) stopRadarActivity();
  } else if (!running_) {
    QCoro::Task<void> starting = startRadarIfReady();
    Q_UNUSED(starting);  // runs on by itself
  }
  notify();
}

// The light stop: controller, poller task and change subscription stay, so switching on again
// needs no new creation. Lowering inboxWatchStarted_ lets the next start open the watch anew.
void MailRadarHost::stopRadarActivity() {
  running_ = false;
  inboxWatchStarted_ = false;
  QCoro::Task<void> stopping = mail_->stopInboxWatch();
  Q_UNUSED(stopping);  // queued on the service; nothing waits for it
}

void MailRadarHost::cancelChangeSubscription() {
  if (changeSubscription_) mail_->stopListening(*changeSubscription_);
  changeSubscription_.reset();
}

// The full stop used by a restart. Everything before the service call runs ahead of the first
// suspension, so the caller finds the controller gone and the permission forgotten as soon as it
// holds the task.
QCoro::Task<void> MailRadarHost::stopRadar() {
  QPointer<MailRadarHost> self(this);
  if (cancelRefreshTask_) cancelRefreshTask_();
  cancelRefreshTask_ = nullptr;
  running_ = false;
  inboxWatchStarted_ = false;
  cancelChangeSubscription();
  // The old controller goes first, so that its running work stops while the watch is being stopped.
  const std::shared_ptr<MailRadarController> old = std::exchange(controller_, nullptr);
  allowed_ = false;
  permissionChecked_ = false;
  unavailableText_.reset();
  checking_ = false;
  if (old) {
    // Disconnected first, so that a last signal from the old controller cannot enter
    // handleControllerChange in the middle of the stop.
    disconnect(old.get(), nullptr, this, nullptr);
    old->dispose();
  }
  std::shared_ptr<ImapMailService> mail = mail_;
  try {
    QCoro::Task<void> stopping = mail->stopInboxWatch();
    co_await std::move(stopping);
  } catch (const std::exception&) {
    // The watch ends with the connection anyway.
  }
  if (!self) co_return;
  notify();
}

QCoro::Task<void> MailRadarHost::restartRadar() {
  QPointer<MailRadarHost> self(this);
  QCoro::Task<void> stopping = stopRadar();
  co_await std::move(stopping);
  if (!self) co_return;
  if (creation_.isRunning()) {
    try {
      // An empty function is enough: with a creation running, run only joins it. Without this wait
      // the lookup below would join the outdated creation too and receive its null.
      QCoro::Task<std::shared_ptr<MailRadarController>> pending = creation_.run({});
      co_await std::move(pending);
    } catch (const std::exception&) {
      // A failed creation leaves nothing to stop.
    }
  }
  if (!self || disposed_ || !session_->signedInAccount()) co_return;
  // The stop forgot the permission and only a bound account's controller checks it again: an open
  // settings row would otherwise say it cannot be confirmed after any session change (a timetable load)
  // of an account not yet bound.
  QCoro::Task<bool> checking = ensureRadarPermission();
  co_await std::move(checking);
  if (!self || disposed_ || !session_->signedInAccount()) co_return;
  QCoro::Task<std::shared_ptr<MailRadarController>> asking = radarControllerForCurrentAccount();
  co_await std::move(asking);
}

// The account counts as unchanged when it is bound and either no controller exists yet or the held
// one has the same account and password. A lookup then suffices. Otherwise, signing out and losing
// the binding included, the generation goes up before the restart, so a creation still waiting
// discards its result.
void MailRadarHost::handleAccountChange() {
  if (disposed_) return;
  const std::optional<QString> account = session_->signedInAccount();
  bool sameAccount = false;
  if (account && session_->isAccountBound(*account)) {
    if (!controller_) {
      sameAccount = true;
    } else if (accountKey(controller_->account()) == accountKey(account)) {
      const std::optional<MailCredentials> connected = session_->mailAccessCredentials();
      // Mail access bound to no account says nothing about the password, so it counts as the same.
      // Once it is bound, a different connected password, or no connected credentials, makes the
      // radar restart.
      sameAccount = !session_->mailAccessAccount() ||
                    (connected && connected->password == controller_->credentials().password);
    }
  }
  if (sameAccount) {
    QCoro::Task<std::shared_ptr<MailRadarController>> asking = radarControllerForCurrentAccount();
    Q_UNUSED(asking);  // runs on by itself
    return;
  }
  ++accountGeneration_;
  QCoro::Task<void> restarting = restartRadar();
  Q_UNUSED(restarting);  // runs on by itself
}

void MailRadarHost::handleLanguageChange() {
  // Items analysed in another language are selected again.
  if (controllerIsOn()) controller_->startRefreshIfDue();
}

// Records a definite refusal: checked becomes true and the text is cleared, whereas a failed check
// leaves checked false and sets the text. Controller and poller task remain, so a later check that
// answers yes can start the radar again.
void MailRadarHost::markRadarUnavailable() {
  if (disposed_) return;
  const bool changedState = !permissionChecked_ || allowed_;
  permissionChecked_ = true;
  allowed_ = false;
  unavailableText_.reset();
  checking_ = false;
  if (running_) stopRadarActivity();
  if (changedState) notify();
}

bool MailRadarHost::isMailRadarAvailable() const {
  return allowed_ && controllerIsOn() && isMailSourceConsentEnabled(controller_->mailSourceStore());
}

// The flag is set first, which silences notify and makes coroutines that resume later give up. The
// language connection may never have been made; disconnecting an empty connection does no harm.
void MailRadarHost::disposeRadarHost() {
  if (disposed_) return;
  disposed_ = true;
  disconnect(sessionConnection_);
  disconnect(languageConnection_);
  if (cancelRefreshTask_) cancelRefreshTask_();
  cancelRefreshTask_ = nullptr;
  cancelChangeSubscription();
  // The service is shared with its own shutdown, which may outlive the host.
  std::shared_ptr<ImapMailService> mail = mail_;
  QCoro::Task<void> closing = [](std::shared_ptr<ImapMailService> service) -> QCoro::Task<void> {
    try {
      QCoro::Task<void> stopping = service->stopInboxWatch();
      co_await std::move(stopping);
    } catch (const std::exception&) {
    }
    // A block of its own, so that a watch that fails to stop does not keep the connection from
    // being closed.
    try {
      QCoro::Task<void> disconnecting = service->disconnect();
      co_await std::move(disconnecting);
    } catch (const std::exception&) {
    }
  }(mail);
  Q_UNUSED(closing);  // runs on by itself
  if (controller_) {
    disconnect(controller_.get(), nullptr, this, nullptr);
    controller_->dispose();
    controller_.reset();
  }
}

}  // namespace zota

#include "moc_mail_radar_host.cpp"
