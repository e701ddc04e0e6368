#include "app/mail/radar/radar_rules.h"

#include "app/base/account_id.h"
#include "app/base/enum_text.h"
#include "app/base/preferences_store.h"
#include "app/settings/account_habit_store.h"

#include <QRegularExpression>

namespace zota {
namespace {

[[noreturn]] void rejectRule() { throw FormatError(QStringLiteral("Invalid radar rule")); }

QList<MailRadarRule> rulesFromList(const Json& list) {
  if (!list.is_array()) rejectRule();
  QList<MailRadarRule> rules;
  for (const Json& element : list) rules.append(ruleFromJson(element));
  return rules;
}

}  // namespace

MailRadarRule ruleFromJson(const Json& json) {
  if (!json.is_object()) rejectRule();
  const auto sender = json.find("sender");
  const auto category = json.find("category");
  if (sender == json.end() || !sender->is_string() || sender->get_ref<const std::string&>().empty()) rejectRule();
  if (category == json.end() || !category->is_string()) rejectRule();
  const std::optional<MailRadarCategory> named =
      enumFromValueName<MailRadarCategory>(qStringOf(category->get_ref<const std::string&>()));
  if (!named) rejectRule();
  const auto enabled = json.find("enabled");
  return MailRadarRule{qStringOf(sender->get_ref<const std::string&>()), *named,
                       enabled != json.end() && enabled->is_boolean() && enabled->get<bool>()};
}

Json ruleToJson(const MailRadarRule& rule) {
  return Json{{"sender", utf8Of(rule.sender)}, {"category", utf8Of(enumValueName(rule.category))}, {"enabled", rule.enabled}};
}

QString radarRulesPreferenceKey(QStringView account) { return QStringLiteral("mail_radar_rules_") + accountDigest(account); }

QList<MailRadarRule> loadRadarRules(const AccountHabitStore& habits, const PreferencesStore& preferences,
                                    const QString& account) {
  if (habits.habitsBelongToAccount(account)) {
    return rulesFromList(habits.habitValue(QStringLiteral("mail.radar.rules"), Json::array()));
  }
  const std::optional<QString> stored = preferences.readText(radarRulesPreferenceKey(account));
  if (!stored) return {};
  const Json decoded = Json::parse(stored->toStdString(), nullptr, false);
  return rulesFromList(decoded);
}

QString radarSenderAddress(const MailRadarItem& item) {
  static const QRegularExpression address(QStringLiteral("[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+"));
  const QRegularExpressionMatch match = address.match(item.sender);
  return match.hasMatch() ? match.captured(0).toLower() : QString();
}

std::optional<MailRadarRule> matchingRadarRule(const QList<MailRadarRule>& rules, const MailRadarItem& item) {
  const QString sender = radarSenderAddress(item);
  for (const MailRadarRule& rule : rules) {
    if (rule.enabled && !rule.sender.isEmpty() && rule.sender == sender) return rule;
  }
  return std::nullopt;
}

}  // namespace zota
