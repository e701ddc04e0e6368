// The campus card page in a real (offscreen) window for a signed-in test controller whose portal profile
// comes from the fake portal over HTTPS on loopback, with the real sealed record store (its key in an
// in-memory secure store); the settings row and its sheet; screenshots (the build folder's "screenshots").
#include "app/services/campus_card/campus_card_body.h"
#include "app/services/campus_card/campus_card_page.h"
#include "app/services/campus_card/gender_display_preference_store.h"
#include "app/services/campus_card/gender_display_settings.h"
#include "app/services/campus_card/screen_brightness_channel.h"
#include "app/services/campus_card/wallet_pass_service.h"

#include "app/accounts/school_web/school_web_test_support.h"
#include "app/base/app_lifecycle.h"
#include "app/base/async_latch.h"
#include "app/settings/account_record_store.h"
#include "app/ui/kit/choice_option_tile.h"
#include "app/ui/kit/zota_menu_button.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/kit/zota_switch.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/navigation/post_frame.h"
#include "app/ui/navigation/route.h"
#include "app/ui/painters/code39_barcode.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_theme.h"
#include "embedding/binary_messenger.h"

#include <QApplication>
#include <QDir>
#include <QInputMethodEvent>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <deque>

namespace zota {
namespace {

using namespace std::chrono_literals;
using testing::kSchoolPassword;
using testing::kSchoolUser;
using testing::runTask;
using testing::SchoolCampus;
using testing::waitUntil;

const QString kOtherUser = QStringLiteral("2023010002");
// Requests to this path are counted to tell how many times the profile was read.
const QString kAccountListPath = QStringLiteral("/api/hrm/login/getAccountList");

// Puts a login in place or removes it directly, without a course site login. The notices are the
// controller's ordinary ones, so the page reacts as it would to a real session change.
class TestCardSession : public SchoolSessionController {
 public:
  using SchoolSessionController::SchoolSessionController;
  void signIn(const QString& user = kSchoolUser) {
    // Moves the generation before the new record goes in, so that work begun under the former
    // login no longer counts as current. Listeners are told last, when the session is complete.
    advanceGeneration();
    auto record = std::make_shared<MoodleLoginResult>();
    record->token = QStringLiteral("stand-in");
    record->displayName = QStringLiteral("Li Ming");
    record->siteInfo = std::make_shared<const MoodleSiteInfo>();
    setLoginRecord(user, std::move(record), kSchoolPassword);
    notifyChanged();
  }
  void signOut() {
    advanceGeneration();
    clearSessionState();
    notifyChanged();
  }
  // A notice with nothing changed behind it, for the case where the page must not reload.
  void notifyForTest() { notifyChanged(); }
};

// Records every message sent; answers none.
class RecordingMessenger : public embedding::BinaryMessenger {
 public:
  // Replies at once with an empty message, so a client awaiting its answer goes on instead of
  // hanging the test.
  void send(const std::string& channel, const embedding::ByteBuffer&, embedding::BinaryReply reply) override {
    channels.push_back(channel);
    reply({});
  }
  // Recorded like a send: an empty list therefore proves that no handler was registered either.
  void setMessageHandler(const std::string& channel, embedding::BinaryMessageHandler) override { channels.push_back(channel); }
  std::vector<std::string> channels;
};

// A key provider that can hold every load back until the test lets it go, one at a time.
class GatedKeys {
 public:
  // The provider keeps a pointer to this object, which must outlive the record store using it.
  AccountRecordStore::KeyProvider provider() {
    return [this]() -> QCoro::Task<DataKey> { return load(); };
  }
  // Each load that starts while gating is on adds a gate of its own and waits there. Loads already
  // waiting are not freed by switching gating off; their gates still have to be opened.
  QCoro::Task<DataKey> load() {
    if (gating) {
      auto gate = std::make_shared<detail::AsyncLatch>();
      gates.push_back(gate);
      co_await gate->wait();
    }
    const DataKey copy = key;  // co_return moves from an lvalue
    co_return copy;
  }
  // Lets the newest waiting load finish first, which reverses the order in which the reads began.
  void releaseLast() {
    ASSERT_FALSE(gates.empty());
    gates.back()->open();
    gates.pop_back();
  }
  // Lets the oldest waiting load finish.
  void releaseFirst() {
    ASSERT_FALSE(gates.empty());
    gates.front()->open();
    gates.pop_front();
  }
  // One key for the whole test, so that a record written earlier can be read by later loads.
  DataKey key = newRandomAesKey();
  bool gating = false;
  // In order of arrival: the oldest load is at the front. A deque, because tests release from both
  // ends.
  std::deque<std::shared_ptr<detail::AsyncLatch>> gates;
};

// Uses the folder named by the environment variable, or the working directory when it is unset,
// and creates the subfolder if needed.
QString shotsFolder() {
  const QString shots = QDir(qEnvironmentVariable("ZOTA_BUILD_DIR", QDir::currentPath())).filePath("screenshots");
  QDir().mkpath(shots);
  return shots;
}

class CampusCardPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Theme and language belong to the whole application, so they are set here and put back in
    // TearDown() for the tests that follow.
    applyApplicationTheme(lightThemeData());
    AppTextScope::instance()->setApplicationAppText(AppText::chinese());
    SchoolSessionController::Services services;
    // Session, sleeper and portal share one fake clock, so time moves only when a test advances
    // it.
    services.clock = &clock;
    services.sleeper = &clock;
    services.schoolWeb = std::make_unique<SchoolWebSession>(campus.options(&clock));
    session = std::make_unique<TestCardSession>(std::move(services));
    records = std::make_unique<AccountRecordStore>(folder.path(), keys.provider());
    store = std::make_unique<GenderDisplayPreferenceStore>(*records);
    window.resize(500, 820);
    navigator = new Navigator(&window);
    navigator->resize(window.size());
    // A page below the card, so that closing the card's route leaves the navigator with something
    // to show.
    navigator->pushPage(new QWidget, QStringLiteral("home"));
    window.show();
  }
  void TearDown() override {
    // Closed while the session, store and lifecycle source are still there, since the page listens
    // to all three.
    closePage();
    applyApplicationTheme(lightThemeData());
    AppTextScope::instance()->setApplicationAppText(AppText::chinese());
  }

  CampusCardPageOptions pageOptions() {
    CampusCardPageOptions options;
    options.preferences = store.get();
    options.lifecycle = &lifecycle;
    options.messenger = &messenger;
    options.faculties = readFacultyTable(QStringLiteral(ZOTA_SOURCE_DIR "/assets"));
    options.signIn = [this] {
      // Notes whether the route was already completed at the moment of the call, which lets a test
      // check the order and not just that the call came.
      signInCalls.append(route && route->isCompleted());
    };
    return options;
  }
  CampusCardPage* openPage() {
    page = new CampusCardPage(session.get(), pageOptions());
    route = navigator->pushPage(page, QStringLiteral("ecard"));
    // Gives the first frame and the callbacks waiting for it a chance to run before the test goes
    // on.
    QApplication::processEvents();
    return page;
  }
  void closePage() {
    // Does nothing for a route that is already closed, so a test may close the page itself and
    // TearDown() may call this again.
    if (route && route->isActive()) route->close();
    QApplication::processEvents();
  }
  void resizeTo(int width, int height = 820) {
    // The navigator is in no layout, so it has to be resized along with the window.
    window.resize(width, height);
    navigator->resize(width, height);
    QApplication::processEvents();
  }
  // The page has the portal profile and photo, and the preference is read.
  void settle() {
    EXPECT_TRUE(waitUntil([&] {
      return page && session->portalProfile() && !session->isPortalProfileLoading() && !session->isStudentPhotoLoading() &&
             page->state()->isPreferenceLoaded();
    }));
    QApplication::processEvents();
  }
  template <typename T = QWidget>
  T* shown(const QString& key) const {
    // Visibility is judged relative to the page, so a widget on the hidden side of the stack is
    // skipped. A null result means "not shown", whether the widget is hidden or absent.
    for (T* child : page->findChildren<T*>(key)) {
      if (child->isVisibleTo(page)) return child;
    }
    return nullptr;
  }
  // The text label carries the row's key with "-text" added: "student-ecard-gender" is looked up
  // as "student-ecard-gender-text". A missing row gives an empty string.
  QString rowText(const QString& key) const {
    auto* label = shown<QLabel>(key + QStringLiteral("-text"));
    return label ? label->text() : QString();
  }
  // Writes past the preference store, so a record the store would refuse can be put in place. As
  // no save of the store is involved, a page already open has to be reloaded by hand.
  void writeRecord(const QString& owner, const Json& record) { runTask(records->writeAccountRecord(owner, kGenderDisplayRecordName, record)); }
  void shoot(QWidget* widget, const QString& name) {
    QApplication::processEvents();
    EXPECT_TRUE(widget->grab().save(QDir(shotsFolder()).filePath(name + QStringLiteral(".png"))));
  }

  // The order matters, as members are destroyed in reverse: the window goes first with the pages
  // in it, and only then the session, the stores and the keys they use.
  SchoolCampus campus{SchoolCampus::Hosts::loopback};
  FakeClock clock;
  QTemporaryDir folder;
  GatedKeys keys;
  std::unique_ptr<AccountRecordStore> records;
  std::unique_ptr<GenderDisplayPreferenceStore> store;
  std::unique_ptr<TestCardSession> session;
  ManualLifecycleSource lifecycle;
  RecordingMessenger messenger;
  QWidget window;
  Navigator* navigator = nullptr;
  QPointer<CampusCardPage> page;
  QPointer<Route> route;
  QList<bool> signInCalls;
};

// Walks through the normal case: profile, photo and preference all arrive, and the card shows them
// in its fixed look.
TEST_F(CampusCardPageTest, ShowsTheCardAndReadsTheProfileOnceAfterTheFirstFrame) {
  session->signIn();
  openPage();
  settle();
  // Exactly one profile read after the first frame: as many requests as one more read makes.
  const int pageReads = campus.portalFake.requestCount(kAccountListPath);
  // With n requests per read the count goes from n to 2n. Had the page read twice, it would go
  // from 2n to 3n and the comparison with 4n below would fail.
  runTask(session->ensurePortalSession());
  EXPECT_EQ(campus.portalFake.requestCount(kAccountListPath), 2 * pageReads);
  QApplication::processEvents();
  EXPECT_EQ(shown<QLabel>(QStringLiteral("student-ecard-name"))->text(), "Li Ming");
  EXPECT_EQ(shown<QLabel>(QStringLiteral("student-ecard-chinese-name"))->text(), "李明");
  auto* barcode = shown<Code39Barcode>(QStringLiteral("student-ecard-barcode"));
  ASSERT_TRUE(barcode);
  // The payload is the student number 2023010001 with "U0" in front.
  EXPECT_EQ(barcode->text(), "U02023010001");
  EXPECT_EQ(barcode->height(), 82);
  EXPECT_EQ(barcode->accessibleName(), "学号 Code 39 条码");
  EXPECT_EQ(shown<QLabel>(QStringLiteral("student-ecard-barcode-payload"))->text(), "U02023010001");
  EXPECT_EQ(rowText(QStringLiteral("student-ecard-identity")), kStudentTypeUg);
  EXPECT_EQ(rowText(QStringLiteral("student-ecard-department")), "FST");
  EXPECT_EQ(rowText(QStringLiteral("student-ecard-gender")), "男");
  EXPECT_EQ(rowText(QStringLiteral("student-ecard-student-id")), "2023010001");
  EXPECT_TRUE(page->findChild<CardPortraitBox*>()->showsPhoto());

  // The body stays light in the dark theme; the menu holds only "刷新".
  applyApplicationTheme(darkThemeData());
  QApplication::processEvents();
  // The application is dark at this point, yet the body still reports light, because the page
  // applies its own theme.
  EXPECT_EQ(appBrightnessOf(page->body()), AppBrightness::light);
  const QList<ZotaMenuEntry> entries = page->moreMenu()->entries();
  ASSERT_EQ(entries.size(), 1);
  EXPECT_EQ(std::get<MenuActionItemSpec>(entries[0]).value, QVariant(QStringLiteral("refresh")));

  // "刷新" reloads the card and reads the portal again; a second tap while it runs shares that read.
  const int reloads = page->state()->reloadCount();
  emit page->moreMenu()->selected(QStringLiteral("refresh"));
  emit page->moreMenu()->selected(QStringLiteral("refresh"));
  // Both taps reload the card, but only one more portal read follows: the request total is then
  // 3n, not 4n.
  EXPECT_EQ(page->state()->reloadCount(), reloads + 2);
  settle();
  EXPECT_EQ(campus.portalFake.requestCount(kAccountListPath), 3 * pageReads);
}

// Takes the page through opening, several lifecycle changes and closing, all of which queue
// brightness requests, and expects an untouched messenger at the end.
TEST_F(CampusCardPageTest, NothingReachesTheBrightnessOrWalletChannels) {
  session->signIn();
  openPage();
  settle();
  EXPECT_FALSE(page->state()->brightness()->isEnabled());
  EXPECT_FALSE(page->state()->wallet()->isNativeEnabled());
  EXPECT_FALSE(page->state()->isWalletAvailable());
  // These three states queue "end", "begin" and "end" on the chain.
  lifecycle.setState(AppLifecycleState::paused);
  lifecycle.setState(AppLifecycleState::resumed);
  lifecycle.setState(AppLifecycleState::hidden);
  closePage();
  QApplication::processEvents();
  EXPECT_TRUE(messenger.channels.empty());
  // Enabled clients would talk on exactly these channels.
  ScreenBrightnessChannel enabled(&messenger, true);
  runTask(enabled.begin());
  WalletPassService wallet(&messenger, true);
  // The empty reply of the recording messenger counts as "not available", so the question is sent
  // and the answer is false.
  EXPECT_FALSE(runTask(wallet.isAvailable()));
  // One entry per client shows that the empty list above comes from the clients being disabled and
  // not from a messenger that fails to record.
  EXPECT_EQ(messenger.channels, (std::vector<std::string>{kEcardBrightnessChannel, kEcardWalletChannel}));
  const int before = wallet.generation();
  wallet.cancel();
  EXPECT_EQ(wallet.generation(), before + 1);
}

TEST_F(CampusCardPageTest, SessionChangesReloadOnlyWhenTheAccountOrTicketMoves) {
  // Stored before the page opens, so the second account has a choice that differs from the
  // profile's value.
  writeRecord(kOtherUser, genderDisplayPreferenceToJson({true, GenderIdentity::transWoman, {}}));
  session->signIn();
  openPage();
  settle();
  const int reloads = page->state()->reloadCount();
  // Same ticket and same user: the page only renders again. A reload would have raised the count
  // and cleared the loaded flag, hence both checks.
  session->notifyForTest();
  EXPECT_EQ(page->state()->reloadCount(), reloads);
  EXPECT_TRUE(page->state()->isPreferenceLoaded());

  // Sign-out: the signed-out view; no preference is read.
  session->signOut();
  QApplication::processEvents();
  EXPECT_TRUE(shown(QStringLiteral("student-ecard-login")));
  // The sign-out makes the held ticket stale, and the reload finds no new one, so no preference
  // read starts.
  EXPECT_FALSE(page->state()->ticket());
  EXPECT_FALSE(page->state()->isPreferenceLoaded());

  // Another account: its own preference.
  session->signIn(kOtherUser);
  // The read for the new account is asynchronous; the ticket, in contrast, is replaced during the
  // sign-in notice itself.
  EXPECT_TRUE(waitUntil([&] { return page->state()->isPreferenceLoaded(); }));
  EXPECT_EQ(page->state()->ticket()->userId, kOtherUser);
  QApplication::processEvents();
  EXPECT_EQ(rowText(QStringLiteral("student-ecard-gender")), "跨性别女性 / Trans woman");
}

// Checks both halves of the change: the new controller is heard, and the old one is not.
TEST_F(CampusCardPageTest, AnotherControllerTakesOverTheSubscription) {
  session->signIn();
  openPage();
  settle();
  SchoolSessionController::Services services;
  services.clock = &clock;
  services.sleeper = &clock;
  services.schoolWeb = std::make_unique<SchoolWebSession>(campus.options(&clock));
  // Local to this test, so the page must be closed before the end of the body; the closePage() on
  // the last line does that while it still exists.
  TestCardSession other(std::move(services));
  other.signIn(kOtherUser);
  page->setController(&other);
  // True without waiting, because setController() reloads and takes the new ticket before it
  // returns.
  EXPECT_EQ(page->state()->ticket()->userId, kOtherUser);
  EXPECT_TRUE(waitUntil([&] { return page->state()->isPreferenceLoaded(); }));
  const int reloads = page->state()->reloadCount();
  session->signOut();  // the old controller is no longer heard
  QApplication::processEvents();
  EXPECT_EQ(page->state()->reloadCount(), reloads);
  EXPECT_EQ(page->state()->ticket()->userId, kOtherUser);
  // The same action that had no effect on the old controller now clears the ticket, which proves
  // the subscription moved.
  other.signOut();
  QApplication::processEvents();
  EXPECT_FALSE(page->state()->ticket());
  closePage();
}

TEST_F(CampusCardPageTest, ASavedChoiceReloadsTheCardAndAnInvalidRecordHidesTheLine) {
  session->signIn();
  openPage();
  settle();
  EXPECT_EQ(rowText(QStringLiteral("student-ecard-gender")), "男");
  runTask(store->save(kSchoolUser, {true, GenderIdentity::transMan, {}}, [] { return true; }));
  // No reload is called here: the store's changed signal is what brings the new text to the card.
  EXPECT_TRUE(waitUntil([&] { return rowText(QStringLiteral("student-ecard-gender")) == "跨性别男性 / Trans man"; }));
  runTask(store->save(kSchoolUser, {false, GenderIdentity::transMan, {}}, [] { return true; }));
  // The loaded flag is asked for too, because the line is also hidden while a reload is still
  // reading.
  EXPECT_TRUE(waitUntil([&] { return page->state()->isPreferenceLoaded() && !shown(QStringLiteral("student-ecard-gender")); }));

  // A record of another shape (here a fifth key) is refused: the line stays hidden.
  Json bad = genderDisplayPreferenceToJson(EcardGenderDisplayPreference::defaults());
  bad["note"] = "x";
  writeRecord(kSchoolUser, bad);
  // The record went in behind the store's back, so the page has to be told to read it.
  page->state()->reloadCampusCard();
  // The line is hidden from the moment of the reload, so its absence alone would prove nothing
  // yet. These rounds give the read time to fail before the loaded flag is checked.
  for (int i = 0; i < 50; ++i) QApplication::processEvents();
  EXPECT_TRUE(waitUntil([&] { return !shown(QStringLiteral("student-ecard-gender")); }));
  EXPECT_FALSE(page->state()->isPreferenceLoaded());
}

// Two reads are finished in the wrong order. The gates hold first [A], then [A, B]; B is released
// and shown, then A, whose result must be thrown away.
TEST_F(CampusCardPageTest, ALatePreferenceReadIsDropped) {
  writeRecord(kSchoolUser, genderDisplayPreferenceToJson({false, std::nullopt, {}}));
  writeRecord(kOtherUser, genderDisplayPreferenceToJson({true, GenderIdentity::nonBinary, {}}));
  // Switched on only after the records are written, since key loads from here on wait for a gate.
  keys.gating = true;
  session->signIn();
  openPage();
  ASSERT_TRUE(waitUntil([&] { return keys.gates.size() == 1; }));
  session->signIn(kOtherUser);  // a newer reload
  ASSERT_TRUE(waitUntil([&] { return keys.gates.size() == 2; }));
  keys.releaseLast();
  ASSERT_TRUE(waitUntil([&] { return page->state()->isPreferenceLoaded(); }));
  EXPECT_EQ(page->state()->preference().choice, GenderIdentity::nonBinary);
  keys.releaseFirst();  // the first account's read ends last
  for (int i = 0; i < 20; ++i) QApplication::processEvents();
  // The first account's record has no choice and is not visible, so a late result taken by mistake
  // would show up in both checks.
  EXPECT_EQ(page->state()->preference().choice, GenderIdentity::nonBinary);
  EXPECT_TRUE(page->state()->preference().visible);

  // A read that ends after the page closed changes nothing and reaches no one.
  page->state()->reloadCampusCard();
  ASSERT_TRUE(waitUntil([&] { return keys.gates.size() == 1; }));
  QPointer<CampusCardPageState> state = page->state();
  closePage();
  // Processing events by hand does not carry out deleteLater() requests, so they are sent
  // explicitly; the state must really be gone before the gate opens.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(state);
  // The read now resumes with a null guarded pointer and has to leave without touching the state.
  keys.releaseFirst();
  for (int i = 0; i < 20; ++i) QApplication::processEvents();
}

// Opened without a login, the page shows its sign-in button, and the click must run close and
// callback in that order.
TEST_F(CampusCardPageTest, TheSignedOutButtonClosesThePageThenCallsTheSignIn) {
  openPage();
  QApplication::processEvents();
  auto* button = shown<QPushButton>(QStringLiteral("student-ecard-login"));
  ASSERT_TRUE(button);
  EXPECT_EQ(button->text(), "登录后查看 eCard");
  shoot(page, QStringLiteral("campus-card-signed-out"));
  button->click();
  // One entry, and it is true: the callback ran once, when the route was already completed.
  EXPECT_EQ(signInCalls, QList<bool>{true});
  EXPECT_FALSE(route->isActive());
  // The callback after the first frame stops when nobody is signed in, so the portal is never
  // asked.
  EXPECT_EQ(campus.portalFake.requestCount(kAccountListPath), 0);
}

TEST_F(CampusCardPageTest, FallbacksWithoutProfileTimetableOrNumber) {
  campus.portalFake.setAccountListAnswersLoginPage(true);  // the profile never arrives
  // This user name is not a student number, so no barcode can be formed from it.
  session->signIn(QStringLiteral("liming"));
  openPage();
  // Waits for the load to end rather than for a profile, because settle() would wait for one that
  // never comes.
  EXPECT_TRUE(waitUntil([&] { return !session->isPortalProfileLoading() && page->state()->isPreferenceLoaded(); }));
  QApplication::processEvents();
  EXPECT_FALSE(shown(QStringLiteral("student-ecard-barcode")));
  EXPECT_EQ(shown<QLabel>(QStringLiteral("student-ecard-barcode-unavailable"))->text(), "学号暂不可用");
  // With no profile the name comes from the login record, the one source left; rows without a
  // source show "--".
  EXPECT_EQ(shown<QLabel>(QStringLiteral("student-ecard-name"))->text(), "Li Ming");
  EXPECT_EQ(rowText(QStringLiteral("student-ecard-student-id")), "--");
  EXPECT_EQ(rowText(QStringLiteral("student-ecard-department")), "--");
  EXPECT_EQ(rowText(QStringLiteral("student-ecard-gender")), "--");
  // No photo and not busy: the reload button, which asks the portal again.
  auto* reload = shown(QStringLiteral("student-ecard-refresh-photo"));
  ASSERT_TRUE(reload);
  bool readAgain = false;
  // The loading flag may be raised and lowered again between two polls, so it is caught in the
  // changed signal instead.
  QObject::connect(session.get(), &SchoolSessionController::changed, [&] {
    if (session->isPortalProfileLoading()) readAgain = true;
  });
  QTest::mouseClick(reload, Qt::LeftButton);
  EXPECT_TRUE(waitUntil([&] { return readAgain; }));
  EXPECT_TRUE(waitUntil([&] { return !session->isPortalProfileLoading(); }));
}

TEST_F(CampusCardPageTest, Screenshots) {
  session->signIn();
  openPage();
  settle();
  // Two widths in two themes make four pictures; the page is expected to look alike in both
  // themes.
  for (int width : {379, 500}) {
    resizeTo(width);
    applyApplicationTheme(lightThemeData());
    shoot(page, QStringLiteral("campus-card-light-%1").arg(width));
    applyApplicationTheme(darkThemeData());
    shoot(page, QStringLiteral("campus-card-dark-%1").arg(width));
  }
}

// --- The settings row and its sheet ---

class GenderSettingsTest : public CampusCardPageTest {
 protected:
  // The stretch below the row keeps it at its natural height at the top of the page. The route is
  // kept in the fixture, so TearDown() closes this page too.
  GenderDisplaySettingsEntry* openRow() {
    auto* holder = new QWidget;
    auto* layout = new QVBoxLayout(holder);
    row = new GenderDisplaySettingsEntry(session.get(), store.get(), clock);
    layout->addWidget(row);
    layout->addStretch(1);
    route = navigator->pushPage(holder, QStringLiteral("settings"));
    QApplication::processEvents();
    return row;
  }
  GenderDisplaySettingsEntryState* rowState() const { return row->state(); }
  void tapRow() {
    QTest::mouseClick(row, Qt::LeftButton);
    QApplication::processEvents();
  }
  template <typename T = QWidget>
  T* inSheet(const QString& key) const {
    // The sheet is a route of its own, so its widgets are searched under that route's content and
    // not under the row. Null comes back when no sheet is open.
    Route* sheet = rowState()->sheetRoute();
    if (!sheet || !sheet->content()) return nullptr;
    for (T* child : sheet->content()->findChildren<T*>(key)) {
      if (child->isVisibleTo(sheet->content())) return child;
    }
    return nullptr;
  }
  void settleRow() {
    // Ends on a loaded preference or on a failure; a test that cares which one it was checks that
    // itself.
    EXPECT_TRUE(waitUntil([&] { return rowState()->loadedPreference().has_value() || rowState()->loadFailed(); }));
  }
  // Moves the fake clock, then processes events so that timers that came due can act.
  void advance(std::chrono::milliseconds by) {
    clock.advance(by);
    QApplication::processEvents();
  }

  QPointer<GenderDisplaySettingsEntry> row;
};

// Follows one edit from the preselected profile value to the saved record, with the debounce
// measured on the fake clock.
TEST_F(GenderSettingsTest, TheSheetPreselectsTheProfileAndSavesDebounced) {
  session->signIn();
  // The profile is read before the row opens, because the preselected choice comes from it.
  runTask(session->ensurePortalSession());
  resizeTo(900, 760);
  openRow();
  EXPECT_TRUE(row->isEnabled());
  settleRow();
  tapRow();
  ASSERT_TRUE(rowState()->isSheetOpen());
  EXPECT_EQ(rowState()->sheetRoute()->kind(), RouteKind::dialog);  // wider than 699 px: the dialog
  auto* man = inSheet<ChoiceOptionTile>(QStringLiteral("ecard-gender-man"));
  ASSERT_TRUE(man);
  EXPECT_TRUE(man->isSelected());  // profile sex 男, nothing stored
  EXPECT_FALSE(inSheet(QStringLiteral("ecard-gender-custom")));

  // Emitting the signal stands for a tap on the tile. The custom text is still blank, so the error
  // is shown at once.
  emit inSheet<ChoiceOptionTile>(QStringLiteral("ecard-gender-selfDescribe"))->chosen(QVariant());
  QApplication::processEvents();
  EXPECT_EQ(inSheet<QLabel>(QStringLiteral("ecard-gender-error"))->text(), kGenderCustomTextError);
  auto* field = inSheet<CustomGenderField>(QStringLiteral("ecard-gender-custom"));
  ASSERT_TRUE(field);
  shoot(rowState()->sheetRoute()->content()->window(), QStringLiteral("gender-sheet-dialog-error"));

  // An input method composes: no error, nothing saved; the commit saves 400 ms later.
  field->setFocus();
  QList<QInputMethodEvent::Attribute> attributes;
  // Text still being composed is not part of the field's content yet, which is why neither the
  // error nor a save may result from it.
  QInputMethodEvent composing(QStringLiteral("ku'er"), attributes);
  QApplication::sendEvent(field, &composing);
  QApplication::processEvents();
  EXPECT_FALSE(inSheet(QStringLiteral("ecard-gender-error")));
  // Well beyond the 400 ms delay: if composing had started the timer, a save would have happened
  // by now.
  advance(1000ms);
  QInputMethodEvent commit;
  commit.setCommitString(QStringLiteral("酷儿"));
  QApplication::sendEvent(field, &commit);
  // One millisecond short of the delay, so the stored record still has no choice; the next
  // millisecond makes 399 + 1 = 400 and the save runs.
  advance(399ms);
  EXPECT_FALSE(runTask(store->load(kSchoolUser)).choice);
  advance(1ms);
  EXPECT_TRUE(waitUntil([&] { return rowState()->loadedPreference()->custom == QStringLiteral("酷儿"); }));
  EXPECT_TRUE(rowState()->isSheetOpen());  // its own save keeps the sheet open
  EXPECT_EQ(runTask(store->load(kSchoolUser)), (EcardGenderDisplayPreference{true, GenderIdentity::selfDescribe, QStringLiteral("酷儿")}));

  // Closing flushes; nothing pending, no toast.
  rowState()->sheetRoute()->close();
  EXPECT_TRUE(waitUntil([&] { return !rowState()->isSheetOpen(); }));
}

TEST_F(GenderSettingsTest, ASwitchOffWithAnInvalidTextSavesHiddenAndAnAccountSwitchClosesTheSheet) {
  session->signIn();
  runTask(store->save(kSchoolUser, {true, GenderIdentity::selfDescribe, QStringLiteral("Agender")}, [] { return true; }));
  // Below the 699 px limit, so the same editor opens as a bottom sheet instead of a dialog.
  resizeTo(420, 760);
  openRow();
  settleRow();
  tapRow();
  ASSERT_TRUE(rowState()->isSheetOpen());
  EXPECT_EQ(rowState()->sheetRoute()->kind(), RouteKind::bottomSheet);
  auto* field = inSheet<CustomGenderField>(QStringLiteral("ecard-gender-custom"));
  ASSERT_TRUE(field);
  field->selectAll();
  // Clearing the text makes it invalid, which is shown but not stored.
  QTest::keyClick(field, Qt::Key_Backspace);
  QApplication::processEvents();
  EXPECT_TRUE(inSheet(QStringLiteral("ecard-gender-error")));
  shoot(rowState()->sheetRoute()->content()->window(), QStringLiteral("gender-sheet-bottom-error"));
  inSheet<ZotaSwitch>(QStringLiteral("ecard-gender-visible-switch"))->click();
  EXPECT_TRUE(waitUntil([&] { return rowState()->loadedPreference()->visible == false; }));
  // Hiding is saved in spite of the invalid text, and the last valid text, "Agender", is kept in
  // the record.
  EXPECT_EQ(runTask(store->load(kSchoolUser)), (EcardGenderDisplayPreference{false, GenderIdentity::selfDescribe, QStringLiteral("Agender")}));

  // A write held back by the key, then an account switch: the sheet closes, the write is refused as stale.
  keys.gating = true;
  inSheet<ZotaSwitch>(QStringLiteral("ecard-gender-visible-switch"))->click();  // visible again, text still blank:
  emit inSheet<ChoiceOptionTile>(QStringLiteral("ecard-gender-man"))->chosen(QVariant());  // a valid choice is written
  ASSERT_TRUE(waitUntil([&] { return !keys.gates.empty(); }));
  // The switch comes while the write is waiting for its key, so the write resumes under an account
  // that is no longer current.
  session->signIn(kOtherUser);
  EXPECT_TRUE(waitUntil([&] { return !rowState()->isSheetOpen(); }));
  while (!keys.gates.empty()) keys.releaseFirst();
  // Must be off before the load below, which would otherwise wait at a gate that nobody opens.
  keys.gating = false;
  for (int i = 0; i < 20; ++i) QApplication::processEvents();
  // Equal to the record from before the held write: neither the visible flag nor the choice "man"
  // got through.
  EXPECT_EQ(runTask(store->load(kSchoolUser)), (EcardGenderDisplayPreference{false, GenderIdentity::selfDescribe, QStringLiteral("Agender")}));
}

// The counterpart to the row's own save, which leaves the sheet open: a save from elsewhere closes
// it, so that it cannot go on showing outdated values.
TEST_F(GenderSettingsTest, AnotherSaveOfTheStoreClosesTheSheetAndReloadsTheRow) {
  session->signIn();
  openRow();
  settleRow();
  tapRow();
  ASSERT_TRUE(rowState()->isSheetOpen());
  // Not the row's own save (another window of the app, for one).
  runTask(store->save(kSchoolUser, {true, GenderIdentity::woman, {}}, [] { return true; }));
  EXPECT_TRUE(waitUntil([&] { return !rowState()->isSheetOpen(); }));
  settleRow();
  // The row has read the store again and holds the choice saved from outside.
  EXPECT_EQ(rowState()->loadedPreference()->choice, GenderIdentity::woman);
}

TEST_F(GenderSettingsTest, AnEnglishUiShowsTheEnglishLabels) {
  // Set before the row and its sheet are created, so they are built with English text; TearDown()
  // puts Chinese back.
  AppTextScope::instance()->setApplicationAppText(AppText(AppLocale{QStringLiteral("en"), {}, {}}));
  session->signIn();
  openRow();
  settleRow();
  tapRow();
  ASSERT_TRUE(rowState()->isSheetOpen());
  EXPECT_EQ(inSheet<ChoiceOptionTile>(QStringLiteral("ecard-gender-transMan"))->titleText()->translatedText(), "Trans man");
  EXPECT_EQ(inSheet<ChoiceOptionTile>(QStringLiteral("ecard-gender-nonBinary"))->titleText()->translatedText(),
            "Non-binary / Genderfluid");
  EXPECT_EQ(inSheet<QLabel>(QStringLiteral("ecard-gender-title"))->text(), "Gender display");
  shoot(rowState()->sheetRoute()->content()->window(), QStringLiteral("gender-sheet-bottom-english"));
}

TEST_F(GenderSettingsTest, AFailedLoadToastsAndReloadsOnTheNextTap) {
  session->signIn();
  // A record with this schema value is refused on reading, so the row ends in its failed state and
  // not with a default preference.
  writeRecord(kSchoolUser, parseJson(R"({"schema":2,"visible":true,"choice":null,"custom":""})"));
  openRow();
  settleRow();
  EXPECT_TRUE(rowState()->loadFailed());
  // The record stays bad, so a retry fails again and leaves the same outcome; the changed
  // generation is what shows that a reload took place.
  const GenerationGuard::Token before = rowState()->generation();
  tapRow();
  // A tap after a failed load retries and does not open the editor, as there is no preference to
  // edit.
  EXPECT_FALSE(rowState()->isSheetOpen());
  EXPECT_NE(rowState()->generation(), before);  // reloaded
  session->signOut();
  QApplication::processEvents();
  EXPECT_FALSE(row->isEnabled());
}

}  // namespace
}  // namespace zota
