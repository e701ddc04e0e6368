#include "app/mail/screens/mailbox/mail_radar_rows.h"

#include "app/base/iso_time.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>

namespace zota {
namespace {

bool holdsClockTime(const QString& text) {
  static const QRegularExpression clock(QStringLiteral("(?<!\\d)([01]?\\d|2[0-3]):[0-5]\\d(?!\\d)"));
  return clock.match(text).hasMatch();
}

MailRowTag priorityTag(const MailRadarItem& item, const AppThemeTokens& tokens, bool highContrast) {
  const bool alert = item.priority == MailRadarPriority::urgent || item.priority == MailRadarPriority::high;
  return {mailRadarPriorityLabel(item.priority),
          alert ? kRadarAlertColor : (highContrast ? tokens.textSecondary : tokens.textTertiary)};
}

MailRowTag categoryTag(const MailRadarItem& item, const AppThemeTokens& tokens) {
  return {item.analysisPending ? QStringLiteral("等待分析") : mailRadarCategoryLabel(item.category), tokens.primary};
}

}  // namespace

QString radarDeadlineText(const MailRadarItem& item) {
  if (!item.deadlineAt) return item.deadlineText.trimmed();
  const QDateTime campus = campusDateTime(*item.deadlineAt);
  const bool withTime = item.deadlinePrecision == u"datetime" ||
                        (item.deadlinePrecision != u"date" && holdsClockTime(item.deadlineText));
  return campus.toString(withTime ? QStringLiteral("M/d HH:mm") : QStringLiteral("M/d"));
}

QString radarLineText(const MailRadarItem& item) {
  return item.category == MailRadarCategory::deadline ? radarDeadlineText(item) : item.summaryZh.trimmed();
}

MailRadarRow buildRadarRow(const MailRadarItem& item, const AppThemeTokens& tokens, bool highContrast) {
  MailRadarRow row;
  row.summary = summaryFromRadarItem(item);
  row.summary.preview = radarLineText(item);
  row.summary.previewLoaded = true;
  row.tags = {priorityTag(item, tokens, highContrast), categoryTag(item, tokens)};
  if (item.priority == MailRadarPriority::urgent) row.subjectColor = kRadarAlertColor;
  return row;
}

MailRadarLine radarLineOf(const MailRadarItem& item, const AppThemeTokens& tokens, bool highContrast) {
  return {priorityTag(item, tokens, highContrast), categoryTag(item, tokens), radarLineText(item)};
}

bool radarListShows(const MailRadarItem& item, bool unreadOnly, const QString& searchText) {
  if (unreadOnly && item.originalIsSeen) return false;
  if (searchText.isEmpty()) return true;
  const QString haystack = (item.subject + u' ' + item.sender + u' ' + item.summaryZh).toLower();
  return haystack.contains(searchText.toLower());
}

std::shared_ptr<const MailRadarItemsByKey> radarItemsByKey(const QList<MailRadarItem>& items) {
  auto byKey = std::make_shared<MailRadarItemsByKey>();
  byKey->reserve(items.size());
  for (const MailRadarItem& item : items) byKey->insert(mailMessageKey(summaryFromRadarItem(item)), item);
  return byKey;
}

}  // namespace zota
