// The grades screen in a real (offscreen) window against the fake SSO and MIS over HTTPS on loopback, and
// screenshots of its layouts in both themes (the build folder's "screenshots").
#include "app/services/grades/screens/grade_report_page.h"

#include "app/accounts/school_web/school_web_test_support.h"
#include "app/ui/kit/expandable_tile.h"
#include "app/ui/kit/pull_to_refresh_area.h"
#include "app/ui/kit/zota_card.h"
#include "app/ui/kit/zota_menu_button.h"
#include "app/ui/theme/app_theme.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace zota {
namespace {

using namespace std::chrono_literals;
using testing::kSchoolPassword;
using testing::kSchoolUser;
using testing::SchoolCampus;
using testing::waitUntil;
using testing::campus::kMisGradeReportPath;
using testing::campus::MisGradeFault;
using testing::campus::MisJson;
using LoginMode = testing::campus::FakeSingleSignOn::LoginMode;

// A real controller whose sign-in the test sets directly (the password is held in memory).
class TestGradesSession : public SchoolSessionController {
 public:
  using SchoolSessionController::SchoolSessionController;
  // Only writes the record and notifies. It does not raise the generation as signOut() does, so
  // tests that need a new session call signOut() first.
  void signIn() {
    auto record = std::make_shared<MoodleLoginResult>();
    record->token = QStringLiteral("stand-in");
    record->siteInfo = std::make_shared<const MoodleSiteInfo>();
    setLoginRecord(kSchoolUser, std::move(record), kSchoolPassword);
    notifyChanged();
  }
  // The session is invalidated and cleared before the notification, because listeners ask during
  // it whether their ticket is still current.
  void signOut() {
    advanceGeneration();
    clearSessionState();
    notifyChanged();
  }
};

// A GPA keeps its two decimals (4.0 gives "4.00"), while credits drop them (3.0 gives "3"). Zero
// is a real figure and must read "0"; only a missing value gives the dash.
TEST(GradeFiguresTest, GpaCreditsAndTextsAreWrittenAsTheScreenShowsThem) {
  EXPECT_EQ(formatGradeGpa(3.456), "3.46");
  EXPECT_EQ(formatGradeGpa(4.0), "4.00");
  EXPECT_EQ(formatGradeGpa(std::nullopt), "—");
  EXPECT_EQ(formatGradeCredits(3.0), "3");
  EXPECT_EQ(formatGradeCredits(2.5), "2.5");
  EXPECT_EQ(formatGradeCredits(1234.5), "1234.5");
  EXPECT_EQ(formatGradeCredits(0.0), "0");
  EXPECT_EQ(formatGradeCredits(std::nullopt), "—");
  EXPECT_EQ(formatGradeText(QStringLiteral("  ")), "—");
  EXPECT_EQ(formatGradeText(QStringLiteral("A-")), "A-");
}

class GradeReportPageTest : public ::testing::Test {
 protected:
  // The same fake clock serves as clock and sleeper for the session and the school web, so a test
  // moves time with advance() instead of waiting. The window starts at 1100 px, which is above the
  // wide threshold.
  void SetUp() override {
    applyApplicationTheme(lightThemeData());
    SchoolSessionController::Services services;
    services.clock = &clock;
    services.sleeper = &clock;
    services.schoolWeb = std::make_unique<SchoolWebSession>(campus.options(&clock));
    session = std::make_unique<TestGradesSession>(std::move(services));
    session->signIn();
    window.resize(1100, 760);
    window.show();
    // Kept so that a test which swaps the student's record can put the original back.
    demoStudent = campus.misFake.gradeStudent(kSchoolUser);
  }
  // The page goes first, while its session and parent window still exist. The theme belongs to the
  // whole application, so it is set back to light for the tests that follow.
  void TearDown() override {
    page.reset();
    applyApplicationTheme(lightThemeData());
  }

  // The new page is built before the old one is released by the assignment, so tests that reopen
  // the page call page.reset() first. The window has no layout, hence the explicit resize.
  GradeReportPage* openPage() {
    page = std::make_unique<GradeReportPage>(session.get(), &window);
    page->resize(window.size());
    page->show();
    return page.get();
  }
  // Waits for the state's load to end, then runs pending events so that the widgets match the
  // state before a test looks at them.
  void settle() {
    EXPECT_TRUE(waitUntil([&] { return !page->state()->isLoading(); }));
    QApplication::processEvents();
  }
  // Window and page are resized separately because no layout links them.
  void resizeTo(int width, int height = 760) {
    window.resize(width, height);
    page->resize(width, height);
    QApplication::processEvents();
  }
  int reportGets() const { return campus.misFake.requestCount(QStringLiteral("GET ") + kMisGradeReportPath); }
  int reportPosts() const { return campus.misFake.requestCount(QStringLiteral("POST ") + kMisGradeReportPath); }
  // Asks for visibility relative to the page, so widgets hidden by one of their own containers
  // count as not shown. A null pointer, such as a failed findChild(), gives false.
  bool shownOnPage(const QWidget* widget) const { return widget && widget->isVisibleTo(page.get()); }
  // Matches by prefix across the whole page, so "grade-semester-" finds the side list itself as
  // well as its entries; callers remove what they do not mean.
  QStringList shownKeys(const QString& prefix) const {
    QStringList keys;
    for (QWidget* widget : page->findChildren<QWidget*>()) {
      if (widget->objectName().startsWith(prefix) && shownOnPage(widget)) keys.append(widget->objectName());
    }
    return keys;
  }
  // The shown one: rows replaced by a render may linger hidden until their deletion.
  template <typename T>
  T* shownChild(const QString& key) const {
    for (T* child : page->findChildren<T*>(key)) {
      if (shownOnPage(child)) return child;
    }
    return nullptr;
  }
  // An empty string means that no such label is shown, which is how the tests check that an error
  // line is gone.
  QString labelText(const QString& key) const {
    auto* label = shownChild<QLabel>(key);
    return label ? label->text() : QString();
  }
  void shoot(const QString& name, QMenu* menu = nullptr, QPoint menuAt = {}) {
    QApplication::processEvents();
    // Falls back to the current directory when the variable is not set.
    const QString shots = QDir(qEnvironmentVariable("ZOTA_BUILD_DIR", QDir::currentPath())).filePath("screenshots");
    QDir().mkpath(shots);
    QPixmap picture = page->grab();
    if (menu) {
      // The menu is a window of its own: drawn where it opens over the page.
      QPainter painter(&picture);
      // The menu's position is in screen coordinates, while the picture starts at the page's
      // corner.
      painter.drawPixmap(page->mapFromGlobal(menuAt), menu->grab());
    }
    EXPECT_TRUE(picture.save(QDir(shots).filePath(name + QStringLiteral(".png"))));
  }

  // Members are destroyed in reverse order: the page before its parent window, so the window does
  // not delete it a second time, and the session before the clock it points to.
  SchoolCampus campus{SchoolCampus::Hosts::loopback};
  FakeClock clock;
  std::unique_ptr<TestGradesSession> session;
  QWidget window;
  std::unique_ptr<GradeReportPage> page;
  MisJson demoStudent;
};

TEST_F(GradeReportPageTest, AWideWindowShowsTheCumulativeFiguresTheSemestersAndTheSideList) {
  GradeReportPage* shown = openPage();
  settle();
  ASSERT_TRUE(shown->state()->report());
  EXPECT_EQ(reportPosts(), 1);  // the page started on another range
  EXPECT_EQ(labelText("grade-cumulative-gpa"), "3.52");
  EXPECT_EQ(shownKeys("grade-section-").size(), 6);
  EXPECT_TRUE(shownOnPage(shown->findChild<QWidget*>("grade-semester-sidebar")));
  // 28% of 1100 px, within the limits of 250 and 340.
  EXPECT_EQ(shown->findChild<QWidget*>("grade-semester-sidebar")->width(), 308);
  EXPECT_FALSE(shownOnPage(shown->findChild<QWidget*>("grade-semester-filter")));
  QStringList entries = shownKeys("grade-semester-");
  // The scroll area's own name shares the prefix of its entries. What remains is one entry for
  // each of the six semesters and one for all of them.
  entries.removeAll("grade-semester-sidebar");
  EXPECT_EQ(entries.size(), 7);
  EXPECT_TRUE(entries.contains("grade-semester-all"));

  auto* entry = shownChild<ZotaCard>("grade-semester-Semester 2 of 2024-2025");
  ASSERT_TRUE(entry);
  QTest::mouseClick(entry, Qt::LeftButton, {}, entry->rect().center());
  QApplication::processEvents();
  EXPECT_EQ(shown->state()->selected(), QStringLiteral("Semester 2 of 2024-2025"));
  EXPECT_EQ(shownKeys("grade-section-"), QStringList{"grade-section-Semester 2 of 2024-2025"});
  // The entry is looked up again, since the choice rebuilds the side list and the one clicked
  // belongs to the old list.
  EXPECT_TRUE(shownChild<ZotaCard>("grade-semester-Semester 2 of 2024-2025")->property("selected").toBool());

  // A course without a grade point shows "—"; the figures open with the tile.
  auto* passFail = shownChild<ExpandableTile>("grade-course-Semester 2 of 2024-2025-4");
  ASSERT_TRUE(passFail);
  EXPECT_FALSE(passFail->isExpanded());
  passFail->setExpanded(true);
  QApplication::processEvents();
  EXPECT_EQ(passFail->findChild<QLabel*>("grade-course-point")->text(), "—");
  EXPECT_EQ(passFail->findChild<QLabel*>("grade-course-score")->text(), "优秀");
}

// The cached report belongs to the controller, so it survives the page. After 90 seconds of fake
// time a new page must show it and leave the number of GET requests unchanged.
TEST_F(GradeReportPageTest, APageOpenedWithinTwoMinutesShowsTheCachedReportWithoutARequest) {
  openPage();
  settle();
  const int gets = reportGets();
  page.reset();
  clock.advance(90s);
  GradeReportPage* again = openPage();
  EXPECT_TRUE(again->state()->report());  // at once, before any answer
  settle();
  EXPECT_EQ(reportGets(), gets);
  // A pull makes a new read.
  again->findChild<PullToRefreshArea*>()->refresh();
  // A pull forces the load, so exactly one more GET is expected although the cached report was
  // good enough for opening the page.
  EXPECT_TRUE(waitUntil([&] { return reportGets() == gets + 1 && !again->state()->isLoading(); }));
}

TEST_F(GradeReportPageTest, AReloadWithoutTheChosenSemesterClearsTheChoiceAndAFailureKeepsTheReport) {
  GradeReportPage* shown = openPage();
  settle();
  // This semester is missing from the record set below, so the forced reload must drop the choice;
  // otherwise the filter would leave no section at all.
  shown->state()->selectSemester(QStringLiteral("Semester 2 of 2025-2026"));
  MisJson student = MisJson::parse(R"({"score": false, "semesters": [{"label": "Semester 1 of 2023-2024",
      "year": "2023-2024", "courses": [["COMP", "1011", "程序设计基础", "3.0", "3.0", "A", "4.00", "", ""]],
      "totals": ["3.0", "3.0", "12.00"], "gpa": "4.00", "cumulative": {"totals": ["3.0", "3.0", "12.00"], "gpa": "4.00"}}]})");
  campus.misFake.setGradeStudent(kSchoolUser, student);
  shown->state()->loadGradeReport(/*force=*/true);
  settle();
  EXPECT_EQ(shown->state()->selected(), std::nullopt);
  EXPECT_EQ(shownKeys("grade-section-"), QStringList{"grade-section-Semester 1 of 2023-2024"});

  // The server's failure gives the general message, not the text of a sign-on refusal. The section
  // from the previous read must still be there beside it.
  campus.misFake.addGradeFault(MisGradeFault::httpStatus(503));
  shown->state()->loadGradeReport(/*force=*/true);
  settle();
  EXPECT_EQ(labelText("grade-error"), "绩点读取失败，请重试");
  EXPECT_EQ(shownKeys("grade-section-"), QStringList{"grade-section-Semester 1 of 2023-2024"});
  auto* retry = shownChild<QPushButton>("grade-retry");
  ASSERT_TRUE(retry);
  // The test does not lift the fault by hand before the retry, which must succeed and clear the
  // error.
  retry->click();
  settle();
  EXPECT_EQ(labelText("grade-error"), "");
}

// A refused sign-on takes its own branch in the load, where the refusal's text becomes the error.
// The count of zero GETs shows that the report was not requested at all.
TEST_F(GradeReportPageTest, ASignOnRefusalShowsTheSignOnsOwnReason) {
  const struct {
    LoginMode mode;
    QString shown;
  } cases[] = {
      {LoginMode::needVerifyCode, QStringLiteral("统一认证要求验证码，当前版本暂不支持。")},
      {LoginMode::refuseWithoutMessage, QStringLiteral("统一认证登录失败。")},
  };
  for (const auto& refusal : cases) {
    campus.ssoFake.setLoginMode(refusal.mode);
    // The page is closed before the session changes, and the next one takes a ticket for the new
    // session.
    page.reset();
    session->signOut();
    session->signIn();
    openPage();
    settle();
    EXPECT_EQ(labelText("grade-error"), refusal.shown);
    EXPECT_EQ(reportGets(), 0);
    if (refusal.mode == LoginMode::needVerifyCode) shoot(QStringLiteral("grades_sign_on_refused"));
  }
  // With the sign-on working again, a retry on the same page must be enough; the page does not
  // have to be reopened.
  campus.ssoFake.setLoginMode(LoginMode::normal);
  auto* retry = shownChild<QPushButton>("grade-retry");
  ASSERT_TRUE(retry);
  retry->click();
  settle();
  EXPECT_EQ(labelText("grade-error"), "");
  EXPECT_FALSE(shownKeys("grade-section-").isEmpty());
}

TEST_F(GradeReportPageTest, ANarrowWindowOffersTheSemesterMenuAndAPickCountsOnlyForAKnownSemester) {
  GradeReportPage* shown = openPage();
  settle();
  // 420 px is below the threshold of 880, so the resize makes the page render again with the menu
  // in place of the side list.
  resizeTo(420);
  auto* menu = shown->findChild<ZotaMenuButton*>("grade-semester-filter");
  ASSERT_TRUE(shownOnPage(menu));
  EXPECT_FALSE(shownOnPage(shown->findChild<QWidget*>("grade-semester-sidebar")));
  EXPECT_EQ(menu->toolTip(), "学期");
  const QList<ZotaMenuEntry> entries = menu->entries();
  EXPECT_EQ(entries.size(), 7);
  // The signal is emitted directly to bring in a label that the menu does not offer.
  // pickSemester() must ignore it and leave the choice as it was.
  emit menu->selected(QStringLiteral("Semester 1 of 2030-2031"));
  EXPECT_EQ(shown->state()->selected(), std::nullopt);
  emit menu->selected(QStringLiteral("Semester 1 of 2025-2026"));
  EXPECT_EQ(shown->state()->selected(), QStringLiteral("Semester 1 of 2025-2026"));
  // The empty string is the value of the entry for all semesters and must clear the choice.
  emit menu->selected(QString());
  EXPECT_EQ(shown->state()->selected(), std::nullopt);
}

// Without semesters there is nothing to choose, so the side list must stay hidden in the wide
// layout and the menu button in the narrow one.
TEST_F(GradeReportPageTest, AnEmptyReportShowsItsTextAndNoSemesterChoice) {
  campus.misFake.setGradeStudent(kSchoolUser, MisJson{{"score", false}, {"semesters", MisJson::array()}});
  GradeReportPage* shown = openPage();
  settle();
  EXPECT_EQ(labelText("grade-empty"), "暂无成绩");
  EXPECT_FALSE(shownOnPage(shown->findChild<QWidget*>("grade-semester-sidebar")));
  resizeTo(420);
  EXPECT_FALSE(shownOnPage(shown->findChild<QWidget*>("grade-semester-filter")));
}

// The sign-out makes the page's ticket stale, and the notification leads the state to drop its
// report. The message then takes the place of the content, and the refresh button goes too.
TEST_F(GradeReportPageTest, SignOutReplacesTheBody) {
  GradeReportPage* shown = openPage();
  settle();
  session->signOut();
  QApplication::processEvents();
  EXPECT_FALSE(shown->state()->report());
  EXPECT_EQ(labelText("grade-session-changed"), "登录状态已变化，请重新打开绩点");
  EXPECT_FALSE(shownOnPage(shown->findChild<QWidget*>("grade-report-content")));
  EXPECT_FALSE(shownOnPage(shown->findChild<QWidget*>("grade-refresh")));
  // Signed in again, the page stays as it is until it is opened again.
  session->signIn();
  QApplication::processEvents();
  // The new session does not revive the old ticket; only open() takes another one.
  EXPECT_FALSE(shown->state()->isPageCurrent());
}

// Each round runs the same layouts in one theme: wide, with an open tile, narrow, with its menu,
// with an error, and empty. The theme is applied before the page is built.
TEST_F(GradeReportPageTest, Screenshots) {
  for (const bool dark : {false, true}) {
    applyApplicationTheme(dark ? darkThemeData() : lightThemeData());
    const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
    page.reset();
    session->signOut();
    session->signIn();
    window.resize(1100, 760);
    GradeReportPage* shown = openPage();
    settle();
    shoot(QStringLiteral("grades_wide_") + theme);

    shown->state()->selectSemester(QStringLiteral("Semester 2 of 2024-2025"));
    QApplication::processEvents();
    if (auto* tile = shownChild<ExpandableTile>("grade-course-Semester 2 of 2024-2025-3")) tile->setExpanded(true);
    shoot(QStringLiteral("grades_wide_expanded_") + theme);

    resizeTo(420, 820);
    shown->state()->selectSemester(std::nullopt);
    auto* menu = shown->findChild<ZotaMenuButton*>("grade-semester-filter");
    shoot(QStringLiteral("grades_narrow_") + theme);
    // The menu runs its own loop: the picture is taken once it shows, then it closes.
    bool shotTaken = false;
    // openMenu() blocks until the menu closes, so the timer is set beforehand and fires inside the
    // menu's own loop. Closing the menu there lets openMenu() return, and the captured locals are
    // still alive by then.
    QTimer::singleShot(50, [&] {
      QMenu* open = menu->shownMenu();
      if (!open) return;
      shoot(QStringLiteral("grades_narrow_menu_") + theme, open, menu->menuPosition(open->width()));
      shotTaken = true;
      open->close();
    });
    menu->openMenu();
    EXPECT_TRUE(shotTaken);

    // The fault is queued before a new session and page are opened, so that the page's first load
    // meets it and the picture shows the error.
    campus.misFake.addGradeFault(MisGradeFault::httpStatus(503));
    page.reset();
    session->signOut();
    session->signIn();
    openPage();
    settle();
    resizeTo(420, 820);
    shoot(QStringLiteral("grades_error_") + theme);

    campus.misFake.setGradeStudent(kSchoolUser, MisJson{{"score", false}, {"semesters", MisJson::array()}});
    // Forced, so that the empty record is read from the server and no cached report can answer.
    page->state()->loadGradeReport(/*force=*/true);
    settle();
    resizeTo(1100);
    shoot(QStringLiteral("grades_empty_") + theme);
    // The record is put back for the next round, which needs the full set of semesters again.
    campus.misFake.setGradeStudent(kSchoolUser, demoStudent);
    page.reset();
  }
}

}  // namespace
}  // namespace zota
