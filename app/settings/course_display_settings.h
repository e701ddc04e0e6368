// CourseDisplaySettings: the user's custom course names, hidden courses and course order, as a value
// replaced whole. Its JSON form is {"schema": 2, "names": {"<id>": name}, "hidden": [ids], "order": [ids]};
// the change map (the same keys personal sync carries: "name:<id>", "hidden:<id>", "order") edits it.
//
// Limits (parseCourseDisplaySettings, and through it every edit): at most 500 names, 500 hidden ids and
// 500 ordered ids; ids positive integers; names not blank, at most 150 code points, no U+0000..U+001F or
// U+007F (kept untrimmed); order without repeats (first occurrence stays); at most 64 KiB of JSON text.
#pragma once

#include "app/base/json_helpers.h"

#include <QList>
#include <QString>

#include <map>
#include <set>

namespace zota {

class CourseDisplaySettings {
 public:
  CourseDisplaySettings() = default;
  CourseDisplaySettings(std::map<qint64, QString> names, std::set<qint64> hidden, QList<qint64> order)
      : names_(std::move(names)), hidden_(std::move(hidden)), order_(std::move(order)) {}

  const std::map<qint64, QString>& names() const { return names_; }
  const std::set<qint64>& hidden() const { return hidden_; }
  const QList<qint64>& order() const { return order_; }
  bool isEmpty() const { return names_.empty() && hidden_.empty() && order_.isEmpty(); }

  friend bool operator==(const CourseDisplaySettings&, const CourseDisplaySettings&) = default;

 private:
  std::map<qint64, QString> names_;
  std::set<qint64> hidden_;
  QList<qint64> order_;
};

inline constexpr int kCourseDisplaySchema = 2;
inline constexpr qsizetype kCourseDisplayNameMaxLength = 150;

// Unicode code points (a surrogate pair counts once).
qsizetype courseDisplayNameLength(QStringView name);
// A custom name as the limits take it: not blank, at most 150 code points, no U+0000..U+001F or U+007F.
bool isValidCourseDisplayName(const QString& name);

CourseDisplaySettings initCourseDisplaySettings(std::map<qint64, QString> names = {}, std::set<qint64> hidden = {},
                                                QList<qint64> order = {});
Json courseDisplayToJson(const CourseDisplaySettings& settings);
// FormatError "Unsupported course preferences", "Too many courses", "Invalid display name",
// "Invalid course identities" or "Course preferences exceed 64 KiB".
CourseDisplaySettings parseCourseDisplaySettings(const Json& value);
// FormatError "Unknown preference field" for a foreign key, "Invalid course identities" for a malformed
// id, "Invalid preference value" for a value of the wrong type, and the parse errors for a result out of
// limits.
CourseDisplaySettings applyCourseDisplayEdits(const CourseDisplaySettings& settings, const Json& changes);
// The settings that the "name:", "hidden:" and "order" keys of a personal settings map describe.
CourseDisplaySettings courseDisplayFromPersonalSettings(const Json& map);

}  // namespace zota
