#include "app/assistant/agent/context/context_snapshot_builder.h"

#include "app/assistant/agent/context/context_sources.h"
#include "app/base/errors.h"

namespace zota {

AssistantContextSnapshot buildContextSnapshot(const AssistantLocalData& data, const ScreenContextSnapshot& screens,
                                              const QList<AssistantContextSource>& sources,
                                              const QString& contextProtocol, const AssistantSnapshotInputs& inputs) {
  using S = AssistantContextSource;
  AssistantContextSnapshot snapshot;
  for (const S source : sources) addContextSource(snapshot.sources, source);
  snapshot.version = contextProtocol;
  snapshot.mailRadarAvailable = true;
  const auto has = [&snapshot](S source) { return snapshot.sources.contains(source); };

  if (has(S::academicProfile)) snapshot.academicProfile = buildAcademicProfile(data);
  if (has(S::courses)) snapshot.courses = buildCourses(data);
  if (has(S::termCourses)) {
    snapshot.term = buildTerm(data);
    snapshot.termCourses = buildTermCourses(data);
  }
  if (has(S::lernioCourseCatalog)) snapshot.lernioCourseCatalog = inputs.catalog;
  if (has(S::lernioActivity)) snapshot.lernioActivity = inputs.activity;
  if (has(S::lernioQuizAttempt)) snapshot.lernioQuizAttempt = inputs.quizAttempt;
  if (has(S::lernioToolResults)) snapshot.lernioToolResults = inputs.lernioResults;
  if (has(S::deadlines)) snapshot.deadlines = buildDeadlines(data);
  if (has(S::schedule)) snapshot.schedule = buildSchedule(data);
  if (has(S::academicCalendar)) snapshot.academicCalendar = inputs.calendar;
  if (has(S::examTimetable)) snapshot.examTimetable = buildExamTimetable(data);
  if (has(S::mailSummaries)) snapshot.mailSummaries = inputs.mailSummaries.value_or(screens.items);
  if (has(S::selectedMail)) snapshot.selectedMail = screens.selectedMail;
  if (has(S::mailToolResults)) snapshot.mailToolResults = inputs.mailResults;
  if (has(S::taCourses)) {
    try {
      snapshot.taCourses = buildTaCourses(data);
      snapshot.taCourseCollectionRevision = data.fixedRevision;
      snapshot.fixedScheduleVersion = data.fixedScheduleVersion2 ? 2 : 0;
    } catch (const StateError&) {
      // Only a read of the TA courses alone reports the refusal; a wider snapshot goes on without them.
      if (snapshot.sources.size() == 1) throw;
      snapshot.sources.removeAll(S::taCourses);
    }
  }
  if (has(S::currentPage)) snapshot.currentPage = screens.page;
  if (has(S::currentLocation)) snapshot.currentLocation = inputs.location;
  return snapshot;
}

AssistantContextSnapshot buildContextSnapshot(const AssistantLocalTools& tools,
                                              const QList<AssistantContextSource>& sources,
                                              const QString& contextProtocol, const AssistantSnapshotInputs& inputs) {
  return buildContextSnapshot(tools.localData(), tools.onScreenItems(), sources, contextProtocol, inputs);
}

qsizetype utf8ByteLength(const Json& value) { return qsizetype(toJsonBytes(value).size()); }

}  // namespace zota
