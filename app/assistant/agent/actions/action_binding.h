// The binding of the actions a reply proposes to objects the turn really showed the assistant: each action
// is stamped with the account and an expiry, and kept only when its kind's target binding finds its target
// in the turn's snapshot and in the live session and fixed schedule; the identity found is written into
// "target_identity" for the preparation to check again. A dropped action leaves no trace. Pure over its
// inputs; any thread.
#pragma once

#include "app/assistant/service/assistant_action.h"
#include "app/assistant/service/assistant_context_snapshot.h"
#include "app/lernio/client/moodle_course_records.h"
#include "app/settings/fixed_schedule_entry.h"

#include <QList>

#include <chrono>
#include <optional>

namespace zota {

inline constexpr std::chrono::minutes kBoundActionLifetime{20};
// A TA course is added only against a collection the turn saw whole.
inline constexpr qsizetype kTaCollectionBindLimit = 24;

// What the binding reads besides the snapshot: the bound account (none: every action is dropped), the
// time, and the session's enrolled courses, timeline and the fixed schedule store as they are now.
struct AssistantBindingSources {
  std::optional<QString> account;
  Instant now{};
  QList<MoodleCourse> courses;
  QList<LernioActivityItem> timeline;
  std::optional<qint64> fixedScheduleRevision;  // none: no store
  QList<FixedScheduleEntry> fixedScheduleEntries;
};

// In the reply's order. An unknown kind raises as actionSpecFor does.
QList<AssistantAction> bindActionsToContext(const AssistantBindingSources& sources, const QList<AssistantAction>& actions,
                                            const AssistantContextSnapshot& snapshot,
                                            const QList<AssistantOutgoingAttachment>& submissionFiles = {});

}  // namespace zota
