// The typed field readers that every parser of the assistant's JSON shares, and the few helpers its
// writers share.
//
// Each reader takes a JSON object and a key and reads that one member; an absent member and a null member
// are alike. A value that does not pass raises FormatError with the reader's own (Chinese) message, so a
// caller that has a message of its own catches FormatError and raises that one. A value of the wrong JSON
// type where a record was expected and no message applies raises AssistantTypeError: callers that skip
// unreadable items (history conversations, memories) treat both alike. nlohmann's own exceptions never
// leave these functions.
//
// Numbers: only integer-typed values are integers (1.0 is not); integers beyond 64 signed bits are refused.
// Times are read with parseIsoInstantOrLocal and written with formatIsoInstantMilliseconds.
#pragma once

#include "app/base/errors.h"
#include "app/base/instant.h"
#include "app/base/json_helpers.h"
#include "app/base/json_writers.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <string_view>

namespace zota {

class AssistantTypeError : public Error {
 public:
  using Error::Error;
};

// The member's value, or nullptr when it is absent or null (or `object` is not an object).
const Json* assistantField(const Json& object, std::string_view key);

// The member's value, or a null value when it is absent.
const Json& assistantMember(const Json& object, std::string_view key);
// Records: AssistantTypeError unless the value is an object.
void requireJsonRecord(const Json& value, const char* what);
// The text a refusal quotes: a text as sent, any other value as its JSON ("null" when absent).
QString quotedJsonValue(const Json& value);

// A text that is not blank after trimming, returned as sent. "Kiwo服务响应缺少必要文本字段。"
QString requireTextField(const Json& object, std::string_view key);
// Absent gives an empty text; a text is returned as sent. "Kiwo服务响应文本字段格式无效。"
QString optionalTextField(const Json& object, std::string_view key);
// The value itself when it is an object. "Kiwo服务响应格式无效。"
const Json& asJsonObject(const Json& value);
// A list whose elements are all objects (each checked by asJsonObject). "Kiwo服务响应列表格式无效。" when not
// a list.
const Json& readObjectList(const Json& object, std::string_view key);
// A list of texts, none blank: the trimmed texts, none twice. "Kiwo字符串列表格式无效。";
// "Kiwo字符串列表包含重复项。"
QStringList readStringList(const Json& object, std::string_view key);
// "Kiwo服务响应布尔字段格式无效。"
bool readBool(const Json& object, std::string_view key);
// An integer >= 0. "Kiwo服务响应数字字段格式无效。"
qint64 readCount(const Json& object, std::string_view key);
std::optional<qint64> readOptionalCount(const Json& object, std::string_view key);
// Absent, or an integer > 0.
std::optional<qint64> readOptionalId(const Json& object, std::string_view key);
// "Kiwo服务响应时间字段格式无效。"
Instant readTime(const Json& object, std::string_view key);
// Absent or an empty text gives none.
std::optional<Instant> readOptionalTime(const Json& object, std::string_view key);
// As readOptionalTime, but the text must end in "Z" or "+hh:mm"/"-hh:mm"; "Kiwo服务响应时间字段缺少时区。"
// otherwise (also for a value that is not a text).
std::optional<Instant> readNotificationTime(const Json& object, std::string_view key);
// Absent gives the default; otherwise an integer from minimum to maximum. "Kiwo服务能力数字字段格式无效。"
qint64 readBoundedInt(const Json& object, std::string_view key, qint64 defaultValue, qint64 minimum, qint64 maximum);
// A list of texts. "Kiwo服务能力列表格式无效。"
QSet<QString> readStringSet(const Json& object, std::string_view key);

// The instant of a JSON text, or none when the value is not a text or the text does not parse.
std::optional<Instant> assistantTimeOf(const Json* value);
// The text of a JSON string value; AssistantTypeError for any other value.
QString assistantTextOf(const Json& value);
// The member's text when it is a text, else none (no error).
std::optional<QString> textIfText(const Json& object, std::string_view key);
// The member is exactly the boolean true (or false).
bool isExactlyTrue(const Json& object, std::string_view key);
bool isExactlyFalse(const Json& object, std::string_view key);
// The member is an integer of exactly this value.
bool isExactlyInteger(const Json& object, std::string_view key, qint64 value);

// The writers (jsonOf) are app/base/json_writers.h's; text cuts are app/base/bounded_text.h's.

namespace assistant_fields {
// The readers' own way to give up on a record: FormatError with a fixed message.
[[noreturn]] inline void fail(const char16_t* message) { throw FormatError(QString::fromUtf16(message)); }
}  // namespace assistant_fields

}  // namespace zota
