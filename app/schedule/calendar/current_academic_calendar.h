// The process-wide academic calendar: the installed catalog and its revision, which moves by one on every
// install (also of the same catalog again), so readers and caches notice a new catalog by comparing it.
//
// Nothing is installed at start (none, revision 0). An install replaces the catalog as a whole; listeners
// of revisionChanged are told after the new catalog is in place. UI thread only.
#pragma once

#include "app/schedule/calendar/academic_calendar.h"

#include <QObject>

#include <memory>

namespace zota {

class AcademicCalendarRevision : public QObject {
  Q_OBJECT

 public:
  int value() const { return value_; }

 signals:
  void revisionChanged(int revision);

 private:
  friend void setCurrentAcademicCalendar(AcademicCalendarCatalog catalog);
  friend void clearCurrentAcademicCalendarForTests();
  void increment();
  int value_ = 0;
};

AcademicCalendarRevision& academicCalendarRevision();

// None until the first install. Readers take it once per operation.
std::shared_ptr<const AcademicCalendarCatalog> currentAcademicCalendar();
void setCurrentAcademicCalendar(AcademicCalendarCatalog catalog);
// Back to no catalog (a new revision too): tests start each case from the state at start.
void clearCurrentAcademicCalendarForTests();

}  // namespace zota
