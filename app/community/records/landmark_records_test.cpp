/*
 * Feeds JSON literals to the parsers of reviews, pages, viewer states, policies, slugs and chip
 * styles, and compares the resulting records or expects FormatError. The builders review(), page()
 * and viewer() each return a well-formed object with a patch merged in, so a case shows just the
 * members it changes. Separate tables of malformed input expect the whole parse to throw. The
 * tests change no shared state, so their order does not matter.
 */
#include "app/community/records/landmark_records.h"
#include "app/community/records/landmark_slug.h"

#include "app/base/errors.h"
#include "app/base/iso_time.h"

#include <gtest/gtest.h>

#include <functional>

namespace zota {
namespace {

Json json(const char* text) { return parseJson(QByteArray(text)); }

// A well-formed review; each case changes one member (null removes it).
Json review(const char* patch = "{}") {
  // The two dates differ so that a case can tell which one createdAt came from, and `anonymous` is
  // the literal false because any other value makes the review anonymous.
  Json object = json(R"({"id": "c1", "body": "好吃", "version": 2, "created_at": "2026-09-01T08:00:00Z",
                          "updated_at": "2026-09-02T08:00:00Z", "author": {"name": "李明", "seed": "s1",
                          "anonymous": false}})");
  // A merge patch descends into nested objects: {"author": {"anonymous": 0}} changes that one
  // member and keeps name and seed. Arrays are replaced whole, and since null removes a member, a
  // case that needs an explicit null has to assign it afterwards.
  object.merge_patch(json(patch));
  return object;
}

// The two literals join into one path whose last segment is 4 times 16, so 64, lower-case hex
// digits, the exact length the pattern asks for.
const char* kImage = "/v2/public/landmarks/north-canteen/review-images/"
                     "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

TEST(LandmarkRecordsTest, ReviewFieldsFollowTheirKeysAndFallbacks) {
  struct Case {
    const char* name;
    Json object;
    std::function<void(const LandmarkReview&)> check;
  };
  // The case with a valid edited_at also checks the offset: midnight on 3 September at +08:00 is
  // 16:00 on 2 September in UTC. An unreadable edited_at yields no value, where an unreadable
  // created_at refuses the review, as the malformed cases below show.
  const std::vector<Case> cases = {
      {"comment stands in for body", review(R"({"body": null, "comment": "一般"})"),
       [](const LandmarkReview& r) { EXPECT_EQ(r.body, QStringLiteral("一般")); }},
      {"no body at all", review(R"({"body": null})"), [](const LandmarkReview& r) { EXPECT_EQ(r.body, QString()); }},
      {"no author", review(R"({"author": null})"),
       [](const LandmarkReview& r) {
         EXPECT_TRUE(r.anonymous);
         EXPECT_EQ(r.authorName, QStringLiteral("匿名同学"));
         EXPECT_EQ(r.authorSeed, QStringLiteral("c1"));
       }},
      {"named only by false", review(),
       [](const LandmarkReview& r) {
         EXPECT_FALSE(r.anonymous);
         EXPECT_EQ(r.authorName, QStringLiteral("李明"));
         EXPECT_EQ(r.authorSeed, QStringLiteral("s1"));
       }},
      {"anonymous 0", review(R"({"author": {"anonymous": 0}})"), [](const LandmarkReview& r) { EXPECT_TRUE(r.anonymous); }},
      {"anonymous text", review(R"({"author": {"anonymous": "false"}})"),
       [](const LandmarkReview& r) { EXPECT_TRUE(r.anonymous); }},
      {"anonymous absent", review(R"({"author": {"anonymous": null}})"),
       [](const LandmarkReview& r) { EXPECT_TRUE(r.anonymous); }},
      {"xingduer is read-only", review(R"({"source": "xingduer", "read_only": false})"),
       [](const LandmarkReview& r) { EXPECT_TRUE(r.readOnly); }},
      {"read_only 1 is not true", review(R"({"read_only": 1})"), [](const LandmarkReview& r) { EXPECT_FALSE(r.readOnly); }},
      {"overall_rating stands in for stars", review(R"({"overall_rating": 4})"),
       [](const LandmarkReview& r) { EXPECT_EQ(r.stars, 4); }},
      {"no stars", review(), [](const LandmarkReview& r) { EXPECT_EQ(r.stars, std::nullopt); }},
      {"created_at from updated_at", review(R"({"created_at": null})"),
       [](const LandmarkReview& r) { EXPECT_EQ(r.createdAt, parseIsoInstant(u"2026-09-02T08:00:00Z")); }},
      {"edited_at not a date", review(R"({"edited_at": "yesterday"})"),
       [](const LandmarkReview& r) { EXPECT_EQ(r.editedAt, std::nullopt); }},
      {"edited_at a date", review(R"({"edited_at": "2026-09-03T00:00:00+08:00"})"),
       [](const LandmarkReview& r) { EXPECT_EQ(r.editedAt, parseIsoInstant(u"2026-09-02T16:00:00Z")); }},
      {"moderation_status and hidden_reason", review(R"({"moderation_status": "hidden", "hidden_reason": "spam"})"),
       [](const LandmarkReview& r) {
         EXPECT_EQ(r.status, QStringLiteral("hidden"));
         EXPECT_EQ(r.hiddenReason, QStringLiteral("spam"));
       }},
      {"defaults", review(),
       [](const LandmarkReview& r) {
         EXPECT_EQ(r.status, QStringLiteral("visible"));
         EXPECT_EQ(r.helpfulCount, 0);
         EXPECT_EQ(r.replyCount, 0);
         EXPECT_FALSE(r.featured);
         EXPECT_EQ(r.replyPreview, nullptr);
         EXPECT_EQ(r.replyTo, std::nullopt);
       }},
      {"reply_preview as text", review(R"({"reply_preview": "x"})"),
       [](const LandmarkReview& r) { EXPECT_EQ(r.replyPreview, nullptr); }},
      {"reply_preview as object", review(R"({"reply_preview": {"id": "r1", "version": 1, "reply_to": "c1",
                                           "updated_at": "2026-09-02T09:00:00Z"}})"),
       [](const LandmarkReview& r) {
         // A fatal assertion returns from this lambda only, which keeps a null pointer from being
         // dereferenced below while the loop goes on to the next case.
         ASSERT_NE(r.replyPreview, nullptr);
         EXPECT_EQ(r.replyPreview->id, QStringLiteral("r1"));
         EXPECT_EQ(r.replyPreview->replyTo, QStringLiteral("c1"));
       }},
      {"tags with styles", review(R"({"tags": [{"texts": {"en": "Cheap"}, "style": {"id": "s", "template": "flame"}}]})"),
       [](const LandmarkReview& r) {
         ASSERT_EQ(r.tags.size(), 1);
         EXPECT_EQ(r.tags[0].texts.value(QStringLiteral("en")), QStringLiteral("Cheap"));
         // The style leaves detail_allowed out, so the template "flame" decides it: false,
         // although the field's own default is true.
         EXPECT_FALSE(r.tags[0].style.detailAllowed);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.check(parseLandmarkReview(c.object));
  }
}

TEST(LandmarkRecordsTest, OnlyWellFormedReviewImagePathsRemain) {
  const std::string good = kImage;
  // The last digit of the path is f, so this changes nothing but its case.
  std::string upper = good;
  upper.back() = 'F';
  // After the good path come one with an upper-case digit, one with 63 digits instead of 64, an
  // absolute URL, whose prefix the anchored pattern refuses, and a path of another kind. Of the
  // five entries one survives.
  Json images = Json::array({good, upper, good.substr(0, good.size() - 1),
                             "https://campus.test" + good, "/v2/public/landmarks/x/photos/1"});
  Json object = review();
  object["images"] = images;
  EXPECT_EQ(parseLandmarkReview(object).images, QStringList{QString::fromStdString(good)});
  // Dropping is for texts that miss the pattern; an element that is no text refuses the review
  // even beside a good path.
  object["images"] = Json::array({good, 3});
  EXPECT_THROW(parseLandmarkReview(object), FormatError);
}

TEST(LandmarkRecordsTest, MalformedReviewsAreRefusedWhole) {
  // A null updated_at is refused although created_at is present, so the fallback runs from
  // created_at to updated_at and not back. A reply_preview that is an object is parsed as a review
  // of its own, and {"id": "r"} fails there because it lacks version and updated_at; the text "x"
  // above merely gave no preview.
  const char* patches[] = {
      R"({"id": null})",          R"({"id": 7})",
      R"({"version": null})",     R"({"version": 3.0})",
      R"({"version": "3"})",      R"({"updated_at": null})",
      R"({"created_at": "nope"})", R"({"author": "x"})",
      R"({"helpful": 1.5})",      R"({"body": 3})",
      R"({"tags": ["x"]})",       R"({"tags": [{"texts": {"en": 1}, "style": {"id": "s"}}]})",
      R"({"tags": [{"texts": {}}]})", R"({"root_id": 5})",
      R"({"source": true})",      R"({"reply_preview": {"id": "r"}})",
      R"({"rating_score": "4.5"})",
  };
  for (const char* patch : patches) EXPECT_THROW(parseLandmarkReview(review(patch)), FormatError) << patch;
  EXPECT_THROW(parseLandmarkReview(json("[]")), FormatError);
}

Json page(const char* patch = "{}") {
  Json object = json(R"({"items": [], "total": 0, "summary": {}, "policy": {"level": 1, "revision": 4,
                          "read_comments": true, "read_ratings": true}})");
  object.merge_patch(json(patch));
  return object;
}

TEST(LandmarkRecordsTest, PagesReadTheirSummaryAndPolicy) {
  const LandmarkReviewPage empty = parseLandmarkReviewPage(page());
  EXPECT_EQ(empty.score, std::nullopt);
  EXPECT_EQ(empty.ratingCount, 0);
  EXPECT_EQ(empty.starCounts, (QList<qint64>{0, 0, 0, 0, 0}));
  EXPECT_EQ(empty.policy.revision, 4);
  EXPECT_TRUE(empty.policy.readComments);
  EXPECT_FALSE(empty.policy.writeComments);

  const LandmarkReviewPage full = parseLandmarkReviewPage(
      page(R"({"total": 9, "summary": {"average": 3.5, "count": 8, "counts": [1, 0, 2, 3, 2]},
               "rating_summary": {"score": 4.25, "tags": []}})"));
  EXPECT_EQ(full.score, 4.25);  // rating_summary wins over summary.average
  // The two summaries are read side by side: rating_summary has no count here, so the 8 comes from
  // summary, where it matches the star counts, 1 + 0 + 2 + 3 + 2.
  EXPECT_EQ(full.ratingCount, 8);
  EXPECT_EQ(full.starCounts, (QList<qint64>{1, 0, 2, 3, 2}));
  EXPECT_TRUE(full.ratingSummary.contains("tags"));
  EXPECT_EQ(parseLandmarkReviewPage(page(R"({"summary": {"average": 3.5}})")).score, 3.5);

  Json withItems = page();
  withItems["items"] = Json::array({review(), review(R"({"id": "c2"})")});
  const LandmarkReviewPage listed = parseLandmarkReviewPage(withItems);
  ASSERT_EQ(listed.items.size(), 2);
  EXPECT_EQ(listed.items[1].id, QStringLiteral("c2"));
}

TEST(LandmarkRecordsTest, MalformedPagesAreRefusedWhole) {
  // A rating_summary does not make up for a missing summary, even though its score takes
  // precedence when both are there.
  Json noSummary = page(R"({"rating_summary": {"score": 4}})");
  noSummary.erase("summary");
  Json nullRatingSummary = page();
  // Assigned directly, because merging a null would remove the key, and a page without
  // rating_summary is valid.
  nullRatingSummary["rating_summary"] = nullptr;
  Json badItem = page();
  badItem["items"] = Json::array({review(R"({"version": 1.0})")});
  // The policy patches merge into the base policy: {"revision": null} takes away the revision and
  // leaves level 1, so the missing revision alone is the cause.
  const std::vector<Json> pages = {
      noSummary,
      nullRatingSummary,
      badItem,
      page(R"({"total": null})"),
      page(R"({"total": 2.0})"),
      page(R"({"items": {}})"),
      page(R"({"policy": null})"),
      page(R"({"policy": {"revision": null}})"),
      page(R"({"policy": {"level": 1.0, "revision": 0}})"),
      page(R"({"summary": {"counts": [1, "2"]}})"),
      page(R"({"summary": {"count": 2.5}})"),
  };
  for (const Json& object : pages) EXPECT_THROW(parseLandmarkReviewPage(object), FormatError) << object.dump();
}

Json viewer(const char* patch = "{}") {
  Json object = json(R"({"can_review": true, "policy": {"level": 0, "revision": 1}})");
  object.merge_patch(json(patch));
  return object;
}

TEST(LandmarkRecordsTest, ViewerStatesReadTheirOptionalParts) {
  const LandmarkViewerState versionOnly = parseLandmarkViewerState(viewer(R"({"rating": {"version": 3}})"));
  EXPECT_EQ(versionOnly.stars, std::nullopt);
  EXPECT_EQ(versionOnly.ratingVersion, 3);
  EXPECT_TRUE(versionOnly.canReview);
  EXPECT_FALSE(parseLandmarkViewerState(viewer(R"({"can_review": 1})")).canReview);

  Json full = viewer(R"({"rating": {"stars": 4, "version": 2, "next_edit_at": "2026-09-10T00:00:00Z"},
                        "profile": {"version": 5, "anonymous_name": "匿名小熊", "name": "李明", "seed": "x"},
                        "helpful_ids": ["a", "b", "a"], "owned_comment_ids": ["c1"]})");
  full["comment"] = review();
  const LandmarkViewerState state = parseLandmarkViewerState(full);
  ASSERT_TRUE(state.comment);
  EXPECT_EQ(state.comment->id, QStringLiteral("c1"));
  EXPECT_EQ(state.stars, 4);
  EXPECT_EQ(state.nextRatingEditAt, parseIsoInstant(u"2026-09-10T00:00:00Z"));
  EXPECT_EQ(state.profileVersion, 5);
  EXPECT_EQ(state.anonymousName, QStringLiteral("匿名小熊"));
  // Three ids arrive and two remain: the set drops the repeated "a" without an error.
  EXPECT_EQ(state.helpfulIds, (QSet<QString>{"a", "b"}));
  EXPECT_EQ(state.ownedCommentIds, (QSet<QString>{"c1"}));
  // A next_edit_at that is text but no date is treated as absent, unlike the stars of 4.0 below,
  // which refuse the whole state.
  EXPECT_EQ(parseLandmarkViewerState(viewer(R"({"rating": {"next_edit_at": "soon"}})")).nextRatingEditAt, std::nullopt);

  Json noPolicy = viewer();
  // The policy is required although LandmarkViewerState has no field for it.
  noPolicy.erase("policy");
  // The profile's name is checked too, though the record keeps just the profile's version and
  // anonymous name.
  const std::vector<Json> malformed = {noPolicy,
                                       viewer(R"({"comment": "x"})"),
                                       viewer(R"({"rating": {"stars": 4.0}})"),
                                       viewer(R"({"rating": []})"),
                                       viewer(R"({"profile": {"name": 1}})"),
                                       viewer(R"({"helpful_ids": [1]})")};
  for (const Json& object : malformed) EXPECT_THROW(parseLandmarkViewerState(object), FormatError) << object.dump();
}

TEST(LandmarkRecordsTest, TheFixedViewerStatesDifferOnlyInWhetherTheViewerMayReview) {
  const LandmarkViewerState tokenless = tokenlessLandmarkViewerState();
  const LandmarkViewerState unbound = unboundLandmarkViewerState();
  EXPECT_TRUE(tokenless.canReview);
  EXPECT_FALSE(unbound.canReview);
  for (const LandmarkViewerState* state : {&tokenless, &unbound}) {
    EXPECT_FALSE(state->comment);
    EXPECT_FALSE(state->stars);
    EXPECT_EQ(state->ratingVersion, 0);
    EXPECT_EQ(state->profileVersion, 0);
    EXPECT_TRUE(state->anonymousName.isEmpty());
    EXPECT_TRUE(state->helpfulIds.isEmpty());
  }
}

TEST(LandmarkRecordsTest, CommunityPolicyNeedsIntegerLevelAndRevisionAndLiteralTrueFlags) {
  const CommunityPolicy policy = communityPolicyFromJson(
      json(R"({"level": 1, "revision": 7, "read_comments": true, "read_ratings": 1, "write_comments": "true",
               "write_ratings": true, "react": null})"));
  // The fields follow in the order level, revision, read_comments, read_ratings, write_comments,
  // write_ratings, react. Flags are no reason to refuse: the number 1, the text "true" and null
  // count as false, while a wrong level or revision below throws.
  EXPECT_EQ(policy, (CommunityPolicy{1, 7, true, false, false, true, false}));
  for (const char* text : {R"({"revision": 0})", R"({"level": 1})", R"({"level": "1", "revision": 0})",
                           R"({"level": 1, "revision": 0.5})", R"({"level": null, "revision": 0})", "[]"}) {
    EXPECT_THROW(communityPolicyFromJson(json(text)), FormatError) << text;
  }
  EXPECT_EQ(closedCommunityPolicy(), (CommunityPolicy{3, 0, false, false, false, false, false}));
}

TEST(LandmarkRecordsTest, SlugsAreLowerCaseIdentifiersOfAtMost64Characters) {
  // One letter and 63 hyphens make exactly 64 characters, the longest slug; hyphens may repeat and
  // may end it. Adding one x gives 65 and fails.
  const QString longest = QStringLiteral("a") + QString(63, u'-');
  const std::pair<QString, bool> cases[] = {
      {QStringLiteral("a"), true},          {QStringLiteral("7"), true},
      {longest, true},                      {longest + u'x', false},
      {QStringLiteral("north-canteen"), true}, {QStringLiteral("North"), false},
      {QStringLiteral("-north"), false},    {QString(), false},
      {QStringLiteral("a/b"), false},       {QStringLiteral("a_b"), false},
      {QStringLiteral("ä"), false},
  };
  for (const auto& [slug, valid] : cases) {
    EXPECT_EQ(isLandmarkSlug(slug), valid) << slug.toStdString();
    if (valid) continue;
    // try and catch stand in for EXPECT_THROW because the text of the error is checked as well;
    // ADD_FAILURE is reached when nothing was thrown.
    try {
      requireLandmarkSlug(slug);
      ADD_FAILURE() << slug.toStdString();
    } catch (const FormatError& error) {
      EXPECT_EQ(error.text(), QStringLiteral("landmark id"));
    }
  }
  try {
    requireLandmarkSlug(QStringLiteral("X"), QStringLiteral("id"));
    ADD_FAILURE();
  } catch (const FormatError& error) {
    EXPECT_EQ(error.text(), QStringLiteral("id"));
  }
}

TEST(LandmarkRecordsTest, StyleColoursTakeAlphaLastAndFallBackToTheirDefaults) {
  // The four colours take different routes: six digits, eight digits, five digits and a colour
  // name, of which the last two are not valid forms and give the defaults.
  const LandmarkStyle style = parseLandmarkStyle(
      json(R"({"id": "hot", "template": "brand", "foreground": "#112233", "background": "#11223380",
               "border": "#12345", "accent": "gold"})"));
  EXPECT_EQ(style.foreground, QColor(0x11, 0x22, 0x33, 255));
  // The alpha is the last pair, 0x80; Qt's own reading of eight digits would take the first pair,
  // 0x11, as alpha.
  EXPECT_EQ(style.background, QColor(0x11, 0x22, 0x33, 0x80));
  EXPECT_EQ(style.border, QColor(0xCB, 0xD0, 0xDA));
  EXPECT_EQ(style.accent, QColor(0xFF, 0xE7, 0xAB));
  EXPECT_FALSE(style.detailAllowed);
  EXPECT_TRUE(parseLandmarkStyle(json(R"({"id": "r", "template": "rank"})")).detailAllowed);
  EXPECT_TRUE(parseLandmarkStyle(json(R"({"id": "b", "template": "brand", "detail_allowed": true})")).detailAllowed);
  const LandmarkStyle plain = parseLandmarkStyle(json(R"({"id": "p", "template": null})"));
  EXPECT_EQ(plain.templateName, QStringLiteral("plain"));
  EXPECT_EQ(plain.background.alpha(), 0);
  // detail_allowed is stricter than the policy's flags: the text "yes" throws instead of counting
  // as false.
  for (const char* text : {R"({})", R"({"id": 1})", R"({"id": "x", "template": 2})",
                           R"({"id": "x", "detail_allowed": "yes"})", R"({"id": "x", "names": {"en": 1}})"}) {
    EXPECT_THROW(parseLandmarkStyle(json(text)), FormatError) << text;
  }
  EXPECT_EQ(fallbackLandmarkStyle().id, QStringLiteral("fallback"));
  EXPECT_TRUE(fallbackLandmarkStyle().detailAllowed);
}

}  // namespace
}  // namespace zota
