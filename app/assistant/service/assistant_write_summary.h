// What a one-press write will change, read from its payload alone, so the chip can say it before the press
// and the run can repeat it afterwards; and the check that the back end's free-text title does not say the
// opposite of that payload.
#pragma once

#include "app/assistant/service/assistant_action.h"
#include "app/base/campus_minute_text.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace zota {

// The kinds whose press changes something at once (course platform or a local reminder) once the run's
// checks pass, as opposed to opening a page where the student goes on.
bool writesOnPress(AssistantActionType type);

struct AssistantWriteSummary {
  QString lead;    // a fixed source text, translated when shown
  QString detail;  // data: the module, the options, the campus time; shown as it stands
};

// For completion, choice and reminder actions; none for every other kind.
std::optional<AssistantWriteSummary> writeSummaryOf(const AssistantAction& action);

// The module of a module reference as "<type> #<course-module id>"; the reference trimmed when it is none.
QString moduleReferenceLabel(const QString& reference);

// True when the title's words contradict the payload: a completion titled as undoing it (or the other way
// round); a choice titled with a clock time that none of the chosen options' texts shows; a reminder titled
// with a campus time it is not at (or, for "14:00 前" / "after 9:00", not before or after).
bool completionTitleContradicts(const QString& title, bool completed);
bool titleTimesContradict(const QString& title, const QStringList& candidates);
bool reminderTitleContradicts(const QString& title, Instant at);

}  // namespace zota
