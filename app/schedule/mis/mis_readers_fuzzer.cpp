// libFuzzer harness for the readers of outside text behind the timetable: every input is read as a
// timetable page, as an exam timetable page and as the cached JSON form. None may crash or hang, and what
// each yields must survive the cache's JSON form unchanged (a snapshot that did not would come back from
// the cache as another timetable, or not at all).
#include "app/base/errors.h"
#include "app/schedule/mis/exam_page.h"
#include "app/schedule/mis/timetable_page.h"
#include "app/schedule/model/exam_timetable.h"
#include "app/schedule/model/timetable_json.h"

#include <cstddef>
#include <cstdint>

namespace {

using namespace zota;

void requireCacheRoundTrip(const TimetableSnapshot& snapshot) {
  const Json json = timetableToJson(snapshot);
  const TimetableSnapshot back = parseTimetableJson(parseJson(toJsonBytes(json)));
  if (!(back == snapshot) || toJsonBytes(timetableToJson(back)) != toJsonBytes(json)) __builtin_trap();
}

void requireSortedExams(const QList<ExamTimetableEntry>& exams) {
  for (qsizetype i = 1; i < exams.size(); ++i) {
    if (examStartInstant(exams[i]) < examStartInstant(exams[i - 1])) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  const QString text = QString::fromUtf8(bytes);

  const TimetableSnapshot timetable = parseTimetablePage(text);
  for (const TimetableCourse& course : timetable.courses) {
    for (const TimetableCourseMeeting& meeting : course.meetings) {
      if (meeting.endMinutes <= meeting.startMinutes || meeting.weekday < 1 || meeting.weekday > 7) __builtin_trap();
    }
  }
  requireCacheRoundTrip(timetable);

  const ExamTimetableResult exams = parseExamTimetablePage(text);
  if ((exams.availability == ExamTimetableAvailability::available) == exams.exams.isEmpty()) __builtin_trap();
  for (const ExamTimetableEntry& exam : exams.exams) {
    if (exam.startMinutes >= exam.endMinutes || !exam.date.isValid()) __builtin_trap();
  }
  requireSortedExams(exams.exams);
  requireCacheRoundTrip(withExamResult(timetable, exams));

  try {
    const Json json = parseJson(bytes);
    if (!json.is_object()) return 0;
    const TimetableSnapshot cached = parseTimetableJson(json);
    requireSortedExams(cached.exams);
    requireCacheRoundTrip(cached);
  } catch (const FormatError&) {
  }
  return 0;
}
