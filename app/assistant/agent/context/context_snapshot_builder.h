// buildContextSnapshot: the context of one turn or one tool call, a part for each source of the set. The
// parts that need a read on demand (the catalog, an activity, a quiz attempt, course-platform results, the
// calendar, the location, mail results) come from the caller; a part whose source is not in the set stays
// empty even when the caller passed it. The rest is read from AssistantLocalData and the screens.
//
// The TA courses fail while a fixed entry has active weeks: a snapshot of that source alone raises the
// builder's StateError (the tool call reports it); a snapshot of several sources leaves the TA part and its
// source out and goes on. Pure over its arguments; any thread.
#pragma once

#include "app/assistant/agent/context/assistant_local_tools.h"
#include "app/assistant/service/assistant_context_snapshot.h"

#include <QList>
#include <QString>

#include <optional>

namespace zota {

struct AssistantSnapshotInputs {
  QList<AssistantToolResult> mailResults;
  std::optional<AssistantCourseCatalog> catalog;
  std::optional<AssistantActivityContext> activity;
  std::optional<AssistantQuizAttemptContext> quizAttempt;
  QList<AssistantLernioToolResult> lernioResults;
  std::optional<AssistantSnapshotCalendar> calendar;
  std::optional<AssistantLocationFix> location;
  // Given by the caller instead of the rows on screen (for example the mails a question attached).
  std::optional<QList<AssistantSnapshotMailSummary>> mailSummaries;
};

AssistantContextSnapshot buildContextSnapshot(const AssistantLocalData& data, const ScreenContextSnapshot& screens,
                                              const QList<AssistantContextSource>& sources,
                                              const QString& contextProtocol, const AssistantSnapshotInputs& inputs);
AssistantContextSnapshot buildContextSnapshot(const AssistantLocalTools& tools,
                                              const QList<AssistantContextSource>& sources,
                                              const QString& contextProtocol, const AssistantSnapshotInputs& inputs);

// The number of UTF-8 bytes of the value's compact JSON text.
qsizetype utf8ByteLength(const Json& value);

}  // namespace zota
