// The update policy and the fallback manifest: the evaluation's rules in their order, the manifest's,
// the cache's age and clock rules, and the fetches against FakeUpdatePolicyService and FakeUpdateSite on
// 127.0.0.N:443, hostile answers included.
#include "app/settings/update_policy_client.h"

#include "app/base/errors.h"
#include "app/base/iso_time.h"
#include "app/net/http_error.h"
#include "app/settings/update_test_support.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

using namespace std::chrono_literals;
using namespace update_testing;
using zota::testing::runTask;

// Runs the client against the local fakes, with the clock, rollout bucket and system version under
// the test's control. All clients of one test share `preferences`, so a policy or bucket stored
// through one is found by the next, while each new client starts with default timing and revision
// 0.
class UpdatePolicyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so no test sees the null `peers` this
    // path leaves behind.
    if (!FakeHttpsServer::canListenOnPrivilegedPorts()) GTEST_SKIP() << "needs port 443";
    peers = std::make_unique<UpdatePeers>();
  }

  // Each call builds an independent client over the shared store and clock. Making a second client
  // is how a test gets rid of an adopted revision without losing what was stored.
  std::unique_ptr<UpdatePolicyClient> client(std::optional<QString> systemVersion = QStringLiteral("10.0.22631")) {
    UpdatePolicyClient::Options options = peers->clientOptions(&clock);
    // The coroutine reads its captures through the closure, not from its own frame, so the client
    // that holds this function has to outlive the task. Every run is counted, which lets a test
    // prove that the system was not asked.
    options.systemVersion = [this, systemVersion]() -> QCoro::Task<std::optional<QString>> {
      ++systemVersionReads;
      co_return systemVersion;
    };
    // Reads the member at the time of the draw, so changing `bucket` after the client was built
    // still takes effect.
    options.drawRolloutBucket = [this] { return bucket; };
    return std::make_unique<UpdatePolicyClient>(preferences, std::move(options));
  }

  // "offer", "offer mandatory", "offer until <deadline>", "none" or the error's text.
  QString evaluate(const Json& document, std::optional<QString> systemVersion = QStringLiteral("10.0.22631")) {
    // A fresh client per call keeps an adopted revision out of the comparison. The rollout bucket
    // does carry over, because it lives in `preferences`: once 42 is stored, later calls in the
    // same test use it.
    auto made = client(systemVersion);
    try {
      const UpdatePolicyEvaluation evaluation =
          runTask(made->evaluateUpdatePolicy(document, AppUpdatePlatform::windows, runningBuild, clock.now()));
      lastEvaluation = evaluation;
      if (!evaluation.offer) return QStringLiteral("none");
      // Tested before the deadline, so an offer that is already mandatory is reported as such
      // whether or not it also has a deadline.
      if (evaluation.offer->isMandatory) return QStringLiteral("offer mandatory");
      // Says only that a deadline exists. Its value is checked in
      // TheOfferCarriesTheReleaseAndItsTimes.
      if (evaluation.offer->mandatoryFrom) return QStringLiteral("offer with deadline");
      return QStringLiteral("offer");
    } catch (const Error& error) {
      // Refusals come back as text, so a table can list offers and errors in one column. An
      // exception that is not an Error passes through and fails the test.
      return error.text();
    }
  }

  // Takes the client from the caller, unlike evaluate(), because adoption matters here: successive
  // fetches through one client build on the revision and timing it took over before. An offer is
  // shown with its key, such as "offer 1.2.6+2026120101".
  QString fetch(UpdatePolicyClient& made) {
    try {
      const std::optional<UpdateOffer> offer = runTask(made.fetchUpdatePolicy(runningBuild, AppUpdatePlatform::windows));
      return offer ? QStringLiteral("offer ") + offerKey(*offer) : QStringLiteral("none");
    } catch (const Error& error) {
      return error.text();
    }
  }

  // Returns a copy, so edits to it do not change what the fake service answers. A test that wants
  // to change the answer edits peers->policy.policy() in place or calls setPolicy().
  Json demo() const { return peers->policy.policy(); }

  // Must stay above `preferences`: members are built in declaration order and destroyed in
  // reverse, so the directory exists before the store gets its path and is removed only after the
  // store is gone.
  QTemporaryDir folder;
  PreferencesStore preferences{folder.filePath(QStringLiteral("preferences.json"))};
  // One hour past the demo policy's time, so the receipt time and the document's own time differ
  // and a mix-up of the two shows.
  FakeClock clock{demoPolicyTime() + 1h};
  // A client is in the rollout when its bucket is below the percentage: 42 is in at 43 percent and
  // out at 42.
  int bucket = 42;
  int systemVersionReads = 0;
  // A pointer because the fakes may only be created after SetUp has checked that port 443 can be
  // used.
  std::unique_ptr<UpdatePeers> peers;
  UpdatePolicyEvaluation lastEvaluation;
};

// Each row breaks or bends one rule of an otherwise acceptable policy and names the outcome. Rows
// that end in "none" also show where evaluation stops, since a later rule would have given an
// error or an offer.
TEST_F(UpdatePolicyTest, EvaluationFollowsItsRulesInOrder) {
  using Edit = std::function<void(Json&)>;
  // Hours count from demoPolicyTime(), which is one hour behind the fixture's clock. A deadline
  // keeps its distance from the document's time but starts at the receipt, so later(2) lies two
  // hours after the clock and later(-1) one hour before it.
  const auto later = [](int hours) {
    return formatIsoInstant(demoPolicyTime() + std::chrono::hours(hours), 0).toStdString();
  };
  const struct {
    const char* name;
    Edit edit;
    QString expected;
  } cases[] = {
      {"the demo policy", [](Json&) {}, "offer"},
      {"schema 1", [](Json& p) { p["schema_version"] = 1; }, "Unknown update protocol"},
      {"revision -1", [](Json& p) { p["revision"] = -1; }, "Unknown update protocol"},
      {"revision 3.0", [](Json& p) { p["revision"] = 3.0; }, "Unknown update protocol"},
      {"duplicate policy", [](Json& p) { p["policies"].push_back(demoEntry(p)); }, "Duplicate policy"},
      {"another channel only", [](Json& p) { demoEntry(p)["channel"] = "store"; }, "none"},
      {"no target", [](Json& p) { demoEntry(p)["target_id"] = "nothing"; }, "Missing update target"},
      {"two targets", [](Json& p) { p["releases"].push_back(demoRelease(p)); }, "Missing update target"},
      {"another bundle", [](Json& p) { demoRelease(p)["bundle_id"] = "cn.other"; }, "none"},
      {"bad native version", [](Json& p) { demoRelease(p)["native_version"] = "1.2"; }, "Invalid product version"},
      {"build 0", [](Json& p) { demoRelease(p)["build_number"] = 0; }, "Invalid build"},
      {"equal version and build",
       [](Json& p) {
         // The version is compared first and the build only breaks a tie. With 1.2.5 running,
         // 1.2.5 with the same build is not newer, 1.2.5 with the next build is, and 1.2.4 stays
         // older however high its build.
         demoRelease(p)["version"] = "1.2.5";
         demoRelease(p)["build_number"] = runningBuild;
       },
       "none"},
      {"equal version, next build",
       [](Json& p) {
         demoRelease(p)["version"] = "1.2.5";
         demoRelease(p)["build_number"] = runningBuild + 1;
       },
       "offer"},
      {"older version, higher build", [](Json& p) { demoRelease(p)["version"] = "1.2.4"; }, "none"},
      // Past the newer test nothing of a release that is not newer is read.
      {"not newer, broken link",
       [](Json& p) {
         demoRelease(p)["version"] = "1.2.4";
         demoRelease(p)["download_url"] = "http://elsewhere/x.exe";
       },
       "none"},
      {"minimum_os higher", [](Json& p) { demoRelease(p)["minimum_os"] = "10.0.30000"; }, "none"},
      {"minimum_os equal", [](Json& p) { demoRelease(p)["minimum_os"] = "10.0.22631"; }, "offer"},
      {"minimum_os null", [](Json& p) { demoRelease(p)["minimum_os"] = nullptr; }, "offer"},
      {"minimum_os absent", [](Json& p) { demoRelease(p).erase("minimum_os"); }, "offer"},
      {"rollout 0, supported build", [](Json& p) { demoEntry(p)["rollout_percent"] = 0; }, "none"},
      {"rollout 43 with bucket 42", [](Json& p) { demoEntry(p)["rollout_percent"] = 43; }, "offer"},
      {"rollout 42 with bucket 42", [](Json& p) { demoEntry(p)["rollout_percent"] = 42; }, "none"},
      {"rollout 0, unsupported build",
       [](Json& p) {
         // The support floor beats the rollout. With 0 percent no bucket qualifies, yet a running
         // build one short of the minimum still gets the offer, and as a mandatory one.
         demoEntry(p)["rollout_percent"] = 0;
         demoEntry(p)["minimum_supported_build"] = runningBuild + 1;
       },
       "offer mandatory"},
      {"unsupported version",
       [](Json& p) { demoEntry(p)["minimum_supported_version"] = "1.2.6"; }, "offer mandatory"},
      {"mandatory_after passed",
       [later](Json& p) {
         // An unsupported build is forced at once when no deadline is given or, as here, when the
         // deadline has passed. The next row moves it ahead, and the same build gets an offer that
         // is not mandatory yet.
         demoEntry(p)["minimum_supported_build"] = runningBuild + 1;
         demoEntry(p)["mandatory_after"] = later(-1);
       },
       "offer mandatory"},
      {"mandatory_after ahead",
       [later](Json& p) {
         demoEntry(p)["minimum_supported_build"] = runningBuild + 1;
         demoEntry(p)["mandatory_after"] = later(2);
       },
       "offer with deadline"},
      {"mandatory_after without zone",
       [](Json& p) {
         demoEntry(p)["minimum_supported_build"] = runningBuild + 1;
         // Has neither "Z" nor an offset, so it names no fixed instant. It is refused and not read
         // as local time, which would give each machine another deadline.
         demoEntry(p)["mandatory_after"] = "2026-12-02T08:00:00";
       },
       "Policy time must be UTC"},
      {"generated_at without zone", [](Json& p) { p["generated_at"] = "2026-12-01T08:00:00"; },
       "Policy time must be UTC"},
      {"generated_at not a time", [](Json& p) { p["generated_at"] = "yesterday"; }, "Invalid ISO 8601 date-time"},
      {"download link with a port",
       [this](Json& p) { demoRelease(p)["download_url"] = "https://" + peers->host.toStdString() + ":443/downloads/a.exe"; },
       "Untrusted update URL"},
      {"download link msi",
       [this](Json& p) { demoRelease(p)["download_url"] = "https://" + peers->host.toStdString() + "/downloads/a.msi"; },
       "Untrusted update URL"},
      {"8 notes", [](Json& p) { demoRelease(p)["release_notes"] = Json(std::vector<std::string>(8, "n")); }, "offer"},
      {"9 notes", [](Json& p) { demoRelease(p)["release_notes"] = Json(std::vector<std::string>(9, "n")); },
       "Invalid release notes"},
      {"a 200-character note",
       [](Json& p) { demoRelease(p)["release_notes_en"] = Json::array({std::string(200, 'a')}); }, "offer"},
      {"a 201-character note",
       [](Json& p) { demoRelease(p)["release_notes_en"] = Json::array({std::string(201, 'a')}); },
       "Invalid release notes"},
  };
  for (const auto& c : cases) {
    // A new copy per row, so that edits do not pile up and rows can be added or moved freely.
    Json document = demo();
    c.edit(document);
    const QString outcome = evaluate(document);
    // An ISO reader's own text is not fixed here; any refusal other than the UTC rule will do.
    if (c.expected == u"Invalid ISO 8601 date-time")
      EXPECT_NE(outcome.left(5), QStringLiteral("offer")) << c.name;
    else
      EXPECT_EQ(outcome, c.expected) << c.name;
  }
}

// Uses a receipt time that differs from both the clock and the document's time, so each resulting
// time can be traced to the one it was measured from.
TEST_F(UpdatePolicyTest, TheOfferCarriesTheReleaseAndItsTimes) {
  Json document = demo();
  demoEntry(document)["minimum_supported_build"] = runningBuild + 1;
  demoEntry(document)["mandatory_after"] = formatIsoInstant(demoPolicyTime() + 48h, 0).toStdString();
  demoEntry(document)["mandatory_reason"] = "安全修复";
  // 43200 seconds are 12 hours, which is the distance of `validUntil` from the receipt below.
  demoEntry(document)["timing"]["policy_valid_seconds"] = 43200;
  // Ten minutes before the clock. A validity or deadline measured from clock.now() would come out
  // ten minutes late and fail the comparisons.
  const Instant received = clock.now() - 10min;
  auto made = client();
  const UpdatePolicyEvaluation evaluation =
      runTask(made->evaluateUpdatePolicy(document, AppUpdatePlatform::windows, runningBuild, received));
  ASSERT_TRUE(evaluation.offer);
  const UpdateOffer& offer = *evaluation.offer;
  EXPECT_EQ(offerKey(offer), QStringLiteral("1.2.6+2026120101"));
  // The running build is below the minimum, but the deadline is still ahead, so the offer only
  // announces when it becomes mandatory.
  EXPECT_FALSE(offer.isMandatory);
  // The deadline keeps its distance from the document's own time, measured from the receipt.
  EXPECT_EQ(offer.mandatoryFrom, received + 48h);
  EXPECT_EQ(offer.validUntil, received + 12h);
  EXPECT_EQ(offer.mandatoryReasonChinese, QStringLiteral("安全修复"));
  EXPECT_EQ(offer.releaseNotes.size(), 3);
  EXPECT_EQ(offer.downloadUrl.host(), peers->host);
  EXPECT_EQ(evaluation.revision, 3);
  EXPECT_EQ(evaluation.timing.policyValidSeconds, 43200);
}

TEST_F(UpdatePolicyTest, TheSystemVersionIsAskedOnlyForAMinimumOs) {
  Json document = demo();
  // The system version is unknown here, yet the offer stands, because the demo release names no
  // minimum and the reader is never run.
  EXPECT_EQ(evaluate(document, std::nullopt), QStringLiteral("offer"));
  EXPECT_EQ(systemVersionReads, 0);
  demoRelease(document)["minimum_os"] = "10.0.22631";
  EXPECT_EQ(evaluate(document, QStringLiteral("10.0.19045")), QStringLiteral("none"));
  // When a minimum is named, an unknown system version counts as not meeting it, just like the
  // lower 10.0.19045 above.
  EXPECT_EQ(evaluate(document, std::nullopt), QStringLiteral("none"));
  EXPECT_EQ(systemVersionReads, 2);
}

TEST_F(UpdatePolicyTest, TheRolloutBucketIsDrawnOnceAndAStrayValueCountsAsAbsent) {
  Json document = demo();
  // At 50 percent the outcome tells which bucket was used: 42 gives an offer and 99 gives none.
  demoEntry(document)["rollout_percent"] = 50;
  bucket = 42;
  EXPECT_EQ(evaluate(document), QStringLiteral("offer"));
  EXPECT_EQ(preferences.readInt(QStringLiteral("app_update.rollout_bucket")), 42);
  bucket = 99;  // a stored bucket is kept
  EXPECT_EQ(evaluate(document), QStringLiteral("offer"));
  EXPECT_EQ(preferences.readInt(QStringLiteral("app_update.rollout_bucket")), 42);
  // Two kinds of unusable value: an integer just past the range, and a text that would be a fine
  // bucket as a number. Had "7" been accepted, the outcome would be an offer. The element type is
  // spelled out because two lambdas have different types and a braced list needs one.
  for (const auto& stray : {std::function<QCoro::Task<void>()>([this] {
                              return preferences.setInt(QStringLiteral("app_update.rollout_bucket"), 100);
                            }),
                            std::function<QCoro::Task<void>()>([this] {
                              return preferences.setText(QStringLiteral("app_update.rollout_bucket"), "7");
                            })}) {
    // Overwrites the stored bucket, which on the second pass is the 99 drawn in the first, so each
    // stray value is tested on its own.
    runTask(stray());
    EXPECT_EQ(evaluate(document), QStringLiteral("none"));  // drawn again: 99
    EXPECT_EQ(preferences.readInt(QStringLiteral("app_update.rollout_bucket")), 99);
  }
}

// Calls parseUpdateManifest() directly, without a client or a request. The fakes only supply the
// host that download links must name.
TEST_F(UpdatePolicyTest, ManifestRules) {
  const QString host = peers->host;
  const auto link = [&host](const char* file) { return "https://" + host.toStdString() + "/downloads/" + file; };
  // Builds a new manifest per call. The spaces around the version and the note are deliberate: the
  // expected "1.2.6+2026120101 修复" holds only if both are trimmed.
  const auto manifest = [&] {
    return Json{{"schema_version", 1},
                {"version", " 1.2.6 "},
                {"build_number", 2026120101},
                {"release_notes", Json::array({" 修复 "})},
                {"platforms", {{"windows", {{"download_url", link("a.exe")}}}}}};
  };
  using Edit = std::function<void(Json&)>;
  const struct {
    const char* name;
    Edit edit;
    QString expected;
  } cases[] = {
      {"the manifest", [](Json&) {}, "1.2.6+2026120101 修复"},
      {"schema 2", [](Json& m) { m["schema_version"] = 2; }, "版本清单协议不受支持。"},
      {"no windows entry", [](Json& m) { m["platforms"].erase("windows"); }, "版本清单包含无效的平台发布信息。"},
      {"windows entry a text", [](Json& m) { m["platforms"]["windows"] = "a.exe"; }, "版本清单包含无效的平台发布信息。"},
      {"blank version", [](Json& m) { m["version"] = "  "; }, "版本清单包含无效的发布信息。"},
      {"64 characters", [](Json& m) { m["version"] = std::string(64, '1'); }, QString(64, u'1') + "+2026120101 修复"},
      {"65 characters", [](Json& m) { m["version"] = std::string(65, '1'); }, "版本清单包含无效的发布信息。"},
      {"build 0", [](Json& m) { m["build_number"] = 0; }, "版本清单包含无效的发布信息。"},
      {"the entry's version first", [](Json& m) { m["platforms"]["windows"]["version"] = "1.3.0"; },
       "1.3.0+2026120101 修复"},
      {"the entry's notes first", [](Json& m) { m["platforms"]["windows"]["release_notes"] = Json::array({"条目"}); },
       "1.2.6+2026120101 条目"},
      {"link at the root only",
       [&](Json& m) {
         // Version and notes may come from the root when the platform entry has none, but the link
         // may not: a valid link at the root does not help an entry without one.
         m["download_url"] = link("a.exe");
         m["platforms"]["windows"].erase("download_url");
       },
       "官网下载地址无效。"},
      {"link elsewhere", [](Json& m) { m["platforms"]["windows"]["download_url"] = "https://evil.example/downloads/a.exe"; },
       "官网下载地址无效。"},
      {"no notes", [](Json& m) { m.erase("release_notes"); }, "版本说明无效。"},
      {"9 notes", [](Json& m) { m["release_notes"] = Json(std::vector<std::string>(9, "n")); }, "版本说明无效。"},
      {"a blank note", [](Json& m) { m["release_notes"] = Json::array({" "}); }, "版本说明无效。"},
  };
  for (const auto& c : cases) {
    Json document = manifest();
    c.edit(document);
    QString outcome;
    try {
      const UpdateOffer offer = parseUpdateManifest(document, AppUpdatePlatform::windows, host);
      outcome = offerKey(offer) + u' ' + offer.releaseNotes.join(u'|');
      EXPECT_FALSE(offer.isMandatory);
      EXPECT_FALSE(offer.validUntil);
    } catch (const FormatError& error) {
      outcome = error.text();
    }
    EXPECT_EQ(outcome, c.expected) << c.name;
  }
  // The manifest has an entry for windows only, so asking for another platform is an error and not
  // "no offer".
  EXPECT_THROW(parseUpdateManifest(manifest(), AppUpdatePlatform::ios, host), FormatError);
}

// Fetches once to fill the store, then reads it back at chosen times, each time through a new
// client.
TEST_F(UpdatePolicyTest, TheCacheHoldsForItsValidityAndNotAcrossAClockMovedBack) {
  auto fetching = client();
  ASSERT_EQ(fetch(*fetching), QStringLiteral("offer 1.2.6+2026120101"));
  const Instant received = clock.now();
  const auto cached = [&](Instant at) {
    clock.setNow(at);
    // A new client has revision 0, so a revision of 3 afterwards can only come from the stored
    // document, and 0 shows that a refused cache entry was not adopted.
    auto reader = client();
    const std::optional<UpdateOffer> offer = runTask(reader->readCachedUpdatePolicy(AppUpdatePlatform::windows, runningBuild));
    return std::make_pair(offer.has_value(), reader->revision());
  };
  // The demo policy is valid for 86400 seconds. An age of 86399 is accepted and an age of exactly
  // 86400 is not, so the end is exclusive.
  EXPECT_EQ(cached(received + 86399s), std::make_pair(true, qint64(3)));
  EXPECT_EQ(cached(received + 86400s), std::make_pair(false, qint64(0)));
  // A receipt that lies in the future means the clock was set back. The age can't be trusted then,
  // so even one second is enough to drop the entry.
  EXPECT_EQ(cached(received - 1s), std::make_pair(false, qint64(0)));
  // Valid JSON with a receive time of the wrong type and no policy. The read must yield no offer
  // instead of throwing.
  runTask(preferences.setText(QStringLiteral("app_update.policy.v2"), QStringLiteral("{\"received\": 5}")));
  EXPECT_EQ(cached(received), std::make_pair(false, qint64(0)));
}

TEST_F(UpdatePolicyTest, FetchAdoptsStoresAndRefusesAStaleRevision) {
  auto made = client();
  EXPECT_EQ(fetch(*made), QStringLiteral("offer 1.2.6+2026120101"));
  EXPECT_EQ(made->revision(), 3);
  // The stored text wraps the document: "policy" holds it as received and "received" the local
  // receipt time, from which its age is later counted.
  const Json stored = parseJson(preferences.readText(QStringLiteral("app_update.policy.v2"))->toUtf8());
  EXPECT_TRUE(jsonDeepEquals(stored.at("policy"), demo()));
  EXPECT_EQ(parseIsoInstantOrLocal(qStringOf(stored.at("received").get<std::string>())), clock.now());

  // Edits the served document in place, so the same client that adopted revision 3 is now answered
  // with revision 2.
  peers->policy.policy()["revision"] = 2;
  // Changes the timing as well, so the check for 21600 below proves that a refused document's
  // timing is not adopted either.
  demoEntry(peers->policy.policy())["timing"]["cache_seconds"] = 600;
  EXPECT_EQ(fetch(*made), QStringLiteral("Stale update policy"));
  EXPECT_EQ(made->revision(), 3);
  EXPECT_EQ(made->timing().cacheSeconds, 21600);
  // Nothing of the refused document was stored.
  EXPECT_EQ(parseJson(preferences.readText(QStringLiteral("app_update.policy.v2"))->toUtf8()).at("policy").at("revision"), 3);
}

// The blocks use separate clients, so each starts at revision 0. A queued answer is used for one
// request, after which the service serves its normal policy again.
TEST_F(UpdatePolicyTest, HostileAndMissingPolicies) {
  {
    auto made = client();
    peers->policy.queueAnswer(FakeUpdatePolicyService::policyPath,
                              FakeResponse::redirect(302, peers->server.url("/elsewhere").toEncoded()));
    EXPECT_EQ(fetch(*made), QStringLiteral("Update policy unavailable"));
    // The error alone would not show whether the redirect was followed. That its target got no
    // request does.
    EXPECT_EQ(peers->server.requestsTo(QStringLiteral("/elsewhere")).size(), 0);
  }
  {
    auto made = client();
    // One byte more than updatePolicyLimit, 262144.
    peers->policy.queueAnswer(FakeUpdatePolicyService::policyPath, FakeResponse::oversized(262145, "application/json"));
    EXPECT_EQ(fetch(*made), QStringLiteral("Policy too large"));
    // Well-formed JSON whose top level is an array, so it passes the parser and has to be refused
    // by the protocol check.
    peers->policy.queueAnswer(FakeUpdatePolicyService::policyPath, FakeResponse::json("[1, 2]"));
    EXPECT_EQ(fetch(*made), QStringLiteral("Unknown update protocol"));
    peers->policy.queueAnswer(FakeUpdatePolicyService::policyPath, FakeResponse(500));
    EXPECT_EQ(fetch(*made), QStringLiteral("Update policy unavailable"));
  }
  {
    // No policy for this client yet: the update site's manifest decides.
    auto made = client();
    peers->policy.queueAnswer(FakeUpdatePolicyService::policyPath, FakeResponse(404));
    EXPECT_EQ(fetch(*made), QStringLiteral("offer 1.2.6+2026120101"));
    EXPECT_EQ(peers->site.requestCount(), 1);
    EXPECT_EQ(peers->server.requestsTo(FakeUpdateSite::manifestPath).last().header("Accept"), "application/json");
    // Once a revision of 1 or more was adopted, a 404 is a failure.
    EXPECT_EQ(fetch(*made), QStringLiteral("offer 1.2.6+2026120101"));
    // The fetch before this one adopted revision 3, so the same 404 that led to the manifest above
    // is now a failure. The site's count stays at 1, which shows that the manifest was not asked
    // again.
    peers->policy.queueAnswer(FakeUpdatePolicyService::policyPath, FakeResponse(404));
    EXPECT_EQ(fetch(*made), QStringLiteral("Update policy unavailable"));
    EXPECT_EQ(peers->site.requestCount(), 1);
  }
}

TEST_F(UpdatePolicyTest, RevisionZeroWithoutAWindowsEntryAsksTheManifestButAnotherChannelDoesNot) {
  Json document = demo();
  document["revision"] = 0;
  // With revision 0 and its only entry moved to macos, the policy says nothing about windows, so
  // the manifest decides.
  demoEntry(document)["platform"] = "macos";
  peers->policy.setPolicy(document);
  auto made = client();
  EXPECT_EQ(fetch(*made), QStringLiteral("offer 1.2.6+2026120101"));
  EXPECT_EQ(peers->site.requestCount(), 1);

  demoEntry(document)["platform"] = "windows";
  // Now there is a windows entry, only for another channel. That counts as a policy for the
  // platform: the answer is "none" and the site's request count does not move.
  demoEntry(document)["channel"] = "store";
  peers->policy.setPolicy(document);
  auto other = client();
  EXPECT_EQ(fetch(*other), QStringLiteral("none"));
  EXPECT_EQ(peers->site.requestCount(), 1);
  EXPECT_EQ(other->timing(), defaultUpdateTiming());
}

TEST_F(UpdatePolicyTest, ManifestFetchRefusesLargeAnnouncementsAndOldBuilds) {
  Json document = demo();
  // Revision 0 without entries sends every fetch below on to the manifest, where the answers under
  // test are queued.
  document["revision"] = 0;
  document["policies"] = Json::array();
  peers->policy.setPolicy(document);
  {
    auto made = client();
    FakeResponse announced = FakeResponse::json("{}");
    // The body is just "{}", so only the announced length can cause the refusal: 70000 is above
    // updateManifestLimit, 65536.
    announced.declaredLength = 70000;
    peers->site.queueAnswer(announced);
    EXPECT_EQ(fetch(*made), QStringLiteral("版本清单暂不可用。"));
  }
  {
    auto made = client();
    peers->site.queueAnswer(FakeResponse::oversized(65537, "application/json"));
    // Chunked transfer announces no length, so the excess of one byte is noticed only while
    // reading. That is why this answer fails with the size text and the one queued before it with
    // "unavailable".
    FakeResponse unannounced = FakeResponse::chunked({QByteArray(65537, ' ')}, {}, "application/json");
    peers->site.queueAnswer(unannounced);
    EXPECT_EQ(fetch(*made), QStringLiteral("版本清单暂不可用。"));
    EXPECT_EQ(fetch(*made), QStringLiteral("版本清单超过大小限制。"));
  }
  {
    auto made = client();
    // The manifest still names version 1.2.6, but its build equals the running one, so there is no
    // offer.
    peers->site.manifest()["build_number"] = runningBuild;
    EXPECT_EQ(fetch(*made), QStringLiteral("none"));
  }
  {
    UpdatePolicyClient::Options options = peers->clientOptions(&clock);
    // Port 443 is the https default, but the rule forbids naming a port at all. The client can
    // still be built, and the fetch reports the bad address.
    options.manifestBaseUrl = QStringLiteral("https://") + peers->host + QStringLiteral(":443/updates");
    UpdatePolicyClient ported(preferences, std::move(options));
    EXPECT_EQ(fetch(ported), QStringLiteral("版本清单地址无效。"));
  }
}

// The build's own addresses: the manifest of UPDATE_BASE_URL's default is one the client trusts.
TEST(UpdatePolicyDefaultsTest, TheBuildsAddressesPassTheirRules) {
  // Does not use the fixture, so it runs even where port 443 is not available. Nothing is fetched:
  // empty options make the client take the build's own values, which are then compared.
  QTemporaryDir folder;
  PreferencesStore preferences(folder.filePath(QStringLiteral("preferences.json")));
  UpdatePolicyClient defaults(preferences, {});
  EXPECT_EQ(defaults.policyUrl(), QUrl(QStringLiteral("https://api.zotaqx.com/v1/public/app-updates")));
  EXPECT_EQ(defaults.updateSiteHost(), QStringLiteral("updates.zotaqx.com"));
  EXPECT_TRUE(defaults.isTrustedManifestUrl(defaults.manifestUrl())) << defaults.manifestUrl().toString().toStdString();
  EXPECT_EQ(defaults.timing(), defaultUpdateTiming());
  EXPECT_EQ(defaults.revision(), 0);
  defaults.close();
}

}  // namespace
}  // namespace zota
