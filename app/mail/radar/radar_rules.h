// Radar rules: every mail from one sender address gets a fixed category, whatever the analysis proposed.
// Rules follow the account through the habit "mail.radar.rules"; until the account's habits are loaded a
// device preference of the account stands in. The sender is compared exactly: the habit is shared with
// other devices, which must all pick the same category for the same mail.
#pragma once

#include "app/base/json_helpers.h"
#include "app/mail/radar/mail_radar_item.h"

#include <QList>
#include <QString>

#include <optional>

namespace zota {

class AccountHabitStore;
class PreferencesStore;

struct MailRadarRule {
  QString sender;
  MailRadarCategory category = MailRadarCategory::notice;
  bool enabled = false;

  friend bool operator==(const MailRadarRule&, const MailRadarRule&) = default;
};

// FormatError for a value that is not an object, a missing or empty sender, or an unknown category.
MailRadarRule ruleFromJson(const Json& json);
// {"sender", "category", "enabled"} in this order.
Json ruleToJson(const MailRadarRule& rule);

// "mail_radar_rules_" + the full account digest.
QString radarRulesPreferenceKey(QStringView account);
// The habit when the loaded habits belong to the account (empty when absent), else the device preference;
// any malformed entry fails the whole load (FormatError).
QList<MailRadarRule> loadRadarRules(const AccountHabitStore& habits, const PreferencesStore& preferences,
                                    const QString& account);

// The first mail address in the item's sender text, lower-cased; empty when there is none.
QString radarSenderAddress(const MailRadarItem& item);
// The first enabled rule with a non-empty sender equal to the item's sender address.
std::optional<MailRadarRule> matchingRadarRule(const QList<MailRadarRule>& rules, const MailRadarItem& item);

}  // namespace zota
