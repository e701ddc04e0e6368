// MailboxPageState: what the mailbox page shows and its operations on the signed-in account's mail box,
// over the mail screens' own ImapMailService.
//
// Loading: a folder reload shows the cached first page, then the server's (retried once after a reconnect);
// further pages merge in; the starred collection gathers flagged mail of inbox, sent and drafts; searches
// run on the server in the current folder, 500 ms after the last change. Every load captures loadGeneration
// and its folder, every search searchGeneration, folder and scope; after each wait the result is dropped
// when the state was disposed or any of them moved, and a busy flag is cleared only by the load that set it.
// Bulk operations run one at a time (bulkBusy; a second request is dropped), report failures as toasts and
// reload what is shown. The assistant's prepared delete or restore is checked against its reference hash,
// the folder's identity and the message itself, and asked about again, before anything changes.
// UI thread only; the host must outlive the state or dispose it first.
#pragma once

#include "app/mail/access/mail_credentials.h"
#include "app/mail/access/pending_mail_mutation.h"
#include "app/mail/engine/mail_records.h"
#include "app/mail/engine/mail_sort_order.h"
#include "app/mail/listing/mailbox_queries.h"
#include "app/mail/screens/mailbox/mail_compose_pane.h"
#include "app/mail/screens/mailbox/mailbox_list_values.h"
#include "app/mail/screens/mailbox/mailbox_page_host.h"
#include "app/mail/screens/reader/mail_reader_values.h"
#include "app/ui/state/screen_state.h"

#include <QColor>
#include <QCoroTask>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace zota {

namespace detail {
class AsyncLatch;
}

class AccountHabitStore;
class AppLifecycleSource;
class AssistantServiceClient;
class ImapMailService;
class MailAccessController;
class MailMessageReader;
class MailRadarController;
class MailRadarHost;
struct MailRadarItem;

enum class MailCollection { folder, starred };

// One swipe action of a list row.
struct MailBulkAction {
  QString label;
  char32_t icon = 0;
  QColor color;
  std::function<void()> handler;
};

struct MailboxPageInputs {
  ImapMailService* mailService = nullptr;  // required
  MailAccessController* access = nullptr;
  AccountHabitStore* habits = nullptr;
  PendingMailMutation* pendingMutation = nullptr;
  MailboxPageHost* host = nullptr;  // required
  // Pushes the compose page as its own route and completes when it closed.
  std::function<QCoro::Task<void>(MailComposeOpening)> openCompose;
  // Builds the compose page for the reading area of a wide page; none: compose is always pushed.
  MailComposePaneBuilder buildComposePane;
  // The assistant's ask-about-a-mail operation; none: "Kiwo当前不可用。".
  std::function<QCoro::Task<void>(AssistantMailReference)> askAssistantAboutMail;
  // The user's display name, handed to compose and the reader.
  QString senderName;
  // The account's mail radar; none: the radar is never available and its hooks do nothing.
  MailRadarHost* radarHost = nullptr;
  // Asked whether the assistant is on before the radar refreshes after a reload; none: it never does.
  AssistantServiceClient* assistantClient = nullptr;
  // On each return to the foreground the radar refreshes.
  AppLifecycleSource* lifecycle = nullptr;
};

class MailboxPageState : public ScreenState {
  Q_OBJECT

 public:
  static constexpr int kWideWidth = 880;
  static constexpr qint64 kStarredPageSize = 200;
  static constexpr int kRowHeight = 92;
  static constexpr int kPreviewBatch = 10;
  static constexpr std::chrono::milliseconds kListDebounce{120};
  static constexpr std::chrono::milliseconds kSearchDebounce{500};

  explicit MailboxPageState(MailboxPageInputs inputs, QObject* parent = nullptr);
  ~MailboxPageState() override;

  // Listens to the habits, the access controller and the pending mutation holder, reads the preferences
  // and starts the first reload. Call once.
  void start();
  // The shell rebuilt the page: moves the listeners whose source changed.
  void updateInputs(MailboxPageInputs inputs);

  // What the list shows.
  QList<MailMessageSummary> filteredMailItems() const;

  QCoro::Task<void> reloadFolder();
  QCoro::Task<void> loadNextPage();
  QCoro::Task<void> loadStarredCollection();
  QCoro::Task<void> refreshFolderCounts();
  QCoro::Task<void> reloadCurrentView();
  QCoro::Task<void> selectFolderOrCollection(QString name);
  QCoro::Task<void> runMailSearch();
  void onSearchTextChanged(const QString& text);
  void onSenderAddressChanged(const QString& text);
  void onRecipientAddressChanged(const QString& text);
  void chooseSearchScope(MailSearchScope scope);
  QCoro::Task<void> toggleUnreadOnly();
  QCoro::Task<void> applyFilterAndSortChoice(QString choice);
  void onHabitsChanged();
  void restartListDebounce();
  QCoro::Task<void> completeVisibleRows();
  std::optional<MailCredentials> refreshCredentials();
  // The list's scroll offset and its maximum: near the end, the next page loads.
  void onListScrolled(int offset, int maximum);

  // Selection and bulk operations.
  void setSelectionMode(bool on);
  bool isSelectionBlocked() const;
  void toggleMessageSelection(const QString& key);
  void selectAllShown();
  // The folder shown has pages not loaded yet (folder collection, no search result list).
  bool hasUnloadedPages() const;
  // Every visible message selected, and nothing left to load; false while selection is blocked.
  bool allMessagesSelected() const;
  // Clears the selection when all is selected; otherwise loads the folder's remaining pages and selects
  // every visible message. A change of selection mode, list load or a newer select-all stops it; a next
  // page that does not move shows a warning toast and selects nothing. Load failures are passed on.
  QCoro::Task<void> selectAllMessages();
  bool selectAllRunning() const { return selectAllRunning_; }
  // Rows ignore taps and swipes while a bulk action or a select-all runs.
  bool rowsBusy() const { return bulkBusy_ || selectAllRunning_; }
  // The desktop folder pane's choice: nothing when that folder is already shown; otherwise the folder in
  // one change (search, selection and the reading pane dropped) and a reload. Unread-only keeps its value.
  QCoro::Task<void> selectMailFolder(MailFolder folder);
  QList<MailMessageSummary> selectedMessages() const;
  QCoro::Task<void> runListOperation(std::function<QCoro::Task<void>()> operation);
  QCoro::Task<void> setSelectedSeen(QList<MailMessageSummary> messages, bool seen);
  QCoro::Task<void> setSelectedFlagged(QList<MailMessageSummary> messages, bool flagged);
  QCoro::Task<void> moveSelectedMessages(QList<MailMessageSummary> messages, MailFolder target);
  QCoro::Task<void> deleteMessagesWithConfirmation(QList<MailMessageSummary> messages);
  QCoro::Task<void> restoreSelectedMessages();
  // The desktop toolbar's button for the reading pane's message: a message of the trash is restored (only
  // while the shown page is the trash's, asked first), any other is deleted through the usual question.
  QCoro::Task<void> deleteOrRestorePaneMessage();
  QCoro::Task<void> restorePaneMessage();
  QCoro::Task<void> handlePendingMailMutation();
  void removeMessagesFromList(const QList<MailMessageSummary>& messages, const MailCredentials& credentials);
  // Read or unread, the radar entry (while the radar is available) and delete, in this order.
  QList<MailBulkAction> rowActionsFor(const MailMessageSummary& summary, bool inRadarView);
  // The message keys, or MailException "邮箱内容已变化，请刷新后重试。" when one lacks a uid validity.
  static QList<MailMessageKey> requireCurrentMessageKeys(const QList<MailMessageSummary>& messages);

  // What the page tells the assistant: the first 24 shown messages, undated ones given the loaded page's
  // time (else `now`); later, when connected and not already showing drafts, up to 12 messages of the
  // drafts' first page before them, cut to 24 (the shown ones alone when that load fails).
  static constexpr int kAssistantItems = 24;
  static constexpr qint64 kAssistantDrafts = 12;
  QList<MailMessageSummary> assistantMailItems(Instant now) const;
  QCoro::Task<QList<MailMessageSummary>> assistantLaterMailItems(Instant now);

  // The radar view. Availability is the host's (isMailRadarAvailable): access checked and allowed, a
  // controller switched on with consent, and the mail source reporting current consent. Every notification of
  // the host or of the observed controller checks it again and leaves the radar view when it ended.
  bool isRadarAvailableForList() const;
  // The host's permission, then its current controller, which becomes the page's (and the observed one)
  // when it differs. None when not allowed, without a controller, or when either step fails.
  QCoro::Task<std::shared_ptr<MailRadarController>> refreshMailSession();
  void observeRadarController(std::shared_ptr<MailRadarController> controller);
  // The desktop entry: only while available and off; "当前版本无法连接Kiwo邮件分析服务。" without a
  // controller. On: selection off, the reading pane emptied, and a refresh when due.
  QCoro::Task<void> showRadarView();
  // The narrow tile: selection off, the view flipped, unread-only off (not stored); on: the items reload.
  QCoro::Task<void> toggleRadarView();
  // The controller's items and their seen states again; a failure is a warning toast.
  QCoro::Task<void> reloadRadarItemsForPage();
  // After each inbox reload and on each return to the foreground: the radar started when it may, then
  // refreshed when due, only while the assistant is on for the account. Silent on every failure.
  QCoro::Task<void> refreshRadarAfterFolderReload();
  // Whether the radar list shows the item (unread-only and the search text).
  bool radarListFilter(const MailRadarItem& item) const;
  // The item's mail in the reader page.
  QCoro::Task<void> openRadarItem(MailRadarItem item);
  // Adds the messages to the radar or takes them out (marks them done); nothing while the radar is not
  // available.
  QCoro::Task<void> setRadarMembershipForSelection(QList<MailMessageSummary> messages, bool include);
  // The "未读" tile's count in the radar view: the items in the lookback whose mail is unread.
  qint64 radarUnreadCount() const;

  // Opening messages. openMessage: the reading pane (drafts go to openMessagePage); one pane load at a
  // time, its result dropped when the pane moved to another message. openMessagePage: drafts in compose
  // (the drafts folder reloads after it closed), other messages in the reader page.
  QCoro::Task<void> openMessage(MailMessageSummary summary);
  QCoro::Task<void> openMessagePage(MailMessageSummary summary);
  QCoro::Task<void> pushMessageDetailPage(MailMessageSummary summary, MailCredentials credentials);
  // The reader page's inputs for a message of `list` (the list as it was when the reader opened).
  MailDetailPageInputs readerPageInputs(const MailMessageSummary& summary, const MailCredentials& credentials,
                                        std::shared_ptr<const QList<MailMessageSummary>> list);
  // Seen in the page, the search results and the starred list; the unseen count lowered once.
  void noteMessageOpened(const MailMessageSummary& summary);
  QCoro::Task<void> composeReplyOrForward(std::optional<MailMessageDetail> replyTo, bool replyAll,
                                          std::optional<MailMessageDetail> forwardSource);
  QCoro::Task<void> askAssistantAboutMail(MailMessageDetail detail);
  void showTranslationUnavailable();
  const std::optional<MailMessageSummary>& paneMessage() const { return paneMessage_; }
  const std::optional<MailMessageDetail>& paneDetail() const { return paneDetail_; }
  const std::optional<QString>& paneError() const { return paneError_; }
  bool paneLoading() const { return paneLoading_; }
  std::optional<qint64> openingUid() const { return openingUid_; }
  void clearReadingPane();
  // The attachment of the pane's message downloaded and previewed as the reader page does it.
  QCoro::Task<void> openPaneAttachment(MailAttachmentInfo attachment);
  // The part ids of the pane's message whose download or preview runs.
  QSet<QString> paneDownloadingPartIds() const;

  // An open compose pane (its close callback) or none; the access listener and the notification use it.
  void setComposePane(std::function<void()> close);
  bool isComposePaneOpen() const { return bool(closeComposePane_); }
  // The compose page in the reading area when the page is at least 880 px wide (the page's exit question
  // is asked first when one is open, and a page kept open drops the new opening), else pushed; completes
  // when that page closed. One opening at a time.
  QCoro::Task<void> openCompose(MailComposeOpening opening);
  // The open pane's exit question (back, a new compose); nothing without a pane.
  QCoro::Task<void> confirmComposePaneExit();
  QWidget* composePane() const { return composePane_.page; }
  const QString& composeKey() const { return composeKey_; }
  bool composeOpening() const { return composeOpening_; }

  // What the views read.
  MailCollection collection() const { return collection_; }
  MailFolder folder() const { return folder_; }
  const std::optional<MailPage>& page() const { return page_; }
  const QList<MailMessageSummary>& starredItems() const { return starredItems_; }
  const std::optional<QList<MailMessageSummary>>& searchResults() const { return searchResults_; }
  const std::optional<QString>& listError() const { return listError_; }
  const QMap<MailFolder, MailFolderStatus>& folderStatus() const { return folderStatus_; }
  const std::optional<MailCredentials>& credentials() const { return credentials_; }
  bool loading() const { return loading_; }
  bool loadingMore() const { return loadingMore_; }
  bool starredLoading() const { return starredLoading_; }
  bool searching() const { return searching_; }
  bool bulkBusy() const { return bulkBusy_; }
  bool handlingMutation() const { return handlingMutation_; }
  bool unreadOnly() const { return unreadOnly_; }
  MailSortOrder sortOrder() const { return sortOrder_; }
  const QString& searchText() const { return searchText_; }
  const QString& senderAddress() const { return senderAddress_; }
  const QString& recipientAddress() const { return recipientAddress_; }
  MailSearchScope searchScope() const { return searchScope_; }
  bool selectionMode() const { return selectionMode_; }
  const QSet<QString>& selectedKeys() const { return selectedKeys_; }
  const QSet<QString>& hiddenKeys() const { return hiddenKeys_; }
  int loadGeneration() const { return loadGeneration_; }
  int searchGeneration() const { return searchGeneration_; }
  int selectionGeneration() const { return selectionGeneration_; }
  bool isSearchDebouncePending() const { return searchDebounce_.isActive(); }
  bool radarView() const { return radarView_; }
  // The controller the page works with; none once it was disposed (the host replaced or dropped it).
  std::shared_ptr<MailRadarController> radarController() const;
  const std::shared_ptr<MailRadarController>& observedRadarController() const { return observedRadarController_; }
  // Raised whenever the radar view or its controller changes: radar work started before drops its result.
  int radarGeneration() const { return radarGeneration_; }
  std::optional<QString> openSwipeKey() const { return openSwipeKey_; }
  bool folderMenuOpen() const { return folderMenuOpen_; }
  void setFolderMenuOpen(bool open);
  void setOpenSwipeKey(std::optional<QString> key);
  void setScrollOffset(int offset) { scrollOffset_ = offset; }

 private:
  // Asks, then restores the uids of the shown trash page; once they are back, while that page is still shown,
  // they leave it (and the reading pane) and `afterRestore` runs. A failure is "恢复失败：" and its text.
  QCoro::Task<void> restoreFromShownTrash(QList<qint64> uids, MailboxQuestion question,
                                          std::function<void()> afterRestore);
  QCoro::Task<MailPage> loadPageForList(MailCredentials credentials, MailFolder folder, qint64 page,
                                        std::optional<qint64> previousValidity);
  QCoro::Task<void> deleteSelectedMessages(QList<MailMessageSummary> messages);
  QCoro::Task<void> runPendingMutation(AssistantMailMutation mutation);
  void onMailAccessChanged();
  void listenToAccess();
  void listenToPendingMutation();
  void schedulePendingMutationCheck();
  void startSearchDebounce();
  // Either address field changed (the field's text already stored).
  void onAddressFilterChanged(const QString& text);
  bool isFolderLoadCurrent(int generation, MailFolder folder) const;
  void replacePreview(const MailMessageSummary& completed);
  void notifySelectionMode();
  // The state's end completes a waiting compose opening.
  void closeComposePaneAtDisposal();
  MailboxPageHost& host() const { return *inputs_.host; }
  void listenToRadarHost();
  void listenToLifecycle();
  void onRadarHostChanged();
  void onRadarControllerChanged();
  // Leaves the radar view when the radar is no longer available; rebuilds either way.
  void checkRadarAvailability();
  void setRadarView(bool on);
  void excludeRemovedFromRadar(QList<MailMessageSummary> messages);

  MailboxPageInputs inputs_;
  std::unique_ptr<MailMessageReader> reader_;
  QMetaObject::Connection accessConnection_;
  QMetaObject::Connection mutationConnection_;
  QMetaObject::Connection radarHostConnection_;
  QMetaObject::Connection radarControllerConnection_;
  QMetaObject::Connection lifecycleConnection_;
  bool radarView_ = false;
  int radarGeneration_ = 0;
  std::shared_ptr<MailRadarController> radarController_;
  std::shared_ptr<MailRadarController> observedRadarController_;
  std::function<void()> closeComposePane_;
  MailComposePane composePane_;
  QString composeKey_;
  int composeKeys_ = 0;
  bool composeOpening_ = false;
  std::shared_ptr<detail::AsyncLatch> composeClosed_;

  QMap<MailFolder, MailFolderStatus> folderStatus_;
  QSet<QString> previewRequests_;
  QTimer listDebounce_;
  QTimer searchDebounce_;
  MailCollection collection_ = MailCollection::folder;
  QList<MailMessageSummary> starredItems_;
  bool starredLoading_ = false;
  std::optional<MailCredentials> credentials_;
  int lastAccessVersion_ = -1;
  std::optional<MailPage> page_;
  std::optional<QString> listError_;
  bool loading_ = false;
  bool loadingMore_ = false;
  bool unreadOnly_ = false;
  MailSortOrder sortOrder_ = MailSortOrder::newestFirst;
  QString searchText_;
  QString senderAddress_;
  QString recipientAddress_;
  MailFolder folder_ = MailFolder::inbox;
  MailSearchScope searchScope_ = MailSearchScope::allText;
  bool searching_ = false;
  std::optional<QList<MailMessageSummary>> searchResults_;
  bool selectionMode_ = false;
  int selectionGeneration_ = 0;
  bool selectAllRunning_ = false;
  QSet<QString> selectedKeys_;
  QSet<QString> hiddenKeys_;
  bool bulkBusy_ = false;
  int loadGeneration_ = 0;
  int searchGeneration_ = 0;
  bool handlingMutation_ = false;
  std::optional<QString> openSwipeKey_;
  bool folderMenuOpen_ = false;
  int scrollOffset_ = 0;
  bool started_ = false;
  std::optional<qint64> openingUid_;
  std::optional<MailMessageSummary> paneMessage_;
  std::optional<MailMessageDetail> paneDetail_;
  std::optional<QString> paneError_;
  bool paneLoading_ = false;
  MailAttachmentOpener* paneAttachments_ = nullptr;  // made on first use
};

}  // namespace zota
