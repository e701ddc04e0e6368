/*
 * Reads loosely typed JSON members into integers, booleans, texts, instants and lists without
 * failing on an unexpected type. Callers fetch a value with member, which yields a shared null for
 * anything absent, and hand it to a reader that turns null into none, zero or a fallback. The
 * readers build on each other: times and integral flags go through readIntLoose, and texts through
 * readExactText. They keep no state apart from constants built on first use.
 */
#include "app/lernio/client/moodle_json_readers.h"

#include "app/base/errors.h"

#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace zota {

namespace {

// It lives for the whole program, so member can return a reference to it when there is nothing to
// point at.
const Json& nullJson() {
  static const Json value;
  return value;
}

qint64 saturate(double value) {
  // As a double this literal rounds up to 2^63, one more than the largest qint64, so a value equal
  // to it must saturate too. Casting it would be undefined.
  constexpr double high = 9223372036854775807.0;
  if (value >= high) return std::numeric_limits<qint64>::max();
  if (value <= -high) return std::numeric_limits<qint64>::min();
  return static_cast<qint64>(std::trunc(value));
}

std::optional<qint64> parseDecimalInteger(const QString& text) {
  const QString trimmed = text.trimmed();
  // The pattern keeps out forms such as "4.5" and "0x10", and its anchors cover the whole text.
  static const QRegularExpression decimal(QStringLiteral("\\A[+-]?[0-9]+\\z"));
  if (!decimal.match(trimmed).hasMatch()) return std::nullopt;
  bool ok = false;
  const qint64 value = trimmed.toLongLong(&ok);
  // Digits beyond 64 bits give none here, which readIntLoose turns into 0. Only JSON numbers
  // saturate.
  if (!ok) return std::nullopt;
  return value;
}

}  // namespace

std::optional<QString> readExactText(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  // A text that cannot be converted counts as no value, so callers take their fallback instead of
  // handling an exception.
  try {
    return qStringOf(value.get_ref<const std::string&>());
  } catch (const FormatError&) {
    return std::nullopt;
  }
}

std::optional<QString> textFormOf(const Json& value) {
  if (value.is_null()) return std::nullopt;
  // Texts must not reach dump below, which would put quotes around them.
  if (value.is_string()) return readExactText(value);
  if (value.is_boolean()) return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
  return QString::fromStdString(value.dump());
}

// The result refers into the given object or to the shared null, so it must not be kept longer
// than the object.
const Json& member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullJson();
  const auto it = object.find(key);
  return it == object.end() ? nullJson() : *it;
}

qint64 readIntLoose(const Json& value) {
  // Unsigned values are also reported as integers by the library, so this test has to come first.
  // Otherwise 18446744073709551615 would be read as a signed number and lose its value.
  if (value.is_number_unsigned()) {
    const auto raw = value.get<std::uint64_t>();
    return raw > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max()
                                                                                : static_cast<qint64>(raw);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_number_float()) return saturate(value.get<double>());
  if (const auto text = readExactText(value)) return parseDecimalInteger(*text).value_or(0);
  return 0;
}

std::optional<qint64> readOptionalInt(const Json& value) {
  if (value.is_null()) return std::nullopt;
  return readIntLoose(value);
}

bool readBoolLoose(const Json& value) { return readBoolOr(value, false); }

bool readBoolOr(const Json& value, bool fallback) {
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number_integer() || value.is_number_unsigned()) return readIntLoose(value) != 0;
  // The fraction counts: 0.5 is true here, although readIntLoose would read it as 0.
  if (value.is_number_float()) return value.get<double>() != 0.0;
  if (const auto text = readExactText(value)) {
    const QString normal = text->trimmed().toLower();
    if (normal == u"true" || normal == u"1") return true;
    if (normal == u"false" || normal == u"0") return false;
  }
  return fallback;
}

QString firstNonBlankText(const Json& object, std::initializer_list<std::string_view> keys, const QString& fallback) {
  for (const std::string_view key : keys) {
    if (const auto text = readExactText(member(object, key))) {
      const QString trimmed = text->trimmed();
      if (!trimmed.isEmpty()) return trimmed;
    }
  }
  return fallback;
}

std::optional<Instant> secondsToInstant(const Json& value) {
  // Oversized numbers have already saturated here: 1e300 arrives as the 64-bit maximum and then
  // fails the upper bound.
  const qint64 seconds = readIntLoose(value);
  // The microsecond clock holds about ±292,000 years.
  if (seconds <= 0 || seconds > std::numeric_limits<qint64>::max() / 1'000'000) return std::nullopt;
  return Instant(std::chrono::seconds(seconds));
}

QString htmlToPlainText(const QString& html) {
  if (html.isEmpty()) return html;
  static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
  QString text = html;
  // A space, not nothing, replaces each tag, so "<p>a</p><p>b</p>" gives "a b" and not "ab".
  text.replace(tag, QStringLiteral(" "));
  text.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
  return text.simplified();
}

QString clampText(const QString& text, int maxCharacters) {
  const QString simple = text.simplified();
  if (maxCharacters <= 0) return QString();
  qsizetype end = 0;
  for (int count = 0; end < simple.size() && count < maxCharacters; ++count) {
    // The index moves in UTF-16 units while the count goes by characters, so a surrogate pair is
    // never split. Three emoji take 6 units, and a limit of 2 ends at unit 4.
    end += (simple.at(end).isHighSurrogate() && end + 1 < simple.size() && simple.at(end + 1).isLowSurrogate()) ? 2 : 1;
  }
  return simple.left(end);
}

QList<Json> readMapList(const Json& value) {
  QList<Json> maps;
  if (!value.is_array()) return maps;
  for (const Json& item : value) {
    if (item.is_object()) maps.append(item);
  }
  return maps;
}

QStringList readWarningMessages(const Json& answer) {
  QStringList messages;
  for (const Json& warning : readMapList(member(answer, "warnings"))) {
    // Markup is removed before the cut, so tags do not use up the 500 characters.
    const QString text = clampText(htmlToPlainText(firstNonBlankText(warning, {"message"})), 500);
    // Empty texts are skipped before the count is checked, so they take none of the eight places.
    if (text.isEmpty()) continue;
    messages.append(text);
    if (messages.size() == 8) break;
  }
  return messages;
}

}  // namespace zota
