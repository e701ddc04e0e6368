/*
 * Fills the mail cache with the first inbox page and its previews, and fetches portraits
 * alongside. Session changes, mailbox changes, the timer and the return to the foreground all meet
 * in requestRun, which either starts driveRuns or notes a rerun. A run carries the generation it
 * began with and gives up when generation_ has moved on, so nothing has to be cancelled.
 * Coroutines that need members after a co_await test a QPointer first, because the prefetcher may
 * have been destroyed meanwhile. Starting works once, and stopping is final.
 */
#include "app/mail/prefetch/mail_inbox_prefetcher.h"

#include "app/accounts/session/school_session_controller.h"
#include "app/campus/directory/process_contacts_directory.h"
#include "app/mail/access/mail_exception.h"
#include "app/mail/engine/imap_mail_service.h"
#include "app/mail/listing/mailbox_queries.h"
#include "app/mail/prefetch/teacher_avatar_cache.h"

#include <QSet>

#include <algorithm>

namespace zota {

namespace {

// Takes the shared pointer by value, so the coroutine itself keeps the connection alive until it
// has closed, even after the prefetcher is gone.
QCoro::Task<void> disconnectQuietly(std::shared_ptr<InboxPrefetchMail> mail) {
  try {
    QCoro::Task<void> closing = mail->disconnect();
    co_await std::move(closing);
  } catch (...) {
    // The next run connects anew.
  }
}

// For tasks whose outcome nobody handles. A QCoro task starts at once and runs on when its Task
// object is dropped, so callers may discard what this returns.
QCoro::Task<void> awaitQuietly(QCoro::Task<void> task) {
  try {
    co_await std::move(task);
  } catch (...) {
  }
}

QCoro::Task<void> ignorePhoto(QCoro::Task<std::optional<QByteArray>> loading) {
  try {
    co_await std::move(loading);
  } catch (...) {
  }
}

// Sorts its own copy. With 9 seen and 4 and 7 unseen the order is 7, 4, 9.
QList<MailMessageSummary> unseenFirst(QList<MailMessageSummary> summaries) {
  std::stable_sort(summaries.begin(), summaries.end(), [](const MailMessageSummary& a, const MailMessageSummary& b) {
    if (a.isSeen != b.isSeen) return !a.isSeen;
    return a.uid > b.uid;
  });
  return summaries;
}

}  // namespace

// --- the app's session and mail connection ---

SchoolSessionPrefetchSession::SchoolSessionPrefetchSession(SchoolSessionController& session) : session_(&session) {
  connect(&session, &SchoolSessionController::changed, this, &InboxPrefetchSession::changed);
}

// session_ becomes null when the controller is destroyed; from then on this and the methods below
// answer as if signed out.
bool SchoolSessionPrefetchSession::isSignedIn() const { return session_ && session_->isSignedIn(); }

std::optional<QString> SchoolSessionPrefetchSession::signedInUserId() const {
  // An empty user id counts as no account, so onSessionChanged handles it like a sign-out.
  if (!session_ || !session_->isSignedIn() || session_->userId().isEmpty()) return std::nullopt;
  return session_->userId();
}

int SchoolSessionPrefetchSession::mailAccessChangeCounter() const {
  return session_ ? session_->mailAccess().changeCounter() : 0;
}

MailAccessStatus SchoolSessionPrefetchSession::mailAccessStatus() const {
  return session_ ? session_->mailAccess().status() : MailAccessStatus::signedOut;
}

QCoro::Task<std::optional<MailCredentials>> SchoolSessionPrefetchSession::currentMailCredentials() {
  if (!session_) co_return std::nullopt;
  QCoro::Task<std::optional<MailCredentials>> asking = session_->currentMailCredentials();
  co_return co_await std::move(asking);
}

QCoro::Task<void> SchoolSessionPrefetchSession::markPasswordRejected(MailCredentials credentials) {
  if (!session_) co_return;
  QCoro::Task<void> marking = session_->mailAccess().markPasswordRejected(std::move(credentials));
  co_await std::move(marking);
}

ImapInboxPrefetchMail::ImapInboxPrefetchMail(std::unique_ptr<ImapMailService> service) : service_(std::move(service)) {}

// Defined here because the header only declares ImapMailService, and unique_ptr needs the complete
// type to delete it.
ImapInboxPrefetchMail::~ImapInboxPrefetchMail() = default;

QCoro::Task<MailPage> ImapInboxPrefetchMail::listFirstInboxPage(MailCredentials credentials) {
  // Every row's preview follows the listing: their cache lookups go ahead of the page's writes.
  return listFolderMessages(*service_, std::move(credentials), MailFolder::inbox, 1, 25, std::nullopt,
                            MailCacheWriting::store, PreviewLookAhead::rows);
}

QCoro::Task<void> ImapInboxPrefetchMail::prefetchPreview(MailCredentials credentials, MailMessageSummary summary,
                                                        std::optional<MailMessageSummary> next) {
  // Lives in the coroutine frame until the load is done. The returned summaries are dropped; the
  // run needs only the cached previews.
  QList<MailMessageSummary> one{std::move(summary)};
  QCoro::Task<QList<MailMessageSummary>> loading =
      MailboxQueries::of(*service_).prefetchPreviews(credentials, one, std::move(next));
  co_await std::move(loading);
}

// Not a coroutine: it passes on the service's own task, so this object must outlive that task.
// runInboxPrefetch holds a shared pointer for the purpose.
QCoro::Task<void> ImapInboxPrefetchMail::startInboxWatch(MailCredentials credentials) {
  return service_->startInboxWatch(std::move(credentials));
}

QCoro::Task<void> ImapInboxPrefetchMail::disconnect() { return service_->disconnect(); }

int ImapInboxPrefetchMail::listenForChanges(std::function<void()> listener) {
  return service_->listenForChanges(std::move(listener));
}

void ImapInboxPrefetchMail::stopListening(int id) { service_->stopListening(id); }

// --- the prefetcher ---

MailInboxPrefetcher::MailInboxPrefetcher(Services services)
    : session_(std::move(services.session)),
      mail_(std::move(services.mail)),
      portraits_(services.portraits ? services.portraits : &TeacherAvatarCache::instance()),
      contacts_(services.contacts ? services.contacts : &EmptyPublicDirectory::instance()),
      clientFactory_(services.directoryClient ? services.directoryClient : EmptyPublicDirectory::clientFactory()),
      sleeper_(services.sleeper ? *services.sleeper : systemSleeper()),
      timer_(sleeper_) {
  // A debug check only; with QT_NO_DEBUG it is compiled out, and a missing service would fail at
  // its first use.
  Q_ASSERT(session_ && mail_);
}

MailInboxPrefetcher::~MailInboxPrefetcher() { stopInboxPrefetcher(); }

void MailInboxPrefetcher::startInboxPrefetcher() {
  if (started_ || stopped_) return;
  started_ = true;
  sessionConnection_ = connect(session_.get(), &InboxPrefetchSession::changed, this, &MailInboxPrefetcher::onSessionChanged);
  // Runs beside the inbox runs and is independent of them; it needs no signed-in account.
  QCoro::Task<void> warmUp = warmUpDirectory();
  QCoro::Task<void> warming = awaitQuietly(std::move(warmUp));
  Q_UNUSED(warming);
  QPointer<MailInboxPrefetcher> self(this);
  changeSubscription_ = mail_->listenForChanges([self] {
    if (self) self->requestRun();
  });
  timer_.start(kPeriod, [self] {
    if (self) self->requestRun();
  });
  // Picks up a login that was there before the connection above. currentAccount_ is still empty,
  // so a signed-in user counts as a new account and gets the first run.
  onSessionChanged();
}

// Leaving the foreground cancels nothing: the run ends at its next check. If it is still in flight
// on the return, the request becomes a rerun.
void MailInboxPrefetcher::setPhotoSyncForeground(bool foreground) {
  foreground_ = foreground;
  if (foreground) requestRun();
}

void MailInboxPrefetcher::stopInboxPrefetcher() {
  if (stopped_) return;
  // Set before anything else, so that a signal or callback arriving during the steps below finds
  // requestRun and onSessionChanged closed.
  stopped_ = true;
  ++generation_;
  timer_.stop();
  // Empty if the prefetcher was never started.
  if (changeSubscription_) mail_->stopListening(*changeSubscription_);
  changeSubscription_.reset();
  if (sessionConnection_) disconnect(sessionConnection_);
  sessionConnection_ = {};
  disconnectMail();
}

bool MailInboxPrefetcher::isPhotoSyncCurrent(int generation) const {
  return !stopped_ && foreground_ && generation == generation_ && session_->isSignedIn();
}

// Compares account and counter with the last ones seen. A different account always moves the
// generation; for the same account only a changed counter matters, and then the status decides.
void MailInboxPrefetcher::onSessionChanged() {
  if (stopped_) return;
  const std::optional<QString> account = session_->isSignedIn() ? session_->signedInUserId() : std::nullopt;
  const int counter = session_->mailAccessChangeCounter();
  if (account == currentAccount_) {
    // The session changed in some way that concerns neither the account nor its mail access.
    if (counter == lastChangeCounter_) return;
    lastChangeCounter_ = counter;
    switch (session_->mailAccessStatus()) {
      case MailAccessStatus::pending:
      case MailAccessStatus::connected:
        requestRun();
        break;
      case MailAccessStatus::skipped:
      case MailAccessStatus::needsPassword:
        // Access is lost: the moved generation ends the run in flight. When access returns, the
        // counter changes again and leads to requestRun.
        ++generation_;
        disconnectMail();
        break;
      case MailAccessStatus::signedOut:
      case MailAccessStatus::checking:
      case MailAccessStatus::unavailable:
        break;
    }
    return;
  }
  // Stored here too, so a second signal with the same account and counter doesn't ask for another
  // run.
  lastChangeCounter_ = counter;
  currentAccount_ = account;
  ++generation_;
  if (!account) {
    disconnectMail();
  } else {
    requestRun();
  }
}

void MailInboxPrefetcher::requestRun() {
  // Such requests are dropped, not remembered; the return to the foreground and the sign-in each
  // make their own.
  if (stopped_ || !foreground_ || !currentAccount_) return;
  if (runInFlight_) {
    rerunRequested_ = true;
    return;
  }
  // Must come before the call, since driveRuns executes at once up to its first suspension. If it
  // finished without suspending, setting the flag afterwards would leave it on and block every
  // later run.
  runInFlight_ = true;
  QCoro::Task<void> driving = driveRuns();
  Q_UNUSED(driving);
}

void MailInboxPrefetcher::disconnectMail() {
  QCoro::Task<void> closing = disconnectQuietly(mail_);
  Q_UNUSED(closing);
}

QCoro::Task<void> MailInboxPrefetcher::driveRuns() {
  QPointer<MailInboxPrefetcher> self(this);
  ++runsStarted_;
  // The generation is read at the start of each run, so a rerun after an account change works with
  // the new number while the old run kept the old one.
  QCoro::Task<void> run = runInboxPrefetch(generation_);
  // The wrapper guarantees that the lines below are reached after a failure; otherwise
  // runInFlight_ would stay set.
  QCoro::Task<void> running = awaitQuietly(std::move(run));
  co_await std::move(running);
  if (!self) co_return;
  runInFlight_ = false;
  if (rerunRequested_) {
    // Both flags are cleared before the request, which would otherwise only mark itself again.
    // requestRun then checks anew whether a run is still wanted.
    rerunRequested_ = false;
    requestRun();
  }
}

bool MailInboxPrefetcher::mayContinue(int generation) const {
  return !stopped_ && foreground_ && generation == generation_ && session_->isSignedIn();
}

QCoro::Task<void> MailInboxPrefetcher::runInboxPrefetch(int generation) {
  QPointer<MailInboxPrefetcher> self(this);
  // An own reference, so the connection outlasts the tasks awaited here even if the prefetcher is
  // destroyed.
  std::shared_ptr<InboxPrefetchMail> mail = mail_;
  std::optional<MailCredentials> credentials;
  try {
    QCoro::Task<std::optional<MailCredentials>> asking = session_->currentMailCredentials();
    credentials = co_await std::move(asking);
  } catch (...) {
    credentials.reset();
  }
  // The wait for credentials can be long enough for the account to change. self is tested first
  // because the last check is a member call.
  if (!self || !credentials || !isPhotoSyncCurrent(generation)) co_return;

  // Carries the refusal out of the handler, since co_await is not allowed inside a catch block.
  bool refused = false;
  try {
    QCoro::Task<MailPage> listing = mail->listFirstInboxPage(*credentials);
    const MailPage page = co_await std::move(listing);
    if (!self || !isPhotoSyncCurrent(generation)) co_return;
    // Turns false only when the loop is left early. An empty inbox skips the loop, stays complete
    // and still gets its watch.
    bool complete = true;
    const QList<MailMessageSummary> ordered = unseenFirst(page.summaries);
    for (qsizetype at = 0; at < ordered.size(); ++at) {
      const MailMessageSummary& summary = ordered[at];
      // Checked before each message, so a preview already under way is finished, not cut off.
      if (!mayContinue(generation)) {
        complete = false;
        break;
      }
      // Not awaited: a slow portrait doesn't hold up the previews.
      loadSenderPhoto(summary.sender);
      // The next message's cache lookup goes on while this one is fetched, instead of after its writes.
      std::optional<MailMessageSummary> next;
      // For the order 7, 4, 9 the calls are 7 with next 4, 4 with next 9, and 9 with none.
      if (at + 1 < ordered.size()) next = ordered[at + 1];
      QCoro::Task<void> previewing = mail->prefetchPreview(*credentials, summary, std::move(next));
      co_await std::move(previewing);
      if (!self) co_return;
    }
    // Checked again because the account may have changed during the last preview, after the loop's
    // final test.
    if (complete && isPhotoSyncCurrent(generation)) {
      QCoro::Task<void> watching = mail->startInboxWatch(*credentials);
      co_await std::move(watching);
      if (!self) co_return;
      ++runsCompleted_;
    }
  } catch (const MailAuthenticationException&) {
    refused = true;
  } catch (...) {
    // Dropped: the next request tries again.
  }
  // A refusal that arrives after the generation moved is not reported, as it concerns a login that
  // is no longer the current one.
  if (refused && self && isPhotoSyncCurrent(generation)) {
    QCoro::Task<void> marking = session_->markPasswordRejected(*credentials);
    co_await std::move(marking);
  }
}

void MailInboxPrefetcher::loadSenderPhoto(QString sender) {
  QCoro::Task<std::optional<QByteArray>> photo = portraits_->loadPersonPhoto(std::move(sender));
  QCoro::Task<void> loading = ignorePhoto(std::move(photo));
  Q_UNUSED(loading);
}

QCoro::Task<void> MailInboxPrefetcher::warmUpDirectory() {
  QPointer<MailInboxPrefetcher> self(this);
  warmUpRunning_ = true;
  PublicContactsDirectory* contacts = contacts_;
  QCoro::Task<void> first = contacts->loadContactsDirectoryOnce();
  co_await std::move(first);
  if (!self) co_return;
  std::shared_ptr<PublicDirectoryClient> client(clientFactory_());
  // Both started before the first photo pass; their failures are ignored.
  QCoro::Task<void> reload = contacts->loadPublicContacts(true);
  QCoro::Task<void> reloading = awaitQuietly(std::move(reload));
  // Already under way while the photos are fetched; its result is dropped, and it is awaited
  // further down only so that the client isn't disposed under it.
  QCoro::Task<QList<DirectoryOrganization>> organizations = client->loadPublicOrganizations();
  QCoro::Task<void> firstPass = prefetchDirectoryPhotos();
  co_await std::move(firstPass);
  co_await std::move(reloading);
  try {
    co_await std::move(organizations);
  } catch (...) {
  }
  // No early return lies between the client's creation and this line, so the client is disposed
  // even when the prefetcher has gone.
  client->dispose();
  if (!self) co_return;
  // Again, for the people the reload added.
  QCoro::Task<void> secondPass = prefetchDirectoryPhotos();
  co_await std::move(secondPass);
  if (self) warmUpRunning_ = false;
}

QCoro::Task<void> MailInboxPrefetcher::prefetchDirectoryPhotos() {
  if (stopped_) co_return;
  QList<DirectoryPerson> people = contacts_->contacts();
  for (const DirectoryOrganization& organization : contacts_->assetOrganizations()) people += organization.staff;
  auto links = std::make_shared<QStringList>();
  QSet<QString> seen;
  for (const DirectoryPerson& person : people) {
    // Somebody listed both as a contact and as staff, or sharing a photo link, is fetched once.
    if (person.photo_url.isEmpty() || seen.contains(person.photo_url)) continue;
    seen.insert(person.photo_url);
    links->append(person.photo_url);
  }
  // Position shared by both workers. They run on one thread and don't suspend between the test and
  // the increment, so no link is taken twice and no lock is needed.
  auto next = std::make_shared<qsizetype>(0);
  QCoro::Task<void> first = photoWorker(links, next);
  QCoro::Task<void> second = photoWorker(links, next);
  co_await std::move(first);
  co_await std::move(second);
}

QCoro::Task<void> MailInboxPrefetcher::photoWorker(std::shared_ptr<QStringList> links, std::shared_ptr<qsizetype> next) {
  QPointer<MailInboxPrefetcher> self(this);
  // Taken as locals so the steps after a suspension don't go through this; both objects must
  // outlive the worker.
  TeacherAvatarCache* portraits = portraits_;
  Sleeper& sleeper = sleeper_;
  while (self && !stopped_ && *next < links->size()) {
    const QString link = links->at((*next)++);
    // In the background the worker keeps the link it has taken and looks again every second, so
    // the pass resumes where it paused.
    while (self && !foreground_ && !stopped_) {
      QCoro::Task<void> waiting = sleeper.sleepFor(kBackgroundStep);
      co_await std::move(waiting);
    }
    if (!self || stopped_) co_return;
    bool stored = false;
    try {
      QCoro::Task<bool> checking = portraits->hasValidStoredPhoto(link);
      stored = co_await std::move(checking);
    } catch (...) {
      stored = false;
    }
    // Skips the pause as well, so a second pass goes quickly through photos that are already
    // stored.
    if (stored) continue;
    QCoro::Task<std::optional<QByteArray>> photo = portraits->loadStaffPhoto(link, false, 96);
    QCoro::Task<void> loading = ignorePhoto(std::move(photo));
    co_await std::move(loading);
    // Follows failed loads too. At 200 ms after each load, two workers start at most about ten
    // loads a second.
    QCoro::Task<void> pausing = sleeper.sleepFor(kPhotoPause);
    co_await std::move(pausing);
  }
}

// Only builds the prefetcher; the caller still has to call startInboxPrefetcher. The portraits
// stay null here, so the constructor takes the shared cache, and a null sleeper becomes the
// system's.
std::unique_ptr<MailInboxPrefetcher> initMailInboxPrefetcher(SchoolSessionController& session,
                                                              std::unique_ptr<ImapMailService> service,
                                                              Sleeper* sleeper) {
  MailInboxPrefetcher::Services services;
  services.session = std::make_unique<SchoolSessionPrefetchSession>(session);
  services.mail = std::make_unique<ImapInboxPrefetchMail>(std::move(service));
  services.sleeper = sleeper;
  services.contacts = &ProcessContactsDirectory::shared();
  services.directoryClient = sharedDirectoryClientFactory();
  return std::make_unique<MailInboxPrefetcher>(std::move(services));
}

}  // namespace zota

#include "moc_mail_inbox_prefetcher.cpp"
