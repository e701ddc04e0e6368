// The entry page in a real (offscreen) window against the back end's catalog and community route sets over
// real HTTPS on loopback: the blocks of the demo entries, the sizes at 699/700 and the compact head, the
// header photo choices, the navigation bar's fade, the gallery and the map, an entry dropped by a refresh,
// a cover that fails, the share outcomes and the policy refresh of the embedded section.
#include "app/campus/catalog/detail/campus_landmark_detail_page.h"

#include "app/campus/catalog/campus_catalog_service.h"
#include "app/campus/catalog/detail/landmark_backdrop.h"
#include "app/campus/catalog/detail/landmark_detail_rules.h"
#include "app/campus/catalog/screens/catalog_display_pieces.h"
#include "app/campus/catalog/screens/landmark_photo_image.h"
#include "app/campus/catalog/screens/landmark_photo_viewer.h"
#include "app/community/landmark/landmark_reviews_section.h"
#include "app/community/landmark/landmark_reviews_test_support.h"
#include "app/community/landmark/review_share_card.h"
#include "app/ui/kit/tap_surface.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/text/translated_text.h"
#include "app/ui/theme/app_theme.h"
#include "testing/campus/fake_campus_catalog.h"

#include <QApplication>
#include <QDir>
#include <QGraphicsOpacityEffect>
#include <QScrollArea>
#include <QScrollBar>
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
using CatalogJson = nlohmann::ordered_json;

// The policy test uses this path both to queue a delayed answer and to count requests, so both
// have to name the same route.
const QString kPolicyPath = QStringLiteral("/v2/public/community/policy");

// Runs the page against its own catalog service, whose routes are mounted on the base fixture's
// server next to the community routes. A test opens a page through open() or pageOptions(), looks
// its parts up by object name, and drives it by emitting the widgets' signals or by changing what
// the server answers.
class CampusLandmarkDetailPageTest : public testing::LandmarkReviewsFixture {
 protected:
  void SetUp() override {
    LandmarkReviewsFixture::SetUp();
    // The blurred covers are cached outside the page, so copies from an earlier test would upset
    // the checks that expect exactly one entry or none.
    clearBlurredBackdropCache();
    catalogRoutes_.mount(server_);
    CampusCatalogService::Options options;
    options.baseUrl = server_.baseUrl().toString();
    options.client = createHttpClient(6, testing::testTlsConfiguration());
    options.applicationSupportFolder = support_.path();
    options.answerWait = 3000ms;
    options.bodyWait = 3000ms;
    catalog_ = std::make_unique<CampusCatalogService>(options);
    // The catalog is loaded before any page exists. The pages can then show their entry as soon as
    // they are built, and the tests can dereference catalog() without waiting.
    runTask(catalog_->loadCampusCatalog());
    ASSERT_TRUE(catalog_->catalog());
    // The map's route opens a plain label and keeps the arguments it was given, so a test can read
    // what the page passed on without building a map.
    navigator_->registerPage(QStringLiteral("CampusNavigationPage"), [this](const RouteSettings& settings) -> QWidget* {
      mapArguments_ = settings.arguments.toMap();
      return new QLabel(QStringLiteral("map"));
    });
  }
  // The order matters: the pages hold a plain pointer to the catalog service, so they are popped
  // and the window is destroyed before catalog_ goes. The base fixture's own teardown comes last.
  void TearDown() override {
    while (navigator_ && navigator_->canPop()) navigator_->pop();
    QApplication::processEvents();
    window_.reset();
    catalog_.reset();
    LandmarkReviewsFixture::TearDown();
  }

  // Options for the entry on this fixture's services. A test that needs something else, such as
  // another owner, changes the returned copy before it builds the page.
  CampusLandmarkDetailPageOptions pageOptions(const QString& id) {
    CampusLandmarkDetailPageOptions options;
    options.landmarkId = id;
    options.catalogService = catalog_.get();
    options.reviews = services();
    // A new client for each call, because a share closes the client it used. The counter lets a
    // test check how many clients a share asked for.
    options.share.makeClient = [this] {
      ++clientsMade_;
      return std::make_unique<CommunityClient>(storage_, communityOptions());
    };
    options.share.downloadAddress = QStringLiteral("https://downloads.campus.test/qx/");
    return options;
  }

  // The entry's page on the window, at the width, once its reviews have loaded.
  CampusLandmarkDetailPage* open(const QString& id, int width = 1280) {
    // The window gets its size before the page is built, so the page is laid out for the wanted
    // width from its first pass.
    window_->resize(width, 860);
    auto* page = new CampusLandmarkDetailPage(pageOptions(id));
    navigator_->pushPage(page);
    QApplication::processEvents();
    // An id that is not in the catalog gives the empty page, which has no reviews section and
    // therefore nothing to wait for. The screenshots open such an id.
    if (LandmarkReviewsSection* section = page->reviewsSection()) {
      EXPECT_TRUE(waitUntil([&] { return !section->state()->isLoading(); }));
    }
    return page;
  }

  // Finds a part by its object name and type anywhere below the page. Null means that the page has
  // no such block, which several tests check for.
  template <typename T = QWidget>
  T* part(const QWidget* page, const QString& key) {
    return page->findChild<T*>(key);
  }

  // The notice's text is read from its accessible name. A missing notice and a hidden one both
  // give an empty string, so "no toast" is one comparison for the callers.
  QString shownToast() {
    QWidget* toast = window_->findChild<QWidget*>(QStringLiteral("zota-notice"));
    return toast && toast->isVisible() ? toast->accessibleName() : QString();
  }

  ReviewShareCard* shownCard() { return window_->findChild<ReviewShareCard*>(); }

  // Asks each card to close through its own signal rather than deleting it, then waits until none
  // is left. Call it between two shares in one test, as shownCard() and shownToast() take the
  // first match in the window.
  void dropCards() {
    for (ReviewShareCard* card : window_->findChildren<ReviewShareCard*>()) emit card->closeRequested();
    // The next share looks its card up: these have to be gone by then.
    EXPECT_TRUE(waitUntil([&] { return shownCard() == nullptr; }, 20s));
    // A toast left over from this share would be the first one the next shownToast() finds.
    for (QWidget* toast : window_->findChildren<QWidget*>(QStringLiteral("zota-notice"))) toast->deleteLater();
    QApplication::processEvents();
  }

  // Publishes the catalog again without one entry and loads it. An id that is not listed changes
  // nothing but the version.
  void refreshCatalogWithout(const QString& id) {
    CatalogJson document = catalogRoutes_.catalogDocument();
    // The changed document must not carry the version of the one already loaded. The number goes
    // up by one, and the page's context summary is later compared with it.
    document["version"] = document["version"].get<int>() + 1;
    CatalogJson& entries = document["catalog"]["landmarks"];
    for (auto it = entries.begin(); it != entries.end(); ++it) {
      if ((*it)["id"] == id.toStdString()) {
        // Erasing makes the iterator invalid, so the loop has to end here before it is advanced
        // again.
        entries.erase(it);
        break;
      }
    }
    // The document edited above is a copy, so the server serves the change only once it is handed
    // back.
    catalogRoutes_.setCatalogDocument(document);
    // Run to its end, because callers check the page right after this returns.
    runTask(catalog_->loadCampusCatalog());
  }

  // The server path of a photo in full size or as a thumbnail, for queueing an answer to exactly
  // that request.
  QString photoPath(const QString& id, bool full = true) {
    return testing::campus::FakeCampusCatalog::photosPrefix + id + (full ? QStringLiteral("/full") : QStringLiteral("/thumb"));
  }

  testing::campus::FakeCampusCatalog catalogRoutes_;
  // The service's cache lives below this folder. Each test has a folder of its own, so no photo is
  // found on disk from an earlier test.
  QTemporaryDir support_;
  std::unique_ptr<CampusCatalogService> catalog_;
  // Empty until the map's route is opened.
  QVariantMap mapArguments_;
  // Counts over the whole test, so a test with several shares compares it with the value from
  // before each one.
  int clientsMade_ = 0;
};

TEST_F(CampusLandmarkDetailPageTest, ACanteenShowsItsBlocksAndItsBlurredCover) {
  CampusLandmarkDetailPage* page = open(kCanteen);
  ASSERT_TRUE(page->showsEntry());
  EXPECT_TRUE(page->isWide());
  EXPECT_EQ(part<TranslatedText>(page, QStringLiteral("landmark-detail-title"))->text(), QStringLiteral("北区食堂"));
  // Its icon row shows the hours, so no second hours line.
  EXPECT_FALSE(part(page, QStringLiteral("landmark-detail-hours")));
  EXPECT_TRUE(part(page, QStringLiteral("landmark-open-map")));
  EXPECT_TRUE(part(page, QStringLiteral("detail-tags-north-canteen")));
  EXPECT_TRUE(part(page, QStringLiteral("landmark-full-description")));
  // The fact list shows the sources as numbers at the end of each value: the first fact cites one
  // source, the second cites both.
  auto* evidence = part<LandmarkFactList>(page, QStringLiteral("evidence-north-canteen"));
  ASSERT_TRUE(evidence);
  ASSERT_EQ(evidence->lines().size(), 2);
  EXPECT_TRUE(evidence->lines()[0].value.endsWith(QStringLiteral("[1]")));
  EXPECT_TRUE(evidence->lines()[1].value.endsWith(QStringLiteral("[1] [2]")));
  ASSERT_TRUE(page->reviewsSection());
  EXPECT_EQ(page->reviewsSection()->objectName(), QStringLiteral("reviews-north-canteen"));
  EXPECT_TRUE(page->reviewsSection()->state()->page());
  // The toolbar is handed over by the section and may come after the first load has ended, hence
  // the wait.
  EXPECT_TRUE(waitUntil([&] { return page->bottomBar() != nullptr; }));
  EXPECT_TRUE(page->bottomBar()->isVisible());

  // The backdrop: the cover, blurred, as wide as the page up to 1100, header + 30 high, fixed.
  LandmarkBlurredBackdrop* backdrop = page->backdrop();
  EXPECT_EQ(backdrop->objectName(), QStringLiteral("landmark-fixed-background"));
  // The cover has to be fetched and blurred first, so the copy is not there right after opening.
  ASSERT_TRUE(waitUntil([&] { return !backdrop->blurred().isNull(); }));
  EXPECT_EQ(backdrop->width(), 1100);
  const QWidget* sheet = part(page, QStringLiteral("landmark-detail-sheet"));
  // The two widgets have different parents, and their own x values cannot be compared. Both are
  // mapped to the page first.
  EXPECT_EQ(backdrop->mapTo(page, QPoint()).x(), sheet->mapTo(page, QPoint()).x());  // over the sheet's column
  EXPECT_EQ(backdrop->height(), 180 + 30);
  EXPECT_EQ(blurredBackdropCacheSize(), 1);
  page->scrollView()->verticalScrollBar()->setValue(120);
  // The sheet has moved up by up to 120 px, while the backdrop keeps its place because it is not
  // part of the scrolled content.
  EXPECT_EQ(backdrop->y(), 0);

  // Later pages of the same entry take the blurred copy from the cache, and it stays there.
  for (int round = 0; round < 3; ++round) {
    // Pushed without open(), since only the backdrop counts here. The pages stay stacked on one
    // another until the teardown pops them.
    auto* again = new CampusLandmarkDetailPage(pageOptions(kCanteen));
    navigator_->pushPage(again);
    EXPECT_TRUE(waitUntil([&] { return !again->backdrop()->blurred().isNull(); })) << round;
  }
  EXPECT_EQ(blurredBackdropCacheSize(), 1);
}

TEST_F(CampusLandmarkDetailPageTest, NarrowBelowSevenHundredAndTheCompactHeadWithLargeText) {
  struct Case {
    int width;
    qreal scale;
    bool wide;
    bool compact;
  };
  // 699 and 700 stand on both sides of the wide layout's limit. The last two rows have the same
  // width: at scale 1.4 the text goes below the tile, at 1.3 it stays beside it, so a narrow page
  // alone does not make the head compact.
  for (const Case& row : {Case{699, 1, false, false}, Case{700, 1, true, false}, Case{359, 1.4, false, true},
                          Case{359, 1.3, false, false}}) {
    SCOPED_TRACE(::testing::Message() << row.width << " @ " << row.scale);
    CampusLandmarkDetailPage* page = open(kCanteen, row.width);
    // Set after opening, so the row also covers a page that has to change its layout while it is
    // shown.
    page->setTextScale(row.scale);
    // findChild() still returns widgets that are waiting in deleteLater(). They are deleted now,
    // so the text and tile looked up below are the current ones and stay valid during the wait.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const QWidget* text = part(page, QStringLiteral("landmark-head-text"));
    const QWidget* tile = page->galleryTile();
    // The head lays itself out over a few passes of the loop.
    waitUntil([&] {
      return page->isWide() == row.wide && page->isHeadCompact() == row.compact &&
             page->headerHeight() == (row.wide ? 180 : 72) && tile->height() == (row.wide ? 120 : 90) &&
             page->backdrop()->height() == page->headerHeight() + 30 &&
             (row.compact ? text->y() >= tile->geometry().bottom() : text->x() >= tile->geometry().right() + 8);
    }, 20s);
    // The result of the wait is not used. These checks repeat its conditions one at a time, so a
    // failure names the value that is off.
    EXPECT_EQ(page->isWide(), row.wide);
    EXPECT_EQ(page->isHeadCompact(), row.compact);
    EXPECT_EQ(page->headerHeight(), row.wide ? 180 : 72);
    EXPECT_EQ(page->galleryTile()->height(), row.wide ? 120 : 90);
    EXPECT_EQ(page->backdrop()->height(), page->headerHeight() + 30);
    if (row.compact) {
      // QRect's bottom() and right() give the last pixel inside the tile: for a 90 px high tile at
      // y 0, bottom() is 89 and text directly below it starts at 90.
      EXPECT_GE(text->y(), tile->geometry().bottom());
    } else {
      EXPECT_GE(text->x(), tile->geometry().right() + 8);
    }
    navigator_->pop();
    QApplication::processEvents();
  }
}

TEST_F(CampusLandmarkDetailPageTest, TheHeaderPhotoTheHoursLineAndTheWayToTheMapFollowTheEntry) {
  // A reference into the service's catalog, as is cafe below. Both stay good because this test
  // never loads the catalog again.
  const std::optional<CampusCatalog>& catalog = catalog_->catalog();
  struct Case {
    const char* id;
    std::optional<QString> header;  // the tile's photo
    int tileWidth;
    bool hoursLine;
    bool map;
  };
  const CampusLandmark& cafe = *catalog->landmarkById(QStringLiteral("library-cafe"));
  // The wide tile is 120 px high, so an avatar of 4:3 makes it 120 × 4 / 3 = 160 px wide. The
  // other rows keep the 120 px square, with or without a photo.
  const Case cases[] = {
      {"library-cafe", cafe.avatar->id, 160, false, true},  // the avatar, 4:3
      {"north-canteen", catalog->landmarkById(kCanteen)->cover->id, 120, false, true},
      {"music-hall", std::nullopt, 120, false, true},             // "cover": null
      {"stationery-corner", std::nullopt, 120, false, false},     // no photo, no place
      {"science-reading-room", catalog->landmarkById(QStringLiteral("science-reading-room"))->cover->id, 120, true, true},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.id);
    CampusLandmarkDetailPage* page = open(QString::fromLatin1(row.id));
    auto* image = page->galleryTile()->findChild<LandmarkPhotoImage*>();
    ASSERT_TRUE(image);
    // Compared as optionals, so a tile without a photo matches nullopt and cannot be mistaken for
    // a photo with an empty id.
    EXPECT_EQ(image->options().photo ? std::optional<QString>(image->options().photo->id) : std::nullopt, row.header);
    EXPECT_EQ(page->galleryTile()->width(), row.tileWidth);
    EXPECT_EQ(page->galleryTile()->radius(), row.tileWidth > 120 ? 5 : 2);
    EXPECT_EQ(part(page, QStringLiteral("landmark-detail-hours")) != nullptr, row.hoursLine);
    EXPECT_EQ(part(page, QStringLiteral("landmark-open-map")) != nullptr, row.map);
    navigator_->pop();
    QApplication::processEvents();
  }
}

TEST_F(CampusLandmarkDetailPageTest, TheTileOpensTheGalleryAtTheCoverAndNothingWithoutPhotos) {
  // The cover is shown first; with "cover": null the first photo, with no photo nothing opens.
  struct Case {
    const char* id;
    int index;  // -1: no gallery
  };
  for (const Case& row : {Case{"central-library", 0}, Case{"music-hall", 0}, Case{"stationery-corner", -1}}) {
    SCOPED_TRACE(row.id);
    CampusLandmarkDetailPage* page = open(QString::fromLatin1(row.id));
    // Taken before the tap: the same count afterwards means that nothing opened or, after Escape,
    // that the viewer alone has closed.
    const int before = int(navigator_->routes().size());
    emit page->galleryTile()->tapped();
    QApplication::processEvents();
    auto* viewer = qobject_cast<LandmarkPhotoViewer*>(navigator_->currentRoute()->content());
    if (row.index < 0) {
      EXPECT_FALSE(viewer);
      EXPECT_EQ(int(navigator_->routes().size()), before);
    } else {
      ASSERT_TRUE(viewer);
      EXPECT_EQ(viewer->index(), row.index);
      EXPECT_EQ(viewer->count(), int(page->entry()->photos.size()));
      // Escape closes the viewer alone.
      viewer->setFocus();
      // Sent to whichever widget holds the focus, as a real key press would be, so the viewer or a
      // widget inside it has to accept the focus first.
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
      QApplication::processEvents();
      EXPECT_EQ(navigator_->currentRoute()->content(), page);
      EXPECT_EQ(int(navigator_->routes().size()), before);
    }
    navigator_->pop();
    QApplication::processEvents();
  }
}

TEST_F(CampusLandmarkDetailPageTest, TheMapOpensOnTheEntryWithItsTitleAndOwner) {
  auto options = pageOptions(kCanteen);
  // Not the default "local", so the check below shows that the page passes on the owner it was
  // given.
  options.owner = QStringLiteral("bob@campus.test");
  auto* page = new CampusLandmarkDetailPage(options);
  navigator_->pushPage(page);
  QApplication::processEvents();
  emit part<TapSurface>(page, QStringLiteral("landmark-open-map"))->tapped();
  QApplication::processEvents();
  // A missing key reads as an empty string too; the point is that the map gets no search text.
  EXPECT_EQ(mapArguments_.value(QStringLiteral("query")).toString(), QString());
  EXPECT_EQ(mapArguments_.value(QStringLiteral("owner")).toString(), QStringLiteral("bob@campus.test"));
  EXPECT_EQ(mapArguments_.value(QStringLiteral("landmarkTitle")).toString(), QStringLiteral("北区食堂"));
  // value<CampusLandmark>() gives a default-built entry when the variant holds another type, so
  // the type is checked first.
  ASSERT_TRUE(mapArguments_.value(QStringLiteral("landmark")).canConvert<CampusLandmark>());
  const CampusLandmark shown = mapArguments_.value(QStringLiteral("landmark")).value<CampusLandmark>();
  EXPECT_EQ(shown.id, kCanteen);
  EXPECT_TRUE(shown.longitude && shown.latitude);
}

TEST_F(CampusLandmarkDetailPageTest, TheNavigationBarFadesInAsTheSheetScrollsUp) {
  struct Case {
    int width;
    int offset;
    qreal progress;
  };
  // The halfway points follow the header's height: 180 - 163 and 72 - 55 are both 17 px. At 600 px
  // wide the bar is still clear at offset 42, and by 80 it is fully shown.
  for (const Case& row : {Case{1280, 0, 0}, Case{1280, 163, 0.5}, Case{1280, 400, 1}, Case{600, 42, 0},
                          Case{600, 55, 0.5}, Case{600, 80, 1}}) {
    SCOPED_TRACE(::testing::Message() << row.width << " at " << row.offset);
    CampusLandmarkDetailPage* page = open(kCanteen, row.width);
    QScrollBar* bar = page->scrollView()->verticalScrollBar();
    // The scroll range follows the section's rows once their layout has run.
    ASSERT_TRUE(waitUntil([&] { return bar->maximum() >= row.offset; })) << bar->maximum();
    // A scroll bar cuts a value to its range, so without the wait above a page that is still short
    // would stop before the offset.
    bar->setValue(row.offset);
    // Read with no event handling in between: the page has to update the bar within the scroll
    // bar's own signal.
    EXPECT_DOUBLE_EQ(page->navBarProgress(), row.progress);
    auto* title = part<TranslatedText>(page, QStringLiteral("landmark-navbar-title"));
    EXPECT_DOUBLE_EQ(static_cast<QGraphicsOpacityEffect*>(title->graphicsEffect())->opacity(), row.progress);
    // The title has its text even while it is fully transparent; only the opacity follows the
    // scrolling.
    EXPECT_EQ(title->text(), QStringLiteral("北区食堂"));
    navigator_->pop();
    QApplication::processEvents();
  }
}

TEST_F(CampusLandmarkDetailPageTest, ARefreshThatDropsTheEntryLeavesTheEmptyPageOpen) {
  CampusLandmarkDetailPage* page = open(kCanteen);
  ASSERT_TRUE(page->showsEntry());
  // The context is read before the refresh as well, so the check further down shows that it
  // changes together with the page.
  EXPECT_EQ(page->pageContext().title, QStringLiteral("北区食堂"));
  const int routes = int(navigator_->routes().size());
  refreshCatalogWithout(kCanteen);
  EXPECT_FALSE(page->showsEntry());
  EXPECT_EQ(int(navigator_->routes().size()), routes);
  EXPECT_EQ(navigator_->currentRoute()->content(), page);
  auto* nothing = part<TranslatedText>(page, QStringLiteral("landmark-detail-nothing"));
  ASSERT_TRUE(nothing);
  EXPECT_TRUE(nothing->isVisible());
  // The toolbar belongs to the section, so the bottom bar has to go when the section does.
  EXPECT_FALSE(page->reviewsSection());
  EXPECT_FALSE(page->bottomBar());
  const AssistantPageContext context = page->pageContext();
  EXPECT_EQ(context.title, QStringLiteral("QX生活"));
  EXPECT_EQ(context.selectedItemId, QString());
  // Without an entry the summary still names the catalog, here with the version the refresh raised
  // by one.
  EXPECT_EQ(context.summary, QStringLiteral("catalog_version=%1").arg(catalog_->catalog()->version));
}

TEST_F(CampusLandmarkDetailPageTest, ACoverThatFailsLeavesThePlainBackdropAndARetryOnTheTile) {
  const QString cover = catalog_->catalog()->landmarkById(QStringLiteral("south-canteen"))->cover->id;
  // Queued before the page opens, so the page's request for the cover meets it. One 503 is queued,
  // yet both the backdrop and the tile are expected to fail.
  catalogRoutes_.queueAnswer(photoPath(cover), FakeResponse::json(R"({"detail":"x"})", 503));
  CampusLandmarkDetailPage* page = open(QStringLiteral("south-canteen"));
  auto* image = page->galleryTile()->findChild<LandmarkPhotoImage*>();
  // The tile and the backdrop end their loading separately, so the wait covers both before either
  // is checked.
  ASSERT_TRUE(waitUntil([&] { return image->state() != LandmarkPhotoState::loading && !page->backdrop()->isLoading(); }));
  EXPECT_TRUE(page->backdrop()->blurred().isNull());
  EXPECT_EQ(image->state(), LandmarkPhotoState::failed);
  // A failed cover leaves nothing in the cache that a later page could take for a blurred copy.
  EXPECT_EQ(blurredBackdropCacheSize(), 0);
  EXPECT_TRUE(page->showsEntry());
}

TEST_F(CampusLandmarkDetailPageTest, ShareOutcomesFollowThePolicyTheFreshCommentAndThePhoto) {
  // A comment whose id holds "/" and "?": one path segment on the wire.
  testing::campus::CommunityJson odd = testing::plainReviewJson(90);
  // The server's comment and the stale copy below share this id but differ in their body, which
  // tells whether the card shows the comment as read again or as passed in.
  odd["id"] = "nc/odd?id";
  odd["body"] = "现在的说法";
  community_.addComment(kCanteen, odd);
  LandmarkReview stale;
  stale.id = QStringLiteral("nc/odd?id");
  stale.body = QStringLiteral("以前的说法");
  const QString southCover = catalog_->catalog()->landmarkById(QStringLiteral("south-canteen"))->cover->id;

  struct Case {
    const char* name;
    QString id;
    std::function<void()> arrange;
    std::optional<LandmarkReview> review;
    bool card;
    QString toast;
    bool photo;
  };
  // A refused share and a failed one each show a toast and no card. A missing photo is no reason
  // to refuse: the card is shown without it.
  const Case cases[] = {
      {"level 0, the toolbar", kCanteen, [] {}, std::nullopt, true, QString(), true},
      {"level 1 with ratings", QStringLiteral("south-canteen"), [] {}, std::nullopt, true, QString(), true},
      {"level 2", QStringLiteral("east-gym"), [] {}, std::nullopt, false, QStringLiteral("分享暂不可用"), false},
      {"ratings not readable", QStringLiteral("print-shop"), [] {}, std::nullopt, false, QStringLiteral("分享暂不可用"), false},
      {"a comment, read again", kCanteen, [] {}, stale, true, QString(), true},
      {"no header photo", QStringLiteral("music-hall"), [] {}, std::nullopt, true, QString(), false},
      {"the photo gives no file", QStringLiteral("south-canteen"), [&] {
         // Three steps are needed to leave the share without a photo: the blurred copies are
         // cleared, the files on disk are removed, and the request that follows gets a 503.
         clearBlurredBackdropCache();
         QDir(catalog_->cacheFolder()).removeRecursively();
         catalogRoutes_.queueAnswer(photoPath(southCover), FakeResponse::json(R"({"detail":"x"})", 503));
       }, std::nullopt, true, QString(), false},
      {"the page does not load", kCanteen, [&] {
         // Answers the list request made by the share, since the page's own list was read while it
         // opened.
         community_.queueAnswer(testing::kCanteenList, FakeResponse::json(R"({"detail":"x"})", 503));
       }, std::nullopt, false, QStringLiteral("分享生成失败，请重试"), false},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    CampusLandmarkDetailPage* page = open(row.id);
    ASSERT_TRUE(page->showsEntry());
    // Runs after the page has loaded, so the arranged failures reach the share and not the page's
    // first load.
    row.arrange();
    const int before = clientsMade_;
    runTask(page->share(row.review));
    QApplication::processEvents();
    // Exactly one client for each share, also for those that end with a toast.
    EXPECT_EQ(clientsMade_ - before, 1);
    ReviewShareCard* card = shownCard();
    EXPECT_EQ(card != nullptr, row.card);
    // The notice is shown in the app's language, so the expected text is translated in the same
    // way before it is compared.
    EXPECT_EQ(shownToast(), row.toast.isEmpty() ? QString() : translateAppText(page, row.toast));
    if (card) {
      EXPECT_EQ(card->findChild<QWidget*>(QStringLiteral("qx-share-card-photo")) != nullptr, row.photo);
      if (row.review) {
        ASSERT_TRUE(card->review());
        EXPECT_EQ(card->review()->body, QStringLiteral("现在的说法"));
        // "/" becomes %2F and "?" becomes %3F. Left as they are, they would split the path and
        // start a query. One request means the share read the comment from the server once.
        EXPECT_EQ(server_.requestsTo(QStringLiteral("/v2/public/landmarks/north-canteen/community/comments/nc%2Fodd%3Fid")).size(), 1);
      }
    }
    dropCards();
    navigator_->pop();
    QApplication::processEvents();
  }
}

TEST_F(CampusLandmarkDetailPageTest, APageClosedDuringTheShareShowsNothing) {
  CampusLandmarkDetailPage* page = open(kCanteen);
  community_.queueAnswer(testing::kCanteenList, testing::reviewPageAnswer(1, 3, 3).withHeadersDelay(500ms));
  // The page's first load has already asked for this list, so the share's request shows only as a
  // rise above this count.
  const qsizetype listed = server_.requestsTo(testing::kCanteenList).size();
  // QCoro tasks start running when they are called, so the share sends its request while the test
  // still holds the task.
  QCoro::Task<void> sharing = page->share(std::nullopt);
  // Closed while the share waits for its answer.
  ASSERT_TRUE(waitUntil([&] { return server_.requestsTo(testing::kCanteenList).size() > listed; }));
  navigator_->pop();
  // The share has to run to its end although its page is gone, and it must not touch the page
  // after its wait.
  runTask(std::move(sharing));
  // Longer than the 500 ms the answer is held back, so a card or toast shown late would be there
  // by now.
  QTest::qWait(700);
  EXPECT_FALSE(shownCard());
  EXPECT_EQ(shownToast(), QString());
  // The client was made before the page closed, and the closing does not lead to a second one.
  EXPECT_EQ(clientsMade_, 1);
}

TEST_F(CampusLandmarkDetailPageTest, TheEmbeddedSectionTakesAnyFreshPolicyAndDropsOneOvertakenByALoad) {
  CampusLandmarkDetailPage* page = open(kCanteen);
  LandmarkReviewsSectionState* state = page->reviewsSection()->state();
  testing::campus::CommunityJson policy = testing::openPolicyJson();
  policy["revision"] = 9;
  community_.setPolicy(QStringLiteral("landmark:north-canteen"), policy);
  runTask(state->refreshReviewsPolicy());
  // The start for the rows below: revision 9 is higher than both revisions they offer.
  ASSERT_EQ(state->page()->policy.revision, 9);

  struct Case {
    const char* name;
    int revision;
    bool racesALoad;
    int expected;
  };
  // The first row goes from 9 down to 2, so a refresh does not compare revisions. In the second,
  // the refresh asks first and is answered with 5 after 300 ms; the load started meanwhile brings
  // 1, and the late 5 is dropped.
  for (const Case& row : {Case{"a lower revision is taken", 2, false, 2}, Case{"a load started meanwhile wins", 5, true, 1}}) {
    SCOPED_TRACE(row.name);
    policy["revision"] = row.revision;
    community_.setPolicy(QStringLiteral("landmark:north-canteen"), policy);
    if (row.racesALoad) {
      // dump() copies the policy into the answer now, so the queued answer keeps revision 5 when
      // the server's policy is replaced below.
      community_.queueAnswer(kPolicyPath, FakeResponse::json(QByteArray::fromStdString(policy.dump())).withHeadersDelay(300ms));
      // The page the load reads carries revision 1.
      testing::campus::CommunityJson open = testing::openPolicyJson();
      community_.setPolicy(QStringLiteral("landmark:north-canteen"), open);
    }
    // Taken before the refresh starts, so the wait below reacts to this refresh's request and not
    // to an earlier one.
    const qsizetype asked = server_.requestsTo(kPolicyPath).size();
    QCoro::Task<void> refreshing = state->refreshReviewsPolicy();
    if (row.racesALoad) {
      // The load starts while the refresh waits for its answer.
      ASSERT_TRUE(waitUntil([&] { return server_.requestsTo(kPolicyPath).size() > asked; }));
      runTask(state->loadLandmarkReviews(true));
    }
    // Awaited after the load has ended, so the late answer has arrived and been handled before the
    // revision is read.
    runTask(std::move(refreshing));
    // No load or poll may still be under way, or it could replace the page's policy while it is
    // being checked.
    ASSERT_TRUE(waitUntil([&] { return !state->isLoading() && !state->isPolling(); }));
    EXPECT_EQ(state->page()->policy.revision, row.expected);
  }
}


// Screenshots into the build folder's "screenshots": the top of the page, scrolled with the bar faded in,
// the empty page and the share sheet, light and dark, Chinese and English, 1280 and 400 px wide.
TEST_F(CampusLandmarkDetailPageTest, Screenshots) {
  const QString shots = QDir(QStringLiteral(ZOTA_BUILD_DIR)).filePath(QStringLiteral("screenshots"));
  QDir().mkpath(shots);
  const auto shoot = [&](const QString& name) {
    QTest::qWait(120);
    QApplication::processEvents();
    QPixmap picture(window_->size());
    // A new pixmap has undefined contents, so it is filled with the theme's background before the
    // window is drawn over it.
    picture.fill(appThemeTokensOf(window_.get()).background);
    window_->render(&picture);
    EXPECT_TRUE(picture.save(QDir(shots).filePath(QStringLiteral("landmark-detail-") + name + QStringLiteral(".png"))));
  };
  for (const bool dark : {false, true}) {
    for (const bool english : {false, true}) {
      // Theme and language are set for the whole application before the page opens, so the page is
      // built with them from the start.
      applyApplicationTheme(dark ? darkThemeData() : lightThemeData());
      AppTextScope::instance()->setApplicationAppText(english ? AppText(AppLocale{"en", {}, {}}) : AppText::chinese());
      for (const int width : {1280, 400}) {
        // Names the variant in the file name: the first part in dark, English and 400 px ends as
        // "top-dark-en-400".
        const QString look = QStringLiteral("%1-%2-%3").arg(dark ? "dark" : "light", english ? "en" : "zh").arg(width);
        CampusLandmarkDetailPage* page = open(kCanteen, width);
        EXPECT_TRUE(waitUntil([&] {
          auto* image = page->galleryTile()->findChild<LandmarkPhotoImage*>();
          return !page->backdrop()->blurred().isNull() && image->state() == LandmarkPhotoState::shown && page->bottomBar();
        }));
        shoot(QStringLiteral("top-") + look);
        // Past the end of the fade at either width, which the next check confirms before the
        // picture is taken.
        page->scrollView()->verticalScrollBar()->setValue(width >= 700 ? 260 : 160);
        EXPECT_DOUBLE_EQ(page->navBarProgress(), 1);
        shoot(QStringLiteral("scrolled-") + look);
        // Back to the top, so the share picture has the unscrolled page behind its card.
        page->scrollView()->verticalScrollBar()->setValue(0);
        runTask(page->share(std::nullopt));
        EXPECT_TRUE(shownCard());
        shoot(QStringLiteral("share-") + look);
        dropCards();
        navigator_->pop();
        open(QStringLiteral("no-such-entry"), width);
        shoot(QStringLiteral("empty-") + look);
        navigator_->pop();
        QApplication::processEvents();
      }
    }
  }
  // The other header photos: an avatar wider than high, "cover": null, no photo and hours of its own.
  applyApplicationTheme(lightThemeData());
  // The loop ends in dark and English. Theme and language are set back, as the pictures below are
  // named light and zh and both settings outlast this test.
  AppTextScope::instance()->setApplicationAppText(AppText::chinese());
  for (const char* id : {"library-cafe", "music-hall", "stationery-corner", "science-reading-room"}) {
    for (const int width : {1280, 400}) {
      open(QString::fromLatin1(id), width);
      // music-hall and stationery-corner have no header photo to wait for, so a fixed time is used
      // for all four entries.
      QTest::qWait(400);
      shoot(QStringLiteral("%1-light-zh-%2").arg(QString::fromLatin1(id)).arg(width));
      navigator_->pop();
      QApplication::processEvents();
    }
  }
}

}  // namespace
}  // namespace zota
