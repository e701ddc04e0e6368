// New inbox mail entering the radar as pending placeholders.
#include "app/mail/radar/radar_candidates.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

const Instant kIntakeNow = Instant(std::chrono::seconds(1'790'000'000));

MailMessageSummary listedMail(qint64 uid, std::optional<qint64> validity = 7) {
  MailMessageSummary summary;
  summary.uid = uid;
  summary.uidValidity = validity;
  summary.subject = QStringLiteral("Mail %1").arg(uid);
  summary.date = kIntakeNow - std::chrono::hours(uid);
  return summary;
}

TEST(RadarIntakeTest, PendingPlaceholdersForNewMailOnly) {
  const QString account = QStringLiteral("bob@school.example");
  EXPECT_FALSE(withPendingRadarItems({}, {}, account, u"zh-Hans", kIntakeNow));
  EXPECT_FALSE(withPendingRadarItems({}, {listedMail(1, std::nullopt)}, account, u"zh-Hans", kIntakeNow));

  // The same new mail listed twice gives one item; a mail without UID validity none.
  const auto first = withPendingRadarItems({}, {listedMail(2), listedMail(2), listedMail(3, std::nullopt), listedMail(1)},
                                           account, u"en", kIntakeNow);
  ASSERT_TRUE(first);
  ASSERT_EQ(first->size(), 2);
  EXPECT_EQ((*first)[0].key, mailItemKey(MailFolder::inbox, 7, 1));  // newer first
  EXPECT_EQ((*first)[1].key, mailItemKey(MailFolder::inbox, 7, 2));
  for (const MailRadarItem& item : *first) {
    EXPECT_TRUE(item.analysisPending);
    EXPECT_EQ(item.analysisLanguageTag, "en");
    EXPECT_EQ(item.analysisRequestId, radarAnalysisRequestId(MailFolder::inbox, 7, u"en", item.uid, account));
  }

  // Listing again adds nothing; a further mail keeps the items held.
  EXPECT_FALSE(withPendingRadarItems(*first, {listedMail(1), listedMail(2)}, account, u"en", kIntakeNow));
  const auto second = withPendingRadarItems(*first, {listedMail(4), listedMail(1)}, account, u"en", kIntakeNow);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->size(), 3);
  // Another UID validity is another mail.
  const auto renumbered = withPendingRadarItems(*first, {listedMail(1, 8)}, account, u"en", kIntakeNow);
  ASSERT_TRUE(renumbered);
  EXPECT_EQ(renumbered->size(), 3);
}

}  // namespace
}  // namespace zota
