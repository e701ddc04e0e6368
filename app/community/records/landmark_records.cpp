/*
 * Turns the community back end's JSON into review, page and viewer-state records. A page parses
 * each of its items as a review, and a review parses its tags and, by calling itself, its reply
 * preview; the viewer state uses the same review parser for the user's own comment. Nothing here
 * catches an error except the lenient date reader, so one malformed tag fails its review and with
 * it the whole page. Absent optional values get a fallback instead.
 */
#include "app/community/records/landmark_records.h"

#include "app/base/errors.h"
#include "app/base/iso_time.h"

#include <QRegularExpression>

#include <initializer_list>

namespace zota {

namespace {

// The first of the keys whose value is present and not null, or nullptr.
const char* firstPresent(const Json& object, std::initializer_list<const char*> keys) {
  // The order of the keys is their priority. With {"body", "comment"}, a null body and a text in
  // comment give "comment"; if both hold text, "body" wins.
  for (const char* key : keys) {
    const auto found = object.find(key);
    if (found != object.end() && !found->is_null()) return key;
  }
  return nullptr;
}

// A missing or unreadable date throws and fails the whole record.
Instant strictDate(const Json& object, const char* key) { return parseIsoInstantExtended(requireText(object, key)); }

// An unreadable date counts as none. Only the date parsing is inside the try, so an error raised
// while fetching the text still reaches the caller.
std::optional<Instant> lenientDate(const Json& object, const char* key) {
  const std::optional<QString> text = optionalText(object, key);
  if (!text) return std::nullopt;
  try {
    return parseIsoInstantExtended(*text);
  } catch (const FormatError&) {
    return std::nullopt;
  }
}

void requireObjectValue(const Json& value) {
  if (!value.is_object()) throw FormatError(QStringLiteral("Invalid JSON object"));
}

// Static, so a reference to it stays valid after the call; it stands in for a missing author.
const Json& emptyObject() {
  static const Json empty = Json::object();
  return empty;
}

// An absent list gives an empty set, and repeated ids collapse into one.
QSet<QString> textSet(const Json& object, const char* key) {
  const QStringList list = optionalTextList(object, key).value_or(QStringList());
  return QSet<QString>(list.begin(), list.end());
}

}  // namespace

LandmarkViewerState tokenlessLandmarkViewerState() {
  LandmarkViewerState state;
  state.canReview = true;
  return state;
}

LandmarkViewerState unboundLandmarkViewerState() { return LandmarkViewerState{}; }

bool isLandmarkReviewImagePath(const QString& path) {
  // Takes only a path relative to the server, with exactly 64 lower-case hex digits at its end. A
  // full address, a query string or upper-case digits do not match.
  static const QRegularExpression pattern(
      QStringLiteral("^/v2/public/landmarks/[a-z0-9-]+/review-images/[a-f0-9]{64}$"));
  return pattern.match(path).hasMatch();
}

LandmarkReviewTag parseLandmarkReviewTag(const Json& object) {
  requireObjectValue(object);
  LandmarkReviewTag tag;
  if (const Json* texts = optionalObject(object, "texts")) {
    for (const auto& [language, text] : texts->items()) {
      // A text that is not a string is an error, not a language to skip.
      if (!text.is_string()) throw FormatError(QStringLiteral("Invalid JSON member: texts"));
      tag.texts.insert(qStringOf(language), qStringOf(text.get_ref<const std::string&>()));
    }
  }
  tag.style = parseLandmarkStyle(requireObject(object, "style"));
  return tag;
}

LandmarkReview parseLandmarkReview(const Json& object) {
  requireObjectValue(object);
  LandmarkReview review;
  review.id = requireText(object, "id");
  // The explicit return type makes the lambda return a reference; without it the author object
  // would be copied.
  const Json& author = [&object]() -> const Json& {
    const Json* found = optionalObject(object, "author");
    return found ? *found : emptyObject();
  }();
  // With neither key present the body keeps its default, but a key that is present has to hold
  // text.
  if (const char* key = firstPresent(object, {"body", "comment"})) review.body = requireText(object, key);
  review.authorName = optionalText(author, "name").value_or(QStringLiteral("匿名同学"));
  // Without a seed the review's id is used, so authors who come without one still differ from
  // review to review.
  review.authorSeed = optionalText(author, "seed").value_or(review.id);
  if (const char* key = firstPresent(object, {"status", "moderation_status"})) review.status = requireText(object, key);
  if (const char* key = firstPresent(object, {"reason", "hidden_reason"})) review.hiddenReason = requireText(object, key);
  const QString source = optionalText(object, "source").value_or(QStringLiteral("internal"));
  // Either the flag or the source is enough to make a review read-only.
  review.readOnly = isJsonTrue(object, "read_only") || source == u"xingduer";
  review.ratingScore = optionalNumber(object, "rating_score");
  for (const QString& path : optionalTextList(object, "images").value_or(QStringList())) {
    // An image path of another form is dropped without a word; the review and its other images
    // stay.
    if (isLandmarkReviewImagePath(path)) review.images.append(path);
  }
  review.merchantReply = optionalText(object, "merchant_reply");
  review.authorAvatarUrl = optionalText(author, "avatar_url");
  review.replyTo = optionalText(object, "reply_to");
  if (const char* key = firstPresent(object, {"stars", "overall_rating"})) review.stars = requireInt(object, key);
  review.helpfulCount = optionalInt(object, "helpful").value_or(0);
  review.replyCount = optionalInt(object, "reply_count").value_or(0);
  review.version = requireInt(object, "version");
  // Only a literal false shows the author as named. A missing value, null, 0 or the text "false"
  // all leave the review anonymous, so a faulty reply does not expose anyone.
  const auto anonymous = author.find("anonymous");
  review.anonymous = !(anonymous != author.end() && anonymous->is_boolean() && !anonymous->get<bool>());
  review.featured = isJsonTrue(object, "featured");
  review.deleted = isJsonTrue(object, "deleted");
  const Instant updatedAt = strictDate(object, "updated_at");
  // A missing or null created_at falls back to the update time, but one that is present and
  // unreadable throws.
  review.createdAt = firstPresent(object, {"created_at"}) ? strictDate(object, "created_at") : updatedAt;
  review.editedAt = lenientDate(object, "edited_at");
  if (const Json* tags = optionalArray(object, "tags")) {
    for (const Json& tag : *tags) review.tags.append(parseLandmarkReviewTag(tag));
  }
  // A preview that is not an object is ignored; one that is an object must be a complete review,
  // or it fails the outer one too. It is held by pointer because a record cannot contain itself by
  // value.
  const auto preview = object.find("reply_preview");
  if (preview != object.end() && preview->is_object()) {
    review.replyPreview = std::make_shared<const LandmarkReview>(parseLandmarkReview(*preview));
  }
  // Nothing of root_id is kept; the call matters only for an error it may raise.
  optionalText(object, "root_id");
  return review;
}

LandmarkReviewPage parseLandmarkReviewPage(const Json& object) {
  requireObjectValue(object);
  LandmarkReviewPage page;
  for (const Json& item : requireArray(object, "items")) page.items.append(parseLandmarkReview(item));
  page.total = requireInt(object, "total");
  const Json& summary = requireObject(object, "summary");
  // When rating_summary is present its score is final: if it has none, the page has none, and
  // summary's average is not used instead.
  const auto ratingSummary = object.find("rating_summary");
  if (ratingSummary != object.end()) {
    // Present means an object: null here is a broken reply, not an absent summary.
    if (!ratingSummary->is_object()) throw FormatError(QStringLiteral("Invalid JSON member: rating_summary"));
    page.ratingSummary = *ratingSummary;
    page.score = optionalNumber(*ratingSummary, "score");
  } else {
    page.score = optionalNumber(summary, "average");
  }
  page.ratingCount = optionalInt(summary, "count").value_or(0);
  if (const Json* counts = optionalArray(summary, "counts")) {
    // The reply's counts replace those the record starts with; without the clear they would be
    // added behind them.
    page.starCounts.clear();
    for (const Json& count : *counts) {
      const std::optional<qint64> value = jsonInt64(count);
      if (!value) throw FormatError(QStringLiteral("Invalid JSON member: counts"));
      page.starCounts.append(*value);
    }
  }
  // The policy is required: a page without a readable one throws and does not fall back to the
  // closed policy.
  page.policy = communityPolicyFromJson(requireObject(object, "policy"));
  return page;
}

LandmarkViewerState parseLandmarkViewerState(const Json& object) {
  requireObjectValue(object);
  LandmarkViewerState state;
  if (const Json* comment = optionalObject(object, "comment")) state.comment = parseLandmarkReview(*comment);
  state.canReview = isJsonTrue(object, "can_review");
  if (const Json* rating = optionalObject(object, "rating")) {
    state.stars = optionalInt(*rating, "stars");
    state.ratingVersion = optionalInt(*rating, "version").value_or(0);
    // An unreadable time is treated as no time given, so it does not cost the user the rest of the
    // state.
    state.nextRatingEditAt = lenientDate(*rating, "next_edit_at");
  }
  if (const Json* profile = optionalObject(object, "profile")) {
    state.profileVersion = optionalInt(*profile, "version").value_or(0);
    state.anonymousName = optionalText(*profile, "anonymous_name").value_or(QString());
    optionalText(*profile, "name");
    optionalText(*profile, "seed");
  }
  state.helpfulIds = textSet(object, "helpful_ids");
  state.ownedCommentIds = textSet(object, "owned_comment_ids");
  // Parsed for its checks alone: the state does not store the policy, yet a reply without a valid
  // one is refused.
  communityPolicyFromJson(requireObject(object, "policy"));
  return state;
}

}  // namespace zota
