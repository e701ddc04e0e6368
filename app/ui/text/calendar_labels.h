// Short date and time labels shared by the home screen and the timetable: weekday names, month-day forms
// and clock texts. Texts in the interface language take the AppText they are shown in; the fixed forms
// (englishWeekdayShort, chineseWeekdayShort, monthDaySlash, formatPaddedMinutes) are the same in every
// language. Pure functions.
#pragma once

#include "app/ui/text/app_text.h"

#include <QDate>
#include <QDateTime>
#include <QString>

namespace zota {

// "Mon" … "Sun" for 1 … 7; empty outside.
QString englishWeekdayShort(int weekday);
// "周一" … "周日" for 1 … 7; empty outside.
QString chineseWeekdayShort(int weekday);
// The date's chineseWeekdayShort.
QString chineseWeekdayLabel(QDate date);
// Month and day without leading zeros, joined by "/" (2 March: "3/2").
QString monthDaySlash(QDate date);
// Hours and minutes of the day, two digits each ("09:05"); negative values count as 0.
QString formatPaddedMinutes(int minutesOfDay);

// English forms when the AppText is English, Chinese ones otherwise.
QString weekdayShortLabel(int weekday, const AppText& appText);  // "Tue" / "周二"
QString weekdayLabel(QDate date, const AppText& appText);         // "Tuesday" / "周二"
QString formatMonthDay(QDate date, const AppText& appText);       // "Jun 3" / "6月3日"
QString formatMonthDayTime(const QDateTime& time, const AppText& appText);  // "Jun 3, 09:05" / "6月3日 09:05"
// The en_US locale the English forms are written in.
const QLocale& englishDateLocale();

}  // namespace zota
