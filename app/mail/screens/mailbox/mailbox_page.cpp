#include "app/mail/screens/mailbox/mailbox_page.h"

#include "app/base/clock.h"
#include "app/base/enum_text.h"
#include "app/mail/access/mail_access_controller.h"
#include "app/mail/screens/connect/mailbox_connection_screen.h"
#include "app/mail/screens/mailbox/mail_search_scope_panel.h"
#include "app/mail/screens/mailbox/mail_sender_avatar.h"
#include "app/mail/screens/mailbox/mailbox_desktop_view.h"
#include "app/mail/screens/mailbox/mailbox_menus.h"
#include "app/mail/screens/mailbox/mailbox_narrow_view.h"
#include "app/mail/screens/mailbox/mailbox_page_state.h"
#include "app/mail/screens/mailbox/mailbox_view_host.h"
#include "app/ui/app_state/screen_context_descriptors.h"
#include "app/ui/kit/pull_to_refresh_area.h"
#include "app/ui/kit/zota_reveal_search_field.h"
#include "app/ui/navigation/adaptive_modal.h"
#include "app/ui/navigation/route.h"
#include "app/ui/state/tab_active_scope.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_theme.h"

#include <QKeyEvent>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace zota {
namespace {

QList<AssistantSnapshotMailSummary> mailItemContexts(const QList<MailMessageSummary>& messages, Instant now) {
  QList<AssistantSnapshotMailSummary> items;
  for (const MailMessageSummary& message : messages) items << mailSummaryContextOf(message, now);
  return items;
}

// Holds the state weakly: the registry may still wait on it after the page went.
QCoro::Task<QList<AssistantSnapshotMailSummary>> laterMailItemContexts(QPointer<MailboxPageState> state) {
  if (!state) co_return {};
  const Instant now = systemClock().now();
  QCoro::Task<QList<MailMessageSummary>> loading = state->assistantLaterMailItems(now);
  const QList<MailMessageSummary> later = co_await std::move(loading);
  co_return mailItemContexts(later, now);
}

QString localeNameOf(const QWidget* context) {
  return appTextOf(context).locale().languageCode == u"en" ? QStringLiteral("en_US") : QStringLiteral("zh_CN");
}

}  // namespace

MailboxPage::MailboxPage(MailboxPageOptions options, QWidget* parent) : QWidget(parent), options_(std::move(options)) {
  setObjectName(QStringLiteral("mailbox-page"));
  setFocusPolicy(Qt::StrongFocus);
  host_ = std::make_unique<MailboxViewHost>(this, options_.selectionModeChanged, [this] { return readerLook(); });
  state_ = new MailboxPageState(
      MailboxPageInputs{options_.mailService, options_.access, options_.habits, options_.pendingMutation, host_.get(),
                        options_.openCompose, options_.buildComposePane, options_.askAssistantAboutMail,
                        options_.senderName, options_.radarHost, options_.assistantClient, options_.lifecycle},
      this);
  photos_ = new MailAvatarPhotos(options_.photoCache, this);
  auto* stack = new QStackedLayout(this);
  stack->setContentsMargins(0, 0, 0, 0);
  connectionPage_ = new QWidget(this);
  connectionPage_->setObjectName(QStringLiteral("mail-connection-page"));
  new QVBoxLayout(connectionPage_);
  connectionPage_->layout()->setContentsMargins(0, 0, 0, 0);
  stack->addWidget(connectionPage_);
  desktop_ = new MailboxDesktopView(this, this);
  stack->addWidget(desktop_);
  narrow_ = new MailboxNarrowView(this, this);
  stack->addWidget(narrow_);
  composeHolder_ = new QWidget(this);
  composeHolder_->setObjectName(QStringLiteral("mail-compose-page-holder"));
  new QVBoxLayout(composeHolder_);
  composeHolder_->layout()->setContentsMargins(0, 0, 0, 0);
  stack->addWidget(composeHolder_);
  connect(state_, &ScreenState::changed, this, [this] { render(); });
  if (options_.access) connect(options_.access, &MailAccessController::accessChanged, this, [this] { render(); });
  state_->start();
  render();
}

MailboxPage::~MailboxPage() {
  if (registration_) registration_->unregister();
  // The views read the state while they go; the state goes before the host it calls.
  state_->dispose();
}

ScreenContextProvider MailboxPage::screenContextProvider() const {
  QPointer<MailboxPageState> state(state_);
  ScreenContextProvider provider;
  provider.items = [state]() -> QList<AssistantSnapshotMailSummary> {
    if (!state) return {};
    const Instant now = systemClock().now();
    return mailItemContexts(state->assistantMailItems(now), now);
  };
  provider.laterItems = [state]() { return laterMailItemContexts(state); };
  return provider;
}

bool MailboxPage::event(QEvent* event) {
  // The shell rebuilds and moves the page: its registration follows the registry above it.
  if (event->type() == QEvent::ParentChange && started_) {
    followScreenContextRegistry(this, registration_, screenContextProvider(), ScreenContextMove::keepWhenNone);
  }
  // A new theme: the views take their colours when they render (after the change, not inside it).
  if (event->type() == QEvent::StyleChange) {
    QPointer<MailboxPage> self(this);
    QMetaObject::invokeMethod(this, [self] { if (self) self->render(); }, Qt::QueuedConnection);
  }
  return QWidget::event(event);
}

bool MailboxPage::showsConnectionScreen() const {
  const MailAccessController* access = options_.access;
  return access && access->accountId() && !access->currentCredentials();
}

void MailboxPage::setScaledBodySize(qreal size) {
  scaledBodySize_ = size;
  render();
}

bool MailboxPage::hasMore() const {
  const std::optional<MailPage>& page = state_->page();
  return state_->collection() == MailCollection::folder && !state_->searchResults() && page &&
         page->page * page->pageSize < page->totalCount && !state_->radarView();
}

MailMessageListLook MailboxPage::listLook() const {
  MailMessageListLook look;
  look.selectionMode = state_->selectionMode();
  look.selectedKeys = state_->selectedKeys();
  look.busy = state_->rowsBusy();
  look.loadingMore = state_->loadingMore();
  return look;
}

MailReaderLook MailboxPage::readerLook() {
  MailReaderLook look;
  TeacherAvatarCache* cache = options_.photoCache;
  look.makeSenderAvatar = [cache](const QString& sender, int size, QWidget* parent) -> QWidget* {
    return new MailSenderAvatar(sender, size, cache, parent);
  };
  QPointer<MailboxPage> self(this);
  look.shortTimeText = [self](const std::optional<Instant>& date) {
    return self ? mailListTimeLabel(date, localeNameOf(self), systemClock().now()) : QString();
  };
  if (options_.downloads) look.downloads = *options_.downloads;
  look.askAssistantAboutMail = options_.askAssistantAboutMail;
  look.openExternally = options_.openExternally;
  return look;
}

MailMessageListCallbacks MailboxPage::listCallbacks(bool narrow) {
  MailMessageListCallbacks callbacks;
  MailboxPageState* state = state_;
  callbacks.timeLabel = [this](const MailMessageSummary& summary) {
    return mailListTimeLabel(summary.date, localeNameOf(this), now_);
  };
  if (!narrow) {
    callbacks.tapped = [state](const MailMessageSummary& summary) {
      if (state->selectionMode()) {
        state->toggleMessageSelection(mailMessageKey(summary));
      } else {
        state->openMessage(summary);
      }
    };
  }
  if (narrow) {
    callbacks.tapped = [state](const MailMessageSummary& summary) {
      if (state->selectionMode()) {
        state->toggleMessageSelection(mailMessageKey(summary));
      } else {
        state->openMessagePage(summary);
      }
    };
    callbacks.longPressed = [state](const MailMessageSummary& summary) {
      state->setSelectionMode(true);
      state->toggleMessageSelection(mailMessageKey(summary));
    };
    callbacks.swipeCells = [state](const MailMessageSummary& summary) {
      QList<MailSwipeCell> cells;
      for (const MailBulkAction& action : state->rowActionsFor(summary, state->radarView()))
        cells << MailSwipeCell{action.label, action.icon, action.color};
      return cells;
    };
    callbacks.swipeCellChosen = [state](const MailMessageSummary& summary, int cell) {
      const QList<MailBulkAction> actions = state->rowActionsFor(summary, state->radarView());
      if (cell >= 0 && cell < actions.size() && actions[cell].handler) actions[cell].handler();
    };
    callbacks.openKeyClaimed = [state](std::optional<QString> key) { state->setOpenSwipeKey(std::move(key)); };
  }
  callbacks.loadMore = [state] { state->loadNextPage(); };
  callbacks.scrolled = [state](int offset, int maximum) { state->onListScrolled(offset, maximum); };
  return callbacks;
}

QWidget* MailboxPage::makeRefreshableState(const QString& key, std::function<QCoro::Task<void>()> refresh, int gap) {
  auto* scroll = new QScrollArea;
  scroll->setObjectName(key);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget;
  content->setObjectName(key + QStringLiteral("-content"));
  content->setAutoFillBackground(false);
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(16, gap, 16, 16);
  layout->addStretch(1);
  layout->addStretch(1);
  scroll->setWidget(content);
  scroll->viewport()->setAutoFillBackground(false);
  return wrapInPullToRefresh(scroll, std::move(refresh));
}

void MailboxPage::setRefreshableContent(QWidget* holder, QWidget* content) {
  auto* scroll = holder->findChild<QScrollArea*>();
  if (!scroll) return;
  auto* layout = static_cast<QVBoxLayout*>(scroll->widget()->layout());
  // stretch, [content], stretch
  while (layout->count() > 2) {
    QLayoutItem* item = layout->takeAt(1);
    if (item->widget()) item->widget()->deleteLater();
    delete item;
  }
  if (content) layout->insertWidget(1, content);
}

QWidget* MailboxPage::wrapInPullToRefresh(QAbstractScrollArea* list, std::function<QCoro::Task<void>()> refresh) {
  return new PullToRefreshArea(std::move(refresh), list);
}

QWidget* makeMailDivider(QWidget* parent, bool vertical) {
  auto* divider = new QWidget(parent);
  divider->setAttribute(Qt::WA_StyledBackground);
  if (vertical)
    divider->setFixedWidth(1);
  else
    divider->setFixedHeight(1);
  divider->setProperty("mailDivider", true);
  return divider;
}

ZotaRevealSearchField* MailboxPage::makeSearchField(const QString& hint, QWidget* parent) {
  ZotaRevealSearchOptions options;
  options.expandedHint = hint;
  options.collapsedLabel = hint;
  options.fieldKey = QStringLiteral("mail-search-control");
  options.cancelKey = QStringLiteral("mail-search-close");
  options.keepTextOnSubmit = true;
  auto* field = new ZotaRevealSearchField(options, parent);
  field->setAccessibleName(translateAppText(this, QStringLiteral("搜索")));
  MailboxPageState* state = state_;
  connect(field, &ZotaRevealSearchField::textChanged, this, [state](const QString& text) { state->onSearchTextChanged(text); });
  return field;
}

MailSearchScopePanel* MailboxPage::makeScopePanel(bool desktop, QWidget* parent) {
  MailboxPageState* state = state_;
  return new MailSearchScopePanel(
      desktop,
      {[state](MailSearchScope scope) { state->chooseSearchScope(scope); },
       [state](const QString& text) { state->onSenderAddressChanged(text); },
       [state](const QString& text) { state->onRecipientAddressChanged(text); }},
      parent);
}

void MailboxPage::syncSearchField(ZotaRevealSearchField* field) const {
  if (field->lineEdit()->text() == state_->searchText()) return;
  field->lineEdit()->setText(state_->searchText());
  if (state_->searchText().isEmpty() && field->isExpanded() && !field->lineEdit()->hasFocus()) field->collapseSearchField();
}

bool MailboxPage::isSearchActive() const {
  return !state_->searchText().isEmpty() || state_->searchScope() == MailSearchScope::from ||
         state_->searchScope() == MailSearchScope::to;
}

void MailboxPage::render() {
  if (state_->isDisposed()) return;
  auto* stack = static_cast<QStackedLayout*>(layout());
  if (showsConnectionScreen()) {
    if (!connection_) {
      connection_ = new MailboxConnectionScreen(options_.access, false, connectionPage_);
      connectionPage_->layout()->addWidget(connection_);
    }
    stack->setCurrentWidget(connectionPage_);
    return;
  }
  if (connection_) {
    connection_->deleteLater();
    connection_ = nullptr;
  }
  now_ = systemClock().now();
  items_ = state_->filteredMailItems();
  layout_ = chooseMailboxLayout(width());
  if (layout_.desktop) {
    stack->setCurrentWidget(desktop_);
    desktop_->render(layout_);
  } else {
    stack->setCurrentWidget(state_->composePane() ? composeHolder_ : static_cast<QWidget*>(narrow_));
    narrow_->render();
  }
  placeComposePane();
}

void MailboxPage::placeComposePane() {
  QWidget* pane = state_->composePane();
  desktop_->setComposePane(layout_.desktop ? pane : nullptr);
  if (!pane || layout_.desktop || pane->parentWidget() == composeHolder_) return;
  composeHolder_->layout()->addWidget(pane);
  pane->show();
}

void MailboxPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const MailboxLayout next = chooseMailboxLayout(width());
  if (next.desktop != layout_.desktop && state_->selectionMode()) state_->setSelectionMode(false);
  render();
}

void MailboxPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  started_ = true;
  followScreenContextRegistry(this, registration_, screenContextProvider(), ScreenContextMove::keepWhenNone);
  render();
}

bool MailboxPage::handleBackRequest() {
  if (!isTabActiveOf(this)) return false;
  if (state_->composePane()) {
    state_->confirmComposePaneExit();
    return true;
  }
  if (!layout_.desktop && state_->selectionMode()) {
    state_->setSelectionMode(false);
    return true;
  }
  return false;
}

bool MailboxPage::canCompose() const {
  return (options_.openCompose || options_.buildComposePane) && state_->credentials().has_value();
}

void MailboxPage::openCompose() {
  if (canCompose()) state_->composeReplyOrForward(std::nullopt, false, std::nullopt);
}

void MailboxPage::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Back || event->key() == Qt::Key_Escape) && handleBackRequest()) {
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void MailboxPage::chooseMoveTarget(QList<MailMessageSummary> messages) {
  if (messages.isEmpty()) return;
  const QList<MailMoveEntry> entries = mailMoveEntries(messages, state_->folderStatus());
  ZotaAdaptiveModalOptions modal;
  modal.maxWidth = 420;
  modal.maxHeight = 430;
  modal.semanticTitle = translateAppText(this, QStringLiteral("移动到"));
  modal.frameKey = QStringLiteral("mail-move-modal");
  Route* route = nullptr;
  auto routeHolder = std::make_shared<QPointer<Route>>();
  try {
    route = showZotaAdaptiveModal(
        [entries, routeHolder](QWidget*, ZotaAdaptiveModalPresentation) {
          return buildMailMoveSheet(entries, [routeHolder](const QString& value) {
            if (*routeHolder) (*routeHolder)->close(value);
          });
        },
        this, modal);
  } catch (const std::exception&) {
    return;
  }
  *routeHolder = route;
  QPointer<MailboxPageState> state(state_);
  route->onCompleted(this, [state, messages](const QVariant& result) {
    if (!state || !result.isValid()) return;
    const QString answer = result.toString();
    if (answer == u"restore") {
      state->restoreSelectedMessages();
      return;
    }
    if (const std::optional<MailFolder> folder = enumFromValueName<MailFolder>(answer))
      state->moveSelectedMessages(messages, *folder);
  });
}

}  // namespace zota

#include "moc_mailbox_page.cpp"
