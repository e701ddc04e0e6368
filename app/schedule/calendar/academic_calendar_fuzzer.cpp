// libFuzzer harness for the catalog reader: every input is decoded as JSON and read as a catalog. Neither
// may crash or hang; a catalog that is accepted must hold what the reader promises (the limits, a default
// semester among the semesters, no overlapping class rules).
#include "app/base/errors.h"
#include "app/schedule/calendar/academic_calendar.h"

#include <cstddef>
#include <cstdint>

namespace {

using namespace zota;

void requireInvariants(const AcademicCalendarCatalog& catalog) {
  if (catalog.version < 0 || catalog.semesters.size() > 60) __builtin_trap();
  bool defaultFound = catalog.semesters.isEmpty() && catalog.defaultSemesterId.isEmpty();
  for (const AcademicCalendarSemester& semester : catalog.semesters) {
    defaultFound = defaultFound || semester.id == catalog.defaultSemesterId;
    if (semester.events.size() > 200 || semester.aliases.size() > 20 || semester.documents.size() != 2) __builtin_trap();
    if (semester.lastClassDay < semester.semesterStartsOn) __builtin_trap();
    for (qsizetype i = 0; i < semester.events.size(); ++i) {
      const AcademicCalendarEvent& event = semester.events[i];
      if (event.endsOn < event.startsOn) __builtin_trap();
      if ((event.kind == ZotaCalendarEventKind::makeUpClass) != event.sourceWeekday.has_value()) __builtin_trap();
      for (qsizetype j = 0; j < i; ++j) {
        const AcademicCalendarEvent& earlier = semester.events[j];
        if (isClassRule(event.kind) && isClassRule(earlier.kind) && earlier.startsOn <= event.endsOn &&
            event.startsOn <= earlier.endsOn) {
          __builtin_trap();
        }
      }
    }
  }
  if (!defaultFound) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  try {
    const Json document = parseJson(bytes);
    requireInvariants(parseAcademicCalendarCatalog(document, QStringLiteral("registry.campus.test")));
  } catch (const zota::Error&) {
  }
  return 0;
}
