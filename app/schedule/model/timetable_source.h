// Where screens read the student's timetable: the loaded snapshot, whether a load runs, the last load's
// error, a reload, and the calendar's day rule that says which weekday's classes a date holds.
//
// The session's timetable service provides it once timetables load; until then screens get none and
// show nothing that would claim the timetable is empty. Notifies by changed() whenever any of the values
// moved. UI thread only.
#pragma once

#include "app/schedule/model/calendar_day_rule.h"
#include "app/schedule/model/timetable_snapshot.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

namespace zota {

class TimetableSource : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  // None until a timetable was loaded (or read from the cache).
  virtual const TimetableSnapshot* timetable() const = 0;
  virtual bool isTimetableLoading() const = 0;
  // The text of the last failed load; none after a successful one.
  virtual std::optional<QString> timetableErrorText() const = 0;
  // Starts (or joins) a load; completes when it ended, failures included (they land in the error text).
  virtual QCoro::Task<void> reloadTimetable() = 0;
  virtual const CalendarDayRule& dayRule() const = 0;

 signals:
  void changed();
};

}  // namespace zota
