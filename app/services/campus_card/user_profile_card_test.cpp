// The user tab's profile card: the shown values, the rows' two layouts, the glass and high-contrast
// surfaces, the wide panel and the narrow background in real (offscreen) windows, and screenshots of
// both in both themes and with high contrast (the build folder's "screenshots").
#include "app/services/campus_card/settings_group_box.h"
#include "app/services/campus_card/user_identity_panel.h"
#include "app/services/campus_card/user_profile_card.h"

#include "app/settings/school_domains.h"
#include "app/ui/kit/progress_spinner.h"
#include "app/ui/state/widget_scope.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_accessibility_features.h"
#include "app/ui/theme/app_theme.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace zota {
namespace {

// The artwork stand-in: a photograph covering the widget at the given alignment.
class TestArtwork : public QWidget {
 public:
  // The path is built at compile time by joining the source folder macro with the literal, so the
  // picture is found whatever the working directory is.
  explicit TestArtwork(Qt::Alignment alignment) : alignment_(alignment) {
    picture_.load(QStringLiteral(ZOTA_SOURCE_DIR "/assets/branding/login_hero_light.jpg"));
  }
  // The update() matters: the repaint it schedules is what tells a card using this artwork as its
  // backdrop that its blurred copy is stale.
  void setPicture(QImage picture) {
    picture_ = std::move(picture);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // Expanding makes the scaled picture cover the whole widget, and the surplus is cropped by the
    // offsets below. A 64 by 64 picture in a 460 by 720 widget becomes 720 by 720, drawn at x =
    // (460 - 720) / 2 = -130 and y = 0.
    const QImage scaled = picture_.scaled(size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    const int x = (width() - scaled.width()) / 2;
    // Only the top flag is looked at; without it the picture is centred vertically. Horizontally
    // it is centred in both cases.
    const int y = alignment_ & Qt::AlignTop ? 0 : (height() - scaled.height()) / 2;
    painter.drawImage(x, y, scaled);
  }

 private:
  Qt::Alignment alignment_;
  QImage picture_;
};

// Falls back to the current directory when the environment variable is not set. mkpath also
// succeeds when the folder already exists, so each shot can call this.
QString profileShotsFolder() {
  const QString shots = QDir(qEnvironmentVariable("ZOTA_BUILD_DIR", QDir::currentPath())).filePath("screenshots");
  QDir().mkpath(shots);
  return shots;
}

// The steps build on one another: the same inputs object gains one name at a time, so each
// expectation shows which source wins over those set before it.
TEST(UserProfileValuesTest, NameMailAndMajorFallBack) {
  UserProfileInputs inputs;
  EXPECT_EQ(profileCardName(inputs), "学生");
  inputs.courseDisplayName = QStringLiteral("  Li Ming ");
  EXPECT_EQ(profileCardName(inputs), "Li Ming");
  // A name that is present but blank counts as missing, so the course platform's name still shows.
  inputs.profileDisplayName = QStringLiteral(" ");
  EXPECT_EQ(profileCardName(inputs), "Li Ming");
  inputs.profileDisplayName = QStringLiteral(" 李明 ");
  EXPECT_EQ(profileCardName(inputs), "李明");

  // The second row covers three rules at once: the spaces are trimmed, the id is cut at its first
  // "@" and lower-cased, and the domain passed in replaces the one typed. "@nobody" leaves nothing
  // before the "@", so it gives "--" just like a blank or absent id.
  const struct {
    std::optional<QString> userId;
    const char* expected;
  } mails[] = {
      {QStringLiteral("2023010001"), "2023010001@mail.zota.test"},
      {QStringLiteral(" LiMing@Mail.Zota.Edu "), "liming@mail.zota.test"},
      {QStringLiteral("@nobody"), "--"},
      {QStringLiteral("   "), "--"},
      {std::nullopt, "--"},
  };
  for (const auto& c : mails) {
    EXPECT_EQ(profileCardMailAddress(c.userId, QStringLiteral("mail.zota.test")), QString::fromUtf8(c.expected));
  }
  // Compared with schoolMailDomain() rather than a literal, so the check holds whatever domain is
  // configured.
  EXPECT_EQ(profileCardMailAddress(QStringLiteral("2023010001")), QStringLiteral("2023010001@") + schoolMailDomain());

  EXPECT_EQ(profileCardMajor(inputs), "--");
  EXPECT_EQ(userProfileMajorText(QStringLiteral("  数学系 "), QStringLiteral("BSc Maths")), "数学系");
  EXPECT_EQ(userProfileMajorText(QStringLiteral("  "), QStringLiteral(" BSc Maths ")), "BSc Maths");
  EXPECT_EQ(userProfileMajorText(QString(), QString()), "");
  EXPECT_EQ(profileCardAccessibleText(QStringLiteral("李明"), QStringLiteral("--"), QStringLiteral("a@b")),
            "学生身份，李明，专业 --，邮箱 a@b");
}

class ProfileCardWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    applyApplicationTheme(lightThemeData());
    AppTextScope::instance()->setApplicationAppText(AppText::chinese());
  }
  // Theme, language and accessibility features are application-wide, so a test that changes them
  // would otherwise leak into the next one; SetUp does not reset the accessibility features, only
  // this does. The window goes first, so the resets no longer reach this test's widgets.
  void TearDown() override {
    window.reset();
    setApplicationAccessibilityFeatures({});
    applyApplicationTheme(lightThemeData());
    AppTextScope::instance()->setApplicationAppText(AppText::chinese());
  }
  // Both display names are set, so the portal's is the one shown. No photo is given and busy stays
  // false.
  static UserProfileInputs demoInputs() {
    UserProfileInputs inputs;
    inputs.courseDisplayName = QStringLiteral("Li Ming");
    inputs.userId = QStringLiteral("2023010001");
    inputs.profileDisplayName = QStringLiteral("李明 Li Ming");
    inputs.major = QStringLiteral("计算机科学与技术系");
    return inputs;
  }
  // The returned panel belongs to the window. Calling this or openNarrow again replaces that
  // window and leaves earlier pointers dangling. Events are processed before returning so that the
  // layout has run and callers can read geometry at once.
  UserIdentityPanel* openPanel(QSize size = {460, 720}) {
    window = std::make_unique<QWidget>();
    window->resize(size);
    auto* layout = new QVBoxLayout(window.get());
    // Without margins the panel fills the window exactly, which the size and position checks rely
    // on.
    layout->setContentsMargins(0, 0, 0, 0);
    auto* panel = new UserIdentityPanel(new TestArtwork(Qt::AlignCenter), QStringLiteral(ZOTA_SOURCE_DIR "/assets"));
    layout->addWidget(panel);
    panel->card()->setInputs(demoInputs());
    window->show();
    QApplication::processEvents();
    return panel;
  }
  // The narrow layout as the user tab builds it: the background behind, the card over its top.
  UserProfileCard* openNarrow(QSize size = {379, 520}) {
    window = std::make_unique<QWidget>();
    window->resize(size);
    // Created before the card, so as an earlier sibling it is stacked beneath it. No layout is
    // used in this window; every geometry is set by hand.
    auto* background = new UserTabBackground(new TestArtwork(Qt::AlignTop | Qt::AlignHCenter), window.get());
    background->setGeometry(0, 0, size.width(), 320);
    auto* card = new UserProfileCard(QStringLiteral(ZOTA_SOURCE_DIR "/assets"), window.get());
    card->setBackdropSource(background);
    card->setInputs(demoInputs());
    // Leaves 16 px on each side, up to the card's maximum: a 379 px window gives min(347, 424) =
    // 347. The inputs are set before the height is asked for, so the height is that of the filled
    // card.
    const int cardWidth = std::min(size.width() - 32, int(UserProfileCard::maxWidth));
    card->setGeometry(16, 120, cardWidth, card->heightForWidth(cardWidth));
    auto* group = new SettingsGroupBox;
    for (const char* text : {"个人资料显示", "性别显示", "关于"}) {
      auto* entry = new QLabel(QString::fromUtf8(text));
      entry->setContentsMargins(16, 16, 16, 16);
      group->addEntry(entry);
    }
    // setParent moves a widget to its new parent's origin, so the geometry has to be set
    // afterwards. Doing both before the window is shown lets the group appear along with it.
    group->setParent(window.get());
    group->setGeometry(16, 120 + card->height() + 24, cardWidth, group->sizeHint().height());
    window->show();
    QApplication::processEvents();
    return card;
  }
  // Pending layout and repaint events are handled first, then grab() paints the window and its
  // children synchronously. Tests therefore also use this to force a paint before they read the
  // blurred backdrop. The ".png" suffix selects the image format.
  void shoot(const QString& name) {
    QApplication::processEvents();
    EXPECT_TRUE(window->grab().save(QDir(profileShotsFolder()).filePath(name + QStringLiteral(".png"))));
  }

  // Owns every widget of the running test; assigning a new window deletes the previous one with
  // its children.
  std::unique_ptr<QWidget> window;
};

TEST_F(ProfileCardWindowTest, ShowsTheValuesAndFollowsTheProfileWhenItArrives) {
  UserIdentityPanel* panel = openPanel();
  UserProfileCard* card = panel->card();
  UserProfileInputs inputs;
  inputs.courseDisplayName = QStringLiteral("Li Ming");
  inputs.userId = QStringLiteral("2023010001");
  inputs.busy = true;
  card->setInputs(inputs);
  EXPECT_EQ(card->shownName(), "Li Ming");
  EXPECT_TRUE(card->isSpinnerShown());
  EXPECT_EQ(card->shownMajor(), "--");
  EXPECT_EQ(card->shownMail(), QStringLiteral("2023010001@") + schoolMailDomain());

  // Second stage: the portal's name must replace the course name, and the spinner must go once
  // busy is false.
  inputs.profileDisplayName = QStringLiteral("李明");
  inputs.major = QStringLiteral("数学系");
  inputs.busy = false;
  card->setInputs(inputs);
  EXPECT_EQ(card->shownName(), "李明");
  EXPECT_FALSE(card->isSpinnerShown());
  EXPECT_EQ(card->shownMajor(), "数学系");
  EXPECT_EQ(card->accessibleName(), QStringLiteral("学生身份，李明，专业 数学系，邮箱 2023010001@") + schoolMailDomain());
  EXPECT_EQ(panel->findChild<QWidget*>(QStringLiteral("user-hero-brand-logo"))->accessibleName(), "佐塔学院");

  // setInputs is not called again here, so the card has to retranslate itself. The fixed words
  // change while the name and the programme stay as they were given.
  AppTextScope::instance()->setApplicationAppText(AppText(AppLocale{QStringLiteral("en"), {}, {}}));
  QApplication::processEvents();
  EXPECT_EQ(card->accessibleName(), QStringLiteral("Student identity, 李明, programme 数学系, email 2023010001@") + schoolMailDomain());
  EXPECT_EQ(panel->findChild<ProfileFieldRow*>(QStringLiteral("user-profile-email"))->labelView()->text(), "Mail");
}

TEST_F(ProfileCardWindowTest, PanelPlacesTheCardAndDarkensTheArtworkOnlyInTheDarkTheme) {
  UserIdentityPanel* panel = openPanel({700, 720});
  EXPECT_EQ(panel->objectName(), "user-desktop-identity-panel");
  EXPECT_EQ(panel->card()->geometry().topLeft(), QPoint(kUserIdentityOuterSpacing, kUserIdentityOuterSpacing + 32));
  // The 700 px panel has room to spare, so the card stops at its maximum of 424 px; the narrow
  // resize at the end of the test checks the other case, where the panel's width decides.
  EXPECT_EQ(panel->card()->width(), UserProfileCard::maxWidth);
  EXPECT_GE(panel->card()->height(), UserProfileCard::minHeight);
  EXPECT_EQ(panel->artwork()->size(), panel->size());
  // isVisible() is also false when an ancestor is hidden, but openPanel has already shown the
  // window, so the answer is about the overlay itself.
  EXPECT_FALSE(panel->overlay()->isVisible());
  applyApplicationTheme(darkThemeData());
  QApplication::processEvents();
  EXPECT_TRUE(panel->overlay()->isVisible());
  EXPECT_EQ(panel->overlay()->objectName(), "user-desktop-background-overlay");
  window->resize(300, 600);
  QApplication::processEvents();
  EXPECT_EQ(panel->card()->width(), 300 - 2 * kUserIdentityOuterSpacing);
}

TEST_F(ProfileCardWindowTest, GlassBlursThePixelsBehindTheCardAndHighContrastDropsIt) {
  UserIdentityPanel* panel = openPanel();
  UserProfileCard* card = panel->card();
  EXPECT_TRUE(card->isFrostedGlass());
  // The blurred image is the one from the last paint, so a paint is forced before it is read.
  shoot(QStringLiteral("profile-card-probe"));
  ASSERT_FALSE(card->blurredBackdrop().isNull());
  // The image is measured in device pixels: at a ratio of 2, a card 400 px wide has a backdrop 800
  // px wide.
  EXPECT_EQ(card->blurredBackdrop().size(), card->size() * card->devicePixelRatioF());

  // The blur follows the picture behind: a flat red artwork gives a flat red glass.
  QImage red(64, 64, QImage::Format_ARGB32_Premultiplied);
  // Blurring a uniform colour must return that same colour, which allows an exact comparison
  // instead of a tolerance.
  red.fill(Qt::red);
  // The cast is valid because openPanel built this panel with a TestArtwork.
  static_cast<TestArtwork*>(panel->artwork())->setPicture(red);
  shoot(QStringLiteral("profile-card-probe"));
  const QImage glass = card->blurredBackdrop();
  ASSERT_FALSE(glass.isNull());
  EXPECT_EQ(glass.pixelColor(glass.width() / 2, glass.height() / 2), QColor(Qt::red));

  AppAccessibilityFeatures features;
  features.highContrast = true;
  // With animations on, the surface would take 200 ms to change and the grab below could catch a
  // blend of glass and card colour.
  features.disableAnimations = true;
  setApplicationAccessibilityFeatures(features);
  card->setInputs(demoInputs());
  EXPECT_FALSE(card->isFrostedGlass());
  // The card colour alone: the red behind does not show through.
  const QImage shown = card->grab().toImage();
  // A spot near the bottom right with nothing drawn on it: 12 px up lies inside the 18 px padding,
  // and 30 px in is clear of the 20 px corner radius.
  const QColor middle = shown.pixelColor(shown.width() - 30, shown.height() - 12);
  EXPECT_EQ(middle, appThemeTokensOf(card).surface);
}

TEST_F(ProfileCardWindowTest, FieldRowsStackBelow280PixelsAndUseAWiderLabelColumnInEnglish) {
  openPanel();
  auto* row = new ProfileFieldRow(QStringLiteral("专业"), QStringLiteral("计算机科学与技术系"), window.get());
  // A child added to a window that is already visible stays hidden until it is shown itself.
  row->show();
  row->resize(300, row->heightForWidth(300));
  EXPECT_TRUE(row->isHorizontal());
  EXPECT_EQ(row->valueView()->x(), 30 + 12);
  // One pixel below the 280 px limit, so the value moves under the label.
  row->resize(279, row->heightForWidth(279));
  EXPECT_FALSE(row->isHorizontal());
  EXPECT_GT(row->valueView()->y(), row->labelView()->y());
  // Back to a width that allows the side-by-side layout, so only the text scale can cause the
  // stacking checked next.
  row->resize(300, 40);
  row->setTextScale(1.5);  // 14 px would be 21 px
  EXPECT_FALSE(row->isHorizontal());
  row->setTextScale(1);
  AppTextScope::instance()->setApplicationAppText(AppText(AppLocale{QStringLiteral("en"), {}, {}}));
  QApplication::processEvents();
  EXPECT_EQ(row->labelView()->text(), "Major");  // fits the 40 px column
  // The row was not resized after the language change, so it must have placed its labels again by
  // itself: 40 + 12 = 52 instead of 42.
  EXPECT_EQ(row->valueView()->x(), 40 + 12);
}

TEST_F(ProfileCardWindowTest, Screenshots) {
  struct Shot {
    const char* name;
    bool dark;
    bool highContrast;
  };
  for (const Shot& shot : {Shot{"profile-card-panel-light", false, false}, Shot{"profile-card-panel-dark", true, false},
                           Shot{"profile-card-panel-high-contrast", false, true}}) {
    // Theme and features are applied before the window is built, so the card starts out with its
    // final surface rather than changing to it while being shot.
    applyApplicationTheme(shot.dark ? darkThemeData() : lightThemeData());
    AppAccessibilityFeatures features;
    features.highContrast = shot.highContrast;
    setApplicationAccessibilityFeatures(features);
    openPanel({480, 420});
    shoot(QString::fromUtf8(shot.name));
  }
  // High contrast is paired with the dark theme here, the combination the panel shots above leave
  // out.
  for (const Shot& shot : {Shot{"profile-card-narrow-light", false, false}, Shot{"profile-card-narrow-dark", true, false},
                           Shot{"profile-card-narrow-high-contrast-dark", true, true}}) {
    applyApplicationTheme(shot.dark ? darkThemeData() : lightThemeData());
    AppAccessibilityFeatures features;
    features.highContrast = shot.highContrast;
    setApplicationAccessibilityFeatures(features);
    openNarrow();
    shoot(QString::fromUtf8(shot.name));
  }
  // Busy, before the portal profile arrived, in English.
  setApplicationAccessibilityFeatures({});
  // The last turn of the loop left the dark theme and high contrast on, so both are put back
  // before this window is built.
  applyApplicationTheme(lightThemeData());
  AppTextScope::instance()->setApplicationAppText(AppText(AppLocale{QStringLiteral("en"), {}, {}}));
  UserProfileCard* card = openNarrow();
  UserProfileInputs inputs;
  inputs.courseDisplayName = QStringLiteral("Li Ming");
  inputs.userId = QStringLiteral("2023010001");
  inputs.busy = true;
  // Replaces the demo values entirely: with no portal name the course name shows, and the empty
  // major shows as "--".
  card->setInputs(inputs);
  shoot(QStringLiteral("profile-card-narrow-busy-english"));
}

}  // namespace
}  // namespace zota
