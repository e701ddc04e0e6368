/*
 * Converts an avatar spec to and from JSON, derives an account's preference key, and keeps the
 * spec of the bound account current. Writing and parsing share one set of option descriptors, so
 * keys and value names agree in both directions. A new binding publishes the default spec first;
 * loading then checks the owner, reads the text under its key and parses it. Overlapping bindings
 * share a generation counter that decides whose result may still be published.
 */
#include "app/settings/student_avatar.h"

#include "app/base/account_id.h"

#include <QCoroTimer>

#include <array>
#include <string_view>

namespace zota {

namespace {

// The JSON key of each option; the value names are the enumerations' own.
template <typename E>
struct Options {
  const char* key;
  // The enumerator's number is the index into the name table, so both must keep the same order:
  // StudentAvatarHairStyle::bob is 3 and gives "bob".
  std::string_view nameOf(E value) const { return enumInfo<E>().valueNames[size_t(value)]; }
};

constexpr Options<StudentAvatarBody> kBody{"body"};
constexpr Options<StudentAvatarSkinTone> kSkin{"skin_tone"};
constexpr Options<StudentAvatarHairStyle> kHairStyle{"hair_style"};
constexpr Options<StudentAvatarHairColor> kHairColor{"hair_color"};
constexpr Options<StudentAvatarTop> kTop{"top"};
constexpr Options<StudentAvatarBottom> kBottom{"bottom"};
constexpr Options<StudentAvatarShoes> kShoes{"shoes"};
constexpr Options<StudentAvatarAccessory> kAccessory{"accessory"};
constexpr Options<StudentAvatarMood> kMood{"mood"};

// Reverses nameOf by an exact, case-sensitive search: "tan" sits at index 3 of the skin tones and
// returns StudentAvatarSkinTone::tan, while "Tan" throws.
template <typename E>
E readAvatarOption(const Json& object, const Options<E>& options) {
  const QString key = QString::fromLatin1(options.key);
  const Json::const_iterator it = object.find(options.key);
  if (it == object.end()) throw FormatError(QStringLiteral("Missing student avatar field: ") + key);
  const Json& value = *it;
  const std::string text = value.is_string() ? value.get<std::string>() : std::string();
  // Any value that is not a string became an empty text above, so a number, null and "" share this
  // error; an unknown name gets the one after the loop.
  if (text.empty()) throw FormatError(QStringLiteral("Invalid student avatar field: ") + key);
  const auto names = enumInfo<E>().valueNames;
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == text) return E(i);
  }
  throw FormatError(QStringLiteral("Invalid student avatar option: ") + key);
}

}  // namespace

Json studentAvatarSpecToJson(const StudentAvatarSpec& spec) {
  Json json = Json::object();
  json["schema_version"] = 1;
  json[kBody.key] = kBody.nameOf(spec.body);
  json[kSkin.key] = kSkin.nameOf(spec.skinTone);
  json[kHairStyle.key] = kHairStyle.nameOf(spec.hairStyle);
  json[kHairColor.key] = kHairColor.nameOf(spec.hairColor);
  json[kTop.key] = kTop.nameOf(spec.top);
  json[kBottom.key] = kBottom.nameOf(spec.bottom);
  json[kShoes.key] = kShoes.nameOf(spec.shoes);
  json[kAccessory.key] = kAccessory.nameOf(spec.accessory);
  json[kMood.key] = kMood.nameOf(spec.mood);
  return json;
}

StudentAvatarSpec parseStudentAvatarSpec(const Json& object) {
  const auto schema = object.is_object() ? object.find("schema_version") : object.end();
  // The order of the tests matters: schema is dereferenced only once the value is known to be an
  // object that holds the key.
  if (!object.is_object() || schema == object.end() || jsonInt64(*schema) != 1) {
    throw FormatError(QStringLiteral("Unsupported student avatar schema"));
  }
  StudentAvatarSpec spec;
  // Each read throws on a bad field, so no default ever fills a gap. With several bad fields, the
  // first in this order is reported.
  spec.body = readAvatarOption(object, kBody);
  spec.skinTone = readAvatarOption(object, kSkin);
  spec.hairStyle = readAvatarOption(object, kHairStyle);
  spec.hairColor = readAvatarOption(object, kHairColor);
  spec.top = readAvatarOption(object, kTop);
  spec.bottom = readAvatarOption(object, kBottom);
  spec.shoes = readAvatarOption(object, kShoes);
  spec.accessory = readAvatarOption(object, kAccessory);
  spec.mood = readAvatarOption(object, kMood);
  return spec;
}

QString requireAvatarOwner(const QString& owner) {
  const QString normalized = normalizeAccountId(owner);
  if (normalized.isEmpty() || normalized.size() > 320) {
    throw ArgumentError(QStringLiteral("owner"), QStringLiteral("Invalid avatar owner"), owner);
  }
  return normalized;
}

QString studentAvatarKey(const QString& normalizedOwner) {
  return QStringLiteral("zota.student_avatar.v1.") + accountDigest(normalizedOwner);
}

QCoro::Task<std::optional<StudentAvatarSpec>> loadStudentAvatar(PreferencesStore& preferences, QString owner) {
  // Stands outside the try below, so an invalid owner reaches the awaiting caller instead of
  // reading as no record.
  const QString key = studentAvatarKey(requireAvatarOwner(owner));
  // The store's "ready" result is complete at creation; the read still answers from the event loop, as
  // the other owners' loads do, so a quick re-binding drops it.
  QCoro::Task<void> ready = QCoro::sleepFor(std::chrono::milliseconds(0));
  co_await std::move(ready);
  // A value of another type reads as none; an unreadable store is an error of its own and passes on.
  const std::optional<QString> text = missingIfOtherType([&] { return preferences.readText(key); });
  if (!text || text->isEmpty()) co_return std::nullopt;
  try {
    const StudentAvatarSpec spec = parseStudentAvatarSpec(parseJson(text->toUtf8()));
    co_return spec;
  } catch (const FormatError&) {
    co_return std::nullopt;
  }
}

StudentAvatarController::StudentAvatarController(PreferencesStore& preferences, QObject* parent)
    : QObject(parent), preferences_(preferences) {}

void StudentAvatarController::notify() {
  // Disposal silences the signal only; a load still pending may go on to replace spec_.
  if (!disposed_) emit changed();
}

QCoro::Task<void> StudentAvatarController::bindStudentAvatarOwner(std::optional<QString> account) {
  const std::optional<QString> owner = accountKeyOf(account);
  // Binding the current owner again neither notifies nor reloads, even when its earlier load
  // failed.
  if (owner == owner_) co_return;
  // Taken before the wait. If A starts with 1 and B raises the counter to 2 meanwhile, A resumes,
  // finds 1 against 2 and leaves B's spec alone.
  const qint64 generation = ++generation_;
  owner_ = owner;
  spec_ = kDefaultStudentAvatarSpec;
  notify();
  if (!owner) co_return;
  std::optional<StudentAvatarSpec> loaded;
  try {
    QCoro::Task<std::optional<StudentAvatarSpec>> loading = loadStudentAvatar(preferences_, *owner);
    loaded = co_await std::move(loading);
  } catch (const std::exception&) {
    // A failed load ends like a missing record, with the default spec and a second notification.
    loaded.reset();
  }
  if (generation != generation_) co_return;
  spec_ = loaded.value_or(kDefaultStudentAvatarSpec);
  notify();
}

}  // namespace zota

#include "moc_student_avatar.cpp"
