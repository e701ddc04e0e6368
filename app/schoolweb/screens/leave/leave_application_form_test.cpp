// The leave form in a real window (offscreen): its labels and enabling by the page's flags, the 668 px
// split, pending edits and their re-sync with a new snapshot, the time picker's start and result, the
// required-content check and the outcome texts. Pictures of the form, locked and narrow, and of the
// dialogs go into the build folder's "screenshots".
#include "app/schoolweb/screens/leave/leave_application_form.h"

#include "app/base/clock.h"
#include "app/base/iso_time.h"

#include "app/schoolweb/screens/leave/leave_application_page.h"
#include "app/schoolweb/screens/leave/leave_application_summary_dialog.h"
#include "app/schoolweb/screens/leave/leave_time_picker_dialog.h"
#include "app/ui/kit/choice_option_tile.h"
#include "app/ui/kit/tap_surface.h"
#include "app/ui/kit/labeled_value_row.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/kit/zota_button.h"
#include "app/ui/kit/zota_menu_button.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_theme.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace zota {
namespace {

std::shared_ptr<const LeaveFormSnapshot> snapshot(const QString& mobile = QStringLiteral("13800138000"),
                                                  const QString& beginTime = QStringLiteral("07:05"),
                                                  bool withReasons = true) {
  Json reply = Json::parse(R"({"status":"ready","fields":{
    "semester":{"display":"2025-2026 学年第二学期"},"chineseName":{"display":"李明"},"englishName":{"display":"Li Ming"},
    "studentNo":{"display":"2023010001"},"faculty":{"display":"工学院"},"programme":{"display":"计算机科学与技术"},
    "familyPhone":{"value":"","editable":true,"required":true,"maxLength":20},
    "beginDate":{"value":"2026-03-09","editable":true,"required":true},
    "endDate":{"value":"2026-03-10","editable":true,"required":true},
    "endTime":{"value":"18:00","editable":true,"required":true},
    "days":{"display":"2"},"reason":{"value":"2","display":"病假","editable":true,"required":true},
    "details":{"value":"Fever","editable":true,"required":true,"maxLength":500}},
    "reasons":[{"value":"1","label":"事假"},{"value":"2","label":"病假"}],
    "courses":[{"index":"0","token":"r0","code":"CS2301","title":"Computer Networks","section":"D1","teacher":"Wang Lei",
      "type":"Lecture","time":"Mon 10:00-11:50"}],
    "completion":{"token":"t","notices":["请假须提前提交。","病假须附证明。"],"declaration":"本人承诺所填信息真实有效。",
      "acknowledgement":"我已阅读并同意以上须知","canSubmit":true,"attachmentRequired":true,"filesKnown":true,
      "coursesRequired":true,"files":[{"key":"f1","name":"校医院证明.pdf"}]}})");
  reply["fields"]["mobile"] = {{"value", mobile.toStdString()}, {"editable", true}, {"required", true}, {"maxLength", 20}};
  reply["fields"]["beginTime"] = {{"value", beginTime.toStdString()}, {"editable", true}, {"required", true}};
  if (!withReasons) reply["reasons"] = Json::array();
  return readLeaveBridgeResult(reply, LeaveOperationKind::reading).form;
}

template <typename T>
T* keyed(QWidget* root, const QString& key) {
  return root->findChild<T*>(key);
}

QString shownText(QWidget* root, const QString& key) {
  auto* text = root->findChild<ToneText*>(key);
  return text ? text->sourceText() : QString();
}

class LeaveApplicationFormTest : public ::testing::Test {
 protected:
  void TearDown() override {
    navigator.reset();
    applyApplicationTheme(lightThemeData());
  }

  LeaveApplicationForm* open(LeaveFormInputs inputs, int width = 900, int height = 1400) {
    navigator = std::make_unique<Navigator>();
    navigator->resize(width, height);
    inputs.onPendingEditsChanged = [this](bool any) { edits.push_back(any); };
    auto* form = new LeaveApplicationForm(std::move(inputs));
    navigator->pushPage(form, QStringLiteral("form"));
    navigator->show();
    QApplication::processEvents();
    return form;
  }

  void shoot(const QString& name) {
    QTest::qWait(150);
    const QString shots = QDir(qEnvironmentVariable("ZOTA_BUILD_DIR", QDir::currentPath())).filePath("screenshots");
    QDir().mkpath(shots);
    EXPECT_TRUE(navigator->grab().save(QDir(shots).filePath(QStringLiteral("leave-") + name + QStringLiteral(".png"))));
  }

  std::unique_ptr<Navigator> navigator;
  std::vector<bool> edits;
};

TEST(LeaveFormRulesTest, TheSubmitLabelFollowsTheFirstMatchingRow) {
  struct Row {
    bool succeeded, started, busy, locked;
    const char* label;
  } rows[] = {{true, true, true, true, "申请已提交"},       {true, false, false, false, "申请已提交"},
              {false, true, true, false, "正在提交至学校"}, {false, true, true, true, "正在提交至学校"},
              {false, true, false, true, "提交结果待确认"}, {false, false, true, true, "正在同步学校表单"},
              {false, false, false, true, "请先核对学校表单"}, {false, false, false, false, "核对并提交"}};
  for (const Row& row : rows) {
    EXPECT_EQ(submitButtonLabel(row.succeeded, row.started, row.busy, row.locked), QString::fromUtf8(row.label));
  }
  EXPECT_TRUE(isLeaveFormLocked(true, false, false));
  EXPECT_TRUE(isLeaveFormLocked(false, true, false));
  EXPECT_TRUE(isLeaveFormLocked(false, false, true));
  EXPECT_FALSE(isLeaveFormLocked(false, false, false));
}

TEST(LeaveFormRulesTest, MissingContentListsBlankRequiredFieldsCoursesAndProof) {
  Json reply = Json::parse(R"({"status":"ready","reasons":[],"courses":[],"fields":{
    "mobile":{"value":"  ","required":true},"familyPhone":{"value":"x","required":true},
    "details":{"value":"","required":false},"reason":{"value":"","required":true}},
    "completion":{"missingCourses":true,"attachmentRequired":true,"filesKnown":false,"files":[{"key":"k","name":"n"}]}})");
  const auto form = readLeaveBridgeResult(reply, LeaveOperationKind::reading).form;
  EXPECT_EQ(findMissingLeaveContent(*form), (QStringList{"手机号码", "请假类型", "涉及课程与教师", "证明材料"}));
  EXPECT_EQ(findMissingLeaveContent(*form, {{QStringLiteral("mobile"), QStringLiteral("139")},
                                            {QStringLiteral("familyPhone"), QStringLiteral(" ")}}),
            (QStringList{"家人联系电话", "请假类型", "涉及课程与教师", "证明材料"}));
  reply["completion"] = {{"attachmentRequired", true}, {"filesKnown", true}, {"files", {{{"key", "k"}, {"name", "n"}}}}};
  reply["fields"].erase("reason");  // absent: never missing
  EXPECT_EQ(findMissingLeaveContent(*readLeaveBridgeResult(reply, LeaveOperationKind::reading).form), QStringList{"手机号码"});
  reply["completion"]["files"] = Json::array();
  EXPECT_EQ(findMissingLeaveContent(*readLeaveBridgeResult(reply, LeaveOperationKind::reading).form),
            (QStringList{"手机号码", "证明材料"}));
}

TEST(LeaveFormRulesTest, OutcomeTextsSayWhetherAnythingIsRetried) {
  const std::pair<const char*, const char*> rows[] = {
      {"submission_succeeded", "学校已确认申请提交成功，请等待审批。"},
      {"submission_failed", "学校返回提交失败，申请未确认成功。请核对填写内容；不会自动重复提交。"},
      {"submission_pending", "学校返回了后续处理要求，当前尚不能确认申请成功。为避免重复申请，已停止重试。"},
      {"submission_cancelled", "已取消学校提交确认，可以继续修改。"},
      {"submission_unavailable", "学校提交回执暂不可用，本次未触发提交，请稍后重试。"},
      {"stale", "学校未确认提交结果。为避免重复申请，已停止重试；当前不能确认申请成功。"},
      {"timeout", "学校未确认提交结果。为避免重复申请，已停止重试；当前不能确认申请成功。"},
      {"submission_locked", "学校未确认提交结果。为避免重复申请，已停止重试；当前不能确认申请成功。"}};
  for (const auto& [status, text] : rows) EXPECT_EQ(leaveSubmissionOutcomeText(QString::fromLatin1(status)), QString::fromUtf8(text));
}

TEST_F(LeaveApplicationFormTest, PhoneEditsTypedBackToTheSchoolValueAreDropped) {
  LeaveFormInputs inputs;
  inputs.form = snapshot();
  LeaveApplicationForm* form = open(std::move(inputs));
  QLineEdit* mobile = form->mobileField();
  EXPECT_EQ(mobile->text(), "13800138000");
  mobile->setFocus();
  mobile->selectAll();
  QTest::keyClicks(mobile, QStringLiteral("139"));
  EXPECT_EQ(form->pendingEdits().at(QStringLiteral("mobile")), "139");
  mobile->selectAll();
  QTest::keyClicks(mobile, QStringLiteral("13800138000"));
  EXPECT_TRUE(form->pendingEdits().empty());
  ASSERT_FALSE(edits.empty());
  EXPECT_TRUE(edits.front());
  EXPECT_FALSE(edits.back());
}

TEST_F(LeaveApplicationFormTest, ANewSnapshotPrunesEditsItHoldsAndRefreshesUntouchedFields) {
  LeaveFormInputs inputs;
  inputs.form = snapshot();
  LeaveApplicationForm* form = open(inputs);
  form->mobileField()->selectAll();
  QTest::keyClicks(form->mobileField(), QStringLiteral("139"));
  QTest::keyClicks(form->familyPhoneField(), QStringLiteral("137"));
  form->recordPendingEdit(QStringLiteral("beginDate"), QStringLiteral("2026-03-08"));
  edits.clear();
  // The same object again changes nothing.
  form->setInputs(inputs);
  EXPECT_EQ(form->pendingEdits().size(), 3u);
  // A new snapshot holds the edited mobile (dropped, the field now shows the school's value), not the
  // family phone (kept, with its text); the details field, untouched, takes the school's new value.
  Json reply = Json::parse(R"({"status":"ready","reasons":[],"courses":[],"fields":{
    "mobile":{"value":"139","editable":true},"familyPhone":{"value":"","editable":true},
    "beginDate":{"value":"2026-03-09","editable":true},"details":{"value":"Cold","editable":true}}})");
  inputs.form = readLeaveBridgeResult(reply, LeaveOperationKind::reading).form;
  form->setInputs(inputs);
  EXPECT_EQ(form->pendingEdits(), (LeavePendingEdits{{QStringLiteral("beginDate"), QStringLiteral("2026-03-08")},
                                                     {QStringLiteral("familyPhone"), QStringLiteral("137")}}));
  EXPECT_EQ(form->familyPhoneField()->text(), "137");
  EXPECT_EQ(form->mobileField()->text(), "139");
  EXPECT_EQ(form->detailsField()->toPlainText(), "Cold");
  EXPECT_TRUE(edits.empty());
}

TEST_F(LeaveApplicationFormTest, PendingPeriodEditsShowTheSchoolsCountAsPending) {
  LeaveFormInputs inputs;
  inputs.form = snapshot();
  LeaveApplicationForm* form = open(inputs);
  EXPECT_EQ(shownText(form, QStringLiteral("leave-days-value")), "2");
  form->recordPendingEdit(QStringLiteral("beginDate"), QStringLiteral("2026-03-08"));
  EXPECT_EQ(shownText(form, QStringLiteral("leave-days-value")), "待学校核算");
  shoot(QStringLiteral("form-pending-light-900"));
  form->recordPendingEdit(QStringLiteral("beginDate"), QStringLiteral("2026-03-09"));
  EXPECT_EQ(shownText(form, QStringLiteral("leave-days-value")), "2");
}

TEST_F(LeaveApplicationFormTest, ApplicantItemsPairUpFrom668AndOneLinePerItemBelow) {
  for (const int width : {667, 668}) {
    LeaveFormInputs inputs;
    inputs.form = snapshot();
    LeaveApplicationForm* form = open(inputs, width + 32);
    form->resize(width, 1400);
    QApplication::processEvents();
    EXPECT_EQ(form->isWideLayout(), width >= 668) << width;
    // The narrow layout keys the phone lines as identity items too.
    EXPECT_EQ(form->findChild<QWidget*>(QStringLiteral("leave-identity-mobile")) != nullptr, width < 668) << width;
    EXPECT_TRUE(form->findChild<QWidget*>(QStringLiteral("leave-identity-chineseName")));
  }
}

TEST_F(LeaveApplicationFormTest, NoticesAndFlagsDecideWhichControlsWork) {
  struct Case {
    const char* name;
    bool busy;
    bool locked;
    std::optional<QString> courseNotice;
    std::optional<QString> attachmentNotice;
    bool courses;      // course rows and "选择课程与教师"
    bool reloadCourses;
    bool upload;
    bool refreshAttachments;
    bool submit;
  } cases[] = {
      {"idle", false, false, std::nullopt, std::nullopt, true, false, true, false, true},
      {"course notice", false, false, QStringLiteral("学校尚未确认课程操作，请重新读取；不会重复添加、移除或提交。"), std::nullopt,
       false, true, true, false, true},
      {"attachment notice", false, false, std::nullopt, QStringLiteral("附件上传尚未得到学校确认，请核对状态；不会自动重传。"), true,
       false, false, true, false},
      {"locked with both", false, true, QStringLiteral("x"), QStringLiteral("y"), false, false, false, false, false},
      {"busy", true, false, std::nullopt, std::nullopt, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    LeaveFormInputs inputs;
    inputs.form = snapshot();
    inputs.busy = c.busy;
    inputs.formLocked = c.locked;
    inputs.courseNotice = c.courseNotice;
    inputs.attachmentNotice = c.attachmentNotice;
    inputs.onReview = [](LeavePendingEdits) {};
    inputs.onEditCourses = [](std::optional<QString>, LeavePendingEdits) {};
    inputs.onRemoveCourse = [](LeaveCourseRow) {};
    inputs.onReloadCourses = [] {};
    inputs.onUploadAttachment = [] {};
    inputs.onRemoveAttachment = [](LeaveAttachmentFile) {};
    inputs.onRefreshAttachments = [] {};
    LeaveApplicationForm* form = open(std::move(inputs));
    EXPECT_EQ(keyed<QWidget>(form, QStringLiteral("leave-add-course"))->isEnabled(), c.courses) << c.name;
    EXPECT_EQ(keyed<QWidget>(form, QStringLiteral("leave-course-row-0"))->isEnabled(), c.courses) << c.name;
    auto* reload = keyed<QWidget>(form, QStringLiteral("leave-reload-courses"));
    EXPECT_EQ(reload && reload->isEnabled(), c.reloadCourses) << c.name;
    EXPECT_EQ(keyed<QWidget>(form, QStringLiteral("leave-upload"))->isEnabled(), c.upload) << c.name;
    auto* refresh = keyed<QWidget>(form, QStringLiteral("leave-refresh-attachments"));
    EXPECT_EQ(refresh && refresh->isEnabled(), c.refreshAttachments) << c.name;
    EXPECT_EQ(keyed<QWidget>(form, QStringLiteral("leave-submit"))->isEnabled(), c.submit) << c.name;
    if (QString(c.name) == u"locked with both") shoot(QStringLiteral("form-locked-light-900"));
  }
}

TEST_F(LeaveApplicationFormTest, WithoutReasonsTheSelectorIsDisabledAndAsksToChoose) {
  LeaveFormInputs inputs;
  inputs.form = snapshot(QStringLiteral("138"), QStringLiteral("8"), false);
  LeaveApplicationForm* form = open(std::move(inputs));
  auto* reason = keyed<ZotaMenuButton>(form, QStringLiteral("leave-reason"));
  ASSERT_TRUE(reason);
  EXPECT_FALSE(reason->isEnabled());
  EXPECT_EQ(reason->text(), "选择");
  LeaveFormInputs withReasons;
  withReasons.form = snapshot();
  form->setInputs(withReasons);
  reason = keyed<ZotaMenuButton>(form, QStringLiteral("leave-reason"));
  EXPECT_TRUE(reason->isEnabled());
  EXPECT_EQ(reason->text(), "病假");
}

TEST_F(LeaveApplicationFormTest, TheTimePickerStartsAtAValidStoredTimeAndWritesPaddedValues) {
  for (const auto& [stored, expectation] : std::initializer_list<std::pair<const char*, std::optional<QTime>>>{
           {"07:05", QTime(7, 5)}, {"8", std::nullopt}, {"24:00", std::nullopt}}) {
    LeaveFormInputs inputs;
    inputs.form = snapshot(QStringLiteral("138"), QString::fromLatin1(stored));
    LeaveApplicationForm* form = open(std::move(inputs));
    const QTime before = campusDateTime(systemClock().now()).time();
    form->pickLeaveTime(QStringLiteral("beginTime"));
    QApplication::processEvents();
    auto* dialog = navigator->findChild<LeaveTimePickerDialog*>();
    ASSERT_TRUE(dialog) << stored;
    ASSERT_TRUE(form->openTimePicker());
    if (expectation) {
      EXPECT_EQ(dialog->selectedTime(), *expectation) << stored;
    } else {
      // The current campus time, whatever the machine's zone (within the minute the test ran in).
      EXPECT_LE(std::abs(QTime(before.hour(), before.minute()).secsTo(dialog->selectedTime())), 60) << stored;
    }
    if (QString(stored) == u"07:05") {
      for (const bool dark : {false, true}) {
        applyApplicationTheme(dark ? darkThemeData() : lightThemeData());
        shoot(QStringLiteral("time-picker-%1").arg(dark ? "dark" : "light"));
      }
      applyApplicationTheme(lightThemeData());
      dialog->hourWheel()->scrollToValue(9);
      dialog->minuteWheel()->scrollToValue(30);
      dialog->confirm();
      for (int i = 0; i < 5; ++i) QApplication::processEvents();
      EXPECT_EQ(form->pendingEdits().at(QStringLiteral("beginTime")), "09:30");
      EXPECT_FALSE(form->openTimePicker());
    } else {
      dialog->cancel();
      for (int i = 0; i < 5; ++i) QApplication::processEvents();
      EXPECT_TRUE(form->pendingEdits().empty()) << stored;
    }
  }
}

TEST_F(LeaveApplicationFormTest, ATimePickedAfterTheFormLockedIsDropped) {
  LeaveFormInputs inputs;
  inputs.form = snapshot();
  LeaveApplicationForm* form = open(inputs);
  form->pickLeaveTime(QStringLiteral("endTime"));
  QApplication::processEvents();
  auto* dialog = navigator->findChild<LeaveTimePickerDialog*>();
  ASSERT_TRUE(dialog);
  inputs.formLocked = true;
  form->setInputs(inputs);
  dialog->minuteWheel()->scrollToValue(15);
  dialog->confirm();
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  EXPECT_TRUE(form->pendingEdits().empty());
}

TEST_F(LeaveApplicationFormTest, TheSummaryDialogSubmitsOnlyWhenAcknowledgedAndAllowed) {
  for (const bool canSubmit : {false, true}) {
    navigator = std::make_unique<Navigator>();
    navigator->resize(1280, 900);
    navigator->pushPage(new QWidget, QStringLiteral("page"));
    navigator->show();
    auto form = std::make_shared<LeaveFormSnapshot>(*snapshot());
    form->completion.canSubmit = canSubmit;
    auto* dialog = new LeaveApplicationSummaryDialog(form);
    Route* route = navigator->push(new Route(RouteKind::dialog, {}, dialog));
    QApplication::processEvents();
    EXPECT_EQ(dialog->acknowledgement()->isEnabled(), canSubmit);
    EXPECT_FALSE(dialog->confirmButton()->isEnabled());
    if (!canSubmit) continue;
    EXPECT_EQ(dialog->width(), 560);
    EXPECT_EQ(dialog->height(), 540);  // 60 % of 900
    QTest::mouseClick(dialog->acknowledgement()->tile(), Qt::LeftButton);
    EXPECT_TRUE(dialog->confirmButton()->isEnabled());
    for (const bool dark : {false, true}) {
      applyApplicationTheme(dark ? darkThemeData() : lightThemeData());
      shoot(QStringLiteral("summary-%1-1280").arg(dark ? "dark" : "light"));
    }
    QVariant result;
    route->onCompleted(nullptr, [&](const QVariant& value) { result = value; });
    dialog->confirmButton()->click();
    EXPECT_EQ(result, QVariant(true));
  }
  const QStringList lines = leaveSummaryLines(*snapshot());
  EXPECT_EQ(lines.at(0), "李明 · Li Ming");
  EXPECT_EQ(lines.at(5), "2026-03-09 07:05 →\n2026-03-10 18:00");
  EXPECT_EQ(lines.at(9), "CS2301 · Computer Networks · D1 · Wang Lei · Lecture · Mon 10:00-11:50");
  EXPECT_EQ(lines.last(), "校医院证明.pdf");
}

// Keys go where the keyboard focus is, as a user's typing does.
void typeIntoFocus(const QString& text) {
  for (const QChar c : text) {
    QWidget* focused = QApplication::focusWidget();
    ASSERT_TRUE(focused) << "no field has the focus before " << QString(c).toStdString();
    QTest::keyClick(focused, c.toLatin1());
  }
}

TEST_F(LeaveApplicationFormTest, EachTextFieldKeepsTheFocusAndEveryKeyFromTheFirstClickWhileThePageRebuilds) {
  for (const int width : {900, 600}) {
    LeaveFormInputs inputs;
    inputs.form = snapshot(QString());
    LeaveApplicationForm* form = open(inputs, width);
    // The page answers the first pending edit with a rebuild of the form, as its state update does.
    inputs.onPendingEditsChanged = [&form, &inputs](bool) { form->setInputs(inputs); };
    form->setInputs(inputs);
    ASSERT_TRUE(QTest::qWaitForWindowActive(navigator.get()));
    const std::pair<QWidget*, QString> fields[] = {
        {form->familyPhoneField(), QStringLiteral("13712345678")},
        {form->mobileField(), QStringLiteral("13800138000")},
        {form->detailsField(), QStringLiteral("Fever and cough")},
    };
    for (const auto& [field, text] : fields) {
      QWidget* target = qobject_cast<QPlainTextEdit*>(field) ? static_cast<QPlainTextEdit*>(field)->viewport() : field;
      QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
      EXPECT_TRUE(field->hasFocus()) << field->objectName().toStdString() << " at " << width;
      // Typed over the school's text in the details field.
      if (auto* plain = qobject_cast<QPlainTextEdit*>(field)) plain->selectAll();
      typeIntoFocus(text);
      EXPECT_EQ(form->currentFieldValue(field->objectName().mid(6)), text) << width;
    }
    EXPECT_EQ(form->familyPhoneField()->text(), "13712345678");
  }
}

TEST_F(LeaveApplicationFormTest, InEnglishTheSchoolsLeaveTypeAndAcknowledgementReadInEnglish) {
  LeaveFormInputs inputs;
  inputs.form = snapshot();
  LeaveApplicationForm* form = open(std::move(inputs));
  setLocalAppText(navigator.get(), AppText(AppLocale{"en", {}, {}}));
  QApplication::processEvents();
  auto* reason = keyed<ZotaMenuButton>(form, QStringLiteral("leave-reason"));
  ASSERT_TRUE(reason);
  EXPECT_EQ(reason->text(), "Sick leave");
  auto* summary = new LeaveApplicationSummaryDialog(snapshot());
  Route* route = navigator->push(new Route(RouteKind::dialog, {}, summary));
  QApplication::processEvents();
  EXPECT_EQ(summary->acknowledgement()->titleText()->text(), "I have read and agree to the notes above");
  route->close();
  QApplication::processEvents();
}

TEST_F(LeaveApplicationFormTest, AFiledApplicationShowsNoEditingControls) {
  struct Case {
    const char* name;
    bool started;
    bool succeeded;
    bool filed;
  } cases[] = {{"open", false, false, false}, {"being filed", true, false, true}, {"filed", true, true, true}};
  for (const Case& c : cases) {
    LeaveFormInputs inputs;
    inputs.form = snapshot();
    inputs.submissionStarted = c.started;
    inputs.submissionSucceeded = c.succeeded;
    inputs.attachmentNotice = c.started ? std::optional<QString>(QStringLiteral("附件上传尚未得到学校确认，请核对状态；不会自动重传。"))
                                        : std::nullopt;
    inputs.onEditCourses = [](std::optional<QString>, LeavePendingEdits) {};
    inputs.onRemoveCourse = [](LeaveCourseRow) {};
    inputs.onUploadAttachment = [] {};
    inputs.onRemoveAttachment = [](LeaveAttachmentFile) {};
    inputs.onRefreshAttachments = [] {};
    LeaveApplicationForm* form = open(std::move(inputs));
    const auto shows = [form](const char* key) {
      auto* widget = form->findChild<QWidget*>(QLatin1String(key));
      return widget && widget->isVisibleTo(form);
    };
    EXPECT_EQ(form->isFiled(), c.filed) << c.name;
    for (const char* key : {"leave-course-change-0", "leave-course-remove-0", "leave-add-course", "leave-file-remove-f1",
                            "leave-upload"}) {
      EXPECT_EQ(shows(key), !c.filed) << c.name << " " << key;
    }
    if (c.started) EXPECT_FALSE(shows("leave-refresh-attachments")) << c.name;
    // What was filed stays readable.
    EXPECT_TRUE(shows("leave-course-row-0")) << c.name;
    EXPECT_TRUE(shows("leave-file-f1")) << c.name;
    EXPECT_EQ(form->familyPhoneField()->isReadOnly(), c.filed) << c.name;
    if (c.succeeded) {
      for (const bool dark : {false, true}) {
        applyApplicationTheme(dark ? darkThemeData() : lightThemeData());
        shoot(QStringLiteral("form-filed-%1-900").arg(dark ? "dark" : "light"));
      }
      applyApplicationTheme(lightThemeData());
    }
  }
}

TEST_F(LeaveApplicationFormTest, FormPictures) {
  for (const int width : {1280, 600}) {
    for (const bool dark : {false, true}) {
      applyApplicationTheme(dark ? darkThemeData() : lightThemeData());
      LeaveFormInputs inputs;
      inputs.form = snapshot();
      open(std::move(inputs), width, 1500);
      shoot(QStringLiteral("form-%1-%2").arg(dark ? "dark" : "light").arg(width));
    }
  }
  // The time picker and the summary, wide and narrow.
  for (const int width : {1280, 600}) {
    for (const bool dark : {false, true}) {
      applyApplicationTheme(dark ? darkThemeData() : lightThemeData());
      const QString suffix = QStringLiteral("%1-%2").arg(dark ? "dark" : "light").arg(width);
      LeaveFormInputs inputs;
      inputs.form = snapshot();
      LeaveApplicationForm* form = open(std::move(inputs), width, 900);
      form->pickLeaveTime(QStringLiteral("beginTime"));
      QApplication::processEvents();
      auto* picker = navigator->findChild<LeaveTimePickerDialog*>();
      ASSERT_TRUE(picker) << suffix.toStdString();
      shoot(QStringLiteral("time-picker-") + suffix);
      picker->cancel();
      for (int i = 0; i < 5; ++i) QApplication::processEvents();
      auto* summary = new LeaveApplicationSummaryDialog(snapshot());
      Route* route = navigator->push(new Route(RouteKind::dialog, {}, summary));
      QApplication::processEvents();
      shoot(QStringLiteral("summary-") + suffix);
      route->close();
      for (int i = 0; i < 5; ++i) QApplication::processEvents();
    }
  }
  applyApplicationTheme(lightThemeData());
}

}  // namespace
}  // namespace zota
