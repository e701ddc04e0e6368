#include "app/mail/screens/mailbox/mailbox_narrow_view.h"

#include "app/base/enum_text.h"
#include "app/mail/screens/mailbox/mail_message_list.h"
#include "app/mail/screens/mailbox/mail_search_scope_panel.h"
#include "app/mail/screens/mailbox/mailbox_layout.h"
#include "app/mail/screens/mailbox/mailbox_menus.h"
#include "app/mail/screens/mailbox/mailbox_page.h"
#include "app/mail/screens/mailbox/mailbox_page_state.h"
#include "app/mail/screens/mailbox/radar_mail_list.h"
#include "app/ui/icons/lucide_icons.h"
#include "app/ui/kit/kit_icon_button.h"
#include "app/ui/kit/loading_bar.h"
#include "app/ui/kit/zota_menu_button.h"
#include "app/ui/kit/zota_reveal_search_field.h"
#include "app/ui/notices/toast.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_accessibility_features.h"
#include "app/ui/theme/app_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace zota {
namespace {

constexpr QColor kBulkDeleteColor{216, 80, 80};

QToolButton* makeTile(const QString& key, QWidget* parent) {
  auto* tile = new QToolButton(parent);
  tile->setObjectName(key);
  tile->setAutoRaise(true);
  tile->setMinimumHeight(48);
  tile->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  tile->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  tile->setIconSize(QSize(16, 16));
  tile->setCursor(Qt::PointingHandCursor);
  return tile;
}

void styleTile(QToolButton* tile, const QColor& color, const QString& text, char32_t icon) {
  tile->setText(text);
  tile->setIcon(lucideIcon(icon, color));
  tile->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; font-size: 14px; padding: 0 4px; }")
                          .arg(color.name(QColor::HexArgb)));
}

}  // namespace

MailboxNarrowView::MailboxNarrowView(MailboxPage* page, QWidget* parent) : QWidget(parent), page_(page) {
  setObjectName(QStringLiteral("mail-compact-page"));
  MailboxPageState* state = &page_->state();
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  topBar_ = new QWidget(this);
  topBar_->setObjectName(QStringLiteral("mail-compact-top-bar"));
  auto* top = new QHBoxLayout(topBar_);
  top->setContentsMargins(12, 8, 8, 4);
  top->setSpacing(6);
  search_ = page_->makeSearchField(QStringLiteral("搜索"), topBar_);
  top->addWidget(search_, 1);
  auto* slot = new QWidget(topBar_);
  slot->setObjectName(QStringLiteral("mail-compose-action-slot"));
  auto* slotLayout = new QHBoxLayout(slot);
  slotLayout->setContentsMargins(0, 0, 0, 0);
  compose_ = new KitIconButton(0xE172 /* square-pen */, 20, QStringLiteral("写邮件"), slot);
  compose_->setObjectName(QStringLiteral("mail-compose-action"));
  compose_->setAction([this] { page_->openCompose(); });
  slotLayout->addWidget(compose_);
  top->addWidget(slot);
  column->addWidget(topBar_);

  folderToolbar_ = new QWidget(this);
  folderToolbar_->setObjectName(QStringLiteral("mail-folder-toolbar"));
  folderToolbar_->setFixedHeight(50);
  auto* tiles = new QHBoxLayout(folderToolbar_);
  tiles->setContentsMargins(4, 1, 4, 1);
  tiles->setSpacing(0);
  selector_ = makeTile(QStringLiteral("mail-folder-selector"), folderToolbar_);
  unread_ = makeTile(QStringLiteral("mail-unread-tile"), folderToolbar_);
  multi_ = makeTile(QStringLiteral("mail-multi-select-tile"), folderToolbar_);
  tiles->addWidget(selector_, 12);
  tiles->addWidget(makeMailDivider(folderToolbar_, true));
  tiles->addWidget(unread_, 9);
  tiles->addWidget(makeMailDivider(folderToolbar_, true));
  tiles->addWidget(multi_, 9);
  radarDivider_ = makeMailDivider(folderToolbar_, true);
  tiles->addWidget(radarDivider_);
  radar_ = makeTile(QStringLiteral("mail-radar-mobile-tile"), folderToolbar_);
  tiles->addWidget(radar_, 12);
  connect(radar_, &QToolButton::clicked, this, [state] { state->toggleRadarView(); });
  connect(selector_, &QToolButton::clicked, this, [this] { openFolderMenu(); });
  connect(unread_, &QToolButton::clicked, this, [state] { state->toggleUnreadOnly(); });
  connect(multi_, &QToolButton::clicked, this, [state] { state->setSelectionMode(true); });
  column->addWidget(folderToolbar_);

  scopes_ = page_->makeScopePanel(false, this);
  column->addWidget(scopes_);

  selectionHeader_ = new QWidget(this);
  selectionHeader_->setObjectName(QStringLiteral("mail-selection-header"));
  auto* header = new QHBoxLayout(selectionHeader_);
  header->setContentsMargins(8, 0, 8, 0);
  selectAll_ = new QToolButton(selectionHeader_);
  selectAll_->setObjectName(QStringLiteral("mail-select-all"));
  selectAll_->setFixedWidth(74);
  selectAll_->setAutoRaise(true);
  connect(selectAll_, &QToolButton::clicked, this, [state] {
    QCoro::Task<void> running = state->selectAllMessages();
    Q_UNUSED(running);
  });
  header->addWidget(selectAll_, 0, Qt::AlignLeft);
  selectionTitle_ = new QLabel(selectionHeader_);
  selectionTitle_->setObjectName(QStringLiteral("mail-selection-title"));
  selectionTitle_->setAlignment(Qt::AlignCenter);
  header->addWidget(selectionTitle_, 1);
  done_ = new QToolButton(selectionHeader_);
  done_->setObjectName(QStringLiteral("mail-selection-done"));
  done_->setFixedWidth(74);
  done_->setAutoRaise(true);
  connect(done_, &QToolButton::clicked, this, [state] { state->setSelectionMode(false); });
  header->addWidget(done_, 0, Qt::AlignRight);
  column->addWidget(selectionHeader_);

  bar_ = new LoadingBar(this, 2);
  bar_->setObjectName(QStringLiteral("mail-compact-loading-bar"));
  column->addWidget(bar_);

  listStack_ = new QStackedWidget(this);
  list_ = new MailMessageList(MailMessageList::Kind::narrow, page_->photos(), page_->listCallbacks(true), listStack_);
  listStack_->addWidget(page_->wrapInPullToRefresh(list_, [state] { return state->reloadCurrentView(); }));
  emptyText_ = new QLabel;
  emptyText_->setObjectName(QStringLiteral("mail-refreshable-state-text"));
  emptyText_->setTextFormat(Qt::PlainText);  // may hold the engine's error text
  emptyText_->setAlignment(Qt::AlignCenter);
  emptyText_->setWordWrap(true);
  emptyHolder_ = page_->makeRefreshableState(QStringLiteral("mail-refreshable-state"),
                                             [state] { return state->reloadCurrentView(); });
  page_->setRefreshableContent(emptyHolder_, emptyText_);
  listStack_->addWidget(emptyHolder_);
  RadarMailListInputs radarInputs;
  radarInputs.photos = page_->photos();
  radarInputs.callbacks = page_->listCallbacks(true);
  radarInputs.filter = [state](const MailRadarItem& item) { return state->radarListFilter(item); };
  radarInputs.open = [state](MailRadarItem item) { return state->openRadarItem(std::move(item)); };
  QPointer<MailboxPage> owner(page_);
  radarInputs.warn = [owner](const QString& text) {
    if (owner) showToast(owner, text, ZotaToastKind::warning);
  };
  radarList_ = new RadarMailList(std::move(radarInputs), listStack_);
  listStack_->addWidget(radarList_);
  column->addWidget(listStack_, 1);

  bulkBar_ = new QWidget(this);
  bulkBar_->setObjectName(QStringLiteral("mail-bulk-bar"));
  bulkBar_->setFixedHeight(56);
  auto* bulk = new QHBoxLayout(bulkBar_);
  bulk->setContentsMargins(0, 0, 0, 0);
  bulk->setSpacing(0);
  mark_ = new ZotaMenuButton([state] { return mailMarkMenuEntries(state->isRadarAvailableForList(), state->radarView()); },
                             bulkBar_);
  mark_->setObjectName(QStringLiteral("mail-bulk-mark"));
  mark_->setInitialValue(QVariant());
  connect(mark_, &ZotaMenuButton::selected, this, [state](const QVariant& value) {
    const QString choice = value.toString();
    const QList<MailMessageSummary> messages = state->selectedMessages();
    if (choice == u"seen") state->setSelectedSeen(messages, true);
    if (choice == u"unseen") state->setSelectedSeen(messages, false);
    if (choice == u"star") state->setSelectedFlagged(messages, true);
    if (choice == u"unstar") state->setSelectedFlagged(messages, false);
    if (choice == u"radar") state->setRadarMembershipForSelection(messages, !state->radarView());
  });
  delete_ = new QToolButton(bulkBar_);
  delete_->setObjectName(QStringLiteral("mail-bulk-delete"));
  connect(delete_, &QToolButton::clicked, this, [state] { state->deleteMessagesWithConfirmation(state->selectedMessages()); });
  move_ = new QToolButton(bulkBar_);
  move_->setObjectName(QStringLiteral("mail-bulk-move"));
  connect(move_, &QToolButton::clicked, this, [this, state] { page_->chooseMoveTarget(state->selectedMessages()); });
  for (QToolButton* button : {static_cast<QToolButton*>(mark_), delete_, move_}) {
    button->setAutoRaise(true);
    button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    button->setCursor(Qt::PointingHandCursor);
    bulk->addWidget(button, 1);
  }
  column->addWidget(bulkBar_);
}

std::optional<qint64> MailboxNarrowView::unreadCount() const {
  const MailboxPageState& state = page_->state();
  if (state.radarView()) return state.radarUnreadCount();
  if (state.collection() == MailCollection::starred) {
    qint64 unread = 0;
    for (const MailMessageSummary& summary : state.starredItems()) unread += summary.isSeen ? 0 : 1;
    return unread;
  }
  if (state.folderStatus().contains(state.folder())) return state.folderStatus().value(state.folder()).unseenCount;
  if (!state.page()) return std::nullopt;
  if (state.page()->unseenCount) return *state.page()->unseenCount;
  qint64 unread = 0;
  for (const MailMessageSummary& summary : state.page()->summaries) unread += summary.isSeen ? 0 : 1;
  return unread;
}

MailFolderMenuModel MailboxNarrowView::folderMenuModel() const {
  const MailboxPageState& state = page_->state();
  MailFolderMenuModel model;
  model.account = state.credentials() ? state.credentials()->address : QString();
  model.entryHeight = mailFolderMenuEntryHeight(page_->scaledBodySize());
  const QString current =
      state.collection() == MailCollection::starred ? QStringLiteral("starred") : enumValueName(state.folder());
  for (const MailFolderChoice& choice : mailFolderChoices()) {
    MailFolderMenuEntry entry{choice.key, choice.label, choice.icon, choice.key == current, std::nullopt};
    if (choice.key == u"inbox") {
      std::optional<qint64> unread;
      if (state.folderStatus().contains(MailFolder::inbox)) {
        unread = state.folderStatus().value(MailFolder::inbox).unseenCount;
      } else if (state.collection() == MailCollection::folder && state.folder() == MailFolder::inbox && state.page()) {
        unread = state.page()->unseenCount;
        if (!unread) {
          qint64 counted = 0;
          for (const MailMessageSummary& summary : state.page()->summaries) counted += summary.isSeen ? 0 : 1;
          unread = counted;
        }
      }
      if (unread && *unread > 0) entry.badge = unread;
    }
    model.entries << entry;
  }
  return model;
}

MailFolderMenu* MailboxNarrowView::openFolderMenu() {
  MailboxPageState* state = &page_->state();
  auto* menu = new MailFolderMenu(folderMenuModel(), this);
  state->setFolderMenuOpen(true);
  connect(menu, &MailFolderMenu::chosen, this, [state](const QString& key) { state->selectFolderOrCollection(key); });
  connect(menu, &MailFolderMenu::canceled, this, [state] { state->setFolderMenuOpen(false); });
  menu->popUpUnder(selector_);
  return menu;
}

void MailboxNarrowView::render() {
  const MailboxPageState& state = page_->state();
  const AppThemeTokens t = appThemeTokensOf(this);
  setStyleSheet(QStringLiteral("#mail-compact-page { background: %1; } #mail-compact-top-bar, #mail-folder-toolbar,"
                               " #mail-selection-header { background: %1; } #mail-folder-toolbar { border-bottom: 1px solid %2; }"
                               " QWidget[mailDivider=\"true\"] { background: %2; }"
                               " #mail-bulk-bar { background: %1; border-top: 1px solid %2; }")
                    .arg(t.surface.name(), t.border.name()));
  const bool selecting = state.selectionMode();
  topBar_->setVisible(!selecting);
  folderToolbar_->setVisible(!selecting);
  selectionHeader_->setVisible(selecting);
  bulkBar_->setVisible(selecting);
  const bool scopes = !selecting && page_->isSearchActive() && !state.radarView() && state.collection() == MailCollection::folder;
  scopes_->setVisible(scopes);
  if (scopes) scopes_->render(state.searchScope(), state.senderAddress(), state.recipientAddress());
  page_->syncSearchField(search_);
  compose_->setEnabled(page_->canCompose());

  renderTiles();
  renderSelection();

  const QList<MailMessageSummary>& items = page_->visibleItems();
  const bool busy = state.loading() || state.searching() || state.starredLoading() || state.rowsBusy();
  bar_->setLoading(!state.radarView() && !items.isEmpty() && busy);
  bar_->setColor(t.primary);
  if (state.radarView()) {
    radarList_->setController(state.radarController());
    radarList_->render(page_->listLook());
    listStack_->setCurrentWidget(radarList_);
    return;
  }
  list_->setRows(items, page_->hasMore(), page_->listLook());
  list_->followOpenKey(state.openSwipeKey());
  if (!items.isEmpty()) {
    listStack_->setCurrentIndex(0);
    return;
  }
  listStack_->setCurrentWidget(emptyHolder_);
  QString text;
  if (state.listError())
    text = translateAppText(this, *state.listError());
  else if (!state.loading() && !state.starredLoading() && !state.searching())
    text = translateAppText(this, QStringLiteral("没有匹配的邮件"));
  emptyText_->setText(text);
  const bool highContrast = appAccessibilityFeaturesOf(this).highContrast;
  emptyText_->setStyleSheet(QStringLiteral("color: %1; font-size: 15px;")
                                .arg((highContrast ? t.textSecondary : t.textTertiary).name()));
}

void MailboxNarrowView::renderTiles() {
  const MailboxPageState& state = page_->state();
  const AppThemeTokens t = appThemeTokensOf(this);
  const bool highContrast = appAccessibilityFeaturesOf(this).highContrast;
  QColor disabled = highContrast ? t.textSecondary : t.textTertiary;
  if (!highContrast) disabled.setAlphaF(0.45);
  const QString name = state.collection() == MailCollection::starred ? QStringLiteral("星标邮件")
                                                                     : mailboxCollectionTitle(enumValueName(state.folder()));
  const bool inboxClosed = !state.folderMenuOpen() && state.collection() == MailCollection::folder &&
                           state.folder() == MailFolder::inbox;
  const QColor selectorColor = inboxClosed ? t.textSecondary : t.primary;
  const char32_t icon = state.collection() == MailCollection::starred ? char32_t(0xE176) : mailFolderIcon(state.folder());
  styleTile(selector_, selectorColor,
            translateAppText(this, name) + (state.folderMenuOpen() ? QStringLiteral(" \u25B4") : QStringLiteral(" \u25BE")), icon);
  const std::optional<qint64> unread = unreadCount();
  const bool unreadEnabled = state.unreadOnly() || (unread && *unread >= 1);
  unread_->setEnabled(unreadEnabled);
  styleTile(unread_, state.unreadOnly() ? t.primary : unreadEnabled ? t.textSecondary : disabled,
            translateAppText(this, QStringLiteral("未读")), 0xE345 /* circle-dot */);
  const bool multiEnabled = !page_->visibleItems().isEmpty() && !state.isSelectionBlocked();
  multi_->setEnabled(multiEnabled);
  styleTile(multi_, multiEnabled ? t.textSecondary : disabled, translateAppText(this, QStringLiteral("多选")),
            0xE1D0 /* list-checks */);
  const bool radarShown = state.isRadarAvailableForList();
  radar_->setVisible(radarShown);
  radarDivider_->setVisible(radarShown);
  styleTile(radar_, state.radarView() ? t.primary : t.textSecondary, translateAppText(this, QStringLiteral("邮件雷达")),
            0xE497 /* radar */);
}

void MailboxNarrowView::renderSelection() {
  const MailboxPageState& state = page_->state();
  if (!state.selectionMode()) return;
  const AppThemeTokens t = appThemeTokensOf(this);
  selectionHeader_->setFixedHeight(qRound(mailSelectionHeaderHeight(page_->scaledBodySize())));
  const bool all = state.allMessagesSelected();
  selectAll_->setText(translateAppText(this, all ? QStringLiteral("取消全选") : QStringLiteral("全选")));
  selectAll_->setEnabled(!state.selectAllRunning() && !state.loadingMore() && !state.isSelectionBlocked());
  selectionTitle_->setText(translateAppText(this, QStringLiteral("选择邮件")));
  done_->setText(translateAppText(this, QStringLiteral("完成")));
  const QString buttonStyle = QStringLiteral("QToolButton { color: %1; border: none; font-size: 15px; }"
                                             " QToolButton:disabled { color: %2; }");
  QColor faded = t.primary;
  faded.setAlphaF(0.4);
  selectAll_->setStyleSheet(buttonStyle.arg(t.primary.name(), faded.name(QColor::HexArgb)));
  done_->setStyleSheet(buttonStyle.arg(t.primary.name(), faded.name(QColor::HexArgb)));
  selectionTitle_->setStyleSheet(QStringLiteral("color: %1; font-size: 16px; font-weight: 600;").arg(t.textPrimary.name()));

  const bool enabled = !state.selectedMessages().isEmpty() && !state.bulkBusy() && !state.selectAllRunning();
  const QList<QPair<QToolButton*, QPair<QString, QColor>>> buttons = {
      {mark_, {QStringLiteral("标记"), t.primary}},
      {delete_, {QStringLiteral("删除"), kBulkDeleteColor}},
      {move_, {QStringLiteral("移动"), t.primary}},
  };
  for (const auto& [button, look] : buttons) {
    button->setEnabled(enabled);
    button->setText(translateAppText(this, look.first));
    QColor color = look.second;
    if (!enabled) color.setAlphaF(0.4);
    button->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; font-size: 16px; }"
                                         " QToolButton::menu-indicator { image: none; }")
                              .arg(color.name(QColor::HexArgb)));
  }
}

}  // namespace zota

#include "moc_mailbox_narrow_view.cpp"
