/*
 * Checks a JSON value in two stages and returns the problems as a list of paths and messages. A
 * walk without recursion first bounds nesting, name lengths and numbers; only a value that passes
 * it reaches the valijson schemas, which are compiled once and shared. Patterns in the schemas are
 * moved to a private keyword whose constraint matches with QRegularExpression. Errors from
 * valijson are translated back into JSON pointers by following their steps through the value.
 */
#include "app/community/avatar/avatar_issues.h"

// Must stand before the valijson headers, which read it to decide between throwing and aborting on
// an error.
#define VALIJSON_USE_EXCEPTIONS 1
#include <valijson/adapters/nlohmann_json_adapter.hpp>
#include <valijson/constraints/concrete_constraints.hpp>
#include <valijson/schema.hpp>
#include <valijson/schema_parser.hpp>
#include <valijson/validation_results.hpp>
#include <valijson/validator.hpp>

#include <QFile>
#include <QRegularExpression>

#include <cmath>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace zota {

namespace {

// Counted in UTF-16 units, as QString::size does.
constexpr qsizetype kLongestPropertyName = 1024;
// The schemas' own keyword for patterns, renamed so that valijson's std::regex never sees them.
constexpr const char* kPatternKeyword = "x-zota-pattern";

// ECMAScript's "$" (no multiline) is the end of the input; PCRE2's also matches before a final line feed.
QString pcrePatternOf(const QString& ecmaPattern) {
  // Only a "$" outside a character class and not escaped is an anchor: "^[a$]\$x$" becomes
  // "^[a$]\$x\z".
  QString out;
  bool escaped = false;
  bool inClass = false;
  for (const QChar c : ecmaPattern) {
    if (escaped) {
      out += c;
      escaped = false;
    } else if (c == u'\\') {
      out += c;
      escaped = true;
    } else if (inClass) {
      out += c;
      if (c == u']') inClass = false;
    } else if (c == u'[') {
      out += c;
      inClass = true;
    } else if (c == u'$') {
      out += QStringLiteral("\\z");
    } else {
      out += c;
    }
  }
  return out;
}

class PcrePatternConstraint : public valijson::constraints::PolyConstraint {
 public:
  explicit PcrePatternConstraint(const std::string& pattern)
      : regex_(pcrePatternOf(QString::fromStdString(pattern))) {
    // Thrown while the schema is compiled, so a bad pattern shows up before any value is checked.
    if (!regex_.isValid()) throw std::runtime_error("Invalid pattern in avatar schema: " + pattern);
    regex_.optimize();
  }

  bool validate(const valijson::adapters::Adapter& target, const std::vector<std::string>& context,
                valijson::ValidationResults* results) const override {
    // A pattern constrains strings only; whether another type is allowed is for the schema's other
    // keywords.
    if (!target.isString()) return true;
    const QString text = QString::fromStdString(target.asString());
    // Searches anywhere in the text, as JSON Schema asks, so a pattern must bring its own anchors.
    if (regex_.match(text).hasMatch()) return true;
    if (results) results->pushError(context, "Failed to match regex specified by 'pattern' constraint.");
    return false;
  }

 private:
  // valijson provides the memory using sizeOf, so both overrides must name this same class.
  Constraint* cloneInto(void* memory) const override { return new (memory) PcrePatternConstraint(*this); }
  size_t sizeOf() const override { return sizeof(PcrePatternConstraint); }

  QRegularExpression regex_;
};

class PcrePatternBuilder : public valijson::ConstraintBuilder {
 public:
  valijson::constraints::Constraint* make(const valijson::adapters::Adapter& value) const override {
    return new PcrePatternConstraint(value.asString());
  }
};

// Changes the schema in place at every level. Only a "pattern" holding a string is the keyword;
// one holding an object, such as a property with that name, stays as it is.
void renamePatternKeywords(nlohmann::json& schema) {
  if (schema.is_array()) {
    for (nlohmann::json& item : schema) renamePatternKeywords(item);
    return;
  }
  if (!schema.is_object()) return;
  const auto pattern = schema.find("pattern");
  if (pattern != schema.end() && pattern->is_string()) {
    // Copied out first, because the erase destroys the value the iterator points to.
    nlohmann::json text = *pattern;
    schema.erase(pattern);
    schema[kPatternKeyword] = std::move(text);
  }
  for (auto& [key, member] : schema.items()) renamePatternKeywords(member);
}

struct CompiledSchemas {
  valijson::Schema definition;
  valijson::Schema options;
};

void compileSchema(const QString& resource, valijson::Schema& into) {
  QFile file(resource);
  if (!file.open(QIODevice::ReadOnly)) throw StateError(QStringLiteral("Missing avatar schema ") + resource);
  nlohmann::json document = parseJson(file.readAll());
  // Has to come before the parser reads the document, or the patterns would reach valijson's own
  // constraint.
  renamePatternKeywords(document);
  valijson::SchemaParser parser(valijson::SchemaParser::kDraft7);
  // The parser takes ownership of the builder.
  parser.addConstraintBuilder(kPatternKeyword, new PcrePatternBuilder);
  valijson::adapters::NlohmannJsonAdapter adapter(document);
  parser.populateSchema(adapter, into);
}

const CompiledSchemas& compiledSchemas() {
  // Built once; a failure (a broken resource) is a fault of the build and is reported at every call.
  static std::once_flag once;
  static std::unique_ptr<CompiledSchemas> schemas;
  static std::exception_ptr failure;
  std::call_once(once, [] {
    try {
      auto built = std::make_unique<CompiledSchemas>();
      compileSchema(QStringLiteral(":/zota/assets/avatar/definition.min.json"), built->definition);
      compileSchema(QStringLiteral(":/zota/assets/avatar/options.min.json"), built->options);
      schemas = std::move(built);
    } catch (...) {
      // Caught inside the call, because an exception leaving call_once would keep the flag unset
      // and the next call would compile again.
      failure = std::current_exception();
    }
  });
  if (failure) std::rethrow_exception(failure);
  return *schemas;
}

// Non-finite numbers, nesting past the bound and over-long names, without recursion.
QList<AvatarIssue> walkValue(const Json& root, qsizetype longestTopName) {
  // Frames point into the root value, which must stay unchanged during the walk.
  struct Frame {
    const Json* value;
    QString path;
    int depth;
  };
  QList<AvatarIssue> issues;
  std::vector<Frame> pending{{&root, QString(), 0}};
  // Depth-first in document order: children pushed in reverse.
  while (!pending.empty()) {
    Frame frame = std::move(pending.back());
    pending.pop_back();
    const Json& value = *frame.value;
    // Integers cannot be infinite or NaN, so only floats are tested.
    if (value.is_number_float()) {
      if (!std::isfinite(value.get<double>())) {
        issues.append({frame.path, QStringLiteral("must be a finite number")});
      }
      continue;
    }
    if (!value.is_structured()) continue;
    // The root has depth 0. An array or object at the limit is reported once and not entered,
    // while a plain value at that depth is accepted.
    if (frame.depth >= kJsonNestingLimit) {
      issues.append({frame.path, QStringLiteral("must not be nested deeper than %1 levels").arg(kJsonNestingLimit)});
      continue;
    }
    std::vector<Frame> children;
    if (value.is_array()) {
      for (size_t i = 0; i < value.size(); ++i) {
        children.push_back({&value[i], frame.path + u'/' + QString::number(i), frame.depth + 1});
      }
    } else {
      for (auto it = value.begin(); it != value.end(); ++it) {
        const QString key = QString::fromStdString(it.key());
        const QString path = frame.path + u'/' + avatarPointerToken(key);
        if (key.size() > (frame.depth == 0 ? longestTopName : kLongestPropertyName)) {
          issues.append({path, QStringLiteral("property name is too long")});
          // The member's value is skipped too, so nothing below an over-long name is reported.
          continue;
        }
        children.push_back({&it.value(), path, frame.depth + 1});
      }
    }
    for (auto it = children.rbegin(); it != children.rend(); ++it) pending.push_back(std::move(*it));
  }
  return issues;
}

// valijson names each step "[key]" or "[index]"; the value tells which one it is.
QString pointerOf(const Json& root, const std::vector<std::string>& context) {
  QString path;
  const Json* at = &root;
  for (const std::string& step : context) {
    // The root step adds nothing: "<root>", "[a]", "[0]" becomes "/a/0", and an error at the root
    // has an empty path.
    if (step == "<root>") continue;
    std::string token = step;
    if (token.size() >= 2 && token.front() == '[' && token.back() == ']') token = token.substr(1, token.size() - 2);
    if (at && at->is_array()) {
      char* end = nullptr;
      const unsigned long long index = std::strtoull(token.c_str(), &end, 10);
      // The whole token must be a number within the array. Otherwise the position is lost, and the
      // remaining steps are still written to the path as text.
      at = (end && *end == '\0' && !token.empty() && index < at->size()) ? &(*at)[size_t(index)] : nullptr;
    } else if (at && at->is_object()) {
      const auto it = at->find(token);
      at = it == at->end() ? nullptr : &*it;
    } else {
      at = nullptr;
    }
    path += u'/' + avatarPointerToken(QString::fromStdString(token));
  }
  return path;
}

}  // namespace

QString avatarPointerToken(const QString& key) {
  QString token = key;
  // "~" goes first: the other way round "a/b" would become "a~1b" and then "a~01b".
  token.replace(u'~', QStringLiteral("~0"));
  token.replace(u'/', QStringLiteral("~1"));
  return token;
}

QString formatAvatarIssues(const QString& prefix, const QList<AvatarIssue>& issues) {
  QStringList parts;
  for (const AvatarIssue& issue : issues) {
    QStringList words;
    // An issue at the root has no path, so only its message is written, without a leading space.
    if (!issue.path.isEmpty()) words.append(issue.path);
    if (!issue.message.isEmpty()) words.append(issue.message);
    parts.append(words.join(u' '));
  }
  return prefix + QStringLiteral(": ") + parts.join(QStringLiteral(", "));
}

InvalidStyleDefinition::InvalidStyleDefinition(const QList<AvatarIssue>& issues)
    : Error(formatAvatarIssues(QStringLiteral("Invalid style definition"), issues)), issues_(issues) {}

InvalidAvatarOptions::InvalidAvatarOptions(const QList<AvatarIssue>& issues)
    : Error(formatAvatarIssues(QStringLiteral("Invalid options"), issues)), issues_(issues) {}

QList<AvatarIssue> collectAvatarIssues(const Json& value, AvatarSchema schema) {
  // The options schema's names are at most 128 characters; checked here, since its pattern properties run
  // in valijson's std::regex, compiled anew for every property at every validation.
  QList<AvatarIssue> issues = walkValue(value, schema == AvatarSchema::options ? 128 : kLongestPropertyName);
  // Stops here so that valijson, which recurses into the value, never sees one nested past the
  // bound.
  if (!issues.isEmpty()) return issues;
  const CompiledSchemas& schemas = compiledSchemas();
  // The adapter refers to this copy, so it must live until validation is done.
  const nlohmann::json plain = value;
  // Strong types mean no conversion: the string "5" does not pass as a number.
  valijson::Validator validator(valijson::Validator::kStrongTypes);
  valijson::ValidationResults results;
  valijson::adapters::NlohmannJsonAdapter adapter(plain);
  validator.validate(schema == AvatarSchema::definition ? schemas.definition : schemas.options, adapter, &results);
  valijson::ValidationResults::Error error;
  // Each call takes the oldest error off the queue, so the issues keep the order in which they
  // were found.
  while (results.popError(error)) {
    issues.append({pointerOf(value, error.context), QString::fromStdString(error.description)});
  }
  return issues;
}

}  // namespace zota
