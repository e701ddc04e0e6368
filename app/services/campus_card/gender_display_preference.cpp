#include "app/services/campus_card/gender_display_preference.h"

#include "app/base/errors.h"

#include <QRegularExpression>

namespace zota {

namespace {

struct IdentityInfo {
  GenderIdentity identity;
  const char* name;
  const char* chinese;
  const char* english;
};

constexpr IdentityInfo kIdentities[] = {
    {GenderIdentity::man, "man", "男", "Man"},
    {GenderIdentity::woman, "woman", "女", "Woman"},
    {GenderIdentity::nonBinary, "nonBinary", "非二元性别／性别流动", "Non-binary / Genderfluid"},
    {GenderIdentity::transWoman, "transWoman", "跨性别女性", "Trans woman"},
    {GenderIdentity::transMan, "transMan", "跨性别男性", "Trans man"},
    {GenderIdentity::selfDescribe, "selfDescribe", "其他／自定义", "Self-describe"},
};

const IdentityInfo& infoOf(GenderIdentity identity) {
  for (const IdentityInfo& info : kIdentities) {
    if (info.identity == identity) return info;
  }
  return kIdentities[0];
}

[[noreturn]] void invalid() { throw FormatError(kInvalidGenderDisplayPreference); }

}  // namespace

QString genderIdentityName(GenderIdentity identity) { return QString::fromUtf8(infoOf(identity).name); }

std::optional<GenderIdentity> genderIdentityFromName(const QString& name) {
  for (const IdentityInfo& info : kIdentities) {
    if (name == QLatin1String(info.name)) return info.identity;
  }
  return std::nullopt;
}

QString genderIdentityChineseLabel(GenderIdentity identity) { return QString::fromUtf8(infoOf(identity).chinese); }
QString genderIdentityEnglishLabel(GenderIdentity identity) { return QString::fromUtf8(infoOf(identity).english); }

const QList<GenderIdentity>& allGenderIdentities() {
  static const QList<GenderIdentity> all = [] {
    QList<GenderIdentity> list;
    for (const IdentityInfo& info : kIdentities) list.append(info.identity);
    return list;
  }();
  return all;
}

bool isValidGenderCustomText(const QString& custom) {
  static const QRegularExpression forbidden(QStringLiteral("[\\p{C}\\x{2028}\\x{2029}]"));
  if (custom.toUcs4().size() > kGenderCustomTextMaxCodePoints) return false;
  // PCRE2 refuses to look into text with a lone surrogate; such a text is category C anyway.
  for (qsizetype i = 0; i < custom.size(); ++i) {
    const QChar c = custom.at(i);
    if (c.isHighSurrogate() && i + 1 < custom.size() && custom.at(i + 1).isLowSurrogate()) {
      ++i;
      continue;
    }
    if (c.isSurrogate()) return false;
  }
  return !forbidden.match(custom).hasMatch();
}

bool isValidGenderDisplayPreference(const EcardGenderDisplayPreference& preference) {
  if (!isValidGenderCustomText(preference.custom)) return false;
  if (preference.visible && preference.choice == GenderIdentity::selfDescribe && isBlank(preference.custom)) return false;
  return true;
}

Json genderDisplayPreferenceToJson(const EcardGenderDisplayPreference& preference) {
  if (!isValidGenderDisplayPreference(preference)) invalid();
  Json record = Json::object();
  record["schema"] = 1;
  record["visible"] = preference.visible;
  record["choice"] = preference.choice ? Json(utf8Of(genderIdentityName(*preference.choice))) : Json(nullptr);
  record["custom"] = utf8Of(preference.custom);
  return record;
}

EcardGenderDisplayPreference genderDisplayPreferenceFromJson(const Json& record) {
  if (!record.is_object() || record.size() != 4) invalid();
  for (const char* key : {"schema", "visible", "choice", "custom"}) {
    if (!record.contains(key)) invalid();
  }
  // The integer 1: a real number 1.0 is another form and refused.
  if (jsonInt64(record["schema"]) != 1) invalid();
  const Json& visible = record["visible"];
  const Json& choice = record["choice"];
  const Json& custom = record["custom"];
  if (!visible.is_boolean() || !custom.is_string() || !(choice.is_null() || choice.is_string())) invalid();
  EcardGenderDisplayPreference preference;
  preference.visible = visible.get<bool>();
  try {
    preference.custom = qStringOf(custom.get<std::string>());
    if (choice.is_string()) {
      preference.choice = genderIdentityFromName(qStringOf(choice.get<std::string>()));
      if (!preference.choice) invalid();
    }
  } catch (const FormatError&) {
    invalid();
  }
  if (!isValidGenderDisplayPreference(preference)) invalid();
  return preference;
}

std::optional<QString> genderDisplayText(const EcardGenderDisplayPreference& preference, const QString& genderText) {
  if (!preference.visible) return std::nullopt;
  if (!preference.choice) {
    const std::optional<GenderIdentity> parsed = parseGenderIdentity(genderText);
    if (parsed == GenderIdentity::man) return genderIdentityChineseLabel(GenderIdentity::man);
    if (parsed == GenderIdentity::woman) return genderIdentityChineseLabel(GenderIdentity::woman);
    return genderText;
  }
  if (*preference.choice == GenderIdentity::selfDescribe) return preference.custom.trimmed();
  return genderIdentityChineseLabel(*preference.choice) + QStringLiteral(" / ") + genderIdentityEnglishLabel(*preference.choice);
}

CampusCardView applyGenderDisplay(CampusCardView view, bool preferenceLoaded, const EcardGenderDisplayPreference& preference) {
  const std::optional<QString> text = preferenceLoaded ? genderDisplayText(preference, view.genderText) : std::nullopt;
  view.genderVisible = text.has_value();
  view.genderText = text.value_or(QString());
  return view;
}

}  // namespace zota
