// Filing a leave application in the real engine against the fake portal's workflow page over HTTPS on
// loopback: the user fills the form, adds two courses in one visit of the week-grid picker, uploads a PDF,
// answers the school's two confirmations and sees the success; the portal's change log shows each change
// once. The picker's faults (a choice that never shows, a picker gone after a choice), an upload never
// confirmed and a sign-out over the open picker each end in their notice without a second change.
// Pictures of the grid, the overlap list, the other-time list, the banner, a confirmation and the notices.
#include "app/schoolweb/screens/leave/leave_application_page.h"

#include "app/schoolweb/screens/leave/leave_page_web_fixture.h"
#include "app/schoolweb/screens/leave/leave_application_summary_dialog.h"
#include "app/schoolweb/screens/leave/leave_course_picker_dialog.h"
#include "app/schoolweb/screens/leave/leave_course_week_view.h"
#include "app/schoolweb/webview/zota_web_view.h"
#include "app/ui/kit/choice_option_tile.h"
#include "app/ui/kit/tap_surface.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/kit/zota_button.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/theme/app_theme.h"

#include "testing/school_session_fixture.h"
#include "testing/scripted_file_selector.h"
#include "testing/web_page_load.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace zota {
namespace {

using namespace std::chrono_literals;
using testing::SchoolCampus;
using testing::waitUntil;

// The tests drive the page by object names, as a user would by sight, and then compare the page's
// state with the portal's log. Widgets are looked up again for each step, because the picker and
// its grid are rebuilt after a choice or a change of page.
class LeaveFilingWebTest : public LeavePageWebFixture {
 protected:
  LeaveFilingWebTest() : LeavePageWebFixture(QStringLiteral("leave-filing-")) {}

  LeaveApplicationPage* open(testing::campus::LeaveWorkflowScenario scenario, int width = 1280) {
    scenario.busyMs = 60;
    // Applied to each scenario passed in, whatever the test had set.
    LeaveApplicationPage* page = openPage(std::move(scenario), width, &files);
    // An EXPECT, since ASSERT cannot be used in a function that returns a value. After a timeout
    // the page is still returned, possibly without a form.
    EXPECT_TRUE(waitUntil([&] { return page->state()->form() && page->form(); }, 40s));
    return page;
  }

  // Searches all widgets of the application, so the test needs no path from the page to the
  // dialog. Gives null when no picker is visible, which the callers have to expect while one is
  // opening or closing.
  static LeaveCoursePickerDialog* picker() {
    for (QWidget* widget : QApplication::allWidgets()) {
      if (auto* dialog = qobject_cast<LeaveCoursePickerDialog*>(widget); dialog && dialog->isVisible()) return dialog;
    }
    return nullptr;
  }
  // Looks once, without waiting. A widget counts only if its ancestors are visible too, so one
  // left in a hidden parent is passed over.
  static QWidget* findShown(const QString& key) {
    for (QWidget* widget : QApplication::allWidgets()) {
      if (widget->objectName() == key && widget->isVisible()) return widget;
    }
    return nullptr;
  }
  // A rebuilt view shows its new children from the event loop: wait a little for them.
  static QWidget* shown(const QString& key) {
    // Assigned inside the polled condition, so after a timeout it is null and the caller's check
    // fails.
    QWidget* found = nullptr;
    waitUntil([&] { return (found = findShown(key)) != nullptr; }, 3s);
    return found;
  }
  // The ASSERT leaves only this helper, not the test: a missing widget is reported under its key
  // and the test goes on to its next check.
  static void click(const QString& key) {
    QWidget* widget = shown(key);
    ASSERT_TRUE(widget) << key.toStdString();
    // Real buttons are clicked through their own method, which does nothing on a disabled button.
    // Tiles are plain widgets that react to the mouse, so they get a click at their centre.
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
      button->click();
    } else {
      QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    }
  }
  static bool idle(LeaveApplicationPage* page) {
    return waitUntil([&] { return !page->state()->busy(); }, 60s);
  }
  static bool pickerSettled() {
    // The extra 100 ms of events let the rebuilt grid appear after loading ends. They run only if
    // the wait succeeded, and the comma expression then yields true, so the result still tells
    // whether the picker settled.
    return waitUntil([&] { return picker() && !picker()->loading(); }, 40s) && (testing::runEventsFor(100), true);
  }

  // Writes 9 + 90000 + 7 = 90016 bytes under a Chinese file name. The file is closed when the
  // function returns, so the content is on disk before the upload reads it.
  QString pdf() {
    const QString path = scratch.filePath(QStringLiteral("校医院证明-复诊.pdf"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("%PDF-1.4\n" + QByteArray(90000, 'p') + "\n%%EOF\n");
    return path;
  }

  // Stands in for the system's file dialog: the path set in nextOpenPaths is what the next upload
  // picks.
  testing::ScriptedFileSelector files;
  QTemporaryDir scratch;
};

// The whole path in one run, since the later steps rely on the earlier ones: the edits made first
// must survive two course changes and an upload and reach the portal only on submission. The
// counts at the end would reveal a step that was repeated on the way.
TEST_F(LeaveFilingWebTest, AUserFillsTheFormAddsTwoCoursesUploadsAPdfAndFilesOnceThroughTwoConfirmations) {
  testing::campus::LeaveWorkflowScenario scenario;
  scenario.confirmations = 2;
  LeaveApplicationPage* page = open(scenario);
  LeaveApplicationPageState* state = page->state();
  ASSERT_TRUE(page->form());
  QLineEdit* family = page->form()->familyPhoneField();
  family->setFocus();
  QTest::keyClicks(family, QStringLiteral("13900139000"));
  page->form()->detailsField()->setPlainText(QStringLiteral("Fever, resting at home."));
  // Records the choice directly as a pending edit instead of operating the field's control.
  page->form()->recordPendingEdit(QStringLiteral("reason"), QStringLiteral("2"));
  EXPECT_TRUE(state->hasUnsyncedEdits());

  // Two courses in one visit of the picker: each is applied in place and then shows as chosen.
  click(QStringLiteral("leave-add-course"));
  ASSERT_TRUE(pickerSettled());
  EXPECT_EQ(picker()->currentPicker().page, "1 / 3");
  EXPECT_TRUE(shown(QStringLiteral("leave-overlap-1-480")));
  // Compares the source text, which does not depend on the language shown.
  EXPECT_EQ(static_cast<ToneText*>(shown(QStringLiteral("leave-weekday-1")))->sourceText(), "周一");
  shootBothThemes(QStringLiteral("week-grid-1280"));
  // The name is the candidate's key, then weekday and start minute: c-ge1001-d3 on Wednesday at
  // 900, which is 15:00. A candidate with several meetings has a tile for each, so the key alone
  // would not be unique.
  click(QStringLiteral("leave-course-c-ge1001-d3-3-900"));
  ASSERT_TRUE(pickerSettled());
  ASSERT_FALSE(picker()->failed()) << picker()->bannerText().toStdString();
  EXPECT_EQ(picker()->currentPicker().page, "1 / 3");
  // The tile is looked up again, because the one clicked belonged to the grid before the choice.
  EXPECT_TRUE(static_cast<LeaveCourseTile*>(shown(QStringLiteral("leave-course-c-ge1001-d3-3-900")))->isChosen());
  click(QStringLiteral("leave-overlap-1-480"));
  ASSERT_TRUE(shown(QStringLiteral("leave-overlap-options")));
  EXPECT_TRUE(shown(QStringLiteral("leave-overlap-choice-c-cs3100-d1")));
  shootBothThemes(QStringLiteral("overlap-list-1280"));
  // Inside the overlap list the name needs only the key, without weekday and minute.
  click(QStringLiteral("leave-overlap-choice-c-cs1010-d1"));
  ASSERT_TRUE(pickerSettled());
  ASSERT_FALSE(picker()->failed()) << picker()->bannerText().toStdString();
  EXPECT_FALSE(picker()->weekView()->openGroup());  // a new page of the school's: the list closed
  // One course was on the form from the start, and the two chosen here make three.
  EXPECT_EQ(picker()->chosenCourses().size(), 3);
  // The other-time list on the second page.
  click(QStringLiteral("leave-course-picker-next"));
  ASSERT_TRUE(pickerSettled());
  EXPECT_EQ(picker()->currentPicker().page, "2 / 3");
  ASSERT_TRUE(shown(QStringLiteral("leave-other-times")));
  // Cards in the other-time list carry no weekday and minute, as they have no place in the grid.
  EXPECT_TRUE(shown(QStringLiteral("leave-course-c-pe1002-g1")));
  EXPECT_TRUE(shown(QStringLiteral("leave-course-c-cs2601-p1")));
  testing::runEventsFor(300);
  // Scrolls to the end so that the list below the grid is in the picture.
  if (auto* list = picker()->findChild<QScrollArea*>(QStringLiteral("leave-week-vertical"))) {
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
  }
  shootBothThemes(QStringLiteral("other-times-1280"));
  click(QStringLiteral("leave-course-picker-close"));
  // Closing the picker may leave the page at work, so the form is compared only once it is idle.
  ASSERT_TRUE(idle(page));
  EXPECT_FALSE(state->coursePickerRoute());
  EXPECT_FALSE(state->courseNotice());
  ASSERT_EQ(state->form()->courses.size(), 3);
  EXPECT_TRUE(state->hasUnsyncedEdits());  // the edits outlive the course changes

  // The proof goes up in pieces once.
  files.nextOpenPaths = QStringList{pdf()};
  click(QStringLiteral("leave-upload"));
  ASSERT_TRUE(idle(page));
  EXPECT_FALSE(state->attachmentNotice()) << state->attachmentNotice().value_or(QString()).toStdString();
  // One file was attached before, and this upload is the second.
  ASSERT_EQ(state->form()->completion.files.size(), 2);
  ASSERT_EQ(campus.portalFake.leaveUploads().size(), 1u);
  // The portal must hold all 90016 bytes, so a lost or doubled piece would show as a different
  // size.
  EXPECT_EQ(campus.portalFake.leaveUploads()[0].bytes.size(), QFileInfo(files.nextOpenPaths->first()).size());

  // Check and submit: the edits are written and read back, the summary is confirmed, two questions answered.
  click(QStringLiteral("leave-submit"));
  // The edits are written and read back before the summary opens, hence the long limit. Each look
  // already waits up to 3 seconds itself.
  ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("leave-summary")); }, 60s));
  auto* summary = static_cast<LeaveApplicationSummaryDialog*>(shown(QStringLiteral("leave-summary")));
  QTest::mouseClick(summary->acknowledgement()->tile(), Qt::LeftButton);
  summary->confirmButton()->click();
  // Both questions use the same object name. The 200 ms after each answer let the answered dialog
  // go, or the next round could find it again and take it for the second question.
  for (int question = 1; question <= 2; ++question) {
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("leave-school-confirmation")); }, 30s)) << question;
    if (question == 1) {
      shootBothThemes(QStringLiteral("confirmation-1280"));
      // The narrow pictures are taken with the dialog open, and the width is put back so the
      // remaining steps run at 1280.
      navigator->resize(600, 900);
      shootBothThemes(QStringLiteral("confirmation-600"));
      navigator->resize(1280, 900);
    }
    click(QStringLiteral("leave-school-confirmation-accept"));
    testing::runEventsFor(200);
  }
  // Waits for the state and for the dialog, as the success may be known before its dialog is up.
  ASSERT_TRUE(waitUntil([&] { return state->submissionSucceeded() && state->successDialogRoute(); }, 40s));
  EXPECT_EQ(page->shownStatusText(), "学校已确认申请提交成功，请等待审批。");
  shootBothThemes(QStringLiteral("submitted-1280"));

  // Each change the page was asked for, once.
  const auto& portal = campus.portalFake;
  EXPECT_EQ(portal.leaveChangeCount(QStringLiteral("course_choose:c-ge1001-d3")), 1);
  EXPECT_EQ(portal.leaveChangeCount(QStringLiteral("course_choose:c-cs1010-d1")), 1);
  // The log is counted by the start of an entry, so the bare "course_choose:" covers every choice.
  // Together with the two counts above, 2 rules out a choice of any other course.
  EXPECT_EQ(portal.leaveChangeCount(QStringLiteral("course_choose:")), 2);
  for (const char* field : {"familyPhone", "reason", "details"}) {
    EXPECT_EQ(portal.leaveChangeCount(QStringLiteral("write:") + QLatin1String(field)), 1) << field;
  }
  // The total of 3 shows that no field beyond the three edited ones was written.
  EXPECT_EQ(portal.leaveChangeCount(QStringLiteral("write:")), 3);
  EXPECT_EQ(portal.leaveChangeCount(QStringLiteral("confirmation_ok:1")), 1);
  EXPECT_EQ(portal.leaveChangeCount(QStringLiteral("confirmation_ok:2")), 1);
  EXPECT_EQ(portal.leaveChangeCount(QStringLiteral("course_remove:")) + portal.leaveChangeCount(QStringLiteral("attachment_remove:")), 0);
  ASSERT_EQ(portal.leaveSubmissions().size(), 1u);
  // The submission itself must carry the edited values, not only the log of writes.
  EXPECT_EQ(portal.leaveSubmissions()[0]["familyPhone"], "13900139000");
  EXPECT_EQ(portal.leaveSubmissions()[0]["reason"], "2");
}

// The course is added at the school, but the picker cannot be read afterwards. The page must tell
// this apart from a failed choice, because a user who took it for one would choose the course
// again.
TEST_F(LeaveFilingWebTest, APickerGoneAfterAChoiceSaysTheCourseWasAddedAndASignOutRemovesTheSheet) {
  testing::campus::LeaveWorkflowScenario scenario;
  scenario.pickerGoneAfterChoice = true;
  LeaveApplicationPage* page = open(scenario, 600);
  LeaveApplicationPageState* state = page->state();
  click(QStringLiteral("leave-add-course"));
  ASSERT_TRUE(pickerSettled());
  shootBothThemes(QStringLiteral("week-grid-600"));
  click(QStringLiteral("leave-overlap-1-480"));
  ASSERT_TRUE(shown(QStringLiteral("leave-overlap-options")));
  shootBothThemes(QStringLiteral("overlap-list-600"));
  click(QStringLiteral("leave-overlap-back"));
  ASSERT_TRUE(shown(QStringLiteral("leave-overlap-1-480")));
  click(QStringLiteral("leave-course-picker-next"));
  ASSERT_TRUE(pickerSettled());
  testing::runEventsFor(300);
  if (auto* list = picker()->findChild<QScrollArea*>(QStringLiteral("leave-week-vertical"))) {
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
  }
  shootBothThemes(QStringLiteral("other-times-600"));
  click(QStringLiteral("leave-course-picker-previous"));
  ASSERT_TRUE(pickerSettled());
  EXPECT_EQ(picker()->currentPicker().page, "1 / 3");
  // Key c-ma2103-d2, on Wednesday at 480, which is 08:00.
  click(QStringLiteral("leave-course-c-ma2103-d2-3-480"));
  ASSERT_TRUE(pickerSettled());
  // Failed and added hold together: the first is about reading the picker, the second about the
  // course. No course notice is raised, since the outcome of the choice is known.
  EXPECT_TRUE(picker()->failed());
  EXPECT_TRUE(picker()->addedWithoutPicker());
  EXPECT_EQ(picker()->bannerText(), "课程已加入，请重新读取。");
  EXPECT_EQ(state->form()->courses.size(), 2);  // the form's rows already hold it
  EXPECT_FALSE(state->courseNotice());
  shootBothThemes(QStringLiteral("banner-600"));
  // The banner's button reads the picker again; it is still gone, and nothing was chosen twice.
  click(QStringLiteral("leave-course-picker-retry"));
  ASSERT_TRUE(pickerSettled());
  EXPECT_TRUE(picker()->failed());
  EXPECT_EQ(campus.portalFake.leaveChangeCount(QStringLiteral("course_choose:")), 1);

  // Signed out with the sheet open: it goes, and a late reply of its actions reads "stale".
  QPointer<LeaveCoursePickerDialog> dialog = picker();
  controller->beginSignOut();
  ASSERT_TRUE(waitUntil([&] { return state->signedOut(); }));
  // The result of the wait is not used. The two checks below repeat its conditions one by one, so
  // a timeout shows whether the route or the sheet stayed.
  waitUntil([&] { return !state->coursePickerRoute() && !findShown(QStringLiteral("leave-course-picker-content")); }, 20s);
  EXPECT_FALSE(state->coursePickerRoute());
  EXPECT_FALSE(findShown(QStringLiteral("leave-course-picker-content")));
  EXPECT_EQ(page->shownStatusText(), "登录状态已变化，请重新打开请假申请。");
  // Called on the state directly, as the sheet with its tiles is gone. The unchanged count after
  // it shows that the call did not reach the portal.
  EXPECT_EQ(testing::runTask(state->chooseCourseFromPicker({})).status, "stale");
  EXPECT_EQ(campus.portalFake.leaveChangeCount(QStringLiteral("course_choose:")), 1);
  // Ends the sign-out begun above, so that it does not stay open when the test finishes.
  controller->endSignOut();
}

// Two independent outcomes that the school never confirms. In both the change may or may not have
// happened, so the page has to keep its notice and leave a repeat to the user.
TEST_F(LeaveFilingWebTest, AChoiceNeverShownAndAnUploadNeverConfirmedEndInTheirNoticesWithoutASecondChange) {
  testing::campus::LeaveWorkflowScenario scenario;
  scenario.choiceNeverShows = true;
  scenario.uploadStaysUnconfirmed = true;
  LeaveApplicationPage* page = open(scenario);
  LeaveApplicationPageState* state = page->state();
  click(QStringLiteral("leave-add-course"));
  ASSERT_TRUE(pickerSettled());
  // Friday at 840, which is 14:00.
  click(QStringLiteral("leave-course-c-cs2405-l1-5-840"));
  ASSERT_TRUE(pickerSettled());
  EXPECT_TRUE(picker()->choiceUnconfirmed());
  EXPECT_EQ(picker()->bannerText(), "选课尚未确认，请重新读取。");
  // Beside the picker's banner the page's state keeps a notice of its own, which is what remains
  // once the picker is closed.
  EXPECT_EQ(state->courseNotice(), "学校尚未确认课程操作，请重新读取；不会重复添加、移除或提交。");
  shootBothThemes(QStringLiteral("choice-unconfirmed-1280"));
  // The course notice blocks further choices: the banner offers the way back to the form.
  auto* back = static_cast<ZotaButton*>(shown(QStringLiteral("leave-course-picker-retry")));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->labelSource(), "重新读取课程");
  back->click();
  // Reading again does not settle the question in this scenario, so the banner stays, and the
  // count after closing shows that the click did not choose the course a second time.
  ASSERT_TRUE(pickerSettled());
  EXPECT_TRUE(picker()->choiceUnconfirmed());
  click(QStringLiteral("leave-course-picker-close"));
  ASSERT_TRUE(idle(page));
  EXPECT_EQ(campus.portalFake.leaveChangeCount(QStringLiteral("course_choose:")), 1);
  // Closing the picker must not clear the notice, because the choice is still open at the school.
  EXPECT_EQ(state->courseNotice(), "学校尚未确认课程操作，请重新读取；不会重复添加、移除或提交。");

  files.nextOpenPaths = QStringList{pdf()};
  click(QStringLiteral("leave-upload"));
  ASSERT_TRUE(idle(page));
  EXPECT_EQ(state->attachmentNotice(), "附件上传尚未得到学校确认，请核对状态；不会自动重传。");
  EXPECT_EQ(campus.portalFake.leaveUploads().size(), 1u);
  // Counts the requests as well as the stored uploads, so a repeated request that the portal did
  // not store would show too.
  EXPECT_EQ(campus.portalFake.requestCount(QStringLiteral("/api/workflow/leave/upload")), 1);
  ASSERT_TRUE(shown(QStringLiteral("leave-submit")));
  // Submitting stays blocked while the notices stand.
  EXPECT_FALSE(shown(QStringLiteral("leave-submit"))->isEnabled());
  if (auto* scroll = page->form()->findChild<QScrollArea*>(QStringLiteral("leave-form-scroll"))) {
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
  }
  shootBothThemes(QStringLiteral("notices-1280"));
  navigator->resize(600, 900);
  testing::runEventsFor(300);
  // Scrolled again after the resize, since the narrower form has another height and so another
  // scroll range.
  if (auto* scroll = page->form()->findChild<QScrollArea*>(QStringLiteral("leave-form-scroll"))) {
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
  }
  shootBothThemes(QStringLiteral("notices-600"));

  // Submitting while a course notice stands is refused with its line.
  click(QStringLiteral("leave-refresh-attachments"));
  ASSERT_TRUE(idle(page));
  // Goes past the button, which would ignore a click while disabled, to check that the state
  // refuses by itself. The attachments were read again just before, and the line shown is the one
  // about the courses.
  state->applyFormAction(LeaveFormAction::review, {}, std::nullopt);
  EXPECT_EQ(state->errorText(), "请先重新读取课程，核对学校状态后再提交。");
  // The refusal comes before anything is sent: the portal has no submission at all.
  EXPECT_EQ(campus.portalFake.leaveSubmissions().size(), 0u);
}

}  // namespace
}  // namespace zota
