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

namespace zota {
namespace {

using testing::kCanteen;
using testing::runTask;
using testing::waitUntil;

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

TEST(LandmarkReviewsRules, TheToolbarEntryAndTheStarsFollowPolicyBindingAndTheViewer) {
  enum class Viewer { unbound, boundCannotReview, boundCanReview };
  struct Case {
    int level;
    bool writeComments;
    Viewer viewer;
    std::optional<QString> readOnlyText;
    bool starsEnabled;
  };
  const QString readOnly = QStringLiteral("评论暂为只读");
  const QString unavailable = QStringLiteral("评价功能当前不可用。");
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
    EXPECT_EQ(landmarkStarsEnabled(false, true, policy, canReview, bound), c.starsEnabled);
    // Saving or no page always disables the stars.
    EXPECT_FALSE(landmarkStarsEnabled(true, true, policy, canReview, bound));
    EXPECT_FALSE(landmarkStarsEnabled(false, false, policy, canReview, bound));
  }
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
    QList<qreal> shares;  // five stars first
  };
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
    for (int stars = 5; stars >= 1; --stars) EXPECT_DOUBLE_EQ(landmarkStarShare(page, stars), c.shares[5 - stars]) << stars;
  }
}

TEST(LandmarkReviewsRules, TheOwnCommentIsSwappedInWhenVisibleAndAddedOnceWhenPending) {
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

// The small host the section lives in until the landmark page lands: a scroll area and the bottom bar.
class SectionHost : public QWidget {
 public:
  SectionHost() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    content = new QWidget;
    column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    auto* intro = new QLabel(QStringLiteral("北区食堂"));
    intro->setMinimumHeight(240);
    intro->setAlignment(Qt::AlignCenter);
    column->addWidget(intro);
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);
    bottom = new QWidget;
    bottomLayout = new QVBoxLayout(bottom);
    bottomLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(bottom);
  }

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
  void TearDown() override {
    delete section_;
    applyApplicationTheme(lightThemeData());
    AppTextScope::instance()->setApplicationAppText(AppText::chinese());
    LandmarkReviewsFixture::TearDown();
  }

  LandmarkReviewsSection* showSection(std::optional<QString> account) {
    host_ = new SectionHost;
    navigator_->pushPage(host_);
    section_ = new LandmarkReviewsSection(
        services(), kCanteen, QStringLiteral("北区食堂"), std::move(account), [this](QWidget* toolbar) { if (host_) host_->place(toolbar); },
        [this](const LandmarkReviewPage&, std::optional<LandmarkReview> review) { shared_ << (review ? review->id : QStringLiteral("-")); },
        nullptr, &ticker_);
    host_->column->addWidget(section_);
    host_->column->addStretch(1);
    waitUntil([&] { return section_->state()->page() && !section_->state()->isLoading(); });
    settle();
    return section_;
  }

  static void settle() {
    QApplication::processEvents();
    flushPostFrameCallbacks();
    QApplication::processEvents();
  }

  template <typename T = QWidget>
  T* find(const QString& name) const {
    return section_->findChild<T*>(name);
  }

  void shoot(const QString& name) {
    settle();
    QTest::qWait(60);
    settle();
    const QString shots = QDir(QStringLiteral(ZOTA_BUILD_DIR)).filePath(QStringLiteral("screenshots"));
    QDir().mkpath(shots);
    QPixmap picture(window_->size());
    picture.fill(appThemeTokensOf(window_.get()).background);
    window_->render(&picture);
    EXPECT_TRUE(picture.save(QDir(shots).filePath(QStringLiteral("landmark-reviews-") + name + QStringLiteral(".png"))));
  }

  ForegroundTicker ticker_;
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
  EXPECT_EQ(outside->findChild<QWidget*>(QStringLiteral("review-helpful-nc-x1")), nullptr);
  EXPECT_EQ(outside->findChild<QWidget*>(QStringLiteral("review-share-nc-x1")), nullptr);
  EXPECT_EQ(outside->findChild<QWidget*>(QStringLiteral("review-reply-nc-x1")), nullptr);
  // Another student's pending comment is not public.
  EXPECT_EQ(find(QStringLiteral("review-row-nc-4")), nullptr);
  EXPECT_NE(find(QStringLiteral("review-reply-nc-1")), nullptr);

  // A thread with more replies than its preview opens and collapses again.
  auto* more = find<ZotaButton>(QStringLiteral("replies-more-nc-2"));
  ASSERT_NE(more, nullptr);
  more->click();
  waitUntil([&] { return section_->state()->replies().contains(QStringLiteral("nc-2")); });
  settle();
  for (const char* id : {"nc-2-r1", "nc-2-r2", "nc-2-r3"})
    EXPECT_NE(find(QStringLiteral("review-row-") + QString::fromLatin1(id)), nullptr) << id;
  EXPECT_EQ(find(QStringLiteral("replies-more-nc-2")), nullptr);
  window_->resize(1280, 1400);
  shoot(QStringLiteral("thread-light-1280"));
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
  host_->shownToolbar->findChild<QToolButton*>(QStringLiteral("qx-toolbar-share"))->click();
  find<QToolButton>(QStringLiteral("review-share-nc-1"))->click();
  EXPECT_EQ(shared_, QStringList({"-", "nc-1"}));

  window_->resize(600, 500);
  settle();
  host_->shownToolbar->findChild<QToolButton*>(QStringLiteral("qx-toolbar-comments"))->click();
  QScrollBar* bar = host_->scroll->verticalScrollBar();
  waitUntil([&] { return bar->value() > 0; });
  QTest::qWait(260);
  const int headerTop = section_->commentsHeader()->mapTo(host_->scroll->viewport(), QPoint(0, 0)).y();
  EXPECT_NEAR(headerTop, host_->scroll->viewport()->height() * 0.12, 2);
}

TEST_F(LandmarkReviewsSectionViewTest, TheSortChipsReloadAndTheRatingStarsFollowTheRule) {
  bindBob();
  showSection(bob());
  server_.clearRequests();
  find<ZotaButton>(QStringLiteral("qx-sort-newest"))->click();
  EXPECT_FALSE(find<ZotaButton>(QStringLiteral("qx-sort-oldest"))->isEnabled());  // disabled while loading
  waitUntil([&] { return !section_->state()->isLoading(); });
  settle();
  EXPECT_EQ(requestsWithQuery(testing::kCanteenList, "sort=newest"), 1);
  EXPECT_NE(find(QStringLiteral("qx-comments-title")), nullptr);
  // The current chip loads again too.
  find<ZotaButton>(QStringLiteral("qx-sort-newest"))->click();
  waitUntil([&] { return !section_->state()->isLoading(); });
  EXPECT_EQ(requestsWithQuery(testing::kCanteenList, "sort=newest"), 2);
  settle();
  auto* star = find<QToolButton>(QStringLiteral("qx-rating-3"));
  ASSERT_NE(star, nullptr);
  EXPECT_EQ(star->toolTip(), QStringLiteral("6 / 10"));
  EXPECT_TRUE(star->isEnabled());
}

TEST_F(LandmarkReviewsSectionViewTest, AFailedFirstLoadOffersARetryAndTheToolbarStaysEmpty) {
  community_.queueAnswer(testing::kCanteenList, testing::FakeResponse::json(R"({"detail":"unavailable"})", 503));
  host_ = new SectionHost;
  navigator_->pushPage(host_);
  section_ = new LandmarkReviewsSection(services(), kCanteen, QStringLiteral("北区食堂"), std::nullopt,
                                        [this](QWidget* toolbar) { if (host_) host_->place(toolbar); }, nullptr, nullptr, &ticker_);
  host_->column->addWidget(section_);
  EXPECT_NE(find(QStringLiteral("qx-reviews-loading")), nullptr);
  waitUntil([&] { return section_->state()->error().has_value(); });
  settle();
  auto* retry = find<ZotaButton>(QStringLiteral("qx-reviews-retry"));
  ASSERT_NE(retry, nullptr);
  EXPECT_FALSE(host_->shownToolbar);
  retry->click();
  waitUntil([&] { return section_->state()->page().has_value(); });
  settle();
  EXPECT_TRUE(host_->shownToolbar);
}

TEST_F(LandmarkReviewsSectionViewTest, ThumbnailsLoadOrShowTheBrokenBoxAndOpenInTheDialog) {
  // The demo canteen: the hot pot picture under nc-1, a picture cut short under nc-3.
  showSection(std::nullopt);
  const auto thumbnailsOf = [&](const char* id) {
    return find(QStringLiteral("review-row-") + QString::fromLatin1(id))
        ->findChildren<QAbstractButton*>(QStringLiteral("review-thumbnail"));
  };
  const QList<QAbstractButton*> loaded = thumbnailsOf("nc-1");
  const QList<QAbstractButton*> broken = thumbnailsOf("nc-3");
  ASSERT_EQ(loaded.size(), 1);
  ASSERT_EQ(broken.size(), 1);
  EXPECT_TRUE(waitUntil([&] { return loaded[0]->property("loaded").toBool() && broken[0]->property("failed").toBool(); }));
  EXPECT_FALSE(loaded[0]->property("failed").toBool());
  EXPECT_EQ(loaded[0]->size(), QSize(76, 76));
  EXPECT_EQ(broken[0]->size(), QSize(76, 76));
  EXPECT_EQ(backEnd_.reviewImageRequestCount(), 2);
  window_->resize(600, 1300);
  shoot(QStringLiteral("thumbnails-light-600"));

  loaded[0]->click();
  QWidget* dialog = nullptr;
  EXPECT_TRUE(waitUntil([&] { return (dialog = window_->findChild<QWidget*>(QStringLiteral("review-image-dialog"))) != nullptr; }));
  ASSERT_NE(dialog, nullptr);
  QWidget* view = dialog->findChild<QWidget*>(QStringLiteral("review-image-view"));
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(waitUntil([&] { return view->property("failed").isValid(); }));
  EXPECT_FALSE(view->property("failed").toBool());
  shoot(QStringLiteral("image-dialog-light-600"));
  auto* close = dialog->findChild<QToolButton*>(QStringLiteral("review-image-close"));
  ASSERT_NE(close, nullptr);
  EXPECT_EQ(close->toolTip(), QStringLiteral("关闭"));
  close->click();
  EXPECT_TRUE(waitUntil([&] { return window_->findChild<QWidget*>(QStringLiteral("review-image-dialog")) == nullptr; }));
}

TEST_F(LandmarkReviewsSectionViewTest, ThePolicyDecidesTheBlocksAndTheToolbar) {
  struct Case {
    const char* name;
    int level;
    bool readRatings;
    bool readComments;
    bool writeComments;
    bool ratingBlock;
    bool comments;
    bool readOnlyNotice;
    bool toolbar;
    bool entry;
  };
  const Case cases[] = {
      {"open", 0, true, true, true, true, true, false, true, true},
      {"read-only comments", 1, true, true, false, true, true, true, true, false},
      {"comments without ratings", 2, false, true, false, false, true, false, true, false},
      {"closed", 3, true, true, true, false, false, false, false, false},
  };
  host_ = new SectionHost;
  navigator_->pushPage(host_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::campus::CommunityJson policy = testing::openPolicyJson();
    policy["level"] = c.level;
    policy["read_ratings"] = c.readRatings;
    policy["read_comments"] = c.readComments;
    policy["write_comments"] = c.writeComments;
    testing::campus::CommunityJson review = testing::plainReviewJson(1);
    review["stars"] = 4;
    const testing::campus::CommunityJson page = {{"items", {review}},
                                                 {"total", 1},
                                                 {"summary", testing::campus::CommunityJson::object()},
                                                 {"policy", policy},
                                                 {"snapshot_version", "snap-policy"}};
    community_.queueAnswer(testing::kCanteenList, testing::FakeResponse::json(QByteArray::fromStdString(page.dump())));
    delete section_;
    section_ = new LandmarkReviewsSection(services(), kCanteen, QStringLiteral("北区食堂"), std::nullopt,
                                          [this](QWidget* toolbar) { if (host_) host_->place(toolbar); }, nullptr, nullptr, &ticker_);
    host_->column->addWidget(section_);
    waitUntil([&] { return section_->state()->page().has_value() && !section_->state()->isLoading(); });
    settle();
    EXPECT_EQ(find(QStringLiteral("qx-rating-card")) != nullptr, c.ratingBlock);
    EXPECT_EQ(find(QStringLiteral("review-row-r-1")) != nullptr, c.comments);
    EXPECT_EQ(find(QStringLiteral("review-stars")) != nullptr, c.comments && c.readRatings);
    EXPECT_EQ(find(QStringLiteral("qx-comments-read-only")) != nullptr, c.readOnlyNotice);
    ASSERT_EQ(bool(host_->shownToolbar), c.toolbar);
    if (c.toolbar) {
      EXPECT_EQ(host_->shownToolbar->findChild<QWidget*>(QStringLiteral("qx-comment-entry")) != nullptr, c.entry);
      EXPECT_EQ(host_->shownToolbar->findChild<QWidget*>(QStringLiteral("qx-toolbar-read-only")) != nullptr, !c.entry);
    }
  }
}

TEST_F(LandmarkReviewsSectionViewTest, Screenshots) {
  bindBob();
  showSection(bob());
  for (const bool dark : {false, true}) {
    applyApplicationTheme(dark ? darkThemeData() : lightThemeData());
    for (const int width : {1280, 600}) {
      window_->resize(width, 1500);
      shoot(QStringLiteral("%1-%2").arg(dark ? "dark" : "light").arg(width));
    }
  }
  applyApplicationTheme(lightThemeData());
  AppTextScope::instance()->setApplicationAppText(AppText(AppLocale{"en", {}, {}}));
  window_->resize(600, 1500);
  shoot(QStringLiteral("light-en-600"));
  section_->setTextScale(1.5);
  shoot(QStringLiteral("compact-light-600"));
}

}  // namespace
}  // namespace zota
