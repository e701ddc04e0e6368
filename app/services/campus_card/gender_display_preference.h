// How the campus card shows gender: EcardGenderDisplayPreference, kept per school account on this device
// only, in the sealed account record "ecard-gender-display.v1". It never changes the school's records.
#pragma once

#include "app/base/json_helpers.h"
#include "app/services/campus_card/student_identity.h"

#include <QString>

#include <optional>

namespace zota {

inline const QString kGenderDisplayRecordName = QStringLiteral("ecard-gender-display.v1");
inline const QString kInvalidGenderDisplayPreference = QStringLiteral("Invalid eCard display preference");
inline constexpr int kGenderCustomTextMaxCodePoints = 40;

// "man", "woman", "nonBinary", "transWoman", "transMan", "selfDescribe".
QString genderIdentityName(GenderIdentity identity);
std::optional<GenderIdentity> genderIdentityFromName(const QString& name);
QString genderIdentityChineseLabel(GenderIdentity identity);
QString genderIdentityEnglishLabel(GenderIdentity identity);
// The six choices in their order.
const QList<GenderIdentity>& allGenderIdentities();

struct EcardGenderDisplayPreference {
  bool visible = true;
  std::optional<GenderIdentity> choice;  // none: the school profile decides
  QString custom;                        // used when the choice is selfDescribe

  // Visible, no choice, no custom text: what an account without a record gets.
  static EcardGenderDisplayPreference defaults() { return {}; }
  // Hidden, no choice, no custom text: what the card holds until the preference is read.
  static EcardGenderDisplayPreference hidden() { return {false, std::nullopt, QString()}; }

  friend bool operator==(const EcardGenderDisplayPreference&, const EcardGenderDisplayPreference&) = default;
};

// At most 40 code points and nothing of the general category C (control, format, surrogate, private use,
// unassigned as PCRE2's Unicode tables know it: Unicode 14.0.0 in Debian 12's PCRE2 10.42), U+2028 or U+2029.
bool isValidGenderCustomText(const QString& custom);
// The custom text passes isValidGenderCustomText, and is not blank when the line is visible with the
// choice selfDescribe.
bool isValidGenderDisplayPreference(const EcardGenderDisplayPreference& preference);

// {"schema": 1, "visible": ..., "choice": name or null, "custom": ...}; FormatError "Invalid eCard display
// preference" for an invalid preference.
Json genderDisplayPreferenceToJson(const EcardGenderDisplayPreference& preference);
// Exactly the four keys, "schema" the integer 1, the value names, and a valid preference; FormatError
// "Invalid eCard display preference" otherwise.
EcardGenderDisplayPreference genderDisplayPreferenceFromJson(const Json& record);

// The card's gender line for a preference and the card's normalised gender text; none hides the line.
std::optional<QString> genderDisplayText(const EcardGenderDisplayPreference& preference, const QString& genderText);

// The view with its gender line as the preference says; hidden with an empty text until it is loaded.
CampusCardView applyGenderDisplay(CampusCardView view, bool preferenceLoaded,
                                  const EcardGenderDisplayPreference& preference);

}  // namespace zota
