/*
 * Checks the update rules: product and dotted versions, the timing policy read from JSON, download
 * links, and the choice of policy and release entries. Tables of inputs go through one rule at a
 * time, and the input is streamed into the failure message so that a failing row names itself. The
 * timing test builds its JSON with policyEntry and validTiming, then spoils single values, so a
 * refusal can be traced to the value that was changed.
 */
#include "app/base/update_rules.h"

#include "app/base/errors.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

TEST(UpdateRulesTest, ProductVersionsParseAndFormat) {
  EXPECT_EQ(parseProductVersion(QStringLiteral("1.2.5")), (ProductVersion{1, 2, 5, 0}));
  EXPECT_EQ(parseProductVersion(QStringLiteral("1.2.5.0")), (ProductVersion{1, 2, 5, 0}));
  EXPECT_EQ(parseProductVersion(QStringLiteral("9999.0.10.9999")), (ProductVersion{9999, 0, 10, 9999}));
  EXPECT_EQ(formatProductVersion(parseProductVersion(QStringLiteral("1.2.5.0"))), QStringLiteral("1.2.5"));
  EXPECT_EQ(formatProductVersion(parseProductVersion(QStringLiteral("1.2.5.1"))), QStringLiteral("1.2.5.1"));
  // Refused rather than repaired: a leading zero, too few or too many parts, a part above 9999,
  // outer whitespace, a suffix, a sign and an empty part. The last text ends in a non-ASCII digit,
  // which Unicode-aware digit tests such as QChar::isDigit would accept.
  for (const char* refused : {"1.02.5", "1.2", "1.2.5.6.7", "10000.0.0", " 1.2.5", "1.2.5 ", "1.2.5-beta", "+1.2.5",
                              "1.2.5\n", "1..5", "", "1.2.٣"}) {
    try {
      parseProductVersion(QString::fromUtf8(refused));
      // Reached only when the parse returns, so accepting a bad text fails the test instead of
      // passing silently.
      ADD_FAILURE() << refused;
    } catch (const FormatError& error) {
      EXPECT_EQ(error.text(), QStringLiteral("Invalid product version")) << refused;
    }
  }
}

TEST(UpdateRulesTest, ProductVersionOrder) {
  const char* ascending[] = {"0.0.0", "1.2.5", "1.2.5.1", "1.2.6", "1.10.0", "2.0.0"};
  for (std::size_t i = 0; i < std::size(ascending); ++i) {
    for (std::size_t j = 0; j < std::size(ascending); ++j) {
      // Every pair is compared both ways and with itself. For i = 1 and j = 2 the result must be
      // exactly -1, and for the swapped pair exactly 1, not just some negative or positive number.
      const int expected = i < j ? -1 : (i > j ? 1 : 0);
      EXPECT_EQ(compareProductVersions(parseProductVersion(QString::fromUtf8(ascending[i])),
                                       parseProductVersion(QString::fromUtf8(ascending[j]))),
                expected)
          << ascending[i] << " vs " << ascending[j];
    }
  }
}

TEST(UpdateRulesTest, DottedVersions) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  };
  // Unlike product versions, these may have one or two parts and leading zeros. Missing parts
  // count as 0, so "10" equals "10.0.0", and parts compare as numbers, so "10.0.9" is below
  // "10.0.10" and "010.1" equals "10.1".
  const Case cases[] = {
      {"10", "10.0.0", 0},   {"10.0.22631", "10.0", 1}, {"10.0", "10.0.22631", -1},
      {"6.3", "10.0", -1},   {"10.0.9", "10.0.10", -1}, {"010.1", "10.1", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compareDottedVersions(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), c.expected) << c.a << " vs " << c.b;
  }
  // The twenty-digit number exceeds the largest unsigned 64-bit value, so it must be refused and
  // not wrapped to a smaller version.
  for (const char* refused : {"10.", ".1", "10..0", "10.a", "-1", " 10", "", "99999999999999999999"}) {
    EXPECT_THROW(compareDottedVersions(QString::fromUtf8(refused), QStringLiteral("10")), FormatError) << refused;
  }
}

TEST(UpdateRulesTest, InstalledVersionAndBuild) {
  // These are the build's own numbers, so a change of version or build number has to be repeated
  // here.
  EXPECT_EQ(installedProductVersion(), QStringLiteral("1.2.5"));
  EXPECT_EQ(installedBuildNumber(QStringLiteral("anything")), 2026102701);
}

// By default only the startup trigger is given. Both parts are taken by value, so a test can pass
// a spoiled timing or a wrong JSON type and keep its own copy.
Json policyEntry(Json timing, Json triggers = Json::object({{"startup", true}})) {
  return Json{{"platform", "windows"}, {"channel", "website"}, {"timing", std::move(timing)}, {"triggers", std::move(triggers)}};
}

// Returns a new object at each call for tests to alter. policy_valid_seconds equals cache_seconds
// here, which shows that equality still passes the validity comparison.
Json validTiming() {
  return Json{{"cache_seconds", 600},  {"retry_seconds", 60},          {"defer_seconds", 3600},
              {"repeat_seconds", 7200}, {"policy_valid_seconds", 600}, {"event_debounce_seconds", 5}};
}

TEST(UpdateRulesTest, TimingParse) {
  const UpdateTimingPolicy timing = parseUpdateTiming(policyEntry(validTiming(), {{"startup", true}, {"resume", false}}));
  EXPECT_EQ(timing.cacheSeconds, 600);
  EXPECT_EQ(timing.policyValidSeconds, 600);
  EXPECT_TRUE(isTriggerEnabled(timing, UpdateTrigger::startup));
  EXPECT_FALSE(isTriggerEnabled(timing, UpdateTrigger::resume));
  EXPECT_FALSE(isTriggerEnabled(timing, UpdateTrigger::navigation));  // missing key

  struct Case {
    const char* key;
    Json value;
  };
  // cache_seconds, retry_seconds and event_debounce_seconds are tried both too low and too high,
  // defer_seconds too low and repeat_seconds too high. The remaining rows have a wrong JSON type:
  // 600.0 is refused although its value equals the accepted integer 600.
  const Case refused[] = {
      {"cache_seconds", 59},          {"cache_seconds", 86401},         {"retry_seconds", 3601},
      {"retry_seconds", 29},          {"defer_seconds", 299},           {"repeat_seconds", 604801},
      {"event_debounce_seconds", 0},  {"event_debounce_seconds", 61},   {"cache_seconds", 600.0},
      {"retry_seconds", "60"},        {"policy_valid_seconds", nullptr}, {"defer_seconds", true},
  };
  for (const Case& c : refused) {
    // Starts from valid values for each row; a shared object would keep the previous row's bad
    // value and hide a row that is wrongly accepted.
    Json timingValues = validTiming();
    timingValues[c.key] = c.value;
    try {
      parseUpdateTiming(policyEntry(timingValues));
      ADD_FAILURE() << c.key << " = " << c.value.dump();
    } catch (const FormatError& error) {
      // The text matters as well as the type: both checks raise FormatError, and only the message
      // tells a range or type failure from a validity failure.
      EXPECT_EQ(error.text(), QStringLiteral("Invalid update timing")) << c.key << " = " << c.value.dump();
    }
  }
  Json missing = validTiming();
  // A missing number is an error; it is not filled in from defaultUpdateTiming.
  missing.erase("repeat_seconds");
  EXPECT_THROW(parseUpdateTiming(policyEntry(missing)), FormatError);

  Json shortValidity = validTiming();
  // The message shows that 300 passes the range check and fails only the validity comparison, with
  // cache_seconds still at 600.
  shortValidity["policy_valid_seconds"] = 300;
  try {
    parseUpdateTiming(policyEntry(shortValidity));
    ADD_FAILURE();
  } catch (const FormatError& error) {
    EXPECT_EQ(error.text(), QStringLiteral("Invalid policy validity"));
  }
  // A range failure is reported before the validity comparison.
  shortValidity["event_debounce_seconds"] = 0;
  // The inner catch checks the message and throws again, because EXPECT_THROW needs the exception
  // to leave the block. Both faults are present at once, so the message reveals which check ran
  // first.
  EXPECT_THROW(
      {
        try {
          parseUpdateTiming(policyEntry(shortValidity));
        } catch (const FormatError& error) {
          EXPECT_EQ(error.text(), QStringLiteral("Invalid update timing"));
          throw;
        }
      },
      FormatError);

  EXPECT_THROW(parseUpdateTiming(policyEntry(Json::array())), FormatError);
  // A trigger must be a real boolean, so 1 is refused, and the triggers object itself must be
  // present. Only a single missing key inside it is tolerated and reads as disabled.
  EXPECT_THROW(parseUpdateTiming(policyEntry(validTiming(), {{"startup", 1}})), FormatError);
  EXPECT_THROW(parseUpdateTiming(policyEntry(validTiming(), Json::array())), FormatError);
  Json noTriggers = policyEntry(validTiming());
  noTriggers.erase("triggers");
  EXPECT_THROW(parseUpdateTiming(noTriggers), FormatError);
}

TEST(UpdateRulesTest, DefaultTimingEnablesAllButNavigation) {
  const UpdateTimingPolicy timing = defaultUpdateTiming();
  EXPECT_EQ(timing.cacheSeconds, 21600);
  EXPECT_EQ(timing.retrySeconds, 300);
  EXPECT_EQ(timing.deferSeconds, 86400);
  EXPECT_EQ(timing.repeatSeconds, 86400);
  EXPECT_EQ(timing.policyValidSeconds, 86400);
  EXPECT_EQ(timing.eventDebounceSeconds, 5);
  // A trigger added to the enum is not covered until it is listed here.
  for (UpdateTrigger trigger : {UpdateTrigger::startup, UpdateTrigger::resume, UpdateTrigger::login, UpdateTrigger::periodic,
                                UpdateTrigger::remoteEvent}) {
    EXPECT_TRUE(isTriggerEnabled(timing, trigger)) << updateTriggerKey(trigger).toStdString();
  }
  EXPECT_FALSE(isTriggerEnabled(timing, UpdateTrigger::navigation));
  EXPECT_EQ(updateTriggerKey(UpdateTrigger::remoteEvent), QStringLiteral("remote_event"));
}

TEST(UpdateRulesTest, DownloadLinks) {
  // The host is passed in, so the table does not depend on the host a default-constructed rule
  // uses; that one is checked after the loop.
  const DownloadUrlRule rule(QStringLiteral("updates.example.com"));
  struct Case {
    const char* link;
    AppUpdatePlatform platform;
    bool allowed;
  };
  using P = AppUpdatePlatform;
  // Host and extension ignore letter case, but the /downloads/ folder does not. A written :443 is
  // refused although it is the https default, which is stricter than an origin comparison. The
  // file must lie directly in the folder, and its name may not begin with a dot or a dash. The ios
  // and unsupported rows show that those platforms put no demand on the extension.
  const Case cases[] = {
      {"https://updates.example.com/downloads/ZOTA.QX-1.2.6.exe", P::windows, true},
      {"https://updates.example.com/downloads/setup.EXE", P::windows, true},
      {"https://UPDATES.example.com/downloads/setup.exe", P::windows, true},
      {"https://updates.example.com/downloads/setup.msi", P::windows, false},
      {"https://updates.example.com/downloads/win/setup.exe", P::windows, false},
      {"https://updates.example.com/downloads/.setup.exe", P::windows, false},
      {"https://updates.example.com/downloads/-setup.exe", P::windows, false},
      {"https://updates.example.com/downloads/", P::windows, false},
      {"https://updates.example.com:443/downloads/setup.exe", P::windows, false},
      {"https://updates.example.com/downloads/setup.exe?x=1", P::windows, false},
      {"https://updates.example.com/downloads/setup.exe#x", P::windows, false},
      {"https://u@updates.example.com/downloads/setup.exe", P::windows, false},
      {"http://updates.example.com/downloads/setup.exe", P::windows, false},
      {"https://other.example.com/downloads/setup.exe", P::windows, false},
      {"https://updates.example.com/Downloads/setup.exe", P::windows, false},
      {"https://updates.example.com/downloads/a%20b.exe", P::windows, false},
      {"https://updates.example.com/downloads/app.dmg", P::macos, true},
      {"https://updates.example.com/downloads/app.zip", P::macos, true},
      {"https://updates.example.com/downloads/app.exe", P::macos, false},
      {"https://updates.example.com/downloads/app.apk", P::android, true},
      {"https://updates.example.com/downloads/app.anything", P::ios, true},
      {"https://updates.example.com/downloads/app", P::unsupported, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rule.allows(QUrl(QString::fromUtf8(c.link)), c.platform), c.allowed) << c.link;
  }
  EXPECT_TRUE(DownloadUrlRule().allows(QUrl(QStringLiteral("https://updates.zotaqx.com/downloads/setup.exe")),
                                       AppUpdatePlatform::windows));
}

TEST(UpdateRulesTest, PolicySelection) {
  EXPECT_TRUE(policyEntryApplies(Json{{"platform", "windows"}, {"channel", "website"}}, AppUpdatePlatform::windows));
  EXPECT_FALSE(policyEntryApplies(Json{{"platform", "windows"}, {"channel", "store"}}, AppUpdatePlatform::windows));
  EXPECT_FALSE(policyEntryApplies(Json{{"platform", "macos"}, {"channel", "website"}}, AppUpdatePlatform::windows));
  // An entry without a platform simply does not apply; it raises no error.
  EXPECT_FALSE(policyEntryApplies(Json{{"channel", "website"}}, AppUpdatePlatform::windows));
  EXPECT_TRUE(isEntryTarget(Json{{"id", "r2"}}, Json{{"target_id", "r2"}}));
  EXPECT_FALSE(isEntryTarget(Json{{"id", "r2"}}, Json{{"target_id", "r3"}}));
  // The number 2 and the text "2" do not match: ids are not converted between JSON types.
  EXPECT_FALSE(isEntryTarget(Json{{"id", 2}}, Json{{"target_id", "2"}}));
  // The limit counts characters, not bytes: 200 of these take 600 bytes in UTF-8 and still pass,
  // while 201 single-byte letters do not.
  EXPECT_FALSE(isReleaseNoteTooLong(QString(200, u'字')));
  EXPECT_TRUE(isReleaseNoteTooLong(QString(201, u'a')));
  UpdateOffer offer;
  offer.version = QStringLiteral("1.2.6");
  offer.buildNumber = 2026110101;
  // The build number is part of the key, so two builds of the same version give different keys.
  EXPECT_EQ(offerKey(offer), QStringLiteral("1.2.6+2026110101"));
}

}  // namespace
}  // namespace zota
