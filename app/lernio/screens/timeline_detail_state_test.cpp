// The activity detail page's actions against the fake course platform over real HTTPS: loads, file
// additions, the three writes with their toasts and reloads, the pick on arrival and the session guard.
#include "app/lernio/screens/timeline_detail_state.h"

#include "app/lernio/screens/course_detail_page.h"
#include "app/lernio/screens/course_workspace.h"
#include "testing/school_session_fixture.h"
#include "app/ui/navigation/overlay.h"
#include "app/ui/notices/toast.h"
#include "plugins/file_selector/file_selector_service.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace zota {
namespace {

using testing::runTask;
using testing::waitUntil;
using testing::campus::CampusJson;
using testing::campus::CoursePlatformFault;

const QString kUpload = QStringLiteral("POST /webservice/upload.php");
const QString kSave = QStringLiteral("mod_assign_save_submission");

class PickingSelector : public plugins::FileSelectorService {
 public:
  std::optional<QStringList> nextFiles;
  int openCalls = 0;
  QCoro::Task<std::optional<QString>> getDirectoryPath(QString, QString) override { co_return std::nullopt; }
  QCoro::Task<std::optional<QString>> getSavePath(plugins::SaveDialogRequest) override { co_return std::nullopt; }
  QCoro::Task<std::optional<QStringList>> getOpenFilePaths(QString) override {
    ++openCalls;
    std::optional<QStringList> answer = nextFiles;
    co_return answer;
  }
};

class TimelineDetailStateTest : public testing::SchoolSessionFixture {
 protected:
  void SetUp() override {
    SchoolSessionFixture::SetUp();
    signIn();
    window.resize(800, 600);
    window.show();
  }

  // The demo assignment 11: drafts, file and online text submissions, the statement.
  static LernioActivityItem assignmentItem() {
    return testing::demoCourseActivity(7, 11, QStringLiteral("assign"), QStringLiteral(" Lab report "));
  }

  std::unique_ptr<TimelineDetailPageState> page(TimelineDetailPageState::Inputs inputs) {
    auto state = std::make_unique<TimelineDetailPageState>(*controller, std::move(inputs), &window, &picker);
    state->setPostFrameScheduler([this](std::function<void()> step) { postFrame.push_back(std::move(step)); });
    return state;
  }
  std::unique_ptr<TimelineDetailPageState> loadedPage() {
    TimelineDetailPageState::Inputs inputs;
    inputs.item = assignmentItem();
    inputs.onSubmissionOutcome = [this](const QString& event) { outcomes << event; };
    auto state = page(std::move(inputs));
    runTask(state->start());
    EXPECT_TRUE(state->state().detail) << state->state().errorText.value_or(QString()).toStdString();
    return state;
  }
  void runPostFrame() {
    std::vector<std::function<void()>> steps;
    steps.swap(postFrame);
    for (auto& step : steps) step();
  }

  QString fileOf(const QString& name, qint64 size = 10) {
    const QString path = folder.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(size, 'f'));
    return path;
  }
  QString shownToastText() const {
    const std::shared_ptr<ToastHandle> handle = activeToastOf(Overlay::rootOf(&window));
    return handle && handle->entry && !handle->removed ? handle->entry->message() : QString();
  }
  void clearToast() { hideToast(&window, true); }

  QWidget window;
  PickingSelector picker;
  QTemporaryDir folder;
  QStringList outcomes;
  std::vector<std::function<void()>> postFrame;
};

TEST_F(TimelineDetailStateTest, LoadsTheDetailAndShowsLoadFailures) {
  std::unique_ptr<TimelineDetailPageState> state = loadedPage();
  EXPECT_FALSE(state->state().loading);
  EXPECT_EQ(state->state().detail->type, TimelineDetailType::assignment);
  EXPECT_TRUE(state->canSubmitAssignment());
  EXPECT_EQ(state->title(), QStringLiteral("Lab report"));
  const int generation = state->state().generation;

  platform.setHandler(QStringLiteral("mod_assign_get_submission_status"), [](const testing::campus::FormFieldList&) -> CampusJson {
    throw testing::campus::FakeCoursePlatformError{"required_capability_exception", "nopermissions",
                                                   "Sorry, but you do not currently have permissions to do that."};
  });
  runTask(state->loadTimelineDetail());
  EXPECT_GT(state->state().generation, generation);
  EXPECT_FALSE(state->state().loading);
  ASSERT_TRUE(state->state().errorText);
  EXPECT_TRUE(state->state().errorText->contains(QStringLiteral("permissions")));
  EXPECT_TRUE(state->state().detail);  // kept, not shown while the error is

  // An initial detail is used as it stands, without a request.
  TimelineDetailPageState::Inputs inputs;
  inputs.item = assignmentItem();
  inputs.initialDetail = state->state().detail;
  const int calls = platform.requestCount(QStringLiteral("mod_assign_get_submission_status"));
  auto given = page(std::move(inputs));
  runTask(given->start());
  EXPECT_FALSE(given->state().loading);
  EXPECT_EQ(platform.requestCount(QStringLiteral("mod_assign_get_submission_status")), calls);
}

TEST_F(TimelineDetailStateTest, TransportFaultsEndTheLoadWithTheClientsText) {
  using Fault = testing::campus::CoursePlatformFault;
  struct Case {
    const char* name;
    Fault::Kind kind;
  };
  const Case cases[] = {
      {"connection dropped mid-answer", Fault::Kind::dropConnection},
      {"server unavailable", Fault::Kind::status},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fault fault = Fault::of(c.kind);
    if (c.kind == Fault::Kind::status) fault.status = 503;
    platform.faults().add(QStringLiteral("mod_assign_get_assignments"), fault, 5);
    TimelineDetailPageState::Inputs inputs;
    inputs.item = assignmentItem();
    auto state = page(std::move(inputs));
    // The client's retries sleep on the fixture's clock, which is moved over them.
    std::exception_ptr failure;
    runWithClock([](TimelineDetailPageState* loading) -> QCoro::Task<int> {
      co_await loading->start();
      co_return 0;
    }(state.get()), failure);
    EXPECT_FALSE(failure);
    EXPECT_FALSE(state->state().loading);
    EXPECT_FALSE(state->state().detail);
    // The client's own text of the failure: never an empty page that looks loaded.
    EXPECT_TRUE(state->state().errorText.value_or(QString()).contains(QStringLiteral("mod_assign_get_assignments")))
        << state->state().errorText.value_or(QString()).toStdString();
    platform.faults().clear();
  }
}

// The course page and the activity detail page: whatever a load fails with, its loading flag ends in one
// rebuild with a text on screen, the site's own where it gave one, else the page's general one.
TEST_F(TimelineDetailStateTest, AFailedLoadClearsTheLoadingFlagOfBothPages) {
  enum class Page { activity, course };
  const auto siteError = [](const testing::campus::FormFieldList&) -> CampusJson {
    throw testing::campus::FakeCoursePlatformError{"required_capability_exception", "nopermissions",
                                                   "Sorry, but you do not currently have permissions to do that."};
  };
  struct Case {
    const char* name;
    Page page;
    QString function;  // empty: the session goes before the load
    testing::campus::FakeCoursePlatform::FunctionHandler handler;
    QString text;  // the error text shown, or the part of it that must be there
  };
  const std::vector<Case> cases = {
      {"activity: the site refuses", Page::activity, QStringLiteral("mod_assign_get_submission_status"), siteError,
       QStringLiteral("permissions")},
      {"activity: an answer the page cannot read", Page::activity, QStringLiteral("mod_assign_get_submission_status"),
       [](const testing::campus::FormFieldList&) -> CampusJson {
         return {{"lastattempt", {{"submission", {{"status", "new"}, {"plugins", {{{"type", 7}}}}}}}}};
       },
       QStringLiteral("详情加载失败，请稍后重试。")},
      {"course: the site refuses", Page::course, QStringLiteral("core_course_get_contents"), siteError,
       QStringLiteral("permissions")},
      {"course: no session to load with", Page::course, {}, {}, QStringLiteral("课程内容加载失败，请稍后重试。")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.function.isEmpty()) platform.setHandler(c.function, c.handler);
    if (c.page == Page::activity) {
      TimelineDetailPageState::Inputs inputs;
      inputs.item = assignmentItem();
      auto state = page(std::move(inputs));
      int rebuilds = 0;
      QObject::connect(state.get(), &TimelineDetailPageState::changed, [&] { ++rebuilds; });
      runTask(state->start());
      EXPECT_FALSE(state->state().loading);
      EXPECT_EQ(rebuilds, 2);  // loading on, then off with the error
      EXPECT_TRUE(state->state().errorText.value_or(QString()).contains(c.text))
          << state->state().errorText.value_or(QString()).toStdString();
    } else {
      CourseDetailPage::Options options;
      if (!c.function.isEmpty()) options.controller = controller.get();
      options.course.id = 7;
      options.course.fullName = QStringLiteral("程序设计基础");
      CourseDetailPage course(std::move(options));
      ASSERT_TRUE(waitUntil([&] { return !course.isLoading(); }));
      EXPECT_FALSE(course.workspace()->inputs().loading);
      EXPECT_TRUE(course.workspace()->inputs().errorText.value_or(QString()).contains(c.text))
          << course.workspace()->inputs().errorText.value_or(QString()).toStdString();
    }
    if (!c.function.isEmpty()) platform.setHandler(c.function, {});
  }
}

TEST_F(TimelineDetailStateTest, FileAdditionsFollowThePanelRules) {
  std::unique_ptr<TimelineDetailPageState> state = loadedPage();
  const QString a = fileOf(QStringLiteral("a.pdf"));
  const QString otherA = QDir(folder.path()).filePath(QStringLiteral("sub"));
  QDir().mkpath(otherA);
  const QString upperA = QDir(otherA).filePath(QStringLiteral("A.PDF"));
  QFile(upperA).open(QIODevice::WriteOnly);

  // The same path twice: once, silently.
  picker.nextFiles = QStringList{a, a};
  runTask(state->pickSubmissionFiles());
  ASSERT_EQ(state->pickedFiles().files().size(), 1);
  EXPECT_EQ(state->pickedFiles().files()[0].fileName, QStringLiteral("a.pdf"));
  EXPECT_EQ(shownToastText(), QString());
  EXPECT_FALSE(state->state().addingFiles);

  struct Case {
    const char* name;
    QStringList dropped;
    QString toast;
  };
  const Case cases[] = {
      {"the same name in another case", {upperA}, QStringLiteral("存在同名文件，请先移除旧文件或重命名后添加。")},
      {"a folder among files", {fileOf(QStringLiteral("b.pdf")), otherA}, QStringLiteral("请添加文件，不支持文件夹或快捷方式。")},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    clearToast();
    runTask(state->addDroppedSubmissionFiles(row.dropped));
    EXPECT_EQ(state->pickedFiles().files().size(), 1);
    EXPECT_EQ(shownToastText(), row.toast);
  }

  // A cancelled picker adds nothing and says nothing.
  clearToast();
  picker.nextFiles.reset();
  runTask(state->pickSubmissionFiles());
  EXPECT_EQ(state->pickedFiles().files().size(), 1);
  EXPECT_EQ(shownToastText(), QString());

  // A reload empties the panel.
  runTask(state->loadTimelineDetail());
  EXPECT_TRUE(state->pickedFiles().files().isEmpty());
}

TEST_F(TimelineDetailStateTest, APickDroppedWhenTheSessionMovesAndFileActionsStayOff) {
  std::unique_ptr<TimelineDetailPageState> state = loadedPage();
  picker.nextFiles = QStringList{fileOf(QStringLiteral("a.pdf"))};
  runTask(state->pickSubmissionFiles());
  ASSERT_EQ(state->pickedFiles().files().size(), 1);

  controller->beginSignOut();
  EXPECT_TRUE(state->pickedFiles().files().isEmpty());
  EXPECT_FALSE(state->canSubmitAssignment());
  const int opened = picker.openCalls;
  runTask(state->pickSubmissionFiles());
  EXPECT_EQ(picker.openCalls, opened);

  // The online text still goes to the controller, which refuses it.
  runTask(state->saveOnlineText(QStringLiteral(" my answer ")));
  EXPECT_EQ(shownToastText(), QStringLiteral("提交失败：请先登录后提交作业。"));
  EXPECT_FALSE(state->state().savingOnlineText);
  EXPECT_TRUE(outcomes.isEmpty());
}

TEST_F(TimelineDetailStateTest, WritesReportTheirOutcomeToastAndReload) {
  std::unique_ptr<TimelineDetailPageState> state = loadedPage();
  picker.nextFiles = QStringList{fileOf(QStringLiteral("a.pdf"))};
  runTask(state->pickSubmissionFiles());

  // A failed upload keeps the files.
  platform.faults().add(kUpload, CoursePlatformFault::httpStatus(413));
  runTask(state->submitPanelFiles());
  EXPECT_EQ(shownToastText(), QStringLiteral("提交失败：文件上传失败（HTTP 413）。"));
  EXPECT_EQ(state->pickedFiles().files().size(), 1);
  EXPECT_FALSE(state->state().uploadingFiles);
  EXPECT_TRUE(outcomes.isEmpty());

  const int generation = state->state().generation;
  QCoro::Task<void> uploading = state->submitPanelFiles();
  EXPECT_TRUE(state->state().uploadingFiles);
  EXPECT_FALSE(state->canSubmitAssignment());
  runTask(std::move(uploading));
  EXPECT_EQ(outcomes, QStringList{QStringLiteral("assignment_draft_saved")});
  EXPECT_EQ(shownToastText(), QStringLiteral("草稿已保存，尚未最终提交"));
  EXPECT_GT(state->state().generation, generation);  // reloaded
  EXPECT_TRUE(state->pickedFiles().files().isEmpty());
  EXPECT_FALSE(state->state().uploadingFiles);
  EXPECT_EQ(state->state().detail->submissionStatus, QStringLiteral("draft"));

  // A blank online text is not sent.
  const int saves = platform.requestCount(kSave);
  runTask(state->saveOnlineText(QStringLiteral("   ")));
  EXPECT_EQ(platform.requestCount(kSave), saves);

  // The final submission without the statement: the site's refusal under its own prefix.
  runTask(state->finalizeSubmission(false));
  EXPECT_EQ(shownToastText(), QStringLiteral("最终提交失败：最终提交前必须接受学校显示的作业提交声明。"));
  runTask(state->finalizeSubmission(true));
  EXPECT_EQ(outcomes.last(), QStringLiteral("assignment_submitted"));
  EXPECT_EQ(shownToastText(), QStringLiteral("作业已提交"));
  EXPECT_FALSE(state->state().submittingFinal);
}

TEST_F(TimelineDetailStateTest, AWriteEndingAfterThePageClosedReportsNothing) {
  std::unique_ptr<TimelineDetailPageState> state = loadedPage();
  picker.nextFiles = QStringList{fileOf(QStringLiteral("a.pdf"))};
  runTask(state->pickSubmissionFiles());
  QCoro::Task<void> uploading = state->submitPanelFiles();
  state->unmount();
  runTask(std::move(uploading));
  EXPECT_EQ(platform.requestCount(kSave), 1);  // done on the site
  EXPECT_TRUE(outcomes.isEmpty());
  EXPECT_EQ(shownToastText(), QString());

  // The state itself may go while a write runs.
  auto other = loadedPage();
  picker.nextFiles = QStringList{fileOf(QStringLiteral("b.pdf"))};
  runTask(other->pickSubmissionFiles());
  QCoro::Task<void> again = other->submitPanelFiles();
  other.reset();
  runTask(std::move(again));
  EXPECT_EQ(platform.requestCount(kSave), 2);
  EXPECT_TRUE(outcomes.isEmpty());
}

TEST_F(TimelineDetailStateTest, ThePickerOpensOnceOnArrivalWhereFilesAreTaken) {
  TimelineDetailPageState::Inputs inputs;
  inputs.item = assignmentItem();
  inputs.openFilePickerOnLoad = true;
  auto state = page(inputs);
  EXPECT_TRUE(state->state().pendingAutoPick);
  picker.nextFiles = QStringList{fileOf(QStringLiteral("a.pdf"))};
  runTask(state->start());
  EXPECT_EQ(picker.openCalls, 0);  // after the next frame
  runPostFrame();
  runTask(state->pickFilesOnArrival());  // already consumed: nothing
  EXPECT_TRUE(waitUntil([&] { return !state->state().addingFiles; }));
  EXPECT_EQ(picker.openCalls, 1);
  EXPECT_EQ(state->pickedFiles().files().size(), 1);
  runTask(state->loadTimelineDetail());
  runPostFrame();
  EXPECT_EQ(picker.openCalls, 1);

  // Prepared files: no pick. A forum: the toast instead of the picker.
  inputs.initialFiles = {PickedUploadFile{QStringLiteral("x.txt"), std::nullopt, QByteArray("x")}};
  EXPECT_FALSE(page(inputs)->state().pendingAutoPick);
  TimelineDetailPageState::Inputs forum;
  forum.item = assignmentItem();
  forum.item.activityKind = forum.item.moduleName = QStringLiteral("forum");
  forum.item.instance = 1;
  forum.openFilePickerOnLoad = true;
  auto forumPage = page(forum);
  runTask(forumPage->start());
  runPostFrame();
  EXPECT_EQ(picker.openCalls, 1);
  EXPECT_EQ(shownToastText(), QStringLiteral("该作业当前不支持文件提交。"));
}

TEST_F(TimelineDetailStateTest, CopiesTheMediasiteLink) {
  TimelineDetailPageState::Inputs inputs;
  inputs.item = assignmentItem();
  LernioActivityDetail detail;
  detail.type = TimelineDetailType::mediasite;
  detail.mediasiteUrl = QStringLiteral("https://media.example.edu/play/1");
  inputs.initialDetail = detail;
  auto state = page(inputs);
  runTask(state->start());
  state->copyMediasiteLink();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), detail.mediasiteUrl);
  EXPECT_EQ(shownToastText(), QStringLiteral("Mediasite 链接已复制"));
}

}  // namespace
}  // namespace zota
