// The user tab's settings page in a real offscreen window on a root navigator: its layouts, the rows of each
// section over real settings objects and preferences, the version load, the confirmations and the sign-out
// through a real session controller.
#include "app/core/user/user_tab_page.h"

#include "app/core/user/user_tab_test_support.h"

#include "app/accounts/qx/qx_account_service.h"
#include "app/core/user/settings_entry.h"
#include "app/core/user/sync_rows.h"
#include "app/lernio/screens/lernio_avatar_update_row.h"
#include "app/base/async_latch.h"
#include "app/base/preferences_store.h"
#include "app/settings/app_language_settings.h"
#include "app/settings/appearance_settings.h"
#include "app/settings/school_domains.h"
#include "app/services/campus_card/settings_group_box.h"
#include "app/services/campus_card/user_identity_panel.h"
#include "app/ui/icons/lucide_icon_view.h"
#include "app/ui/kit/choice_option_tile.h"
#include "app/ui/kit/progress_spinner.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/kit/zota_button.h"
#include "app/ui/kit/zota_switch.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/navigation/overlay.h"
#include "app/ui/navigation/post_frame.h"
#include "app/ui/navigation/route.h"
#include "app/ui/notices/status_notice.h"
#include "app/ui/notices/toast.h"
#include "app/ui/text/translated_text.h"
#include "app/ui/theme/app_theme.h"
#include "plugins/secure_storage/in_memory_secure_storage.h"
#include "testing/coroutine_runner.h"

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace zota {
namespace {

using namespace user_tab_testing;

// --- Layout ---

TEST(UserTabLayoutRulesTest, PanelAndIdentityBlockSizes) {
  const struct {
    int width;
    bool wide;
    int panel;
  } widths[] = {{879, false, 340}, {880, true, 340}, {1000, true, 380}, {1200, true, 430}};
  for (const auto& c : widths) {
    SCOPED_TRACE(c.width);
    EXPECT_EQ(isSettingsWideLayout(c.width), c.wide);
    EXPECT_EQ(settingsIdentityPanelWidth(c.width), c.panel);
  }
  const struct {
    int height;
    int block;
  } heights[] = {{600, 300}, {900, 342}, {1200, 390}};
  for (const auto& c : heights) EXPECT_EQ(settingsIdentityBlockMinHeight(c.height), c.block) << c.height;
}

TEST_F(UserTabPageTest, WidthsChooseTheLayoutAndThePanelWidth) {
  openPage(879);
  const struct {
    int width;
    const char* layout;
    int panel;
  } cases[] = {{879, "user-mobile-settings-mode", 0}, {880, "user-desktop-split-layout", 340},
               {1200, "user-desktop-split-layout", 430}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    resizeTo(c.width);
    EXPECT_TRUE(find(QString::fromUtf8(c.layout)));
    EXPECT_EQ(page->state()->isWideLayout(), c.panel > 0);
    if (c.panel > 0) {
      EXPECT_EQ(page->identitySlot()->width(), c.panel);
      EXPECT_FALSE(find(QStringLiteral("user-mobile-identity-header")));
    } else {
      EXPECT_FALSE(page->identitySlot()->isVisible());
      EXPECT_TRUE(find(QStringLiteral("user-mobile-scroll-view")));
      EXPECT_GE(find(QStringLiteral("user-mobile-identity-header"))->height(), 304);
    }
  }
  // The overview's two groups: preferences (ending with "个性化") and account, account first.
  // Both are group boxes, which clip their rows to the rounded corners.
  EXPECT_TRUE(qobject_cast<SettingsGroupBox*>(find(QStringLiteral("user-preferences-group"))));
  EXPECT_TRUE(qobject_cast<SettingsGroupBox*>(find(QStringLiteral("user-account-group"))));
  EXPECT_TRUE(find(QStringLiteral("general-settings-entry")));
  EXPECT_LE(find(QStringLiteral("user-account-group"))->width(), 760);
  EXPECT_LT(entry(QStringLiteral("账户与安全"))->y(), entry(QStringLiteral("关于应用"))->y());
}

TEST_F(UserTabPageTest, TheIdentityCardSitsInThePanelWhenWideAndOverTheArtworkWhenNarrowAndFollowsTheSession) {
  openPage(1200);
  UserIdentityPanel* panel = page->identityPanel();
  UserProfileCard* narrow = page->narrowProfileCard();
  EXPECT_EQ(find(QStringLiteral("user-desktop-identity-panel")), panel);
  EXPECT_EQ(panel->parentWidget(), page->identitySlot());
  EXPECT_EQ(panel->width(), 430);
  EXPECT_FALSE(narrow->isVisibleTo(window.get()));
  // Signed out: the fallbacks.
  EXPECT_EQ(panel->card()->shownName(), QStringLiteral("学生"));
  EXPECT_EQ(panel->card()->shownMail(), QStringLiteral("--"));

  // Signed in, the portal profile still loading: the course platform's name, the mail, a spinner.
  session->signIn(QStringLiteral("2023010001"));
  settle();
  ASSERT_TRUE(session->isPortalProfileLoading());
  for (UserProfileCard* card : {panel->card(), narrow}) {
    EXPECT_EQ(card->shownName(), QStringLiteral("林晓"));
    EXPECT_EQ(card->shownMail(), QStringLiteral("2023010001@") + schoolMailDomain());
    EXPECT_EQ(card->shownMajor(), QStringLiteral("--"));
    EXPECT_TRUE(card->isSpinnerShown());
  }

  // Narrow: the card over the artwork at the bottom of the identity block, the panel gone.
  resizeTo(600);
  QWidget* block = find(QStringLiteral("user-mobile-identity-header"));
  ASSERT_TRUE(block);
  EXPECT_FALSE(panel->isVisibleTo(window.get()));
  EXPECT_TRUE(narrow->isVisibleTo(window.get()));
  EXPECT_TRUE(block->isAncestorOf(narrow));
  EXPECT_TRUE(block->findChild<QWidget*>(QStringLiteral("user-mobile-background")));
  EXPECT_EQ(narrow->width(), UserProfileCard::maxWidth);
  EXPECT_EQ(narrow->geometry().bottom(), block->height() - 1);
  EXPECT_GE(narrow->y(), 64);
  EXPECT_EQ(narrow->x(), (block->width() - narrow->width()) / 2);
}

TEST_F(UserTabPageTest, PersonalizationEndsThePreferencesAndHoldsTheCoursePlatformAvatarRow) {
  openPage(1200);
  EXPECT_LT(entry(QStringLiteral("外观与语言"))->y(), entry(QStringLiteral("个性化"))->y());
  EXPECT_EQ(entry(QStringLiteral("个性化"))->parentWidget(), entry(QStringLiteral("通用设置"))->parentWidget());
  tap(entry(QStringLiteral("个性化")));
  EXPECT_EQ(page->settingsNavigator()->routes().size(), 2);
  auto* row = window->findChild<LernioAvatarUpdate*>(QStringLiteral("lernio-avatar-update"));
  ASSERT_TRUE(row);
  EXPECT_TRUE(row->isVisibleTo(window.get()));
}

TEST_F(UserTabPageTest, SectionsOpenInTheNestedNavigatorOnceWideOrOneIsOpenAndEscapePopsThemFirst) {
  openPage(1200);
  Navigator* nested = page->settingsNavigator();
  tap(entry(QStringLiteral("通用设置")));
  EXPECT_EQ(nested->routes().size(), 2);
  EXPECT_EQ(page->state()->openSections().size(), 1);
  EXPECT_EQ(root->routes().size(), 1);

  // Narrower now, but a section is open: the next one stays inside too.
  resizeTo(700);
  nested->pop();
  settle();
  EXPECT_TRUE(page->state()->openSections().isEmpty());
  resizeTo(1200);
  tap(entry(QStringLiteral("通用设置")));
  resizeTo(700);
  page->openSection(UserTabPage::Section::about);
  settle();
  EXPECT_EQ(nested->routes().size(), 3);
  EXPECT_EQ(root->routes().size(), 1);

  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(nested->currentRoute()->content(), &escape);
  settle();
  EXPECT_EQ(nested->routes().size(), 2);
  EXPECT_EQ(page->state()->openSections().size(), 1);
  EXPECT_TRUE(page->handleBackAction());
  settle();
  EXPECT_FALSE(page->handleBackAction());
  EXPECT_TRUE(page->state()->openSections().isEmpty());

  // Narrow with nothing open: the section goes on the root navigator.
  page->openSection(UserTabPage::Section::accountAndSecurity);
  settle();
  EXPECT_EQ(root->routes().size(), 2);
  EXPECT_EQ(nested->routes().size(), 1);
  QApplication::sendEvent(root->currentRoute()->content(), &escape);
  settle();
  EXPECT_EQ(root->routes().size(), 1);
}

// --- The row ---

TEST(SettingsEntryRulesTest, ValueGoesUnderTheTitle) {
  const struct {
    bool hasValue, flag;
    int window;
    qreal scale;
    bool under;
  } cases[] = {
      {true, true, 499, 1, true},   {true, true, 500, 1, false},    {true, false, 300, 1, false},
      {false, true, 300, 1, false}, {true, false, 1200, 1.4, true}, {true, false, 1200, 1.375, false},
      {false, false, 300, 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.hasValue << c.flag << c.window << c.scale);
    EXPECT_EQ(settingsValueGoesUnderTitle(c.hasValue, c.flag, c.window, c.scale), c.under);
  }
}

TEST_F(UserTabPageTest, EntriesShowTheirTrailingPartAndTakeTapsOnlyWhenInteractive) {
  auto* holder = new QWidget;
  auto* column = new QVBoxLayout(holder);
  int taps = 0;
  std::optional<bool> switched;
  auto* plain = new SettingsEntry({.title = QStringLiteral("版本"), .value = QStringLiteral("1.2.5"),
                                   .onTap = [&] { ++taps; }});
  auto* inert = new SettingsEntry({.title = QStringLiteral("版本"), .value = QStringLiteral("1.2.5")});
  auto* busy = new SettingsEntry({.title = QStringLiteral("检查更新"), .busy = true, .onTap = [&] { ++taps; }});
  auto* toggle = new SettingsEntry(
      {.title = QStringLiteral("课表通知"), .switchValue = true, .onSwitch = [&](bool on) { switched = on; }});
  for (SettingsEntry* e : {plain, inert, busy, toggle}) column->addWidget(e);
  root->pushPage(holder);
  settle();

  EXPECT_TRUE(plain->chevron()->isVisible());
  EXPECT_TRUE(plain->valueText()->isVisible());
  EXPECT_GE(plain->height(), 56);
  tap(plain);
  EXPECT_EQ(taps, 1);

  EXPECT_FALSE(inert->chevron()->isVisible());
  EXPECT_EQ(inert->titleText()->shownColor(), appThemeTokensOf(inert).textTertiary);

  EXPECT_TRUE(busy->spinner()->isVisible());
  EXPECT_EQ(busy->spinner()->spinnerSize(), 18);
  tap(busy);
  EXPECT_EQ(taps, 1);

  EXPECT_TRUE(toggle->switchControl()->isVisible());
  EXPECT_FALSE(toggle->chevron()->isVisible());
  tap(toggle);
  EXPECT_EQ(switched, false);
  EXPECT_TRUE(toggle->switchControl()->isChecked());  // the owner's value, until it changes

  // The English overview puts the theme under "外观与语言" only in a narrow window.
  auto* english = new SettingsEntry({.title = QStringLiteral("外观与语言"), .value = QStringLiteral("跟随系统"),
                                     .valueUnderTitle = true, .onTap = [] {}});
  column->addWidget(english);
  settle();
  EXPECT_FALSE(english->showsValueUnderTitle());
  resizeTo(480);
  EXPECT_TRUE(english->showsValueUnderTitle());
  EXPECT_TRUE(english->subtitleText()->isVisible());
  EXPECT_FALSE(english->valueText()->isVisible());
  resizeTo(1200);
  english->setTextScale(1.5);
  EXPECT_TRUE(english->showsValueUnderTitle());
}

// --- Appearance, language and update rows ---

TEST(SettingsRowTextsTest, UpdateStateTexts) {
  UpdateOffer offer;
  const struct {
    UpdateCheckState state;
    std::optional<QString> text;
  } cases[] = {
      {UpdateCheckState::idle(), QStringLiteral("自动检查")},
      {UpdateCheckState::unsupported(), QStringLiteral("当前平台不支持")},
      {UpdateCheckState::checking(), QStringLiteral("检查中")},
      {UpdateCheckState::upToDate(), QStringLiteral("已是最新")},
      {UpdateCheckState::available(offer), QStringLiteral("有新版本")},
      {UpdateCheckState::failed(std::nullopt, AppUpdateRetryAction::check), QStringLiteral("检查失败")},
      {UpdateCheckState::failed(offer, AppUpdateRetryAction::openWebsite), QStringLiteral("打开官网失败")},
  };
  for (const auto& c : cases) EXPECT_EQ(updateStateText(c.state), c.text) << enumValueName(c.state.kind()).toStdString();
}

TEST(SettingsRowTextsTest, CheckOutcomesGiveTheirToastAndKind) {
  EXPECT_FALSE(updateCheckToastOf(AppUpdateCheckOutcome::available));
  const struct {
    AppUpdateCheckOutcome outcome;
    const char* text;
    ZotaToastKind kind;
  } cases[] = {
      {AppUpdateCheckOutcome::upToDate, "当前已是最新版本", ZotaToastKind::info},
      {AppUpdateCheckOutcome::failed, "检查更新失败", ZotaToastKind::danger},
      {AppUpdateCheckOutcome::unsupported, "当前平台不支持官网更新检查", ZotaToastKind::warning},
  };
  for (const auto& c : cases) {
    const std::optional<UpdateCheckToast> toast = updateCheckToastOf(c.outcome);
    ASSERT_TRUE(toast);
    EXPECT_EQ(toast->text, QString::fromUtf8(c.text));
    EXPECT_EQ(toast->kind, c.kind);
  }
}

TEST(SettingsRowTextsTest, LanguageLabelsNameTheLanguageInEffect) {
  const struct {
    AppLanguageMode mode;
    const char16_t* device;
    const char* label;
  } cases[] = {
      {AppLanguageMode::system, u"zh_HK", "繁體中文"},   {AppLanguageMode::system, u"en_US", "English"},
      {AppLanguageMode::system, u"zh_SG", "简体中文"},   {AppLanguageMode::system, u"ja_JP", "English"},
      {AppLanguageMode::chinese, u"en_US", "简体中文"},  {AppLanguageMode::traditionalChinese, u"zh_CN", "繁體中文"},
      {AppLanguageMode::english, u"zh_CN", "English"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(QString::fromUtf16(c.device).toStdString());
    EXPECT_EQ(languageModeLabel(c.mode, {AppLocale::fromTag(QStringView(c.device))}), QString::fromUtf8(c.label));
  }
}

TEST_F(UserTabPageTest, AppearanceRowsWriteTheirSettings) {
  openPage(1200);
  EXPECT_EQ(entry(QStringLiteral("外观与语言"))->valueText()->sourceText(), QStringLiteral("跟随系统"));
  page->openSection(UserTabPage::Section::appearanceAndLanguage);
  settle();

  tap(find<ChoiceOptionTile>(QStringLiteral("theme-mode-dark"))->tile());
  EXPECT_EQ(appearance->themeMode(), AppThemeMode::dark);
  EXPECT_TRUE(find<ChoiceOptionTile>(QStringLiteral("theme-mode-dark"))->isSelected());
  EXPECT_EQ(page->overviewEntry(UserTabPage::Section::appearanceAndLanguage)->options().value, QStringLiteral("深色"));

  // The accents show only while the highlight is on, the stored one selected.
  auto* toggle = find<ZotaSwitch>(QStringLiteral("schedule-today-highlight-toggle"));
  ASSERT_TRUE(toggle);
  EXPECT_TRUE(toggle->isChecked());
  auto* teal = find<TodayAccentChip>(QStringLiteral("schedule-today-accent-teal"));
  ASSERT_TRUE(teal);
  EXPECT_EQ(teal->accessibleName(), QStringLiteral("今天强调色青绿"));
  // A screen reader hears each accent as a radio item with its chosen state.
  const auto announced = [](QWidget* chip) {
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(chip);
    if (!node) return QStringLiteral("no node");
    const QAccessible::State state = node->state();
    return QStringLiteral("%1 %2 %3%4")
        .arg(node->text(QAccessible::Name))
        .arg(node->role() == QAccessible::RadioButton ? QStringLiteral("radio") : QStringLiteral("other"))
        .arg(state.checkable ? QStringLiteral("checkable") : QStringLiteral("plain"))
        .arg(state.checked ? QStringLiteral(" checked") : QString());
  };
  auto* blue = find<TodayAccentChip>(QStringLiteral("schedule-today-accent-blue"));
  ASSERT_TRUE(blue);
  EXPECT_EQ(announced(teal), QStringLiteral("今天强调色青绿 radio checkable"));
  EXPECT_EQ(announced(blue), QStringLiteral("今天强调色蓝色 radio checkable checked"));
  tap(teal);
  EXPECT_EQ(appearance->todayAccent(), ScheduleTodayAccent::teal);
  EXPECT_TRUE(teal->isSelected());
  EXPECT_FALSE(blue->isSelected());
  EXPECT_EQ(announced(teal), QStringLiteral("今天强调色青绿 radio checkable checked"));
  EXPECT_EQ(announced(blue), QStringLiteral("今天强调色蓝色 radio checkable"));
  EXPECT_EQ(teal->dotColor(), QColor(0x087A6A));
  toggle->click();
  settle();
  EXPECT_FALSE(appearance->isTodayHighlightEnabled());
  EXPECT_FALSE(find(QStringLiteral("schedule-today-accent-chips")));
  toggle->click();
  settle();
  EXPECT_TRUE(find(QStringLiteral("schedule-today-accent-chips")));
  EXPECT_TRUE(find<TodayAccentChip>(QStringLiteral("schedule-today-accent-teal"))->isSelected());
  // Queued behind the rows' writes: once it is stored, theirs are.
  runTask(appearance->setTodayHighlightEnabled(true));

}

TEST_F(UserTabPageTest, LanguageTileSwitchesOnceAndToastsInTheChosenLanguage) {
  openPage(1200);
  page->openSection(UserTabPage::Section::appearanceAndLanguage);
  settle();
  SettingsEntry* row = entry(QStringLiteral("语言"));
  ASSERT_TRUE(row);
  EXPECT_EQ(row->valueText()->sourceText(), QStringLiteral("简体中文"));
  tap(row);
  auto* chinese = find<ChoiceOptionTile>(QStringLiteral("app-language-chinese"));
  ASSERT_TRUE(chinese);
  EXPECT_TRUE(chinese->isSelected());
  tap(chinese->tile());
  EXPECT_EQ(toastText(), QString());

  tap(find<ChoiceOptionTile>(QStringLiteral("app-language-english"))->tile());
  ASSERT_TRUE(waitUntil([&] { return !toastText().isEmpty(); }));
  EXPECT_EQ(language->mode(), AppLanguageMode::english);
  EXPECT_EQ(toastText(), QStringLiteral("Successfully switched to English"));
  EXPECT_EQ(toastKind(), ZotaToastKind::success);
  EXPECT_TRUE(page->overviewEntry(UserTabPage::Section::appearanceAndLanguage)->options().valueUnderTitle);
  EXPECT_EQ(entry(QStringLiteral("语言")), nullptr);  // the section below the language page is hidden
  page->handleBackAction();
  settle();
  EXPECT_EQ(entry(QStringLiteral("语言"))->valueText()->sourceText(), QStringLiteral("English"));
}

// --- About ---

TEST(SettingsVersionTextTest, VersionAndBuild) {
  const struct {
    const char* version;
    const char* build;
    const char* text;
  } cases[] = {{"1.2.5", "17", "1.2.5+17"}, {"1.2.5", "", "1.2.5"}, {" 1.2.5 ", "  ", "1.2.5"}, {"", "17", "--"}};
  for (const auto& c : cases) {
    EXPECT_EQ(settingsVersionText({QString::fromUtf8(c.version), QString::fromUtf8(c.build), {}, {}}),
              QString::fromUtf8(c.text));
  }
}

TEST_F(UserTabPageTest, TheVersionLoadsOnceAndTheModalShowsThePackage) {
  openPage(1200);
  EXPECT_EQ(page->state()->versionText(), QStringLiteral("1.2.5+17"));
  EXPECT_EQ(page->overviewEntry(UserTabPage::Section::about)->options().value, QStringLiteral("1.2.5"));
  page->openSection(UserTabPage::Section::about);
  settle();
  SettingsEntry* version = entry(QStringLiteral("版本信息"));
  ASSERT_TRUE(version);
  EXPECT_EQ(version->options().value, QStringLiteral("1.2.5+17"));
  EXPECT_FALSE(version->options().loading);
  tap(version);
  ASSERT_TRUE(find(QStringLiteral("user-version-info-modal")));
  EXPECT_TRUE(find(QStringLiteral("version-info-close")));
  EXPECT_EQ(find(QStringLiteral("version-info-app-name"))->findChild<ToneText*>("settings-info-value")->sourceText(),
            QStringLiteral("ZOTA.QX"));
  EXPECT_EQ(find(QStringLiteral("version-info-package-name"))->findChild<ToneText*>("settings-info-value")->sourceText(),
            QStringLiteral("cn.edu.zota.qx"));
  tap(find(QStringLiteral("version-info-close")));
  EXPECT_FALSE(find(QStringLiteral("user-version-info-modal")));

  // The sheet form: no close button, the rows on a group card.
  resizeTo(600);
  page->openSection(UserTabPage::Section::about);
  settle();
  tap(entry(QStringLiteral("版本信息")));
  ASSERT_TRUE(find(QStringLiteral("user-version-info-modal")));
  EXPECT_FALSE(find(QStringLiteral("version-info-close")));
  EXPECT_TRUE(find(QStringLiteral("version-info-group")));
}

TEST_F(UserTabPageTest, UnreadablePackageInformationShowsDashesAndUnavailable) {
  UserTabServices s = services();
  s.packageInfo = []() -> QCoro::Task<PackageInfo> {
    throw std::runtime_error("no version resource");
    co_return PackageInfo{};
  };
  openPage(std::move(s), 1200);
  EXPECT_EQ(page->state()->versionText(), QStringLiteral("--"));
  EXPECT_FALSE(page->state()->isVersionLoading());
  EXPECT_EQ(page->overviewEntry(UserTabPage::Section::about)->options().value, QStringLiteral("--"));
  page->openSection(UserTabPage::Section::about);
  settle();
  tap(entry(QStringLiteral("版本信息")));
  for (const char* row : {"version-info-app-name", "version-info-package-name"})
    EXPECT_EQ(find(QString::fromUtf8(row))->findChild<ToneText*>("settings-info-value")->sourceText(),
              QStringLiteral("不可用"));
  EXPECT_EQ(find(QStringLiteral("version-info-version"))->findChild<ToneText*>("settings-info-value")->sourceText(),
            QStringLiteral("--"));
}

TEST_F(UserTabPageTest, APageClosedDuringTheVersionLoadTakesNothing) {
  auto gate = std::make_shared<detail::AsyncLatch>();
  UserTabServices s = services();
  s.packageInfo = [gate]() -> QCoro::Task<PackageInfo> {
    co_await gate->wait();
    co_return PackageInfo{QStringLiteral("1.2.5"), QStringLiteral("17"), {}, {}};
  };
  openPage(std::move(s), 1200);
  EXPECT_TRUE(page->state()->isVersionLoading());
  EXPECT_TRUE(page->overviewEntry(UserTabPage::Section::about)->options().value == QStringLiteral("--"));
  QPointer<SettingsPageState> state = page->state();
  root->removeRoute(root->currentRoute());
  EXPECT_TRUE(waitUntil([&] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return !state;
  }));
  gate->open();
  settle();
}

// --- Account and security ---

TEST_F(UserTabPageTest, ConfirmationsActOnlyOnConfirmAndWhileThePageLives) {
  session->signIn(QStringLiteral("2023010001"));
  openPage(1200);
  page->openSection(UserTabPage::Section::accountAndSecurity);
  settle();
  const struct {
    const char* row;
    const char* dialog;
    int* count;
  } rows[] = {{"清空Kiwo历史", "clear-assistant-history-dialog", &cleared},
              {"停用Kiwo", "disable-assistant-dialog", &disabled}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.row);
    const QString dialog = QString::fromUtf8(r.dialog);
    tap(entry(QString::fromUtf8(r.row)));
    ASSERT_TRUE(find(dialog));
    tap(find(dialog + QStringLiteral("-cancel")));
    EXPECT_EQ(*r.count, 0);
    tap(entry(QString::fromUtf8(r.row)));
    topRoute()->close();  // the barrier's dismissal: no value
    settle();
    EXPECT_EQ(*r.count, 0);
    tap(entry(QString::fromUtf8(r.row)));
    tap(find(dialog + QStringLiteral("-confirm")));
    EXPECT_EQ(*r.count, 1);
  }
  // Confirmed after the section went away: nothing happens.
  tap(entry(QStringLiteral("清空Kiwo历史")));
  Route* dialog = topRoute();
  page->handleBackAction();
  settle();
  EXPECT_FALSE(entry(QStringLiteral("停用Kiwo")));
  dialog->close(true);
  settle();
  EXPECT_EQ(cleared, 1);
}

TEST_F(UserTabPageTest, SignOutIsInertWhileAnyBusyFlagIsSet) {
  const QString user = QStringLiteral("2023010001");
  runTask(credentials->saveCredentials(SchoolCredentials{user, QStringLiteral("secret"), {}}));
  session->courseSiteOpen = true;
  session->signIn(user);
  openPage(1200);
  page->openSection(UserTabPage::Section::accountAndSecurity);
  settle();
  SettingsEntry* signOut = entry(QStringLiteral("退出登录"));
  ASSERT_TRUE(signOut);
  // After the first frame the page asked for the portal profile (not a busy flag) and the timetable (one).
  EXPECT_TRUE(session->isPortalProfileLoading());
  EXPECT_TRUE(session->isTimetableLoading());
  EXPECT_FALSE(signOut->isInteractive());
  failFirstFrameTimetableLoad();
  EXPECT_TRUE(signOut->isInteractive());

  // Each busy flag makes the row inert: tertiary title, no chevron, a tap does nothing. The school systems
  // never answer, so a load stays busy until the test fails its request.
  const struct {
    const char* flag;
    bool signedIn;  // the state the flag is raised from
    std::function<void()> raise;
    std::function<bool()> raised;
  } flags[] = {
      {"signing out", true, [&] { session->setSigningOut(true); session->notifyChanged(); },
       [&] { return session->isSigningOut(); }},
      {"loading the timeline", true, [&] { QCoro::Task<void> t = session->refreshTimeline(); Q_UNUSED(t); },
       [&] { return session->isTimelineLoading(); }},
      {"loading the enrolled courses", true, [&] { QCoro::Task<void> t = session->loadEnrolledCourses(); Q_UNUSED(t); },
       [&] { return session->isCoursesLoading(); }},
      {"loading the recent courses", true, [&] { QCoro::Task<void> t = session->loadRecentCourses(); Q_UNUSED(t); },
       [&] { return session->isRecentCoursesLoading(); }},
      {"loading the timetable", true, [&] { QCoro::Task<void> t = session->reloadTimetable(); Q_UNUSED(t); },
       [&] { return session->isTimetableLoading(); }},
      {"restoring the saved login", false,
       [&] { QCoro::Task<void> t = session->restoreLoginFromStoredCredentials(); Q_UNUSED(t); },
       [&] { return session->isRestoring(); }},
      {"logging in", false,
       [&] {
         QCoro::Task<LoginOutcome> t = session->loginWithCredentials(false, QStringLiteral("secret"), false, user);
         Q_UNUSED(t);
       },
       [&] { return session->isLoginBusy(); }},
  };
  for (const auto& f : flags) {
    SCOPED_TRACE(f.flag);
    if (f.signedIn && !session->isSignedIn()) session->signIn(user);
    if (!f.signedIn && session->isSignedIn()) session->dropSession();
    settle();
    ASSERT_TRUE(session->isControllerIdle());
    ASSERT_TRUE(signOut->isInteractive());
    silent.hold();
    f.raise();
    settle();
    ASSERT_TRUE(f.raised()) << session->sessionMessage().value_or(QString()).toStdString();
    EXPECT_FALSE(signOut->isInteractive());
    EXPECT_FALSE(signOut->chevron()->isVisible());
    EXPECT_EQ(signOut->titleText()->shownColor(), appThemeTokensOf(signOut).textTertiary);
    tap(signOut);
    EXPECT_EQ(shutdowns, 0);
    EXPECT_EQ(session->isSignedIn(), f.signedIn);
    // Clear it again: the sign-out flag by hand, a load by failing its request.
    if (session->isSigningOut()) {
      session->setSigningOut(false);
      session->notifyChanged();
    }
    silent.dropAll();
    ASSERT_TRUE(waitUntil([&] { return session->isControllerIdle(); }, std::chrono::seconds(60)));
    settle();
    EXPECT_TRUE(signOut->isInteractive());
  }
}

TEST_F(UserTabPageTest, SignOutFromARootSectionReturnsTheRootNavigatorToItsFirstRoute) {
  session->signIn(QStringLiteral("2023010001"));
  openPage(700);
  page->openSection(UserTabPage::Section::accountAndSecurity);
  settle();
  failFirstFrameTimetableLoad();
  ASSERT_EQ(root->routes().size(), 2);
  signOutGate = std::make_shared<detail::AsyncLatch>();
  SettingsEntry* signOut = entry(QStringLiteral("退出登录"));
  QCoro::Task<void> second = signOutFromSettings(QPointer<QWidget>(signOut), QPointer<SchoolSessionController>(session.get()));
  Q_UNUSED(second);
  EXPECT_FALSE(signOut->isInteractive());  // now signing out
  settle();
  EXPECT_EQ(shutdowns, 1);
  // A direct second request while it runs joins it.
  QCoro::Task<void> joined = session->signOutOnce();
  Q_UNUSED(joined);
  settle();
  EXPECT_EQ(shutdowns, 1);
  EXPECT_EQ(root->routes().size(), 2);
  signOutGate->open();
  ASSERT_TRUE(waitUntil([&] { return root->routes().size() == 1; }));
  EXPECT_FALSE(session->isSignedIn());
  EXPECT_EQ(shutdowns, 1);
}

TEST_F(UserTabPageTest, AFailedCleanUpLeavesTheDangerNoticeOnTheOverview) {
  session->signIn(QStringLiteral("2023010001"));
  failShutdown = true;
  openPage(1200);
  page->openSection(UserTabPage::Section::accountAndSecurity);
  settle();
  failFirstFrameTimetableLoad();
  tap(entry(QStringLiteral("退出登录")));
  ASSERT_TRUE(waitUntil([&] { return session->sessionMessage().has_value(); }));
  page->handleBackAction();  // the section stays in the page's own navigator
  settle();
  auto* notice = find<StatusNotice>(QStringLiteral("user-session-notice"));
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->kind(), ZotaStatusKind::danger);
  EXPECT_EQ(notice->text()->sourceText(), *session->sessionMessage());
  // Signed out all the same: the root navigator went back to its first route; the user can sign out again.
  EXPECT_FALSE(session->isSignedIn());
  failShutdown = false;
  session->setSessionMessage(std::nullopt);
  session->notifyChanged();
  settle();
  EXPECT_FALSE(find(QStringLiteral("user-session-notice")));
}

TEST_F(UserTabPageTest, ANavigatorGoneBeforeTheSignOutEndsIsLeftAlone) {
  session->signIn(QStringLiteral("2023010001"));
  openPage(1200);
  page->openSection(UserTabPage::Section::accountAndSecurity);
  settle();
  failFirstFrameTimetableLoad();
  signOutGate = std::make_shared<detail::AsyncLatch>();
  tap(entry(QStringLiteral("退出登录")));
  EXPECT_EQ(shutdowns, 1);
  window.reset();  // the root navigator and the page go
  settle();
  signOutGate->open();
  ASSERT_TRUE(waitUntil([&] { return !session->isSigningOut(); }));
  EXPECT_FALSE(session->isSignedIn());
}

TEST_F(UserTabPageTest, QxAccountOpensOnlyWithAnAccountName) {
  openPage(1200);
  page->openSection(UserTabPage::Section::accountAndSecurity);
  settle();
  tap(entry(QStringLiteral("QX 账户")));
  EXPECT_EQ(root->routes().size(), 1);
  session->signIn(QStringLiteral("2023010001"));
  settle();
  tap(entry(QStringLiteral("QX 账户")));
  ASSERT_EQ(root->routes().size(), 2);
  EXPECT_TRUE(qobject_cast<QxAccountPage*>(topRoute()->content()));
}

// --- Sync ---

TEST(SyncChipTextTest, StatesGiveTheirText) {
  const struct {
    bool syncing, error, synced;
    const char* text;
  } cases[] = {
      {true, true, true, "同步中"},     {true, false, false, "同步中"}, {false, true, true, "等待重试"},
      {false, false, false, "自动同步"}, {false, false, true, "已同步"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(syncChipStatusText(c.syncing, c.error, c.synced), QString::fromUtf8(c.text))
        << c.syncing << c.error << c.synced;
}

TEST_F(UserTabPageTest, WithoutCloudSyncTheSectionHasNoStatusChip) {
  session->signIn(QStringLiteral("2023010001"));
  openPage(1200);
  page->openSection(UserTabPage::Section::notificationsAndSync);
  settle();
  EXPECT_TRUE(entry(QStringLiteral("多端同步设置")));
  EXPECT_FALSE(find(QStringLiteral("personal-sync-status")));
  tap(entry(QStringLiteral("多端同步设置")));
  ASSERT_EQ(root->routes().size(), 2);
  EXPECT_TRUE(qobject_cast<QxAccountPage*>(topRoute()->content()));
}

}  // namespace
}  // namespace zota
