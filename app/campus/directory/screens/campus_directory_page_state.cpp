/*
 * Loads the organisations and pages through the teacher search, keeping both as fields that
 * listeners read again after notifyChanged(). Loads and searches are coroutines on the UI thread:
 * each notes a generation number before it waits, then checks that the state is still alive and
 * the number still current before it stores an answer. start() listens to the shared cache, whose
 * revisions reload the organisations and check whether the search results have gone out of date. A
 * text change restarts the debounce timer, whose timeout asks for the first page; further pages
 * are appended to it.
 */
#include "app/campus/directory/screens/campus_directory_page_state.h"

#include "app/campus/directory/screens/directory_search.h"
#include "app/campus/directory/screens/directory_view_rules.h"
#include "app/base/worker.h"
#include "app/ui/state/alive_guard.h"

#include <QCoroFuture>
#include <QSet>

#include <algorithm>

namespace zota {

CampusDirectoryPageState::CampusDirectoryPageState(QString initialOrganizationId,
                                                   std::shared_ptr<BackEndDirectoryClient> client, QObject* parent)
    : ScreenState(parent),
      initialOrganizationId_(std::move(initialOrganizationId)),
      client_(std::move(client)),
      debounceTimer_(new QTimer(this)) {
  debounceTimer_->setSingleShot(true);
  debounceTimer_->setInterval(250);
  connect(debounceTimer_, &QTimer::timeout, this, [this] { searchDirectoryTeachers(true); });
  addRelease([timer = debounceTimer_] { timer->stop(); });
}

// Coroutines copy the returned pointer into a local, so the client outlives this state while a
// request is still under way.
const std::shared_ptr<BackEndDirectoryClient>& CampusDirectoryPageState::sharedClient() {
  if (!client_) client_ = BackEndDirectoryClient::loadSharedPublicDirectoryConfig();
  return client_;
}

BackEndDirectoryClient& CampusDirectoryPageState::client() { return *sharedClient(); }

void CampusDirectoryPageState::start() {
  // Connected before the first load, so a revision raised while that load runs is not missed.
  listen(&client().cache(), &PublicDirectoryHttpCache::revisionChanged, [this](int) { onRevision(); });
  loadOrganizations();
}

void CampusDirectoryPageState::onRevision() {
  loadOrganizations();
  checkDirectorySnapshot();
}

QCoro::Task<void> CampusDirectoryPageState::loadOrganizations() {
  AliveGuard alive(this);
  // With loads 1 and 2 overlapping, the answer of load 1 finds the counter at 2 and is dropped,
  // whichever of them ends first.
  const int generation = ++loadGeneration_;
  ++loadsRunning_;
  notifyChanged();
  std::shared_ptr<BackEndDirectoryClient> client = sharedClient();
  std::optional<QList<DirectoryOrganization>> loaded;
  std::optional<QString> failure;
  try {
    QList<DirectoryOrganization> organizations = co_await client->loadPublicOrganizations();
    loaded = std::move(organizations);
  } catch (const Error& error) {
    failure = error.text();
  } catch (const std::exception& error) {
    failure = QString::fromUtf8(error.what());
  }
  // The page may have closed during the wait, so no member may be touched before this check.
  if (!alive) co_return;
  // Superseded loads are counted down too; otherwise isWaitingForOrganizations() could stay true
  // with nothing running.
  --loadsRunning_;
  // The builder follows the newest list only.
  const bool delivered = generation == loadGeneration_ && loaded;
  if (generation == loadGeneration_) {
    if (loaded) {
      organizations_ = std::move(loaded);
      organizationsError_.reset();
    } else {
      // Only the error changes: a list delivered earlier stays in organizations_ and can still be
      // shown.
      organizationsError_ = failure;
    }
  }
  notifyChanged();
  if (!initialResolved_ && !initialOrganizationId_.isEmpty()) {
    // Set before the signal goes out, so a later revision does not open the initial organisation a
    // second time.
    initialResolved_ = true;
    std::optional<DirectoryOrganization> found;
    if (organizations_) {
      for (const DirectoryOrganization& organization : *organizations_) {
        if (organization.id == initialOrganizationId_) found = organization;
        if (found) break;
      }
    }
    emit initialOrganizationResolved(found, failure.has_value());
  }
  // Slots have run since the last check, so alive is asked again.
  if (alive && delivered && organizations_) prepareSearchKeys(*organizations_);
}

QCoro::Task<void> CampusDirectoryPageState::prepareSearchKeys(QList<DirectoryOrganization> organizations) {
  // The pinyin of every name is most of a keystroke's work: it is worked out while the list is read.
  AliveGuard alive(this);
  // The list moves into the closure, so the worker thread reads no member of this state.
  auto work = [organizations = std::move(organizations)] { return directorySearchKeys(organizations); };
  QFuture<WorkerOutcome<NameMatchKeySet>> working = startOnWorker(std::move(work));
  WorkerOutcome<NameMatchKeySet> worked = co_await working;
  if (!alive || !worked.value) co_return;
  adoptNameMatchKeys(*worked.value);
}

void CampusDirectoryPageState::selectCategory(CampusDirectoryCategory category) {
  category_ = directoryTabOf(category);
  // With no selection left, settleWideSelection() picks the first organisation of the new tab.
  selected_.reset();
  notifyChanged();
}

void CampusDirectoryPageState::selectOrganization(const DirectoryOrganization& organization) {
  selected_ = organization;
  notifyChanged();
}

QList<DirectoryOrganization> CampusDirectoryPageState::organizationsInView() const {
  if (!organizations_) return {};
  if (!hasQuery()) return organizationsOfTab(*organizations_, category_);
  return directorySearchView(*organizations_, category_, query_, results_).organizations;
}

void CampusDirectoryPageState::onQueryChanged(const QString& text) {
  debounceTimer_->stop();
  // Voids a search still waiting for its answer: it compares its own number with this one after
  // the wait.
  ++searchGeneration_;
  const bool sends = text.trimmed().size() >= kDirectorySearchMinimumLength;
  query_ = text;
  results_.clear();
  total_ = 0;
  loaded_ = 0;
  snapshot_.reset();
  searchError_.reset();
  stale_ = false;
  // True already during the quiet 250 ms, so the view can show a search before any request has
  // left.
  searching_ = sends;
  notifyChanged();
  if (sends) debounceTimer_->start();
}

QCoro::Task<void> CampusDirectoryPageState::searchDirectoryTeachers(bool reset, bool refresh) {
  const QString q = query_.trimmed();
  if (q.size() < kDirectorySearchMinimumLength) co_return;
  AliveGuard alive(this);
  const int generation = searchGeneration_;
  // With 60 of 70 people loaded, the next page is asked for at offset 60.
  const qint64 offset = reset ? 0 : loaded_;
  searching_ = true;
  searchError_.reset();
  notifyChanged();
  DirectoryTeacherQuery query;
  query.q = q;
  // Further pages name the snapshot of the earlier ones; a fresh search names none and accepts
  // whichever is current.
  query.snapshot_version = reset || !snapshot_ ? QString() : snapshot_->version;
  query.forceRefresh = refresh;
  const QString askedVersion = reset || !snapshot_ ? QString() : snapshot_->version;
  std::shared_ptr<BackEndDirectoryClient> client = sharedClient();
  std::optional<DirectoryTeacherPage> page;
  bool staleFailure = false;
  try {
    DirectoryTeacherPage answer = co_await client->loadTeacherPage(kDirectorySearchPageSize, int(offset), query);
    page = std::move(answer);
  } catch (const PublicDirectoryException& error) {
    staleFailure = error.stale();
  } catch (...) {
  }
  if (!alive || generation != searchGeneration_) co_return;
  if (page) {
    const QString answerVersion = page->sync ? page->sync->version : QString();
    // Offsets count within one snapshot. Joining pages of two snapshots could skip or repeat
    // people, so the answer is discarded and reported as stale.
    if (!reset && !askedVersion.isEmpty() && askedVersion != answerVersion) {
      staleFailure = true;
      page.reset();
    } else if (page->offset != offset || (page->items.isEmpty() && offset < page->total)) {
      // Not the page asked for, or an empty page before the end: not an answer to trust.
      page.reset();
    }
  }
  searching_ = false;
  if (!page) {
    // Results already loaded stay. The stale flag makes retrySearch() start again from offset 0
    // instead of continuing.
    stale_ = staleFailure;
    searchError_ = staleFailure ? QStringLiteral("师资目录已更新，请重新加载") : QStringLiteral("师资目录加载失败");
    notifyChanged();
    co_return;
  }
  QList<DirectoryPerson> merged = reset ? QList<DirectoryPerson>() : results_;
  QSet<QString> keys;
  for (const DirectoryPerson& person : merged) keys.insert(directorySearchKeyOf(person));
  for (const DirectoryPerson& person : page->items) {
    const QString key = directorySearchKeyOf(person);
    if (keys.contains(key)) continue;
    keys.insert(key);
    merged.append(person);
  }
  results_ = std::move(merged);
  // Counts the rows received, not those kept after removing duplicates, because it is the next
  // offset: 60 + 10 gives 70 even if two of the ten were repeats.
  loaded_ = offset + page->items.size();
  total_ = page->total;
  snapshot_ = page->sync;
  stale_ = false;
  notifyChanged();
}

QCoro::Task<void> CampusDirectoryPageState::checkDirectorySnapshot() {
  const QString q = query_.trimmed();
  // Without a snapshot from an earlier answer there is nothing to compare, and a running search
  // will bring a snapshot of its own.
  if (checkingSnapshot_ || searching_ || !snapshot_ || q.size() < kDirectorySearchMinimumLength) co_return;
  AliveGuard alive(this);
  checkingSnapshot_ = true;
  const int generation = searchGeneration_;
  std::shared_ptr<BackEndDirectoryClient> client = sharedClient();
  std::optional<DirectoryTeacherPage> page;
  try {
    DirectoryTeacherPage answer = co_await client->searchTeacherPage(kDirectorySearchPageSize, q);
    page = std::move(answer);
  } catch (...) {
    // A failed check says nothing about the snapshot.
  }
  if (!alive) co_return;
  checkingSnapshot_ = false;
  // Results for another text may have replaced the ones this check was about.
  if (generation != searchGeneration_ || !page || !snapshot_) co_return;
  if (page->sync && page->sync->version == snapshot_->version) {
    snapshot_ = page->sync;
  } else {
    stale_ = true;
    searchError_ = QStringLiteral("师资目录已更新，请重新加载");
  }
  notifyChanged();
}

// Looks the selection up by id in the current view, so after a reload it returns the new record
// and not the copy held in selected_.
std::optional<DirectoryOrganization> CampusDirectoryPageState::shownOrganization() const {
  if (!selected_) return std::nullopt;
  for (const DirectoryOrganization& organization : organizationsInView()) {
    if (organization.id == selected_->id) return organization;
  }
  return std::nullopt;
}

void CampusDirectoryPageState::settleWideSelection() {
  const QList<DirectoryOrganization> inView = organizationsInView();
  // Counts only without a query, since search results cross the tabs.
  const bool otherTab = !hasQuery() && selected_ && directoryTabOf(selected_->category) != category_;
  if (!selected_ || otherTab || !shownOrganization()) {
    if (inView.isEmpty()) {
      selected_.reset();
    } else {
      selected_ = inView.first();
    }
  }
}

AssistantPageContext CampusDirectoryPageState::pageContext() const {
  return campusDirectoryScreenContext(selected_ ? selected_->id : QString(), selected_ ? selected_->name_cn : QString());
}

}  // namespace zota

#include "moc_campus_directory_page_state.cpp"
