// The share card against the back end's community and catalog route sets over real HTTPS: opening with and
// without a review, the refusals, saving through the scripted save dialog (the PNG's QR code read back by
// zbarimg), a review changed before saving, an unwritable path; screenshots of the card.
#include "app/community/landmark/review_share_card.h"

#include "app/campus/catalog/campus_catalog_service.h"
#include "app/community/landmark/landmark_reviews_test_support.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_theme.h"
#include "testing/campus/fake_campus_catalog.h"
#include "testing/scripted_file_selector.h"
#include "testing/test_programs.h"

#include <QApplication>
#include <QDir>
#include <QImageReader>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace zota {
namespace {

using namespace std::chrono_literals;
using testing::FakeResponse;
using testing::kCanteen;
using testing::runTask;
using testing::waitUntil;

// Passed in as ReviewShareServices::downloadAddress, so the card does not fall back to
// appDownloadAddress() and the decoded QR code can be compared with a known text.
const QString kAddress = QStringLiteral("https://downloads.campus.test/qx/");

// The share code gets its clients from makeClient, which counts them in clientsMade_; the tests'
// own reads and writes go through reader_, which is not counted. Checks on clientsMade_ therefore
// see only what opening and saving a card did.
class ReviewShareCardTest : public testing::LandmarkReviewsFixture {
 protected:
  void SetUp() override {
    LandmarkReviewsFixture::SetUp();
    // Catalog and community requests are answered by the same server_, so the catalog service
    // below needs only its base URL.
    catalogRoutes_.mount(server_);
    CampusCatalogService::Options options;
    options.baseUrl = server_.baseUrl().toString();
    options.client = createHttpClient(6, testing::testTlsConfiguration());
    options.applicationSupportFolder = support_.path();
    catalog_ = std::make_unique<CampusCatalogService>(options);
  }
  // The window goes first, because a card still open in it holds a raw pointer to catalog_ in its
  // services. The theme is application-wide and is put back to light for the next test.
  void TearDown() override {
    applyApplicationTheme(lightThemeData());
    window_.reset();
    catalog_.reset();
    LandmarkReviewsFixture::TearDown();
  }

  // The three service pointers are borrowed from the fixture and the lambda captures it, so
  // neither these services nor a card holding them may be used after the fixture is gone.
  ReviewShareServices shareServices() {
    ReviewShareServices services;
    services.makeClient = [this] {
      ++clientsMade_;
      return std::make_unique<CommunityClient>(storage_, communityOptions());
    };
    services.storage = &storage_;
    services.catalog = catalog_.get();
    services.fileSelector = &files_;
    services.downloadAddress = kAddress;
    return services;
  }

  // With the defaults this is the canteen without a photo, for which no photo widget is expected
  // on the card.
  ReviewShareSubject subject(std::optional<QString> photo = std::nullopt, QString slug = kCanteen) {
    return ReviewShareSubject{slug, QStringLiteral("北区食堂"), QStringLiteral("北区生活区 2 号楼"), photo};
  }

  // The card shown on the window after a share, or null.
  ReviewShareCard* share(ReviewShareSubject what, std::optional<LandmarkReview> review = std::nullopt) {
    // Runs the coroutine to its end, then handles pending events before looking for the card. A
    // refused or failed share leaves no card, and findChild gives null.
    runTask(shareLandmarkReview(page_, shareServices(), std::move(what), std::move(review)));
    QApplication::processEvents();
    return window_->findChild<ReviewShareCard*>();
  }

  // Reads the notice through its accessible name. No notice gives an empty string, which lets a
  // test check that nothing was said.
  QString shownToast() {
    QWidget* toast = window_->findChild<QWidget*>(QStringLiteral("zota-notice"));
    return toast ? toast->accessibleName() : QString();
  }

  // Reads the review as the back end has it now, through the uncounted client.
  LandmarkReview reviewOf(const QString& id) { return runTask(client().fetchLandmarkComment(kCanteen, id)); }
  // Made on first use and kept for the rest of the test, so several reads and writes share one
  // client.
  CommunityClient& client() {
    if (!reader_) reader_ = std::make_unique<CommunityClient>(storage_, communityOptions());
    return *reader_;
  }

  // Closes the card through its own signal, as its user would, and does nothing when none is open.
  // The card may go only once the event loop runs, hence the wait.
  void closeCard() {
    if (auto* card = window_->findChild<ReviewShareCard*>()) emit card->closeRequested();
    // The next share looks the card up: this one has to be gone by then.
    EXPECT_TRUE(waitUntil([&] { return window_->findChild<ReviewShareCard*>() == nullptr; }, std::chrono::seconds(20)));
  }

  testing::campus::FakeCampusCatalog catalogRoutes_;
  QTemporaryDir support_;
  QTemporaryDir saved_;
  std::unique_ptr<CampusCatalogService> catalog_;
  std::unique_ptr<CommunityClient> reader_;
  // nextSavePath is the answer of the next save dialog: a path means the user chose it, no value
  // means the dialog was cancelled. The last request is kept for checking.
  testing::ScriptedFileSelector files_;
  int clientsMade_ = 0;
};

TEST_F(ReviewShareCardTest, ACardFromTheToolbarSavesAPngWhoseCodeLeadsToTheDownloadPage) {
  const QString photo = catalogRoutes_.photoOfScene(QStringLiteral("canteen"));
  ReviewShareCard* card = share(subject(photo));
  ASSERT_TRUE(card);
  EXPECT_FALSE(card->findChild<QWidget*>(QStringLiteral("qx-share-card-review")));
  EXPECT_TRUE(card->findChild<QWidget*>(QStringLiteral("qx-share-card-photo")));
  EXPECT_EQ(card->renderedArea()->width(), 480);
  // One client for opening the card; the save below asks for its own, which brings the count to 2.
  EXPECT_EQ(clientsMade_, 1);

  files_.nextSavePath = saved_.filePath(QStringLiteral("card.png"));
  runTask(card->saveReviewShareImage());
  EXPECT_EQ(files_.lastSaveRequest.title, QStringLiteral("QX生活"));
  EXPECT_EQ(files_.lastSaveRequest.proposedName, QStringLiteral("QX-life.png"));
  EXPECT_EQ(files_.lastSaveRequest.allowedExtensions, QStringList({"png"}));
  // The file must be as wide as the 480 px area; drawn at a pixel ratio of 2 it would be 960 wide.
  QImageReader reader(*files_.nextSavePath);
  EXPECT_EQ(reader.format(), "png");
  EXPECT_EQ(reader.size().width(), 480);  // a pixel ratio of 1
  // An independent decoder reads the saved file, so the check covers rendering, scaling and PNG
  // writing together. --raw leaves out the symbology prefix and trimmed() the closing newline, so
  // the output is the bare address.
  QProcess zbar;
  zbar.start(testing::testProgram(QStringLiteral("zbarimg")), {QStringLiteral("--raw"), QStringLiteral("-q"), *files_.nextSavePath});
  ASSERT_TRUE(zbar.waitForFinished(20000));
  EXPECT_EQ(QString::fromUtf8(zbar.readAllStandardOutput()).trimmed(), kAddress);
  EXPECT_EQ(clientsMade_, 2);
  EXPECT_FALSE(card->isSaving());

  // A cancelled dialog writes nothing and says nothing.
  files_.nextSavePath.reset();
  // The first save left this file behind; it is removed so that its absence afterwards proves the
  // cancelled save wrote nothing.
  QFile::remove(saved_.filePath(QStringLiteral("card.png")));
  runTask(card->saveReviewShareImage());
  EXPECT_FALSE(QFile::exists(saved_.filePath(QStringLiteral("card.png"))));
  EXPECT_TRUE(shownToast().isEmpty());
}

// The five stars belong to the review and the 4.0 to the landmark's community score, so the two
// checks together catch a card that mixes them up.
TEST_F(ReviewShareCardTest, ACardOfAReviewShowsItsStarsAndTheCurrentText) {
  bindBob();
  const LandmarkReview nc1 = reviewOf(QStringLiteral("nc-1"));
  ReviewShareCard* card = share(subject(), nc1);
  ASSERT_TRUE(card);
  ASSERT_TRUE(card->findChild<QWidget*>(QStringLiteral("qx-share-card-review")));
  EXPECT_EQ(card->findChild<QLabel*>(QStringLiteral("qx-share-card-stars"))->text(), QStringLiteral("★★★★★"));
  EXPECT_FALSE(card->findChild<QWidget*>(QStringLiteral("qx-share-card-photo")));  // no photo: none shown
  EXPECT_EQ(card->findChild<QLabel*>(QStringLiteral("qx-share-card-score"))->text(), QStringLiteral("4.0"));
  closeCard();

  // A landmark without ratings shows "—".
  testing::campus::CommunityJson open = testing::openPolicyJson();
  // The policy has to be open here, or the share would be refused and there would be no card on
  // which to see the dash.
  community_.setPolicy(QStringLiteral("landmark:east-gym"), open);
  card = share(subject(std::nullopt, QStringLiteral("east-gym")));
  ASSERT_TRUE(card);
  EXPECT_EQ(card->findChild<QLabel*>(QStringLiteral("qx-share-card-score"))->text(), QStringLiteral("—"));
}

// The first two rows load a page whose policy forbids sharing, the third gets no page at all. The
// texts differ, so a refusal must not be reported as a failure that is worth retrying.
TEST_F(ReviewShareCardTest, SharingIsRefusedOrFailsWithItsOwnText) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::optional<QString> photo;
    QString toast;
  };
  const Case cases[] = {
      {"policy level 2", [this] {
         testing::campus::CommunityJson two = testing::openPolicyJson();
         two["level"] = 2;
         community_.setPolicy(QStringLiteral("landmark:north-canteen"), two);
       }, std::nullopt, QStringLiteral("分享暂不可用")},
      {"ratings not readable", [this] {
         testing::campus::CommunityJson unrated = testing::openPolicyJson();
         unrated["read_ratings"] = false;
         community_.setPolicy(QStringLiteral("landmark:north-canteen"), unrated);
       }, std::nullopt, QStringLiteral("分享暂不可用")},
      {"the page does not load", [this] {
         community_.queueAnswer(testing::kCanteenList, FakeResponse::json(R"({"detail":"x"})", 503));
       }, std::nullopt, QStringLiteral("分享生成失败，请重试")},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    row.arrange();
    const int before = clientsMade_;
    EXPECT_FALSE(share(subject(row.photo)));
    // The notice is shown in the page's language, so the expected text goes through the same
    // translation.
    EXPECT_EQ(shownToast(), translateAppText(page_, row.toast));
    // A refused or failed share must not try again with a second client.
    EXPECT_LE(clientsMade_ - before, 1);
    // Restores the open policy, so the next row fails for its own reason and not because of this
    // one.
    community_.setPolicy(QStringLiteral("landmark:north-canteen"), testing::openPolicyJson());
  }
}

TEST_F(ReviewShareCardTest, APhotoThatGivesNoFileLeavesTheCardWithoutIt) {
  // The catalog has no file for this id. A missing photo is not a failed step: the card still
  // opens, with the single client of a normal share.
  ReviewShareCard* card = share(subject(QString(64, u'a')));
  ASSERT_TRUE(card);
  EXPECT_FALSE(card->findChild<QWidget*>(QStringLiteral("qx-share-card-photo")));
  EXPECT_EQ(clientsMade_, 1);
}

TEST_F(ReviewShareCardTest, SavingFailsWhenTheReviewChangedOrThePathCannotBeWrittenAndRunsOnceAtATime) {
  bindBob();
  // The last argument is 0 for the first write of bob-c and 1 for the edit further down, when the
  // comment already exists.
  runTask(client().putLandmarkComment(bob(), kCanteen, false, QStringLiteral("第一版"), std::nullopt, QStringLiteral("bob-c"), 0));
  ReviewShareCard* card = share(subject(), reviewOf(QStringLiteral("bob-c")));
  ASSERT_TRUE(card);

  // Twice quickly: one dialog, one file.
  files_.nextSavePath = saved_.filePath(QStringLiteral("once.png"));
  // A QCoro task starts running when it is called, so this save is already under way and the
  // button disabled before anything awaits it. The second call meets a running save and must end
  // without starting another.
  auto first = card->saveReviewShareImage();
  EXPECT_FALSE(card->findChild<QPushButton*>(QStringLiteral("qx-share-save"))->isEnabled());
  runTask(card->saveReviewShareImage());
  runTask(std::move(first));
  EXPECT_TRUE(QFile::exists(*files_.nextSavePath));
  // One client for opening and one for the first save; a second save getting through would make it
  // 3.
  EXPECT_EQ(clientsMade_, 2);

  // No files or folders can be created under /proc, not even by root, so the write fails whoever
  // runs the tests.
  files_.nextSavePath = QStringLiteral("/proc/no-such-folder/QX-life.png");
  runTask(card->saveReviewShareImage());
  EXPECT_EQ(shownToast(), translateAppText(page_, QStringLiteral("分享未完成，请重试")));
  // A failed save has to end the saving state too, or the card could not be saved again without
  // reopening it.
  EXPECT_TRUE(card->findChild<QPushButton*>(QStringLiteral("qx-share-save"))->isEnabled());

  // Edited on another device after the card opened: nothing is written; a new card shows the new text.
  runTask(client().putLandmarkComment(bob(), kCanteen, false, QStringLiteral("第二版"), std::nullopt, QStringLiteral("bob-c"), 1));
  // The card still holds 第一版 while the back end now has 第二版. A fresh path is used, so a file there
  // could only come from this save.
  files_.nextSavePath = saved_.filePath(QStringLiteral("changed.png"));
  runTask(card->saveReviewShareImage());
  EXPECT_FALSE(QFile::exists(*files_.nextSavePath));
  EXPECT_EQ(shownToast(), translateAppText(page_, QStringLiteral("分享未完成，请重试")));
  closeCard();
  card = share(subject(), reviewOf(QStringLiteral("bob-c")));
  ASSERT_TRUE(card);
  QWidget* body = card->findChild<QWidget*>(QStringLiteral("qx-share-card-body"));
  ASSERT_TRUE(body);
  const QImage shown = card->renderedImage();
  EXPECT_FALSE(shown.isNull());
  EXPECT_EQ(card->review()->body, QStringLiteral("第二版"));
}

TEST_F(ReviewShareCardTest, TheQrCodeIsAnEmptyBoxWhenNothingCanBeEncoded) {
  const QImage empty = reviewShareQrImage(QByteArray());
  // 88 px of code and 6 px of padding on both sides: 88 + 2 × 6 = 100. The box keeps this size
  // without a code, so the card's layout does not depend on the encoder.
  EXPECT_EQ(empty.size(), QSize(100, 100));
  EXPECT_EQ(empty.pixelColor(50, 50), QColor(Qt::white));
  // Version 40 at level L holds at most 2953 bytes in byte mode, so 4000 cannot be encoded.
  const QImage tooLong = reviewShareQrImage(QByteArray(4000, 'x'));  // past version 40 at level L
  EXPECT_EQ(tooLong.pixelColor(50, 50), QColor(Qt::white));
  // The address has 33 bytes, one more than version 2 holds at level L, so it takes version 3 with
  // 29 modules a side, about 3 px each (88 / 29). The code starts at pixel 6, which puts pixel 7
  // inside the first dark module.
  const QImage code = reviewShareQrImage(kAddress.toUtf8());
  EXPECT_EQ(code.pixelColor(3, 3), QColor(Qt::white));              // the padding
  EXPECT_EQ(code.pixelColor(7, 7), QColor(Qt::black));              // the finder pattern's corner
  EXPECT_TRUE(appDownloadAddress().startsWith(QStringLiteral("https://")));
}

// Writes 16 pictures: two languages, two themes, two widths, with and without a review. The test
// only requires that each card opens and each file is saved; the pictures are for people to look
// at.
TEST_F(ReviewShareCardTest, Screenshots) {
  bindBob();
  const QString photo = catalogRoutes_.photoOfScene(QStringLiteral("canteen"));
  const LandmarkReview nc2 = reviewOf(QStringLiteral("nc-2"));
  const QString shots = QDir(QStringLiteral(ZOTA_BUILD_DIR)).filePath(QStringLiteral("screenshots"));
  QDir().mkpath(shots);
  for (const bool english : {false, true}) {
    AppTextScope::instance()->setApplicationAppText(english ? AppText(AppLocale{"en", {}, {}}) : AppText::chinese());
    for (const bool dark : {false, true}) {
      applyApplicationTheme(dark ? darkThemeData() : lightThemeData());
      for (const int width : {1280, 600}) {
        window_->resize(width, 900);
        for (const bool withReview : {false, true}) {
          ReviewShareCard* card = share(subject(photo), withReview ? std::optional<LandmarkReview>(nc2) : std::nullopt);
          ASSERT_TRUE(card);
          // Gives the event loop time to lay out and paint the new card before the window is
          // grabbed.
          QTest::qWait(150);
          // For example landmark-share-card-review-en-dark-600.
          const QString name = QStringLiteral("landmark-share-card-%1-%2-%3-%4")
                                   .arg(withReview ? "review" : "landmark", english ? "en" : "zh", dark ? "dark" : "light")
                                   .arg(width);
          EXPECT_TRUE(window_->grab().save(QDir(shots).filePath(name + QStringLiteral(".png"))));
          closeCard();
        }
      }
    }
  }
  // Language and theme are application-wide and would carry over into later tests in the same
  // process.
  AppTextScope::instance()->setApplicationAppText(AppText::chinese());
  applyApplicationTheme(lightThemeData());
}

}  // namespace
}  // namespace zota
