// AvatarStyle: a validated avatar style definition and its read-only views (meta, canvas, components,
// palettes), built once from a deep copy of the document, so later changes to the input never reach it.
//
// Components list every base component in document order, then every alias whose target exists; an alias
// shares its target's definition. Palettes keep document order; an empty contrastTo counts as absent.
// Values are cheap to copy (shared, immutable) and safe to read from any thread.
#pragma once

#include "app/base/json_helpers.h"
#include "app/community/avatar/avatar_issues.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace zota {

struct AvatarLicenseMeta {
  std::optional<QString> name;
  std::optional<QString> url;
  std::optional<QString> text;
};

struct AvatarCreatorMeta {
  std::optional<QString> name;
  std::optional<QString> url;
};

struct AvatarSourceMeta {
  std::optional<QString> name;
  std::optional<QString> url;
};

struct AvatarMeta {
  AvatarLicenseMeta license;
  AvatarCreatorMeta creator;
  AvatarSourceMeta source;
};

// One element object of the tree; its children are wrapped once.
class AvatarElement {
 public:
  explicit AvatarElement(const Json& object);

  const Json& object() const { return *object_; }
  QString type() const;
  QString name() const;
  // The attribute map, or null when the element has none.
  const Json* attributes() const;
  const std::vector<AvatarElement>& children() const { return children_; }
  // Whether the element has a `children` list with at least one entry.
  bool hasChildren() const { return !children_.empty(); }

 private:
  const Json* object_;
  std::vector<AvatarElement> children_;
};

struct AvatarValueRange {
  double min = 0;
  double max = 0;
  std::optional<double> step;
};

struct AvatarVariant {
  QString name;
  double weight = 1;
  QStringList tags;
  std::vector<AvatarElement> elements;
};

struct AvatarComponentDefinition {
  double width = 0;
  double height = 0;
  std::optional<double> probability;
  std::optional<AvatarValueRange> rotate;
  std::optional<AvatarValueRange> scale;
  std::optional<AvatarValueRange> translateX;
  std::optional<AvatarValueRange> translateY;
  std::vector<AvatarVariant> variants;

  const AvatarVariant* variant(const QString& name) const;
};

struct AvatarComponent {
  QString name;
  std::optional<QString> extends;
  std::shared_ptr<const AvatarComponentDefinition> definition;
};

struct AvatarColorSet {
  QString name;
  QStringList values;
  QStringList notEqualTo;
  std::optional<QString> contrastTo;
};

struct AvatarCanvas {
  double width = 0;
  double height = 0;
  std::vector<AvatarElement> elements;
};

class AvatarStyle {
 public:
  // The views of a definition that has passed validateStyleDefinition.
  explicit AvatarStyle(Json validatedDefinition);

  const Json& definition() const;
  const AvatarMeta& meta() const;
  const AvatarCanvas& canvas() const;
  const QList<AvatarComponent>& components() const;
  const AvatarComponent* component(const QString& name) const;
  const QList<AvatarColorSet>& palettes() const;
  const AvatarColorSet* palette(const QString& name) const;
  // The root svg element's attributes (an empty object when absent).
  const Json& rootAttributes() const;

 private:
  struct Data;
  std::shared_ptr<const Data> data_;
};

// Validates a parsed value against the definition schema (with the finite-number walk first) and returns
// the style over a deep copy. Raises InvalidStyleDefinition with every issue.
AvatarStyle validateStyleDefinition(const Json& value);
// Every alias whose target is missing or is itself an alias, in document order, in one error.
void checkComponentAliases(const AvatarStyle& style);
// Both of the above: what a definition must pass before it is drawn.
AvatarStyle parseAvatarStyle(const Json& value);

// The shipped definition ("assets/avatar/style.json"), parsed and checked the first time it is needed and
// kept for the process. A failed load is not kept: the next call tries again. Raises
// InvalidStyleDefinition (or FormatError for text that is not JSON). Thread-safe.
AvatarStyle loadEmbeddedAvatarStyle();

}  // namespace zota
