// Issues found in an avatar style definition or an avatar options object, and the errors that carry them.
//
// collectAvatarIssues walks the value first (every NaN or infinite number, nesting past kJsonNestingLimit
// and over-long property names, 128 characters for the options' own, are issues of their own, and the schema is then not run); otherwise it
// validates against the named draft-07 schema, shipped as a resource and compiled once per process, and
// collects every error the validator reports. Paths are JSON Pointers into the given value.
//
// The validator is valijson over its nlohmann adapter. Its own `pattern` keyword runs std::regex, whose
// backtracking recurses per character; the schemas' patterns run in QRegularExpression (PCRE2, ECMAScript
// compatible for the explicit character classes they use) instead. Thread-safe.
#pragma once

#include "app/base/errors.h"
#include "app/base/json_helpers.h"

#include <QList>
#include <QString>

namespace zota {

struct AvatarIssue {
  QString path;
  QString message;

  friend bool operator==(const AvatarIssue&, const AvatarIssue&) = default;
};

// prefix + ": " + the issues joined by ", ", each its path and message joined by one space; an empty part
// is left out.
QString formatAvatarIssues(const QString& prefix, const QList<AvatarIssue>& issues);

// "Invalid style definition: ..."
class InvalidStyleDefinition : public Error {
 public:
  explicit InvalidStyleDefinition(const QList<AvatarIssue>& issues);
  const QList<AvatarIssue>& issues() const { return issues_; }

 private:
  QList<AvatarIssue> issues_;
};

// "Invalid options: ..."
class InvalidAvatarOptions : public Error {
 public:
  explicit InvalidAvatarOptions(const QList<AvatarIssue>& issues);
  const QList<AvatarIssue>& issues() const { return issues_; }

 private:
  QList<AvatarIssue> issues_;
};

enum class AvatarSchema { definition, options };

QList<AvatarIssue> collectAvatarIssues(const Json& value, AvatarSchema schema);

// The JSON Pointer of a path given as keys and indices ("~" as "~0", "/" as "~1").
QString avatarPointerToken(const QString& key);

}  // namespace zota
