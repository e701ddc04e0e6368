// The enumerations of the assistant's conversations and service protocol, in their fixed order. Names and
// text forms ("AssistantThinkingMode.low"): enum_text.h. Most carry a wire name, the form used in JSON
// and storage, which is the value name in snake case ("compose_email", "presentations_and_pdf").
#pragma once

#include "app/base/enum_text.h"
#include "app/ui/app_state/assistant_item_reference.h"  // AssistantMailReferenceKind

#include <QString>
#include <QStringView>

#include <optional>
#include <type_traits>

namespace zota {

// The names in zotaEnumInfo stand at the same positions as these values, so a new value goes into
// both lists at the same place and the count goes up with it. Each capital starts a new word in
// the wire name, which is why short forms have a single capital: openQxLifeEntry gives
// "open_qx_life_entry", while a spelling with QX would give "open_q_x_life_entry".
enum class AssistantActionType {
  composeEmail,
  submitAssignment,
  openPage,
  openAssignment,
  openCourse,
  openMail,
  showCampusPlace,
  prepareCoursePack,
  downloadAttachment,
  batchDownloadCourseFiles,
  uploadAssignmentFile,
  startQuizAttempt,
  saveQuizAnswers,
  submitQuizAttempt,
  setLernioCompletion,
  submitLernioChoice,
  deleteMail,
  restoreMail,
  openCampusPage,
  openQxLifeEntry,
  openDirectoryEntry,
  openAppTab,
  openOfficialSystem,
  openTaCourseManager,
  addTaCourse,
  updateTaCourse,
  deleteTaCourse,
  scheduleNotification,
};
// The parameter has no name because only its type matters: it selects the overload for this enum.
constexpr auto zotaEnumInfo(AssistantActionType) {
  return EnumInfo<28>{"AssistantActionType",
                      {"composeEmail",       "submitAssignment",     "openPage",
                       "openAssignment",     "openCourse",           "openMail",
                       "showCampusPlace",    "prepareCoursePack",    "downloadAttachment",
                       "batchDownloadCourseFiles", "uploadAssignmentFile", "startQuizAttempt",
                       "saveQuizAnswers",    "submitQuizAttempt",    "setLernioCompletion",
                       "submitLernioChoice", "deleteMail",           "restoreMail",
                       "openCampusPage",     "openQxLifeEntry",      "openDirectoryEntry",
                       "openAppTab",         "openOfficialSystem",   "openTaCourseManager",
                       "addTaCourse",        "updateTaCourse",       "deleteTaCourse",
                       "scheduleNotification"}};
}

enum class AssistantAttachmentReferenceKind { file, image, resource };
constexpr auto zotaEnumInfo(AssistantAttachmentReferenceKind) {
  return EnumInfo<3>{"AssistantAttachmentReferenceKind", {"file", "image", "resource"}};
}

// Renaming a value here also changes its wire name, for example academicCalendar and
// "academic_calendar", so text written earlier would no longer be recognised.
enum class AssistantContextSource {
  academicProfile,
  courses,
  termCourses,
  lernioCourseCatalog,
  lernioActivity,
  lernioQuizAttempt,
  lernioToolResults,
  deadlines,
  schedule,
  academicCalendar,
  examTimetable,
  mailSummaries,
  selectedMail,
  mailToolResults,
  schoolActivities,
  taCourses,
  currentPage,
  currentLocation,
};
constexpr auto zotaEnumInfo(AssistantContextSource) {
  return EnumInfo<18>{"AssistantContextSource",
                      {"academicProfile", "courses", "termCourses", "lernioCourseCatalog", "lernioActivity",
                       "lernioQuizAttempt", "lernioToolResults", "deadlines", "schedule", "academicCalendar",
                       "examTimetable", "mailSummaries", "selectedMail", "mailToolResults", "schoolActivities",
                       "taCourses", "currentPage", "currentLocation"}};
}

enum class AssistantConversationKind { general, study };
constexpr auto zotaEnumInfo(AssistantConversationKind) {
  return EnumInfo<2>{"AssistantConversationKind", {"general", "study"}};
}

// Only presentationsAndPdf contains capitals; the other wire names equal their value names.
enum class AssistantCourseFileScope { all, presentations, presentationsAndPdf, documents, media, archives };
constexpr auto zotaEnumInfo(AssistantCourseFileScope) {
  return EnumInfo<6>{"AssistantCourseFileScope",
                     {"all", "presentations", "presentationsAndPdf", "documents", "media", "archives"}};
}

// How much the course catalog tool read; reported by name (no wire name of its own).
enum class AssistantLernioCatalogDetailLevel { summary, aggregates, modules, files, teachers, full };
// This enum is not listed in AssistantWireNamed, so asking for its wire name does not compile.
constexpr auto zotaEnumInfo(AssistantLernioCatalogDetailLevel) {
  return EnumInfo<6>{"AssistantLernioCatalogDetailLevel",
                     {"summary", "aggregates", "modules", "files", "teachers", "full"}};
}

// Written in JSON by value name.
enum class AssistantMemorySuggestionStatus { pending, saved, dismissed };
// Also outside AssistantWireNamed. The names are single lowercase words, so the text shows no
// difference from snake case.
constexpr auto zotaEnumInfo(AssistantMemorySuggestionStatus) {
  return EnumInfo<3>{"AssistantMemorySuggestionStatus", {"pending", "saved", "dismissed"}};
}

enum class AssistantMessageFeedback { up, down };
constexpr auto zotaEnumInfo(AssistantMessageFeedback) {
  return EnumInfo<2>{"AssistantMessageFeedback", {"up", "down"}};
}

enum class AssistantStudyEntryType { question, organization };
constexpr auto zotaEnumInfo(AssistantStudyEntryType) {
  return EnumInfo<2>{"AssistantStudyEntryType", {"question", "organization"}};
}

// A new level also needs a case in assistantThinkingModeLabel, which returns an empty label for a
// value it does not list.
enum class AssistantThinkingMode { low, medium, high };
constexpr auto zotaEnumInfo(AssistantThinkingMode) {
  return EnumInfo<3>{"AssistantThinkingMode", {"low", "medium", "high"}};
}
// The level's label as shown: "Low", "Medium", "High" (translated where shown).
QString assistantThinkingModeLabel(AssistantThinkingMode mode);

// Lists the enums that may be converted to and from a wire name. An enum left out is rejected at
// compile time by both functions below, so a new one with a wire name must be added here.
template <typename E>
concept AssistantWireNamed =
    std::is_same_v<E, AssistantActionType> || std::is_same_v<E, AssistantAttachmentReferenceKind> ||
    std::is_same_v<E, AssistantContextSource> || std::is_same_v<E, AssistantConversationKind> ||
    std::is_same_v<E, AssistantCourseFileScope> || std::is_same_v<E, AssistantMessageFeedback> ||
    std::is_same_v<E, AssistantStudyEntryType> || std::is_same_v<E, AssistantThinkingMode>;

// "presentationsAndPdf" -> "presentations_and_pdf".
QString snakeCaseOf(QStringView valueName);

template <AssistantWireNamed E>
QString assistantWireName(E value) {
  // Derived from the value name on every call. There is no second table to keep in step, but the
  // C++ spelling of a value is thereby part of the JSON and storage format.
  return snakeCaseOf(enumValueName(value));
}

// The value whose wire name equals the text exactly, or none.
template <AssistantWireNamed E>
std::optional<E> assistantEnumFromWireName(QStringView wireName) {
  // Tries the values in order and builds each wire name for the comparison. Both directions use
  // the same function, so what assistantWireName writes is read back as the same value.
  for (const E value : allEnumValues<E>()) {
    // Case counts: "high" finds AssistantThinkingMode::high, "High" finds nothing.
    if (assistantWireName(value) == wireName) return value;
  }
  // Unknown or empty text gives no value instead of a default, so the caller must decide what to
  // do with it.
  return std::nullopt;
}

}  // namespace zota
