// The small, forgiving readers that every parser of course-platform answers shares.
//
// Moodle sites differ in how they type the same member (a number as text, a flag as 0/1, "true" or a
// boolean), so these readers accept the forms sites send and fall back instead of failing. An absent member
// reads as no value: pass member(object, key), which gives a null value for a missing member or a
// non-object.
#pragma once

#include "app/base/instant.h"
#include "app/base/json_helpers.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <optional>
#include <string_view>

namespace zota {

// The member's value; a null value when it is absent or `object` is not an object.
const Json& member(const Json& object, std::string_view key);

// A text member exactly as sent (not trimmed); none for any other value and for text that is not UTF-8.
std::optional<QString> readExactText(const Json& value);
// The text form of a value as the site sent it: a text as it is, an integer in decimal, another number as
// JSON writes it, a boolean as "true"/"false", a list or object as compact JSON; none for null.
std::optional<QString> textFormOf(const Json& value);

// An integer: itself; another number: its integer part; a text holding a decimal integer (surrounding
// white space allowed): that integer; anything else: 0. Values beyond 64 bits saturate.
qint64 readIntLoose(const Json& value);
// No value (null): none; anything else: readIntLoose.
std::optional<qint64> readOptionalInt(const Json& value);
// A boolean: itself; a number: true unless 0; a text: "true" or "1" (trimmed, any case); else false.
bool readBoolLoose(const Json& value);
// As readBoolLoose, but "false"/"0" give false, any other text and any other value give the fallback.
bool readBoolOr(const Json& value, bool fallback);
// The first of `keys` whose member is a text with non-blank content, trimmed; members of other types are
// skipped; else the fallback.
QString firstNonBlankText(const Json& object, std::initializer_list<std::string_view> keys,
                          const QString& fallback = QString());
// readIntLoose as seconds after the epoch; none for 0 or less (and for seconds no instant can hold).
std::optional<Instant> secondsToInstant(const Json& value);
// Tags and "&nbsp;" become spaces, runs of white space one space, trimmed; an empty text stays empty.
QString htmlToPlainText(const QString& html);
// Runs of white space as one space, trimmed, then cut to its first `maxCharacters` characters (code points).
QString clampText(const QString& text, int maxCharacters);
// The object members of a list, in order; anything else gives an empty list.
QList<Json> readMapList(const Json& value);
// The "warnings" of a web-service answer as plain texts of at most 500 characters, empty ones dropped, at
// most 8.
QStringList readWarningMessages(const Json& answer);

}  // namespace zota
