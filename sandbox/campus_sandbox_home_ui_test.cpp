// The home screen's first frames, the mail radar switched on from its settings row, and an English walk of
// every tab, against a whole campus sandbox in a real (offscreen) window.
#include "sandbox/sandbox_ui_app.h"

#include "app/core/home/home_dashboard.h"
#include "app/core/home/home_quick_access_panel.h"
#include "app/core/user/mail_radar_settings_section.h"
#include "app/core/user/user_tab_page.h"
#include "app/schedule/calendar/academic_calendar_service.h"
#include "app/schedule/calendar/current_academic_calendar.h"
#include "app/schedule/fixed_schedule_changes.h"
#include "app/schedule/model/timetable_source.h"
#include "app/ui/text/app_locale.h"
#include "app/ui/text/app_text.h"

#include <QAbstractButton>
#include <QRegularExpression>

namespace zota::sandbox {
namespace {

// What the home screen painted, frame by frame: the next-course card's headline and the tile row.
class HomePaintLog : public QObject {
 public:
  HomePaintLog() { qApp->installEventFilter(this); }
  ~HomePaintLog() override { qApp->removeEventFilter(this); }

  QStringList headlines;          // each change of the painted headline
  QList<QStringList> tileSets;    // each change of the painted, non-empty tile row
  bool homePainted = false;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Paint) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || !widget->isVisible()) return false;
    if (auto* card = qobject_cast<HomeSummaryCard*>(widget); card && card->objectName() == u"home-next-course-card") {
      homePainted = true;
      if (headlines.isEmpty() || headlines.last() != card->content().headline) headlines << card->content().headline;
    } else if (auto* panel = qobject_cast<HomeQuickAccessPanel*>(widget)) {
      QStringList tiles;
      for (auto* tile : panel->findChildren<HomeQuickAccessTile*>()) tiles << tile->tile().sourceTitle;
      if (!tiles.isEmpty() && (tileSets.isEmpty() || tileSets.last() != tiles)) tileSets << tiles;
    }
    return false;
  }
};

HomeDashboard* shownHome(SandboxApp& app) { return shownChild<HomeDashboard>(app.root.get(), QStringLiteral("home-dashboard")); }

bool homeSettled(SandboxApp& app) {
  HomeDashboard* home = shownHome(app);
  return home && home->state()->cardsLoaded() && !home->state()->isLoading() &&
         app.session->timetableSource()->timetable() != nullptr;
}

// A student signs in by keys and looks at the home screen without moving the pointer: the first painted
// frame says the timetable is syncing (not "暂无后续课程"), and the tiles are painted once, in one set.
// A second start restores the login in the dark theme; its first frames are shot too.
TEST(CampusSandboxHomeUiTest, TheHomeScreenShowsLoadingStatesFirstAndLaysItsTilesOutOnce) {
  if (!canRunSandbox()) GTEST_SKIP() << "the sandbox needs root (port 443 and Dovecot)";
  SandboxRun run;
  ASSERT_TRUE(run.trusted());
  for (const bool dark : {false, true}) {
    applyApplicationTheme(dark ? darkThemeData() : lightThemeData());
    HomePaintLog log;
    SandboxApp app(run.sandbox, run.keyring, run.appFolder.path());
    // The root applies the stored appearance at its start: this pass's theme goes on before the first frame.
    applyApplicationTheme(dark ? darkThemeData() : lightThemeData());
    QString firstFrame;
    bool shot = false;
    const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
    if (!dark) {
      ASSERT_TRUE(waitUntil([&] { return loginPageReady(app); }, 30s));
      signInAsStudent(app, run.sandbox);
    }
    // The first frame of the home screen, taken as soon as it was painted (the loads are still running).
    ASSERT_TRUE(waitUntil([&] {
      if (log.homePainted && !shot) {
        shot = true;
        firstFrame = log.headlines.value(0);
        app.root->grab().toImage().save(
            QDir(screenshotFolder()).filePath(QStringLiteral("home-first-frame-1280-") + theme + QStringLiteral(".png")));
      }
      return shot;
    }, 60s));
    ASSERT_TRUE(waitUntil([&] { return homeSettled(app); }, 60s));
    settle();
    EXPECT_NE(firstFrame, QStringLiteral("暂无后续课程")) << "the first frame claims there is no class";
    ASSERT_FALSE(log.headlines.isEmpty());
    // A first sign-in has no timetable yet; a restored one may show the cached one at once.
    EXPECT_TRUE(dark || log.headlines.first() == QStringLiteral("正在同步课表…")) << log.headlines.join(u'|').toStdString();
    EXPECT_FALSE(log.headlines.mid(0, log.headlines.size() - 1).contains(QStringLiteral("暂无后续课程")))
        << log.headlines.join(u'|').toStdString();
    ASSERT_EQ(log.tileSets.size(), 1) << "the tiles changed under a still pointer";
    EXPECT_FALSE(log.tileSets.first().contains(QStringLiteral("佩坎校园墙"))) << "the sandbox's back end hides this tile";
    app.shoot(1280, dark, QStringLiteral("home-settled-1280-") + theme);
    app.shoot(600, dark, QStringLiteral("home-settled-600-") + theme);
  }
  applyApplicationTheme(lightThemeData());
}

QWidget* shownSettingsRow(SandboxApp& app, const QString& name) { return shownSoon(app.root.get(), name); }

// Opens "我的" → "通用设置" and taps the radar row's 30-day choice, by pointer.
::testing::AssertionResult chooseThirtyRadarDays(SandboxApp& app) {
  MailRadarHost& host = app.root->state().radarHost();
  const int generation = host.accountGeneration();
  if (auto result = clickSoonAsUser(app.root.get(), QStringLiteral("root-side-navigation-destination-我的")); !result)
    return result;
  if (auto result = clickAsUser(shownSettingsRow(app, QStringLiteral("general-settings-entry"))); !result) return result;
  auto* section = shownSoon<MailRadarSettingsSection>(app.root.get(), QStringLiteral("mail-radar-settings-section"));
  if (!section) return ::testing::AssertionFailure() << "no radar row in the general settings";
  if (!waitUntil([&] { return !section->isBusy(); }, 30s)) return ::testing::AssertionFailure() << "the row stays busy";
  // Right after the sign-in the account may not be formed yet: the row offers to check again, as a student would.
  for (int attempt = 0; attempt < 5 && !host.isPermissionChecked(); ++attempt) {
    QWidget* retry = shownChild(app.root.get(), QStringLiteral("mail-radar-permission-retry"));
    if (retry && retry->isEnabled()) clickAsUser(retry);
    waitUntil([&] { return !section->isBusy() && host.isPermissionChecked(); }, 10s);
  }
  if (!host.isPermissionChecked()) {
    return ::testing::AssertionFailure() << "the radar permission is never checked (the host restarted "
                                         << host.accountGeneration() - generation << " times since the settings opened)";
  }
  if (auto result = clickAsUser(shownSettingsRow(app, QStringLiteral("mail-radar-range-selector"))); !result) return result;
  return clickAsUser(shownSettingsRow(app, QStringLiteral("mail-radar-range-30")));
}

// The toasts on screen, wherever their overlay lies.
QStringList shownNotices() {
  QStringList texts;
  for (QWidget* widget : QApplication::allWidgets()) {
    auto* text = qobject_cast<TranslatedText*>(widget);
    if (text && text->objectName() == u"zota-notice-message" && text->isVisible()) texts << text->sourceText();
  }
  return texts;
}

// The radar as the README tells a student to switch it on: before Kiwo is on the row refuses with the
// administrator's text; once the QX account is linked and Kiwo is on, 30 days ask for the consent, and after
// "同意" the mailbox offers the radar view, which lists the demo's analysed mail.
TEST(CampusSandboxHomeUiTest, TheRadarIsSwitchedOnFromItsSettingsRowOnceKiwoIsOn) {
  if (!canRunSandbox()) GTEST_SKIP() << "the sandbox needs root (port 443 and Dovecot)";
  SandboxRun run;
  ASSERT_TRUE(run.trusted());
  SandboxApp app(run.sandbox, run.keyring, run.appFolder.path());
  ASSERT_TRUE(waitUntil([&] { return loginPageReady(app); }, 30s));
  ASSERT_TRUE(signInAndOpenTheShell(app, run.sandbox));
  ASSERT_TRUE(chooseThirtyRadarDays(app));
  // The refusal is a toast, which goes again after a while: read it before the screenshot's repaints.
  EXPECT_TRUE(waitUntil([&] { return shownNotices().contains(QStringLiteral("管理员暂未开放此权限")); }, 20s))
      << shownNotices().join(u'|').toStdString();
  app.shoot(1280, false, QStringLiteral("mail-radar-refused-before-kiwo-sandbox-1280-light"));
  EXPECT_EQ(shownChild(app.root.get(), QStringLiteral("mail-radar-consent-dialog")), nullptr);

  ASSERT_TRUE(bindTheQxAccountAndEnableKiwo(app, run.sandbox));
  // The section asks for the permission again when it is opened again.
  UserTabPage* user = app.root->findChild<UserTabPage*>();
  ASSERT_NE(user, nullptr);
  user->handleBackAction();
  settle();
  ASSERT_TRUE(chooseThirtyRadarDays(app));
  QWidget* agree = shownSoon(app.root.get(), QStringLiteral("mail-radar-consent-accept"));
  ASSERT_NE(agree, nullptr) << "the consent dialog comes first";
  app.shoot(1280, false, QStringLiteral("mail-radar-consent-sandbox-1280-light"));
  app.shoot(1280, true, QStringLiteral("mail-radar-consent-sandbox-1280-dark"));
  applyApplicationTheme(lightThemeData());
  settle();
  ASSERT_TRUE(clickSoonAsUser(app.root.get(), QStringLiteral("mail-radar-consent-accept")));
  auto* section = shownSoon<MailRadarSettingsSection>(app.root.get(), QStringLiteral("mail-radar-settings-section"));
  ASSERT_TRUE(waitUntil([&] { return section && section->currentDays() == 30 && !section->isBusy(); }, 30s));

  ASSERT_TRUE(clickSoonAsUser(app.root.get(), QStringLiteral("root-side-navigation-destination-邮箱")));
  auto* mailbox = qobject_cast<MailboxPage*>(app.shell()->tabPage(AppTab::mail));
  ASSERT_NE(mailbox, nullptr);
  MailboxPageState& state = mailbox->state();
  ASSERT_TRUE(waitUntil([&] { return !state.loading() && state.page() && state.isRadarAvailableForList(); }, 60s));
  ASSERT_TRUE(waitUntil([&] { settle(); return mailbox->desktopView()->radarEntry()->isVisible(); }, 10s));
  ASSERT_TRUE(clickAsUser(mailbox->desktopView()->radarEntry()));
  const auto shown = [&] {
    QStringList subjects;
    for (const MailMessageSummary& row : state.filteredMailItems()) subjects << row.subject;
    return subjects;
  };
  ASSERT_TRUE(waitUntil([&] { return state.radarView() && shown().contains(QStringLiteral("数据结构第6次作业提交通知")); }, 60s))
      << shown().join(u'|').toStdString();
  app.shootBothThemesAndWidths(QStringLiteral("mail-radar-view-from-settings-sandbox"));
}

// A student pages the timetable forward by pointer to the exam weeks: the exams show and the class grid
// does not (the last class day lies before them).
TEST(CampusSandboxHomeUiTest, TheExamWeekShowsItsExamsAndNoClasses) {
  if (!canRunSandbox()) GTEST_SKIP() << "the sandbox needs root (port 443 and Dovecot)";
  SandboxRun run;
  ASSERT_TRUE(run.trusted());
  // The sandbox build reads the calendar from the sandbox's back end; this build's own back end is not
  // there, so the sandbox's calendar is installed first (and forgotten after the case).
  QTemporaryDir calendarFolder;
  const AddressTable& table = run.sandbox.addresses();
  AcademicCalendarService calendar({.baseUrl = table.baseUrl(QStringLiteral("back-end")),
                                    .cacheFolder = calendarFolder.path(),
                                    .registryHost = table.address(QStringLiteral("registry")).toString()});
  testing::runTask(calendar.refreshAcademicCalendar());
  ASSERT_TRUE(currentAcademicCalendar());
  const auto forget = qScopeGuard([] { clearCurrentAcademicCalendarForTests(); });
  SandboxApp app(run.sandbox, run.keyring, run.appFolder.path());
  ASSERT_TRUE(waitUntil([&] { return loginPageReady(app); }, 30s));
  ASSERT_TRUE(signInAndOpenTheShell(app, run.sandbox));
  ASSERT_TRUE(waitUntil([&] { return homeSettled(app); }, 60s));
  ASSERT_TRUE(clickSoonAsUser(app.root.get(), QStringLiteral("root-side-navigation-destination-课表")));
  const auto courseBlocks = [&] {
    int blocks = 0;
    for (QWidget* widget : app.root->findChildren<QWidget*>()) {
      if (widget->isVisible() && !widget->visibleRegion().isEmpty() &&
          widget->objectName().startsWith(QLatin1String("schedule-course-block-")))
        ++blocks;
    }
    return blocks;
  };
  ASSERT_TRUE(waitUntil([&] { settle(); return courseBlocks() > 0; }, 30s)) << "this week has classes";
  const auto weekLabel = [&] {
    auto* label = shownChild<QLabel>(app.root.get(), QStringLiteral("schedule-week-range-label"));
    return label ? label->text() : QString();
  };
  // The week's page once it is built: the label names the new week and the count of its blocks holds.
  const auto nextWeek = [&](int& blocks, bool& exams) {
    const QString before = weekLabel();
    if (!clickSoonAsUser(app.root.get(), QStringLiteral("schedule-next-week"))) return false;
    if (!waitUntil([&] { settle(); return weekLabel() != before; }, 10s)) return false;
    blocks = -1;
    int steady = 0;
    waitUntil([&] {
      settle();
      const int now = courseBlocks();
      steady = now == blocks ? steady + 1 : 0;
      blocks = now;
      return steady >= 3;
    }, 10s);
    exams = shownChild(app.root.get(), QStringLiteral("schedule-exam-section")) != nullptr;
    return true;
  };
  // Holidays may empty a week before; the first exam week without classes comes within six weeks.
  QStringList weeks;
  int blocks = 0;
  bool exams = false;
  for (int week = 0; week < 6 && !(exams && blocks == 0); ++week) {
    ASSERT_TRUE(nextWeek(blocks, exams));
    weeks << QStringLiteral("%1 exams, %2 classes").arg(exams ? "" : "no").arg(blocks);
  }
  ASSERT_TRUE(exams && blocks == 0) << "no exam week without the class grid within six weeks: "
                                    << weeks.join(QStringLiteral("; ")).toStdString();
  app.shootBothThemesAndWidths(QStringLiteral("timetable-exam-week-sandbox"));
  // The week after the exams lies past the last class day too.
  ASSERT_TRUE(nextWeek(blocks, exams));
  EXPECT_EQ(blocks, 0) << "classes come back after the exam week";
}

// A weekly fixed entry that overlaps Monday's 9:00 class on the grid: the later-starting block is drawn over
// the class, which stays readable and tappable above it; both are shot for a look.
TEST(CampusSandboxHomeUiTest, AFixedEntryOverlappingAClassIsDrawnOverItsLaterPart) {
  if (!canRunSandbox()) GTEST_SKIP() << "the sandbox needs root (port 443 and Dovecot)";
  SandboxRun run;
  ASSERT_TRUE(run.trusted());
  SandboxApp app(run.sandbox, run.keyring, run.appFolder.path());
  ASSERT_TRUE(waitUntil([&] { return loginPageReady(app); }, 30s));
  ASSERT_TRUE(signInAndOpenTheShell(app, run.sandbox));
  ASSERT_TRUE(waitUntil([&] { return homeSettled(app); }, 60s));
  FixedScheduleStore& store = app.root->state().fixedSchedule();
  testing::runTask(store.currentFixedSchedule());
  FixedScheduleEntry entry;
  entry.id = QStringLiteral("overlap-study-group");
  entry.title = QStringLiteral("小组讨论");
  entry.location = QStringLiteral("图书馆三楼研讨间");
  entry.weekday = 1;
  entry.startMinutes = 10 * 60;
  entry.endMinutes = 11 * 60 + 30;
  const FixedScheduleOperationResult added = testing::runTask(addFixedEntry(&store, entry, store.revision()));
  ASSERT_TRUE(added.isSuccess()) << added.errorText().toStdString();
  ASSERT_TRUE(clickSoonAsUser(app.root.get(), QStringLiteral("root-side-navigation-destination-课表")));
  const auto mondayBlocks = [&] {
    QStringList names;
    for (QWidget* widget : app.root->findChildren<QWidget*>()) {
      const QString name = widget->objectName();
      if (widget->isVisible() && !widget->visibleRegion().isEmpty() && name.startsWith(QLatin1String("schedule-course-block-1-")))
        names << name;
    }
    return names;
  };
  // The current week may hold no Monday class (a holiday): the next teaching week does.
  for (int week = 0; week < 3 && mondayBlocks().size() < 2; ++week) {
    if (!waitUntil([&] { settle(); return mondayBlocks().size() >= 2; }, 5s)) {
      ASSERT_TRUE(clickSoonAsUser(app.root.get(), QStringLiteral("schedule-next-week")));
    }
  }
  ASSERT_GE(mondayBlocks().size(), 2) << mondayBlocks().join(u' ').toStdString();
  app.shootBothThemesAndWidths(QStringLiteral("timetable-overlap-sandbox"));
}

bool hasHan(const QString& text) {
  static const QRegularExpression han(QStringLiteral("\\p{Han}"));
  return text.contains(han);
}

// The texts of one screen the app meant to translate but could not: shown translated texts with Chinese
// characters left in them, by their source text.
QStringList untranslatedTexts(QWidget* root) {
  QStringList found;
  for (auto* text : root->findChildren<TranslatedText*>()) {
    if (!text->isVisibleTo(root->window()) || !text->isVisible() || !text->isTranslated()) continue;
    QString where = text->objectName();
    for (QWidget* up = text->parentWidget(); where.isEmpty() && up; up = up->parentWidget()) where = up->objectName();
    const QString entry = where + QStringLiteral(" \"") + text->sourceText() + u'"';
    if (hasHan(text->translatedText()) && !found.contains(entry)) found << entry;
  }
  return found;
}

// The English interface, every tab opened by pointer: no text the app translates keeps Chinese characters
// (names and outside data are shown untranslated and are not counted).
TEST(CampusSandboxHomeUiTest, AnEnglishWalkOfEveryTabLeavesNoChineseInTheAppsOwnTexts) {
  if (!canRunSandbox()) GTEST_SKIP() << "the sandbox needs root (port 443 and Dovecot)";
  SandboxRun run;
  ASSERT_TRUE(run.trusted());
  AppTextScope::instance()->setApplicationAppText(AppText(englishAppLocale()));
  const auto chinese = qScopeGuard([] { AppTextScope::instance()->setApplicationAppText(AppText(chineseAppLocale())); });
  SandboxApp app(run.sandbox, run.keyring, run.appFolder.path());
  ASSERT_TRUE(waitUntil([&] { return loginPageReady(app); }, 30s));
  EXPECT_EQ(untranslatedTexts(app.root.get()), QStringList()) << "on the login page";
  ASSERT_TRUE(signInAndOpenTheShell(app, run.sandbox));
  ASSERT_TRUE(waitUntil([&] { return homeSettled(app); }, 60s));
  QStringList left;
  const struct {
    const char16_t* destination;
    AppTab tab;
  } tabs[] = {{u"首页", AppTab::home}, {u"邮箱", AppTab::mail}, {u"Lernio", AppTab::lernio}, {u"课表", AppTab::schedule},
              {u"我的", AppTab::user}};
  for (const auto& tab : tabs) {
    const QString name = QStringLiteral("root-side-navigation-destination-") + QString::fromUtf16(tab.destination);
    ASSERT_TRUE(clickSoonAsUser(app.root.get(), name));
    ASSERT_TRUE(waitUntil([&] {
      settle();
      QWidget* page = app.shell()->tabPage(tab.tab);
      return page && page->isVisible();
    }, 10s));
    if (tab.tab == AppTab::mail) {
      auto* mailbox = qobject_cast<MailboxPage*>(app.shell()->tabPage(AppTab::mail));
      ASSERT_TRUE(mailbox && waitUntil([&] { return !mailbox->state().loading() && mailbox->state().page(); }, 60s));
    }
    settle();
    for (const QString& text : untranslatedTexts(app.root.get()))
      left << QString::fromUtf16(tab.destination) + QStringLiteral(": ") + text;
    app.shoot(1280, false, QStringLiteral("english-walk-") + enumValueName(tab.tab) + QStringLiteral("-1280-light"));
  }
  EXPECT_EQ(left, QStringList()) << left.join(u'\n').toStdString();
}

}  // namespace
}  // namespace zota::sandbox
