// The assignment's submission controls: their words, the final submission's statement dialog, and the
// controls driven as a student does against the fake course platform over real HTTPS (two files saved
// as a draft and handed in with the statement, a new file kept beside the handed-in ones and one taken
// off, the online text kept through a failed save, an upload that is never answered, the online text
// after a sign-out). Screenshots of the column, the sheet and the dialog go to the build folder.
#include "app/lernio/screens/assignment_submission_controls.h"

#include "app/lernio/screens/timeline_detail_page.h"
#include "app/ui/kit/choice_option_tile.h"
#include "app/ui/kit/editor_sheet.h"
#include "app/ui/kit/primary_action_button.h"
#include "app/ui/kit/zota_sheet_header.h"
#include "app/ui/kit/file_drop_zone.h"
#include "app/ui/kit/kit_icon_button.h"
#include "app/ui/kit/text_prompt_sheet.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/kit/zota_button.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/navigation/overlay.h"
#include "app/ui/navigation/post_frame.h"
#include "app/ui/notices/toast.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_theme.h"
#include "testing/school_session_fixture.h"
#include "testing/scripted_file_selector.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace zota {
namespace {

using testing::runTask;
using testing::waitUntil;
using testing::campus::CampusJson;
using testing::campus::CoursePlatformFault;

const AppText kEnglish(AppLocale{QStringLiteral("en"), {}, QStringLiteral("US")});

TEST(SubmissionControlTexts, LimitsLineAndUploadLabel) {
  QWidget chinese;
  struct Case {
    qint64 files;
    qint64 bytes;
    QString shown;
  };
  const Case cases[] = {
      {0, 0, QStringLiteral("最大文件数：未限制，单文件大小：未限制")},
      {3, 10485760, QStringLiteral("最大文件数：3，单文件大小：10 MB")},
      {-1, 1536, QStringLiteral("最大文件数：未限制，单文件大小：1.5 KB")},
  };
  for (const Case& c : cases) EXPECT_EQ(submissionLimitsText(c.files, c.bytes, &chinese), c.shown) << c.files;
  QWidget english;
  setLocalAppText(&english, kEnglish);
  EXPECT_EQ(submissionLimitsText(0, 10485760, &english), QStringLiteral("Max files: Unlimited, max size per file: 10 MB"));
  EXPECT_EQ(uploadButtonLabel(false), QStringLiteral("提交文件"));
  EXPECT_EQ(uploadButtonLabel(true), QStringLiteral("保存文件草稿"));
}

TEST(FinalSubmissionDialogTest, ConfirmWaitsForARequiredStatement) {
  struct Case {
    const char* what;
    bool required;
    QString statement;
    QString row;  // empty: no row
  };
  const Case cases[] = {
      {"the school's statement", true, QStringLiteral("  This work is my own. "), QStringLiteral("This work is my own.")},
      {"a blank statement", true, QStringLiteral("  "), QStringLiteral("接受 Lernio 作业提交声明")},
      {"no statement required", false, QStringLiteral("This work is my own."), QString()},
  };
  for (const Case& c : cases) {
    FinalSubmissionDialog dialog(c.required, c.statement);
    auto* row = dialog.findChild<ZotaCheckRow*>(QStringLiteral("assignment-final-statement"));
    auto* confirm = dialog.findChild<ZotaButton*>(QStringLiteral("assignment-final-confirm"));
    ASSERT_TRUE(confirm) << c.what;
    if (c.row.isEmpty()) {
      EXPECT_FALSE(row) << c.what;
      EXPECT_TRUE(confirm->isEnabled()) << c.what;
      EXPECT_TRUE(dialog.isAccepted()) << c.what;
      continue;
    }
    ASSERT_TRUE(row) << c.what;
    bool shown = false;
    for (QLabel* label : row->findChildren<QLabel*>()) shown = shown || label->text() == c.row;
    EXPECT_TRUE(shown) << c.what;
    EXPECT_FALSE(confirm->isEnabled()) << c.what;
    row->setChecked(true);
    emit row->changed(true);
    EXPECT_TRUE(confirm->isEnabled()) << c.what;
    emit row->changed(false);
    EXPECT_FALSE(confirm->isEnabled()) << c.what;
  }
}

class AssignmentSubmissionControlsTest : public testing::SchoolSessionFixture {
 protected:
  void SetUp() override {
    SchoolSessionFixture::SetUp();
    signIn();
    navigator = new Navigator();
    navigator->resize(1280, 900);
    navigator->pushPage(new QWidget);
    navigator->show();
  }
  void TearDown() override {
    delete navigator;
    AppTextScope::instance()->setApplicationAppText(AppText::chinese());
    applyApplicationTheme(lightThemeData());
    SchoolSessionFixture::TearDown();
  }
  // Demo course 101's assignments: 11 (drafts, the statement, a draft with one file), 13 (no drafts,
  // handed in).
  TimelineDetailPage* openAssignment(qint64 instance, const char* name, qint64 courseId = 101) {
    TimelineDetailPageState::Inputs inputs;
    inputs.item = testing::demoCourseActivity(70 + instance, instance, QStringLiteral("assign"), QString::fromUtf8(name));
    inputs.item.courseId = courseId;
    inputs.onSubmissionOutcome = [this](const QString& event) { outcomes << event; };
    auto* page = new TimelineDetailPage(*controller, std::move(inputs), &picker);
    navigator->pushPage(page);
    EXPECT_TRUE(waitUntil([page] { return page->isVisible() && !page->state().state().loading; }));
    settle();
    return page;
  }
  void settle() {
    for (int i = 0; i < 4; ++i) {
      QApplication::processEvents();
      flushPostFrameCallbacks();
    }
  }
  static AssignmentSubmissionControls* controlsOf(QWidget* page) {
    return page->findChild<AssignmentSubmissionControls*>(QStringLiteral("assignment-submission-controls"));
  }
  QString fileOf(const QString& name, qint64 size = 64) {
    const QString path = folder.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(size, 'f'));
    return path;
  }
  // The shown widget of that name (a closed dialog's may linger until it is deleted).
  QWidget* shown(const QString& name) const {
    for (QWidget* widget : navigator->findChildren<QWidget*>(name)) {
      if (widget->isVisible()) return widget;
    }
    return nullptr;
  }
  // The shown sheet (a closed one may linger hidden until it is deleted).
  TextPromptSheet* shownSheet() const {
    for (auto* sheet : navigator->findChildren<TextPromptSheet*>()) {
      if (sheet->isVisible()) return sheet;
    }
    return nullptr;
  }
  // The shown widget of that name, once it is there.
  QWidget* shownSoon(const QString& name) {
    QWidget* found = nullptr;
    waitUntil([&] {
      settle();
      return (found = shown(name)) != nullptr;
    });
    return found;
  }
  static void click(QWidget* widget) {
    ASSERT_TRUE(widget);
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
  }
  QString shownToastText() const {
    const std::shared_ptr<ToastHandle> handle = activeToastOf(Overlay::rootOf(navigator));
    return handle && handle->entry && !handle->removed ? handle->entry->message() : QString();
  }
  static QStringList submittedLines(QWidget* page) {
    QStringList lines;
    for (ToneText* line : page->findChildren<ToneText*>(QStringLiteral("assignment-submitted-file"))) lines << line->text();
    return lines;
  }
  void enableOnlineText(qint64 assignmentId) {
    for (auto& course : platform.activityData()["assignments"]) {
      for (auto& assignment : course["assignments"]) {
        if (assignment.value("id", qint64(0)) != assignmentId) continue;
        for (auto& config : assignment["configs"]) {
          if (config.value("plugin", "") == "onlinetext" && config.value("name", "") == "enabled") config["value"] = "1";
        }
      }
    }
  }
  // Waits for a write's reload: the page's content is rebuilt for the new detail.
  AssignmentSubmissionControls* afterReload(TimelineDetailPage* page, QPointer<AssignmentSubmissionControls> old) {
    EXPECT_TRUE(waitUntil([&] {
      settle();
      return old.isNull() && !page->state().state().loading && controlsOf(page);
    }, std::chrono::seconds(20)));
    return controlsOf(page);
  }

  Navigator* navigator = nullptr;
  testing::ScriptedFileSelector picker;
  QTemporaryDir folder;
  QStringList outcomes;
};

TEST_F(AssignmentSubmissionControlsTest, ADraftTakesTwoFilesThenIsHandedInWithTheStatement) {
  TimelineDetailPage* page = openAssignment(11, "Lab 3: Loops");
  AssignmentSubmissionControls* controls = controlsOf(page);
  ASSERT_TRUE(controls);
  EXPECT_EQ(controls->findChild<ToneText*>(QStringLiteral("assignment-file-limits"))->text(),
            QStringLiteral("最大文件数：3，单文件大小：10 MB"));
  EXPECT_TRUE(controls->dropZone()->isZoneEnabled());
  EXPECT_EQ(controls->uploadButton()->labelSource(), QStringLiteral("保存文件草稿"));
  EXPECT_FALSE(controls->uploadButton()->isEnabled());  // nothing picked yet
  EXPECT_EQ(submittedLines(page).size(), 1) << submittedLines(page).join(QStringLiteral(" | ")).toStdString();

  picker.nextOpenPaths = QStringList{fileOf(QStringLiteral("loops.c")), fileOf(QStringLiteral("notes.txt"))};
  emit controls->dropZone()->zone()->tapped();
  ASSERT_TRUE(waitUntil([&] { return page->state().pickedFiles().files().size() == 2; }));
  settle();
  EXPECT_EQ(controls->findChildren<QWidget*>(QStringLiteral("assignment-picked-file")).size(), 2);
  EXPECT_TRUE(controls->uploadButton()->isEnabled());
  // The remove button takes one off; picking the same path again adds it back once.
  controls->findChildren<KitIconButton*>(QStringLiteral("assignment-remove-file")).at(1)->click();
  settle();
  EXPECT_EQ(controls->findChildren<QWidget*>(QStringLiteral("assignment-picked-file")).size(), 1);
  picker.nextOpenPaths = QStringList{folder.filePath(QStringLiteral("loops.c")), folder.filePath(QStringLiteral("notes.txt"))};
  emit controls->dropZone()->zone()->tapped();
  ASSERT_TRUE(waitUntil([&] { return page->state().pickedFiles().files().size() == 2; }));
  settle();

  QPointer<AssignmentSubmissionControls> before(controls);
  controls->uploadButton()->click();
  EXPECT_TRUE(controls->uploadButton()->property("busy").toBool());
  EXPECT_FALSE(controls->dropZone()->isZoneEnabled());
  controls = afterReload(page, before);
  ASSERT_TRUE(controls);
  EXPECT_EQ(outcomes, QStringList{QStringLiteral("assignment_draft_saved")});
  EXPECT_EQ(shownToastText(), QStringLiteral("草稿已保存，尚未最终提交"));
  // The file the draft held stays beside the new ones.
  EXPECT_EQ(submittedLines(page), (QStringList{QStringLiteral("• loops.zip (2.0 KB)"), QStringLiteral("• loops.c (64 B)"),
                                               QStringLiteral("• notes.txt (64 B)")}));
  EXPECT_TRUE(controls->findChildren<QWidget*>(QStringLiteral("assignment-picked-file")).isEmpty());

  ASSERT_TRUE(controls->finalButton());
  // Cancelled: nothing is sent.
  const int submits = platform.requestCount(QStringLiteral("mod_assign_submit_for_grading"));
  QCoro::Task<void> asking = controls->confirmFinalSubmission();
  settle();
  auto* dialog = navigator->findChild<FinalSubmissionDialog*>(QStringLiteral("assignment-final-dialog"));
  ASSERT_TRUE(dialog);
  dialog->findChild<ZotaButton*>(QStringLiteral("assignment-final-cancel"))->click();
  runTask(std::move(asking));
  EXPECT_EQ(platform.requestCount(QStringLiteral("mod_assign_submit_for_grading")), submits);

  before = controls;
  QCoro::Task<void> finishing = controls->confirmFinalSubmission();
  settle();
  dialog = navigator->findChild<FinalSubmissionDialog*>(QStringLiteral("assignment-final-dialog"));
  ASSERT_TRUE(dialog);
  auto* confirm = dialog->findChild<ZotaButton*>(QStringLiteral("assignment-final-confirm"));
  EXPECT_FALSE(confirm->isEnabled());
  auto* statement = dialog->findChild<ZotaCheckRow*>(QStringLiteral("assignment-final-statement"));
  statement->setChecked(true);
  emit statement->changed(true);
  confirm->click();
  runTask(std::move(finishing), std::chrono::seconds(20));
  controls = afterReload(page, before);
  EXPECT_EQ(outcomes.last(), QStringLiteral("assignment_submitted"));
  EXPECT_EQ(platform.lastFields(QStringLiteral("mod_assign_submit_for_grading")).contains(
                {QStringLiteral("acceptsubmissionstatement"), QStringLiteral("1")}),
            true);
  EXPECT_EQ(page->state().state().detail->submissionStatus, QStringLiteral("submitted"));
  ASSERT_TRUE(controls);
  EXPECT_FALSE(controls->finalButton());
}

TEST_F(AssignmentSubmissionControlsTest, ANewFileOnAHandedInAssignmentKeepsItsFilesAndOnlyATakenOffOneGoes) {
  // Without drafts a handed-in submission stays editable until the site locks it.
  auto& status = platform.activityData()["submissionstatus"]["13"]["lastattempt"];
  status["canedit"] = true;
  TimelineDetailPage* page = openAssignment(13, "Lab 0: Setup");
  AssignmentSubmissionControls* controls = controlsOf(page);
  ASSERT_TRUE(controls);
  ASSERT_EQ(submittedLines(page), QStringList{QStringLiteral("• setup.png (40 KB)")});
  EXPECT_EQ(controls->uploadButton()->labelSource(), QStringLiteral("提交文件"));
  EXPECT_FALSE(controls->finalButton());
  EXPECT_TRUE(controls->findChild<ToneText*>(QStringLiteral("assignment-submitted-kept-note")));

  // A new file with the name of a handed-in one is refused at once.
  picker.nextOpenPaths = QStringList{fileOf(QStringLiteral("SETUP.png"))};
  click(controls->dropZone()->zone());
  ASSERT_TRUE(waitUntil([&] { return !shownToastText().isEmpty(); }));
  EXPECT_EQ(shownToastText(), QStringLiteral("存在同名文件，请先移除旧文件或重命名后添加。"));
  EXPECT_TRUE(page->state().pickedFiles().files().isEmpty());

  picker.nextOpenPaths = QStringList{fileOf(QStringLiteral("setup-v2.txt"), 2048)};
  click(controls->dropZone()->zone());
  ASSERT_TRUE(waitUntil([&] { return page->state().pickedFiles().files().size() == 1; }));
  settle();
  QPointer<AssignmentSubmissionControls> before(controls);
  click(controls->uploadButton());
  controls = afterReload(page, before);
  ASSERT_TRUE(controls);
  EXPECT_EQ(outcomes, QStringList{QStringLiteral("assignment_submitted")});
  EXPECT_EQ(shownToastText(), QStringLiteral("作业已提交"));
  EXPECT_EQ(submittedLines(page), (QStringList{QStringLiteral("• setup.png (40 KB)"), QStringLiteral("• setup-v2.txt (2.0 KB)")}));

  // Taking one off is a choice on the sheet: marked, kept again, marked, then saved without new files.
  EXPECT_FALSE(controls->uploadButton()->isEnabled());
  auto toggles = controls->findChildren<KitIconButton*>(QStringLiteral("assignment-submitted-file-toggle"));
  ASSERT_EQ(toggles.size(), 2);
  click(toggles[0]);
  settle();
  EXPECT_EQ(toggles[0]->tooltipSource(), QStringLiteral("保留此文件"));
  EXPECT_TRUE(controls->findChildren<ToneText*>(QStringLiteral("assignment-submitted-file-removed"))[0]->isVisibleTo(controls));
  EXPECT_TRUE(controls->uploadButton()->isEnabled());
  click(toggles[0]);
  settle();
  EXPECT_FALSE(controls->uploadButton()->isEnabled());
  click(toggles[0]);
  settle();
  before = controls;
  click(controls->uploadButton());
  controls = afterReload(page, before);
  ASSERT_TRUE(controls);
  EXPECT_EQ(submittedLines(page), QStringList{QStringLiteral("• setup-v2.txt (2.0 KB)")});
}

// The online text a student types lives in the page until the site has it: a failed save and a reopened
// sheet keep it, × asks before it goes, and a saved text is what the sheet and the status show next.
TEST_F(AssignmentSubmissionControlsTest, TypedOnlineTextSurvivesAFailedSaveAndAReopen) {
  enableOnlineText(11);
  TimelineDetailPage* page = openAssignment(11, "Lab 3: Loops");
  AssignmentSubmissionControls* controls = controlsOf(page);
  ASSERT_TRUE(controls && controls->onlineTextButton());
  auto* saved = page->findChild<ToneText*>(QStringLiteral("assignment-online-text-saved"));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->text(), QStringLiteral("暂无"));

  const auto openSheet = [&]() -> TextPromptSheet* {
    click(controls->onlineTextButton());
    waitUntil([&] {
      settle();
      return shownSheet() != nullptr;
    });
    return shownSheet();
  };
  const auto sheetGone = [&] {
    return waitUntil([&] {
      settle();
      return !shownSheet();
    });
  };
  // The site refuses the save (its word limit): nothing is stored, the text stays in the page.
  platform.setHandler(QStringLiteral("mod_assign_save_submission"), [](const testing::campus::FormFieldList&) -> CampusJson {
    throw testing::campus::FakeCoursePlatformError{"moodle_exception", "wordlimit",
                                                   "The word limit for this assignment is 3 words."};
  });
  TextPromptSheet* sheet = openSheet();
  ASSERT_TRUE(sheet);
  QTest::keyClicks(sheet->multiLineField(), QStringLiteral("A = LU where L is lower"));
  click(sheet->sheet()->action());
  ASSERT_TRUE(waitUntil([&] { return shownToastText().startsWith(QStringLiteral("提交失败：")); }, std::chrono::seconds(20)));
  EXPECT_EQ(shownToastText(), QStringLiteral("提交失败：The word limit for this assignment is 3 words."));
  ASSERT_TRUE(waitUntil([&] { return !page->state().state().savingOnlineText; }));
  settle();
  EXPECT_EQ(saved->text(), QStringLiteral("暂无"));

  sheet = openSheet();
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->text(), QStringLiteral("A = LU where L is lower"));
  // × over unsaved text asks; "取消" keeps the sheet, Escape asks again, "放弃" drops the text.
  click(sheet->sheet()->header()->closeButton());
  settle();
  QWidget* cancel = shownSoon(QStringLiteral("assignment-online-text-discard-cancel"));
  ASSERT_TRUE(cancel);
  click(cancel);
  // The question is over once its answer reached the sheet (it resumes from the event loop).
  ASSERT_TRUE(waitUntil([&] {
    settle();
    return !shown(QStringLiteral("assignment-online-text-discard-dialog")) && !Route::of(sheet)->property("asking").toBool();
  }));
  EXPECT_EQ(shownSheet(), sheet);
  QTest::keyClick(sheet->multiLineField(), Qt::Key_Escape);
  QWidget* drop = shownSoon(QStringLiteral("assignment-online-text-discard-accept"));
  ASSERT_TRUE(drop);
  click(drop);
  ASSERT_TRUE(sheetGone());
  sheet = openSheet();
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->text(), QString());
  // Nothing typed: × closes without a question.
  click(sheet->sheet()->header()->closeButton());
  ASSERT_TRUE(sheetGone());
  EXPECT_FALSE(shown(QStringLiteral("assignment-online-text-discard-dialog")));

  // A good save: the status shows the text and the sheet opens on it.
  platform.setHandler(QStringLiteral("mod_assign_save_submission"), nullptr);
  sheet = openSheet();
  ASSERT_TRUE(sheet);
  QTest::keyClicks(sheet->multiLineField(), QStringLiteral("A = LU"));
  QPointer<AssignmentSubmissionControls> before(controls);
  click(sheet->sheet()->action());
  controls = afterReload(page, before);
  ASSERT_TRUE(controls);
  EXPECT_EQ(outcomes, QStringList{QStringLiteral("assignment_draft_saved")});
  saved = page->findChild<ToneText*>(QStringLiteral("assignment-online-text-saved"));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->text(), QStringLiteral("A = LU"));
  sheet = openSheet();
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->text(), QStringLiteral("A = LU"));
  click(sheet->sheet()->header()->closeButton());
  ASSERT_TRUE(sheetGone());

  // A file save afterwards keeps the saved text and the draft's file.
  picker.nextOpenPaths = QStringList{fileOf(QStringLiteral("loops.c"))};
  click(controls->dropZone()->zone());
  ASSERT_TRUE(waitUntil([&] { return page->state().pickedFiles().files().size() == 1; }));
  settle();
  before = controls;
  click(controls->uploadButton());
  controls = afterReload(page, before);
  ASSERT_TRUE(controls);
  EXPECT_EQ(page->findChild<ToneText*>(QStringLiteral("assignment-online-text-saved"))->text(), QStringLiteral("A = LU"));
  EXPECT_EQ(submittedLines(page), (QStringList{QStringLiteral("• loops.zip (2.0 KB)"), QStringLiteral("• loops.c (64 B)")}));
}

// The page has an assistant's text to start from; without one the sheet opens on the submission's text.
TEST_F(AssignmentSubmissionControlsTest, TheSheetStartsFromThePagesTextElseTheSubmissions) {
  enableOnlineText(11);
  auto& plugins = platform.activityData()["submissionstatus"]["11"]["lastattempt"]["submission"]["plugins"];
  plugins.push_back({{"type", "onlinetext"}, {"name", "Online text"},
                     {"editorfields", CampusJson::array({{{"name", "onlinetext"}, {"text", "Saved on the site"}, {"format", 1}}})}});
  TimelineDetailPageState::Inputs inputs;
  inputs.item = testing::demoCourseActivity(81, 11, QStringLiteral("assign"), QStringLiteral("Lab 3: Loops"));
  inputs.initialOnlineText = QStringLiteral("Drafted by Kiwo");
  auto* page = new TimelineDetailPage(*controller, std::move(inputs), &picker);
  navigator->pushPage(page);
  ASSERT_TRUE(waitUntil([page] { return page->isVisible() && !page->state().state().loading; }));
  settle();
  click(controlsOf(page)->onlineTextButton());
  settle();
  auto* sheet = navigator->findChild<TextPromptSheet*>();
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->text(), QStringLiteral("Drafted by Kiwo"));
  navigator->pop();
  settle();
  navigator->pop();
  settle();

  TimelineDetailPage* plain = openAssignment(11, "Lab 3: Loops");
  click(controlsOf(plain)->onlineTextButton());
  settle();
  sheet = navigator->findChild<TextPromptSheet*>();
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->text(), QStringLiteral("Saved on the site"));
}

// An upload to a peer that never answers ends at its time limit, says so and gives the controls back.
TEST_F(AssignmentSubmissionControlsTest, AnUnansweredUploadEndsWithItsTimeLimitAndFreesTheControls) {
  headAfterSendLimit = std::chrono::milliseconds(800);
  controller = makeController();
  signIn();
  platform.activityData()["submissionstatus"]["13"]["lastattempt"]["canedit"] = true;
  platform.faults().add(QStringLiteral("POST /webservice/upload.php"), CoursePlatformFault::hang());
  TimelineDetailPage* page = openAssignment(13, "Lab 0: Setup");
  AssignmentSubmissionControls* controls = controlsOf(page);
  ASSERT_TRUE(controls);
  picker.nextOpenPaths = QStringList{fileOf(QStringLiteral("setup-v2.txt"), 4096)};
  click(controls->dropZone()->zone());
  ASSERT_TRUE(waitUntil([&] { return page->state().pickedFiles().files().size() == 1; }));
  settle();
  click(controls->uploadButton());
  EXPECT_TRUE(controls->uploadButton()->property("busy").toBool());
  ASSERT_TRUE(waitUntil([&] {
    settle();
    return !page->state().state().uploadingFiles;
  }, std::chrono::seconds(30)));
  EXPECT_EQ(shownToastText(), QStringLiteral("提交失败：文件上传请求超时，请稍后重试。"));
  EXPECT_FALSE(controls->uploadButton()->property("busy").toBool());
  EXPECT_TRUE(controls->uploadButton()->isEnabled());
  EXPECT_TRUE(controls->dropZone()->isZoneEnabled());
  EXPECT_EQ(page->state().pickedFiles().files().size(), 1);
  EXPECT_EQ(platform.requestCount(QStringLiteral("mod_assign_save_submission")), 0);
}

TEST_F(AssignmentSubmissionControlsTest, AfterASignOutOnlyTheOnlineTextStaysOnAndItsSaveFails) {
  TimelineDetailPage* page = openAssignment(13, "Lab 0: Setup");
  AssignmentSubmissionControls* controls = controlsOf(page);
  ASSERT_TRUE(controls);
  EXPECT_FALSE(controls->onlineTextButton());  // online text is off for this one
  navigator->pop();
  settle();

  // Lab 3 takes online text too here (set before the course's assignments are first read).
  enableOnlineText(11);
  page = openAssignment(11, "Lab 3: Loops");
  controls = controlsOf(page);
  ASSERT_TRUE(controls);
  ASSERT_TRUE(controls->onlineTextButton());
  EXPECT_EQ(controls->onlineTextButton()->labelSource(), QStringLiteral("保存在线文本草稿"));
  EXPECT_TRUE(controls->dropZone()->isZoneEnabled());

  controller->beginSignOut();
  controller->endSignOut();
  settle();
  EXPECT_TRUE(controls->onlineTextButton()->isEnabled());
  EXPECT_FALSE(controls->dropZone()->isZoneEnabled());
  picker.nextOpenPaths = QStringList{fileOf(QStringLiteral("late.txt"))};
  runTask(page->state().pickSubmissionFiles());
  EXPECT_TRUE(page->state().pickedFiles().files().isEmpty());
  EXPECT_FALSE(controls->uploadButton()->isEnabled());

  // A blank text sends nothing; a real one fails with the sign-in text.
  const int saves = platform.requestCount(QStringLiteral("mod_assign_save_submission"));
  for (const QString& typed : {QStringLiteral("   \n "), QStringLiteral("A = LU")}) {
    QCoro::Task<void> editing = controls->editOnlineText();
    settle();
    auto* sheet = navigator->findChild<TextPromptSheet*>();
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(sheet->multiLineField());
    sheet->multiLineField()->setPlainText(typed);
    sheet->submitTextPrompt();
    runTask(std::move(editing), std::chrono::seconds(20));
    settle();
  }
  EXPECT_EQ(platform.requestCount(QStringLiteral("mod_assign_save_submission")), saves);
  EXPECT_EQ(shownToastText(), QStringLiteral("提交失败：请先登录后提交作业。"));
  EXPECT_TRUE(outcomes.isEmpty());
}

TEST_F(AssignmentSubmissionControlsTest, Screenshots) {
  // The busy shot's stalled upload gives up soon, so it holds no connection for the later pages.
  headAfterSendLimit = std::chrono::milliseconds(1500);
  controller = makeController();
  signIn();
  const QString shots = QDir(qEnvironmentVariable("ZOTA_BUILD_DIR", QDir::currentPath())).filePath("screenshots");
  QDir().mkpath(shots);
  const QString a = fileOf(QStringLiteral("loops.c"), 3400);
  const QString b = fileOf(QStringLiteral("实验报告 第三周.pdf"), 524288);
  enableOnlineText(11);
  // Lab 3's draft holds a text saved earlier beside its file.
  platform.activityData()["submissionstatus"]["11"]["lastattempt"]["submission"]["plugins"].push_back(
      {{"type", "onlinetext"}, {"name", "Online text"},
       {"editorfields", CampusJson::array({{{"name", "onlinetext"},
                                            {"text", "循环不变式：每次迭代开始时，sum 等于前 i 项之和。"},
                                            {"format", 1}}})}});
  // Lab 0 open again with nothing handed in: the empty column.
  auto& setup = platform.activityData()["submissionstatus"]["13"]["lastattempt"];
  setup["canedit"] = true;
  setup["submission"]["plugins"][0]["fileareas"][0]["files"] = testing::campus::CampusJson::array();
  for (const bool english : {false, true}) {
    AppTextScope::instance()->setApplicationAppText(english ? AppText(AppLocale::fromTag(u"en")) : AppText::chinese());
    for (const bool dark : {false, true}) {
      applyApplicationTheme(dark ? darkThemeData() : lightThemeData());
      for (const int width : {1280, 600}) {
        navigator->resize(width, 900);
        const QString tail = QStringLiteral("-%1-%2-%3").arg(width).arg(dark ? "dark" : "light").arg(english ? "en" : "zh");
        const auto shoot = [&](const QString& name, QWidget* scrollTo = nullptr) {
          settle();
          if (scrollTo) {
            if (auto* area = navigator->findChild<QScrollArea*>(QStringLiteral("timeline-detail-list"))) {
              area->ensureWidgetVisible(scrollTo, 0, 40);
            }
            settle();
          }
          EXPECT_TRUE(navigator->grab().save(QDir(shots).filePath(name + tail + QStringLiteral(".png"))));
        };
        TimelineDetailPage* page = openAssignment(11, "Lab 3: Loops");
        AssignmentSubmissionControls* controls = controlsOf(page);
        shoot(QStringLiteral("submission-column-submitted-files"), controls->finalButton());
        shoot(QStringLiteral("submission-status-saved-text"), page->findChild<QWidget*>(QStringLiteral("assignment-status")));
        runTask(page->state().addDroppedSubmissionFiles({a, b}));
        shoot(QStringLiteral("submission-column-files-listed"), controls->finalButton());
        if (auto* toggle = controls->findChild<KitIconButton*>(QStringLiteral("assignment-submitted-file-toggle"))) {
          QTest::mouseClick(toggle, Qt::LeftButton, {}, toggle->rect().center());
        }
        shoot(QStringLiteral("submission-column-file-taken-off"), controls->finalButton());
        page->state().toggleSubmittedFileRemoval(page->state().state().detail->submissionFiles.at(0));
        QCoro::Task<void> asking = controls->confirmFinalSubmission();
        settle();
        if (auto* row = navigator->findChild<ZotaCheckRow*>(QStringLiteral("assignment-final-statement"))) {
          row->setChecked(true);
          emit row->changed(true);
        }
        shoot(QStringLiteral("submission-final-dialog"));
        if (auto* dialog = navigator->findChild<FinalSubmissionDialog*>()) {
          dialog->findChild<ZotaButton*>(QStringLiteral("assignment-final-cancel"))->click();
        }
        runTask(std::move(asking));
        platform.faults().add(QStringLiteral("POST /webservice/upload.php"), CoursePlatformFault::hang());
        const int uploads = platform.requestCount(QStringLiteral("POST /webservice/upload.php"));
        controls->uploadButton()->click();
        // Shot once the upload hangs, so the fault is still there for it.
        EXPECT_TRUE(waitUntil([&] {
          return platform.requestCount(QStringLiteral("POST /webservice/upload.php")) > uploads;
        }, std::chrono::seconds(20)));
        shoot(QStringLiteral("submission-column-busy"), controls->finalButton());
        navigator->pop();  // the stalled upload reports nothing
        settle();
        platform.faults().clear();

        TimelineDetailPage* empty = openAssignment(13, "Lab 0: Setup");
        shoot(QStringLiteral("submission-column-empty"), controlsOf(empty)->uploadButton());
        navigator->pop();
        settle();

        TimelineDetailPage* text = openAssignment(11, "Lab 3: Loops");
        QCoro::Task<void> editing = controlsOf(text)->editOnlineText();
        settle();
        shoot(QStringLiteral("submission-online-text-sheet-saved"));
        if (auto* sheet = navigator->findChild<TextPromptSheet*>()) {
          sheet->multiLineField()->setPlainText(QStringLiteral("设 A = LU，其中 L 为下三角矩阵，U 为上三角矩阵。"));
        }
        shoot(QStringLiteral("submission-online-text-sheet"));
        // × over the changed text asks first.
        if (auto* sheet = navigator->findChild<TextPromptSheet*>()) {
          QWidget* close = sheet->sheet()->header()->closeButton();
          QTest::mouseClick(close, Qt::LeftButton, {}, close->rect().center());
        }
        shoot(QStringLiteral("submission-online-text-discard"));
        if (QWidget* cancel = shown(QStringLiteral("assignment-online-text-discard-cancel"))) {
          QTest::mouseClick(cancel, Qt::LeftButton, {}, cancel->rect().center());
          settle();
        }
        if (auto* sheet = navigator->findChild<TextPromptSheet*>()) Route::of(sheet)->close(QVariant());
        runTask(std::move(editing));
        navigator->pop();
        settle();
      }
    }
  }
  EXPECT_TRUE(outcomes.isEmpty());
}

}  // namespace
}  // namespace zota
