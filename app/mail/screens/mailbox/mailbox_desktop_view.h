// MailboxDesktopView: the mailbox page's desktop workspace ("mail-desktop-workspace"): the 44 px toolbar
// (labels dropped by mailToolbarIconOnly), the folder pane from 1100 px, the list column (status header
// with the filter-and-sort menu, thin bar, warning badge, list or full-page state) and the reading pane.
// Rendered by its page from the page state; keeps nothing of its own. UI thread only.
#pragma once

#include "app/mail/screens/mailbox/mailbox_layout.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QStackedWidget;
class QToolButton;

namespace zota {

class IconNotice;
class LoadingBar;
class MailboxPage;
class MailMessageList;
class MailSearchScopePanel;
class StatusBadge;
class ZotaMenuButton;
class ZotaRevealSearchField;

class MailboxDesktopView : public QWidget {
  Q_OBJECT

 public:
  explicit MailboxDesktopView(MailboxPage* page, QWidget* parent = nullptr);

  void render(const MailboxLayout& layout);

  MailMessageList* list() const { return list_; }
  ZotaMenuButton* resultMenu() const { return resultMenu_; }
  QWidget* folderPane() const { return folderPane_; }
  QWidget* radarEntry() const { return radarEntry_; }
  QWidget* listColumn() const { return listColumn_; }
  ZotaRevealSearchField* searchField() const { return search_; }
  bool toolbarIconOnly() const { return iconOnly_; }
  // The toolbar buttons in order: fetch, compose, delete-or-restore, reply, reply all, forward.
  const QList<QToolButton*>& toolbarButtons() const { return buttons_; }
  // The embedded compose page in place of the reading pane's content; none: the content again.
  void setComposePane(QWidget* pane);
  QWidget* readingPane() const { return readingPane_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;

 private:
  void renderToolbar(const MailboxLayout& layout);
  void renderFolderPane();
  void renderStatus();
  void renderBody();
  void renderReadingPane();
  void showPaneAttachments();
  void placeScopes();

  MailboxPage* page_;
  QWidget* toolbar_;
  QWidget* buttonArea_;
  QList<QToolButton*> buttons_;
  bool iconOnly_ = true;
  ZotaRevealSearchField* search_;
  QWidget* folderPane_;
  QLabel* account_;
  QList<QPair<QString, QWidget*>> folderEntries_;
  QWidget* radarEntry_;
  QWidget* listColumn_;
  QLabel* statusTitle_;
  ZotaMenuButton* resultMenu_;
  QLabel* resultLabel_;
  QStackedWidget* body_;
  QWidget* fullStateHolder_;
  IconNotice* fullState_ = nullptr;
  QString fullStateSignature_;
  LoadingBar* bar_;
  StatusBadge* badge_ = nullptr;
  QWidget* badgeHolder_;
  QStackedWidget* listStack_;
  MailMessageList* list_;
  QWidget* emptyHolder_;
  IconNotice* empty_ = nullptr;
  QString emptySignature_;
  QWidget* readingPane_;
  QWidget* readingContent_ = nullptr;  // the pane's message, loading or failure view; none: the placeholder
  QPointer<QWidget> composePane_;
  QMargins readingMargins_;
  QString readingSignature_;
  MailSearchScopePanel* scopes_;
  bool scopesShown_ = false;
};

}  // namespace zota
