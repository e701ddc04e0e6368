// The entries of the mailbox page's menus and sheets, as values the widgets draw and tests read: the
// filter-and-sort menu, the mark menu of the bulk bar, the move sheet and the narrow folder menu; plus the
// move sheet and the folder menu widgets themselves. UI thread only for the widgets.
#pragma once

#include "app/mail/access/mail_folder.h"
#include "app/mail/engine/mail_records.h"
#include "app/mail/engine/mail_sort_order.h"
#include "app/ui/kit/zota_menu_button.h"

#include <QFrame>
#include <QMap>

#include <functional>
#include <optional>

class QLabel;

namespace zota {

struct MailFolderStatus;

// "全部" / "未读", a 16 px divider, "由新到旧" / "由旧到新"; the current choices selected.
QList<ZotaMenuEntry> mailFilterMenuEntries(bool unreadOnly, MailSortOrder order);

// seen, unseen, star, unstar; radar only while the radar is available ("标记完成" in the radar view).
QList<ZotaMenuEntry> mailMarkMenuEntries(bool radarAvailable, bool radarView);

struct MailMoveEntry {
  QString value;  // "restore" or the folder's key
  QString label;  // source text
  char32_t icon = 0;
};
// "恢复到原文件夹" first when any message lies in the trash; then inbox, sent, drafts, trash and, only
// when the counts hold it, junk.
QList<MailMoveEntry> mailMoveEntries(const QList<MailMessageSummary>& messages,
                                     const QMap<MailFolder, MailFolderStatus>& counts);
char32_t mailFolderIcon(MailFolder folder);

// The folders and the starred collection as the folder pane and the folder menu list them: inbox, starred,
// drafts, sent, trash, junk, each with its key, name and icon.
struct MailFolderChoice {
  QString key;
  QString label;  // source text
  char32_t icon = 0;
};
QList<MailFolderChoice> mailFolderChoices();

// The move sheet's content: one row per entry; choosing one closes the modal with its value.
QWidget* buildMailMoveSheet(const QList<MailMoveEntry>& entries, std::function<void(const QString&)> chosen);

struct MailFolderMenuEntry {
  QString key;    // "inbox", "starred", "drafts", "sent", "trash", "junk"
  QString label;  // source text
  char32_t icon = 0;
  bool selected = false;
  std::optional<qint64> badge;  // inbox only, above 0
};
struct MailFolderMenuModel {
  QString account;
  QList<MailFolderMenuEntry> entries;
  qreal entryHeight = 48;
};

// The narrow page's folder menu: a popup under its anchor, 224 … 260 wide: the account header (34) and the
// entries; choosing one reports its key, closing without a choice reports canceled.
class MailFolderMenu : public QFrame {
  Q_OBJECT

 public:
  explicit MailFolderMenu(const MailFolderMenuModel& model, QWidget* parent = nullptr);
  void popUpUnder(QWidget* anchor);

 signals:
  void chosen(const QString& key);
  void canceled();

 protected:
  void hideEvent(QHideEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QString account_;
  QLabel* header_ = nullptr;
  bool chose_ = false;
};

}  // namespace zota
