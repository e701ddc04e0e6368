#include "testing/campus/fake_community_service.h"

#include <QDateTime>
#include <QDir>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>

namespace zota::testing::campus {

namespace {

constexpr char kConsent[] = "community.2026-09-14";
constexpr char kTeacherConsent[] = "teacher-reviews.2026-08-24";

FakeResponse problem(int status, const char* code) { return jsonAnswer(CommunityJson{{"detail", code}}, status); }

std::string nowText() {
  return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString();
}

std::string text(const CommunityJson& object, const char* key) {
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// The integer member, or none when absent or not an integer.
std::optional<qint64> integer(const CommunityJson& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_number_integer()) return std::nullopt;
  return found->get<qint64>();
}

QString decoded(const QString& segment) { return QUrl::fromPercentEncoding(segment.toUtf8()); }

bool isTeacherKey(const QString& key) {
  static const QRegularExpression pattern(QStringLiteral("^tchr_[0-9a-f]{40}$"));
  return pattern.match(key).hasMatch();
}

bool isCommunityPath(const QString& path) {
  if (path.startsWith(u"/v2/public/landmarks/")) return path.contains(u"/community");
  return path.startsWith(u"/v2/landmarks/") || path == u"/v2/community/profile" ||
         (path.startsWith(u"/v2/directory/public/teachers/") && path.endsWith(u"/reviews")) ||
         path.startsWith(u"/v2/teacher-reviews/") || path == u"/v2/public/community/policy";
}

}  // namespace

QString FakeCommunityService::defaultDemoDataFolder() { return QStringLiteral(ZOTA_CAMPUS_DEMO_DATA_DIR "/back_end"); }

FakeCommunityService::FakeCommunityService(FakeQxService& qx, QString demoDataFolder) : qx_(qx) {
  const CommunityJson demo = readJsonFile(QDir(demoDataFolder).filePath(QStringLiteral("community.json")));
  const CommunityJson landmarks = demo.value("landmarks", CommunityJson::object());
  for (const auto& [slug, landmark] : landmarks.items()) {
    Landmark& held = landmarks_[QString::fromStdString(slug)];
    const CommunityJson comments = landmark.value("comments", CommunityJson::array());
    for (const CommunityJson& comment : comments) held.comments.push_back(comment);
    const CommunityJson ratings = landmark.value("ratings", CommunityJson::object());
    for (const auto& [email, stars] : ratings.items()) held.ratings[QString::fromStdString(email)] = Rating{stars.get<qint64>(), 1};
  }
  const CommunityJson teachers = demo.value("teachers", CommunityJson::object());
  for (const auto& [key, reviews] : teachers.items()) {
    auto& held = teacherReviews_[QString::fromStdString(key)];
    for (const CommunityJson& review : reviews) held[QString::fromStdString(text(review, "owner"))] = review;
  }
  const CommunityJson policies = demo.value("policies", CommunityJson::object());
  for (const auto& [topic, policy] : policies.items()) policies_[QString::fromStdString(topic)] = policy;
  const CommunityJson suspensions = demo.value("teacher_suspensions", CommunityJson::object());
  for (const auto& [email, until] : suspensions.items()) teacherSuspensions_[QString::fromStdString(email)] = until;
}

void FakeCommunityService::mount(FakeHttpsServer& server) {
  server.routeWhen([](const FakeHttpRequest& request) { return isCommunityPath(request.path); })
      .handle([this](const FakeHttpRequest& request) { return dispatch(request); });
}

CommunityJson FakeCommunityService::policyOf(const QString& topic) const {
  const auto found = policies_.find(topic);
  if (found != policies_.end()) return found->second;
  return CommunityJson{{"level", 0},          {"revision", 1},      {"read_comments", true}, {"read_ratings", true},
                       {"write_comments", true}, {"write_ratings", true}, {"react", true}};
}

void FakeCommunityService::addComment(const QString& slug, CommunityJson comment) {
  Landmark& landmark = landmarks_[slug];
  landmark.comments.push_back(std::move(comment));
  ++landmark.revision;
}

std::optional<CommunityJson> FakeCommunityService::teacherReviewOf(const QString& key, const QString& email) const {
  const auto teacher = teacherReviews_.find(key);
  if (teacher == teacherReviews_.end()) return std::nullopt;
  const auto review = teacher->second.find(email);
  if (review == teacher->second.end()) return std::nullopt;
  return review->second;
}

FakeResponse FakeCommunityService::dispatch(const FakeHttpRequest& request) {
  if (std::optional<FakeResponse> queued = queued_.next(request.path)) return std::move(*queued);
  CommunityJson body;
  if (!request.body.isEmpty()) {
    body = CommunityJson::parse(request.body.begin(), request.body.end(), nullptr, false);
    if (body.is_discarded() || !body.is_object()) return problem(400, "invalid_json");
  }
  const QByteArray bearer = request.header("Authorization");
  const std::optional<QString> email =
      bearer.startsWith("Bearer ") ? qx_.emailOfDeviceToken(QString::fromUtf8(bearer.mid(7))) : std::nullopt;
  FakeResponse answer = serve(request, request.path.split(u'/'), email, body);
  // The state has taken the request; the test decides what the client hears.
  if (std::optional<FakeResponse> after = afterApplying_.next(request.path)) return std::move(*after);
  return answer;
}

FakeResponse FakeCommunityService::serve(const FakeHttpRequest& request, const QStringList& parts,
                                         const std::optional<QString>& email, const CommunityJson& body) {
  const QByteArray& method = request.method;
  // ["", "v2", ...]
  const QStringList path = parts.mid(2);
  if (path.size() >= 4 && path[0] == u"public" && path[1] == u"landmarks" && path[3] == u"community") {
    if (method != "GET") return problem(405, "method");
    if (path.size() == 4) return listing(path[2], request);
    if (path.size() == 6 && path[4] == u"comments") {
      const QString id = decoded(path[5]);
      for (const CommunityJson& comment : landmarks_[path[2]].comments) {
        if (text(comment, "id") == id.toStdString()) return jsonAnswer({{"comment", shown(landmarks_[path[2]], comment)}});
      }
      return problem(404, "comment_not_found");
    }
    return problem(404, "not_found");
  }
  if (path.size() == 3 && path[0] == u"public" && path[1] == u"community" && path[2] == u"policy") {
    return jsonAnswer(policyOf(request.queryItem(QStringLiteral("topic"))));
  }
  if (path.size() == 5 && path[0] == u"directory" && path[1] == u"public" && path[2] == u"teachers" &&
      path[4] == u"reviews") {
    if (method != "GET") return problem(405, "method");
    return teacherList(path[3], request);
  }
  if (!email) return problem(401, "device_token_invalid");
  if (path.size() >= 4 && path[0] == u"landmarks" && path[2] == u"community") {
    const QString& slug = path[1];
    if (path.size() == 4 && path[3] == u"mine" && method == "GET") return mine(slug, *email);
    if (path.size() == 4 && path[3] == u"rating" && method == "PUT") return rate(slug, *email, body);
    if (path.size() == 4 && path[3] == u"comment" && method == "PUT") return comment(slug, *email, body);
    if (path.size() == 5 && path[3] == u"comments" && method == "DELETE") return remove(slug, *email, decoded(path[4]), request);
    if (path.size() == 6 && path[3] == u"comments" && path[5] == u"helpful" && method == "PUT") {
      return helpful(slug, *email, decoded(path[4]), body);
    }
    return problem(404, "not_found");
  }
  if (path.size() == 2 && path[0] == u"community" && path[1] == u"profile") return profile(*email, request, body);
  if (path.size() >= 2 && path[0] == u"teacher-reviews") {
    if (!isTeacherKey(path[1])) return problem(404, "teacher_not_found");
    if (path.size() == 3 && path[2] == u"mine" && method == "GET") return teacherMine(path[1], *email);
    if (path.size() == 2 && method == "PUT") return teacherSave(path[1], *email, body);
  }
  return problem(404, "not_found");
}

CommunityJson FakeCommunityService::shown(const Landmark& landmark, const CommunityJson& comment) const {
  // A posted review is signed with its author's community name at each answer, or anonymously.
  const auto signedCopy = [this](const CommunityJson& held) {
    CommunityJson out = held;
    out.erase("owner");
    const QString owner = QString::fromStdString(text(held, "owner"));
    if (owner.isEmpty() || !out.contains("author") || out["author"].contains("name")) return out;
    const auto profile = profiles_.find(owner);
    const bool anonymous = out["author"].value("anonymous", true);
    const QString name = profile == profiles_.end() || anonymous ? QString() : profile->second.displayName.trimmed();
    out["author"]["name"] = name.isEmpty() ? "匿名同学" : name.toStdString();
    return out;
  };
  CommunityJson copy = signedCopy(comment);
  const QString owner = QString::fromStdString(text(comment, "owner"));
  if (!owner.isEmpty() && !comment.contains("reply_to") && !comment.contains("stars")) {
    // A top-level review carries its author's rating of the landmark.
    const auto rating = landmark.ratings.find(owner);
    if (rating != landmark.ratings.end() && rating->second.stars >= 1) copy["stars"] = rating->second.stars;
  }
  const std::string id = text(comment, "id");
  qint64 replies = 0;
  for (const CommunityJson& other : landmark.comments) {
    if (text(other, "reply_to") != id && text(other, "root_id") != id) continue;
    if (replies++ == 0) {
      copy["reply_preview"] = signedCopy(other);
    }
  }
  if (!comment.contains("reply_to")) copy["reply_count"] = replies;
  qint64 count = 0;
  for (const auto& [owner, ids] : landmark.helpful) count += qint64(ids.count(id));
  copy["helpful"] = comment.value("helpful", qint64(0)) + count;
  return copy;
}

FakeResponse FakeCommunityService::listing(const QString& slug, const FakeHttpRequest& request) {
  Landmark& landmark = landmarks_[slug];
  bool offsetOk = false;
  const int offset = request.queryItem(QStringLiteral("offset")).toInt(&offsetOk);
  if (!offsetOk || offset < 0) return problem(422, "invalid_offset");
  const QString sort = request.queryItem(QStringLiteral("sort"));
  const QString root = request.queryItem(QStringLiteral("root_id"));
  const QString snapshot = request.queryItem(QStringLiteral("snapshot_version"));
  if (!root.isEmpty() && !snapshot.isEmpty()) return problem(422, "snapshot_with_thread");
  if (!snapshot.isEmpty() && snapshot != snapshotVersionOf(slug)) return problem(409, "review_snapshot_changed");

  std::vector<CommunityJson> chosen;
  for (const CommunityJson& comment : landmark.comments) {
    // Pending and hidden comments reach their owner through "mine" only.
    const std::string status = comment.contains("moderation_status") ? text(comment, "moderation_status") : text(comment, "status");
    if (!status.empty() && status != "visible") continue;
    const bool isReply = comment.contains("reply_to");
    if (root.isEmpty() ? !isReply : (text(comment, "root_id") == root.toStdString() || text(comment, "reply_to") == root.toStdString())) {
      chosen.push_back(shown(landmark, comment));
    }
  }
  const bool oldest = !root.isEmpty() || sort == u"oldest";
  std::stable_sort(chosen.begin(), chosen.end(), [&](const CommunityJson& a, const CommunityJson& b) {
    if (sort == u"helpful" && root.isEmpty()) return a.value("helpful", 0) > b.value("helpful", 0);
    return oldest ? text(a, "created_at") < text(b, "created_at") : text(a, "created_at") > text(b, "created_at");
  });
  CommunityJson items = CommunityJson::array();
  for (int i = offset; i < int(chosen.size()) && i < offset + pageSize; ++i) items.push_back(chosen[std::size_t(i)]);

  CommunityJson counts = CommunityJson::array({0, 0, 0, 0, 0});
  qint64 total = 0;
  qint64 sum = 0;
  for (const auto& [owner, rating] : landmark.ratings) {
    if (rating.stars < 1 || rating.stars > 5) continue;
    counts[std::size_t(rating.stars - 1)] = counts[std::size_t(rating.stars - 1)].get<qint64>() + 1;
    ++total;
    sum += rating.stars;
  }
  CommunityJson summary = {{"count", total}, {"counts", counts}};
  if (total > 0) summary["average"] = double(sum) / double(total);
  CommunityJson page = {{"items", items},
                        {"total", qint64(chosen.size())},
                        {"summary", summary},
                        {"policy", policyOf(QStringLiteral("landmark:") + slug)}};
  if (total > 0) page["rating_summary"] = {{"score", double(sum) / double(total)}, {"count", total}};
  if (root.isEmpty()) page["snapshot_version"] = snapshotVersionOf(slug).toStdString();
  return jsonAnswer(page);
}

std::optional<std::pair<double, qint64>> FakeCommunityService::ratingSummary(const QString& slug) const {
  const auto landmark = landmarks_.find(slug);
  if (landmark == landmarks_.end()) return std::nullopt;
  qint64 total = 0;
  qint64 sum = 0;
  for (const auto& [owner, rating] : landmark->second.ratings) {
    if (rating.stars < 1 || rating.stars > 5) continue;
    ++total;
    sum += rating.stars;
  }
  if (total == 0) return std::nullopt;
  return std::pair{double(sum) / double(total), total};
}

FakeResponse FakeCommunityService::mine(const QString& slug, const QString& email) {
  Landmark& landmark = landmarks_[slug];
  CommunityJson state = CommunityJson::object();
  state["comment"] = nullptr;
  CommunityJson owned = CommunityJson::array();
  for (const CommunityJson& comment : landmark.comments) {
    if (text(comment, "owner") != email.toStdString()) continue;
    owned.push_back(comment["id"]);
    if (!comment.contains("reply_to")) state["comment"] = shown(landmark, comment);
  }
  state["can_review"] = true;
  const auto rating = landmark.ratings.find(email);
  if (rating != landmark.ratings.end()) {
    state["rating"] = {{"stars", rating->second.stars}, {"version", rating->second.version}};
  } else {
    state["rating"] = {{"version", 0}};
  }
  const Profile& held = profiles_[email];
  state["profile"] = {{"version", held.version}, {"anonymous_name", "匿名同学"}};
  CommunityJson helpfulIds = CommunityJson::array();
  for (const std::string& id : landmark.helpful[email]) helpfulIds.push_back(id);
  state["helpful_ids"] = helpfulIds;
  state["owned_comment_ids"] = owned;
  state["policy"] = policyOf(QStringLiteral("landmark:") + slug);
  return jsonAnswer(state);
}

FakeResponse FakeCommunityService::rate(const QString& slug, const QString& email, const CommunityJson& body) {
  if (text(body, "consent_version") != kConsent) return problem(422, "consent_required");
  const std::optional<qint64> expected = integer(body, "expected_version");
  const std::optional<qint64> stars = integer(body, "stars");
  if (!expected || !stars || *stars < 1 || *stars > 5) return problem(422, "invalid_rating");
  Rating& rating = landmarks_[slug].ratings[email];
  if (*expected != rating.version) return problem(409, "version_conflict");
  rating.stars = *stars;
  rating.version += 1;
  return mine(slug, email);
}

FakeResponse FakeCommunityService::comment(const QString& slug, const QString& email, const CommunityJson& body) {
  if (text(body, "consent_version") != kConsent) return problem(422, "consent_required");
  const std::optional<qint64> expected = integer(body, "expected_version");
  const std::string requestId = text(body, "request_id");
  if (!expected || requestId.empty() || !body.contains("body") || !body["body"].is_string() ||
      !body.contains("anonymous") || !body["anonymous"].is_boolean()) {
    return problem(422, "invalid_comment");
  }
  Landmark& landmark = landmarks_[slug];
  const std::string replyTo = text(body, "reply_to");
  CommunityJson* existing = nullptr;
  for (CommunityJson& held : landmark.comments) {
    const bool mineTopLevel = replyTo.empty() && !held.contains("reply_to") && text(held, "owner") == email.toStdString();
    if (text(held, "id") == requestId || mineTopLevel) existing = &held;
  }
  if (existing) {
    if (text(*existing, "owner") != email.toStdString()) return problem(403, "not_owner");
    if (*expected != existing->value("version", qint64(0))) return problem(409, "version_conflict");
    (*existing)["body"] = body["body"];
    (*existing)["author"]["anonymous"] = body["anonymous"];
    (*existing)["version"] = existing->value("version", qint64(0)) + 1;
    (*existing)["updated_at"] = (*existing)["edited_at"] = nowText();
    return jsonAnswer({{"comment", shown(landmark, *existing)}});
  }
  if (*expected != 0) return problem(409, "version_conflict");
  CommunityJson created = {{"id", requestId},
                           {"body", body["body"]},
                           {"author", {{"seed", (publicSeedPrefix + email).toStdString()},
                                       {"anonymous", body["anonymous"]}}},
                           {"version", 1},
                           {"created_at", nowText()},
                           {"updated_at", nowText()},
                           {"owner", email.toStdString()}};
  if (!replyTo.empty()) {
    std::string root = replyTo;
    for (const CommunityJson& held : landmark.comments) {
      if (text(held, "id") == replyTo && held.contains("root_id")) root = text(held, "root_id");
    }
    created["reply_to"] = replyTo;
    created["root_id"] = root;
  }
  landmark.comments.push_back(created);
  ++landmark.revision;
  ++created_;
  return jsonAnswer({{"comment", shown(landmark, created)}});
}

FakeResponse FakeCommunityService::remove(const QString& slug, const QString& email, const QString& id,
                                          const FakeHttpRequest& request) {
  Landmark& landmark = landmarks_[slug];
  bool versionOk = false;
  const qint64 expected = request.queryItem(QStringLiteral("expected_version")).toLongLong(&versionOk);
  if (!versionOk) return problem(422, "invalid_version");
  for (auto it = landmark.comments.begin(); it != landmark.comments.end(); ++it) {
    if (text(*it, "id") != id.toStdString()) continue;
    if (text(*it, "owner") != email.toStdString()) return problem(403, "not_owner");
    if (it->value("version", qint64(0)) != expected) return problem(409, "version_conflict");
    landmark.comments.erase(it);
    ++landmark.revision;
    return jsonAnswer({{"deleted", true}});
  }
  return problem(404, "comment_not_found");
}

FakeResponse FakeCommunityService::helpful(const QString& slug, const QString& email, const QString& id,
                                           const CommunityJson& body) {
  if (!body.contains("active") || !body["active"].is_boolean()) return problem(422, "invalid_helpful");
  Landmark& landmark = landmarks_[slug];
  const bool known = std::any_of(landmark.comments.begin(), landmark.comments.end(),
                                 [&](const CommunityJson& held) { return text(held, "id") == id.toStdString(); });
  if (!known) return problem(404, "comment_not_found");
  if (body["active"].get<bool>()) {
    landmark.helpful[email].insert(id.toStdString());
  } else {
    landmark.helpful[email].erase(id.toStdString());
  }
  return jsonAnswer({{"active", body["active"]}});
}

FakeResponse FakeCommunityService::profile(const QString& email, const FakeHttpRequest& request, const CommunityJson& body) {
  Profile& held = profiles_[email];
  if (request.method == "PUT") {
    if (text(body, "consent_version") != kConsent) return problem(422, "consent_required");
    const std::optional<qint64> expected = integer(body, "expected_version");
    if (!expected || !body.contains("display_name") || !body["display_name"].is_string()) {
      return problem(422, "invalid_profile");
    }
    if (body.contains("avatar_base64")) {
      const QByteArray avatar = QByteArray::fromStdString(text(body, "avatar_base64"));
      if (QByteArray::fromBase64Encoding(avatar, QByteArray::AbortOnBase64DecodingErrors).decodingStatus !=
          QByteArray::Base64DecodingStatus::Ok) {
        return problem(422, "invalid_avatar");
      }
    }
    if (*expected != held.version) return problem(409, "version_conflict");
    held.displayName = QString::fromStdString(text(body, "display_name"));
    held.version += 1;
  } else if (request.method != "GET") {
    return problem(405, "method");
  }
  return jsonAnswer({{"display_name", held.displayName.toStdString()},
                     {"version", held.version},
                     {"public_seed", (publicSeedPrefix + email).toStdString()}});
}

FakeResponse FakeCommunityService::teacherList(const QString& key, const FakeHttpRequest& request) {
  if (!isTeacherKey(key)) return problem(404, "teacher_not_found");
  const QString linked = request.queryItem(QStringLiteral("course_linked_only"));
  bool offsetOk = false;
  const int offset = request.queryItem(QStringLiteral("offset")).toInt(&offsetOk);
  if ((linked != u"true" && linked != u"false") || !offsetOk || offset < 0 ||
      request.queryItem(QStringLiteral("limit")) != u"50") {
    return problem(422, "invalid_query");
  }
  CommunityJson items = CommunityJson::array();
  CommunityJson distribution = CommunityJson::object();
  qint64 total = 0;
  qint64 courseLinked = 0;
  for (const auto& [owner, review] : teacherReviews_[key]) {
    const bool isLinked = review.value("course_linked", false);
    courseLinked += isLinked ? 1 : 0;
    const CommunityJson dimensions = review.value("style_dimensions", CommunityJson::object());
    for (const auto& [dimension, choice] : dimensions.items()) {
      if (!distribution.contains(dimension)) distribution[dimension] = CommunityJson::array({0, 0, 0});
      const std::size_t slot = std::size_t(std::clamp<qint64>(choice.get<qint64>(), 1, 3) - 1);
      distribution[dimension][slot] = distribution[dimension][slot].get<qint64>() + 1;
    }
    if (linked == u"true" && !isLinked) continue;
    if (total++ < offset || items.size() >= 50) continue;
    CommunityJson shownReview = review;
    shownReview.erase("owner");
    items.push_back(shownReview);
  }
  return jsonAnswer({{"summary", {{"count", qint64(teacherReviews_[key].size())},
                                  {"course_linked_count", courseLinked},
                                  {"style_distribution", distribution}}},
                     {"total", total},
                     {"limit", 50},
                     {"offset", offset},
                     {"items", items}});
}

FakeResponse FakeCommunityService::teacherMine(const QString& key, const QString& email) {
  const std::optional<CommunityJson> review = teacherReviewOf(key, email);
  CommunityJson shownReview = review ? *review : CommunityJson();
  if (review) shownReview.erase("owner");
  const auto suspended = teacherSuspensions_.find(email);
  if (suspended != teacherSuspensions_.end())
    return jsonAnswer({{"review", shownReview}, {"suspended_until", suspended->second}, {"can_review", false}});
  return jsonAnswer({{"review", shownReview}, {"suspended_until", nullptr}, {"can_review", true}});
}

FakeResponse FakeCommunityService::teacherSave(const QString& key, const QString& email, const CommunityJson& body) {
  if (text(body, "consent_version") != kTeacherConsent || text(body, "review_format") != "style_v1") {
    return problem(422, "invalid_review");
  }
  const std::optional<qint64> expected = integer(body, "expected_version");
  if (!expected || !body.contains("style_dimensions") || !body["style_dimensions"].is_object()) {
    return problem(422, "invalid_review");
  }
  const auto suspended = teacherSuspensions_.find(email);
  if (suspended != teacherSuspensions_.end()) {
    return jsonAnswer({{"detail", {{"code", "teacher_review_suspended"}, {"suspended_until", suspended->second}}}}, 403);
  }
  std::map<QString, CommunityJson>& reviews = teacherReviews_[key];
  const auto held = reviews.find(email);
  const qint64 version = held == reviews.end() ? 0 : held->second.value("version", qint64(0));
  if (*expected != version) return problem(409, "version_conflict");
  const CommunityJson evidence = body.value("course_evidence", CommunityJson::array());
  reviews[email] = {{"id", held == reviews.end() ? "rev-" + std::to_string(++created_) : text(held->second, "id")},
                    {"review_format", "style_v1"},
                    {"teacher_key", key.toStdString()},
                    {"style_dimensions", body["style_dimensions"]},
                    {"comment", body.value("comment", std::string())},
                    {"course_linked", !evidence.empty()},
                    {"course_evidence", evidence},
                    {"moderation_status", "visible"},
                    {"version", version + 1},
                    {"updated_at", nowText()},
                    {"owner", email.toStdString()}};
  return teacherMine(key, email);
}

}  // namespace zota::testing::campus
