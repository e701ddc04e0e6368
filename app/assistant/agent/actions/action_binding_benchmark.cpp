// Binding 50 proposed actions to a full turn snapshot (24 courses, 24 deadlines over 120 timeline items, 12
// module reads, 24 mail summaries and a selected mail, 3 mail tool results of 20 mails with two
// attachments each, 24 TA entries), beside a plain loop over the same lists that looks every target up
// linearly and hashes each candidate it compares. Counters: bind_us, plain_us (per 50 actions) and ratio_to_plain_loop
// (bind over plain). Measured on the shared machine (RelWithDebInfo, 3 runs): 0.29 to 0.50 ms against 1.4 to
// 2.4 ms, ratio 0.18 to 0.22.
// Baseline: the plain loop. Target: ratio_to_plain_loop at most 0.5.
#include "app/assistant/agent/actions/action_binding.h"
#include "app/assistant/agent/actions/target_identities.h"
#include "app/assistant/service/mail_reference.h"
#include "app/base/enum_text.h"
#include "testing/benchmark_target.h"

#include <QElapsedTimer>
#include <benchmark/benchmark.h>

namespace {

using namespace zota;
using T = AssistantActionType;

struct Fixture {
  AssistantBindingSources sources;
  AssistantContextSnapshot snapshot;
  QList<AssistantAction> actions;

  Fixture() {
    sources.account = QStringLiteral("2023010001");
    sources.fixedScheduleRevision = 7;
    for (int c = 0; c < 24; ++c) {
      MoodleCourse course;
      course.id = 600 + c;
      course.fullName = QStringLiteral("Course %1").arg(c);
      course.shortName = QStringLiteral("C%1").arg(c);
      sources.courses.push_back(course);
      AssistantSnapshotCourse shown;
      shown.courseId = course.id;
      snapshot.courses.push_back(shown);
    }
    for (int i = 0; i < 120; ++i) {
      LernioActivityItem item;
      item.id = 5000 + i;
      item.name = QStringLiteral("Item %1").arg(i);
      item.courseId = 600 + i % 24;
      sources.timeline.push_back(item);
      if (i % 5 == 0) {
        AssistantSnapshotDeadline deadline;
        deadline.itemId = item.id;
        snapshot.deadlines.push_back(deadline);
      }
    }
    for (int m = 0; m < 12; ++m) {
      AssistantLernioToolResult result;
      result.kind = QStringLiteral("module");
      result.moduleRef = QStringLiteral("m1:600:%1:%2:page").arg(9000 + m).arg(m + 1);
      snapshot.lernioToolResults.push_back(result);
    }
    for (int s = 0; s < 24; ++s) {
      AssistantSnapshotMailSummary summary;
      summary.uid = 100 + s;
      summary.folder = QStringLiteral("inbox");
      summary.mailboxUidValidity = 9;
      snapshot.mailSummaries.push_back(summary);
    }
    AssistantSnapshotSelectedMail selected;
    selected.uid = 100;
    selected.folder = QStringLiteral("inbox");
    selected.mailboxUidValidity = 9;
    snapshot.selectedMail = selected;
    for (int r = 0; r < 3; ++r) {
      AssistantToolResult result;
      for (int m = 0; m < 20; ++m) {
        AssistantMailMessage message;
        message.uid = 200 + r * 20 + m;
        message.folder = QStringLiteral("inbox");
        message.mailboxUidValidity = 9;
        message.attachments = {{QStringLiteral("2"), QStringLiteral("a%1.pdf").arg(m), 10, {}},
                               {QStringLiteral("3"), QStringLiteral("b%1.pdf").arg(m), 10, {}}};
        result.messages.push_back(message);
      }
      snapshot.mailToolResults.push_back(result);
    }
    snapshot.taCourseCollectionRevision = 7;
    for (int e = 0; e < 24; ++e) {
      FixedScheduleEntry entry;
      entry.id = QStringLiteral("e%1").arg(e);
      entry.revision = 1;
      sources.fixedScheduleEntries.push_back(entry);
      AssistantSnapshotFixedScheduleEntry seen;
      seen.id = entry.id;
      seen.entryRevision = 1;
      seen.collectionRevision = 7;
      snapshot.taCourses.push_back(seen);
    }
    for (int a = 0; a < 50; ++a) {
      AssistantAction action;
      switch (a % 5) {
        case 0:
          action.type = T::openCourse;
          action.targetId = QString::number(600 + a % 24);
          break;
        case 1:
          action.type = T::openAssignment;
          action.targetId = QString::number(5000 + (a * 5) % 120);
          break;
        case 2:
          action.type = T::downloadAttachment;
          action.mailFolder = QStringLiteral("inbox");
          action.mailUid = 200 + a;
          action.mailboxUidValidity = 9;
          action.mailPartId = QStringLiteral("3");
          action.attachmentName = QStringLiteral("b%1.pdf").arg((200 + a) % 20);
          break;
        case 3:
          action.type = T::updateTaCourse;
          action.targetId = QStringLiteral("e%1").arg(a % 24);
          action.taExpectedEntryRevision = 1;
          action.taExpectedCollectionRevision = 7;
          break;
        default:
          action.type = T::openMail;
          action.mailFolder = QStringLiteral("inbox");
          action.mailUid = 100 + a % 24;
          action.mailboxUidValidity = 9;
      }
      actions.push_back(action);
    }
  }
};

// The reference: every action searches the lists in turn and hashes each candidate on the way.
int plainLoop(const Fixture& f) {
  int kept = 0;
  for (const AssistantAction& action : f.actions) {
    bool found = false;
    switch (action.type) {
      case T::openCourse:
        for (const AssistantSnapshotCourse& shown : f.snapshot.courses) {
          for (const MoodleCourse& course : f.sources.courses) {
            if (QString::number(course.id) == action.targetId && shown.courseId == course.id) {
              found = !courseTargetIdentity(course).isEmpty();
            }
          }
        }
        break;
      case T::openAssignment:
        for (const AssistantSnapshotDeadline& deadline : f.snapshot.deadlines) {
          for (const LernioActivityItem& item : f.sources.timeline) {
            if (deadline.itemId == item.id && QString::number(item.id) == action.targetId)
              found = !timelineTargetIdentity(item).isEmpty();
          }
        }
        break;
      case T::downloadAttachment: {
        const QString wanted = attachmentTargetIdentity(MailFolder::inbox, *action.mailUid, *action.mailboxUidValidity,
                                                        action.mailPartId);
        for (const AssistantToolResult& result : f.snapshot.mailToolResults) {
          for (const AssistantMailMessage& message : result.messages) {
            for (const AssistantMailAttachmentContext& attachment : message.attachments) {
              if (attachmentTargetIdentity(MailFolder::inbox, message.uid, message.mailboxUidValidity, attachment.partId) ==
                      wanted &&
                  attachment.name == action.attachmentName)
                found = true;
            }
          }
        }
        break;
      }
      case T::updateTaCourse:
        for (const AssistantSnapshotFixedScheduleEntry& seen : f.snapshot.taCourses) {
          for (const FixedScheduleEntry& entry : f.sources.fixedScheduleEntries) {
            if (seen.id == action.targetId && entry.id == seen.id) found = !taEntryReference(7, entry).isEmpty();
          }
        }
        break;
      default: {
        const QString wanted = mailReferenceHash(MailFolder::inbox, *action.mailUid, *action.mailboxUidValidity);
        for (const AssistantSnapshotMailSummary& summary : f.snapshot.mailSummaries) {
          if (mailReferenceHash(MailFolder::inbox, summary.uid, *summary.mailboxUidValidity) == wanted) found = true;
        }
      }
    }
    if (found) ++kept;
  }
  return kept;
}

void BM_BindFiftyActionsBesidePlainLoop(benchmark::State& state) {
  const Fixture fixture;
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    const QList<AssistantAction> kept = bindActionsToContext(fixture.sources, fixture.actions, fixture.snapshot);
    const double bindUs = double(timer.nsecsElapsed()) / 1e3;
    timer.restart();
    const int plainKept = plainLoop(fixture);
    const double plainUs = double(timer.nsecsElapsed()) / 1e3;
    if (kept.size() != plainKept || kept.size() != 50) state.SkipWithError("the two bindings disagree");
    state.counters["bind_us"] = bindUs;
    state.counters["plain_us"] = plainUs;
    zota::testing::reportWithTarget(state, "ratio_to_plain_loop", bindUs / plainUs, 0.5);
  }
}

}  // namespace

BENCHMARK(BM_BindFiftyActionsBesidePlainLoop)->Iterations(20)->Unit(benchmark::kMicrosecond);
