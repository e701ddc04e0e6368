// MailboxNarrowView: the mailbox page below 880 px: the compact top bar ("mail-compact-top-bar"), the
// folder toolbar ("mail-folder-toolbar": folder selector with its menu, "未读", "多选"), the scope block
// while searching, the thin bar, the swiping list, and in selection mode the selection header and the bulk
// bar. Rendered by its page from the page state. UI thread only.
#pragma once

#include <QWidget>

class QLabel;
class QStackedWidget;
class QToolButton;

namespace zota {

class KitIconButton;
class LoadingBar;
class MailboxPage;
class MailFolderMenu;
class MailMessageList;
class MailSearchScopePanel;
class RadarMailList;
struct MailFolderMenuModel;
class ZotaMenuButton;
class ZotaRevealSearchField;

class MailboxNarrowView : public QWidget {
  Q_OBJECT

 public:
  explicit MailboxNarrowView(MailboxPage* page, QWidget* parent = nullptr);

  void render();

  MailMessageList* list() const { return list_; }
  QWidget* selectionHeader() const { return selectionHeader_; }
  QToolButton* selectAllButton() const { return selectAll_; }
  QWidget* bulkBar() const { return bulkBar_; }
  ZotaMenuButton* markButton() const { return mark_; }
  QToolButton* deleteButton() const { return delete_; }
  QToolButton* moveButton() const { return move_; }
  QToolButton* folderSelector() const { return selector_; }
  QToolButton* unreadTile() const { return unread_; }
  QToolButton* multiSelectTile() const { return multi_; }
  QToolButton* radarTile() const { return radar_; }
  RadarMailList* radarList() const { return radarList_; }
  // What the folder menu shows now.
  MailFolderMenuModel folderMenuModel() const;
  MailFolderMenu* openFolderMenu();
  // The "未读" tile's count (none without a page).
  std::optional<qint64> unreadCount() const;

 private:
  void renderTiles();
  void renderSelection();

  MailboxPage* page_;
  QWidget* topBar_;
  ZotaRevealSearchField* search_;
  KitIconButton* compose_;
  QWidget* folderToolbar_;
  QToolButton* selector_;
  QToolButton* unread_;
  QToolButton* multi_;
  QWidget* radarDivider_;
  QToolButton* radar_;
  MailSearchScopePanel* scopes_;
  QWidget* selectionHeader_;
  QToolButton* selectAll_;
  QLabel* selectionTitle_;
  QToolButton* done_;
  LoadingBar* bar_;
  QStackedWidget* listStack_;
  MailMessageList* list_;
  QWidget* emptyHolder_;
  QLabel* emptyText_;
  RadarMailList* radarList_;
  QWidget* bulkBar_;
  ZotaMenuButton* mark_;
  QToolButton* delete_;
  QToolButton* move_;
};

}  // namespace zota
