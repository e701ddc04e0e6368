/*
 * Drives avatar widgets and their picture cache against a fake HTTPS back end mounted inside the
 * test process, and checks which picture each widget settles on. The first group covers the path
 * check, uploaded pictures, their generated replacements and a rendered screenshot. The second
 * covers the public avatar seed: how it is keyed, stored, replaced by the back end's seed and
 * switched between owners. Loading is asynchronous, so tests wait on a condition with a time limit
 * before asserting, and use short fixed waits to show that nothing further changes.
 */
#include "app/community/avatar/avatar_render_cache.h"
#include "app/community/avatar/community_avatar_view.h"
#include "app/community/avatar/public_avatar.h"

#include "app/base/build_settings.h"
#include "app/community/client/community_test_support.h"
#include "app/ui/theme/app_theme.h"
#include "testing/campus/fake_back_end.h"
#include "testing/wait_until.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace zota {
namespace {

using testing::FakeHttpsServer;
using testing::campus::FakeBackEnd;

// 36 characters of lower-case hex and dashes, the form the path check accepts. The tests derive
// refused forms from it: upper case, 35 characters and 37 characters.
const QString kUuid = QStringLiteral("3f2a9c1e-5b7d-4e8f-9a0b-1c2d3e4f5a6b");

// The second argument is appended as it stands, so it can carry a fragment as well as a query.
QString avatarPath(const QString& uuid, const QString& query = QString()) {
  return FakeBackEnd::communityAvatarsPath + uuid + query;
}

// A fragment belongs to neither the path nor the query, so it does not affect the result. Two
// parameters, a missing value or a non-digit value each make the query unacceptable, and a scheme
// or host is refused even in front of a good path.
TEST(CommunityAvatarPathTest, OnlyTheStrictRelativeFormLoads) {
  const std::vector<std::pair<QString, bool>> cases = {
      {avatarPath(kUuid), true},
      {avatarPath(kUuid, QStringLiteral("?v=12")), true},
      {avatarPath(kUuid, QStringLiteral("#frag")), true},
      {avatarPath(kUuid.toUpper()), false},
      {avatarPath(kUuid.left(35)), false},
      {avatarPath(kUuid + u'0'), false},
      {QStringLiteral("https://api.zotaqx.com") + avatarPath(kUuid), false},
      {QStringLiteral("//evil.example") + avatarPath(kUuid), false},
      {avatarPath(kUuid, QStringLiteral("?v=1&w=2")), false},
      {avatarPath(kUuid, QStringLiteral("?v=1a")), false},
      {avatarPath(kUuid, QStringLiteral("?v=")), false},
      {avatarPath(kUuid, QStringLiteral("?v")), false},
      {avatarPath(kUuid, QStringLiteral("?x=1")), false},
      {QStringLiteral("/v2/community/avatars/../profile"), false},
      {QString(), false},
  };
  for (const auto& [path, loads] : cases) EXPECT_EQ(isCommunityAvatarPath(path), loads) << path.toStdString();
}

// Members are destroyed in reverse order, so images_ closes its client while the server and back
// end still exist. Views hold a plain pointer to images_ and must be gone before the fixture is;
// local views in the test bodies are.
class CommunityAvatarHttpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    backEnd_.mount(server_);
    images_ = std::make_unique<CommunityAvatarImages>(createHttpClient(6, testing::testTlsConfiguration()),
                                                      server_.baseUrl().toString());
  }

  // Waits for the view to settle on a picture.
  CommunityAvatarView::Shown settled(CommunityAvatarView& view) {
    // A timeout is not reported here: the method then returns Shown::nothing, and the caller's
    // comparison fails.
    testing::waitUntil([&] { return view.shown() != CommunityAvatarView::Shown::nothing; }, std::chrono::seconds(10));
    return view.shown();
  }

  FakeHttpsServer server_;
  FakeBackEnd backEnd_;
  std::unique_ptr<CommunityAvatarImages> images_;
};

TEST_F(CommunityAvatarHttpsTest, UploadedPicturesAndTheirFallbacks) {
  {
    CommunityAvatarView view(QStringLiteral("seed-a"), avatarPath(kUuid, QStringLiteral("?v=2")), 56, nullptr, images_.get());
    // This must come before anything runs the event loop, because the answer can arrive as soon as
    // events are processed.
    EXPECT_EQ(view.shown(), CommunityAvatarView::Shown::nothing) << "nothing is drawn while it loads";
    EXPECT_EQ(settled(view), CommunityAvatarView::Shown::uploaded);
  }
  // For each of these load() yields no image, and the view turns to the picture generated from its
  // seed. The widget does not tell the causes apart.
  for (const QString& uuid : {FakeBackEnd::truncatedAvatarUuid, FakeBackEnd::oversizeAvatarUuid,
                              QStringLiteral("00000000-0000-4000-8000-00000000beef")}) {
    CommunityAvatarView view(QStringLiteral("seed-b"), avatarPath(uuid), 32, nullptr, images_.get());
    EXPECT_EQ(settled(view), CommunityAvatarView::Shown::generated) << uuid.toStdString();
  }
  const int requests = backEnd_.communityAvatarRequestCount();
  // One request for the uploaded picture and one for each of the three failures: 1 + 3 = 4.
  // Failures count too, since fetch() counts before it sends.
  EXPECT_EQ(requests, 4);
  // A second view of a loaded picture asks nothing.
  CommunityAvatarView again(QStringLiteral("seed-a"), avatarPath(kUuid, QStringLiteral("?v=2")), 24, nullptr, images_.get());
  // The cache is keyed by the whole path string, query included, so the same "?v=2" is a hit
  // whatever the widget's size. The constructor finds it and needs no wait.
  EXPECT_EQ(again.shown(), CommunityAvatarView::Shown::uploaded);
  // Paths of another form fall back at once, without a request.
  for (const QString& path : {avatarPath(kUuid.toUpper()), avatarPath(kUuid.left(35)),
                              server_.baseUrl().toString() + avatarPath(kUuid), QStringLiteral("//127.0.0.1") + avatarPath(kUuid),
                              avatarPath(kUuid, QStringLiteral("?v=1&x=2")), avatarPath(kUuid, QStringLiteral("?v="))}) {
    CommunityAvatarView view(QStringLiteral("seed-c"), path, 32, nullptr, images_.get());
    // No wait is needed: addressOf() refuses the path, so the constructor has already chosen the
    // generated picture.
    EXPECT_EQ(view.shown(), CommunityAvatarView::Shown::generated) << path.toStdString();
  }
  // The empty path leads to the generated picture, but rendering this 1025-character seed throws,
  // which leaves the view in the empty state.
  CommunityAvatarView tooLong(QString(1025, u'x'), QString(), 32, nullptr, images_.get());
  EXPECT_EQ(tooLong.shown(), CommunityAvatarView::Shown::empty);
  // Gives a request started by mistake a chance to go out before the count is compared.
  QApplication::processEvents();
  EXPECT_EQ(backEnd_.communityAvatarRequestCount(), requests);
}

// Builds one grid per brightness: three rows for the sizes, and nine columns holding six generated
// pictures, two uploaded ones and one empty view. The image files are for looking at; the
// assertions cover loading, saving and one corner pixel.
TEST_F(CommunityAvatarHttpsTest, ScreenshotOfGeneratedAndUploadedAvatars) {
  const QString folder = QDir(qEnvironmentVariable("ZOTA_BUILD_DIR", QDir::currentPath())).filePath("screenshots");
  QDir().mkpath(folder);
  for (const AppBrightness brightness : {AppBrightness::light, AppBrightness::dark}) {
    QWidget card;
    // A card on the surface colour: the theme's own palette with its window in that colour, since a
    // themed widget keeps its theme's palette through every polish.
    AppTheme theme = brightness == AppBrightness::light ? lightThemeData() : darkThemeData();
    theme.palette.setColor(QPalette::Window, theme.tokens->surface);
    applyAppTheme(&card, theme);
    card.setAutoFillBackground(true);
    auto* grid = new QGridLayout(&card);
    grid->setSpacing(12);
    // Holds just the views that load a picture. The others settle in their constructors and need
    // no wait.
    QList<CommunityAvatarView*> views;
    const QStringList seeds = {QStringLiteral("42"), QStringLiteral("1"), QStringLiteral("123456789"), QString(),
                               QStringLiteral("li.wen@zota.edu.cn"), QStringLiteral("seed-chen")};
    const int sizes[] = {24, 32, 56};
    for (int row = 0; row < 3; ++row) {
      int column = 0;
      for (const QString& seed : seeds) {
        // The card owns the views through Qt's parent link, so they go with it at the end of each
        // pass.
        auto* view = new CommunityAvatarView(seed, QString(), sizes[row], &card, images_.get());
        grid->addWidget(view, row, column++, Qt::AlignCenter);
      }
      for (const QString& uuid : {kUuid, QStringLiteral("8d1c4b2e-0f3a-4c5d-8e6f-7a8b9c0d1e2f")}) {
        auto* view = new CommunityAvatarView(QStringLiteral("u"), avatarPath(uuid), sizes[row], &card, images_.get());
        grid->addWidget(view, row, column++, Qt::AlignCenter);
        views << view;
      }
      auto* empty = new CommunityAvatarView(QString(1025, u'x'), QString(), sizes[row], &card, images_.get());
      grid->addWidget(empty, row, column++, Qt::AlignCenter);
    }
    card.show();
    // The grab must wait for this, since a view that is still loading paints nothing. In the
    // second pass the pictures come from images_, which both passes share.
    for (CommunityAvatarView* view : views) EXPECT_EQ(settled(*view), CommunityAvatarView::Shown::uploaded);
    QApplication::processEvents();
    const QImage image = card.grab().toImage();
    const QString name = brightness == AppBrightness::light ? QStringLiteral("community_avatars_light.png")
                                                            : QStringLiteral("community_avatars_dark.png");
    EXPECT_TRUE(image.save(QDir(folder).filePath(name)));
    // Corners of each circle's box stay the card's colour; the centre is drawn.
    const CommunityAvatarView* big = views.last();
    // mapTo() gives logical coordinates while the grabbed image is in device pixels, hence the
    // factor. At ratio 1 the 56-pixel circle has its centre at 28 and radius 28; pixel (1, 1) lies
    // about 37 from the centre, so it shows the card.
    const QPoint origin = big->mapTo(&card, QPoint(0, 0)) * image.devicePixelRatio();
    EXPECT_EQ(image.pixelColor(origin + QPoint(1, 1)), appThemeTokensOf(&card).surface);
  }
}

// folder_ is declared before preferences_, so the store is destroyed before its directory is
// removed.
class PublicAvatarTest : public testing::CommunityFixture {
 protected:
  void SetUp() override {
    // The override replaces the base version, so the base has to be called explicitly, before this
    // fixture's own setup.
    CommunityFixture::SetUp();
    preferencesPath_ = folder_.filePath(QStringLiteral("preferences.json"));
    preferences_ = std::make_unique<PreferencesStore>(preferencesPath_);
  }

  CommunityClientFactory clientFactory() {
    // The lambda captures the fixture, so it may be called only while the fixture lives. Each call
    // makes a new client on the same storage_.
    return [this] { return std::make_unique<CommunityClient>(storage_, communityOptions()); };
  }
  // A back end that is not there: every request fails.
  CommunityClientFactory offlineFactory() {
    return [this] {
      CommunityClient::Options options = communityOptions();
      options.baseUrl = QStringLiteral("https://127.0.0.1:9");
      return std::make_unique<CommunityClient>(storage_, options);
    };
  }

  QTemporaryDir folder_;
  QString preferencesPath_;
  std::unique_ptr<PreferencesStore> preferences_;
};

// Owners that differ in case or surrounding spaces share a key. The service address takes part as
// written: a trailing slash gives another key, and leaving it out equals passing the build's own
// address.
TEST_F(PublicAvatarTest, KeysFollowTheOwnerAndTheBuild) {
  EXPECT_EQ(publicAvatarKey(QStringLiteral("  Bob@X.cn ")), publicAvatarKey(QStringLiteral("bob@x.cn")));
  EXPECT_TRUE(publicAvatarKey(QStringLiteral("local")).startsWith(QStringLiteral("community.public-avatar.v1.")));
  // The prefix "community.public-avatar.v1." has 27 characters, and 64 more follow it.
  EXPECT_EQ(publicAvatarKey(QStringLiteral("local")).size(), 27 + 64);
  EXPECT_NE(publicAvatarKey(QStringLiteral("local"), QStringLiteral("https://a.example")),
            publicAvatarKey(QStringLiteral("local"), QStringLiteral("https://a.example/")));
  EXPECT_EQ(publicAvatarKey(QStringLiteral("local")),
            publicAvatarKey(QStringLiteral("local"), buildSettingText(BuildSetting::syncServiceBaseUrl)));
}

// The inner block destroys the first view before the store it points to is replaced. The second
// store opens the same file, so finding the seed there shows that it reached the disk.
TEST_F(PublicAvatarTest, ALocalSeedSurvivesARestartOfflineAndThenBecomesTheBackEndsSeed) {
  bindBob();
  QString firstSeed;
  {
    PublicAvatarView view({preferences_.get(), offlineFactory(), nullptr}, bob());
    testing::waitUntil([&] { return view.seed().has_value(); }, std::chrono::seconds(10));
    ASSERT_TRUE(view.seed().has_value());
    firstSeed = *view.seed();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(firstSeed).hasMatch()) << firstSeed.toStdString();
    // Leaves time for the failing requests to end, to show that a failure does not disturb the
    // local seed.
    QTest::qWait(300);
    EXPECT_EQ(view.seed(), firstSeed);
  }
  preferences_ = std::make_unique<PreferencesStore>(preferencesPath_);
  EXPECT_EQ(preferences_->readText(publicAvatarKey(bob())), firstSeed);
  PublicAvatarView view({preferences_.get(), clientFactory(), nullptr}, bob());
  EXPECT_EQ(view.seed(), firstSeed) << "the stored seed shows at once";
  QStringList shown;
  QObject::connect(&view, &PublicAvatarView::seedChanged, [&](const QString& seed) { shown << seed; });
  const QString backEndSeed = testing::campus::FakeCommunityService::publicSeedPrefix + bob();
  testing::waitUntil([&] { return view.seed() == backEndSeed; }, std::chrono::seconds(10));
  // Exactly one signal: the stored seed was in place before the connection was made, and the back
  // end's seed is announced once.
  EXPECT_EQ(shown, QStringList{backEndSeed});
  EXPECT_EQ(preferences_->readText(publicAvatarKey(bob())), backEndSeed);
}

TEST_F(PublicAvatarTest, SigningInBlanksTheViewThenShowsThatUsersSeed) {
  bindBob();
  PublicAvatarView view({preferences_.get(), clientFactory(), nullptr}, QStringLiteral("local"));
  testing::waitUntil([&] { return view.seed().has_value(); }, std::chrono::seconds(10));
  const QString localSeed = *view.seed();
  QTest::qWait(200);
  EXPECT_EQ(view.seed(), localSeed) << "nobody signed in: no token, no remote seed";
  // Differs from "local" only in case and a trailing space, so the view must not blank or pick a
  // new seed.
  view.setOwner(QStringLiteral("Local "));
  EXPECT_EQ(view.seed(), localSeed) << "the same owner";
  view.setOwner(bob());
  // Checked with no event loop turn in between: the previous owner's seed must vanish within
  // setOwner() itself, not when the new one arrives.
  EXPECT_FALSE(view.seed().has_value());
  const QString backEndSeed = testing::campus::FakeCommunityService::publicSeedPrefix + bob();
  testing::waitUntil([&] { return view.seed() == backEndSeed; }, std::chrono::seconds(10));
  EXPECT_EQ(view.seed(), backEndSeed);
  // Two quick switches: only the last owner's seed arrives.
  view.setOwner(QStringLiteral("local"));
  view.setOwner(QStringLiteral("someone@else.cn"));
  const auto stored = [&] { return preferences_->readText(publicAvatarKey(QStringLiteral("someone@else.cn"))); };
  // Comparing with the value stored under the last owner's key tells that seed from one belonging
  // to an earlier owner.
  EXPECT_TRUE(testing::waitUntil([&] { return view.seed().has_value() && view.seed() == stored(); }, std::chrono::seconds(20)));
  // A late answer for an earlier owner would show up during this wait and break the next
  // comparison.
  QTest::qWait(300);
  EXPECT_EQ(view.seed(), stored());
}

}  // namespace
}  // namespace zota
