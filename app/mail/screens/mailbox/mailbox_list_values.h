// The value rules of the mailbox list (keys are the engine's mailMessageKey): the merge of a further page, the date order of
// collections, the row time text, the mail preferences read from the account habits and when entering
// selection mode is refused. Pure functions; the mailbox page state applies them.
#pragma once

#include "app/base/instant.h"
#include "app/mail/engine/mail_records.h"
#include "app/mail/engine/mail_sort_order.h"

#include <QString>

#include <optional>

namespace zota {

class AccountHabitAccess;

inline const QString kUnreadOnlyHabit = QStringLiteral("mail.unread_only");
inline const QString kSortOrderHabit = QStringLiteral("mail.sort_order");

// The folder's role or collection name as the list title shows it: "收件箱" … "星标邮件".
QString mailboxCollectionTitle(const QString& name);

// The shown page followed by the next one: a message listed on both keeps its first position and takes the
// newer content; total and unseen counts are the next page's, the page number is `pageNumber`.
MailPage mergeNextPage(const MailPage& shown, const MailPage& next, qint64 pageNumber);

// Ascending: undated rows first (by uid among themselves), then by date, equal dates by uid. True when a
// comes before b.
bool compareByDate(const MailMessageSummary& a, const MailMessageSummary& b);
// Sorts in place: the ascending order for oldest-first, reversed for newest-first.
void sortByDate(QList<MailMessageSummary>& rows, MailSortOrder order);

// The time text of a list row in campus time: "HH:mm" today, "昨天"/"Yesterday", a weekday within this week
// (weeks start on Monday), else "M/d"; "" without a date. `localeName` is the UI locale ("zh_CN", "en_US").
QString mailListTimeLabel(const std::optional<Instant>& date, const QString& localeName, Instant now);

struct MailPreferences {
  bool unreadOnly = false;
  MailSortOrder sortOrder = MailSortOrder::newestFirst;
  friend bool operator==(const MailPreferences&, const MailPreferences&) = default;
};
// Missing values and values of another type read as the defaults; only the exact "oldestFirst" selects
// oldest-first.
MailPreferences readMailPreferences(const AccountHabitAccess& habits);

// What decides whether selection mode may start now.
struct MailListActivity {
  bool radarView = false;
  bool starredCollection = false;
  bool loading = false;
  bool starredLoading = false;
  bool searching = false;
  bool listErrorShown = false;
  bool searchDebouncePending = false;
};
bool isSelectionBlocked(const MailListActivity& activity);

}  // namespace zota
