// The login page in a real (offscreen) window on the root navigator, signing in against the fake course
// platform, SSO and portal over HTTPS on loopback; screenshots of its layouts in both themes go to the
// build folder's "screenshots".
#include "app/accounts/screens/login_page.h"

#include "app/accounts/session/school_login_fixture.h"
#include "app/accounts/screens/login_hero.h"
#include "app/base/url_rules.h"
#include "app/ui/kit/progress_spinner.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/navigation/route_barrier.h"
#include "app/ui/text/translated_text.h"
#include "app/ui/theme/app_theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace zota {
namespace {

using namespace std::chrono_literals;
using testing::campus::CoursePlatformFault;
using testing::kDemoPassword;
using testing::kDemoUser;
using testing::runTask;
using testing::waitUntil;

const QString kPrimary = SchoolCredentialStore::primaryKey;
const QString kToken = QStringLiteral("token");

class LoginPageTest : public testing::SchoolLoginFixture {
 protected:
  void SetUp() override {
    SchoolLoginFixture::SetUp();
    applyApplicationTheme(lightThemeData());
    openPage(1280, 800);
  }
  void TearDown() override {
    navigator.reset();
    applyApplicationTheme(lightThemeData());
  }

  void openPage(int width, int height) {
    navigator = std::make_unique<Navigator>();
    navigator->resize(width, height);
    LoginPage::Options options;
    options.openLink = [this](const QUrl& url) {
      opened.append(url);
      return true;
    };
    options.assetsFolder = QStringLiteral(ZOTA_SOURCE_DIR "/assets");
    page = new LoginPage(controller.get(), std::move(options));
    navigator->pushPage(page, QStringLiteral("/"));
    navigator->show();
    QApplication::processEvents();
  }
  void resize(int width, int height) {
    navigator->resize(width, height);
    QApplication::processEvents();
  }

  template <typename T = QWidget>
  T* find(const QString& key) const {
    return navigator->findChild<T*>(key);
  }
  bool shown(const QString& key) const {
    QWidget* widget = find(key);
    return widget && widget->isVisibleTo(navigator.get());
  }
  QWidget* consentDialog() const { return find(QStringLiteral("login-privacy-consent-dialog")); }
  void click(const QString& key) {
    auto* widget = find(key);
    ASSERT_NE(widget, nullptr) << key.toStdString();
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    QApplication::processEvents();
  }
  void fillIn(const QString& user, const QString& password) {
    page->userIdField()->setFocus();
    QTest::keyClicks(page->userIdField(), user);
    QTest::keyClick(page->userIdField(), Qt::Key_Return);
    EXPECT_TRUE(page->passwordField()->hasFocus());  // "next"
    QTest::keyClicks(page->passwordField(), password);
  }
  void pressEnter() {
    QTest::keyClick(page->passwordField(), Qt::Key_Return);
    QApplication::processEvents();
  }
  // Every control the page disables while busy.
  QList<QWidget*> controls() const {
    QList<QWidget*> list;
    for (const char* key : {"login-user-id-field", "login-password-field", "login-password-visibility-toggle",
                            "login-submit-button", "login-privacy-consent-toggle", "login-privacy-checkbox-visual",
                            "login-privacy-policy-link"}) {
      list.append(find(QString::fromLatin1(key)));
    }
    return list;
  }
  bool allDisabled() const {
    for (QWidget* control : controls())
      if (!control || control->isEnabled()) return false;
    return true;
  }
  void shoot(const QString& name) {
    QApplication::processEvents();
    const QString shots = QDir(qEnvironmentVariable("ZOTA_BUILD_DIR", QDir::currentPath())).filePath("screenshots");
    QDir().mkpath(shots);
    EXPECT_TRUE(navigator->grab().save(QDir(shots).filePath(name + QStringLiteral(".png"))));
  }

  std::unique_ptr<Navigator> navigator;
  LoginPage* page = nullptr;
  QList<QUrl> opened;
};

TEST_F(LoginPageTest, TypingTheCredentialsAndPressingEnterSignsInAfterTheConsent) {
  fillIn(QStringLiteral(" 2023010001 "), kDemoPassword);
  pressEnter();
  ASSERT_TRUE(waitUntil([&] { return consentDialog() != nullptr; }));
  EXPECT_TRUE(page->isSubmitting());
  EXPECT_TRUE(allDisabled());
  click(QStringLiteral("login-dialog-agree"));
  ASSERT_TRUE(waitUntil([&] { return controller->isSignedIn() && !page->isSubmitting(); }));
  EXPECT_TRUE(page->privacyAccepted());
  EXPECT_EQ(controller->userId(), kDemoUser);  // trimmed
  EXPECT_EQ(storage.entries[kPrimary], testing::storedRecord(kDemoUser, kDemoPassword));
}

TEST_F(LoginPageTest, TheThreeConsentPaths) {
  struct Case {
    const char* name;
    std::function<void()> answer;
    bool signsIn;
  };
  const std::vector<Case> cases{
      {"cancel", [this] { click(QStringLiteral("login-dialog-cancel")); }, false},
      {"tap outside",
       [this] {
         auto* barrier = navigator->findChild<RouteBarrier*>();
         ASSERT_NE(barrier, nullptr);
         QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(5, 5));
       },
       false},
      {"agree", [this] { click(QStringLiteral("login-dialog-agree")); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    openPage(1280, 800);
    fillIn(kDemoUser, kDemoPassword);
    click(QStringLiteral("login-submit-button"));
    ASSERT_TRUE(waitUntil([&] { return consentDialog() != nullptr; }));
    c.answer();
    ASSERT_TRUE(waitUntil([&] { return !page->isSubmitting() && controller->isControllerIdle(); }));
    EXPECT_EQ(page->privacyAccepted(), c.signsIn);
    EXPECT_EQ(controller->isSignedIn(), c.signsIn);
    EXPECT_EQ(find<QCheckBox>(QStringLiteral("login-privacy-checkbox-visual"))->isChecked(), c.signsIn);
    EXPECT_TRUE(find(QStringLiteral("login-submit-button"))->isEnabled());
  }
  // Once ticked, the page asks no more; a new page asks again.
  runTask(controller->signOutSchoolSession());
  ASSERT_TRUE(page->privacyAccepted());
  const int tokenLogins = platform.requestCount(kToken);
  click(QStringLiteral("login-submit-button"));
  ASSERT_TRUE(waitUntil([&] { return controller->isSignedIn() && !page->isSubmitting(); }));
  EXPECT_EQ(consentDialog(), nullptr);
  EXPECT_EQ(platform.requestCount(kToken), tokenLogins + 1);
}

TEST_F(LoginPageTest, TheTickedBoxSignsInWithoutADialogAndTheAreaAndBoxBothFlipIt) {
  click(QStringLiteral("login-privacy-consent-toggle"));
  EXPECT_TRUE(page->privacyAccepted());
  click(QStringLiteral("login-privacy-consent-toggle"));
  EXPECT_FALSE(page->privacyAccepted());
  find<QCheckBox>(QStringLiteral("login-privacy-checkbox-visual"))->click();
  EXPECT_TRUE(page->privacyAccepted());
  EXPECT_EQ(find(QStringLiteral("login-privacy-checkbox-visual"))->accessibleName(), QStringLiteral("接受隐私政策"));
  fillIn(kDemoUser, kDemoPassword);
  pressEnter();
  ASSERT_TRUE(waitUntil([&] { return controller->isSignedIn() && !page->isSubmitting(); }));
  EXPECT_EQ(consentDialog(), nullptr);
}

TEST_F(LoginPageTest, TheUserIdKeepsOnlyPrintableAsciiAndThePasswordGoesAsTyped) {
  QLineEdit* userId = page->userIdField();
  userId->setFocus();
  QTest::keyClicks(userId, QStringLiteral("20 23"));
  for (const QString& typed : {QStringLiteral("中"), QStringLiteral("é"), QStringLiteral("😀")}) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, typed);
    QApplication::sendEvent(userId, &press);
  }
  EXPECT_EQ(userId->text(), QStringLiteral("20 23"));
  userId->clear();
  QApplication::clipboard()->setText(QStringLiteral("2023\t01中文0001😀"));
  userId->paste();
  EXPECT_EQ(userId->text(), QStringLiteral("2023010001"));  // the other characters dropped, not the paste
  EXPECT_FALSE(userId->testAttribute(Qt::WA_InputMethodEnabled));
  EXPECT_FALSE(page->passwordField()->testAttribute(Qt::WA_InputMethodEnabled));

  // A password of spaces passes the check and is sent as typed; the site refuses it.
  find<QCheckBox>(QStringLiteral("login-privacy-checkbox-visual"))->click();
  page->passwordField()->setFocus();
  QTest::keyClicks(page->passwordField(), QStringLiteral("   "));
  pressEnter();
  ASSERT_TRUE(waitUntil([&] { return platform.requestCount(kToken) == 1 && !page->isSubmitting(); }));
  bool found = false;
  for (const auto& [name, value] : platform.lastFields(kToken)) {
    if (name == u"password") {
      EXPECT_EQ(value, QStringLiteral("   "));
      found = true;
    }
  }
  EXPECT_TRUE(found);
  EXPECT_TRUE(shown(QStringLiteral("login-session-message")));
}

TEST_F(LoginPageTest, EmptyFieldsShowTheirMessagesAndSendNothing) {
  QTest::keyClicks(page->userIdField(), QStringLiteral("   "));
  click(QStringLiteral("login-submit-button"));
  EXPECT_TRUE(shown(QStringLiteral("login-user-id-error")));
  EXPECT_TRUE(shown(QStringLiteral("login-password-error")));
  EXPECT_EQ(find<TranslatedText>(QStringLiteral("login-user-id-error"))->sourceText(),
            QStringLiteral("Please enter your user ID"));
  EXPECT_EQ(find<TranslatedText>(QStringLiteral("login-password-error"))->sourceText(),
            QStringLiteral("Please enter your password"));
  EXPECT_EQ(consentDialog(), nullptr);
  EXPECT_EQ(platform.requestCount(kToken), 0);
}

TEST_F(LoginPageTest, TheFirstKeystrokeAfterAFailedLoginTakesTheMessageAway) {
  find<QCheckBox>(QStringLiteral("login-privacy-checkbox-visual"))->click();
  fillIn(kDemoUser, QStringLiteral("wrong"));
  pressEnter();
  ASSERT_TRUE(waitUntil([&] { return controller->sessionMessage() && !page->isSubmitting(); }));
  // The notice follows the controller's message on the page's next update.
  EXPECT_TRUE(waitUntil([&] { return shown(QStringLiteral("login-session-message")); }));
  QTest::keyClicks(page->passwordField(), QStringLiteral("x"));
  QApplication::processEvents();
  EXPECT_FALSE(controller->sessionMessage());
  EXPECT_FALSE(shown(QStringLiteral("login-session-message")));
}

TEST_F(LoginPageTest, NothingMovesWhenAnErrorLineComesOrGoes) {
  for (const QSize size : {QSize(1280, 800), QSize(600, 800)}) {
    SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
    controller = makeLoginController();
    openPage(size.width(), size.height());
    const auto positions = [&] {
      QList<QPoint> points;
      for (const char* key : {"login-user-id-field", "login-password-field", "login-submit-button",
                              "login-privacy-checkbox-visual"}) {
        QWidget* widget = find(QString::fromLatin1(key));
        points.append(widget ? widget->mapTo(navigator.get(), QPoint(0, 0)) : QPoint(-1, -1));
      }
      return points;
    };
    const QList<QPoint> before = positions();

    click(QStringLiteral("login-submit-button"));  // both field messages
    ASSERT_TRUE(shown(QStringLiteral("login-password-error")));
    EXPECT_EQ(positions(), before);

    find<QCheckBox>(QStringLiteral("login-privacy-checkbox-visual"))->click();
    fillIn(kDemoUser, QStringLiteral("wrong"));
    pressEnter();
    ASSERT_TRUE(waitUntil([&] { return controller->sessionMessage() && !page->isSubmitting(); }));
    QApplication::processEvents();
    ASSERT_TRUE(shown(QStringLiteral("login-session-message")));
    EXPECT_EQ(positions(), before);  // at once: the notice is laid out at its width from the start

    QTest::keyClicks(page->passwordField(), QStringLiteral("x"));
    QApplication::processEvents();
    ASSERT_FALSE(shown(QStringLiteral("login-session-message")));
    EXPECT_EQ(positions(), before);
  }
}

TEST_F(LoginPageTest, WideAtNineHundredBySixHundredNarrowBelowEither) {
  struct Case {
    int width;
    int height;
    bool wide;
    int heroHeight;  // narrow only
  };
  for (const Case c : {Case{900, 600, true, 0}, Case{899, 600, false, 200}, Case{900, 599, false, 200},
                       Case{600, 800, false, 248}, Case{600, 1000, false, 280}, Case{1280, 800, true, 0}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    resize(c.width, c.height);
    EXPECT_EQ(page->isWideLayout(), c.wide);
    auto* hero = find<LoginHero>(QStringLiteral("login-hero"));
    EXPECT_EQ(shown(QStringLiteral("login-title")), c.wide);
    EXPECT_EQ(find(QStringLiteral("login-wide-layout")) != nullptr, c.wide);
    if (c.wide) {
      EXPECT_EQ(hero->height(), c.height);
      EXPECT_EQ(hero->width(), c.width * 11 / 20);
      EXPECT_LE(find(QStringLiteral("login-form"))->width(), LoginPage::formMaxWidth);
    } else {
      EXPECT_EQ(hero->width(), c.width);
      EXPECT_EQ(hero->height(), c.heroHeight);
      // The sheet starts above the hero's lower edge.
      EXPECT_LT(find(QStringLiteral("login-narrow-layout"))->y(), hero->height());
    }
  }
}

TEST_F(LoginPageTest, ABusyControllerDisablesTheFormAndTheButtonTurnsIntoASpinner) {
  EXPECT_FALSE(allDisabled());
  platform.faults().add(kToken, CoursePlatformFault::delayed(600ms));
  QCoro::Task<LoginOutcome> loggingIn = controller->loginWithCredentials(false, kDemoPassword, true, kDemoUser);
  QApplication::processEvents();
  EXPECT_TRUE(allDisabled());
  EXPECT_TRUE(find(QStringLiteral("login-submit-spinner"))->isVisible());
  EXPECT_FALSE(find(QStringLiteral("login-submit-label"))->isVisible());
  EXPECT_EQ(find<ProgressSpinner>(QStringLiteral("login-submit-spinner"))->spinnerSize(), 22);
  // Nothing happens on a submission meanwhile.
  click(QStringLiteral("login-submit-button"));
  EXPECT_EQ(consentDialog(), nullptr);
  runTask(std::move(loggingIn));
  ASSERT_TRUE(waitUntil([&] { return controller->isControllerIdle(); }));
  EXPECT_FALSE(allDisabled());
  EXPECT_FALSE(find(QStringLiteral("login-submit-spinner"))->isVisible());
}

TEST_F(LoginPageTest, WhileARestoreRunsTheRestoringLayerCoversThePage) {
  storage.entries[kPrimary] = testing::storedRecord(kDemoUser, kDemoPassword);
  platform.faults().add(kToken, CoursePlatformFault::delayed(600ms));
  QCoro::Task<void> restoring = controller->restoreLoginFromStoredCredentials();
  ASSERT_TRUE(waitUntil([&] { return controller->isRestoring() && controller->isLoginBusy(); }));
  QApplication::processEvents();
  EXPECT_TRUE(page->isRestoringLayerShown());
  QWidget* layer = find(QStringLiteral("login-restoring-overlay"));
  ASSERT_TRUE(layer && layer->isVisible());
  EXPECT_EQ(layer->geometry(), page->rect());
  EXPECT_TRUE(allDisabled());
  // A click lands on the layer, not on the form below it.
  QWidget* target = page->childAt(page->rect().center());
  EXPECT_TRUE(target == layer || layer->isAncestorOf(target));
  runTask(std::move(restoring));
  EXPECT_FALSE(page->isRestoringLayerShown());
  EXPECT_TRUE(controller->isSignedIn());
}

TEST_F(LoginPageTest, TheEyeTogglesThePasswordAndThePolicyLinkOpensOutside) {
  auto* eye = find<QToolButton>(QStringLiteral("login-password-visibility-toggle"));
  EXPECT_EQ(page->passwordField()->echoMode(), QLineEdit::Password);
  EXPECT_EQ(eye->toolTip(), QStringLiteral("显示密码"));
  eye->click();
  EXPECT_EQ(page->passwordField()->echoMode(), QLineEdit::Normal);
  EXPECT_EQ(eye->toolTip(), QStringLiteral("隐藏密码"));
  eye->click();
  EXPECT_TRUE(page->passwordObscured());

  click(QStringLiteral("login-privacy-policy-link"));
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(opened.front(), QUrl(privacyPolicyUrl()));
  fillIn(kDemoUser, kDemoPassword);
  pressEnter();
  ASSERT_TRUE(waitUntil([&] { return consentDialog() != nullptr; }));
  click(QStringLiteral("login-dialog-privacy-policy-link"));
  EXPECT_EQ(opened.size(), 2);
  EXPECT_NE(consentDialog(), nullptr);  // reading the policy leaves the question open
  click(QStringLiteral("login-dialog-cancel"));
  ASSERT_TRUE(waitUntil([&] { return !page->isSubmitting(); }));
}

TEST_F(LoginPageTest, TheHeroFollowsTheTheme) {
  struct Case {
    bool dark;
    const char* image;
    qreal alignment;
  };
  resize(600, 800);
  for (const Case c : {Case{false, "login_hero_light.jpg", -0.86}, Case{true, "new2.jpg", -0.58}}) {
    SCOPED_TRACE(c.image);
    applyApplicationTheme(c.dark ? darkThemeData() : lightThemeData());
    QApplication::processEvents();
    auto* hero = find<LoginHero>(QStringLiteral("login-hero"));
    EXPECT_EQ(hero->isDark(), c.dark);
    EXPECT_TRUE(hero->imagePath().endsWith(QString::fromLatin1(c.image)));
    EXPECT_TRUE(QFile::exists(hero->imagePath()));
    const QRectF logo = hero->logoRect();
    EXPECT_DOUBLE_EQ(logo.height(), LoginHero::logoHeight);
    EXPECT_NEAR(logo.top(), (hero->height() - logo.height()) * (1 + c.alignment) / 2, 0.01);
    EXPECT_GE(logo.left(), LoginHero::logoSideMargin);
    EXPECT_EQ(find(QStringLiteral("login-brand-logo"))->accessibleName(), QStringLiteral("佐塔学院"));
    EXPECT_NE(find(QStringLiteral("login-hero-image")), nullptr);
  }
}

// The hero's picture, cover-fitted and aligned to the top under the light veil, drawn the plain way from
// the full picture.
QImage expectedHero(const QString& picturePath, QSize size) {
  const QImage picture(picturePath);
  QImage expected(size, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&expected);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const qreal scale = std::max(qreal(size.width()) / picture.width(), qreal(size.height()) / picture.height());
  const QSizeF shown = QSizeF(picture.size()) * scale;
  painter.drawImage(QRectF(QPointF((size.width() - shown.width()) / 2, 0), shown), picture);
  QLinearGradient veil(0, 0, 0, size.height());
  veil.setColorAt(0, QColor(255, 255, 255, qRound(0.75 * 255)));
  veil.setColorAt(0.5, QColor(255, 255, 255, qRound(0.50 * 255)));
  veil.setColorAt(1, QColor(255, 255, 255, 0));
  painter.fillRect(QRect(QPoint(0, 0), size), veil);
  return expected;
}

// Mean difference of two images of one size, over the colour channels, in steps of 1/255.
double meanDifference(const QImage& a, const QImage& b) {
  const QImage left = a.convertToFormat(QImage::Format_RGB32);
  const QImage right = b.convertToFormat(QImage::Format_RGB32);
  double sum = 0;
  for (int y = 0; y < left.height(); ++y) {
    const auto* l = reinterpret_cast<const QRgb*>(left.constScanLine(y));
    const auto* r = reinterpret_cast<const QRgb*>(right.constScanLine(y));
    for (int x = 0; x < left.width(); ++x) {
      sum += std::abs(qRed(l[x]) - qRed(r[x])) + std::abs(qGreen(l[x]) - qGreen(r[x])) +
             std::abs(qBlue(l[x]) - qBlue(r[x]));
    }
  }
  return sum / (3.0 * left.width() * left.height());
}

// The program's asset folder holds the pictures also scaled to the default window's height; whether the
// hero draws from such a copy or from the full picture, it shows the same part at the same scale.
TEST(LoginHeroPicture, EveryHeroSizeShowsTheCoverFittedPictureFromTheScaledCopyOrTheFullOne) {
  applyApplicationTheme(lightThemeData());
  const QString programAssets = QStringLiteral(ZOTA_APP_ASSETS_DIR);
  ASSERT_TRUE(QFile::exists(programAssets + QStringLiteral("/branding/login_hero_light@h800.jpg")));
  const QString original = programAssets + QStringLiteral("/branding/login_hero_light.jpg");
  // At 800 high the copy serves, unless it would have to be enlarged (1400 wide); the others need the full
  // picture; 280 high is the narrow layout's hero.
  for (const QSize size : {QSize(704, 800), QSize(440, 800), QSize(1400, 800), QSize(704, 700), QSize(900, 280)}) {
    SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
    for (const QString& folder : {programAssets, QStringLiteral(ZOTA_SOURCE_DIR "/assets")}) {
      LoginHero hero(folder);
      hero.resize(size);
      hero.show();
      QApplication::processEvents();
      auto* image = hero.findChild<QWidget*>(QStringLiteral("login-hero-image"));
      ASSERT_NE(image, nullptr);
      const QImage drawn = image->grab().toImage();
      ASSERT_EQ(drawn.size(), size);
      // Resampled once or twice: below 0.2 here. Shifted by three pixels of the picture the 800 high ones
      // differ by 0.6 to 1.2, and the copy enlarged to 1400 wide by 0.45.
      EXPECT_LT(meanDifference(drawn, expectedHero(original, size)), 0.3) << folder.toStdString();
    }
  }
}

TEST_F(LoginPageTest, Screenshots) {
  struct Shot {
    const char* name;
    int width;
    int height;
  };
  for (const bool dark : {false, true}) {
    applyApplicationTheme(dark ? darkThemeData() : lightThemeData());
    const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
    for (const Shot shot : {Shot{"wide", 1280, 800}, Shot{"narrow", 600, 800}}) {
      controller = makeLoginController();
      openPage(shot.width, shot.height);
      const QString stem = QStringLiteral("login_%1_%2").arg(theme, QString::fromLatin1(shot.name));
      shoot(stem);

      // The error line after a refused password.
      find<QCheckBox>(QStringLiteral("login-privacy-checkbox-visual"))->click();
      fillIn(kDemoUser, QStringLiteral("wrong"));
      pressEnter();
      ASSERT_TRUE(waitUntil([&] { return controller->sessionMessage() && !page->isSubmitting(); }));
      shoot(stem + QStringLiteral("_error"));

      // The consent dialog on a new page.
      controller = makeLoginController();
      openPage(shot.width, shot.height);
      fillIn(kDemoUser, kDemoPassword);
      pressEnter();
      ASSERT_TRUE(waitUntil([&] { return consentDialog() != nullptr; }));
      shoot(stem + QStringLiteral("_consent"));
      click(QStringLiteral("login-dialog-cancel"));
      ASSERT_TRUE(waitUntil([&] { return !page->isSubmitting(); }));

      // The restoring layer.
      storage.entries.clear();
      storage.entries[kPrimary] = testing::storedRecord(kDemoUser, kDemoPassword);
      platform.faults().add(kToken, CoursePlatformFault::delayed(400ms));
      QCoro::Task<void> restoring = controller->restoreLoginFromStoredCredentials();
      ASSERT_TRUE(waitUntil([&] { return controller->isLoginBusy(); }));
      shoot(stem + QStringLiteral("_restoring"));
      runTask(std::move(restoring));
      storage.entries.clear();
    }
  }
}

}  // namespace
}  // namespace zota
