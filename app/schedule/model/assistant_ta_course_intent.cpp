#include "app/schedule/model/assistant_ta_course_intent.h"

namespace zota {

bool isAssistantIntentCurrent(const AssistantTaCourseIntent& intent, qint64 revision,
                              const QList<FixedScheduleEntry>& entries, const TaCourseReferences& references) {
  if (intent.expectedCollectionRevision != revision) return false;
  if (intent.kind == AssistantTaCourseIntentKind::open || intent.kind == AssistantTaCourseIntentKind::add) {
    return references.collection && intent.reference == references.collection(revision);
  }
  if (!intent.entry || !intent.expectedEntryRevision || !references.entry) return false;
  const FixedScheduleEntry* stored = nullptr;
  int matches = 0;
  for (const FixedScheduleEntry& entry : entries) {
    if (entry.id != intent.entry->id) continue;
    stored = &entry;
    ++matches;
  }
  return matches == 1 && stored->revision == *intent.expectedEntryRevision &&
         intent.reference == references.entry(revision, *stored);
}

}  // namespace zota
