/*
 * Validates course display settings and converts them to and from JSON. parseCourseDisplaySettings
 * is where the limits are enforced: applying a change map edits the JSON form and parses it again,
 * so an edited value obeys the same rules as a loaded one. Values built by
 * initCourseDisplaySettings skip these checks.
 */
#include "app/settings/course_display_settings.h"

#include "app/base/errors.h"

#include <QRegularExpression>

namespace zota {

namespace {

// Applies separately to the names, the hidden ids and the order.
constexpr size_t kMaxCourses = 500;
constexpr qsizetype kMaxJsonBytes = 65536;

[[noreturn]] void fail(const char* message) { throw FormatError(QString::fromLatin1(message)); }

// Decimal integer as an integer reading accepts it: surrounding white space and one leading sign.
std::optional<qint64> readIntegerText(const QString& text) {
  static const QRegularExpression pattern(QStringLiteral(R"(^\s*[+-]?\d+\s*$)"));
  if (!pattern.match(text).hasMatch()) return std::nullopt;
  bool ok = false;
  // The pattern does not bound the number of digits, so 9223372036854775808 matches it but
  // overflows qint64; ok then turns false. " +7 " gives 7.
  const qint64 value = text.trimmed().toLongLong(&ok);
  return ok ? std::optional<qint64>(value) : std::nullopt;
}

bool isValidName(const Json& value) {
  return value.is_string() && isValidCourseDisplayName(qStringOf(value.get<std::string>()));
}

std::optional<qint64> positiveId(const Json& value) {
  const auto id = jsonInt64(value);
  return id && *id > 0 ? id : std::nullopt;
}

// Accepts zero and negative ids; the final parse refuses them if they end up in the settings.
qint64 idOfKey(const std::string& key, size_t prefixLength) {
  const auto id = readIntegerText(qStringOf(key.substr(prefixLength)));
  if (!id) fail("Invalid course identities");
  return *id;
}

// A set yields ascending ids while the order list keeps its own sequence, so equal settings
// produce equal lists.
Json idList(const auto& ids) {
  Json list = Json::array();
  for (qint64 id : ids) list.push_back(id);
  return list;
}

}  // namespace

qsizetype courseDisplayNameLength(QStringView name) {
  qsizetype codePoints = 0;
  for (qsizetype i = 0; i < name.size(); ++i) {
    // A surrogate pair is one code point, so "a" plus an emoji stored as two units counts 2, not
    // 3. A lone surrogate counts as one.
    if (name.at(i).isHighSurrogate() && i + 1 < name.size() && name.at(i + 1).isLowSurrogate()) ++i;
    ++codePoints;
  }
  return codePoints;
}

bool isValidCourseDisplayName(const QString& name) {
  // Trimming serves only this test: " A " is valid, keeps its spaces, and they count towards the
  // length.
  if (name.trimmed().isEmpty()) return false;
  for (const QChar unit : name) {
    if (unit.unicode() <= 0x1F || unit.unicode() == 0x7F) return false;
  }
  return courseDisplayNameLength(name) <= kCourseDisplayNameMaxLength;
}

CourseDisplaySettings initCourseDisplaySettings(std::map<qint64, QString> names, std::set<qint64> hidden,
                                                QList<qint64> order) {
  return CourseDisplaySettings(std::move(names), std::move(hidden), std::move(order));
}

Json courseDisplayToJson(const CourseDisplaySettings& settings) {
  Json names = Json::object();
  for (const auto& [id, name] : settings.names()) names[std::to_string(id)] = utf8Of(name);
  return Json{{"schema", kCourseDisplaySchema},
              {"names", std::move(names)},
              {"hidden", idList(settings.hidden())},
              {"order", idList(settings.order())}};
}

CourseDisplaySettings parseCourseDisplaySettings(const Json& value) {
  if (!value.is_object()) fail("Unsupported course preferences");
  const auto schema = value.find("schema");
  const auto names = value.find("names");
  const auto hidden = value.find("hidden");
  const auto order = value.find("order");
  // The end() tests must precede each dereference. A schema that does not read as an integer gives
  // an empty optional, which is unequal to the constant and so is refused.
  if (schema == value.end() || jsonInt64(*schema) != kCourseDisplaySchema || names == value.end() ||
      !names->is_object() || hidden == value.end() || !hidden->is_array() || order == value.end() ||
      !order->is_array()) {
    fail("Unsupported course preferences");
  }
  if (names->size() > kMaxCourses) fail("Too many courses");
  std::map<qint64, QString> nameMap;
  for (const auto& item : names->items()) {
    const auto id = readIntegerText(qStringOf(item.key()));
    if (!id || *id <= 0 || !isValidName(item.value())) fail("Invalid display name");
    nameMap[*id] = qStringOf(item.value().get<std::string>());
  }
  // Entries are counted before duplicates are dropped, so 501 copies of one id fail.
  if (hidden->size() > kMaxCourses || order->size() > kMaxCourses) fail("Invalid course identities");
  std::set<qint64> hiddenSet;
  for (const Json& item : *hidden) {
    const auto id = positiveId(item);
    if (!id) fail("Invalid course identities");
    hiddenSet.insert(*id);
  }
  QList<qint64> orderList;
  std::set<qint64> seen;
  for (const Json& item : *order) {
    const auto id = positiveId(item);
    if (!id) fail("Invalid course identities");
    // The first occurrence keeps its place: [3,1,3] becomes [3,1].
    if (seen.insert(*id).second) orderList.append(*id);
  }
  CourseDisplaySettings settings(std::move(nameMap), std::move(hiddenSet), std::move(orderList));
  // Measured on the rebuilt JSON, so dropped duplicates and unknown fields in the input do not
  // count.
  if (toJsonBytes(courseDisplayToJson(settings)).size() > kMaxJsonBytes) fail("Course preferences exceed 64 KiB");
  return settings;
}

CourseDisplaySettings applyCourseDisplayEdits(const CourseDisplaySettings& settings, const Json& changes) {
  if (!changes.is_object()) fail("Invalid preference value");
  Json form = courseDisplayToJson(settings);
  // A reference into form, so name edits land there directly; hidden ids are collected in a set
  // and written back after the loop.
  Json& names = form["names"];
  std::set<qint64> hidden = settings.hidden();
  for (const auto& item : changes.items()) {
    const std::string& key = item.key();
    const Json& value = item.value();
    if (key == "order") {
      if (!value.is_array()) fail("Invalid preference value");
      // Taken unchecked here; the parse at the end validates the ids and drops duplicates.
      form["order"] = value;
    } else if (key.rfind("name:", 0) == 0) {
      // Rebuilding the id from its number gives one spelling, so "name:+7" edits the existing
      // entry "7" and does not add a second one.
      const std::string id = std::to_string(idOfKey(key, 5));
      if (value.is_null()) {
        names.erase(id);
      } else if (value.is_string()) {
        names[id] = value;
      } else {
        fail("Invalid preference value");
      }
    } else if (key.rfind("hidden:", 0) == 0) {
      const qint64 id = idOfKey(key, 7);
      // Only true hides a course; any other value, null included, shows it again.
      if (value.is_boolean() && value.get<bool>()) {
        hidden.insert(id);
      } else {
        hidden.erase(id);
      }
    } else {
      fail("Unknown preference field");
    }
  }
  form["hidden"] = idList(hidden);
  // Limits are tested on the complete result, so edits may pass through an oversized state: with
  // 500 names, adding one and removing another in the same map succeeds. The input settings are
  // const and stay intact on a throw.
  return parseCourseDisplaySettings(form);
}

CourseDisplaySettings courseDisplayFromPersonalSettings(const Json& map) {
  Json changes = Json::object();
  if (map.is_object()) {
    for (const auto& item : map.items()) {
      const std::string& key = item.key();
      // Other keys must be filtered out, because applyCourseDisplayEdits throws on any field it
      // does not know. A map that is not an object gives default settings.
      if (key == "order" || key.rfind("name:", 0) == 0 || key.rfind("hidden:", 0) == 0) changes[key] = item.value();
    }
  }
  return applyCourseDisplayEdits(CourseDisplaySettings(), changes);
}

}  // namespace zota
