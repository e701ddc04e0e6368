/*
 * Runs bindActionsToContext on hand-built turns and checks which proposed actions survive and what
 * they are stamped with. A Turn holds two sides: sources, the data the app has, and snapshot, what
 * the turn showed. The sides differ on some points, so a target such as course 102, which is in
 * sources but not in snapshot, must be dropped. proposed() builds an action, its fill callback
 * adds the target, and the tests compare the kept list with expected identities, order, owner and
 * expiry.
 */
#include "app/assistant/agent/actions/action_binding.h"

#include "app/assistant/agent/actions/target_identities.h"
#include "app/assistant/service/mail_reference.h"

#include <gtest/gtest.h>

#include <functional>

namespace zota {
namespace {

using T = AssistantActionType;

// The one module reference in the Turn's snapshot. Rows that target it are kept with
// "moodle-module:" put in front of it, while the row with another reference of the same shape is
// dropped.
const QString kModule = QStringLiteral("m1:101:345:11:assign");
// A fixed clock, handed to the binding through sources.now. It makes the expiry exact: kNow plus
// twenty minutes is 1'790'001'200'000 ms.
const Instant kNow = fromEpochMilliseconds(1'790'000'000'000);

MoodleCourse course(qint64 id, const QString& shortName) {
  MoodleCourse course;
  course.id = id;
  course.fullName = shortName + QStringLiteral(" full");
  course.shortName = shortName;
  course.category = QStringLiteral("Computer Science");
  return course;
}

// Items built here differ in their id alone, so 501 and 502 can be told apart by nothing else. The
// due time lies 9 h 46 min 39 s after kNow, so neither item is overdue during the tests.
LernioActivityItem timelineItem(qint64 id) {
  LernioActivityItem item;
  item.id = id;
  item.name = QStringLiteral("Lab 1: Variables is due");
  item.moduleName = QStringLiteral("assign");
  item.courseId = 101;
  item.instance = 11;
  item.courseName = QStringLiteral("Introduction to Programming");
  item.dueAt = fromEpochMilliseconds(1'790'035'199'000);
  return item;
}

// An entry as the store holds it. The tests also call it to build the expected taEntryReference,
// so the id and revision given there must match those in Turn, such as "e1" at revision 3.
FixedScheduleEntry storedEntry(const QString& id, qint64 revision) {
  FixedScheduleEntry entry;
  entry.id = id;
  entry.title = QStringLiteral("Office hours");
  entry.revision = revision;
  return entry;
}

// The same entry as the turn saw it. It carries two revisions: its own, which the update and
// delete rows must name, and that of the whole collection at the time it was read.
AssistantSnapshotFixedScheduleEntry seenEntry(const QString& id, qint64 entryRevision, qint64 collectionRevision) {
  AssistantSnapshotFixedScheduleEntry entry;
  entry.id = id;
  entry.entryRevision = entryRevision;
  entry.collectionRevision = collectionRevision;
  return entry;
}

AssistantMailAttachmentContext attachment(const QString& partId, const QString& name) {
  AssistantMailAttachmentContext context;
  context.partId = partId;
  context.name = name;
  return context;
}

// A turn that showed course 101 (not 102), timeline item 501, one module, two mails (one with an
// attachment), a mail tool result in the trash and the TA collection at revision 7.
struct Turn {
  // What the app holds at binding time: account, clock, courses, timeline and the TA store.
  AssistantBindingSources sources;
  // What the turn showed. A target has to be found here too, not just in sources.
  AssistantContextSnapshot snapshot;

  Turn() {
    sources.account = QStringLiteral("2023010001");
    sources.now = kNow;
    // Both courses are known to the app, but the snapshot below lists 101 alone. The "open course
    // not shown" row depends on that gap, as "submit unseen item" does on timeline item 502.
    sources.courses = {course(101, "CS101"), course(102, "MATH")};
    sources.timeline = {timelineItem(501), timelineItem(502)};
    // The collection revision appears three times in this fixture: here, in each seen entry and in
    // taCourseCollectionRevision. They must agree at 7, or the TA rows that expect to be kept
    // would fail.
    sources.fixedScheduleRevision = 7;
    sources.fixedScheduleEntries = {storedEntry("e1", 3), storedEntry("e2", 1)};

    AssistantSnapshotCourse shown;
    shown.courseId = 101;
    snapshot.courses = {shown};
    AssistantSnapshotDeadline deadline;
    deadline.itemId = 501;
    snapshot.deadlines = {deadline};
    AssistantLernioToolResult module;
    module.kind = QStringLiteral("module");
    module.moduleRef = kModule;
    snapshot.lernioToolResults = {module};
    AssistantSnapshotMailSummary summary;
    // Mail 41 is known from the summary list alone; 42 is the selected mail and 7 comes from a
    // tool result. The rows use one of each to cover the three places a mail can be found.
    summary.uid = 41;
    summary.folder = QStringLiteral("inbox");
    // Part of what identifies the mail: a row asking for uid 41 with validity 10 instead of 9 is
    // dropped.
    summary.mailboxUidValidity = 9;
    snapshot.mailSummaries = {summary};
    AssistantSnapshotSelectedMail selected;
    selected.uid = 42;
    selected.folder = QStringLiteral("inbox");
    selected.mailboxUidValidity = 9;
    selected.attachments = {attachment("2", "Lab.pdf"), attachment(" ", "blank part")};
    snapshot.selectedMail = selected;
    AssistantToolResult tool;
    AssistantMailMessage trashed;
    trashed.uid = 7;
    trashed.folder = QStringLiteral("trash");
    trashed.mailboxUidValidity = 3;
    trashed.attachments = {attachment("1.2", "notes.docx")};
    tool.messages = {trashed};
    snapshot.mailToolResults = {tool};
    snapshot.taCourses = {seenEntry("e1", 3, 7), seenEntry("e2", 1, 7)};
    snapshot.taCourseCollectionRevision = 7;
  }
};

// Starts each action with a marker identity, so a row can tell whether the binding replaced it.
// Kinds without a local target, such as composeEmail, are expected to keep the marker. The fill
// callback runs last and can override the defaults; the check before the call matters because
// calling an empty std::function throws.
AssistantAction proposed(T type, std::function<void(AssistantAction&)> fill = {}) {
  AssistantAction action;
  action.type = type;
  action.requiresConfirmation = true;
  action.targetIdentity = QStringLiteral("sent by the back end");
  if (fill) fill(action);
  return action;
}

// Sets the three values that name a mail together, since a mail row needs all of them to match.
// The folder is the wire text, and case counts: "Inbox" does not bind where "inbox" does.
void mail(AssistantAction& action, const char* folder, qint64 uid, qint64 validity) {
  action.mailFolder = QString::fromLatin1(folder);
  action.mailUid = uid;
  action.mailboxUidValidity = validity;
}

// Each row is bound on its own against the same unchanged turn, so no row can affect another.
// Order and mixed lists are left to the next test.
TEST(ActionBindingTest, EachKindKeptOrDropped) {
  const Turn turn;
  // Expected identities come from the same helper functions on equal objects, so the rows check
  // which target was chosen and not how its identity is spelled.
  const QString timeline501 = timelineTargetIdentity(timelineItem(501));
  const QString course101 = courseTargetIdentity(course(101, "CS101"));
  struct Row {
    const char* name;
    AssistantAction action;
    std::optional<QString> identity;  // none: dropped
  } rows[] = {
      {"compose", proposed(T::composeEmail), QStringLiteral("sent by the back end")},
      {"submit by timeline", proposed(T::submitAssignment, [](auto& a) { a.targetId = "501"; }), timeline501},
      {"submit by module", proposed(T::submitAssignment, [](auto& a) { a.targetId = kModule; }),
       QStringLiteral("moodle-module:") + kModule},
      {"submit unseen item", proposed(T::submitAssignment, [](auto& a) { a.targetId = "502"; }), std::nullopt},
      {"open page", proposed(T::openPage), QStringLiteral("sent by the back end")},
      {"open assignment", proposed(T::openAssignment, [](auto& a) { a.targetId = "501"; }), timeline501},
      {"open course", proposed(T::openCourse, [](auto& a) { a.targetId = "101"; }), course101},
      {"open course not shown", proposed(T::openCourse, [](auto& a) { a.targetId = "102"; }), std::nullopt},
      {"open mail", proposed(T::openMail, [](auto& a) { mail(a, "inbox", 41, 9); }), mailReferenceHash(MailFolder::inbox, 41, 9)},
      {"open mail rebuilt box", proposed(T::openMail, [](auto& a) { mail(a, "inbox", 41, 10); }), std::nullopt},
      {"open mail bad folder", proposed(T::openMail, [](auto& a) { mail(a, "Inbox", 41, 9); }), std::nullopt},
      {"campus place", proposed(T::showCampusPlace), QStringLiteral("sent by the back end")},
      {"course pack", proposed(T::prepareCoursePack, [](auto& a) { a.targetId = "101"; }), course101},
      {"attachment", proposed(T::downloadAttachment, [](auto& a) {
         // The stray spaces are part of the case: " 2 " and "Lab.pdf " must still match the
         // attachment with part "2" and name "Lab.pdf", and the expected identity is built from
         // the trimmed part id.
         mail(a, "inbox", 42, 9);
         a.mailPartId = " 2 ";
         a.attachmentName = "Lab.pdf ";
       }),
       attachmentTargetIdentity(MailFolder::inbox, 42, 9, "2")},
      {"attachment of a tool result", proposed(T::downloadAttachment, [](auto& a) {
         // This attachment belongs to a mail that appears in a tool result and not as the selected
         // mail, so the search has to cover both.
         mail(a, "trash", 7, 3);
         a.mailPartId = "1.2";
         a.attachmentName = "notes.docx";
       }),
       attachmentTargetIdentity(MailFolder::trash, 7, 3, "1.2")},
      {"attachment renamed", proposed(T::downloadAttachment, [](auto& a) {
         // Mail and part id are right but the name is not, so the action is dropped: a matching
         // part id alone does not bind an attachment.
         mail(a, "inbox", 42, 9);
         a.mailPartId = "2";
         a.attachmentName = "other.pdf";
       }),
       std::nullopt},
      {"batch download", proposed(T::batchDownloadCourseFiles, [](auto& a) { a.targetId = "101"; }), course101},
      {"upload", proposed(T::uploadAssignmentFile, [](auto& a) { a.targetId = "501"; }), timeline501},
      {"start quiz", proposed(T::startQuizAttempt, [](auto& a) { a.targetId = kModule; }),
       QStringLiteral("moodle-module:") + kModule},
      {"save quiz unseen module", proposed(T::saveQuizAnswers, [](auto& a) { a.targetId = "m1:101:346:21:quiz"; }),
       std::nullopt},
      {"submit quiz", proposed(T::submitQuizAttempt, [](auto& a) { a.targetId = "501"; }), timeline501},
      {"completion", proposed(T::setLernioCompletion, [](auto& a) { a.targetId = kModule; }),
       QStringLiteral("moodle-module:") + kModule},
      {"completion by timeline id", proposed(T::setLernioCompletion, [](auto& a) { a.targetId = "501"; }), std::nullopt},
      {"choice", proposed(T::submitLernioChoice, [](auto& a) { a.targetId = kModule; }),
       QStringLiteral("moodle-module:") + kModule},
      {"delete mail", proposed(T::deleteMail, [](auto& a) { mail(a, "trash", 7, 3); }), mailReferenceHash(MailFolder::trash, 7, 3)},
      {"restore unseen mail", proposed(T::restoreMail, [](auto& a) { mail(a, "trash", 8, 3); }), std::nullopt},
      {"campus page", proposed(T::openCampusPage), QStringLiteral("sent by the back end")},
      {"life entry", proposed(T::openQxLifeEntry), QStringLiteral("sent by the back end")},
      {"directory", proposed(T::openDirectoryEntry), QStringLiteral("sent by the back end")},
      {"tab", proposed(T::openAppTab, [](auto& a) { a.targetId = "lernio"; }), QStringLiteral("sent by the back end")},
      {"tab unknown", proposed(T::openAppTab, [](auto& a) { a.targetId = "settings"; }), std::nullopt},
      {"official system", proposed(T::openOfficialSystem, [](auto& a) { a.targetId = "mis"; }), QStringLiteral("sent by the back end")},
      {"official system unknown", proposed(T::openOfficialSystem, [](auto& a) { a.targetId = "library"; }), std::nullopt},
      {"ta manager", proposed(T::openTaCourseManager), QStringLiteral("sent by the back end")},
      {"ta add", proposed(T::addTaCourse, [](auto& a) { a.taExpectedCollectionRevision = 7; a.targetId = "x"; }),
       taCollectionReference(7)},
      {"ta add old revision", proposed(T::addTaCourse, [](auto& a) { a.taExpectedCollectionRevision = 6; }), std::nullopt},
      {"ta update", proposed(T::updateTaCourse, [](auto& a) {
         // An update must name the entry, the entry's revision and the collection's revision. All
         // three match the turn here; the next row changes the entry revision alone, from 3 to 2,
         // and is dropped.
         a.targetId = "e1";
         a.taExpectedEntryRevision = 3;
         a.taExpectedCollectionRevision = 7;
       }),
       taEntryReference(7, storedEntry("e1", 3))},
      {"ta update old entry revision", proposed(T::updateTaCourse, [](auto& a) {
         a.targetId = "e1";
         a.taExpectedEntryRevision = 2;
         a.taExpectedCollectionRevision = 7;
       }),
       std::nullopt},
      {"ta delete", proposed(T::deleteTaCourse, [](auto& a) {
         // Entry e2 has its own revision, 1, next to the shared collection revision 7, so mixing
         // up the two numbers would make this row fail.
         a.targetId = "e2";
         a.taExpectedEntryRevision = 1;
         a.taExpectedCollectionRevision = 7;
       }),
       taEntryReference(7, storedEntry("e2", 1))},
      {"ta delete unseen entry", proposed(T::deleteTaCourse, [](auto& a) {
         // The collection revision is current but e3 is in neither the store nor the snapshot, so
         // there is nothing to bind to.
         a.targetId = "e3";
         a.taExpectedEntryRevision = 1;
         a.taExpectedCollectionRevision = 7;
       }),
       std::nullopt},
      {"reminder", proposed(T::scheduleNotification), QStringLiteral("sent by the back end")},
  };
  for (const Row& row : rows) {
    const QList<AssistantAction> kept = bindActionsToContext(turn.sources, {row.action}, turn.snapshot);
    // An ASSERT, because the lines below read kept[0]. The first row with a wrong count ends the
    // test, and the row's name is printed with it.
    ASSERT_EQ(kept.size(), row.identity ? 1 : 0) << row.name;
    // A dropped row has nothing more to check, and indexing its empty list would be invalid.
    if (kept.isEmpty()) continue;
    EXPECT_EQ(kept[0].targetIdentity, *row.identity) << row.name;
    EXPECT_EQ(kept[0].sessionOwner, QStringLiteral("2023010001")) << row.name;
    // Owner and expiry are expected on every kept action, including kinds such as openPage whose
    // identity is left as it came.
    EXPECT_EQ(kept[0].expiresAt, kNow + std::chrono::minutes(20)) << row.name;
  }
}

// Binds several actions at once: the survivors keep their order, the prepared files go to the
// upload action, and a turn without an account keeps nothing.
TEST(ActionBindingTest, OrderStampsAndTheSignedOutTurn) {
  Turn turn;
  AssistantOutgoingAttachment file;
  file.name = QStringLiteral("report.pdf");
  file.localFilePath = QStringLiteral("/home/student/report.pdf");
  // The second action aims at course 102, which the turn did not show. It drops out of the middle,
  // so the upload moves from index 2 to index 1 and the last tab from 3 to 2.
  const QList<AssistantAction> actions{proposed(T::openAppTab, [](auto& a) { a.targetId = "mail"; }),
                                       proposed(T::openCourse, [](auto& a) { a.targetId = "102"; }),
                                       proposed(T::uploadAssignmentFile, [](auto& a) { a.targetId = "501"; }),
                                       proposed(T::openAppTab, [](auto& a) { a.targetId = "home"; })};
  const QList<AssistantAction> kept = bindActionsToContext(turn.sources, actions, turn.snapshot, {file});
  ASSERT_EQ(kept.size(), 3);
  EXPECT_EQ(kept[0].targetId, QStringLiteral("mail"));
  // The files passed with the call are attached to the upload action; the tab action after it must
  // stay without them.
  EXPECT_EQ(kept[1].uploadFiles, QList<AssistantOutgoingAttachment>{file});
  EXPECT_TRUE(kept[2].uploadFiles.isEmpty());
  EXPECT_EQ(kept[2].targetId, QStringLiteral("home"));

  // Without an account there is no session owner to stamp, so even the tab actions, which were
  // kept a moment ago, are dropped.
  turn.sources.account.reset();
  EXPECT_TRUE(bindActionsToContext(turn.sources, actions, turn.snapshot).isEmpty());
}

// An add binds only against a collection the turn could see whole.
TEST(ActionBindingTest, TaAddBindsAtTwentyFourEntriesAndNotAtTwentyFive) {
  for (const qsizetype count : {qsizetype(24), qsizetype(25)}) {
    Turn turn;
    // The default entries have to go first: the loop creates its own "e1" and "e2", and leftovers
    // would give duplicate ids and a wrong count.
    turn.sources.fixedScheduleEntries.clear();
    turn.snapshot.taCourses.clear();
    for (qsizetype i = 0; i < count; ++i) {
      const QString id = QStringLiteral("e") + QString::number(i);
      turn.sources.fixedScheduleEntries.push_back(storedEntry(id, 1));
      // The store gets every entry, the snapshot stops at the limit. At 24 both sides hold the
      // same entries; at 25 the store has one, "e24", that the turn could not see, and the add
      // must be dropped.
      if (i < kTaCollectionBindLimit) turn.snapshot.taCourses.push_back(seenEntry(id, 1, 7));
    }
    const AssistantAction add = proposed(T::addTaCourse, [](auto& a) { a.taExpectedCollectionRevision = 7; });
    EXPECT_EQ(bindActionsToContext(turn.sources, {add}, turn.snapshot).size(), count == 24 ? 1 : 0) << count;
  }
  Turn moved;
  // The action and the snapshot still agree on 7 here, so the stale store revision is the sole
  // reason for the drop.
  moved.sources.fixedScheduleRevision = 8;  // the store moved on since the turn read it
  const AssistantAction add = proposed(T::addTaCourse, [](auto& a) { a.taExpectedCollectionRevision = 7; });
  EXPECT_TRUE(bindActionsToContext(moved.sources, {add}, moved.snapshot).isEmpty());
}

}  // namespace
}  // namespace zota
