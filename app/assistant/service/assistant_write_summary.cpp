#include "app/assistant/service/assistant_write_summary.h"

#include "app/base/iso_time.h"

#include <QRegularExpression>

namespace zota {

namespace {

using T = AssistantActionType;

const QRegularExpression& clockTimePattern() {
  static const QRegularExpression pattern(
      QStringLiteral("(before\\s*|after\\s*)?(?<!\\d)([01]?\\d|2[0-3])\\s*[:：]\\s*([0-5]\\d)(?!\\d)\\s*(之前|以前|前|之后|以后|后)?"),
      QRegularExpression::CaseInsensitiveOption);
  return pattern;
}

// Clock times in a text ("14:00", "9：30"), as "H:MM".
QStringList clockTimesIn(const QString& text) {
  QStringList times;
  for (QRegularExpressionMatchIterator it = clockTimePattern().globalMatch(text); it.hasNext();) {
    const QRegularExpressionMatch match = it.next();
    times.append(QString::number(match.captured(2).toInt()) + u':' + match.captured(3));
  }
  return times;
}

}  // namespace

bool writesOnPress(AssistantActionType type) {
  switch (type) {
    case T::startQuizAttempt:
    case T::saveQuizAnswers:
    case T::submitQuizAttempt:
    case T::setLernioCompletion:
    case T::submitLernioChoice:
    case T::scheduleNotification:
      return true;
    default:
      return false;
  }
}

QString moduleReferenceLabel(const QString& reference) {
  const QStringList parts = reference.trimmed().split(u':');
  if (parts.size() != 5 || parts[0] != u"m1") return reference.trimmed();
  return parts[4] + QStringLiteral(" #") + parts[2];
}

std::optional<AssistantWriteSummary> writeSummaryOf(const AssistantAction& action) {
  switch (action.type) {
    case T::setLernioCompletion:
      if (!action.lernioCompleted) return std::nullopt;
      return AssistantWriteSummary{*action.lernioCompleted ? QStringLiteral("将标记为完成") : QStringLiteral("将标记为未完成"),
                                   moduleReferenceLabel(action.targetId)};
    case T::submitLernioChoice: {
      QStringList ids;
      for (const QString& id : action.choiceOptionIds) ids.append(u'#' + id.trimmed());
      return AssistantWriteSummary{QStringLiteral("将提交选项"),
                                   moduleReferenceLabel(action.targetId) + QStringLiteral(" · ") + ids.join(QStringLiteral("、"))};
    }
    case T::scheduleNotification:
      if (!action.notificationAt) return std::nullopt;
      return AssistantWriteSummary{QStringLiteral("提醒时间（校园时间）"), campusMinuteText(*action.notificationAt)};
    default:
      return std::nullopt;
  }
}

bool completionTitleContradicts(const QString& title, bool completed) {
  const QString text = title.toLower();
  static const QStringList undoing{QStringLiteral("未完成"), QStringLiteral("取消完成"), QStringLiteral("撤销完成"),
                                   QStringLiteral("不完成"), QStringLiteral("incomplete"), QStringLiteral("not done"),
                                   QStringLiteral("undo"), QStringLiteral("uncomplete")};
  bool undoes = false;
  for (const QString& word : undoing) undoes = undoes || text.contains(word);
  const bool finishes = !undoes && (text.contains(QStringLiteral("完成")) || text.contains(QStringLiteral("done")) ||
                                    text.contains(QStringLiteral("complete")));
  return completed ? undoes : finishes;
}

bool reminderTitleContradicts(const QString& title, Instant at) {
  const qint64 shown = std::chrono::duration_cast<std::chrono::minutes>(campusTimeOfDayOf(at)).count();
  for (QRegularExpressionMatchIterator it = clockTimePattern().globalMatch(title); it.hasNext();) {
    const QRegularExpressionMatch match = it.next();
    const qint64 named = match.captured(2).toInt() * 60 + match.captured(3).toInt();
    const QString lead = match.captured(1).trimmed().toLower();
    const QString tail = match.captured(4);
    // "14:00 前" and "before 14:00" bound the time from above, "后" and "after" from below.
    const bool before = lead == u"before" || tail == u"前" || tail == u"之前" || tail == u"以前";
    const bool after = lead == u"after" || tail == u"后" || tail == u"之后" || tail == u"以后";
    if (before ? shown > named : after ? shown < named : shown != named) return true;
  }
  return false;
}

bool titleTimesContradict(const QString& title, const QStringList& candidates) {
  const QStringList named = clockTimesIn(title);
  if (named.isEmpty()) return false;
  QStringList shown;
  for (const QString& candidate : candidates) shown.append(clockTimesIn(candidate));
  for (const QString& time : named) {
    if (!shown.contains(time)) return true;
  }
  return false;
}

}  // namespace zota
