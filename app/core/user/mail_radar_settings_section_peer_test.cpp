// The mail radar's settings row over a real radar host: the assistant client, the mail source, the radar
// setting and the snapshot on the fake back end over real HTTPS on loopback, the inbox scripted. The row's
// value for each state of the host, the picker, every path of a save with its toast, the consent dialog
// (declined: nothing sent), and the switch-off with the back end gone.
#include "app/core/user/mail_radar_settings_section.h"

#include "app/core/user/settings_entry.h"
#include "app/core/user/user_tab_page.h"
#include "app/mail/radar/radar_controller_test_support.h"
#include "app/ui/kit/choice_option_tile.h"
#include "app/ui/kit/tap_surface.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/kit/zota_button.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/navigation/overlay.h"
#include "app/ui/navigation/post_frame.h"
#include "app/ui/navigation/route.h"
#include "app/ui/notices/toast.h"
#include "app/settings/app_language_settings.h"
#include "app/ui/text/app_locale.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/text/translated_text.h"
#include "app/ui/theme/app_theme.h"
#include "testing/wait_until.h"

#include <QApplication>
#include <QDir>
#include <QTest>
#include <QVBoxLayout>

namespace zota::testing {
namespace {

using campus::FakeMailSource;
using campus::FakeRadarSync;

// Three rounds, because handling events can queue post-frame callbacks and these can post further
// events. It does not wait for the network; waitUntil does that.
void settle() {
  for (int i = 0; i < 3; ++i) {
    QApplication::processEvents();
    flushPostFrameCallbacks();
  }
}

// Puts the section on a page of a real Navigator, so the picker, the dialog and the toasts appear
// as they do in the program. A test opens the section, taps through openPicker and pick, then
// waits on radarRangeSaveEnded with waitForSave. The counters savesEnded and savesSeen tell a new
// end of a save from one already waited for.
class MailRadarSettingsSectionTest : public RadarHostFixture {
 protected:
  void SetUp() override {
    RadarHostFixture::SetUp();
    // Theme and language belong to the whole application and the screenshot test changes both, so
    // they are set here and again in TearDown.
    applyApplicationTheme(lightThemeData());
    AppTextScope::instance()->setApplicationAppText(AppText(chineseAppLocale()));
    window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    Overlay::makeRootHost(window.get());
    root = new Navigator(window.get());
    layout->addWidget(root);
    window->resize(1000, 700);
    window->show();
    host = makeHost();
  }
  void TearDown() override {
    // The window goes first and takes the section with it, because the host must outlive the
    // section. settle() then lets pending events run before the host is disposed.
    window.reset();
    settle();
    host->disposeRadarHost();
    host.reset();
    applyApplicationTheme(lightThemeData());
    AppTextScope::instance()->setApplicationAppText(AppText(chineseAppLocale()));
    RadarHostFixture::TearDown();
  }

  // The section as "通用设置" shows it; waits for its first check unless told not to.
  MailRadarSettingsSection* openSection(bool wait = true) {
    // The page takes the widget over, so this pointer is of no use once the page is popped; the
    // next openSection replaces it.
    section = new MailRadarSettingsSection(host.get());
    // Reset for each section, so ends counted for an earlier one cannot satisfy a wait on this
    // one.
    savesEnded = savesSeen = 0;
    QObject::connect(section, &MailRadarSettingsSection::radarRangeSaveEnded, [this] { ++savesEnded; });
    root->pushPage(new SettingsDetailPane(QStringLiteral("通用设置"), {section}, false), QStringLiteral("settings-section"));
    settle();
    // The section starts out loading, so this wait covers the check begun in its constructor.
    if (wait) EXPECT_TRUE(waitUntil([&] { return !section->isBusy(); }));
    settle();
    return section;
  }

  template <typename T = QWidget>
  T* find(const QString& name) const {
    for (T* widget : window->findChildren<T*>(name))
      if (widget->isVisibleTo(window.get())) return widget;
    return nullptr;
  }
  QString rowValue() const { return section->row()->options().value.value_or(QString()); }
  QString toastText() const {
    const std::shared_ptr<ToastHandle> handle = activeToastOf(Overlay::rootOf(root));
    // An empty string stands for "no toast", which lets the tables below compare with QString().
    return handle && handle->entry ? handle->entry->message() : QString();
  }
  std::optional<ZotaToastKind> toastKind() const {
    const std::shared_ptr<ToastHandle> handle = activeToastOf(Overlay::rootOf(root));
    if (!handle || !handle->entry) return std::nullopt;
    return handle->entry->kind();
  }
  void clearToast() {
    hideToast(window.get(), true);
    settle();
  }
  void click(QWidget* target) {
    // The assertion returns from click() alone: a missing widget fails the test, but the caller
    // runs on.
    ASSERT_TRUE(target);
    QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(target->width() / 3, target->height() / 2));
    settle();
  }
  // Taps the row; the picker's selected choice, or none when no picker opened.
  std::optional<int> openPicker() {
    click(section->row());
    for (const int days : kMailRadarRangeChoices) {
      if (auto* option = find<ChoiceOptionTile>(QStringLiteral("mail-radar-range-") + QString::number(days));
          option && option->isSelected())
        return days;
    }
    // -1 means the picker is open with nothing selected, which differs from no picker at all;
    // comparing with an expected 0 or 30 fails in both cases.
    return find<ChoiceOptionTile>(QStringLiteral("mail-radar-range-0")) ? std::optional<int>(-1) : std::nullopt;
  }
  void pick(int days) {
    auto* option = find<ChoiceOptionTile>(QStringLiteral("mail-radar-range-") + QString::number(days));
    ASSERT_TRUE(option) << days;
    // The press goes to the tile inside the option, not to the option widget itself.
    click(option->tile());
  }
  QWidget* consentDialog() const { return find(QStringLiteral("mail-radar-consent-dialog")); }
  // Waits until the save that the pick started has ended or its consent dialog waits for an answer.
  void waitForSave() {
    // A save stops at one of two places: its end, or an open dialog that holds it suspended.
    // Waiting for the end alone would time out whenever consent is asked.
    EXPECT_TRUE(waitUntil([&] { return consentDialog() || savesEnded > savesSeen; })) << "no save ended";
    // With the dialog open savesSeen stays as it is. Say both counters are 1: the answer makes
    // savesEnded 2, and waitForSaveEnd sees 2 > 1.
    if (!consentDialog()) savesSeen = savesEnded;
    settle();
  }
  // After the dialog's answer.
  void waitForSaveEnd() {
    EXPECT_TRUE(waitUntil([&] { return savesEnded > savesSeen; })) << "no save ended";
    savesSeen = savesEnded;
    settle();
  }
  // Counted over all requests the fake source has received, so tests compare it with a count taken
  // earlier.
  std::size_t consentPuts() const { return mailSource_.requestsTo(QStringLiteral("consent")).size(); }

  std::unique_ptr<QWidget> window;
  Navigator* root = nullptr;
  std::unique_ptr<MailRadarHost> host;
  MailRadarSettingsSection* section = nullptr;
  int savesEnded = 0;
  int savesSeen = 0;
};

// Each case prepares the account, opens a new section and checks the row, the retry control and
// the preselected choice, then picks a range and checks the toast. No case may reach the consent
// dialog.
TEST_F(MailRadarSettingsSectionTest, RowValueAndPickerFollowTheHost) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    QString value;
    std::optional<QString> unavailable;  // the text beside the retry control
    int selected;                        // in the picker
    int choose;
    QString toast;                       // after choosing; empty: none
  };
  const QString unconfirmed = MailRadarHost::permissionUnavailableText;
  const std::vector<Case> cases = {
      {"never switched on", [] {}, QStringLiteral("不使用"), std::nullopt, 0, 0, QString()},
      {"on for 30 days", [this] { storeSettings(true, true, 30); }, QStringLiteral("30 天"), std::nullopt, 30, 30,
       QString()},
      {"assistant off for the account",
       [this] {
         // The stored range is 30 days, yet the row must show "不使用": a refused permission
         // outweighs the setting.
         storeSettings(true, true, 30);
         runTask(preferences_->setBool(assistantEnabledKey(bob()), false));
       },
       QStringLiteral("不使用"), std::nullopt, 0, 30, MailRadarSettingsSection::refusedText},
      {"permission unconfirmed", [this] { session_->account = QStringLiteral("no such mailbox"); },
       QStringLiteral("不使用"), unconfirmed, 0, 7, unconfirmed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    openSection();
    // The value is awaited instead of read once, since the end of loading need not be the moment
    // the range arrives.
    ASSERT_TRUE(waitUntil([&] { return rowValue() == c.value; })) << rowValue().toStdString();
    EXPECT_TRUE(section->row()->isInteractive());
    EXPECT_EQ(section->retryButton()->isVisibleTo(window.get()), c.unavailable.has_value());
    if (c.unavailable) EXPECT_EQ(section->unavailableText()->sourceText(), *c.unavailable);
    const std::size_t putsBefore = consentPuts();
    // Comparing with the optional also proves that a picker opened, because nullopt equals no
    // number.
    EXPECT_EQ(openPicker(), c.selected);
    pick(c.choose);
    waitForSave();
    EXPECT_FALSE(consentDialog());
    EXPECT_EQ(toastText(), c.toast);
    if (!c.toast.isEmpty()) {
      EXPECT_EQ(toastKind(), ZotaToastKind::warning);
      // Counts are compared for the cases with a toast alone. Choosing 30 while 30 is active is
      // accepted and may send the consent again.
      EXPECT_EQ(consentPuts(), putsBefore) << "a refused choice sends nothing";
    }
    // None of the choices changes the row: two repeat the active value and two are refused.
    EXPECT_EQ(rowValue(), c.value);
    clearToast();
    // The page is popped before the host is disposed, so the section does not outlive the host it
    // reads.
    root->maybePop();
    settle();
    host->disposeRadarHost();
    // The assistant switch and the radar setting are stored, and a new host would find them again;
    // both are put back before it is made.
    runTask(preferences_->setBool(assistantEnabledKey(bob()), true));
    storeSettings(false, false, 30);
    host = makeHost();
  }
}

TEST_F(MailRadarSettingsSectionTest, WhileTheControllerIsPreparedTheRowWaitsAndTheRetryChecksAgain) {
  // The closed latch holds the session back, which keeps the first check running for as long as
  // the assertions below need it.
  session_->gate = std::make_shared<detail::AsyncLatch>();
  // Waiting here would time out, as nothing opens the latch until later.
  openSection(false);
  EXPECT_TRUE(section->isBusy());
  EXPECT_EQ(rowValue(), QStringLiteral("正在加载"));
  EXPECT_FALSE(section->row()->isInteractive());
  session_->gate->open();
  ASSERT_TRUE(waitUntil([&] { return !section->isBusy(); }));
  EXPECT_EQ(rowValue(), QStringLiteral("不使用"));
  root->maybePop();
  settle();

  // The permission could not be confirmed; once it can, the retry finds the controller and the text goes.
  host->disposeRadarHost();
  host = makeHost();
  session_->account = QStringLiteral("no such mailbox");
  openSection();
  ASSERT_TRUE(section->retryButton()->isVisibleTo(window.get()));
  // The failed check must leave the state without a controller, so that the wait after the retry
  // proves a new one was found.
  EXPECT_EQ(section->state()->controller(), nullptr);
  session_->account = bob();
  click(section->retryButton());
  // Not being busy is no proof by itself: it is also true just before a check begins. The
  // controller completes the condition.
  ASSERT_TRUE(waitUntil([&] { return !section->isBusy() && section->state()->controller(); }));
  settle();
  EXPECT_FALSE(section->retryButton()->isVisibleTo(window.get()));
}

// Covers saves that start with the permission granted, from "不使用". Each case changes the policy or
// queues a fault, and the table says whether the dialog opens, whether a consent is sent and what
// the row shows at the end.
TEST_F(MailRadarSettingsSectionTest, SavePathsEndWithTheirToasts) {
  struct Case {
    const char* name;
    std::function<void()> arrange;  // after the section has loaded
    int choose;
    bool dialog;       // the consent dialog is shown (and agreed to)
    bool consentSent;  // a consent PUT reached the back end
    QString toast;
    QString value;     // the row afterwards
  };
  const auto withoutRetention = [this] { mailSource_.policy().erase("retention_days"); };
  // Makes the policy's own record insufficient, so the save has to build the consent text.
  const auto notCurrent = [this] { mailSource_.policy()["consent"]["current"] = false; };
  const std::vector<Case> cases = {
      {"first consent", [] {}, 30, true, true, QString(), QStringLiteral("30 天")},
      {"policy consent not current", notCurrent, 60, true, true, QString(), QStringLiteral("60 天")},
      {"policy without retention_days", [this, notCurrent, withoutRetention] { notCurrent(); withoutRetention(); }, 30, false, false,
       MailRadarSettingsSection::policyUnreadableText, QStringLiteral("不使用")},
      {"source_days as text",
       [this, notCurrent, withoutRetention] {
         notCurrent();
         // The number 30 as text is not accepted as a day count: no dialog is shown and the save
         // ends with the "unreadable" toast.
         mailSource_.policy()["source_days"] = "30";
       },
       30, false, false, MailRadarSettingsSection::policyUnreadableText, QStringLiteral("不使用")},
      {"policy unreadable", [this] { mailSource_.queueFault(QStringLiteral("policy"), FakeMailSource::Fault::numericDetail); },
       7, false, false, MailRadarSettingsSection::policyUnreadableText, QStringLiteral("不使用")},
      {"back end fails the consent",
       [this] { mailSource_.queueFault(QStringLiteral("consent"), FakeMailSource::Fault::numericDetail); }, 7,
       true, true, MailRadarSettingsSection::saveFailedText, QStringLiteral("不使用")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    openSection();
    ASSERT_EQ(rowValue(), QStringLiteral("不使用"));
    // Arranged after the section has loaded, so the fault or the changed policy meets the save and
    // not the first check.
    c.arrange();
    const std::size_t putsBefore = consentPuts();
    openPicker();
    pick(c.choose);
    waitForSave();
    // Must stop the test on a mismatch: the branch below would otherwise press a button that does
    // not exist or leave a dialog waiting.
    ASSERT_EQ(consentDialog() != nullptr, c.dialog);
    if (c.dialog) {
      click(find<QPushButton>(QStringLiteral("mail-radar-consent-accept")));
      waitForSaveEnd();
    }
    // For the failing back end this is true as well: the PUT arrives and is then answered with a
    // fault, so sending is not the same as success.
    EXPECT_EQ(consentPuts() > putsBefore, c.consentSent);
    // Also awaited after a failure, because the row reads "正在加载" until saving is cleared.
    ASSERT_TRUE(waitUntil([&] { return rowValue() == c.value; })) << rowValue().toStdString();
    EXPECT_EQ(toastText(), c.toast);
    if (!c.toast.isEmpty()) EXPECT_EQ(toastKind(), ZotaToastKind::warning);
    clearToast();
    root->maybePop();
    settle();
    host->disposeRadarHost();
    storeSettings(false, false, 30);
    // The fake source is shared by all cases, so their edits are undone here; assigning
    // "retention_days" also brings back the erased key.
    mailSource_.policy()["consent"]["current"] = true;
    mailSource_.policy()["source_days"] = 30;
    mailSource_.policy()["retention_days"] = 30;
    host = makeHost();
  }
}

TEST_F(MailRadarSettingsSectionTest, DeclinedConsentSendsNothingAndTheActiveRangeStillRecordsTheConsent) {
  openSection();
  openPicker();
  pick(30);
  waitForSave();
  ASSERT_TRUE(consentDialog());
  // The text comes from the policy: its days, the classifier, the charging.
  QStringList shown;
  // All texts of the dialog are joined, so the checks do not depend on which paragraph carries a
  // sentence.
  for (auto* text : consentDialog()->findChildren<TranslatedText*>()) shown.append(text->sourceText());
  const QString all = shown.join(QLatin1Char('\n'));
  EXPECT_TRUE(all.contains(QStringLiteral("开启后，后台将收集近30天收件箱中的邮件正文"))) << all.toStdString();
  EXPECT_TRUE(all.contains(QStringLiteral("后台分类服务进行分类")));
  EXPECT_TRUE(all.contains(QStringLiteral("主动加入按100%计费")));
  // Counted with the dialog already open: the policy read that comes before it is included, and
  // any later request would come from declining.
  const std::size_t requestsBefore = mailSource_.requests().size();
  const std::size_t settingBefore = radarSync_.requests().size();
  click(find<QPushButton>(QStringLiteral("mail-radar-consent-cancel")));
  // Declining ends the save as well, through SaveEnd, though nothing was saved.
  waitForSaveEnd();
  EXPECT_FALSE(consentDialog());
  EXPECT_EQ(mailSource_.requests().size(), requestsBefore) << "declining sends nothing";
  EXPECT_EQ(radarSync_.requests().size(), settingBefore);
  EXPECT_EQ(rowValue(), QStringLiteral("不使用"));
  EXPECT_EQ(toastText(), QString());

  // On for 30 days with a current consent: choosing 30 again asks nothing and records the consent again.
  openPicker();
  pick(30);
  waitForSave();
  ASSERT_TRUE(consentDialog());
  click(find<QPushButton>(QStringLiteral("mail-radar-consent-accept")));
  waitForSaveEnd();
  ASSERT_EQ(rowValue(), QStringLiteral("30 天"));
  const std::size_t puts = consentPuts();
  EXPECT_EQ(openPicker(), 30);
  pick(30);
  waitForSave();
  EXPECT_FALSE(consentDialog());
  // Exactly one more PUT: with a current consent the dialog is skipped, but the consent is still
  // stored, since its version is needed to apply the range.
  EXPECT_EQ(consentPuts(), puts + 1);
  // The fallback false makes a body without "enabled" fail the check.
  EXPECT_EQ(mailSource_.requestsTo(QStringLiteral("consent")).back().body.value("enabled", false), true);
  EXPECT_EQ(rowValue(), QStringLiteral("30 天"));
}

// Switching off must work on the device even if the account cannot be told. The save succeeds and
// the controller's status text becomes the toast, in place of saveFailedText.
TEST_F(MailRadarSettingsSectionTest, SwitchingOffWithTheBackEndGoneStopsOnThisDevice) {
  storeSettings(true, true, 30);
  openSection();
  ASSERT_TRUE(waitUntil([&] { return rowValue() == QStringLiteral("30 天"); }));
  // Taken offline after the row shows 30 days, so loading still has its back end and the
  // switch-off does not.
  radarSync_.setOffline(true);
  openPicker();
  pick(0);
  waitForSave();
  ASSERT_TRUE(waitUntil([&] { return !toastText().isEmpty(); }));
  EXPECT_EQ(toastText(), QStringLiteral("本机已停止，账号停用等待联网同步。"));
  EXPECT_EQ(toastKind(), ZotaToastKind::warning);
  EXPECT_EQ(rowValue(), QStringLiteral("不使用"));
  // saveRadarRange calls ensureRadarStarted after a switch-off too; the host must not be running
  // afterwards.
  EXPECT_FALSE(host->isRunning());
  root->maybePop();
  settle();

  // Without a controller even "不使用" has nothing to act on.
  host->disposeRadarHost();
  host = makeHost();
  // Without credentials neither the first check nor the second attempt inside the save yields a
  // controller, so the choice ends with the "not prepared" toast.
  session_->credentials.reset();
  openSection();
  openPicker();
  pick(0);
  waitForSave();
  EXPECT_EQ(toastText(), MailRadarSettingsSection::notPreparedText);
}

// The session changes under the open row of an account not bound to QX (each change restarts the host):
// a range chosen afterwards still gets the permission's answer, not "cannot be confirmed".
TEST_F(MailRadarSettingsSectionTest, ASessionChangeUnderTheOpenRowKeepsThePermissionsAnswer) {
  struct Case {
    const char* name;
    std::function<void(FakeRadarHostSession&)> change;
  };
  const std::vector<Case> cases = {
      {"the same account, its timetable loaded", [](FakeRadarHostSession&) {}},
      {"another account signed in", [](FakeRadarHostSession& s) { s.account = QStringLiteral("carol@") + schoolMailDomain(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // With the assistant off a confirmed permission is a refusal. The toast then tells the two
    // outcomes apart: refusedText if the host has its answer, the unconfirmed text if the restart
    // lost it.
    runTask(preferences_->setBool(assistantEnabledKey(bob()), false));
    session_->bound = false;
    // Started before the section opens, so the change below meets a running host.
    host->startRadarHost();
    openSection();
    ASSERT_TRUE(host->isPermissionChecked());
    const int generation = host->accountGeneration();
    // Noted before the change: the wait below needs a later notification, because the section can
    // still look idle at the moment the restart begins.
    const int notified = hostNotifications_;
    c.change(*session_);
    session_->change();
    // The generation rises by one, for example from 1 to 2, even in the case that changes nothing
    // in the session.
    ASSERT_EQ(host->accountGeneration(), generation + 1) << "the host restarts";
    ASSERT_TRUE(waitUntil([&] { return hostNotifications_ > notified && !section->isBusy(); }));
    settle();
    openPicker();
    pick(30);
    waitForSave();
    EXPECT_EQ(toastText(), MailRadarSettingsSection::refusedText) << toastText().toStdString();
    // The retry control belongs to an unconfirmed permission; a plain refusal must not show it.
    EXPECT_FALSE(section->retryButton()->isVisibleTo(window.get()));
    clearToast();
    root->maybePop();
    settle();
    host->disposeRadarHost();
    host = makeHost();
  }
}

// Walks one device from an unconfirmed permission to an active range and saves a picture at five
// stages. Four looks at two widths make 8 rounds and 40 pictures. The assertions guard the path
// and the saving; the pictures are not compared with anything.
TEST_F(MailRadarSettingsSectionTest, ScreenshotsOfTheRowThePickerAndTheConsentDialog) {
  // Falls back to the current directory when the variable is not set.
  const QString shots = QDir(qEnvironmentVariable("ZOTA_BUILD_DIR", QDir::currentPath())).filePath("screenshots");
  QDir().mkpath(shots);
  const auto shoot = [&](const QString& name) {
    settle();
    // A fixed wait, because a picture taken during a transition would show a half-drawn state.
    QTest::qWait(300);  // the route transitions
    settle();
    EXPECT_TRUE(window->grab().save(QDir(shots).filePath(QStringLiteral("mail-radar-settings-") + name + ".png")));
  };
  const struct {
    const char* name;
    bool dark;
    bool english;
  } looks[] = {{"light-zh", false, false}, {"dark-zh", true, false}, {"light-en", false, true}, {"dark-en", true, true}};
  for (const auto& look : looks) {
    applyApplicationTheme(look.dark ? darkThemeData() : lightThemeData());
    AppTextScope::instance()->setApplicationAppText(AppText(look.english ? englishAppLocale() : chineseAppLocale()));
    QTest::qWait(250);  // the colour transitions of what the theme change restyled
    for (int width : {1280, 600}) {
      // Look and width keep the names apart, as in "mail-radar-settings-row-dark-zh-600.png".
      const QString suffix = QStringLiteral("%1-%2").arg(QString::fromUtf8(look.name)).arg(width);
      window->resize(width, 760);
      // A new device of an account that never agreed, whose permission cannot be confirmed at first.
      if (section) root->maybePop();
      settle();
      host->disposeRadarHost();
      storeSettings(false, false, 30);
      // The round before ended with an accepted consent, so both the setting and the policy's
      // record are reset; otherwise the dialog might not open again.
      mailSource_.policy()["consent"]["current"] = false;
      host = makeHost();
      session_->account = QStringLiteral("no such mailbox");
      openSection();
      shoot(QStringLiteral("unconfirmed-") + suffix);
      // The right account returns after the first picture, so the retry can succeed and the
      // remaining stages can be reached.
      session_->account = bob();
      click(section->retryButton());
      ASSERT_TRUE(waitUntil([&] { return !section->isBusy() && section->state()->controller(); }));
      shoot(QStringLiteral("row-") + suffix);
      openPicker();
      shoot(QStringLiteral("picker-") + suffix);
      pick(30);
      waitForSave();
      ASSERT_TRUE(consentDialog());
      shoot(QStringLiteral("consent-") + suffix);
      click(find<QPushButton>(QStringLiteral("mail-radar-consent-accept")));
      waitForSaveEnd();
      // Checked before the last picture, so that "on" cannot show a row that is still loading or a
      // failed save.
      ASSERT_EQ(rowValue(), QStringLiteral("30 天"));
      shoot(QStringLiteral("on-") + suffix);
    }
  }
}

}  // namespace
}  // namespace zota::testing
