/*
 * Holds what a mailbox screen shows and runs the coroutines that load, search and change it. The
 * rows come from a folder page, a starred collection, search results or the radar controller, and
 * filteredMailItems turns the current source into the list that selection, previews and the
 * assistant work on. Loads and searches remember a generation counter before they suspend and
 * compare it afterwards, so an overtaken answer is dropped; an AliveGuard tells whether the page
 * itself survived the wait. Bulk changes pass through runListOperation, which admits one at a time
 * and then reloads the view. The owner calls start() once, may swap inputs with updateInputs, and
 * hears of new state through notifyChanged.
 */
#include "app/mail/screens/mailbox/mailbox_page_state.h"

#include "app/base/app_lifecycle.h"
#include "app/base/enum_text.h"
#include "app/base/errors.h"
#include "app/mail/access/mail_access_controller.h"
#include "app/mail/access/mail_exception.h"
#include "app/assistant/service/mail_reference.h"
#include "app/mail/changes/mail_message_changes.h"
#include "app/mail/engine/imap_mail_service.h"
#include "app/mail/engine/mail_cache_store.h"
#include "app/mail/radar/mail_radar_host.h"
#include "app/mail/reading/mail_message_reader.h"
#include "app/mail/screens/mailbox/mail_radar_rows.h"
#include "app/settings/account_habit_store.h"
#include "app/base/clock.h"
#include "app/ui/state/alive_guard.h"

#include <nlohmann/json.hpp>

namespace zota {

namespace {

// The reader's load: the engine's detail, then the row marked opened while the mailbox is still there.
// Its own reader over the root's service: the reader page may outlive the mailbox page.
QCoro::Task<MailMessageDetail> loadReaderDetail(ImapMailService* service, QPointer<MailboxPageState> state,
                                                MailMessageSummary summary, MailCredentials credentials) {
  MailMessageReader reader(*service);
  QCoro::Task<MailMessageDetail> loading =
      reader.fetchMessageDetail(credentials, summary.uidValidity, summary.folder, summary.uid);
  MailMessageDetail detail = co_await std::move(loading);
  // Tested after the await because the mailbox page may be destroyed while the mail is fetched;
  // the reader gets its detail either way. A failed fetch throws above, so the row then stays
  // unread.
  if (state) state->noteMessageOpened(summary);
  co_return detail;
}

// Sorts a stored exception by rethrowing it. The pointer must not be null, which
// std::rethrow_exception does not allow, so reloadFolder tests the failure first.
bool isAuthenticationFailure(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const MailAuthenticationException&) {
    return true;
  } catch (...) {
    return false;
  }
}

// Pages count from 1. With a page size of 50 and a total of 120, page 2 gives 100 < 120 and there
// is more; page 3 gives 150 and there is not. A total of exactly 100 ends at page 2.
bool pageHasMore(const MailPage& page) { return page.page * page.pageSize < page.totalCount; }

// A subject of nothing but spaces counts as missing too, so a question to the user does not quote
// an empty title.
QString subjectOrPlaceholder(const QString& subject) {
  const QString trimmed = subject.trimmed();
  return trimmed.isEmpty() ? QStringLiteral("无主题邮件") : trimmed;
}

// Lets runPendingMutation hand a fetched message to removeMessagesFromList, which works on
// summaries. Flag, attachment and preview fields are not carried over and keep their defaults, so
// the result is no full list row.
MailMessageSummary summaryOfDetail(const MailMessageDetail& detail) {
  MailMessageSummary summary;
  summary.uid = detail.uid;
  summary.subject = detail.subject;
  summary.sender = detail.sender;
  summary.recipients = detail.recipients;
  summary.date = detail.date;
  summary.isSeen = detail.isSeen;
  summary.hasHtmlBody = detail.htmlBody.has_value();
  summary.folder = detail.folder;
  summary.uidValidity = detail.uidValidity;
  return summary;
}

}  // namespace

// The mail service must not be null: it is dereferenced here for reader_, which stays bound to it.
// Nothing is loaded yet; the timers are only wired, and start() does the rest.
MailboxPageState::MailboxPageState(MailboxPageInputs inputs, QObject* parent)
    : ScreenState(parent), inputs_(inputs), reader_(std::make_unique<MailMessageReader>(*inputs.mailService)) {
  // Single-shot timers that are started again on new input: a burst of scrolling or typing pushes
  // the deadline back and ends in one run instead of many.
  listDebounce_.setSingleShot(true);
  listDebounce_.setInterval(kListDebounce);
  searchDebounce_.setSingleShot(true);
  searchDebounce_.setInterval(kSearchDebounce);
  connect(&listDebounce_, &QTimer::timeout, this, [this] { completeVisibleRows(); });
  connect(&searchDebounce_, &QTimer::timeout, this, [this] { runMailSearch(); });
  addRelease([this] {
    listDebounce_.stop();
    searchDebounce_.stop();
    QObject::disconnect(accessConnection_);
    QObject::disconnect(mutationConnection_);
    QObject::disconnect(radarHostConnection_);
    QObject::disconnect(radarControllerConnection_);
    QObject::disconnect(lifecycleConnection_);
    closeComposePaneAtDisposal();
  });
}

// Disposing in this destructor runs the release callback while the timers and connections it
// touches still exist; by the time the base destructor runs, these members are gone.
MailboxPageState::~MailboxPageState() { dispose(); }

// Wires the inputs and starts the first load. The started_ flag makes a second call harmless,
// which matters because a repeat would register the habit listener again.
void MailboxPageState::start() {
  if (started_ || isDisposed()) return;
  started_ = true;
  if (inputs_.habits) {
    listen(inputs_.habits, &AccountHabitStore::changed, [this] { onHabitsChanged(); });
    if (inputs_.habits->isLoaded()) {
      // Read before reloadFolder below, which uses the filter and the order for both the cache and
      // the server. When the habits are not loaded yet, onHabitsChanged brings them in later and
      // reloads if they differ.
      const MailPreferences preferences = readMailPreferences(*inputs_.habits);
      unreadOnly_ = preferences.unreadOnly;
      sortOrder_ = preferences.sortOrder;
    }
  }
  credentials_.reset();
  listenToAccess();
  if (inputs_.radarHost && inputs_.radarHost->controller()) {
    radarController_ = inputs_.radarHost->controller();
    observeRadarController(radarController_);
  }
  listenToLifecycle();
  listenToPendingMutation();
  listenToRadarHost();
  // QCoro tasks begin at once, so these two calls run up to their first suspension here and then
  // go on unawaited. Both deal with their own failures, as nobody is left to catch them.
  reloadFolder();
  refreshMailSession();
  // Looks for a mutation that was prepared before the connection above existed, whose signal this
  // page could not have heard.
  schedulePendingMutationCheck();
}

// Takes over the inputs that may be swapped while the page lives. The mail service is not among
// them, since reader_ was built over it.
void MailboxPageState::updateInputs(MailboxPageInputs inputs) {
  // The comparisons must come before the assignments below; afterwards old and new would be equal
  // and no listener would move.
  const bool accessMoved = inputs.access != inputs_.access;
  const bool mutationMoved = inputs.pendingMutation != inputs_.pendingMutation;
  const bool radarHostMoved = inputs.radarHost != inputs_.radarHost;
  const bool lifecycleMoved = inputs.lifecycle != inputs_.lifecycle;
  inputs_.radarHost = inputs.radarHost;
  inputs_.assistantClient = inputs.assistantClient;
  inputs_.lifecycle = inputs.lifecycle;
  inputs_.habits = inputs.habits;
  inputs_.host = inputs.host;
  inputs_.access = inputs.access;
  inputs_.pendingMutation = inputs.pendingMutation;
  // Before start() it is enough to have stored the inputs, because start() connects to whatever is
  // stored then.
  if (!started_ || isDisposed()) return;
  if (accessMoved) {
    listenToAccess();
    // Forgets the last seen counter. A new controller may stand at the same number as the old one,
    // say 3, and onMailAccessChanged would then return without reading its credentials.
    lastAccessVersion_ = -1;
    onMailAccessChanged();
  }
  if (mutationMoved) {
    listenToPendingMutation();
    schedulePendingMutationCheck();
  }
  if (lifecycleMoved) listenToLifecycle();
  if (radarHostMoved) {
    listenToRadarHost();
    onRadarHostChanged();
  }
}

// Disconnecting first keeps it at one connection however often this runs, and a null controller
// simply leaves none. The other listenTo methods follow the same pattern.
void MailboxPageState::listenToAccess() {
  QObject::disconnect(accessConnection_);
  if (inputs_.access)
    accessConnection_ =
        connect(inputs_.access, &MailAccessController::accessChanged, this, [this] { onMailAccessChanged(); });
}

void MailboxPageState::listenToPendingMutation() {
  QObject::disconnect(mutationConnection_);
  if (inputs_.pendingMutation)
    mutationConnection_ =
        connect(inputs_.pendingMutation, &PendingMailMutation::changed, this, [this] { schedulePendingMutationCheck(); });
}

// The zero timer moves the check to a later turn of the event loop, out of the signal or coroutine
// that asked for it. With this page as context, Qt drops the call if the page is destroyed first.
// Several checks may be queued: those that find a mutation running, or none waiting, return at
// once.
void MailboxPageState::schedulePendingMutationCheck() {
  QTimer::singleShot(0, this, [this] {
    if (!isDisposed()) handlePendingMailMutation();
  });
}

// Overwrites credentials_ even when the controller has none, so a sign-out is noticed by the next
// load. Without a controller the answer is empty.
std::optional<MailCredentials> MailboxPageState::refreshCredentials() {
  credentials_ = inputs_.access ? inputs_.access->currentCredentials() : std::nullopt;
  return credentials_;
}

// Reads members, so callers that have suspended must test their AliveGuard first. The folder is
// compared besides the counter because folder_ is changed before the following load raises the
// counter.
bool MailboxPageState::isFolderLoadCurrent(int generation, MailFolder folder) const {
  return !isDisposed() && generation == loadGeneration_ && folder == folder_;
}

void MailboxPageState::setOpenSwipeKey(std::optional<QString> key) {
  if (assignIfChanged(openSwipeKey_, std::move(key))) notifyChanged();
}

void MailboxPageState::setFolderMenuOpen(bool open) {
  if (assignIfChanged(folderMenuOpen_, open)) notifyChanged();
}

// ---- Loading ----

QCoro::Task<MailPage> MailboxPageState::loadPageForList(MailCredentials credentials, MailFolder folder, qint64 page,
                                                        std::optional<qint64> previousValidity) {
  // Order and filter are copied into locals here. The action may run a second time after a
  // reconnect and must then ask for the same page, even if the user has changed the filter in
  // between.
  ImapMailService* service = inputs_.mailService;
  const MailSortOrder order = sortOrder_;
  const bool unread = unreadOnly_;
  // The plain folder query takes no order, so oldest first has to use the sorted one, and a wide
  // window uses it as well. A narrow window with newest first is what remains for the plain query.
  const bool sorted = order == MailSortOrder::oldestFirst || host().windowWidth() >= kWideWidth;
  std::function<QCoro::Task<MailPage>()> action = [=]() -> QCoro::Task<MailPage> {
    if (sorted)
      return MailboxQueries::of(*service).loadSortedFolderPage(credentials, previousValidity, folder, page, order,
                                                               unread);
    return loadFolderPageForList(*service, credentials, previousValidity, folder, page, unread, false);
  };
  QCoro::Task<MailPage> running = reader_->retryOnceOnReconnect<MailPage>(std::move(action));
  MailPage loaded = co_await std::move(running);
  co_return loaded;
}

// Loads the first page of folder_: it clears what belonged to the former view, shows a cached page
// if the screen has none, then replaces it with the server's. Raising both counters makes page
// loads and searches under way drop their answers. Load failures end in listError_ or at the
// access controller and are not thrown, so callers may leave the task unawaited.
QCoro::Task<void> MailboxPageState::reloadFolder() {
  AliveGuard alive(this);
  setSelectionMode(false);
  const MailFolder folder = folder_;
  const int generation = ++loadGeneration_;
  ++searchGeneration_;
  searchDebounce_.stop();
  senderAddress_.clear();
  recipientAddress_.clear();
  loading_ = true;
  loadingMore_ = false;
  listError_.reset();
  // A page of the same folder stays on screen during the reload, which also skips the cache read
  // below. One of another folder must go, or its rows would stand under the new folder.
  if (page_ && page_->folder != folder) page_.reset();
  searchResults_.reset();
  searching_ = false;
  searchScope_ = MailSearchScope::allText;
  notifyChanged();

  std::exception_ptr failure;
  // Declared outside the try block because the failure handling needs to know which credentials
  // were refused.
  std::optional<MailCredentials> credentials;
  try {
    credentials = refreshCredentials();
    if (!credentials) throw MailException(QStringLiteral("请先登录后再读取邮箱。"));
    MailCacheStore* cache = inputs_.mailService->cache();
    bool stale = false;
    // The cache is asked with the current filter and order, so its rows match what the server will
    // be asked for.
    if (!page_ && cache) {
      QCoro::Task<std::optional<MailPage>> reading =
          cache->readCachedFirstPage(credentials->address, folder, unreadOnly_, sortOrder_);
      std::optional<MailPage> cached = co_await std::move(reading);
      // The guard comes first: if the page died during the read, isFolderLoadCurrent would touch a
      // destroyed object. A stale load also skips the server request below.
      stale = !alive || !isFolderLoadCurrent(generation, folder);
      if (!stale && cached) {
        page_ = std::move(cached);
        notifyChanged();
      }
    }
    if (!stale) {
      // The first page names no earlier validity, as there is nothing it has to fit. loadNextPage
      // passes the value this page brings.
      QCoro::Task<MailPage> loading = loadPageForList(*credentials, folder, 1, std::nullopt);
      MailPage fresh = co_await std::move(loading);
      if (alive && isFolderLoadCurrent(generation, folder)) {
        page_ = std::move(fresh);
        notifyChanged();
        // Starts the wait after which previews are fetched for the new rows. Counts and radar run
        // beside it unawaited; they catch their own failures, so they cannot turn a good list into
        // an error.
        restartListDebounce();
        refreshFolderCounts();
        if (folder == MailFolder::inbox) refreshRadarAfterFolderReload();
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (!alive) co_return;
  // An overtaken load keeps its failure to itself. Missing credentials arrive here as a plain
  // MailException and become the list error.
  if (failure && isFolderLoadCurrent(generation, folder)) {
    // A refused password is the access controller's to report: the connection screen follows its change.
    if (isAuthenticationFailure(failure) && credentials) {
      if (inputs_.access) inputs_.access->markPasswordRejected(*credentials);
    } else {
      listError_ = mailFailureText(failure);
    }
  }
  // The counter decides who may lower loading_. An older load that ends late would otherwise
  // switch off the indicator of the load that replaced it.
  if (generation == loadGeneration_) {
    loading_ = false;
    notifyChanged();
  }
}

// Appends the page after the shown one. It does not raise the counter, because it belongs to the
// list already on screen; a reload that starts meanwhile raises it and so discards this answer.
QCoro::Task<void> MailboxPageState::loadNextPage() {
  if (!page_ || loading_ || loadingMore_ || page_->folder != folder_ || !pageHasMore(*page_)) co_return;
  AliveGuard alive(this);
  const MailFolder folder = folder_;
  const int generation = loadGeneration_;
  loadingMore_ = true;
  notifyChanged();
  std::exception_ptr failure;
  try {
    const std::optional<MailCredentials> credentials = refreshCredentials();
    if (credentials) {
      const qint64 number = page_->page + 1;
      const std::optional<qint64> validity = page_->uidValidity;
      QCoro::Task<MailPage> loading = loadPageForList(*credentials, folder, number, validity);
      MailPage next = co_await std::move(loading);
      if (alive && isFolderLoadCurrent(generation, folder)) {
        // IMAP UIDs can be compared only under one UIDVALIDITY. If the folder got a new one
        // between two pages, merging would mix rows whose uids mean different messages, so the
        // answer is refused and the text lands in listError_ below.
        if (next.folder != folder || !page_ || next.uidValidity != page_->uidValidity)
          throw MailException(QStringLiteral("邮箱内容已更新，请刷新后重试。"));
        page_ = mergeNextPage(*page_, next, number);
        restartListDebounce();
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // When overtaken, this leaves loadingMore_ and the error alone, since both may by now belong to
  // a newer load.
  if (!alive || !isFolderLoadCurrent(generation, folder)) co_return;
  if (failure) listError_ = mailFailureText(failure);
  loadingMore_ = false;
  notifyChanged();
}

// Walks inbox, sent and drafts page by page and gathers the flagged mails. It shares
// loadGeneration_ with the folder loads, so whichever starts later displaces the other.
QCoro::Task<void> MailboxPageState::loadStarredCollection() {
  AliveGuard alive(this);
  const std::optional<MailCredentials> credentials = refreshCredentials();
  if (!credentials || isDisposed()) co_return;
  const int generation = ++loadGeneration_;
  const bool flaggedOnly = collection_ == MailCollection::starred;
  starredLoading_ = true;
  starredItems_.clear();
  listError_.reset();
  notifyChanged();
  std::exception_ptr failure;
  try {
    for (MailFolder folder : {MailFolder::inbox, MailFolder::sent, MailFolder::drafts}) {
      // Validity belongs to one folder, so it starts empty for each and is taken from that
      // folder's first page for the pages after it.
      std::optional<qint64> validity;
      for (qint64 number = 1;; ++number) {
        QCoro::Task<MailPage> loading = MailboxQueries::of(*inputs_.mailService)
                                            .loadFolderPage(*credentials, validity, folder, number, kStarredPageSize,
                                                            false, flaggedOnly);
        MailPage answer = co_await std::move(loading);
        // Leaves starredLoading_ untouched, as the load that raised the counter now decides about
        // it.
        if (!alive || generation != loadGeneration_) co_return;
        if (number == 1) validity = answer.uidValidity;
        for (const MailMessageSummary& summary : answer.summaries)
          if (!flaggedOnly || summary.isFlagged) starredItems_ << summary;
        // Sorted again after each page because the three folders arrive one after another; the
        // list can be shown while it is still growing.
        sortByDate(starredItems_, MailSortOrder::newestFirst);
        notifyChanged();
        // With 100 to a page and 250 mails, pages 1 and 2 reach 100 and 200 and go on, and page 3
        // reaches 300 and stops. An empty page stops as well, so a total that is too high cannot
        // keep the loop running.
        if (answer.summaries.isEmpty() || number * answer.pageSize >= answer.totalCount) break;
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (!alive || generation != loadGeneration_) co_return;
  // Mails gathered before the failure stay in the list; the error only says that it is incomplete.
  if (failure) {
    listError_ = mailFailureText(failure);
    host().showToast(*listError_, ZotaToastKind::warning);
  }
  starredLoading_ = false;
  notifyChanged();
  restartListDebounce();
}

// Fetches the folder counts for credentials already held. It compares the load counter without
// raising it, so counts asked for before a reload are dropped and reloads are not disturbed by it.
QCoro::Task<void> MailboxPageState::refreshFolderCounts() {
  AliveGuard alive(this);
  const std::optional<MailCredentials> credentials = credentials_;
  if (!credentials) co_return;
  const int generation = loadGeneration_;
  try {
    QCoro::Task<QList<MailFolderStatus>> loading = loadFolderCounts(*inputs_.mailService, *credentials);
    const QList<MailFolderStatus> counts = co_await std::move(loading);
    if (!alive || generation != loadGeneration_) co_return;
    // The map is rebuilt from the answer, so a folder the answer leaves out loses its old count.
    folderStatus_.clear();
    for (const MailFolderStatus& status : counts) folderStatus_.insert(status.folder, status);
    notifyChanged();
  } catch (...) {
    // Counts are a courtesy; the list stands without them.
  }
}

// Reloads whichever view is shown: the radar list, the folder or the starred collection. Bulk
// operations end here, so it must suit any of the three.
QCoro::Task<void> MailboxPageState::reloadCurrentView() {
  setOpenSwipeKey(std::nullopt);
  if (radarView_) {
    AliveGuard alive(this);
    QCoro::Task<void> reloading = reloadRadarItemsForPage();
    co_await std::move(reloading);
    if (!alive) co_return;
    if (const std::shared_ptr<MailRadarController> controller = radarController()) {
      // Taken after the first await, so it stands for the view as it is when the forced refresh
      // starts. If the radar view is left or its controller replaced meanwhile, the failure is not
      // shown.
      const int generation = radarGeneration_;
      try {
        QCoro::Task<void> refreshing = controller->forceRadarRefresh();
        co_await std::move(refreshing);
      } catch (...) {
        if (alive && generation == radarGeneration_) host().showToast(mailFailureText(std::current_exception()), ZotaToastKind::warning);
      }
      if (!alive) co_return;
    }
    refreshFolderCounts();
    co_return;
  }
  // No separate request for the counts in this branch, since reloadFolder asks for them once its
  // fresh page has arrived.
  if (collection_ == MailCollection::folder) {
    QCoro::Task<void> reloading = reloadFolder();
    co_await std::move(reloading);
    co_return;
  }
  AliveGuard alive(this);
  QCoro::Task<void> loading = loadStarredCollection();
  co_await std::move(loading);
  if (alive) refreshFolderCounts();
}

// Switches the view by name: "starred" opens the collection, other names are read as a MailFolder,
// and an unknown one falls back to the inbox.
QCoro::Task<void> MailboxPageState::selectFolderOrCollection(QString name) {
  setSelectionMode(false);
  folderMenuOpen_ = false;
  setOpenSwipeKey(std::nullopt);
  setRadarView(false);
  // Changes the filter for this page without writing the habit, so the stored preference survives
  // and comes back when onHabitsChanged next reads it.
  unreadOnly_ = false;
  searchText_.clear();
  searchResults_.reset();
  if (name == u"starred") {
    collection_ = MailCollection::starred;
  } else {
    collection_ = MailCollection::folder;
    folder_ = enumFromValueName<MailFolder>(name).value_or(MailFolder::inbox);
  }
  notifyChanged();
  QCoro::Task<void> loading = collection_ == MailCollection::folder ? reloadFolder() : loadStarredCollection();
  co_await std::move(loading);
}

// Works out the shown rows afresh on each call in three steps: choose the source, filter it, sort
// it where needed. Selection and bulk actions rely on it, so a row filtered out here cannot be
// selected or changed through them.
QList<MailMessageSummary> MailboxPageState::filteredMailItems() const {
  QList<MailMessageSummary> source;
  if (radarView_) {
    if (const std::shared_ptr<MailRadarController> controller = radarController()) {
      const QList<MailRadarItem> items = controller->radarItemsInLookback();
      source.reserve(items.size());
      for (const MailRadarItem& item : items) source << summaryFromRadarItem(item);
    }
  } else if (collection_ == MailCollection::folder) {
    // Tests whether there are results, not whether they hold rows: a search that found nothing
    // shows an empty list and not the folder again.
    if (searchResults_)
      source = *searchResults_;
    else if (page_)
      source = page_->summaries;
  } else {
    source = starredItems_;
  }
  const QString needle = searchText_.toLower();
  // Radar and starred lists match the text here because runMailSearch does not search for them. In
  // a folder the same text is a server query, and matching it again locally could hide hits found
  // in the mail body.
  const bool filterLocally = (radarView_ || collection_ == MailCollection::starred) && !searchText_.isEmpty();
  QList<MailMessageSummary> shown;
  shown.reserve(source.size());
  for (const MailMessageSummary& summary : source) {
    if (filterLocally) {
      // The fields are joined by spaces and lowered, so a match may span two of them: sender "Ann"
      // with subject "Bill" contains "ann b".
      const QString haystack = (summary.sender + u' ' + summary.subject + u' ' + summary.preview).toLower();
      if (!haystack.contains(needle)) continue;
    }
    // Keeps removed mails out even when a cached page or a slow server answer still lists them.
    if (hiddenKeys_.contains(mailMessageKey(summary))) continue;
    if (unreadOnly_ && summary.isSeen) continue;
    shown << summary;
  }
  // A plain folder page keeps the order it was fetched in. The other sources come in an order of
  // their own and must be brought to the chosen one.
  if (radarView_ || collection_ == MailCollection::starred || searchResults_) sortByDate(shown, sortOrder_);
  return shown;
}

// ---- Search ----

QCoro::Task<void> MailboxPageState::runMailSearch() {
  // These two lists are filtered by text in filteredMailItems, so there is nothing to ask the
  // server; leftovers of a folder search are cleared.
  if (radarView_ || collection_ == MailCollection::starred) {
    searching_ = false;
    searchResults_.reset();
    notifyChanged();
    co_return;
  }
  AliveGuard alive(this);
  const MailFolder folder = folder_;
  const MailSearchScope scope = searchScope_;
  // The query depends on the scope: the from and to scopes read their own address fields, the
  // other scopes the common search text.
  const QString text = (scope == MailSearchScope::from ? senderAddress_
                        : scope == MailSearchScope::to ? recipientAddress_
                                                       : searchText_)
                           .trimmed();
  // Raised before the test for empty text, so clearing the field also discards an answer that is
  // still on its way.
  const int generation = ++searchGeneration_;
  if (text.isEmpty()) {
    searchResults_.reset();
    searching_ = false;
    notifyChanged();
    co_return;
  }
  const std::optional<MailCredentials> credentials = refreshCredentials();
  if (!credentials || isDisposed()) co_return;
  // The guard stands first, as the remaining comparisons read members of the page. Folder and
  // scope are checked in addition to the counter.
  const auto current = [&] {
    return alive && generation == searchGeneration_ && folder == folder_ && scope == searchScope_;
  };
  searching_ = true;
  notifyChanged();
  std::exception_ptr failure;
  try {
    QCoro::Task<QList<MailMessageSummary>> searching =
        searchMessages(*inputs_.mailService, *credentials, folder, text, scope);
    QList<MailMessageSummary> results = co_await std::move(searching);
    if (current()) searchResults_ = std::move(results);
  } catch (...) {
    failure = std::current_exception();
  }
  // The counter alone decides who lowers searching_. A search whose folder or scope changed
  // without a newer search still ends the indicator, although its results were dropped above.
  if (!alive || generation != searchGeneration_) co_return;
  if (failure && current()) host().showMessengerText(QStringLiteral("搜索失败：") + mailFailureText(failure));
  searching_ = false;
  notifyChanged();
}

void MailboxPageState::startSearchDebounce() { searchDebounce_.start(); }

// Each change stops the waiting timer and raises the counter, so neither a planned nor a running
// search for the old text can fill the list. Clearing the text brings the folder page back, unless
// an address scope holds the results.
void MailboxPageState::onSearchTextChanged(const QString& text) {
  searchDebounce_.stop();
  ++searchGeneration_;
  searchText_ = text;
  searching_ = false;
  const bool addressScope = searchScope_ == MailSearchScope::from || searchScope_ == MailSearchScope::to;
  if (text.isEmpty() && !addressScope) searchResults_.reset();
  notifyChanged();
  if (!addressScope && !text.trimmed().isEmpty()) startSearchDebounce();
}

void MailboxPageState::onSenderAddressChanged(const QString& text) {
  senderAddress_ = text;
  onAddressFilterChanged(text);
}

void MailboxPageState::onRecipientAddressChanged(const QString& text) {
  recipientAddress_ = text;
  onAddressFilterChanged(text);
}

// Shared by both address fields, which store their text before calling this. The query is not
// passed on: when the timer fires, runMailSearch reads the field that fits the scope.
void MailboxPageState::onAddressFilterChanged(const QString& text) {
  searchDebounce_.stop();
  ++searchGeneration_;
  searching_ = false;
  if (text.trimmed().isEmpty())
    searchResults_.reset();
  else
    startSearchDebounce();
  notifyChanged();
}

// Choosing the active scope again turns it off. With "ab" typed, choosing subject searches at once
// and choosing it again returns to all text and searches again. Choosing from or to waits until an
// address is typed, because "ab" is not their query.
void MailboxPageState::chooseSearchScope(MailSearchScope scope) {
  searchDebounce_.stop();
  ++searchGeneration_;
  const bool hasText = !searchText_.trimmed().isEmpty();
  bool runNow = false;
  if (scope == searchScope_) {
    searchScope_ = MailSearchScope::allText;
    runNow = hasText;
  } else {
    searchScope_ = scope;
    runNow = hasText && (scope == MailSearchScope::allText || scope == MailSearchScope::subject);
  }
  searchResults_.reset();
  searching_ = false;
  notifyChanged();
  if (runNow) runMailSearch();
}

// ---- Preferences ----

QCoro::Task<void> MailboxPageState::toggleUnreadOnly() {
  setSelectionMode(false);
  // Changed before the habit is written. Should the store signal during the write, onHabitsChanged
  // finds the same value and starts no second reload.
  unreadOnly_ = !unreadOnly_;
  notifyChanged();
  AliveGuard alive(this);
  if (inputs_.habits) {
    try {
      QCoro::Task<void> writing = inputs_.habits->setHabit(kUnreadOnlyHabit, unreadOnly_);
      co_await std::move(writing);
    } catch (...) {
      // The filter holds for the page even when the habit could not be written.
    }
  }
  if (!alive) co_return;
  // The radar and starred lists apply the filter in filteredMailItems, so for them the
  // notification above is enough.
  if (collection_ == MailCollection::folder && !radarView_) {
    QCoro::Task<void> reloading = reloadFolder();
    co_await std::move(reloading);
  }
}

// Serves one menu for two settings: "all" and "unread" set the filter, "oldest" the order, and any
// other text means newest first.
QCoro::Task<void> MailboxPageState::applyFilterAndSortChoice(QString choice) {
  if (choice == u"all" || choice == u"unread") {
    // toggleUnreadOnly flips the value, so it may be called only when the choice differs from it;
    // picking "unread" twice would otherwise switch the filter off.
    if ((choice == u"unread") != unreadOnly_) {
      QCoro::Task<void> toggling = toggleUnreadOnly();
      co_await std::move(toggling);
    }
    co_return;
  }
  const MailSortOrder wanted = choice == u"oldest" ? MailSortOrder::oldestFirst : MailSortOrder::newestFirst;
  if (wanted == sortOrder_) co_return;
  sortOrder_ = wanted;
  notifyChanged();
  AliveGuard alive(this);
  if (inputs_.habits) {
    try {
      QCoro::Task<void> writing = inputs_.habits->setHabit(kSortOrderHabit, enumValueName(wanted).toStdString());
      co_await std::move(writing);
    } catch (...) {
      // As above: a failed write only loses the habit, not the order.
    }
  }
  if (!alive) co_return;
  // Search, radar and starred lists are sorted in filteredMailItems. A reload would also throw the
  // search results away, so it is kept to the plain folder list.
  if (collection_ == MailCollection::folder && !searchResults_ && !radarView_) {
    QCoro::Task<void> reloading = reloadFolder();
    co_await std::move(reloading);
  }
}

// Applies stored preferences that changed elsewhere or finished loading after start(). Changes to
// other habits leave before and after equal and cause no reload.
void MailboxPageState::onHabitsChanged() {
  if (isDisposed() || !inputs_.habits || !inputs_.habits->isLoaded()) return;
  const MailPreferences before{unreadOnly_, sortOrder_};
  const MailPreferences after = readMailPreferences(*inputs_.habits);
  unreadOnly_ = after.unreadOnly;
  sortOrder_ = after.sortOrder;
  notifyChanged();
  if (before != after) reloadFolder();
}

// ---- Visible rows ----

void MailboxPageState::restartListDebounce() {
  if (!isDisposed()) listDebounce_.start();
}

// Asks for more once the offset is within 200 of the end: with a maximum of 1000, from 800 on. A
// list shorter than that qualifies at offset 0. Repeated calls are cheap, as loadNextPage returns
// while a load runs or no page remains.
void MailboxPageState::onListScrolled(int offset, int maximum) {
  scrollOffset_ = offset;
  restartListDebounce();
  if (collection_ == MailCollection::folder && !radarView_ && offset >= maximum - 200) loadNextPage();
}

// The same mail can sit in the folder page, the starred list and the search results as separate
// copies, so the preview is written to all three.
void MailboxPageState::replacePreview(const MailMessageSummary& completed) {
  const QString key = mailMessageKey(completed);
  const auto apply = [&](QList<MailMessageSummary>& rows) {
    for (MailMessageSummary& row : rows) {
      if (mailMessageKey(row) != key) continue;
      row.preview = completed.preview;
      row.hasHtmlBody = completed.hasHtmlBody;
      row.hasAttachments = completed.hasAttachments;
      // Set even when the preview is empty, so that mail is not asked for again after each pause
      // in scrolling.
      row.previewLoaded = true;
    }
  };
  if (page_) apply(page_->summaries);
  apply(starredItems_);
  if (searchResults_) apply(*searchResults_);
}

// Fetches previews for the rows in view once scrolling has paused. The radar view is left out.
QCoro::Task<void> MailboxPageState::completeVisibleRows() {
  const std::optional<MailCredentials> credentials = credentials_;
  if (!credentials || isDisposed() || radarView_) co_return;
  AliveGuard alive(this);
  const QList<MailMessageSummary> items = filteredMailItems();
  // The offset divided by the row height gives the first visible row: with rows 80 high, an offset
  // of 400 starts at row 5. The clamp covers a list that has shrunk since the last scroll; the
  // start is then its end and the batch stays empty.
  const qsizetype start = std::clamp<qsizetype>(scrollOffset_ / kRowHeight, 0, items.size());
  QList<MailMessageSummary> batch;
  QStringList keys;
  for (qsizetype i = start; i < std::min<qsizetype>(items.size(), start + kPreviewBatch); ++i) {
    const QString key = mailMessageKey(items[i]);
    // A pause in scrolling can start a second run while the first still waits. The shared set
    // keeps both from fetching the same row.
    if (items[i].previewLoaded || previewRequests_.contains(key)) continue;
    previewRequests_.insert(key);
    keys << key;
    batch << items[i];
  }
  const int generation = loadGeneration_;
  // One mail per request, so rows fill in one after another and a change of folder ends the run
  // after the request under way.
  for (const MailMessageSummary& item : batch) {
    if (!alive || generation != loadGeneration_) break;
    QCoro::Task<QList<MailMessageSummary>> loading =
        MailboxQueries::of(*inputs_.mailService).prefetchPreviews(*credentials, {item});
    const QList<MailMessageSummary> answer = co_await std::move(loading);
    if (!alive || generation != loadGeneration_) break;
    if (!answer.isEmpty()) {
      replacePreview(answer.first());
      notifyChanged();
    }
  }
  if (!alive) co_return;
  // Releases the whole batch, including rows not reached after a break, so a later run can ask for
  // them.
  for (const QString& key : keys) previewRequests_.remove(key);
}

// ---- What the assistant sees ----

QList<MailMessageSummary> MailboxPageState::assistantMailItems(Instant now) const {
  // Works on a copy, so the dates filled in below do not reach the rows of the page.
  QList<MailMessageSummary> items = filteredMailItems().mid(0, kAssistantItems);
  // Stands in for a missing mail date: the time the page was fetched or, without a page or a
  // recorded time, the given now.
  const Instant fallback = page_ && page_->fetchedAt != Instant{} ? page_->fetchedAt : now;
  for (MailMessageSummary& item : items)
    if (!item.date) item.date = fallback;
  return items;
}

// Puts drafts in front of the shown mails and cuts the whole to kAssistantItems. With a limit of
// 20, 5 drafts and 20 shown mails give the 5 drafts and the first 15 mails.
QCoro::Task<QList<MailMessageSummary>> MailboxPageState::assistantLaterMailItems(Instant now) {
  // Computed before the await, so there is an answer to return even if the drafts fail to load or
  // the page is gone by then.
  QList<MailMessageSummary> visible = assistantMailItems(now);
  const bool connected = inputs_.access && inputs_.access->status() == MailAccessStatus::connected;
  const bool showsDrafts = collection_ == MailCollection::folder && folder_ == MailFolder::drafts && page_ &&
                           page_->folder == MailFolder::drafts;
  const std::optional<MailCredentials> credentials = credentials_;
  // With the drafts folder on screen its mails are already among the visible ones and would be
  // listed twice.
  if (!connected || showsDrafts || !credentials) co_return visible;
  AliveGuard alive(this);
  QList<MailMessageSummary> items;
  try {
    QCoro::Task<MailPage> loading = MailboxQueries::of(*inputs_.mailService)
                                        .loadFolderPage(*credentials, std::nullopt, MailFolder::drafts, 1,
                                                        kAssistantDrafts);
    const MailPage drafts = co_await std::move(loading);
    for (MailMessageSummary draft : drafts.summaries.mid(0, kAssistantDrafts)) {
      if (!draft.date) draft.date = drafts.fetchedAt != Instant{} ? drafts.fetchedAt : now;
      items << draft;
    }
  } catch (...) {
    co_return visible;
  }
  if (!alive) co_return visible;
  items << visible;
  co_return items.mid(0, kAssistantItems);
}

// ---- Access ----

void MailboxPageState::setComposePane(std::function<void()> close) {
  closeComposePane_ = std::move(close);
  notifySelectionMode();
}

// Moves the page to the access controller's current credentials. The old ones are compared before
// they are overwritten, since the compose pane and the hidden rows depend on whether the account
// stays the same.
void MailboxPageState::onMailAccessChanged() {
  if (isDisposed() || !inputs_.access || inputs_.access->changeCounter() == lastAccessVersion_) return;
  const std::optional<MailCredentials>& next = inputs_.access->currentCredentials();
  if (closeComposePane_ && credentials_) {
    // A new password for the same account keeps the typed mail: the pane sends with the new credentials.
    const bool sameAccount =
        next && next->userName == credentials_->userName && next->address == credentials_->address;
    // The member is emptied before the callback runs, so a callback that leads back into this page
    // cannot close the pane a second time.
    if (!sameAccount) std::exchange(closeComposePane_, nullptr)();
  }
  lastAccessVersion_ = inputs_.access->changeCounter();
  // Answers to requests made with the former credentials must no longer reach the page.
  ++loadGeneration_;
  ++searchGeneration_;
  // Hidden keys belong to one account. A new password for the same address keeps them, so mails
  // just deleted do not reappear.
  if ((next ? next->address : QString()) != (credentials_ ? credentials_->address : QString())) hiddenKeys_.clear();
  credentials_ = next;
  if (!credentials_) {
    page_.reset();
    searchResults_.reset();
    loading_ = false;
  }
  notifyChanged();
  notifySelectionMode();
  const MailAccessStatus status = inputs_.access->status();
  // A reload is worthwhile without a connection too, as long as there are credentials:
  // reloadFolder can then show the cached first page.
  if (status == MailAccessStatus::connected || (status == MailAccessStatus::unavailable && credentials_))
    reloadFolder();
}

// ---- Selection ----

void MailboxPageState::notifySelectionMode() {
  // The host gets one answer for two states, so an open compose pane counts like selection mode.
  // Changes to either therefore end in this call.
  if (!isDisposed() && inputs_.host) host().notifySelectionMode(selectionMode_ || isComposePaneOpen());
}

bool MailboxPageState::isSelectionBlocked() const {
  // The qualification is needed: inside the class the bare name would find this member and not the
  // free function that holds the rule.
  return zota::isSelectionBlocked(MailListActivity{
      .radarView = radarView_,
      .starredCollection = collection_ == MailCollection::starred,
      .loading = loading_,
      .starredLoading = starredLoading_,
      .searching = searching_,
      .listErrorShown = listError_.has_value(),
      .searchDebouncePending = searchDebounce_.isActive(),
  });
}

// Entering is refused while the list is unsettled, but leaving is not, so a reload can end
// selection at any time.
void MailboxPageState::setSelectionMode(bool on) {
  if (isDisposed()) return;
  if (on && isSelectionBlocked()) return;
  if (on == selectionMode_) return;
  // selectAllMessages compares this counter after each page and stops loading when selection mode
  // has changed.
  ++selectionGeneration_;
  openSwipeKey_.reset();
  selectionMode_ = on;
  if (!on) selectedKeys_.clear();
  notifyChanged();
  notifySelectionMode();
}

void MailboxPageState::toggleMessageSelection(const QString& key) {
  if (!selectionMode_ || bulkBusy_) return;
  // QSet::remove reports whether the key was there, so one lookup decides between deselecting and
  // selecting.
  if (!selectedKeys_.remove(key)) selectedKeys_.insert(key);
  notifyChanged();
}

void MailboxPageState::selectAllShown() {
  if (!selectionMode_ || bulkBusy_) return;
  ++selectionGeneration_;
  for (const MailMessageSummary& summary : filteredMailItems()) selectedKeys_.insert(mailMessageKey(summary));
  notifyChanged();
}

// Only a plain folder list has further pages to fetch here; search results, starred mails and
// radar items count as complete.
bool MailboxPageState::hasUnloadedPages() const {
  return !radarView() && collection_ == MailCollection::folder && !searchResults_ && page_ && pageHasMore(*page_);
}

// Tells whether a further select-all should deselect. Unloaded pages make the answer false even
// when each shown row is selected.
bool MailboxPageState::allMessagesSelected() const {
  if (isSelectionBlocked() || hasUnloadedPages()) return false;
  const QList<MailMessageSummary> items = filteredMailItems();
  // Needed because std::all_of is true for an empty range, and an empty list would count as fully
  // selected.
  if (items.isEmpty()) return false;
  return std::all_of(items.begin(), items.end(),
                     [&](const MailMessageSummary& summary) { return selectedKeys_.contains(mailMessageKey(summary)); });
}

// Loads the remaining pages of the folder and then selects the shown rows. Called when everything
// is selected already, it clears the selection instead.
QCoro::Task<void> MailboxPageState::selectAllMessages() {
  if (!selectionMode_ || selectAllRunning_ || isSelectionBlocked() || loadingMore_ || isDisposed()) co_return;
  if (allMessagesSelected()) {
    selectedKeys_.clear();
    notifyChanged();
    co_return;
  }
  AliveGuard alive(this);
  const int listGeneration = loadGeneration_;
  const int selection = ++selectionGeneration_;
  selectAllRunning_ = true;
  notifyChanged();
  std::exception_ptr failure;
  bool stopped = false;
  try {
    while (hasUnloadedPages()) {
      const qint64 before = page_->page;
      QCoro::Task<void> loading = loadNextPage();
      co_await std::move(loading);
      if (!alive) co_return;
      if (!page_ || loadGeneration_ != listGeneration || selectionGeneration_ != selection || !selectionMode_) {
        stopped = true;
        break;
      }
      // loadNextPage reports failures in listError_ and does not throw, so an unchanged page
      // number is the sign that nothing came. Without this test the loop would ask forever.
      if (page_->page == before) {
        host().showToast(QStringLiteral("暂时无法加载全部邮件，请刷新后重试。"), ZotaToastKind::warning);
        stopped = true;
        break;
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (!alive) co_return;
  if (selectionGeneration_ == selection) {
    // After a stop nothing is added, so a partly loaded folder is not taken for a complete
    // selection.
    if (!failure && !stopped)
      for (const MailMessageSummary& summary : filteredMailItems()) selectedKeys_.insert(mailMessageKey(summary));
    selectAllRunning_ = false;
    notifyChanged();
  }
  if (failure) std::rethrow_exception(failure);
}

// Opens a folder unless it is already the one shown. Unlike selectFolderOrCollection, it keeps the
// unread filter.
QCoro::Task<void> MailboxPageState::selectMailFolder(MailFolder folder) {
  if (isDisposed()) co_return;
  if (!radarView() && collection_ == MailCollection::folder && folder_ == folder) co_return;
  setRadarView(false);
  collection_ = MailCollection::folder;
  folder_ = folder;
  searchResults_.reset();
  searchText_.clear();
  searchDebounce_.stop();
  if (selectionMode_) {
    ++selectionGeneration_;
    selectionMode_ = false;
    selectedKeys_.clear();
    notifySelectionMode();
  }
  openSwipeKey_.reset();
  // completeVisibleRows counts from this offset, and the new folder starts at its top.
  scrollOffset_ = 0;
  notifyChanged();
  QCoro::Task<void> loading = reloadFolder();
  co_await std::move(loading);
}

// Returns selected rows that are also shown, in list order. A key whose row is now hidden by a
// filter stays selected but is not acted on.
QList<MailMessageSummary> MailboxPageState::selectedMessages() const {
  QList<MailMessageSummary> selected;
  for (const MailMessageSummary& summary : filteredMailItems())
    if (selectedKeys_.contains(mailMessageKey(summary))) selected << summary;
  return selected;
}

// Refuses the whole set if one message yields no key. Callers use it before sending anything, so a
// stale row cannot leave the operation half done.
QList<MailMessageKey> MailboxPageState::requireCurrentMessageKeys(const QList<MailMessageSummary>& messages) {
  QList<MailMessageKey> keys;
  for (const MailMessageSummary& summary : messages) {
    const std::optional<MailMessageKey> key = messageKeyOf(summary);
    if (!key) throw MailException(QStringLiteral("邮箱内容已变化，请刷新后重试。"));
    keys << *key;
  }
  return keys;
}

// ---- Bulk operations ----

QCoro::Task<void> MailboxPageState::runListOperation(std::function<QCoro::Task<void>()> operation) {
  // Common frame for bulk changes. While one runs, another is dropped without a message. Success
  // leaves selection mode and failure keeps it, with a toast; the view is reloaded in both cases,
  // as a failed operation may have changed part of the mails.
  if (bulkBusy_ || isDisposed()) co_return;
  AliveGuard alive(this);
  bulkBusy_ = true;
  notifyChanged();
  std::exception_ptr failure;
  try {
    // Called inside the try block because an operation may throw before it returns a task, as
    // setSelectedFlagged does. The function object lives in this coroutine's frame and so outlasts
    // the await.
    QCoro::Task<void> running = operation();
    co_await std::move(running);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!alive) co_return;
  if (failure)
    host().showToast(mailFailureText(failure), ZotaToastKind::danger);
  else
    setSelectionMode(false);
  bulkBusy_ = false;
  notifyChanged();
  QCoro::Task<void> reloading = reloadCurrentView();
  co_await std::move(reloading);
}

QCoro::Task<void> MailboxPageState::setSelectedSeen(QList<MailMessageSummary> messages, bool seen) {
  std::function<QCoro::Task<void>()> operation = [this, messages, seen]() -> QCoro::Task<void> {
    // The inner lambda captures nothing and takes its data by value. Coroutine parameters are kept
    // in the coroutine's frame, whereas captures would live in the closure and depend on its
    // lifetime.
    return [](MailboxPageState* self, QList<MailMessageSummary> rows, bool toSeen) -> QCoro::Task<void> {
      AliveGuard alive(self);
      const std::optional<MailCredentials> credentials = self->credentials_;
      if (!credentials) co_return;
      QCoro::Task<void> marking =
          setMessagesSeen(*self->inputs_.mailService, *credentials, requireCurrentMessageKeys(rows), toSeen);
      co_await std::move(marking);
      if (!alive) co_return;
      // The radar holds its own read state, so it is told once the server has accepted the change.
      // If marking throws, this step is skipped.
      if (const std::shared_ptr<MailRadarController> controller = self->radarController()) {
        QCoro::Task<void> recording = controller->setRadarItemsSeen(rows, toSeen);
        co_await std::move(recording);
      }
    }(this, messages, seen);
  };
  QCoro::Task<void> running = runListOperation(std::move(operation));
  co_await std::move(running);
}

QCoro::Task<void> MailboxPageState::setSelectedFlagged(QList<MailMessageSummary> messages, bool flagged) {
  std::function<QCoro::Task<void>()> operation = [this, messages, flagged]() -> QCoro::Task<void> {
    // This lambda is an ordinary function that returns a task, so the throw below leaves it at the
    // call and not at the await.
    const std::optional<MailCredentials> credentials = credentials_;
    if (!credentials) throw MailException(QStringLiteral("当前邮箱连接不支持星标。"));
    return setMessagesFlagged(*inputs_.mailService, *credentials, requireCurrentMessageKeys(messages), flagged);
  };
  QCoro::Task<void> running = runListOperation(std::move(operation));
  co_await std::move(running);
}

QCoro::Task<void> MailboxPageState::moveSelectedMessages(QList<MailMessageSummary> messages, MailFolder target) {
  std::function<QCoro::Task<void>()> operation = [this, messages, target]() -> QCoro::Task<void> {
    return [](MailboxPageState* self, QList<MailMessageSummary> rows, MailFolder destination) -> QCoro::Task<void> {
      AliveGuard alive(self);
      const std::optional<MailCredentials> credentials = self->credentials_;
      if (!credentials) throw MailException(QStringLiteral("当前邮箱连接不支持移动。"));
      // Built before the request, so a row without a key stops the move before anything reaches
      // the server.
      const QList<MailMessageKey> keys = requireCurrentMessageKeys(rows);
      QCoro::Task<void> moving = moveMessages(*self->inputs_.mailService, *credentials, keys, destination);
      co_await std::move(moving);
      if (!alive) co_return;
      QList<MailMessageSummary> left;
      // Rows that were already in the target folder have not gone anywhere and stay in the list.
      for (const MailMessageSummary& row : rows)
        if (row.folder != destination) left << row;
      self->removeMessagesFromList(left, *credentials);
    }(this, messages, target);
  };
  QCoro::Task<void> running = runListOperation(std::move(operation));
  co_await std::move(running);
}

QCoro::Task<void> MailboxPageState::deleteMessagesWithConfirmation(QList<MailMessageSummary> messages) {
  if (messages.isEmpty() || isDisposed()) co_return;
  AliveGuard alive(this);
  bool permanent = false;
  // One mail from the trash is enough for the stronger wording: of three mails with one in the
  // trash, the question speaks of deleting all three for good.
  for (const MailMessageSummary& summary : messages) permanent = permanent || summary.folder == MailFolder::trash;
  const QString count = QString::number(messages.size());
  MailboxQuestion question{
      permanent ? QStringLiteral("永久删除") : QStringLiteral("删除邮件"),
      permanent ? QStringLiteral("永久删除选中的 ") + count + QStringLiteral(" 封邮件？")
                : QStringLiteral("将选中的 ") + count + QStringLiteral(" 封邮件移到已删除？"),
      QStringLiteral("删除")};
  QCoro::Task<bool> asking = host().ask(std::move(question));
  const bool confirmed = co_await std::move(asking);
  // The messages were passed by value, so a selection changed while the question is open does not
  // alter what gets deleted.
  if (!confirmed || !alive) co_return;
  QCoro::Task<void> deleting = deleteSelectedMessages(std::move(messages));
  co_await std::move(deleting);
}

QCoro::Task<void> MailboxPageState::deleteSelectedMessages(QList<MailMessageSummary> messages) {
  std::function<QCoro::Task<void>()> operation = [this, messages]() -> QCoro::Task<void> {
    return [](MailboxPageState* self, QList<MailMessageSummary> rows) -> QCoro::Task<void> {
      AliveGuard alive(self);
      const std::optional<MailCredentials> credentials = self->credentials_;
      if (!credentials) co_return;
      // Groups by folder and validity in first-seen order: the trash group goes for good, the others move.
      QList<QPair<QPair<MailFolder, std::optional<qint64>>, QList<MailMessageSummary>>> groups;
      // One delete request covers one folder under one validity, because uids have meaning only
      // there. Rows inbox/7 uid 1, trash/3 uid 9 and inbox/7 uid 2 give two groups: inbox/7 with 1
      // and 2, trash/3 with 9.
      for (const MailMessageSummary& row : rows) {
        const auto id = qMakePair(row.folder, row.uidValidity);
        auto found = std::find_if(groups.begin(), groups.end(), [&](const auto& group) { return group.first == id; });
        if (found == groups.end())
          groups.append({id, {row}});
        else
          found->second << row;
      }
      for (const auto& group : groups) {
        QList<qint64> uids;
        for (const MailMessageSummary& row : group.second) uids << row.uid;
        if (uids.isEmpty()) continue;
        QCoro::Task<void> deleting = deleteMessagesInFolder(*self->inputs_.mailService, *credentials,
                                                            group.first.second, group.first.first, uids);
        co_await std::move(deleting);
        if (!alive) co_return;
        // Removed after each group, so if a later group fails, the mails already deleted are gone
        // from the list.
        self->removeMessagesFromList(group.second, *credentials);
      }
    }(this, messages);
  };
  QCoro::Task<void> running = runListOperation(std::move(operation));
  co_await std::move(running);
}

QCoro::Task<void> MailboxPageState::restoreSelectedMessages() {
  // Both the chosen folder and the loaded page must be the trash; during a change of folder they
  // can differ.
  if (bulkBusy_ || selectedKeys_.isEmpty() || !page_ || page_->folder != MailFolder::trash || folder_ != MailFolder::trash)
    co_return;
  QList<qint64> uids;
  for (const MailMessageSummary& summary : selectedMessages()) uids << summary.uid;
  MailboxQuestion question{QStringLiteral("确认恢复"),
                           QStringLiteral("将已选 ") + QString::number(uids.size()) +
                               QStringLiteral(" 封邮件恢复到原文件夹？"),
                           QStringLiteral("恢复"), true};
  // The callback runs only after a successful restore, so a failure leaves the selection in place
  // for another try.
  QCoro::Task<void> restoring = restoreFromShownTrash(uids, std::move(question), [this] { setSelectionMode(false); });
  co_await std::move(restoring);
}

QCoro::Task<void> MailboxPageState::restoreFromShownTrash(QList<qint64> uids, MailboxQuestion question,
                                                         std::function<void()> afterRestore) {
  AliveGuard alive(this);
  const std::optional<MailCredentials> credentials = refreshCredentials();
  if (!credentials || isDisposed() || !page_) co_return;
  // Remembered before the question is asked. The uids are bound to this validity, and the page may
  // be reloaded while the dialog is open.
  const std::optional<qint64> validity = page_->uidValidity;
  QCoro::Task<bool> asking = host().ask(std::move(question));
  const bool confirmed = co_await std::move(asking);
  if (!confirmed || !alive) co_return;
  // Checked after the question and again after the request. If the user has left the trash by the
  // second check, the restore on the server stands and just the list on screen is left alone.
  const auto stillTrash = [&] {
    return folder_ == MailFolder::trash && page_ && page_->folder == MailFolder::trash && page_->uidValidity == validity;
  };
  // A mark or move still running owns bulkBusy: this restore then does nothing, like any second operation.
  if (!stillTrash() || bulkBusy_) co_return;
  bulkBusy_ = true;
  notifyChanged();
  std::exception_ptr failure;
  try {
    QCoro::Task<void> restoring =
        restoreFromTrash(*inputs_.mailService, *credentials, validity, uids, credentials->address);
    co_await std::move(restoring);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!alive) co_return;
  if (failure) {
    host().showMessengerText(QStringLiteral("恢复失败：") + mailFailureText(failure));
  } else if (stillTrash()) {
    // The total stays: no reload follows.
    const QSet<qint64> restored(uids.begin(), uids.end());
    // The uid alone identifies a row here, as the page holds one folder and its validity was just
    // confirmed.
    page_->summaries.removeIf([&](const MailMessageSummary& row) { return restored.contains(row.uid); });
    if (paneMessage_ && paneMessage_->folder == MailFolder::trash && restored.contains(paneMessage_->uid)) {
      paneMessage_.reset();
      paneDetail_.reset();
      paneError_.reset();
      paneLoading_ = false;
    }
    if (afterRestore) afterRestore();
  }
  bulkBusy_ = false;
  notifyChanged();
}

QCoro::Task<void> MailboxPageState::deleteOrRestorePaneMessage() {
  if (!paneMessage_ || isDisposed()) co_return;
  // Copied because the pane can be cleared or given another message while the question is open.
  const MailMessageSummary message = *paneMessage_;
  if (message.folder == MailFolder::trash) {
    QCoro::Task<void> restoring = restorePaneMessage();
    co_await std::move(restoring);
  } else {
    QCoro::Task<void> deleting = deleteMessagesWithConfirmation({message});
    co_await std::move(deleting);
  }
}

QCoro::Task<void> MailboxPageState::restorePaneMessage() {
  if (bulkBusy_ || !paneMessage_ || paneMessage_->folder != MailFolder::trash || !page_ ||
      page_->folder != MailFolder::trash || folder_ != MailFolder::trash)
    co_return;
  const QString subject = paneMessage_->subject.trimmed();
  MailboxQuestion question{QStringLiteral("确认恢复"),
                           QStringLiteral("将“") + (subject.isEmpty() ? QStringLiteral("无主题邮件") : subject) +
                               QStringLiteral("”恢复到原文件夹？"),
                           QStringLiteral("恢复"), true};
  // A single uid and no callback: restoring from the pane does not touch selection mode.
  QCoro::Task<void> restoring = restoreFromShownTrash({paneMessage_->uid}, std::move(question), {});
  co_await std::move(restoring);
}

// Takes removed mails out of the page's own lists without waiting for a reload. The credentials
// are those the change was made with; if the account has been switched since, the call does
// nothing.
void MailboxPageState::removeMessagesFromList(const QList<MailMessageSummary>& messages,
                                              const MailCredentials& credentials) {
  if (isDisposed() || messages.isEmpty() || !credentials_ || credentials_->address != credentials.address) return;
  QSet<QString> keys;
  for (const MailMessageSummary& summary : messages) keys.insert(mailMessageKey(summary));
  // Loads and searches asked for before the removal could still contain the rows, so their answers
  // are made stale.
  ++loadGeneration_;
  ++searchGeneration_;
  searchDebounce_.stop();
  hiddenKeys_.unite(keys);
  // Drops matching rows and returns how many went. The pointer is null for the starred and search
  // lists, which have no unread count to correct.
  const auto drop = [&](QList<MailMessageSummary>& rows, qint64* removedUnseen) {
    qsizetype removed = 0;
    rows.removeIf([&](const MailMessageSummary& row) {
      if (!keys.contains(mailMessageKey(row))) return false;
      ++removed;
      if (removedUnseen && !row.isSeen) ++*removedUnseen;
      return true;
    });
    return removed;
  };
  if (page_) {
    qint64 unseen = 0;
    const qsizetype removed = drop(page_->summaries, &unseen);
    // Only rows found on the page are subtracted. With a total of 120 and 5 unread, removing three
    // rows, one of them unread, leaves 117 and 4. The floor of 0 guards against a total that was
    // already too low.
    page_->totalCount = std::max<qint64>(0, page_->totalCount - removed);
    if (page_->unseenCount) page_->unseenCount = std::max<qint64>(0, *page_->unseenCount - unseen);
  }
  drop(starredItems_, nullptr);
  if (searchResults_) drop(*searchResults_, nullptr);
  for (const QString& key : keys) selectedKeys_.remove(key);
  if (paneMessage_ && keys.contains(mailMessageKey(*paneMessage_))) clearReadingPane();
  // The loads overtaken above return without lowering their flags, so it has to happen here or the
  // page would seem to load on.
  loading_ = loadingMore_ = starredLoading_ = searching_ = false;
  notifyChanged();
  excludeRemovedFromRadar(messages);
}

void MailboxPageState::excludeRemovedFromRadar(QList<MailMessageSummary> messages) {
  const std::shared_ptr<MailRadarController> controller = radarController();
  if (!controller) return;
  // The controller lives through its own work; the page only hears of a failure while it is there.
  [](std::shared_ptr<MailRadarController> radar, QList<MailMessageSummary> rows,
     QPointer<MailboxPageState> self) -> QCoro::Task<void> {
    try {
      QCoro::Task<void> excluding = radar->setRadarMembership(rows, MailRadarMembership::excluded);
      co_await std::move(excluding);
    } catch (...) {
      if (self && !self->isDisposed())
        self->host().showToast(QStringLiteral("邮件雷达设置保存失败，请稍后重试。"), ZotaToastKind::warning);
    }
  }(controller, std::move(messages), QPointer<MailboxPageState>(this));
}

// Builds the actions for a single row. Each closure keeps its own copy of the summary, so the read
// toggle reverses the state the row had when the actions were built.
QList<MailBulkAction> MailboxPageState::rowActionsFor(const MailMessageSummary& summary, bool inRadarView) {
  QList<MailBulkAction> actions;
  actions << MailBulkAction{summary.isSeen ? QStringLiteral("标为未读") : QStringLiteral("标为已读"),
                            summary.isSeen ? char32_t(0xE10F) /* mail */ : char32_t(0xE363) /* mail-open */,
                            QColor(0x37, 0x88, 0xE7),
                            [this, summary] { setSelectedSeen({summary}, !summary.isSeen); }};
  if (isRadarAvailableForList())
    actions << MailBulkAction{inRadarView ? QStringLiteral("标记完成") : QStringLiteral("加入雷达"), 0xE497 /* radar */,
                              QColor(0x6D, 0x72, 0x7B),
                              [this, summary, inRadarView] { setRadarMembershipForSelection({summary}, !inRadarView); }};
  actions << MailBulkAction{QStringLiteral("删除"), 0xE18E /* trash-2 */, QColor(0xD8, 0x50, 0x50),
                            [this, summary] { deleteMessagesWithConfirmation({summary}); }};
  return actions;
}

// ---- The assistant's prepared mutation ----

QCoro::Task<void> MailboxPageState::handlePendingMailMutation() {
  // The busy test comes before the mutation is taken, so one that arrives while another runs stays
  // with its holder.
  if (handlingMutation_ || isDisposed() || !inputs_.pendingMutation) co_return;
  std::optional<AssistantMailMutation> mutation = inputs_.pendingMutation->takePendingMailMutation();
  if (!mutation) co_return;
  AliveGuard alive(this);
  handlingMutation_ = true;
  std::exception_ptr failure;
  try {
    QCoro::Task<void> running = runPendingMutation(*mutation);
    co_await std::move(running);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!alive) co_return;
  if (failure) host().showMessengerText(mailFailureText(failure));
  handlingMutation_ = false;
  // A signal that came during the run found this method busy and was ignored; the new check picks
  // up what it announced.
  schedulePendingMutationCheck();
}

// Carries out a change the assistant prepared. The reference is checked, the folder reloaded and
// the mail fetched anew before the user is asked; nothing changes on the server until the answer
// is yes. Problems are thrown for handlePendingMailMutation to show.
QCoro::Task<void> MailboxPageState::runPendingMutation(AssistantMailMutation mutation) {
  AliveGuard alive(this);
  const bool restore = mutation.kind == AssistantMailMutationKind::restore;
  // The hash must match the folder, uid and validity it came with. Restoring is accepted only for
  // the trash and deleting only outside it, so this path does not delete for good.
  if (mutation.referenceHash != mailReferenceHash(mutation.folder, mutation.uid, mutation.uidValidity) ||
      restore != (mutation.folder == MailFolder::trash))
    throw MailException(QStringLiteral("邮件操作引用无效，请重新询问Kiwo。"));
  if (collection_ != MailCollection::folder || folder_ != mutation.folder) {
    collection_ = MailCollection::folder;
    folder_ = mutation.folder;
    notifyChanged();
  }
  QCoro::Task<void> reloading = reloadFolder();
  co_await std::move(reloading);
  if (!alive) co_return;
  // reloadFolder does not throw, so the page is what tells whether the mail can still be
  // addressed. A different validity means the uid may now stand for another message.
  if (!page_ || page_->folder != mutation.folder || page_->uidValidity != mutation.uidValidity)
    throw MailException(QStringLiteral("邮箱内容已更新，请重新询问Kiwo。"));
  const std::optional<MailCredentials> credentials = refreshCredentials();
  if (!credentials) throw MailException(QStringLiteral("请先登录后再操作邮箱。"));
  // Fetched so that the question names the subject of the mail the uid really leads to, and not a
  // text supplied with the mutation.
  QCoro::Task<MailMessageDetail> fetching =
      reader_->fetchMessageDetail(*credentials, mutation.uidValidity, mutation.folder, mutation.uid);
  const MailMessageDetail detail = co_await std::move(fetching);
  if (!alive) co_return;
  if (detail.uid != mutation.uid || detail.folder != mutation.folder || detail.uidValidity != mutation.uidValidity)
    throw MailException(QStringLiteral("邮件引用已失效，请刷新邮箱后重试。"));
  const QString verb = restore ? QStringLiteral("恢复") : QStringLiteral("删除");
  MailboxQuestion question{restore ? QStringLiteral("确认恢复邮件") : QStringLiteral("确认删除邮件"),
                           verb + QStringLiteral("“") + subjectOrPlaceholder(detail.subject) + QStringLiteral("”？"),
                           verb, true};
  QCoro::Task<bool> asking = host().ask(std::move(question));
  const bool confirmed = co_await std::move(asking);
  if (!confirmed || !alive) co_return;
  if (restore) {
    QCoro::Task<void> restoring = restoreFromTrash(*inputs_.mailService, *credentials, mutation.uidValidity,
                                                   {mutation.uid}, credentials->address);
    co_await std::move(restoring);
  } else {
    QCoro::Task<void> deleting = deleteMessagesInFolder(*inputs_.mailService, *credentials, mutation.uidValidity,
                                                        mutation.folder, {mutation.uid});
    co_await std::move(deleting);
  }
  if (!alive) co_return;
  removeMessagesFromList({summaryOfDetail(detail)}, *credentials);
  host().showMessengerText(restore ? QStringLiteral("邮件已恢复。") : QStringLiteral("邮件已删除。"));
  QCoro::Task<void> reloadingView = reloadCurrentView();
  co_await std::move(reloadingView);
}

// ---- The radar view ----

std::shared_ptr<MailRadarController> MailboxPageState::radarController() const {
  // The shared pointer keeps the object in memory but does not stop it from being disposed
  // elsewhere. A disposed controller counts as none.
  return radarController_ && !radarController_->isDisposed() ? radarController_ : nullptr;
}

bool MailboxPageState::isRadarAvailableForList() const {
  return inputs_.radarHost && !inputs_.radarHost->isDisposed() && inputs_.radarHost->isMailRadarAvailable();
}

void MailboxPageState::listenToRadarHost() {
  QObject::disconnect(radarHostConnection_);
  if (inputs_.radarHost)
    radarHostConnection_ =
        connect(inputs_.radarHost, &MailRadarHost::changed, this, [this] { onRadarHostChanged(); });
}

void MailboxPageState::listenToLifecycle() {
  QObject::disconnect(lifecycleConnection_);
  if (inputs_.lifecycle)
    lifecycleConnection_ = connect(inputs_.lifecycle, &AppLifecycleSource::stateChanged, this, [this](AppLifecycleState state) {
      // Coming back to the foreground passes through the same checks as a reloaded inbox.
      if (state == AppLifecycleState::resumed && !isDisposed()) refreshRadarAfterFolderReload();
    });
}

// Keeps one connection, to the controller now in use. Holding the shared pointer keeps the sender
// alive while the connection exists, and the early return avoids reconnecting to the same one.
void MailboxPageState::observeRadarController(std::shared_ptr<MailRadarController> controller) {
  if (controller == observedRadarController_) return;
  QObject::disconnect(radarControllerConnection_);
  observedRadarController_ = std::move(controller);
  if (observedRadarController_)
    radarControllerConnection_ = connect(observedRadarController_.get(), &MailRadarController::changed, this,
                                         [this] { onRadarControllerChanged(); });
}

void MailboxPageState::onRadarHostChanged() {
  if (isDisposed()) return;
  // A host that has no controller at the moment does not clear the one held here;
  // radarController() filters it out once it is disposed.
  if (inputs_.radarHost && inputs_.radarHost->controller() && inputs_.radarHost->controller() != radarController_) {
    radarController_ = inputs_.radarHost->controller();
    // Work started with the former controller compares this number and then keeps its failure
    // message to itself.
    ++radarGeneration_;
  }
  if (radarController_) observeRadarController(radarController_);
  checkRadarAvailability();
}

void MailboxPageState::onRadarControllerChanged() { checkRadarAvailability(); }

// Leaves the radar view when the radar is no longer available, since its rows and actions depend
// on it. Selection ends first, because the selected keys belong to the list being left.
void MailboxPageState::checkRadarAvailability() {
  if (isDisposed()) return;
  if (radarView_ && !isRadarAvailableForList()) {
    setSelectionMode(false);
    setRadarView(false);
  }
  notifyChanged();
}

// Does not call notifyChanged. Its callers change more state around it and notify once themselves.
void MailboxPageState::setRadarView(bool on) {
  if (radarView_ == on) return;
  radarView_ = on;
  ++radarGeneration_;
  openSwipeKey_.reset();
}

// Asks the host for permission and then for the current account's controller, and adopts a new
// one. Refusal, failure and a page or host gone meanwhile give the same null result, so callers
// need one test.
QCoro::Task<std::shared_ptr<MailRadarController>> MailboxPageState::refreshMailSession() {
  MailRadarHost* host = inputs_.radarHost;
  if (!host || isDisposed()) co_return std::shared_ptr<MailRadarController>();
  AliveGuard alive(this);
  QPointer<MailRadarHost> hostGuard(host);
  std::shared_ptr<MailRadarController> controller;
  try {
    QCoro::Task<bool> checking = host->ensureRadarPermission();
    const bool allowed = co_await std::move(checking);
    if (!alive || !hostGuard || !allowed) co_return std::shared_ptr<MailRadarController>();
    QCoro::Task<std::shared_ptr<MailRadarController>> asking = host->radarControllerForCurrentAccount();
    controller = co_await std::move(asking);
  } catch (...) {
    co_return std::shared_ptr<MailRadarController>();
  }
  // Besides dying, the host can be replaced through updateInputs during the wait; a controller
  // from the former host must not be adopted.
  if (!alive || !hostGuard || inputs_.radarHost != host) co_return std::shared_ptr<MailRadarController>();
  if (controller && controller != radarController_) {
    radarController_ = controller;
    ++radarGeneration_;
    observeRadarController(controller);
    notifyChanged();
  }
  co_return controller;
}

QCoro::Task<void> MailboxPageState::showRadarView() {
  if (radarView_ || isDisposed() || !isRadarAvailableForList()) co_return;
  AliveGuard alive(this);
  QCoro::Task<std::shared_ptr<MailRadarController>> ensuring = refreshMailSession();
  const std::shared_ptr<MailRadarController> controller = co_await std::move(ensuring);
  if (!alive) co_return;
  if (!controller) {
    host().showMessengerText(QStringLiteral("当前版本无法连接Kiwo邮件分析服务。"));
    co_return;
  }
  // Tested again after the wait, as a second call may have opened the view or the radar may have
  // become unavailable.
  if (radarView_ || !isRadarAvailableForList()) co_return;
  setSelectionMode(false);
  setRadarView(true);
  paneMessage_.reset();
  paneDetail_.reset();
  paneError_.reset();
  paneLoading_ = false;
  notifyChanged();
  if (controller->radarEnabled()) controller->startRefreshIfDue();
}

// Switches without asking the host for a controller and resets the unread filter in both
// directions. Opening then brings the read states up to date.
QCoro::Task<void> MailboxPageState::toggleRadarView() {
  if (isDisposed()) co_return;
  setSelectionMode(false);
  setRadarView(!radarView_);
  unreadOnly_ = false;
  notifyChanged();
  if (radarView_) {
    QCoro::Task<void> reloading = reloadRadarItemsForPage();
    co_await std::move(reloading);
  }
}

QCoro::Task<void> MailboxPageState::reloadRadarItemsForPage() {
  const std::shared_ptr<MailRadarController> controller = radarController();
  if (!controller || isDisposed()) co_return;
  AliveGuard alive(this);
  // Remembers which view and controller the request was for, so a failure is not reported over
  // another view.
  const int generation = radarGeneration_;
  try {
    QCoro::Task<void> reloading = controller->refreshRadarSeenStates();
    co_await std::move(reloading);
  } catch (...) {
    if (alive && generation == radarGeneration_)
      host().showToast(mailFailureText(std::current_exception()), ZotaToastKind::warning);
  }
}

// Brings the radar up to date after an inbox reload or on return to the foreground. It adopts the
// controller, has the host start the radar, and then refreshes if one is due, provided the
// assistant is enabled for that account. A condition not met ends it silently.
QCoro::Task<void> MailboxPageState::refreshRadarAfterFolderReload() {
  MailRadarHost* host = inputs_.radarHost;
  if (!host || isDisposed()) co_return;
  AliveGuard alive(this);
  QPointer<MailRadarHost> hostGuard(host);
  AssistantServiceClient* client = inputs_.assistantClient;
  try {
    QCoro::Task<std::shared_ptr<MailRadarController>> ensuring = refreshMailSession();
    const std::shared_ptr<MailRadarController> controller = co_await std::move(ensuring);
    if (!alive || !hostGuard || !controller || !controller->radarEnabled() || !isRadarAvailableForList()) co_return;
    // The host starts the radar itself when its current controller is switched on and consented.
    QCoro::Task<void> starting = host->ensureRadarStarted();
    co_await std::move(starting);
    if (!alive || !hostGuard) co_return;
    const QString account = controller->account().trimmed();
    if (account.isEmpty() || !client || !client->isAssistantEnabledFor(account)) co_return;
    QCoro::Task<void> refreshing = controller->refreshRadarIfDue();
    co_await std::move(refreshing);
  } catch (...) {
    // Quiet: the radar's own schedule tries again.
  }
}

bool MailboxPageState::radarListFilter(const MailRadarItem& item) const {
  return radarListShows(item, unreadOnly_, searchText_);
}

// Counts unread items over the whole lookback, regardless of the unread filter and the search
// text, so the number does not move while the user filters.
qint64 MailboxPageState::radarUnreadCount() const {
  const std::shared_ptr<MailRadarController> controller = radarController();
  if (!controller) return 0;
  qint64 unread = 0;
  for (const MailRadarItem& item : controller->radarItemsInLookback()) unread += item.originalIsSeen ? 0 : 1;
  return unread;
}

QCoro::Task<void> MailboxPageState::openRadarItem(MailRadarItem item) {
  const std::optional<MailCredentials> credentials = refreshCredentials();
  if (!credentials || isDisposed()) co_return;
  QCoro::Task<void> pushing = pushMessageDetailPage(summaryFromRadarItem(item), *credentials);
  co_await std::move(pushing);
}

QCoro::Task<void> MailboxPageState::setRadarMembershipForSelection(QList<MailMessageSummary> messages, bool include) {
  if (messages.isEmpty() || isDisposed()) co_return;
  AliveGuard alive(this);
  QCoro::Task<std::shared_ptr<MailRadarController>> ensuring = refreshMailSession();
  const std::shared_ptr<MailRadarController> controller = co_await std::move(ensuring);
  if (!alive || !controller || !isRadarAvailableForList()) co_return;
  const MailRadarMembership membership = include ? MailRadarMembership::included : MailRadarMembership::excluded;
  // The closure holds the controller by shared pointer, so the change reaches the one that was
  // asked for even if the page adopts another.
  std::function<QCoro::Task<void>()> operation = [controller, messages, membership]() -> QCoro::Task<void> {
    return controller->setRadarMembership(messages, membership);
  };
  QCoro::Task<void> running = runListOperation(std::move(operation));
  co_await std::move(running);
}

// ---- Opening messages ----

void MailboxPageState::clearReadingPane() {
  paneMessage_.reset();
  paneDetail_.reset();
  paneError_.reset();
  paneLoading_ = false;
  notifyChanged();
}

// Shows a mail in the reading pane, except for drafts, which open for editing. While one mail or
// draft is loading, further calls are ignored.
QCoro::Task<void> MailboxPageState::openMessage(MailMessageSummary summary) {
  if (openingUid_ || paneLoading_ || isDisposed()) co_return;
  if (summary.folder == MailFolder::drafts) {
    QCoro::Task<void> opening = openMessagePage(summary);
    co_await std::move(opening);
    co_return;
  }
  const std::optional<MailCredentials> credentials = credentials_;
  if (!credentials) co_return;
  AliveGuard alive(this);
  const QString key = mailMessageKey(summary);
  paneMessage_ = summary;
  paneDetail_.reset();
  paneError_.reset();
  paneLoading_ = true;
  notifyChanged();
  // The pane can be cleared during the fetch, by a removal or by opening the radar view, and then
  // be given another mail. The key tells whether the answer still belongs to what is shown.
  const auto stillShown = [this, key] { return paneMessage_ && mailMessageKey(*paneMessage_) == key; };
  try {
    QCoro::Task<MailMessageDetail> loading =
        reader_->fetchMessageDetail(*credentials, summary.uidValidity, summary.folder, summary.uid);
    const MailMessageDetail detail = co_await std::move(loading);
    if (!alive) co_return;
    if (stillShown()) {
      noteMessageOpened(summary);
      paneDetail_ = detail;
    }
  } catch (const Error& error) {
    if (alive && stillShown()) paneError_ = error.text();
  } catch (...) {
    if (alive && stillShown()) paneError_ = QStringLiteral("操作失败，请稍后重试。");
  }
  if (!alive) co_return;
  if (stillShown()) paneLoading_ = false;
  notifyChanged();
}

QCoro::Task<void> MailboxPageState::openMessagePage(MailMessageSummary summary) {
  if (openingUid_ || isDisposed()) co_return;
  const std::optional<MailCredentials> credentials = credentials_;
  if (!credentials) {
    host().showMessengerText(QStringLiteral("请先登录后再读取邮箱。"));
    co_return;
  }
  if (summary.folder != MailFolder::drafts) {
    QCoro::Task<void> pushing = pushMessageDetailPage(summary, *credentials);
    co_await std::move(pushing);
    co_return;
  }
  AliveGuard alive(this);
  // Marks the draft as opening until the end of this method, which keeps openMessage and a second
  // call of this one from starting meanwhile.
  openingUid_ = summary.uid;
  notifyChanged();
  std::optional<QString> failure;
  try {
    QCoro::Task<MailMessageDetail> loading =
        reader_->fetchMessageDetail(*credentials, summary.uidValidity, MailFolder::drafts, summary.uid);
    const MailMessageDetail draft = co_await std::move(loading);
    if (!alive) co_return;
    {
      MailComposeOpening opening;
      opening.draft = draft;
      opening.forwardDateText = QStringLiteral("未知时间");
      QCoro::Task<void> composing = openCompose(opening);
      co_await std::move(composing);
      if (!alive) co_return;
      // Composing may have changed the draft, so the list is reloaded, but only if drafts are
      // still on screen.
      if (collection_ == MailCollection::folder && folder_ == MailFolder::drafts) {
        QCoro::Task<void> reloading = reloadFolder();
        co_await std::move(reloading);
        if (!alive) co_return;
      }
    }
  } catch (const Error& error) {
    failure = error.text();
  } catch (...) {
    failure = QStringLiteral("操作失败，请稍后重试。");
  }
  if (!alive) co_return;
  if (failure) host().showMessengerText(*failure);
  openingUid_.reset();
  notifyChanged();
}

// Gathers what a reader page needs to work by itself. The callbacks reach the mailbox through a
// QPointer and do nothing once it is gone. Stepping to a neighbour builds that mail's inputs from
// the same shared list, so from B in A, B, C the order stays A, B, C even if the mailbox changes.
MailDetailPageInputs MailboxPageState::readerPageInputs(const MailMessageSummary& summary,
                                                        const MailCredentials& credentials,
                                                        std::shared_ptr<const QList<MailMessageSummary>> list) {
  MailDetailPageInputs inputs;
  inputs.summary = summary;
  ImapMailService* service = inputs_.mailService;
  QPointer<MailboxPageState> self(this);
  // Captures the service as a raw pointer and not through the mailbox page, so loading still works
  // after the page is closed; the service has to outlive the reader.
  inputs.loadDetail = [service, self, summary, credentials]() -> QCoro::Task<MailMessageDetail> {
    return loadReaderDetail(service, self, summary, credentials);
  };
  inputs.dateFormat = host().readerDateFormat();
  inputs.onReply = [self](MailMessageDetail detail) {
    if (self) self->composeReplyOrForward(std::move(detail), false, std::nullopt);
  };
  inputs.openCompose = [self](MailComposeOpening opening) {
    if (self && self->inputs_.openCompose) self->inputs_.openCompose(std::move(opening));
  };
  const MailNeighbours neighbours = mailNeighboursIn(*list, summary);
  if (neighbours.previous) {
    const MailMessageSummary previous = *neighbours.previous;
    inputs.onPrevious = [self, previous, credentials, list] {
      if (self) self->host().replaceReaderPage(self->readerPageInputs(previous, credentials, list));
    };
  }
  if (neighbours.next) {
    const MailMessageSummary next = *neighbours.next;
    inputs.onNext = [self, next, credentials, list] {
      if (self) self->host().replaceReaderPage(self->readerPageInputs(next, credentials, list));
    };
  }
  inputs.onMessageChanged = [self, summary, credentials] {
    if (!self) return;
    self->removeMessagesFromList({summary}, credentials);
    // removeMessagesFromList checks the account itself, but the reload needs its own test, or a
    // reader left open from another account would reload the present mailbox.
    if (self->credentials_ && self->credentials_->address == credentials.address) self->reloadCurrentView();
  };
  inputs.mailService = inputs_.mailService;
  inputs.account = credentials;
  inputs.senderName = inputs_.senderName;
  return inputs;
}

QCoro::Task<void> MailboxPageState::pushMessageDetailPage(MailMessageSummary summary, MailCredentials credentials) {
  // The neighbours come from the list as it is now, not as it changes later.
  const auto list = std::make_shared<const QList<MailMessageSummary>>(filteredMailItems());
  QCoro::Task<void> pushing = host().pushReaderPage(readerPageInputs(summary, credentials, list));
  co_await std::move(pushing);
}

// Marks a mail as read in the page's own lists after its content has been loaded, and tells the
// radar. It sends nothing to the mail server itself.
void MailboxPageState::noteMessageOpened(const MailMessageSummary& summary) {
  if (isDisposed()) return;
  const QString key = mailMessageKey(summary);
  // Reports whether a matching row was still unread, so opening a read mail again does not lower
  // the count below.
  const auto markSeen = [&key](QList<MailMessageSummary>& rows) {
    bool wasUnseen = false;
    for (MailMessageSummary& row : rows) {
      if (mailMessageKey(row) != key) continue;
      wasUnseen = wasUnseen || !row.isSeen;
      row.isSeen = true;
    }
    return wasUnseen;
  };
  if (page_) {
    const bool wasUnseen = markSeen(page_->summaries);
    if (wasUnseen && page_->unseenCount) {
      // From 5 unread it goes to 4, and from 0 it stays 0. The upper bound keeps the count from
      // exceeding the total.
      page_->unseenCount = std::clamp<qint64>(*page_->unseenCount - 1, 0, std::max<qint64>(0, page_->totalCount));
    }
  }
  if (searchResults_) markSeen(*searchResults_);
  markSeen(starredItems_);
  notifyChanged();
  if (const std::shared_ptr<MailRadarController> controller = radarController()) {
    // Runs unawaited. Controller and summary are parameters, so they live in the coroutine's frame
    // and the page may close before the radar has answered.
    [](std::shared_ptr<MailRadarController> radar, MailMessageSummary opened) -> QCoro::Task<void> {
      try {
        QCoro::Task<void> recording = radar->setRadarItemsSeen({opened}, true);
        co_await std::move(recording);
      } catch (...) {
        // The radar learns the read state again from the server on its next reload.
      }
    }(controller, summary);
  }
}

QCoro::Task<void> MailboxPageState::composeReplyOrForward(std::optional<MailMessageDetail> replyTo, bool replyAll,
                                                          std::optional<MailMessageDetail> forwardSource) {
  if (!credentials_ || isDisposed()) co_return;
  const MailComposeOpening opening = mailComposeOpening(replyTo, replyAll, forwardSource, host().readerDateFormat());
  QCoro::Task<void> composing = openCompose(opening);
  co_await std::move(composing);
}

QCoro::Task<void> MailboxPageState::openPaneAttachment(MailAttachmentInfo attachment) {
  if (isDisposed() || !paneDetail_ || !credentials_) co_return;
  // The opener is made at the first attachment and kept for later ones. Without an attachment host
  // nothing is created, so the next call tries again.
  if (!paneAttachments_) {
    MailAttachmentHost* attachmentHost = host().paneAttachmentHost();
    if (!attachmentHost) co_return;
    paneAttachments_ = new MailAttachmentOpener(*inputs_.mailService, nullptr, *attachmentHost, this);
    connect(paneAttachments_, &MailAttachmentOpener::downloadsChanged, this, [this] {
      if (!isDisposed()) notifyChanged();
    });
    // Downloads still running find their opener gone and never reach the host again.
    addRelease([this] {
      delete paneAttachments_;
      paneAttachments_ = nullptr;
    });
  }
  QCoro::Task<void> opening = paneAttachments_->downloadAndOpen(*credentials_, *paneDetail_, std::move(attachment));
  co_await std::move(opening);
}

QSet<QString> MailboxPageState::paneDownloadingPartIds() const {
  if (!paneAttachments_ || !paneDetail_) return {};
  return paneAttachments_->downloadingPartIds(*paneDetail_);
}

void MailboxPageState::showTranslationUnavailable() { host().showMessengerText(QStringLiteral("智能翻译暂未开放。")); }

QCoro::Task<void> MailboxPageState::askAssistantAboutMail(MailMessageDetail detail) {
  // A launcher given with the inputs takes precedence over the host's. The local copy also keeps
  // the function alive in this frame while its task runs.
  const std::function<QCoro::Task<void>(AssistantMailReference)> launcher =
      inputs_.askAssistantAboutMail ? inputs_.askAssistantAboutMail : host().assistantLauncher();
  const std::optional<AssistantMailReference> reference = mailMessageReference(detail, systemClock().now());
  // Either one can be missing: the launcher, or a reference for this mail. Calling an empty
  // std::function would throw, so both are tested first.
  if (!launcher || !reference) {
    host().showMessengerText(QStringLiteral("Kiwo当前不可用。"));
    co_return;
  }
  QCoro::Task<void> asking = launcher(*reference);
  co_await std::move(asking);
}

}  // namespace zota

#include "moc_mailbox_page_state.cpp"
