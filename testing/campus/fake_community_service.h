// FakeCommunityService: the back end's landmark community, community profile, teacher reviews and community
// policy as a stateful route set for a FakeHttpsServer, mounted on the back-end host beside FakeQxService,
// whose device tokens are the bearers it accepts (401 otherwise). Shared by the tests and the sandbox; no
// test framework.
//
//   - "/v2/public/landmarks/<slug>/community" GET: pages of 20 top-level reviews (sort helpful, newest,
//     oldest; comments whose status is not "visible" left out) with a snapshot version that changes with every new or deleted comment; a stale
//     snapshot_version is 409 "review_snapshot_changed"; root_id lists one thread, oldest first, without
//     a snapshot. ".../community/comments/<id>" GET: {"comment"}.
//   - With a bearer, under "/v2/landmarks/<slug>/community": "mine" GET, "rating" PUT, "comment" PUT,
//     "comments/<id>" DELETE, "comments/<id>/helpful" PUT; every write names expected_version (409 on a
//     mismatch, "version_conflict") and the consent version (422 otherwise).
//   - "/v2/community/profile" GET and PUT; "/v2/directory/public/teachers/<key>/reviews" GET,
//     "/v2/teacher-reviews/<key>/mine" GET, "/v2/teacher-reviews/<key>" PUT;
//     "/v2/public/community/policy?topic=" GET.
// Demo data: "community.json" of a data folder (landmarks with comments and ratings, teachers with
// reviews, policies by topic, teacher-review suspensions by e-mail). Tests queue raw answers per request path (as sent, without the query):
// queueAnswer answers instead of the state; queueAnswerAfterApplying lets the state apply the request
// first (a save the back end kept but answered 503). UI thread only; it must outlive its routes.
#pragma once

#include "testing/campus/fake_qx_service.h"
#include "testing/campus/route_set_helpers.h"
#include "testing/fake_https_server.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <set>
#include <vector>

namespace zota::testing::campus {

using CommunityJson = nlohmann::ordered_json;

class FakeCommunityService {
 public:
  static inline const QString publicSeedPrefix = QStringLiteral("seed-");
  static constexpr int pageSize = 20;

  // The demo data of the source tree (testing/campus/demo_data/back_end).
  static QString defaultDemoDataFolder();

  // Throws std::runtime_error when "community.json" of the folder does not read.
  explicit FakeCommunityService(FakeQxService& qx, QString demoDataFolder = defaultDemoDataFolder());

  void mount(FakeHttpsServer& server);

  void queueAnswer(const QString& path, FakeResponse answer) { queued_.queue(path, std::move(answer)); }
  void queueAnswerAfterApplying(const QString& path, FakeResponse answer) { afterApplying_.queue(path, std::move(answer)); }
  int requestCount(const QString& path) const { return queued_.count(path); }

  // The policy of a topic ("landmark:<slug>", "teacher:<key>"); the open policy for unknown topics.
  void setPolicy(const QString& topic, CommunityJson policy) { policies_[topic] = std::move(policy); }
  CommunityJson policyOf(const QString& topic) const;
  // The average and number of the landmark's ratings, none before its first.
  std::optional<std::pair<double, qint64>> ratingSummary(const QString& slug) const;
  // A landmark's reviews as held (top-level and replies), with their owners' e-mail in "owner".
  const std::vector<CommunityJson>& commentsOf(const QString& slug) { return landmarks_[slug].comments; }
  QString snapshotVersionOf(const QString& slug) { return QStringLiteral("snap-") + QString::number(landmarks_[slug].revision); }
  // A new comment of someone else, as another device would post it: the snapshot moves on.
  void addComment(const QString& slug, CommunityJson comment);
  std::optional<CommunityJson> teacherReviewOf(const QString& key, const QString& email) const;

 private:
  struct Rating {
    qint64 stars = 0;
    qint64 version = 0;
  };
  struct Landmark {
    std::vector<CommunityJson> comments;
    std::map<QString, Rating> ratings;
    std::map<QString, std::set<std::string>> helpful;  // email → comment ids
    qint64 revision = 1;
  };
  struct Profile {
    QString displayName;
    qint64 version = 0;
  };

  FakeResponse dispatch(const FakeHttpRequest& request);
  FakeResponse serve(const FakeHttpRequest& request, const QStringList& parts, const std::optional<QString>& email,
                     const CommunityJson& body);
  FakeResponse listing(const QString& slug, const FakeHttpRequest& request);
  FakeResponse mine(const QString& slug, const QString& email);
  FakeResponse rate(const QString& slug, const QString& email, const CommunityJson& body);
  FakeResponse comment(const QString& slug, const QString& email, const CommunityJson& body);
  FakeResponse remove(const QString& slug, const QString& email, const QString& id, const FakeHttpRequest& request);
  FakeResponse helpful(const QString& slug, const QString& email, const QString& id, const CommunityJson& body);
  FakeResponse profile(const QString& email, const FakeHttpRequest& request, const CommunityJson& body);
  FakeResponse teacherList(const QString& key, const FakeHttpRequest& request);
  FakeResponse teacherMine(const QString& key, const QString& email);
  FakeResponse teacherSave(const QString& key, const QString& email, const CommunityJson& body);
  CommunityJson shown(const Landmark& landmark, const CommunityJson& comment) const;

  FakeQxService& qx_;
  std::map<QString, Landmark> landmarks_;
  std::map<QString, std::map<QString, CommunityJson>> teacherReviews_;  // key → email → review
  std::map<QString, CommunityJson> policies_;
  std::map<QString, CommunityJson> teacherSuspensions_;  // email → suspended_until
  std::map<QString, Profile> profiles_;
  QueuedAnswers queued_;
  QueuedAnswers afterApplying_;
  int created_ = 0;
};

}  // namespace zota::testing::campus
