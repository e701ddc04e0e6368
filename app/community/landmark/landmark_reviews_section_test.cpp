// The reviews section's view: the enabling rules as tables, the rating block's figures, the shown list,
// and the section in a small host (a scroll area and a bottom-bar slot) against the back end's demo
// reviews over real HTTPS; screenshots of the host in both themes at 1280 and 600 px.
#include "app/community/landmark/landmark_reviews_section.h"

#include "app/base/foreground_ticker.h"
#include "app/community/landmark/landmark_policy_refresh.h"
#include "app/community/avatar/community_avatar_view.h"
#include "app/community/landmark/landmark_reviews_test_support.h"
#include "app/ui/kit/zota_button.h"
#include "app/ui/navigation/post_frame.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_theme.h"

#include <QApplication>
#include <QDir>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>

namespace zota {
namespace {

using testing::kCanteen;
using testing::runTask;
using testing::waitUntil;

// writeRatings follows writeComments and react stays on, so a case in the tables below varies just
// the level and the three given permissions.
CommunityPolicy policyOf(int level, bool readRatings, bool readComments, bool writeComments) {
  CommunityPolicy policy;
  policy.level = level;
  policy.readRatings = readRatings;
  policy.readComments = readComments;
  policy.writeComments = writeComments;
  policy.writeRatings = writeComments;
  policy.react = true;
  return policy;
}

// The toolbar and the stars are decided by separate functions that must agree: whenever the
// toolbar shows a text in place of the entry, the stars are off.
TEST(LandmarkReviewsRules, TheToolbarEntryAndTheStarsFollowPolicyBindingAndTheViewer) {
  enum class Viewer { unbound, boundCannotReview, boundCanReview };
  struct Case {
    int level;
    bool writeComments;
    Viewer viewer;
    // No value means that the toolbar shows the comment entry instead of a text.
    std::optional<QString> readOnlyText;
    bool starsEnabled;
  };
  const QString readOnly = QStringLiteral("评论暂为只读");
  const QString unavailable = QStringLiteral("评价功能当前不可用。");
  // An unbound viewer counts as able to write while writing is open, because the tap leads to the
  // binding. A bound viewer needs canReview as well. With writing closed, the level picks the
  // text: 1 gives the read-only text, 2 the unavailable one.
  const Case cases[] = {
      {0, true, Viewer::unbound, std::nullopt, true},  // the tap reaches the binding gate
      {0, true, Viewer::boundCanReview, std::nullopt, true},
      {0, true, Viewer::boundCannotReview, unavailable, false},
      {1, false, Viewer::boundCanReview, readOnly, false},
      {1, false, Viewer::unbound, readOnly, false},
      {2, false, Viewer::boundCanReview, unavailable, false},
      {2, true, Viewer::boundCanReview, std::nullopt, true},
  };
  for (const Case& c : cases) {
    const bool bound = c.viewer != Viewer::unbound;
    const bool canReview = c.viewer == Viewer::boundCanReview;
    const CommunityPolicy policy = policyOf(c.level, true, true, c.writeComments);
    SCOPED_TRACE(::testing::Message() << "level " << c.level << " write " << c.writeComments << " viewer " << int(c.viewer));
    EXPECT_EQ(landmarkToolbarReadOnlyText(policy, canReview, bound), c.readOnlyText);
    // The first argument says that a save is running, the second that a page is loaded. Here
    // neither stands in the way, so the policy and the viewer decide.
    EXPECT_EQ(landmarkStarsEnabled(false, true, policy, canReview, bound), c.starsEnabled);
    // Saving or no page always disables the stars.
    EXPECT_FALSE(landmarkStarsEnabled(true, true, policy, canReview, bound));
    EXPECT_FALSE(landmarkStarsEnabled(false, false, policy, canReview, bound));
  }
  // One line needs a width of at least 255 and a text scale of at most 1.3, both limits included.
  // Width cannot make up for scale: 400 px at 1.31 still takes two lines.
  EXPECT_TRUE(reviewActionBarOneLine(255, 1.3));
  EXPECT_FALSE(reviewActionBarOneLine(254, 1.0));
  EXPECT_FALSE(reviewActionBarOneLine(400, 1.31));
}

TEST(LandmarkReviewsRules, TheRatingBlockCountsAndShares) {
  struct Case {
    const char* name;
    Json summary;
    qint64 ratingCount;
    QList<qint64> starCounts;
    QString countLine;
    // Runs opposite to starCounts, which begins with one star. For {1, 0, 0, 1, 2} of 4 ratings,
    // five stars get 2/4 = 0.5, four stars 1/4 and one star 1/4.
    QList<qreal> shares;  // five stars first
  };
  // Outside ratings count in the line but not in the shares: 7 + 3 gives "10", while the five-star
  // share is 7/7 = 1. A summary that is not empty drops the "ZOTAer" wording even without an
  // external part. Star counts missing from a short list are taken as 0.
  const Case cases[] = {
      {"no ratings", Json::object(), 0, {0, 0, 0, 0, 0}, QStringLiteral("0 ZOTAer 评分"), {0, 0, 0, 0, 0}},
      {"four ratings", Json::object(), 4, {1, 0, 0, 1, 2}, QStringLiteral("4 ZOTAer 评分"), {0.5, 0.25, 0, 0, 0.25}},
      {"outside ratings", Json{{"external", {{"count", 3}}}}, 7, {0, 0, 0, 0, 7}, QStringLiteral("10 条评分"),
       {1, 0, 0, 0, 0}},
      {"summary without external", Json{{"source", "x"}}, 2, {0, 0, 0, 2, 0}, QStringLiteral("2 条评分"),
       {0, 1, 0, 0, 0}},
      {"short star counts", Json::object(), 2, {2}, QStringLiteral("2 ZOTAer 评分"), {0, 0, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LandmarkReviewPage page;
    page.ratingSummary = c.summary;
    page.ratingCount = c.ratingCount;
    page.starCounts = c.starCounts;
    EXPECT_EQ(landmarkRatingCountLine(page, QStringLiteral("条评分"), QStringLiteral("评分")), c.countLine);
    // The shares are listed from five stars down, so five stars read index 0 and one star index 4.
    for (int stars = 5; stars >= 1; --stars) EXPECT_DOUBLE_EQ(landmarkStarShare(page, stars), c.shares[5 - stars]) << stars;
  }
}

// The viewer's own comment arrives apart from the public list and is merged in for display. The
// rule has to avoid showing the same id twice.
TEST(LandmarkReviewsRules, TheOwnCommentIsSwappedInWhenVisibleAndAddedOnceWhenPending) {
  // Sets just the fields the merge rule looks at, plus a body that tells the public copy from the
  // own one.
  const auto review = [](const char* id, const char* status, const char* body) {
    LandmarkReview r;
    r.id = QString::fromLatin1(id);
    r.status = QString::fromLatin1(status);
    r.body = QString::fromUtf8(body);
    return r;
  };
  const QList<LandmarkReview> listed = {review("a", "visible", "public a"), review("b", "visible", "public b")};
  struct Case {
    const char* name;
    std::optional<LandmarkReview> own;
    QStringList bodies;
  };
  LandmarkReview deleted = review("c", "pending", "gone");
  deleted.deleted = true;
  // A visible own copy takes the place of the listed one, at the same position. A pending one is
  // added at the end if its id is not listed; if it is listed, the public text stays. A deleted
  // one adds nothing even though it is pending and not listed.
  const Case cases[] = {
      {"no own comment", std::nullopt, {"public a", "public b"}},
      {"visible own copy", review("b", "visible", "mine b"), {"public a", "mine b"}},
      {"pending own listed", review("b", "pending", "mine b"), {"public a", "public b"}},
      {"pending own not listed", review("c", "pending", "mine c"), {"public a", "public b", "mine c"}},
      {"deleted own", deleted, {"public a", "public b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LandmarkViewerState viewer;
    viewer.comment = c.own;
    QStringList bodies;
    for (const LandmarkReview& shown : shownLandmarkReviews(listed, viewer)) bodies << shown.body;
    EXPECT_EQ(bodies, c.bodies);
  }
}

// Rows of ink in a label drawn over white: the number of text lines it shows and where each starts.
QList<int> inkLineTops(QLabel* label) {
  QImage image(label->size(), QImage::Format_ARGB32);
  image.fill(Qt::white);
  // DrawChildren without DrawWindowBackground keeps the label's own background out of the picture,
  // so the white fill remains the base for the ink check.
  label->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  QList<int> tops;
  // A line starts at a row with ink that follows a row without. Lines must therefore be parted by
  // at least one blank row, and a glyph with a blank row inside it would count twice if it stood
  // alone.
  bool inLine = false;
  for (int y = 0; y < image.height(); ++y) {
    bool ink = false;
    // One pixel darker than 160 is enough for the row, and the scan stops there. Paler pixels,
    // such as the faint edges of smoothed glyphs, do not count.
    for (int x = 0; x < image.width() && !ink; ++x) ink = qGray(image.pixel(x, y)) < 160;
    if (ink && !inLine) tops << y;
    inLine = ink;
  }
  return tops;
}

TEST(ExpandableReviewTextTest, ACjkBodyClampsAtExactlyFiveLinesAtTheTextScale) {
  applyApplicationTheme(lightThemeData());
  for (const qreal scale : {1.0, 1.5}) {
    SCOPED_TRACE(scale);
    QWidget window;
    window.resize(360, 1200);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    // A one-character text that is there to be measured: it gives the font and the label width
    // that the longer texts will get in the same layout.
    auto* probe = new ExpandableReviewText(QStringLiteral("量"));
    probe->setTextScale(scale);
    layout->addWidget(probe);
    layout->addStretch(1);
    window.show();
    QApplication::processEvents();
    const QFont font = probe->label()->font();
    EXPECT_EQ(font.pixelSize(), qRound(16 * scale));
    // Han characters share one advance: a line holds `perLine` of them.
    const int perLine = int(probe->label()->width() / QFontMetricsF(font).horizontalAdvance(u'量'));
    ASSERT_GT(perLine, 4);
    // Gives `count` characters in total: count - 1 from the cycle and the closing one. With 5 *
    // perLine + 1 characters the last stands alone on its line; a glyph like 二, with a gap between
    // its strokes, would be counted there as two lines.
    const auto han = [](int count) {
      const QString cycle = QStringLiteral("二楼麻辣香锅分量足中午前去基本不用排队早餐豆浆现磨推荐");
      QString text;
      for (int i = 0; i < count - 1; ++i) text += cycle.at(i % cycle.size());
      return text + QStringLiteral("国");  // a last glyph with ink from top to bottom
    };
    struct Case {
      int characters;
      bool toggle;
      int collapsedLines;
      int expandedLines;
    };
    // Exactly five lines fit without a toggle. One character more needs it, and expanding then
    // shows 6 lines; the last case shows that expanding has no limit of its own at 12 lines.
    const Case cases[] = {
        {5 * perLine, false, 5, 5},
        {5 * perLine + 1, true, 5, 6},
        {12 * perLine, true, 5, 12},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.characters);
      auto* text = new ExpandableReviewText(han(c.characters));
      text->setTextScale(scale);
      layout->insertWidget(0, text);
      // A height that depends on the width settles over several layout passes, so one round of
      // events may not be enough before the lines are counted.
      for (int round = 0; round < 3; ++round) QApplication::processEvents();
      EXPECT_EQ(text->needsToggle(), c.toggle);
      EXPECT_EQ(text->toggle()->isVisible(), c.toggle);
      QList<int> tops = inkLineTops(text->label());
      EXPECT_EQ(tops.size(), c.collapsedLines);
      // Lines 1.4 times the text size apart.
      if (tops.size() > 1) {
        // Averages over the gaps between the first and the last line, which evens out the rounding
        // to whole pixels. At scale 1 the distance is 16 * 1.4 = 22.4 px, at 1.5 it is 33.6 px.
        EXPECT_NEAR((tops.last() - tops.first()) / double(tops.size() - 1), 16 * scale * 1.4, 1.5);
      }
      if (c.toggle) {
        EXPECT_EQ(text->toggle()->labelSource(), QStringLiteral("展开全文"));
        // While the body is cut off its text cannot be selected with the mouse. It can be once the
        // body is expanded, or from the start if it needs no toggle, which the check after this
        // block covers for both.
        EXPECT_FALSE(text->label()->textInteractionFlags() & Qt::TextSelectableByMouse);
        text->toggle()->click();
        // The text's own layout, then the window's.
        for (int round = 0; round < 3; ++round) QApplication::processEvents();
        EXPECT_TRUE(text->isExpanded());
        EXPECT_EQ(text->toggle()->labelSource(), QStringLiteral("收起"));
        EXPECT_EQ(inkLineTops(text->label()).size(), c.expandedLines);
      }
      EXPECT_TRUE(text->label()->textInteractionFlags() & Qt::TextSelectableByMouse);
      // Removes the text from the layout before the next case, so that one text under test and the
      // probe are in the window at a time.
      delete text;
    }
  }
}

// The small host the section lives in until the landmark page lands: a scroll area and the bottom bar.
class SectionHost : public QWidget {
 public:
  SectionHost() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    scroll = new QScrollArea;
    // Lets the content take the viewport's width, so resizing the window really changes the width
    // the section is laid out in.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    content = new QWidget;
    column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    auto* intro = new QLabel(QStringLiteral("北区食堂"));
    // Puts content above the section, so that the comments header starts well below the top and
    // the jump has a distance to scroll.
    intro->setMinimumHeight(240);
    intro->setAlignment(Qt::AlignCenter);
    column->addWidget(intro);
    scroll->setWidget(content);
    // The stretch gives the scroll area the remaining height, while the bottom slot takes what its
    // toolbar needs.
    layout->addWidget(scroll, 1);
    bottom = new QWidget;
    bottomLayout = new QVBoxLayout(bottom);
    bottomLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(bottom);
  }

  // Takes over the toolbar and destroys the one before it. A null toolbar empties the slot.
  // Because shownToolbar is a QPointer, it turns null if the widget is destroyed elsewhere, and
  // the delete then does nothing.
  void place(QWidget* toolbar) {
    delete shownToolbar;
    shownToolbar = toolbar;
    ++publications;
    if (toolbar) bottomLayout->addWidget(toolbar);
  }

  QScrollArea* scroll;
  QWidget* content;
  QVBoxLayout* column;
  QWidget* bottom;
  QVBoxLayout* bottomLayout;
  QPointer<QWidget> shownToolbar;
  int publications = 0;
};

class LandmarkReviewsSectionViewTest : public testing::LandmarkReviewsFixture {
 protected:
  void SetUp() override {
    LandmarkReviewsFixture::SetUp();
    applyApplicationTheme(lightThemeData());
  }
  void TearDown() override {
    // The section goes before the base class takes down the services it was built with. The
    // QPointer is null if the section has already gone with its host, and deleting null does
    // nothing.
    delete section_;
    // The theme and the app text hold for the whole application, so a dark or English setting left
    // by one test would carry over to the next.
    applyApplicationTheme(lightThemeData());
    AppTextScope::instance()->setApplicationAppText(AppText::chinese());
    LandmarkReviewsFixture::TearDown();
  }

  // Shows the section inside a host page and returns once its page has loaded and the thumbnails
  // are decided. The share callback notes a review's id, or "-" when the page as a whole is
  // shared. Answers a test wants for the first load have to be queued before this call.
  LandmarkReviewsSection* showSection(std::optional<QString> account) {
    host_ = new SectionHost;
    // The host is pushed before the section is made, so the section gets its theme and window from
    // a page already in place.
    navigator_->pushPage(host_);
    section_ = new LandmarkReviewsSection(
        services(), kCanteen, QStringLiteral("北区食堂"), std::move(account), [this](QWidget* toolbar) { if (host_) host_->place(toolbar); },
        [this](const LandmarkReviewPage&, std::optional<LandmarkReview> review) { shared_ << (review ? review->id : QStringLiteral("-")); },
        nullptr, &ticker_);
    host_->column->addWidget(section_);
    host_->column->addStretch(1);
    waitUntil([&] { return section_->state()->page() && !section_->state()->isLoading(); });
    settle();
    // The pictures of the demo reviews have come (or failed) before the test goes on.
    waitUntil([&] {
      // Looks the thumbnails up on each poll, since rows may be rebuilt in between. With no
      // thumbnails the loop is skipped and the wait ends at once.
      for (const QAbstractButton* thumbnail : section_->findChildren<QAbstractButton*>(QStringLiteral("review-thumbnail"))) {
        if (!thumbnail->property("loaded").toBool() && !thumbnail->property("failed").toBool()) return false;
      }
      return true;
    });
    return section_;
  }

  // The first round of events may register post-frame callbacks; running those may cause new
  // layout work, which the second round handles. Call it after a change and before reading widgets
  // or geometry.
  static void settle() {
    QApplication::processEvents();
    flushPostFrameCallbacks();
    QApplication::processEvents();
  }

  template <typename T = QWidget>
  T* find(const QString& name) const {
    // Searches the section alone and gives null if nothing has that name. The toolbar lives in the
    // host's bottom slot, so its parts have to be looked up through shownToolbar.
    return section_->findChild<T*>(name);
  }

  void shoot(const QString& name) {
    settle();
    // Gives timed changes a moment to finish, then settles again, so the picture is not taken
    // halfway through one.
    QTest::qWait(60);
    settle();
    const QString shots = QDir(QStringLiteral(ZOTA_BUILD_DIR)).filePath(QStringLiteral("screenshots"));
    QDir().mkpath(shots);
    QPixmap picture(window_->size());
    // The background comes from the theme in use, so parts the widgets leave unpainted match a
    // light or a dark picture.
    picture.fill(appThemeTokensOf(window_.get()).background);
    window_->render(&picture);
    EXPECT_TRUE(picture.save(QDir(shots).filePath(QStringLiteral("landmark-reviews-") + name + QStringLiteral(".png"))));
  }

  ForegroundTicker ticker_;
  // QPointers, because the host belongs to the page stack and the section to the host's layout:
  // either may be destroyed from outside, and the toolbar callback checks host_ before using it.
  QPointer<SectionHost> host_;
  QPointer<LandmarkReviewsSection> section_;
  QStringList shared_;
};

TEST_F(LandmarkReviewsSectionViewTest, TheDemoLandmarkShowsRatingsCommentsTheOutsideReviewAndThreads) {
  bindBob();
  showSection(bob());
  ASSERT_NE(find(QStringLiteral("qx-rating-card")), nullptr);
  for (const char* id : {"nc-1", "nc-2", "nc-3", "nc-x1"})
    EXPECT_NE(find(QStringLiteral("review-row-") + QString::fromLatin1(id)), nullptr) << id;
  // The outside review reads only: its score out of ten and the merchant reply, no vote, share or reply.
  QWidget* outside = find(QStringLiteral("review-row-nc-x1"));
  EXPECT_NE(outside->findChild<QWidget*>(QStringLiteral("review-outside")), nullptr);
  EXPECT_NE(outside->findChild<QWidget*>(QStringLiteral("review-score")), nullptr);
  EXPECT_NE(outside->findChild<QWidget*>(QStringLiteral("merchant-nc-x1")), nullptr);
  // The checks on nc-1 and the other rows show that the viewer may reply, so the missing actions
  // here come from the kind of review and not from the policy.
  EXPECT_EQ(outside->findChild<QWidget*>(QStringLiteral("review-helpful-nc-x1")), nullptr);
  EXPECT_EQ(outside->findChild<QWidget*>(QStringLiteral("review-share-nc-x1")), nullptr);
  EXPECT_EQ(outside->findChild<QWidget*>(QStringLiteral("review-reply-nc-x1")), nullptr);
  // Another student's pending comment is not public.
  EXPECT_EQ(find(QStringLiteral("review-row-nc-4")), nullptr);
  // Shows that the reply action exists for an ordinary review under the same policy and viewer.
  EXPECT_NE(find(QStringLiteral("review-reply-nc-1")), nullptr);

  // A thread with more replies than its preview opens and collapses again.
  auto* more = find<ZotaButton>(QStringLiteral("replies-more-nc-2"));
  ASSERT_NE(more, nullptr);
  more->click();
  // The replies come over the network, so the thread appears in the state some time after the
  // click; the rows follow once the events are handled.
  waitUntil([&] { return section_->state()->replies().contains(QStringLiteral("nc-2")); });
  settle();
  for (const char* id : {"nc-2-r1", "nc-2-r2", "nc-2-r3"})
    EXPECT_NE(find(QStringLiteral("review-row-") + QString::fromLatin1(id)), nullptr) << id;
  // With all three replies shown there is nothing more to read, so the button gives way to the
  // collapse button.
  EXPECT_EQ(find(QStringLiteral("replies-more-nc-2")), nullptr);
  find<ZotaButton>(QStringLiteral("replies-collapse-nc-2"))->click();
  settle();
  EXPECT_FALSE(section_->state()->replies().contains(QStringLiteral("nc-2")));
}

TEST_F(LandmarkReviewsSectionViewTest, TheToolbarWritesJumpsToTheCommentsAndShares) {
  bindBob();
  showSection(bob());
  ASSERT_TRUE(host_->shownToolbar);
  EXPECT_EQ(host_->shownToolbar->objectName(), QStringLiteral("qx-community-toolbar"));
  EXPECT_NE(host_->shownToolbar->findChild<QWidget*>(QStringLiteral("qx-comment-entry")), nullptr);
  // The toolbar's share stands for the landmark and passes no review, which the fixture notes as
  // "-". The share in a row passes its own review.
  host_->shownToolbar->findChild<QToolButton*>(QStringLiteral("qx-toolbar-share"))->click();
  find<QToolButton>(QStringLiteral("review-share-nc-1"))->click();
  EXPECT_EQ(shared_, QStringList({"-", "nc-1"}));

  // A low window makes the content taller than the viewport, so the header can be scrolled to its
  // target position at all.
  window_->resize(600, 500);
  settle();
  host_->shownToolbar->findChild<QToolButton*>(QStringLiteral("qx-toolbar-comments"))->click();
  QScrollBar* bar = host_->scroll->verticalScrollBar();
  // Measures in viewport coordinates, which change with scrolling; the header's position within
  // the section would stay the same.
  const auto headerTop = [&] { return section_->commentsHeader()->mapTo(host_->scroll->viewport(), QPoint(0, 0)).y(); };
  // The jump leaves the header 12 % of the viewport's height below the top. With a viewport of 400
  // px that would be 48 px.
  const double target = host_->scroll->viewport()->height() * 0.12;
  // The jump may take several frames, so the position is polled. The tolerance of 2 px allows for
  // whole scroll steps.
  waitUntil([&] { return std::abs(headerTop() - target) <= 2; }, std::chrono::seconds(20));
  EXPECT_NEAR(headerTop(), target, 2);
}

TEST_F(LandmarkReviewsSectionViewTest, TheSortChipsReloadAndTheRatingStarsFollowTheRule) {
  bindBob();
  showSection(bob());
  server_.clearRequests();
  find<ZotaButton>(QStringLiteral("qx-sort-newest"))->click();
  // Checked before any event is handled: the click starts the load directly and the chips are
  // disabled on the way, which prevents a second sort from being picked during the load.
  EXPECT_FALSE(find<ZotaButton>(QStringLiteral("qx-sort-oldest"))->isEnabled());  // disabled while loading
  waitUntil([&] { return !section_->state()->isLoading(); });
  settle();
  EXPECT_EQ(requestsWithQuery(testing::kCanteenList, "sort=newest"), 1);
  EXPECT_NE(find(QStringLiteral("qx-comments-title")), nullptr);
  // The current chip loads again too.
  find<ZotaButton>(QStringLiteral("qx-sort-newest"))->click();
  waitUntil([&] { return !section_->state()->isLoading(); });
  // The count goes from 1 to 2 because the requests were not cleared in between.
  EXPECT_EQ(requestsWithQuery(testing::kCanteenList, "sort=newest"), 2);
  settle();
  // Looked up after the reloads, as the section may have built its widgets again.
  auto* star = find<QToolButton>(QStringLiteral("qx-rating-3"));
  ASSERT_NE(star, nullptr);
  // A star stands for two points out of ten, so the third one reads 6.
  EXPECT_EQ(star->toolTip(), QStringLiteral("6 / 10"));
  EXPECT_TRUE(star->isEnabled());
}

TEST_F(LandmarkReviewsSectionViewTest, AFailedFirstLoadOffersARetryAndTheToolbarStaysEmpty) {
  // Queued before the section is made, because making it starts the first load.
  community_.queueAnswer(testing::kCanteenList, testing::FakeResponse::json(R"({"detail":"unavailable"})", 503));
  // Builds the host by hand instead of through showSection, which waits for a loaded page and
  // would sit out its time limit here.
  host_ = new SectionHost;
  navigator_->pushPage(host_);
  section_ = new LandmarkReviewsSection(services(), kCanteen, QStringLiteral("北区食堂"), std::nullopt,
                                        [this](QWidget* toolbar) { if (host_) host_->place(toolbar); }, nullptr, nullptr, &ticker_);
  host_->column->addWidget(section_);
  // Visible straight after construction, before any event is handled.
  EXPECT_NE(find(QStringLiteral("qx-reviews-loading")), nullptr);
  waitUntil([&] { return section_->state()->error().has_value(); });
  settle();
  auto* retry = find<ZotaButton>(QStringLiteral("qx-reviews-retry"));
  ASSERT_NE(retry, nullptr);
  // Without a page there is no policy to build the toolbar from, so the slot stays empty until the
  // retry succeeds.
  EXPECT_FALSE(host_->shownToolbar);
  // The one queued failure is used up, so this load reaches the demo route and brings a page.
  retry->click();
  waitUntil([&] { return section_->state()->page().has_value(); });
  settle();
  EXPECT_TRUE(host_->shownToolbar);
}

TEST_F(LandmarkReviewsSectionViewTest, ThumbnailsLoadOrShowTheBrokenBoxAndOpenInTheDialog) {
  // The demo canteen: the hot pot picture under nc-1, a picture cut short under nc-3.
  showSection(std::nullopt);
  // Searches within a single row, since all thumbnails share one object name.
  const auto thumbnailsOf = [&](const char* id) {
    return find(QStringLiteral("review-row-") + QString::fromLatin1(id))
        ->findChildren<QAbstractButton*>(QStringLiteral("review-thumbnail"));
  };
  const QList<QAbstractButton*> loaded = thumbnailsOf("nc-1");
  const QList<QAbstractButton*> broken = thumbnailsOf("nc-3");
  ASSERT_EQ(loaded.size(), 1);
  ASSERT_EQ(broken.size(), 1);
  // Each thumbnail ends with exactly one of the two marks, so both outcomes are waited for
  // together: one picture loaded, one failed.
  EXPECT_TRUE(waitUntil([&] { return loaded[0]->property("loaded").toBool() && broken[0]->property("failed").toBool(); }));
  EXPECT_FALSE(loaded[0]->property("failed").toBool());
  // Both boxes are 76 px square, so a picture that fails does not change the layout of its row.
  EXPECT_EQ(loaded[0]->size(), QSize(76, 76));
  EXPECT_EQ(broken[0]->size(), QSize(76, 76));
  // One request per picture: the failed one is not asked for again by itself.
  EXPECT_EQ(backEnd_.reviewImageRequestCount(), 2);
  window_->resize(600, 1300);
  shoot(QStringLiteral("thumbnails-light-600"));

  loaded[0]->click();
  QWidget* dialog = nullptr;
  // The condition also stores the dialog it finds, so the pointer can be used once the wait ends.
  EXPECT_TRUE(waitUntil([&] { return (dialog = window_->findChild<QWidget*>(QStringLiteral("review-image-dialog"))) != nullptr; }));
  ASSERT_NE(dialog, nullptr);
  QWidget* view = dialog->findChild<QWidget*>(QStringLiteral("review-image-view"));
  ASSERT_NE(view, nullptr);
  // The property does not exist until the view has finished with its picture. Its presence ends
  // the wait, and its value then tells success from failure.
  EXPECT_TRUE(waitUntil([&] { return view->property("failed").isValid(); }));
  EXPECT_FALSE(view->property("failed").toBool());
  shoot(QStringLiteral("image-dialog-light-600"));
  auto* close = dialog->findChild<QToolButton*>(QStringLiteral("review-image-close"));
  ASSERT_NE(close, nullptr);
  EXPECT_EQ(close->toolTip(), QStringLiteral("关闭"));
  close->click();
  // Closing need not destroy the dialog at once, so its disappearance is waited for.
  EXPECT_TRUE(waitUntil([&] { return window_->findChild<QWidget*>(QStringLiteral("review-image-dialog")) == nullptr; }));
}

// Every policy level that shows something or nothing, with each of the three read and write permissions
// (write_ratings follows write_comments), for the three kinds of viewer: what the section and its toolbar
// show. Tokens before "|" are the section's, after it the toolbar's: "rating" the rating block, "rate" its
// stars enabled, "comments" the row of r-1, "row-stars" its stars, "reply" its reply action, "notice" the
// read-only notice; "jump" the comments button, "entry" the comment entry, else the toolbar's text
// ("read-only" 评论暂为只读, "unavailable" 评价功能当前不可用。).
TEST_F(LandmarkReviewsSectionViewTest, ThePolicyPermissionsAndTheViewerDecideEveryBlockAndControl) {
  enum class V { unbound, cannotReview, canReview };
  struct Row {
    int level;
    bool readRatings;
    bool readComments;
    bool writeComments;
    V viewer;
    const char* shown;
  };
  // 3 levels with 8 permission sets and 3 viewers give 72 rows. "rate" needs readable ratings,
  // open writing and a viewer who is unbound or may review; "row-stars" needs both read
  // permissions; "jump" follows readable comments. Level 1 adds the notice and uses the read-only
  // text where level 2 says unavailable. Level 3 hides everything whatever the permissions are.
  const Row rows[] = {
      {1, true, true, true, V::unbound, "rating rate comments row-stars reply notice | toolbar jump entry"},
      {1, true, true, true, V::cannotReview, "rating comments row-stars notice | toolbar jump read-only"},
      {1, true, true, true, V::canReview, "rating rate comments row-stars reply notice | toolbar jump entry"},
      {1, true, true, false, V::unbound, "rating comments row-stars notice | toolbar jump read-only"},
      {1, true, true, false, V::cannotReview, "rating comments row-stars notice | toolbar jump read-only"},
      {1, true, true, false, V::canReview, "rating comments row-stars notice | toolbar jump read-only"},
      {1, true, false, true, V::unbound, "rating rate notice | toolbar entry"},
      {1, true, false, true, V::cannotReview, "rating notice | toolbar read-only"},
      {1, true, false, true, V::canReview, "rating rate notice | toolbar entry"},
      {1, true, false, false, V::unbound, "rating notice | toolbar read-only"},
      {1, true, false, false, V::cannotReview, "rating notice | toolbar read-only"},
      {1, true, false, false, V::canReview, "rating notice | toolbar read-only"},
      {1, false, true, true, V::unbound, "comments reply notice | toolbar jump entry"},
      {1, false, true, true, V::cannotReview, "comments notice | toolbar jump read-only"},
      {1, false, true, true, V::canReview, "comments reply notice | toolbar jump entry"},
      {1, false, true, false, V::unbound, "comments notice | toolbar jump read-only"},
      {1, false, true, false, V::cannotReview, "comments notice | toolbar jump read-only"},
      {1, false, true, false, V::canReview, "comments notice | toolbar jump read-only"},
      {1, false, false, true, V::unbound, "notice | toolbar entry"},
      {1, false, false, true, V::cannotReview, "notice | toolbar read-only"},
      {1, false, false, true, V::canReview, "notice | toolbar entry"},
      {1, false, false, false, V::unbound, "notice | toolbar read-only"},
      {1, false, false, false, V::cannotReview, "notice | toolbar read-only"},
      {1, false, false, false, V::canReview, "notice | toolbar read-only"},
      {2, true, true, true, V::unbound, "rating rate comments row-stars reply | toolbar jump entry"},
      {2, true, true, true, V::cannotReview, "rating comments row-stars | toolbar jump unavailable"},
      {2, true, true, true, V::canReview, "rating rate comments row-stars reply | toolbar jump entry"},
      {2, true, true, false, V::unbound, "rating comments row-stars | toolbar jump unavailable"},
      {2, true, true, false, V::cannotReview, "rating comments row-stars | toolbar jump unavailable"},
      {2, true, true, false, V::canReview, "rating comments row-stars | toolbar jump unavailable"},
      {2, true, false, true, V::unbound, "rating rate | toolbar entry"},
      {2, true, false, true, V::cannotReview, "rating | toolbar unavailable"},
      {2, true, false, true, V::canReview, "rating rate | toolbar entry"},
      {2, true, false, false, V::unbound, "rating | toolbar unavailable"},
      {2, true, false, false, V::cannotReview, "rating | toolbar unavailable"},
      {2, true, false, false, V::canReview, "rating | toolbar unavailable"},
      {2, false, true, true, V::unbound, "comments reply | toolbar jump entry"},
      {2, false, true, true, V::cannotReview, "comments | toolbar jump unavailable"},
      {2, false, true, true, V::canReview, "comments reply | toolbar jump entry"},
      {2, false, true, false, V::unbound, "comments | toolbar jump unavailable"},
      {2, false, true, false, V::cannotReview, "comments | toolbar jump unavailable"},
      {2, false, true, false, V::canReview, "comments | toolbar jump unavailable"},
      {2, false, false, true, V::unbound, "| toolbar entry"},
      {2, false, false, true, V::cannotReview, "| toolbar unavailable"},
      {2, false, false, true, V::canReview, "| toolbar entry"},
      {2, false, false, false, V::unbound, "| toolbar unavailable"},
      {2, false, false, false, V::cannotReview, "| toolbar unavailable"},
      {2, false, false, false, V::canReview, "| toolbar unavailable"},
      {3, true, true, true, V::unbound, ""},
      {3, true, true, true, V::cannotReview, ""},
      {3, true, true, true, V::canReview, ""},
      {3, true, true, false, V::unbound, ""},
      {3, true, true, false, V::cannotReview, ""},
      {3, true, true, false, V::canReview, ""},
      {3, true, false, true, V::unbound, ""},
      {3, true, false, true, V::cannotReview, ""},
      {3, true, false, true, V::canReview, ""},
      {3, true, false, false, V::unbound, ""},
      {3, true, false, false, V::cannotReview, ""},
      {3, true, false, false, V::canReview, ""},
      {3, false, true, true, V::unbound, ""},
      {3, false, true, true, V::cannotReview, ""},
      {3, false, true, true, V::canReview, ""},
      {3, false, true, false, V::unbound, ""},
      {3, false, true, false, V::cannotReview, ""},
      {3, false, true, false, V::canReview, ""},
      {3, false, false, true, V::unbound, ""},
      {3, false, false, true, V::cannotReview, ""},
      {3, false, false, true, V::canReview, ""},
      {3, false, false, false, V::unbound, ""},
      {3, false, false, false, V::cannotReview, ""},
      {3, false, false, false, V::canReview, ""},
  };
  bindBob();
  // An account that is signed in but has no binding, unlike bob. Such a viewer still gets the
  // entry and the stars, since the tap leads to the binding gate.
  const QString unboundAccount = QStringLiteral("carol@") + schoolMailDomain();
  // One host serves all rows; the section in it is replaced each time.
  host_ = new SectionHost;
  navigator_->pushPage(host_);
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << "level " << row.level << " read_ratings " << row.readRatings << " read_comments "
                                      << row.readComments << " write_comments " << row.writeComments << " viewer "
                                      << int(row.viewer));
    // Starts from the open policy and sets the fields the row varies. write_ratings has to be set
    // too, or the stars would stay enabled with writing closed.
    testing::campus::CommunityJson policy = testing::openPolicyJson();
    policy["level"] = row.level;
    policy["read_ratings"] = row.readRatings;
    policy["read_comments"] = row.readComments;
    policy["write_comments"] = row.writeComments;
    policy["write_ratings"] = row.writeComments;
    testing::campus::CommunityJson review = testing::plainReviewJson(1);
    // The review needs stars of its own, otherwise "row-stars" could not appear under any policy.
    review["stars"] = 4;
    const testing::campus::CommunityJson page = {{"items", {review}},
                                                 {"total", 1},
                                                 {"summary", testing::campus::CommunityJson::object()},
                                                 {"policy", policy},
                                                 {"snapshot_version", "snap-policy"}};
    community_.queueAnswer(testing::kCanteenList, testing::FakeResponse::json(QByteArray::fromStdString(page.dump())));
    // Just this viewer needs a scripted answer: the unbound one sends no viewer request, and bob
    // may review by the normal route. The answer repeats the row's policy, so the page and the
    // viewer do not contradict each other.
    if (row.viewer == V::cannotReview) {
      const testing::campus::CommunityJson mine = {{"can_review", false}, {"rating", {{"version", 0}}}, {"policy", policy}};
      community_.queueAnswer(testing::kCanteenMine, testing::FakeResponse::json(QByteArray::fromStdString(mine.dump())));
    }
    // The old section goes before the new one is made, so lookups by name cannot meet rows of the
    // previous case.
    delete section_;
    section_ = new LandmarkReviewsSection(services(), kCanteen, QStringLiteral("北区食堂"),
                                          row.viewer == V::unbound ? unboundAccount : bob(),
                                          [this](QWidget* toolbar) { if (host_) host_->place(toolbar); }, nullptr, nullptr, &ticker_);
    host_->column->addWidget(section_);
    ASSERT_TRUE(waitUntil([&] { return section_->state()->page().has_value() && !section_->state()->isLoading(); }));
    settle();
    // Makes sure that the viewer is the one the row asks for; a wrong one could otherwise look
    // like a wrong display.
    ASSERT_EQ(section_->state()->viewer().canReview, row.viewer == V::canReview);

    QStringList shown;
    // The tokens are joined in the order of these calls, so the calls must keep the order used in
    // the table's strings.
    const auto note = [&shown](bool present, const char* token) {
      if (present) shown << QString::fromLatin1(token);
    };
    note(find(QStringLiteral("qx-rating-card")) != nullptr, "rating");
    // Null when the rating block is hidden, so presence is checked before the enabled state.
    const auto* star = find<QToolButton>(QStringLiteral("qx-rating-1"));
    note(star && star->isEnabled(), "rate");
    note(find(QStringLiteral("review-row-r-1")) != nullptr, "comments");
    note(find(QStringLiteral("review-stars")) != nullptr, "row-stars");
    note(find(QStringLiteral("review-reply-r-1")) != nullptr, "reply");
    note(find(QStringLiteral("qx-comments-read-only")) != nullptr, "notice");
    // Without a toolbar not even the "|" is added. A row of level 3 therefore compares equal to
    // the empty string, which also proves that the slot was cleared of the previous row's toolbar.
    if (QWidget* toolbar = host_->shownToolbar) {
      shown << QStringLiteral("| toolbar");
      note(toolbar->findChild<QWidget*>(QStringLiteral("qx-toolbar-comments")) != nullptr, "jump");
      note(toolbar->findChild<QWidget*>(QStringLiteral("qx-comment-entry")) != nullptr, "entry");
      if (const auto* text = toolbar->findChild<QLabel*>(QStringLiteral("qx-toolbar-read-only")))
        shown << (text->text() == QStringLiteral("评论暂为只读") ? QStringLiteral("read-only") : QStringLiteral("unavailable"));
      // Every toolbar that appears has the share button, so it is checked here and has no token in
      // the table.
      EXPECT_NE(toolbar->findChild<QWidget*>(QStringLiteral("qx-toolbar-share")), nullptr);
    }
    EXPECT_EQ(shown.join(u' '), QString::fromLatin1(row.shown));
  }
}

TEST_F(LandmarkReviewsSectionViewTest, TheActionBarAndTheRatingBlockFollowWidthAndTextScale) {
  bindBob();
  showSection(bob());
  window_->resize(600, 860);
  settle();
  // Looked up anew on each use, because a change of text scale builds the rows again and a stored
  // pointer would be left dangling.
  const auto bar = [&] { return find(QStringLiteral("review-actions-nc-1")); };
  const auto twoLines = [&] { return bar()->property("twoLines").toBool(); };
  // The window width at which the first row's bar is `wanted` wide.
  const auto barWidth = [&](int wanted) {
    // Changes the window by the difference that is missing: if the bar is 400 px wide and 255 are
    // wanted, the window shrinks by 145. A scroll bar or another layout step can shift the result,
    // hence up to three rounds. The width really reached is returned for the caller to check.
    for (int round = 0; round < 3 && bar()->width() != wanted; ++round) {
      window_->resize(window_->width() + wanted - bar()->width(), 860);
      settle();
    }
    return bar()->width();
  };
  struct Case {
    int width;
    qreal scale;
    bool twoLines;
  };
  // The same limits as in the rule test, 255 px and 1.3, this time through the real widget.
  const Case cases[] = {{255, 1.0, false}, {254, 1.0, true}, {255, 1.3, false}, {400, 1.31, true}, {400, 1.0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << " px at " << c.scale);
    section_->setTextScale(c.scale);
    settle();
    ASSERT_EQ(barWidth(c.width), c.width);
    EXPECT_EQ(twoLines(), c.twoLines);
    // Nothing is pushed past the bar's end.
    QWidget* share = find(QStringLiteral("review-share-nc-1"));
    // Maps the share button's right edge into the bar's coordinates. It is the part checked for
    // being pushed out when the text grows.
    EXPECT_LE(share->mapTo(bar(), QPoint(share->width(), 0)).x(), bar()->width());
  }

  // The rating block: the heading beside the bars up to a text scale of 4/3, above them beyond it.
  window_->resize(600, 860);
  // 4/3 itself still counts as wide and 1.34 is just past it, so the two middle scales enclose the
  // limit.
  for (const qreal scale : {1.0, 4.0 / 3.0, 1.34, 2.0}) {
    SCOPED_TRACE(scale);
    const bool compact = scale > 4.0 / 3.0;
    section_->setTextScale(scale);
    settle();
    QWidget* card = find(QStringLiteral("qx-rating-card"));
    // Both rectangles are mapped into the card's coordinates, as positions within different
    // parents could not be compared.
    const QRect score(find(QStringLiteral("qx-rating-score"))->mapTo(card, QPoint()), find(QStringLiteral("qx-rating-score"))->size());
    QWidget* fiveStars = find(QStringLiteral("qx-rating-bar-5"));
    const QRect bar5(fiveStars->mapTo(card, QPoint()), fiveStars->size());
    EXPECT_EQ(card->property("compact").toBool(), compact);
    // Exactly one of the two arrangements holds: the bars lie fully below the score when compact
    // and fully to its right otherwise.
    EXPECT_EQ(bar5.top() > score.bottom(), compact);
    EXPECT_EQ(bar5.left() > score.right(), !compact);
    // Every percentage is shown whole.
    auto* percent = find<QLabel>(QStringLiteral("qx-rating-percent-4"));
    // A label narrower than its text would cut off the percentage, which grows with the text
    // scale.
    EXPECT_GE(percent->width(), percent->fontMetrics().horizontalAdvance(percent->text()));
  }
}

TEST_F(LandmarkReviewsSectionViewTest, TheSectionsTextGrowsWithItsTextScale) {
  bindBob();
  showSection(bob());
  const auto sizes = [&] {
    QList<int> pixels;
    for (const char* name : {"qx-rating-score", "qx-rating-count", "qx-rating-prompt", "qx-comments-title", "qx-sort-newest",
                             "review-reply-nc-2", "review-helpful-nc-1"}) {
      QWidget* widget = find(QString::fromLatin1(name));
      EXPECT_NE(widget, nullptr) << name;
      // Skipping a missing widget shortens the list. The expectation above has then already
      // failed, and the size check below keeps the two lists from being compared out of step.
      if (!widget) continue;
      // A widget's style may not be applied until it is polished, and pixelSize would then not be
      // the size it is drawn with.
      widget->ensurePolished();
      pixels << widget->font().pixelSize();
    }
    pixels << find<ExpandableReviewText>(QStringLiteral("body-nc-1"))->label()->font().pixelSize();
    // The comment entry sits in the host's slot and not below the section, so this shows that the
    // scale reaches the toolbar as well.
    pixels << host_->shownToolbar->findChild<QLabel*>(QStringLiteral("qx-comment-entry-text"))->font().pixelSize();
    return pixels;
  };
  const QList<int> base = sizes();
  section_->setTextScale(1.5);
  settle();
  const QList<int> grown = sizes();
  // The sizes are compared by index, so both lists must have the same length first.
  ASSERT_EQ(grown.size(), base.size());
  for (qsizetype i = 0; i < base.size(); ++i) {
    EXPECT_GT(base[i], 0) << i;
    // Sizes are rounded to whole pixels, hence the tolerance: 13 px would become 19.5 and may end
    // as 19 or 20.
    EXPECT_NEAR(grown[i], base[i] * 1.5, 1) << i;
  }
  EXPECT_EQ(find<ExpandableReviewText>(QStringLiteral("body-nc-1"))->textScale(), 1.5);
  // The comment entry grows with the text, within twice its height.
  EXPECT_EQ(host_->shownToolbar->findChild<QWidget*>(QStringLiteral("qx-comment-entry"))->height(), 48);
}

TEST_F(LandmarkReviewsSectionViewTest, AnOpenedBodyStaysOpenWhenTheSectionIsBuiltAgain) {
  testing::campus::CommunityJson review = testing::plainReviewJson(1);
  // 400 wide characters are far more than five lines hold at this window width, so the body gets
  // its toggle.
  review["body"] = QString(400, u'长').toStdString();
  const testing::campus::CommunityJson page = {{"items", {review}},
                                               {"total", 1},
                                               {"summary", testing::campus::CommunityJson::object()},
                                               {"policy", testing::openPolicyJson()},
                                               {"snapshot_version", "snap-long"}};
  community_.queueAnswer(testing::kCanteenList, testing::FakeResponse::json(QByteArray::fromStdString(page.dump())));
  showSection(std::nullopt);
  auto* body = find<ExpandableReviewText>(QStringLiteral("body-r-1"));
  ASSERT_TRUE(body->needsToggle());
  body->toggle()->click();
  section_->setTextScale(1.2);  // builds every row again
  settle();
  // The rebuild destroyed the earlier widget, so it is looked up again. That it is open shows that
  // the section remembers the state outside the row.
  body = find<ExpandableReviewText>(QStringLiteral("body-r-1"));
  EXPECT_TRUE(body->isExpanded());
  // The other direction: collapsing must be remembered as well, or the next rebuild would open the
  // body again.
  body->toggle()->click();
  section_->setTextScale(1.0);
  settle();
  EXPECT_FALSE(find<ExpandableReviewText>(QStringLiteral("body-r-1"))->isExpanded());
}

// The host in both themes, at 1280 and 600 px, in Chinese and English: each sort (the helpful one with the
// canteen's second thread open and the wide rating block), and the compact rating block at a text scale of 1.5.
TEST_F(LandmarkReviewsSectionViewTest, Screenshots) {
  bindBob();
  showSection(bob());
  // Clicks the sort chip and waits for its reload. It also works for the sort in use, since the
  // current chip loads again too.
  const auto sortBy = [&](const char* sort) {
    find<ZotaButton>(QStringLiteral("qx-sort-") + QString::fromLatin1(sort))->click();
    waitUntil([&] { return !section_->state()->isLoading(); });
    settle();
  };
  // Two languages, two themes and two widths give 8 combinations with 5 pictures each: three
  // sorts, the open thread and the compact block, 40 in all.
  for (const bool english : {false, true}) {
    AppTextScope::instance()->setApplicationAppText(english ? AppText(AppLocale{"en", {}, {}}) : AppText::chinese());
    for (const bool dark : {false, true}) {
      applyApplicationTheme(dark ? darkThemeData() : lightThemeData());
      for (const int width : {1280, 600}) {
        // Makes a distinct file name for each combination, such as
        // landmark-reviews-newest-zh-light-1280.png, so no picture overwrites another.
        const QString suffix = QStringLiteral("%1-%2-%3").arg(english ? "en" : "zh", dark ? "dark" : "light").arg(width);
        // Narrow text wraps into more lines, so the 600 px window is made taller to show a similar
        // amount of content.
        window_->resize(width, width > 1000 ? 1500 : 1900);
        // The helpful sort comes last because the thread and compact pictures below are taken in
        // whatever sort is left in place.
        for (const char* sort : {"newest", "oldest", "helpful"}) {
          sortBy(sort);
          shoot(QString::fromLatin1(sort) + u'-' + suffix);
        }
        // A full load closes the threads: open the second one again.
        find<ZotaButton>(QStringLiteral("replies-more-nc-2"))->click();
        // Waits for the paging flag as well as the replies, so the picture does not catch the
        // thread while it is still loading.
        waitUntil([&] { return section_->state()->replies().contains(QStringLiteral("nc-2")) && !section_->state()->isPaging(); });
        shoot(QStringLiteral("thread-") + suffix);
        section_->setTextScale(1.5);
        shoot(QStringLiteral("compact-") + suffix);
        // Back to the normal scale, or the sort pictures of the next width would come out with
        // enlarged text.
        section_->setTextScale(1.0);
      }
    }
  }
}

}  // namespace
}  // namespace zota
