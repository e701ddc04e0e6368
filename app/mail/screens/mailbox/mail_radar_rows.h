// What the mailbox shows of a radar item: the deadline text, the narrow row's tags and subject colour,
// the desktop row's radar line, and which items the radar list keeps. Pure values, UI thread or not.
#pragma once

#include "app/mail/radar/mail_radar_item.h"
#include "app/mail/screens/mailbox/mail_row_painting.h"

#include <QColor>
#include <QHash>
#include <QString>

#include <memory>
#include <optional>

namespace zota {

inline constexpr QColor kRadarAlertColor{0xEC, 0x68, 0x68};

// Without a deadline time the trimmed deadline text; with one, the time in campus time as "M/d" for the
// precision "date", "M/d HH:mm" for "datetime", and for any other precision "M/d HH:mm" only when the
// deadline text holds a clock time ("18:00", "9:30"; not part of a longer number).
QString radarDeadlineText(const MailRadarItem& item);
// radarDeadlineText for a deadline item, else the trimmed summary.
QString radarLineText(const MailRadarItem& item);

// The narrow row of a radar item: its mail as a summary (the preview is radarLineText), the priority tag
// (red for urgent and high, else grey), then "等待分析" while pending or the category (accent), and the
// subject in red for urgent items.
struct MailRadarRow {
  MailMessageSummary summary;
  QList<MailRowTag> tags;
  std::optional<QColor> subjectColor;
};
MailRadarRow buildRadarRow(const MailRadarItem& item, const AppThemeTokens& tokens, bool highContrast);

// The desktop row's radar line: the same two labels and colours, then radarLineText.
MailRadarLine radarLineOf(const MailRadarItem& item, const AppThemeTokens& tokens, bool highContrast);

// Unread-only hides items whose original mail is seen; a search keeps the items whose subject, sender
// and summary, joined by single spaces, contain the text (both in lower case).
bool radarListShows(const MailRadarItem& item, bool unreadOnly, const QString& searchText);

// The radar items of the shown rows, by the rows' message key (mailMessageKey of the item's summary).
using MailRadarItemsByKey = QHash<QString, MailRadarItem>;
std::shared_ptr<const MailRadarItemsByKey> radarItemsByKey(const QList<MailRadarItem>& items);

}  // namespace zota
