// The parameter types the fake course platform checks the way Moodle's web services do.
//
// Moodle validates every PARAM_BOOL and PARAM_INT argument strictly before a function runs: a boolean sent as
// form text passes only as "0" or "1" ("true", "yes", "" fail), an integer only in its plain decimal form
// ("1.0", " 1", "+1", "01" fail). A fake that took more would let a client pass here and fail on every real
// site. Only the parameters the fake's functions take are listed; others are not checked.
#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace zota::testing::campus {

enum class MoodleParameterType { boolean, integer };

// The strict rules on one form value.
bool isValidMoodleBool(const QString& value);
bool isValidMoodleInt(const QString& value);

// The declared type of a form field of a function ("courseids[3]" matches a list declared as "courseids[]"),
// none when the fake does not check it.
std::optional<MoodleParameterType> moodleParameterType(const QString& function, const QString& field);

// The first field of the form that breaks its declared type, none when all pass.
std::optional<QString> firstInvalidMoodleParameter(const QString& function, const QList<QPair<QString, QString>>& fields);

}  // namespace zota::testing::campus
