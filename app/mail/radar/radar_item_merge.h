// The rules that make the radar's item lists on several devices converge: the merge of two versions of one
// item, field group by field group, by the time of the user's last change of each group; the merge of two
// lists by key; list equality; the one order of the list; and which items the radar shows now.
//
// Pure functions over item values; visibility also asks the mail-source observations through the narrow
// MailObservationLookup below. Every device must reach the same result from the same inputs, so ties are
// broken by the items' written JSON text, never by arrival order.
#pragma once

#include "app/base/instant.h"
#include "app/mail/radar/mail_radar_item.h"

#include <QList>
#include <QString>

namespace zota {

// The six user-editable field groups, in the order user_field_times is written after a merge.
inline constexpr const char16_t* kRadarFieldGroups[] = {u"status", u"category", u"read", u"memory", u"membership",
                                                         u"original_read"};

// What the mail-source observations say of a radar item's mail.
class MailObservationLookup {
 public:
  virtual ~MailObservationLookup() = default;
  // An observation of the key says the mail holds secret-like text.
  virtual bool isObservationBlocked(const QString& key) const = 0;
  // Blocked, or recently found not selected under the current policy.
  virtual bool isObservationExcluded(const QString& key, Instant now) const = 0;
};

// a is the version held, b the one arriving.
MailRadarItem mergeRadarItemVersions(const MailRadarItem& a, const MailRadarItem& b);
// The union by key in order of first appearance (held first), versions of one key merged in turn.
QList<MailRadarItem> mergeRadarItemLists(const QList<MailRadarItem>& held, const QList<MailRadarItem>& arriving);
// Same length, and every item of b has an item of a with its key and the same written text.
bool sameRadarItems(const QList<MailRadarItem>& a, const QList<MailRadarItem>& b);

// Open before closed (completed or cancelled), not snoozed into the future before snoozed, higher priority
// first, then later received first. Negative, zero or positive.
int compareRadarItems(const MailRadarItem& x, const MailRadarItem& y, Instant now);
void sortRadarItems(QList<MailRadarItem>& items, Instant now);

// Items received more than this many days ago leave the radar: never shown, saved or synchronised.
inline constexpr int kRadarItemMaxAgeDays = 60;
// The items received within kRadarItemMaxAgeDays of now, in list order.
QList<MailRadarItem> dropExpiredRadarItems(const QList<MailRadarItem>& items, Instant now);

// The items the radar shows now, in list order: not blocked; not excluded by observation unless included;
// membership not excluded; at most 60 days old; within the lookback unless included.
QList<MailRadarItem> radarItemsInLookback(const QList<MailRadarItem>& items, int lookbackDays, Instant now,
                                          const MailObservationLookup& observations);

}  // namespace zota
