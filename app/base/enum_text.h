// Names and text forms of the app's enumerations.
//
// Value names are data: they are stored as preferences and habits, sent as JSON and used as control keys,
// so an enumeration's names and order are fixed where it is declared. Each enumeration declares, next to
// itself, a constexpr function found by argument-dependent lookup:
//
//   enum class AppTab { home, mail, lernio, schedule, user };
//   constexpr auto zotaEnumInfo(AppTab) {
//     return EnumInfo<5>{"AppTab", {"home", "mail", "lernio", "schedule", "user"}};
//   }
//
// Plain C++ and QString only, so enumerations of every layer (app/base and up) declare theirs the same way.
// The text form of a value is its type name, a dot and its value name ("AppTab.home").
#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>
#include <string_view>
#include <type_traits>

namespace zota {

template <std::size_t N>
struct EnumInfo {
  std::string_view typeName;
  std::array<std::string_view, N> valueNames;
};

template <typename E>
constexpr auto enumInfo() {
  return zotaEnumInfo(E{});
}

template <typename E>
constexpr std::size_t enumValueCount() {
  return enumInfo<E>().valueNames.size();
}

template <typename E>
constexpr std::array<E, enumValueCount<E>()> allEnumValues() {
  std::array<E, enumValueCount<E>()> values{};
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = E(i);
  return values;
}

// The value's name as declared ("home").
template <typename E>
QString enumValueName(E value) {
  const auto name = enumInfo<E>().valueNames.at(std::size_t(value));
  return QString::fromLatin1(name.data(), qsizetype(name.size()));
}

// "AppTab.home".
template <typename E>
QString enumTextForm(E value) {
  const auto type = enumInfo<E>().typeName;
  return QString::fromLatin1(type.data(), qsizetype(type.size())) + u'.' + enumValueName(value);
}

// The value whose name equals the text exactly (case-sensitive), or none.
template <typename E>
std::optional<E> enumFromValueName(QStringView name) {
  const auto info = enumInfo<E>();
  for (std::size_t i = 0; i < info.valueNames.size(); ++i) {
    const auto candidate = info.valueNames[i];
    if (name == QLatin1String(candidate.data(), qsizetype(candidate.size()))) return E(i);
  }
  return std::nullopt;
}

}  // namespace zota
