/*
 * Builds a table with one description per action kind and hands out references into it. The rows
 * are written as a plain list, then buildTable places each one at the index of its enum value,
 * which makes a lookup a single array access. specTable builds the table on first use and keeps it
 * for the rest of the run. actionSpecFor is the way in and throws for a kind that has no row.
 */
#include "app/assistant/agent/actions/action_kinds.h"

#include "app/base/errors.h"

#include <array>
#include <optional>

namespace zota {

namespace {

using T = AssistantActionType;
using R = AssistantActionRisk;
using B = AssistantActionTargetBinding;
using M = AssistantToolExecutionMode;
using S = AssistantContextSource;

// The u"" literals are UTF-16, so the Chinese labels reach QString without passing through a
// narrow encoding. A maxLength of 0 is given to fields that hold a choice, a time or ids instead
// of free text, such as ta_weekday; it does not mean that the value must be empty.
AssistantActionFieldSpec field(const char16_t* name, const char16_t* label, bool required, int maxLength) {
  return {QString::fromUtf16(name), QString::fromUtf16(label), required, maxLength};
}

// Shared by adding and updating a TA course, so both offer the same seven required fields.
// Deleting has its own shorter list, where title and location are there to be shown and neither is
// required.
QList<AssistantActionFieldSpec> taDraftFields() {
  return {field(u"ta_title", u"名称", true, 160),          field(u"ta_location", u"地点", true, 160),
          field(u"ta_weekday", u"星期", true, 0),          field(u"ta_start_minutes", u"开始时间", true, 0),
          field(u"ta_end_minutes", u"结束时间", true, 0),  field(u"ta_repeat_type", u"重复方式", true, 0),
          field(u"ta_week_start", u"适用周", true, 0)};
}

// Fills a spec from positional arguments. The two neighbouring bools are easy to swap: first
// whether the fields can be edited, then whether the user must confirm. unsupportedText is not set
// here and keeps its default.
AssistantActionSpec row(T type, R risk, QList<S> sources, B binding, QList<AssistantActionFieldSpec> fields, bool editable,
                        bool confirm, M mode) {
  AssistantActionSpec spec;
  spec.type = type;
  spec.risk = risk;
  spec.requiredSources = std::move(sources);
  spec.targetBinding = binding;
  spec.fields = std::move(fields);
  spec.fieldsEditable = editable;
  spec.requiresConfirmation = confirm;
  spec.executionMode = mode;
  return spec;
}

// Enum values are used as array indexes, so they must run from 0 to kKinds - 1 without gaps.
constexpr std::size_t kKinds = enumValueCount<T>();

// The entries are optional so that a kind without a row stays empty and can be reported, instead
// of passing for a low-effort default spec.
std::array<std::optional<AssistantActionSpec>, kKinds> buildTable() {
  // For kinds that may concern a mail from any of the three places. Restoring a mail lists its
  // sources itself because it leaves out selectedMail.
  const QList<S> mailContext{S::mailSummaries, S::selectedMail, S::mailToolResults};
  const QList<AssistantActionSpec> rows{
      row(T::composeEmail, R::high, {S::courses, S::termCourses, S::mailSummaries, S::selectedMail, S::mailToolResults},
          B::none,
          {field(u"recipient", u"收件人", true, 254), field(u"subject", u"主题", true, 300),
           field(u"body", u"正文", true, 8000)},
          true, true, M::handoff),
      row(T::submitAssignment, R::high, {S::deadlines}, B::timelineItemOrMoodleModule,
          {field(u"body", u"在线文本草稿", true, 8000)}, true, true, M::handoff),
      row(T::openPage, R::low, {}, B::zotaHttpsUrl, {}, false, false, M::handoff),
      row(T::openAssignment, R::low, {S::deadlines}, B::timelineItemOrMoodleModule, {}, false, false, M::handoff),
      row(T::openCourse, R::low, {S::courses}, B::course, {}, false, false, M::handoff),
      row(T::openMail, R::medium, mailContext, B::mailStableIdentity, {}, false, false, M::handoff),
      row(T::showCampusPlace, R::low, {S::currentLocation, S::currentPage}, B::campusQuery, {}, false, false, M::handoff),
      row(T::prepareCoursePack, R::medium, {S::courses}, B::course, {}, false, true, M::handoff),
      row(T::downloadAttachment, R::medium, {S::selectedMail, S::mailToolResults}, B::mailAttachmentIdentity,
          {field(u"attachment_name", u"附件", false, 255)}, false, true, M::handoff),
      row(T::batchDownloadCourseFiles, R::medium, {S::courses}, B::course, {}, false, true, M::handoff),
      row(T::uploadAssignmentFile, R::high, {S::deadlines}, B::timelineItemOrMoodleModule, {}, false, true, M::handoff),
      row(T::startQuizAttempt, R::high, {S::lernioQuizAttempt}, B::timelineItemOrMoodleModule, {}, false, true,
          M::executeInApp),
      row(T::saveQuizAnswers, R::high, {S::lernioQuizAttempt}, B::timelineItemOrMoodleModule, {}, false, true,
          M::executeInApp),
      row(T::submitQuizAttempt, R::high, {S::lernioQuizAttempt}, B::timelineItemOrMoodleModule, {}, false, true,
          M::executeInApp),
      row(T::setLernioCompletion, R::high, {S::lernioToolResults}, B::moodleModule,
          {field(u"lernio_completed", u"完成状态", false, 0)}, false, true, M::executeInApp),
      row(T::submitLernioChoice, R::high, {S::lernioToolResults}, B::moodleModule,
          {field(u"choice_option_ids", u"Choice 选项", false, 0)}, false, true, M::executeInApp),
      row(T::deleteMail, R::high, mailContext, B::mailStableIdentity, {}, false, true, M::handoff),
      row(T::restoreMail, R::high, {S::mailSummaries, S::mailToolResults}, B::mailStableIdentity, {}, false, true,
          M::handoff),
      row(T::openCampusPage, R::low, {}, B::none, {}, false, false, M::handoff),
      row(T::openQxLifeEntry, R::low, {}, B::none, {}, false, false, M::handoff),
      row(T::openDirectoryEntry, R::low, {}, B::none, {}, false, false, M::handoff),
      row(T::openAppTab, R::low, {}, B::appTab, {}, false, false, M::handoff),
      row(T::openOfficialSystem, R::medium, {}, B::officialSystem, {}, false, false, M::handoff),
      row(T::openTaCourseManager, R::low, {}, B::none, {}, false, false, M::handoff),
      row(T::addTaCourse, R::high, {S::taCourses}, B::taCourseCollection, taDraftFields(), true, true, M::handoff),
      row(T::updateTaCourse, R::high, {S::taCourses}, B::taCourseEntry, taDraftFields(), true, true, M::handoff),
      row(T::deleteTaCourse, R::high, {S::taCourses}, B::taCourseEntry,
          {field(u"ta_title", u"将删除", false, 160), field(u"ta_location", u"地点", false, 160)}, false, true,
          M::handoff),
      row(T::scheduleNotification, R::high, {}, B::none,
          {field(u"notification_title", u"提醒标题", false, 160), field(u"notification_body", u"提醒内容", false, 1000),
           field(u"notification_at", u"提醒时间", false, 0)},
          false, true, M::executeInApp),
  };
  std::array<std::optional<AssistantActionSpec>, kKinds> table;
  // Placement goes by spec.type, so the order of the rows above is free. A second row for the same
  // kind would silently replace the first.
  for (const AssistantActionSpec& spec : rows) table[static_cast<std::size_t>(spec.type)] = spec;
  return table;
}

const std::array<std::optional<AssistantActionSpec>, kKinds>& specTable() {
  // A function-local static is initialised once, on the first call, even when several threads
  // arrive together. Nothing writes to it afterwards, so reading it needs no lock.
  static const std::array<std::optional<AssistantActionSpec>, kKinds> table = buildTable();
  return table;
}

}  // namespace

const AssistantActionSpec& actionSpecFor(AssistantActionType type) {
  const auto index = static_cast<std::size_t>(type);
  // The range test must come first, because indexing the array past its end is undefined. A
  // negative value cast to size_t becomes very large and is caught here as well.
  if (index >= kKinds || !specTable()[index]) {
    // A wire name is asked for only when the value is in range; otherwise the number itself goes
    // into the message, so value 28 gives a text ending in "28".
    const QString name = index < kKinds ? assistantWireName(type) : QString::number(index);
    throw FormatError(QString::fromUtf16(u"不支持的Kiwo动作：") + name);
  }
  // Refers into the static table, so the reference stays valid after the call and nothing is
  // copied.
  return *specTable()[index];
}

}  // namespace zota
