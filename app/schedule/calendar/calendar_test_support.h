// Test support shared by the calendar's tests: the fixture files of testdata/, the registry host the
// fixtures use, and a timetable with a given selected semester.
#pragma once

#include "app/base/json_helpers.h"
#include "app/schedule/calendar/academic_calendar.h"
#include "app/schedule/model/timetable_snapshot.h"

#include <QFile>
#include <QString>
#include <gtest/gtest.h>

namespace zota {

inline const QString kTestRegistryHost = QStringLiteral("registry.campus.test");

inline QByteArray calendarFixture(const QString& name) {
  QFile file(QStringLiteral(ZOTA_SOURCE_DIR "/app/schedule/calendar/testdata/") + name);
  if (!file.open(QIODevice::ReadOnly)) ADD_FAILURE() << "missing fixture " << name.toStdString();
  return file.readAll();
}

inline Json validCatalogJson() { return parseJson(calendarFixture(QStringLiteral("catalog_valid.json"))); }

inline AcademicCalendarCatalog parseTestCatalog(const Json& document) {
  return parseAcademicCalendarCatalog(document, kTestRegistryHost);
}

inline TimetableSnapshot timetableOfSemester(const QString& id, const QString& name) {
  TimetableSnapshot timetable;
  timetable.selectedSemesterId = id;
  timetable.selectedSemesterName = name;
  return timetable;
}

}  // namespace zota
