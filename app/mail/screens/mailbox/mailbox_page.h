// MailboxPage: the page of the shell's mail tab, over MailboxPageState.
//
// Shows the mailbox connection screen while a bound mailbox has no connected credentials; otherwise the
// layout the width gives (chooseMailboxLayout): the desktop workspace (toolbar, folder pane from 1100,
// list column with its status header, the reading pane's placeholder) or the narrow page (top bar, folder
// toolbar and menu, selection header and bulk bar, the swiping list). The views keep no state of their
// own: every control acts on the state and the page re-renders on its notifications.
//
// Back requests (handleBackRequest): while the narrow page is in selection mode and the mail tab is the
// active one, back leaves selection mode instead of the page. A row opens its message in the reading pane
// on the desktop workspace and as the reader page on the narrow page; composing goes through the opener
// the shell hands in. UI thread only.
#pragma once

#include "app/mail/access/mail_credentials.h"
#include "app/mail/engine/mail_records.h"
#include "app/mail/screens/mailbox/mail_compose_pane.h"
#include "app/mail/screens/mailbox/mail_message_list.h"
#include "app/mail/screens/mailbox/mailbox_layout.h"

#include <QCoroTask>

#include "app/base/instant.h"
#include "app/mail/screens/reader/mail_detail_page.h"
#include "app/ui/app_state/screen_context_host.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QAbstractScrollArea;

namespace zota {

class AccountHabitStore;
class AppLifecycleSource;
class AssistantServiceClient;
class ImapMailService;
class MailRadarHost;
class MailAccessController;
class MailAvatarPhotos;
class MailboxConnectionScreen;
class MailboxDesktopView;
class MailboxNarrowView;
class MailboxPageState;
class MailboxViewHost;
class MailSearchScopePanel;
class ZotaRevealSearchField;
class PendingMailMutation;
class TeacherAvatarCache;

struct MailboxPageOptions {
  ImapMailService* mailService = nullptr;  // required
  MailAccessController* access = nullptr;
  AccountHabitStore* habits = nullptr;
  PendingMailMutation* pendingMutation = nullptr;
  TeacherAvatarCache* photoCache = nullptr;
  // The shell's setMailSelectionMode.
  std::function<void(bool)> selectionModeChanged;
  // The reader's file preview; the compose page pushed as its own route (completing when it closed; none
  // and no builder below: the write buttons stay disabled); the assistant's ask-about-a-mail; the user's
  // display name.
  std::optional<DownloadServices> downloads;
  std::function<QCoro::Task<void>(MailComposeOpening)> openCompose;
  std::function<QCoro::Task<void>(AssistantMailReference)> askAssistantAboutMail;
  QString senderName;
  // The account's mail radar, the assistant client its refresh asks, and the app's lifecycle.
  MailRadarHost* radarHost = nullptr;
  AssistantServiceClient* assistantClient = nullptr;
  AppLifecycleSource* lifecycle = nullptr;
  // The compose page for the reading area of the desktop workspace; none: compose is always pushed.
  MailComposePaneBuilder buildComposePane;
  // The shell's opener of outside links: web links clicked in a mail.
  std::function<bool(const QUrl&)> openExternally;
};

// The 1 px line between regions, in the divider colour (the views' style sheets paint it).
QWidget* makeMailDivider(QWidget* parent, bool vertical);

class MailboxPage : public QWidget {
  Q_OBJECT

 public:
  explicit MailboxPage(MailboxPageOptions options, QWidget* parent = nullptr);
  ~MailboxPage() override;

  MailboxPageState& state() const { return *state_; }
  MailAvatarPhotos* photos() const { return photos_; }
  const MailboxLayout& currentLayout() const { return layout_; }
  bool showsConnectionScreen() const;
  MailboxDesktopView* desktopView() const { return desktop_; }
  MailboxNarrowView* narrowView() const { return narrow_; }

  // 17 px body text after the user's scaling (Qt 6.4 reads no text scale: 17 unless set).
  void setScaledBodySize(qreal size);
  qreal scaledBodySize() const { return scaledBodySize_; }

  // True when the page used the back request.
  bool handleBackRequest();

  // A new mail: there is a compose entry and the mailbox is connected.
  bool canCompose() const;
  // A new mail, in the reading area on a wide page (composeReplyOrForward without a message).
  void openCompose();
  // Where an embedded compose page stands while the page is narrow: the whole page.
  QWidget* narrowComposeHolder() const { return composeHolder_; }
  // What the page tells the assistant: the shown messages, and later the drafts' first page before them.
  ScreenContextProvider screenContextProvider() const;
  const ScreenContextRegistration* screenContextRegistration() const { return registration_.get(); }

  // The move sheet for the messages; acts on the answer ("restore" or a folder key).
  void chooseMoveTarget(QList<MailMessageSummary> messages);

  // What the views share while rendering.
  const QList<MailMessageSummary>& visibleItems() const { return items_; }
  // The folder page has further pages (folder collection, no search result list, radar off).
  bool hasMore() const;
  MailMessageListLook listLook() const;
  MailMessageListCallbacks listCallbacks(bool narrow);
  // A pull-to-refresh around a scroll area named `key` whose single child centres what
  // setRefreshableContent puts in, `gap` px below its top.
  QWidget* makeRefreshableState(const QString& key, std::function<QCoro::Task<void>()> refresh, int gap = 0);
  void setRefreshableContent(QWidget* holder, QWidget* content);
  QWidget* wrapInPullToRefresh(QAbstractScrollArea* list, std::function<QCoro::Task<void>()> refresh);
  // The search field of either layout ("mail-search-control"), its edits going to the search rules; and
  // the scope panel in its desktop or narrow form, its choices going to the state.
  ZotaRevealSearchField* makeSearchField(const QString& hint, QWidget* parent);
  MailSearchScopePanel* makeScopePanel(bool desktop, QWidget* parent);
  // The field follows the state's text (a folder change empties it).
  void syncSearchField(ZotaRevealSearchField* field) const;
  // Search text, or the sender or recipient scope.
  bool isSearchActive() const;
  // What the reader page and the reading pane borrow from the mailbox.
  MailReaderLook readerLook();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void render();
  // The embedded compose page in the reading area (wide) or over the whole page (narrow).
  void placeComposePane();

  MailboxPageOptions options_;
  std::unique_ptr<MailboxViewHost> host_;
  MailboxPageState* state_;
  MailAvatarPhotos* photos_;
  QWidget* connectionPage_;
  MailboxConnectionScreen* connection_ = nullptr;
  MailboxDesktopView* desktop_ = nullptr;
  MailboxNarrowView* narrow_ = nullptr;
  QWidget* composeHolder_ = nullptr;
  MailboxLayout layout_;
  qreal scaledBodySize_ = 17;
  QList<MailMessageSummary> items_;
  Instant now_{};
  bool started_ = false;
  std::unique_ptr<ScreenContextRegistration> registration_;
};

}  // namespace zota
