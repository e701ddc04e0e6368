#include "app/community/teacher/teacher_reviews_section.h"

#include "app/community/teacher/teacher_review_editor.h"
#include "app/schedule/model/timetable_snapshot.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/notices/status_notice.h"
#include "app/ui/text/translated_text.h"
#include "app/ui/notices/toast.h"

#include "app/accounts/qx/qx_test_support.h"
#include "app/base/app_lifecycle.h"
#include "app/ui/kit/zota_button.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_theme.h"
#include "testing/campus/fake_community_service.h"
#include "testing/wait_until.h"

#include <QApplication>
#include <QBoxLayout>
#include <QDir>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace zota {
namespace {

using testing::FakeResponse;
using testing::waitUntil;

// 沈伟 of the sandbox: 120 reviews, one hidden, one without style choices; 江秀英: none.
const QString kBusyTeacher = QStringLiteral("tchr_fb094fb27fa31e480dbca5bc1a97d46ec94f28dd");
const QString kQuietTeacher = QStringLiteral("tchr_c5924e5d2169b0ad19f1bb55e950642e0716e04e");
const QString kReviewsPath = QStringLiteral("/v2/directory/public/teachers/%1/reviews");

class ManualLifecycle final : public AppLifecycleSource {
 public:
  AppLifecycleState state() const override { return state_; }
  void move(AppLifecycleState state) {
    state_ = state;
    emit stateChanged(state);
  }

 private:
  AppLifecycleState state_ = AppLifecycleState::resumed;
};

// The section as the person page holds it: on a page of a navigator in a window, so the editor opens as a
// dialog on a wide window and as a sheet on a narrow one.
struct SectionWindow {
  SectionWindow(std::unique_ptr<TeacherReviewsSection> opened, int width) {
    window.resize(width, 860);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    navigator = new Navigator;
    layout->addWidget(navigator);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setWidget(opened.release());
    navigator->pushPage(scroll);
    window.show();
    EXPECT_TRUE(waitUntil([&] { return !shown()->state()->isLoading(); }));
    QApplication::processEvents();
  }
  TeacherReviewsSection* shown() const { return window.findChild<TeacherReviewsSection*>(); }
  TeacherReviewEditor* editor() const { return window.findChild<TeacherReviewEditor*>(); }
  QString toast(ZotaToastKind kind) const {
    for (auto* view : window.findChildren<ToastView*>(QStringLiteral("zota-notice"))) {
      if (!view->isHidden() && !view->isDismissing() && view->kind() == kind) return view->message();
    }
    return QString();
  }
  QWidget window;
  Navigator* navigator;
};

class TeacherReviewsSectionTest : public testing::QxServiceFixture {
 protected:
  void SetUp() override {
    QxServiceFixture::SetUp();
    community_ = std::make_unique<testing::campus::FakeCommunityService>(qx_, QStringLiteral(ZOTA_SOURCE_DIR "/sandbox/data/back_end"));
    community_->mount(server_);
    // The shipped references (none) unless a test writes its own.
    QDir().mkpath(QDir(assets_.path()).filePath(QStringLiteral("server/app/data")));
    QFile::copy(QStringLiteral(ZOTA_SOURCE_DIR "/assets/") + kTeacherReviewReferencesAssetPath,
                QDir(assets_.path()).filePath(kTeacherReviewReferencesAssetPath));
  }
  void TearDown() override {
    applyApplicationTheme(lightThemeData());
  }

  TeacherReviewsServices services() {
    TeacherReviewsServices services;
    services.storage = &storage_;
    services.qx = service_.get();
    services.client.client = createHttpClient(6, testing::testTlsConfiguration());
    services.client.baseUrl = server_.baseUrl().toString();
    services.client.sleeper = &sleeper_;
    services.client.qx = service_.get();
    services.policy.baseUrl = server_.baseUrl().toString();
    services.policy.tlsContext = testing::testTlsConfiguration();
    services.assetsFolder = assets_.path();
    return services;
  }

  std::unique_ptr<TeacherReviewsSection> create(const QString& key, std::optional<QString> account,
                                                std::shared_ptr<const TimetableSnapshot> timetable = nullptr) {
    DirectoryPerson teacher;
    teacher.name = QStringLiteral("沈伟");
    teacher.review_key = key;
    return std::make_unique<TeacherReviewsSection>(services(), teacher, account, std::move(timetable), &lifecycle_);
  }

  std::unique_ptr<TeacherReviewsSection> open(const QString& key, std::optional<QString> account = std::nullopt,
                                              int width = 720,
                                              std::shared_ptr<const TimetableSnapshot> timetable = nullptr) {
    auto section = create(key, std::move(account), std::move(timetable));
    if (scroll_) scroll_->takeWidget();
    scroll_ = std::make_unique<QScrollArea>();
    scroll_->setWidgetResizable(true);
    scroll_->resize(width, 900);
    scroll_->setWidget(section.get());
    scroll_->show();
    EXPECT_TRUE(waitUntil([&] { return !section->state()->isLoading(); }));
    return section;
  }

  // Bob bound to his QX account: the editor opens for him without the account page.
  void bindBob() {
    service_->setQxCurrentAccount(bob());
    bind();
  }
  static TeacherReviewEditor* openEditor(SectionWindow& shell) {
    shell.shown()->openTeacherReviewEditor();
    EXPECT_TRUE(waitUntil([&] { return shell.editor() != nullptr; }));
    return shell.editor();
  }

  // Bob's section of the teacher in a window of the width, with his editor open.
  std::unique_ptr<SectionWindow> editorWindow(const QString& key, int width) {
    bindBob();
    auto shell = std::make_unique<SectionWindow>(create(key, bob()), width);
    openEditor(*shell);
    return shell;
  }

  int listRequests(const QString& key) { return int(server_.requestsTo(kReviewsPath.arg(key)).size()); }

  static void shoot(QWidget* widget, const QString& name) {
    QTest::qWait(60);
    QApplication::processEvents();
    const QString shots = QDir(QStringLiteral(ZOTA_BUILD_DIR)).filePath(QStringLiteral("screenshots"));
    QDir().mkpath(shots);
    QPixmap picture(widget->size());
    picture.fill(appThemeTokensOf(widget).background);
    widget->render(&picture);
    EXPECT_TRUE(picture.save(QDir(shots).filePath(name + QStringLiteral(".png"))));
  }

  testing::RecordingSleeper sleeper_;
  std::unique_ptr<testing::campus::FakeCommunityService> community_;
  ManualLifecycle lifecycle_;
  QTemporaryDir assets_;
  std::unique_ptr<QScrollArea> scroll_;
};

template <typename T = QWidget>
T* child(QWidget* root, const QString& name) {
  return root->findChild<T*>(name);
}

TEST(TeacherReviewsSectionRules, HeaderAndEmptyStateActions) {
  struct Header {
    bool own, loading, failed;
    qint64 count;
    bool shown;
  };
  for (const Header& row : {Header{false, true, false, 0, true}, Header{false, false, true, 0, true},
                            Header{false, false, false, 1, true}, Header{false, false, false, 0, false},
                            Header{true, true, true, 5, false}}) {
    EXPECT_EQ(teacherReviewHeaderActionShown(row.own, row.loading, row.failed, row.count), row.shown)
        << row.own << row.loading << row.failed << row.count;
  }
  using A = TeacherReviewEmptyAction;
  struct Empty {
    bool filter, notSuspended;
    A action;
  };
  for (const Empty& row : {Empty{false, true, A::review}, Empty{false, false, A::none}, Empty{true, true, A::showAll},
                           Empty{true, false, A::showAll}}) {
    EXPECT_EQ(teacherReviewEmptyActionFor(row.filter, row.notSuspended), row.action) << row.filter << row.notSuspended;
  }
}

// A suspended user: the banner with the end in the mail date form, the heading's "评价" disabled, and the
// empty state without an action unless the filter is on.
TEST_F(TeacherReviewsSectionTest, ASuspendedUserSeesTheBannerAndNoWayToWrite) {
  bindBob();
  const QString mine = QStringLiteral("/v2/teacher-reviews/%1/mine");
  const FakeResponse suspended = testing::campus::jsonAnswer(
      {{"review", nullptr}, {"suspended_until", "2027-01-15T10:00:00Z"}, {"can_review", false}});
  for (const QString& key : {kBusyTeacher, kQuietTeacher}) community_->queueAnswer(mine.arg(key), suspended);
  auto busy = open(kBusyTeacher, bob());
  ASSERT_FALSE(busy->state()->notSuspended());
  auto* banner = child(busy.get(), QStringLiteral("teacher-review-suspended"));
  ASSERT_TRUE(banner);
  const Instant end = parseIsoInstantExtended(QStringLiteral("2027-01-15T10:00:00Z"));
  // Campus time, whatever the machine's zone.
  const QString local = QStringLiteral("2027年1月15日 18:00");
  EXPECT_EQ(teacherReviewSuspensionEnd(AppText::chinese(), end), local);
  ASSERT_TRUE(qobject_cast<StatusNotice*>(banner));
  EXPECT_EQ(qobject_cast<StatusNotice*>(banner)->text()->sourceText(), QStringLiteral("评价功能暂停至 ") + local);
  auto* heading = child<ZotaButton>(busy.get(), QStringLiteral("teacher-review-edit-action"));
  ASSERT_TRUE(heading);
  EXPECT_FALSE(heading->isEnabled());
  auto quiet = open(kQuietTeacher, bob());
  ASSERT_TRUE(child(quiet.get(), QStringLiteral("teacher-review-empty")));
  EXPECT_FALSE(child(quiet.get(), QStringLiteral("teacher-review-empty-action")));
  EXPECT_FALSE(child(quiet.get(), QStringLiteral("teacher-review-edit-action")));
  shoot(scroll_.get(), QStringLiteral("teacher-reviews-suspended-empty"));
}

TEST_F(TeacherReviewsSectionTest, SummaryFeedAndPagesOfFiftyUpTo120) {
  auto section = open(kBusyTeacher);
  TeacherReviewsSectionState* state = section->state();
  ASSERT_FALSE(state->errorText()) << state->errorText()->toStdString();
  EXPECT_TRUE(section->isVisible());
  EXPECT_TRUE(child(section.get(), QStringLiteral("teacher-review-summary")));
  EXPECT_TRUE(child(section.get(), QStringLiteral("teacher-style-distribution-requirements")));
  EXPECT_TRUE(child(section.get(), QStringLiteral("teacher-review-course-filter")));
  EXPECT_TRUE(child(section.get(), QStringLiteral("teacher-review-feed")));
  EXPECT_TRUE(child(section.get(), QStringLiteral("teacher-review-rev-sw-005")));
  EXPECT_FALSE(child(section.get(), QStringLiteral("teacher-review-mine")));
  EXPECT_EQ(state->page()->items.size(), 50);
  for (const qsizetype expected : {100, 120}) {
    auto* more = child<ZotaButton>(section.get(), QStringLiteral("teacher-review-load-more"));
    ASSERT_TRUE(more) << expected;
    EXPECT_EQ(more->height(), 48);
    more->click();
    EXPECT_TRUE(state->isLoadingMore());
    ASSERT_TRUE(waitUntil([&] { return !state->isLoadingMore(); }));
    EXPECT_EQ(state->page()->items.size(), expected);
  }
  QApplication::processEvents();
  EXPECT_FALSE(child(section.get(), QStringLiteral("teacher-review-load-more")));
  QSet<QString> ids;
  for (const TeacherReview& review : state->page()->items) ids.insert(review.id);
  EXPECT_EQ(ids.size(), 120);
}

// The references block over the asset as written: one reference starts expanded, two collapsed; the
// schedule-match filter keeps only those whose course is in the user's timetable; a malformed file
// shows the warning while the reviews still show.
TEST_F(TeacherReviewsSectionTest, ReferencesBlockAndAMalformedAsset) {
  const auto reference = [](const char* id, const char* scope, const char* code, const char* name) {
    const bool teacher = QLatin1String(scope) == QLatin1String("teacher");
    return QStringLiteral(R"({"scope": "%1", "id": "%2", "teacher_keys": [%3], "course_codes": ["%4"],
                             "course_names": ["%5"], "source_label": "往届课程群", "summary": "节奏适中。"})")
        .arg(QLatin1String(scope), QLatin1String(id), teacher ? QLatin1Char('"') + kBusyTeacher + QLatin1Char('"') : QString(),
             QLatin1String(code), QString::fromUtf8(name));
  };
  const auto file = [](const QStringList& references) {
    return QStringLiteral(R"({"schema_version": 1, "references": [%1]})").arg(references.join(QLatin1Char(',')));
  };
  auto timetable = std::make_shared<TimetableSnapshot>();
  timetable->selectedSemesterId = QStringLiteral("2026-27-A");
  TimetableCourse course;
  course.code = QStringLiteral("CS2040");
  course.name = QStringLiteral("数据结构");
  course.teacher = QStringLiteral("沈伟；李四");
  timetable->courses = {course};
  struct Row {
    QString asset;
    bool filter;
    QStringList shown;
    bool expanded;
    bool warning;
  };
  const std::vector<Row> rows = {
      {file({reference("t-ds", "teacher", "CS2040", "数据结构")}), false, {"t-ds"}, true, false},
      {file({reference("t-ds", "teacher", "CS2040", "数据结构"), reference("t-calc", "teacher", "MATH1001", "微积分")}),
       false, {"t-ds", "t-calc"}, false, false},
      {file({reference("t-ds", "teacher", "CS2040", "数据结构"), reference("t-calc", "teacher", "MATH1001", "微积分"),
             reference("c-ds", "course", "CS2040", "数据结构"), reference("c-os", "course", "COMP3003", "操作系统")}),
       true, {"t-ds", "c-ds"}, false, false},
      {QStringLiteral(R"({"schema_version": 1, "references": [{"scope": "teacher", "id": "x"}]})"), false, {}, false, true},
      {QStringLiteral("{"), false, {}, false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.asset.left(80).toStdString());
    QFile asset(QDir(assets_.path()).filePath(kTeacherReviewReferencesAssetPath));
    ASSERT_TRUE(asset.open(QIODevice::WriteOnly | QIODevice::Truncate));
    asset.write(row.asset.toUtf8());
    asset.close();
    auto section = open(kBusyTeacher, std::nullopt, 720, timetable);
    if (row.filter) {
      section->state()->changeTeacherReviewFilter(true);
      ASSERT_TRUE(waitUntil([&] { return !section->state()->isLoading(); }));
    }
    ASSERT_TRUE(waitUntil([&] {
      return row.warning ? section->state()->referencesErrorText().has_value()
                         : section->state()->shownReferences().size() == row.shown.size();
    }));
    QApplication::processEvents();
    QStringList ids;
    for (auto* tile : section->findChildren<ExpandableTile*>()) {
      ids << tile->objectName().mid(QStringLiteral("teacher-review-reference-").size());
      EXPECT_EQ(tile->isExpanded(), row.expanded) << tile->objectName().toStdString();
    }
    EXPECT_EQ(ids, row.shown);
    EXPECT_EQ(bool(child(section.get(), QStringLiteral("teacher-review-historical-references"))), !row.shown.isEmpty());
    EXPECT_EQ(section->state()->referencesErrorText().has_value(), row.warning);
    EXPECT_TRUE(child(section.get(), QStringLiteral("teacher-review-feed"))) << "the reviews show whatever the file says";
    EXPECT_FALSE(section->state()->errorText());
  }
}

TEST_F(TeacherReviewsSectionTest, ClosedPolicyDrawsNothingAndAsksForNoReviews) {
  community_->setPolicy(QStringLiteral("teacher:") + kBusyTeacher,
                        {{"level", 1}, {"revision", 2}, {"read_comments", false}, {"read_ratings", false},
                         {"write_comments", false}, {"write_ratings", false}, {"react", false}});
  auto section = open(kBusyTeacher);
  EXPECT_TRUE(section->state()->isHidden());
  EXPECT_FALSE(section->isVisible());
  EXPECT_EQ(listRequests(kBusyTeacher), 0);
}

TEST_F(TeacherReviewsSectionTest, EmptyTeacherAndTheFilterActions) {
  auto section = open(kQuietTeacher);
  EXPECT_FALSE(child(section.get(), QStringLiteral("teacher-review-summary")));
  EXPECT_FALSE(child(section.get(), QStringLiteral("teacher-review-course-filter")));
  ASSERT_TRUE(child(section.get(), QStringLiteral("teacher-review-empty")));
  auto* review = child<ZotaButton>(section.get(), QStringLiteral("teacher-review-empty-action"));
  ASSERT_TRUE(review);
  EXPECT_EQ(review->labelSource(), QStringLiteral("评价"));
  // With no reviews the empty state carries the action, not the heading.
  EXPECT_FALSE(child(section.get(), QStringLiteral("teacher-review-edit-action")));
  section->state()->changeTeacherReviewFilter(true);
  ASSERT_TRUE(waitUntil([&] { return !section->state()->isLoading(); }));
  QApplication::processEvents();
  // The filter stays while it is on, so it can be turned off again.
  EXPECT_TRUE(child(section.get(), QStringLiteral("teacher-review-course-filter")));
  auto* all = child<ZotaButton>(section.get(), QStringLiteral("teacher-review-empty-action"));
  ASSERT_TRUE(all);
  EXPECT_EQ(all->labelSource(), QStringLiteral("查看全部"));
  all->click();
  ASSERT_TRUE(waitUntil([&] { return !section->state()->isLoading(); }));
  EXPECT_FALSE(section->state()->courseLinkedOnly());
  EXPECT_EQ(listRequests(kQuietTeacher), 3);
}

TEST_F(TeacherReviewsSectionTest, AFurtherPageAnsweredAfterAReloadIsDropped) {
  auto section = open(kBusyTeacher);
  TeacherReviewsSectionState* state = section->state();
  state->loadMoreTeacherReviews();
  state->loadTeacherReviews();
  ASSERT_TRUE(waitUntil([&] { return !state->isLoadingMore() && !state->isLoading(); }));
  QTest::qWait(50);
  EXPECT_EQ(state->page()->items.size(), 50);
}

TEST_F(TeacherReviewsSectionTest, PollsOnlyInTheForegroundAndReloadsOnResume) {
  auto section = open(kBusyTeacher);
  EXPECT_TRUE(section->start()->isPolling());
  const int before = listRequests(kBusyTeacher);
  lifecycle_.move(AppLifecycleState::paused);
  EXPECT_FALSE(section->start()->isPolling());
  lifecycle_.move(AppLifecycleState::resumed);
  EXPECT_TRUE(section->start()->isPolling());
  ASSERT_TRUE(waitUntil([&] { return listRequests(kBusyTeacher) == before + 1 && !section->state()->isLoading(); }));
  // A tick while a load runs sends nothing more.
  section->state()->loadTeacherReviews();
  section->start()->poll();
  ASSERT_TRUE(waitUntil([&] { return !section->state()->isLoading(); }));
  EXPECT_EQ(listRequests(kBusyTeacher), before + 2);
}

TEST_F(TeacherReviewsSectionTest, TheOwnReviewComesFirstOnce) {
  bindBob();
  {
    TeacherReviewClient writer(storage_, services().client);
    TeacherReviewInput input;
    input.styleDimensions = {{TeacherStyleDimension::teaching, 3}};
    input.comment = QStringLiteral("板书清楚，例题讲得透。");
    testing::runTask(writer.saveTeacherReview(bob(), kBusyTeacher, input));
    writer.dispose();
  }
  auto section = open(kBusyTeacher, bob());
  ASSERT_TRUE(section->state()->mine() && section->state()->mine()->review);
  EXPECT_TRUE(child(section.get(), QStringLiteral("teacher-review-mine")));
  const QString ownId = section->state()->mine()->review->id;
  for (const TeacherReview& review : section->state()->publicItems()) EXPECT_NE(review.id, ownId);
}

QString savePath(const QString& key) { return QStringLiteral("/v2/teacher-reviews/") + key; }

TEST_F(TeacherReviewsSectionTest, SavesFromTheSheetKeepTheInputOnAConflictOrASuspension) {
  const std::unique_ptr<SectionWindow> opened = editorWindow(kQuietTeacher, 1280);
  SectionWindow& shell = *opened;
  TeacherReviewsSection* section = shell.shown();
  TeacherReviewEditor* editor = shell.editor();
  ASSERT_TRUE(editor);
  EXPECT_TRUE(shell.window.findChild<QWidget*>(QStringLiteral("teacher-review-editor-modal")));
  editor->state()->choose(TeacherStyleDimension::pace, 2);
  editor->comment()->setPlainText(QStringLiteral("  节奏刚好，例题很多。 "));
  struct Refusal {
    FakeResponse answer;
    QString text;
  };
  const std::vector<Refusal> refusals = {
      {testing::campus::jsonAnswer({{"detail", {{"code", "version_conflict"}}}}, 409),
       QStringLiteral("评价已在其他设备修改，请刷新后重试。")},
      {testing::campus::jsonAnswer(
           {{"detail", {{"code", "teacher_review_suspended"}, {"suspended_until", "2027-01-15T10:00:00Z"}}}}, 403),
       QStringLiteral("评价功能已暂停至 ")},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.text.toStdString());
    community_->queueAnswer(savePath(kQuietTeacher), refusal.answer);
    editor->state()->saveTeacherReviewFromEditor(editor->comment()->toPlainText());
    ASSERT_TRUE(waitUntil([&] { return !editor->state()->isSaving(); }));
    EXPECT_TRUE(shell.toast(ZotaToastKind::danger).startsWith(refusal.text)) << shell.toast(ZotaToastKind::danger).toStdString();
    ASSERT_EQ(shell.editor(), editor) << "the sheet stays open";
    EXPECT_EQ(editor->state()->choices().value(TeacherStyleDimension::pace), 2);
    EXPECT_EQ(editor->comment()->toPlainText(), QStringLiteral("  节奏刚好，例题很多。 "));
  }
  EXPECT_FALSE(community_->teacherReviewOf(kQuietTeacher, bob()));
  editor->state()->saveTeacherReviewFromEditor(editor->comment()->toPlainText());
  ASSERT_TRUE(waitUntil([&] { return shell.editor() == nullptr; }));
  ASSERT_TRUE(waitUntil([&] { return !shell.toast(ZotaToastKind::success).isEmpty(); }));
  EXPECT_EQ(shell.toast(ZotaToastKind::success), QStringLiteral("评价已保存"));
  ASSERT_TRUE(waitUntil([&] { return !section->state()->isLoading(); }));
  QApplication::processEvents();
  EXPECT_TRUE(section->findChild<QWidget*>(QStringLiteral("teacher-review-mine")));
  const std::optional<testing::campus::CommunityJson> stored = community_->teacherReviewOf(kQuietTeacher, bob());
  ASSERT_TRUE(stored);
  EXPECT_EQ((*stored)["comment"], "节奏刚好，例题很多。");
}

// The user signs in as someone else while the save is on its way: the saved review is not shown as the new
// account's own.
TEST_F(TeacherReviewsSectionTest, AnAccountSwitchDuringASaveShowsOnlyTheNewAccountsReview) {
  const std::unique_ptr<SectionWindow> opened = editorWindow(kQuietTeacher, 600);
  SectionWindow& shell = *opened;
  TeacherReviewsSection* section = shell.shown();
  TeacherReviewEditor* editor = shell.editor();
  ASSERT_TRUE(editor);
  editor->state()->choose(TeacherStyleDimension::teaching, 3);
  server_.setAnswerDelay(std::chrono::milliseconds(300));
  editor->state()->saveTeacherReviewFromEditor(QString());
  DirectoryPerson teacher;
  teacher.name = QStringLiteral("沈伟");
  teacher.review_key = kQuietTeacher;
  const QString other = QStringLiteral("carol@") + schoolMailDomain();
  section->setInputs(teacher, other, nullptr);
  bool shownAsTheOthers = false;
  QObject::connect(section->state(), &ScreenState::changed, section, [&] {
    shownAsTheOthers = shownAsTheOthers || (section->state()->mine() && section->state()->mine()->review);
  });
  ASSERT_TRUE(waitUntil([&] { return shell.editor() == nullptr; }));
  server_.setAnswerDelay(std::chrono::milliseconds(0));
  ASSERT_TRUE(waitUntil([&] { return !section->state()->isLoading(); }));
  QTest::qWait(100);
  EXPECT_EQ(section->state()->accountId(), other);
  EXPECT_FALSE(shownAsTheOthers) << "not even until the reload";
  EXPECT_FALSE(section->state()->mine() && section->state()->mine()->review);
  EXPECT_FALSE(section->findChild<QWidget*>(QStringLiteral("teacher-review-mine")));
  EXPECT_TRUE(community_->teacherReviewOf(kQuietTeacher, bob())) << "the save itself went through";
}

// The sheet closed while its save is on its way: nothing is shown of the late answer, and the next load
// brings the stored review.
TEST_F(TeacherReviewsSectionTest, TheSheetClosedDuringASaveEndsCleanly) {
  const std::unique_ptr<SectionWindow> opened = editorWindow(kQuietTeacher, 1280);
  SectionWindow& shell = *opened;
  TeacherReviewsSection* section = shell.shown();
  ASSERT_TRUE(shell.editor());
  shell.editor()->state()->choose(TeacherStyleDimension::workload, 1);
  server_.setAnswerDelay(std::chrono::milliseconds(300));
  shell.editor()->state()->saveTeacherReviewFromEditor(QString());
  Route::of(shell.editor())->close();
  ASSERT_TRUE(waitUntil([&] { return community_->teacherReviewOf(kQuietTeacher, bob()).has_value(); }));
  server_.setAnswerDelay(std::chrono::milliseconds(0));
  QTest::qWait(400);
  EXPECT_TRUE(shell.toast(ZotaToastKind::success).isEmpty());
  EXPECT_TRUE(shell.toast(ZotaToastKind::danger).isEmpty());
  testing::runTask(section->state()->loadTeacherReviews());
  EXPECT_TRUE(section->state()->mine() && section->state()->mine()->review);
}

// Bursts of 5xx: two are ridden out by the client's retries; three show the error banner, whose "重试"
// loads the page again.
TEST_F(TeacherReviewsSectionTest, BurstsOfServerErrors) {
  for (int i = 0; i < 2; ++i) community_->queueAnswer(kReviewsPath.arg(kBusyTeacher), FakeResponse(503));
  auto section = open(kBusyTeacher);
  EXPECT_FALSE(section->state()->errorText());
  EXPECT_EQ(section->state()->page()->items.size(), 50);
  for (int i = 0; i < 3; ++i) community_->queueAnswer(kReviewsPath.arg(kBusyTeacher), FakeResponse(502));
  section->start()->poll();
  ASSERT_TRUE(waitUntil([&] { return !section->state()->isLoading(); }));
  QApplication::processEvents();
  ASSERT_TRUE(section->state()->errorText());
  EXPECT_TRUE(child(section.get(), QStringLiteral("teacher-review-error")));
  EXPECT_FALSE(child(section.get(), QStringLiteral("teacher-review-feed"))) << "the old page waits behind the banner";
  EXPECT_EQ(section->state()->page()->items.size(), 50);
  // A further page failing the same way leaves the shown page and says so in a toast.
  auto* retry = child<ZotaButton>(section.get(), QStringLiteral("teacher-review-retry"));
  ASSERT_TRUE(retry);
  retry->click();
  ASSERT_TRUE(waitUntil([&] { return !section->state()->isLoading(); }));
  QApplication::processEvents();
  EXPECT_FALSE(section->state()->errorText());
  EXPECT_TRUE(child(section.get(), QStringLiteral("teacher-review-feed")));
  for (int i = 0; i < 3; ++i) community_->queueAnswer(kReviewsPath.arg(kBusyTeacher), FakeResponse(503));
  bool toasted = false;
  QObject::connect(section->state(), &TeacherReviewsSectionState::failureToast, section.get(), [&] { toasted = true; });
  testing::runTask(section->state()->loadMoreTeacherReviews());
  EXPECT_TRUE(toasted);
  EXPECT_EQ(section->state()->page()->items.size(), 50);
  EXPECT_FALSE(section->state()->isLoadingMore());
}

TEST_F(TeacherReviewsSectionTest, Screenshots) {
  {
    QFile file(QDir(assets_.path()).filePath(kTeacherReviewReferencesAssetPath));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"schema_version": 1, "references": [{"scope": "teacher", "id": "sw-ds",
      "teacher_keys": ["tchr_fb094fb27fa31e480dbca5bc1a97d46ec94f28dd"], "course_codes": ["CS2040"],
      "course_names": ["数据结构"], "source_label": "往届课程群", "curated_at": "2025-07-01T00:00:00Z",
      "summary": "期中前节奏较慢，之后每周一次编程作业，期末偏重树和图。",
      "highlights": ["作业按时提交有加分", "答疑时间在周三下午"]}]})");
  }
  for (const bool dark : {false, true}) {
    applyApplicationTheme(dark ? darkThemeData() : lightThemeData());
    for (const int width : {1280, 600}) {
      const QString look = QStringLiteral("%1-%2").arg(dark ? "dark" : "light").arg(width);
      auto busy = open(kBusyTeacher, std::nullopt, width);
      shoot(scroll_.get(), QStringLiteral("teacher-reviews-") + look);
      scroll_->verticalScrollBar()->setValue(child(busy.get(), QStringLiteral("teacher-review-rev-sw-005"))->mapTo(busy.get(), QPoint()).y());
      shoot(scroll_.get(), QStringLiteral("teacher-reviews-hidden-") + look);
      auto quiet = open(kQuietTeacher, std::nullopt, width);
      shoot(scroll_.get(), QStringLiteral("teacher-reviews-empty-") + look);
    }
  }
}

// The editor as the section opens it: a dialog on a wide window, a sheet on a narrow one, for a first
// review and for the user's own one (whose card comes first in the feed).
TEST_F(TeacherReviewsSectionTest, EditorScreenshotsFromTheSection) {
  bindBob();
  for (const bool own : {false, true}) {
    if (own) {
      TeacherReviewClient writer(storage_, services().client);
      TeacherReviewInput input;
      input.styleDimensions = {{TeacherStyleDimension::teaching, 3}, {TeacherStyleDimension::pace, 2}};
      input.comment = QStringLiteral("板书清楚，例题讲得透。");
      testing::runTask(writer.saveTeacherReview(bob(), kBusyTeacher, input));
      writer.dispose();
    }
    for (const bool dark : {false, true}) {
      applyApplicationTheme(dark ? darkThemeData() : lightThemeData());
      for (const int width : {1280, 600}) {
        const QString look = QStringLiteral("%1-%2").arg(dark ? "dark" : "light").arg(width);
        SectionWindow shell(create(kBusyTeacher, bob()), width);
        TeacherReviewsSection* section = shell.shown();
        ASSERT_EQ(section->state()->mine() && section->state()->mine()->review.has_value(), own);
        if (own) shoot(&shell.window, QStringLiteral("teacher-reviews-mine-") + look);
        TeacherReviewEditor* editor = openEditor(shell);
        ASSERT_TRUE(editor);
        EXPECT_GE(editor->findChild<QWidget*>(QStringLiteral("teacher-style-pace-1"))->height(), 48);
        if (!own) {
          editor->state()->choose(TeacherStyleDimension::teaching, 3);
          editor->comment()->setPlainText(QStringLiteral("板书清楚，例题讲得透。"));
        }
        QTest::qWait(300);
        shoot(&shell.window, QStringLiteral("teacher-review-editor-%1-%2-").arg(width > 699 ? "dialog" : "sheet",
                                                                               own ? "edit" : "new") + look);
        Route::of(editor)->close();
        ASSERT_TRUE(waitUntil([&] { return shell.editor() == nullptr; }));
      }
    }
  }
}

}  // namespace
}  // namespace zota
