/*
 * Compares the table of action kinds with a second copy written out by hand, then samples the
 * details that the copy leaves out. The first test walks through the kinds and checks risk,
 * binding, confirmation, mode, editability and field names. The second looks at labels, length
 * limits and source lists, and at the errors for an unknown enum value and an unknown wire name. A
 * change to a row in the table therefore needs the same change here.
 */
#include "app/assistant/agent/actions/action_kinds.h"

#include "app/base/errors.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

using T = AssistantActionType;
using B = AssistantActionTargetBinding;
using M = AssistantToolExecutionMode;
using R = AssistantActionRisk;

TEST(ActionKindsTest, EveryKindHasItsRow) {
  // Holds the columns that are checked for every kind. Labels, length limits and required sources
  // are not among them.
  struct Row {
    T type;
    R risk;
    B binding;
    bool confirm;
    M mode;
    bool editable;
    // Field names in the order in which the spec lists them.
    QStringList fields;
  } rows[] = {
      {T::composeEmail, R::high, B::none, true, M::handoff, true, {"recipient", "subject", "body"}},
      {T::submitAssignment, R::high, B::timelineItemOrMoodleModule, true, M::handoff, true, {"body"}},
      {T::openPage, R::low, B::zotaHttpsUrl, false, M::handoff, false, {}},
      {T::openAssignment, R::low, B::timelineItemOrMoodleModule, false, M::handoff, false, {}},
      {T::openCourse, R::low, B::course, false, M::handoff, false, {}},
      {T::openMail, R::medium, B::mailStableIdentity, false, M::handoff, false, {}},
      {T::showCampusPlace, R::low, B::campusQuery, false, M::handoff, false, {}},
      {T::prepareCoursePack, R::medium, B::course, true, M::handoff, false, {}},
      {T::downloadAttachment, R::medium, B::mailAttachmentIdentity, true, M::handoff, false, {"attachment_name"}},
      {T::batchDownloadCourseFiles, R::medium, B::course, true, M::handoff, false, {}},
      {T::uploadAssignmentFile, R::high, B::timelineItemOrMoodleModule, true, M::handoff, false, {}},
      {T::startQuizAttempt, R::high, B::timelineItemOrMoodleModule, true, M::executeInApp, false, {}},
      {T::saveQuizAnswers, R::high, B::timelineItemOrMoodleModule, true, M::executeInApp, false, {}},
      {T::submitQuizAttempt, R::high, B::timelineItemOrMoodleModule, true, M::executeInApp, false, {}},
      {T::setLernioCompletion, R::high, B::moodleModule, true, M::executeInApp, false, {"lernio_completed"}},
      {T::submitLernioChoice, R::high, B::moodleModule, true, M::executeInApp, false, {"choice_option_ids"}},
      {T::deleteMail, R::high, B::mailStableIdentity, true, M::handoff, false, {}},
      {T::restoreMail, R::high, B::mailStableIdentity, true, M::handoff, false, {}},
      {T::openCampusPage, R::low, B::none, false, M::handoff, false, {}},
      {T::openQxLifeEntry, R::low, B::none, false, M::handoff, false, {}},
      {T::openDirectoryEntry, R::low, B::none, false, M::handoff, false, {}},
      {T::openAppTab, R::low, B::appTab, false, M::handoff, false, {}},
      {T::openOfficialSystem, R::medium, B::officialSystem, false, M::handoff, false, {}},
      {T::openTaCourseManager, R::low, B::none, false, M::handoff, false, {}},
      {T::addTaCourse, R::high, B::taCourseCollection, true, M::handoff, true,
       {"ta_title", "ta_location", "ta_weekday", "ta_start_minutes", "ta_end_minutes", "ta_repeat_type", "ta_week_start"}},
      {T::updateTaCourse, R::high, B::taCourseEntry, true, M::handoff, true,
       {"ta_title", "ta_location", "ta_weekday", "ta_start_minutes", "ta_end_minutes", "ta_repeat_type", "ta_week_start"}},
      {T::deleteTaCourse, R::high, B::taCourseEntry, true, M::handoff, false, {"ta_title", "ta_location"}},
      {T::scheduleNotification, R::high, B::none, true, M::executeInApp, false,
       {"notification_title", "notification_body", "notification_at"}},
  };
  // Ties the list to the enum: adding a kind makes this fail until a row is written for it. It is
  // an ASSERT, so the loop does not run on a list of the wrong length.
  ASSERT_EQ(std::size(rows), enumValueCount<T>());
  for (const Row& row : rows) {
    // Throws FormatError when the kind has no row, which also fails the test.
    const AssistantActionSpec& spec = actionSpecFor(row.type);
    // Printed with each failure, since the loop reuses the same checks and the line alone would
    // not tell which kind went wrong.
    const std::string kind = assistantWireName(row.type).toStdString();
    // Shows that the lookup by enum value lands on the row written for that same kind.
    EXPECT_EQ(spec.type, row.type) << kind;
    EXPECT_EQ(spec.risk, row.risk) << kind;
    EXPECT_EQ(spec.targetBinding, row.binding) << kind;
    EXPECT_EQ(spec.requiresConfirmation, row.confirm) << kind;
    EXPECT_EQ(spec.executionMode, row.mode) << kind;
    EXPECT_EQ(spec.fieldsEditable, row.editable) << kind;
    // No row sets this text, so it must be empty for every kind listed.
    EXPECT_TRUE(spec.unsupportedText.isEmpty()) << kind;
    QStringList names;
    for (const AssistantActionFieldSpec& field : spec.fields) names.push_back(field.name);
    // List comparison is sensitive to order, so swapping two fields fails here even if the same
    // names are present.
    EXPECT_EQ(names, row.fields) << kind;
  }
}

TEST(ActionKindsTest, FieldsSourcesAndTheUnknownKind) {
  const AssistantActionSpec& mail = actionSpecFor(T::composeEmail);
  // Compares the whole field: name, label, required flag and length limit.
  EXPECT_EQ(mail.fields[0], (AssistantActionFieldSpec{"recipient", "收件人", true, 254}));
  EXPECT_EQ(mail.fields[2], (AssistantActionFieldSpec{"body", "正文", true, 8000}));
  using S = AssistantContextSource;
  // The order of the sources counts too, since lists and not sets are compared.
  EXPECT_EQ(mail.requiredSources,
            (QList<S>{S::courses, S::termCourses, S::mailSummaries, S::selectedMail, S::mailToolResults}));
  // Unlike the sources for deleting a mail, these do not include selectedMail.
  EXPECT_EQ(actionSpecFor(T::restoreMail).requiredSources, (QList<S>{S::mailSummaries, S::mailToolResults}));
  // The name ta_title is also used when adding a course, but there it is labelled "名称" and
  // required. Here it tells the user what will be deleted and is optional.
  EXPECT_EQ(actionSpecFor(T::deleteTaCourse).fields[0], (AssistantActionFieldSpec{"ta_title", "将删除", false, 160}));
  EXPECT_EQ(actionSpecFor(T::scheduleNotification).fields[1],
            (AssistantActionFieldSpec{"notification_body", "提醒内容", false, 1000}));
  try {
    // The 28 kinds have the values 0 to 27, so 28 is the first one past the end. It has no wire
    // name, which is why the expected message ends with the number.
    actionSpecFor(static_cast<T>(28));
    // Reached only if nothing was thrown; without it the test would pass silently in that case.
    ADD_FAILURE() << "a kind outside the table was described";
  } catch (const FormatError& error) {
    EXPECT_EQ(error.text(), QStringLiteral("不支持的Kiwo动作：28"));
  }
  try {
    // The other way in: a kind read from JSON text. The message has the same beginning but ends
    // with the name as received, because there is no enum value to report.
    parseActionType(Json("open_library"));
    ADD_FAILURE() << "an unknown wire name was read";
  } catch (const FormatError& error) {
    EXPECT_EQ(error.text(), QStringLiteral("不支持的Kiwo动作：open_library"));
  }
}

}  // namespace
}  // namespace zota
