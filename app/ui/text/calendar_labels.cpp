#include "app/ui/text/calendar_labels.h"

#include <QLocale>

#include <algorithm>

namespace zota {

namespace {

QString weekdayFrom(const char16_t* const (&labels)[7], int weekday) {
  return weekday >= 1 && weekday <= 7 ? QString::fromUtf16(labels[weekday - 1]) : QString();
}

}  // namespace

QString englishWeekdayShort(int weekday) {
  static const char16_t* const labels[] = {u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat", u"Sun"};
  return weekdayFrom(labels, weekday);
}

QString chineseWeekdayShort(int weekday) {
  static const char16_t* const labels[] = {u"周一", u"周二", u"周三", u"周四", u"周五", u"周六", u"周日"};
  return weekdayFrom(labels, weekday);
}

QString chineseWeekdayLabel(QDate date) { return chineseWeekdayShort(date.dayOfWeek()); }

QString monthDaySlash(QDate date) { return QStringLiteral("%1/%2").arg(date.month()).arg(date.day()); }

QString formatPaddedMinutes(int minutesOfDay) {
  const int minutes = std::max(0, minutesOfDay);
  return QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QChar(u'0')).arg(minutes % 60, 2, 10, QChar(u'0'));
}

const QLocale& englishDateLocale() {
  static const QLocale locale(QLocale::English, QLocale::UnitedStates);
  return locale;
}

QString weekdayShortLabel(int weekday, const AppText& appText) {
  return isEnglishLocale(appText) ? englishWeekdayShort(weekday) : chineseWeekdayShort(weekday);
}

QString weekdayLabel(QDate date, const AppText& appText) {
  if (isEnglishLocale(appText)) return englishDateLocale().toString(date, QStringLiteral("dddd"));
  return chineseWeekdayLabel(date);
}

QString formatMonthDay(QDate date, const AppText& appText) {
  if (isEnglishLocale(appText)) return englishDateLocale().toString(date, QStringLiteral("MMM d"));
  return QStringLiteral("%1月%2日").arg(date.month()).arg(date.day());
}

QString formatMonthDayTime(const QDateTime& time, const AppText& appText) {
  if (isEnglishLocale(appText)) return englishDateLocale().toString(time, QStringLiteral("MMM d, HH:mm"));
  return formatMonthDay(time.date(), appText) + u' ' + time.toString(QStringLiteral("HH:mm"));
}

}  // namespace zota
