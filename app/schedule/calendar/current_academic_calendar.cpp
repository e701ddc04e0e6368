#include "app/schedule/calendar/current_academic_calendar.h"

namespace zota {
namespace {

std::shared_ptr<const AcademicCalendarCatalog>& installedCatalog() {
  static std::shared_ptr<const AcademicCalendarCatalog> catalog;
  return catalog;
}

}  // namespace

void AcademicCalendarRevision::increment() {
  ++value_;
  emit revisionChanged(value_);
}

AcademicCalendarRevision& academicCalendarRevision() {
  static AcademicCalendarRevision* revision = new AcademicCalendarRevision;  // lives for the process
  return *revision;
}

std::shared_ptr<const AcademicCalendarCatalog> currentAcademicCalendar() { return installedCatalog(); }

void setCurrentAcademicCalendar(AcademicCalendarCatalog catalog) {
  installedCatalog() = std::make_shared<const AcademicCalendarCatalog>(std::move(catalog));
  academicCalendarRevision().increment();
}

void clearCurrentAcademicCalendarForTests() {
  installedCatalog().reset();
  academicCalendarRevision().increment();
}

}  // namespace zota

#include "moc_current_academic_calendar.cpp"
