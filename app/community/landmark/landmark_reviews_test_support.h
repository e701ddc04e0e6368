// The landmark reviews against the back end's community route set over real HTTPS on loopback: bob bound
// through the fake QX service, the back end's review pictures from its demo data, a window with a page stack for the section's toasts and sheets, a fake
// clock for the 60 s rule, and hand-made pages for the paging cases the demo data does not reach.
#pragma once

#include "app/base/async_latch.h"
#include "app/community/avatar/community_avatar_view.h"
#include "app/community/client/community_test_support.h"
#include "app/community/landmark/community_review_editor.h"
#include "app/community/landmark/landmark_reviews_section_state.h"
#include "app/ui/navigation/navigator.h"
#include "testing/campus/fake_back_end.h"
#include "testing/wait_until.h"

#include <QLabel>
#include <QVBoxLayout>

#include <memory>

namespace zota::testing {

inline const QString kCanteen = QStringLiteral("north-canteen");
inline const QString kCanteenList = QStringLiteral("/v2/public/landmarks/north-canteen/community");
inline const QString kCanteenMine = QStringLiteral("/v2/landmarks/north-canteen/community/mine");
inline const QString kCanteenRating = QStringLiteral("/v2/landmarks/north-canteen/community/rating");
inline const QString kCanteenComment = QStringLiteral("/v2/landmarks/north-canteen/community/comment");
inline const QString kProfilePath = QStringLiteral("/v2/community/profile");

inline campus::CommunityJson openPolicyJson() {
  return {{"level", 0},          {"revision", 1},          {"read_comments", true}, {"read_ratings", true},
          {"write_comments", true}, {"write_ratings", true}, {"react", true}};
}

// A first-level review the record reader takes: id, body, version and dates only.
inline campus::CommunityJson plainReviewJson(int number) {
  const std::string id = "r-" + std::to_string(number);
  return {{"id", id}, {"body", "第 " + std::to_string(number) + " 条"}, {"version", 1},
          {"created_at", "2026-09-01T00:00:00Z"}, {"updated_at", "2026-09-01T00:00:00Z"}};
}

// A page of reviews r-<first> … r-<first + count - 1> out of `total`.
inline FakeResponse reviewPageAnswer(int first, int count, int total) {
  campus::CommunityJson items = campus::CommunityJson::array();
  for (int i = first; i < first + count; ++i) items.push_back(plainReviewJson(i));
  const campus::CommunityJson page = {{"items", items},
                                      {"total", total},
                                      {"summary", campus::CommunityJson::object()},
                                      {"policy", openPolicyJson()},
                                      {"snapshot_version", "snap-hand"}};
  return FakeResponse::json(QByteArray::fromStdString(page.dump()));
}

class LandmarkReviewsFixture : public CommunityFixture {
 protected:
  void SetUp() override {
    CommunityFixture::SetUp();
    backEnd_.mount(server_);
    reviewImages_ = std::make_unique<CommunityAvatarImages>(createHttpClient(2, testTlsConfiguration()),
                                                            server_.baseUrl().toString(), isLandmarkReviewImagePath);
    window_ = std::make_unique<QWidget>();
    window_->resize(1280, 860);
    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    navigator_ = new Navigator;
    layout->addWidget(navigator_);
    page_ = new QLabel(QStringLiteral("landmark"));
    navigator_->pushPage(page_);
    window_->show();
  }
  void TearDown() override {
    states_.clear();
    window_.reset();
    reviewImages_.reset();
    CommunityFixture::TearDown();
  }

  LandmarkReviewsServices services() {
    LandmarkReviewsServices services;
    services.storage = &storage_;
    services.qx = service_.get();
    services.client = communityOptions();
    // Long enough for the answers the tests delay, short enough for one that never comes.
    services.client.limits.headTimeout = std::chrono::milliseconds(1500);
    services.client.limits.chunkTimeout = std::chrono::milliseconds(1500);
    services.clock = &clock_;
    services.reviewImages = reviewImages_.get();
    services.readIdentity = [this]() -> QCoro::Task<LernioProfile> {
      ++identityReads_;
      if (identityGate_) co_await identityGate_->wait();
      if (!identity_) throw StateError(QStringLiteral("请先登录 Lernio 账号。"));
      co_return LernioProfile(*identity_);
    };
    return services;
  }

  // A section on the window's page, not loaded yet.
  LandmarkReviewsSectionState* makeSection(std::optional<QString> account = std::nullopt, QString slug = kCanteen,
                                           LandmarkReviewsServices given = {}) {
    LandmarkReviewsServices chosen = given.storage ? std::move(given) : services();
    states_.push_back(std::make_unique<LandmarkReviewsSectionState>(std::move(chosen), slug, QStringLiteral("北区食堂"), account));
    LandmarkReviewsSectionState* state = states_.back().get();
    state->setContext(page_);
    QObject::connect(state, &LandmarkReviewsSectionState::sectionToastShown, state,
                     [this](const QString& text) { toasts_ << text; });
    return state;
  }

  LandmarkReviewsSectionState* loadedSection(std::optional<QString> account = std::nullopt, QString slug = kCanteen) {
    LandmarkReviewsSectionState* state = makeSection(std::move(account), std::move(slug));
    runTask(state->loadLandmarkReviews());
    return state;
  }

  int requestsWithQuery(const QString& path, const QByteArray& part) const {
    int count = 0;
    for (const FakeHttpRequest& request : server_.requestsTo(path)) count += request.rawQuery.contains(part) ? 1 : 0;
    return count;
  }

  QStringList offsetsAskedOf(const QString& path) const {
    QStringList offsets;
    for (const FakeHttpRequest& request : server_.requestsTo(path)) offsets << request.queryItem(QStringLiteral("offset"));
    return offsets;
  }

  // The editor sheet shown on the window, once it is there.
  CommunityReviewEditor* shownEditor() {
    CommunityReviewEditor* editor = nullptr;
    waitUntil([&] {
      editor = nullptr;
      for (CommunityReviewEditor* shown : window_->findChildren<CommunityReviewEditor*>()) {
        if (shown->isVisible() && shown->state() && !shown->state()->isClosed()) editor = shown;
      }
      return editor != nullptr;
    });
    return editor;
  }

  campus::FakeBackEnd backEnd_;
  std::unique_ptr<CommunityAvatarImages> reviewImages_;
  std::unique_ptr<QWidget> window_;
  Navigator* navigator_ = nullptr;
  QWidget* page_ = nullptr;
  std::vector<std::unique_ptr<LandmarkReviewsSectionState>> states_;
  QStringList toasts_;
  std::optional<LernioProfile> identity_ = LernioProfile{QStringLiteral("林小北"), QByteArray("avatar-bytes")};
  std::shared_ptr<::zota::detail::AsyncLatch> identityGate_;
  int identityReads_ = 0;
};

}  // namespace zota::testing
