// The student's composed avatar: StudentAvatarSpec, its JSON form, the preference key of an account,
// and StudentAvatarController, which follows the signed-in account and shows the default spec until the
// account's record is read. A stored record that is not valid reads as none (the default is shown).
// Nothing in this program writes the record. UI thread only.
#pragma once

#include "app/base/enum_text.h"
#include "app/base/errors.h"
#include "app/base/json_helpers.h"
#include "app/base/preferences_store.h"

#include <QObject>

#include <optional>

namespace zota {

enum class StudentAvatarBody { classic, relaxed, athletic };
constexpr auto zotaEnumInfo(StudentAvatarBody) {
  return EnumInfo<3>{"StudentAvatarBody", {"classic", "relaxed", "athletic"}};
}
enum class StudentAvatarSkinTone { porcelain, light, warm, tan, deep };
constexpr auto zotaEnumInfo(StudentAvatarSkinTone) {
  return EnumInfo<5>{"StudentAvatarSkinTone", {"porcelain", "light", "warm", "tan", "deep"}};
}
enum class StudentAvatarHairStyle { crop, wave, shag, bob, bun };
constexpr auto zotaEnumInfo(StudentAvatarHairStyle) {
  return EnumInfo<5>{"StudentAvatarHairStyle", {"crop", "wave", "shag", "bob", "bun"}};
}
enum class StudentAvatarHairColor { ink, espresso, chestnut, ash, blueBlack };
constexpr auto zotaEnumInfo(StudentAvatarHairColor) {
  return EnumInfo<5>{"StudentAvatarHairColor", {"ink", "espresso", "chestnut", "ash", "blueBlack"}};
}
enum class StudentAvatarTop { campusHoodie, varsityJacket, smartShirt, winterCoat };
constexpr auto zotaEnumInfo(StudentAvatarTop) {
  return EnumInfo<4>{"StudentAvatarTop", {"campusHoodie", "varsityJacket", "smartShirt", "winterCoat"}};
}
enum class StudentAvatarBottom { greyJoggers, blackCargo, blueDenim };
constexpr auto zotaEnumInfo(StudentAvatarBottom) {
  return EnumInfo<3>{"StudentAvatarBottom", {"greyJoggers", "blackCargo", "blueDenim"}};
}
enum class StudentAvatarShoes { runners, highTops, sneakers };
constexpr auto zotaEnumInfo(StudentAvatarShoes) {
  return EnumInfo<3>{"StudentAvatarShoes", {"runners", "highTops", "sneakers"}};
}
enum class StudentAvatarAccessory { none, crossbody, headphones, backpack, scarf };
constexpr auto zotaEnumInfo(StudentAvatarAccessory) {
  return EnumInfo<5>{"StudentAvatarAccessory", {"none", "crossbody", "headphones", "backpack", "scarf"}};
}
enum class StudentAvatarMood { calm, happy, focused, thinking };
constexpr auto zotaEnumInfo(StudentAvatarMood) {
  return EnumInfo<4>{"StudentAvatarMood", {"calm", "happy", "focused", "thinking"}};
}

struct StudentAvatarSpec {
  int schemaVersion = 1;
  StudentAvatarBody body = StudentAvatarBody::classic;
  StudentAvatarSkinTone skinTone = StudentAvatarSkinTone::light;
  StudentAvatarHairStyle hairStyle = StudentAvatarHairStyle::wave;
  StudentAvatarHairColor hairColor = StudentAvatarHairColor::ink;
  StudentAvatarTop top = StudentAvatarTop::campusHoodie;
  StudentAvatarBottom bottom = StudentAvatarBottom::blackCargo;
  StudentAvatarShoes shoes = StudentAvatarShoes::runners;
  StudentAvatarAccessory accessory = StudentAvatarAccessory::crossbody;
  StudentAvatarMood mood = StudentAvatarMood::calm;

  friend bool operator==(const StudentAvatarSpec&, const StudentAvatarSpec&) = default;
};

// The default spec is a default-constructed StudentAvatarSpec.
inline const StudentAvatarSpec kDefaultStudentAvatarSpec{};

Json studentAvatarSpecToJson(const StudentAvatarSpec& spec);
// FormatError "Unsupported student avatar schema", "Missing student avatar field: <key>",
// "Invalid student avatar field: <key>" or "Invalid student avatar option: <key>".
StudentAvatarSpec parseStudentAvatarSpec(const Json& object);
// Trimmed and lower-cased, 1 to 320 UTF-16 code units; ArgumentError "Invalid avatar owner" otherwise.
QString requireAvatarOwner(const QString& owner);
// "zota.student_avatar.v1." + SHA-256 hex of the normalised owner.
QString studentAvatarKey(const QString& normalizedOwner);
// The stored spec, or none when absent, empty, of another type or invalid. ArgumentError for an invalid
// owner; an unreadable preferences file raises its PreferencesError.
QCoro::Task<std::optional<StudentAvatarSpec>> loadStudentAvatar(PreferencesStore& preferences, QString owner);

class StudentAvatarController : public QObject {
  Q_OBJECT

 public:
  explicit StudentAvatarController(PreferencesStore& preferences, QObject* parent = nullptr);

  const std::optional<QString>& owner() const { return owner_; }
  const StudentAvatarSpec& spec() const { return spec_; }
  qint64 generation() const { return generation_; }

  // Follows the account (trimmed, lower-cased; empty counts as none); a change resets to the default
  // spec and reads the new owner's record, dropped when the owner changed again meanwhile.
  QCoro::Task<void> bindStudentAvatarOwner(std::optional<QString> account);
  void dispose() { disposed_ = true; }

 signals:
  void changed();

 private:
  void notify();

  PreferencesStore& preferences_;
  std::optional<QString> owner_;
  StudentAvatarSpec spec_;
  qint64 generation_ = 0;
  bool disposed_ = false;
};

}  // namespace zota
