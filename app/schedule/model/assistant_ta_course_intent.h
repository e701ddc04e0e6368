// A fixed schedule change the assistant prepared for the fixed schedules page to carry out once the user
// has looked at it: open the page, add a proposed entry, update or delete a stored one. It is current only
// while the store still has the collection revision (and, for update and delete, the entry revision) it
// was prepared against and its reference matches what the references answer for them now.
//
// The references are computed by the assistant's side; the page only compares them, through
// TaCourseReferences. Pure values.
#pragma once

#include "app/base/enum_text.h"
#include "app/settings/fixed_schedule_entry.h"

#include <functional>
#include <optional>

namespace zota {

enum class AssistantTaCourseIntentKind { open, add, update, deleteEntry };
constexpr auto zotaEnumInfo(AssistantTaCourseIntentKind) {
  return EnumInfo<4>{"AssistantTaCourseIntentKind", {"open", "add", "update", "delete"}};
}

struct AssistantTaCourseIntent {
  AssistantTaCourseIntentKind kind = AssistantTaCourseIntentKind::open;
  std::optional<FixedScheduleEntry> entry;
  std::optional<qint64> expectedEntryRevision;
  qint64 expectedCollectionRevision = 0;
  QString reference;
};

// How the references of a collection revision and of one stored entry read now.
struct TaCourseReferences {
  std::function<QString(qint64 collectionRevision)> collection;
  std::function<QString(qint64 collectionRevision, const FixedScheduleEntry& entry)> entry;
};

// The intent against the store's revision and entries: for open and add the collection reference of the
// revision; for update and delete exactly one stored entry of the intent entry's id, at the expected
// entry revision, and the entry reference of that stored entry.
bool isAssistantIntentCurrent(const AssistantTaCourseIntent& intent, qint64 revision,
                              const QList<FixedScheduleEntry>& entries, const TaCourseReferences& references);

}  // namespace zota
