// The state of the directory page "政教信息": the organisations it shows (reloaded on every revision of the
// shared directory cache while the last list stays on screen), the browse tab, and the organisation shown
// in the wide page's detail pane and told to the assistant. The page owns its directory client; only the
// cache is shared. A load that comes back after the page closed changes nothing. UI thread only.
#pragma once

#include "app/campus/directory/back_end_directory_client.h"
#include "app/ui/app_state/screen_context_descriptors.h"
#include "app/ui/state/screen_state.h"

#include <QCoroTask>
#include <QTimer>

#include <memory>
#include <optional>

namespace zota {

inline constexpr int kCampusDirectoryWideWidth = 900;

class CampusDirectoryPageState : public ScreenState {
  Q_OBJECT

 public:
  // The client is made on first use when none is given.
  explicit CampusDirectoryPageState(QString initialOrganizationId, std::shared_ptr<BackEndDirectoryClient> client = {},
                                    QObject* parent = nullptr);

  // Listens to the cache's revision and loads the organisations; resolves the initial organisation once
  // the first load ends.
  void start();
  BackEndDirectoryClient& client();
  const std::shared_ptr<BackEndDirectoryClient>& sharedClient();
  QCoro::Task<void> loadOrganizations();
  void onRevision();

  // Nothing delivered yet and a load running: the loading indicator.
  bool isWaitingForOrganizations() const { return !organizations_ && loadsRunning_ > 0; }
  // The last delivered list; none before the first load ended well.
  const std::optional<QList<DirectoryOrganization>>& organizations() const { return organizations_; }
  // Set when the newest load failed (and stays until one succeeds).
  const std::optional<QString>& organizationsError() const { return organizationsError_; }

  CampusDirectoryCategory category() const { return category_; }
  void selectCategory(CampusDirectoryCategory category);
  const std::optional<DirectoryOrganization>& selectedOrganization() const { return selected_; }
  void selectOrganization(const DirectoryOrganization& organization);
  // The organisations in view: those of the tab in loaded order without a query; with one, every
  // matching organisation, best first.
  QList<DirectoryOrganization> organizationsInView() const;
  // A wide page shows the selected organisation of the view, else its first (or none); quietly, since it
  // runs while the page is built.
  void settleWideSelection();
  // The newest record of the selected organisation in view, or none.
  std::optional<DirectoryOrganization> shownOrganization() const;

  // The search. A text change forgets the results, totals, snapshot and errors; from 2 characters after
  // trimming a teacher search starts after 250 ms of quiet typing. A newer text voids older answers.
  void onQueryChanged(const QString& text);
  QCoro::Task<void> searchDirectoryTeachers(bool reset, bool refresh = false);
  // "加载更多" and "重试".
  void loadMoreResults() { searchDirectoryTeachers(false); }
  void retrySearch() { searchDirectoryTeachers(stale_ || loaded_ == 0, true); }
  // After a cache revision: whether the first page still comes from the snapshot the results came from.
  QCoro::Task<void> checkDirectorySnapshot();
  const QString& query() const { return query_; }
  bool hasQuery() const { return !query_.trimmed().isEmpty(); }
  const QList<DirectoryPerson>& results() const { return results_; }
  bool isSearching() const { return searching_; }
  qint64 total() const { return total_; }
  qint64 loaded() const { return loaded_; }
  const std::optional<QString>& searchError() const { return searchError_; }
  bool isStale() const { return stale_; }
  const std::optional<DirectorySyncStatus>& snapshot() const { return snapshot_; }
  bool isCheckingSnapshot() const { return checkingSnapshot_; }
  int searchGeneration() const { return searchGeneration_; }
  QTimer* debounceTimer() const { return debounceTimer_; }

  AssistantPageContext pageContext() const;
  const QString& initialOrganizationId() const { return initialOrganizationId_; }

 signals:
  // The first load ended: the initial organisation it found, or none; `failed` when the load failed.
  void initialOrganizationResolved(std::optional<zota::DirectoryOrganization> organization, bool failed);

 private:
  // Works out the search keys of a delivered list on a worker and hands them to the UI thread's memo.
  QCoro::Task<void> prepareSearchKeys(QList<DirectoryOrganization> organizations);
  QString initialOrganizationId_;
  std::shared_ptr<BackEndDirectoryClient> client_;
  std::optional<QList<DirectoryOrganization>> organizations_;
  std::optional<QString> organizationsError_;
  int loadsRunning_ = 0;
  int loadGeneration_ = 0;
  bool initialResolved_ = false;
  CampusDirectoryCategory category_ = CampusDirectoryCategory::college;
  std::optional<DirectoryOrganization> selected_;
  QString query_;
  QList<DirectoryPerson> results_;
  QTimer* debounceTimer_;
  int searchGeneration_ = 0;
  bool searching_ = false;
  qint64 total_ = 0;
  qint64 loaded_ = 0;
  std::optional<QString> searchError_;
  bool stale_ = false;
  std::optional<DirectorySyncStatus> snapshot_;
  bool checkingSnapshot_ = false;
};

}  // namespace zota
