// Avatar options and the per-render resolver that turns them, with the style, into the values a render
// draws: scalar options, ranges, each component's visibility, variant and transform, and each palette's
// colours, fill kind and angle. Every value is memoised under its key for the render; the memo, in
// insertion order and with absent values, is the resolved-values map of the result. One render, one thread.
#pragma once

#include "app/base/json_helpers.h"
#include "app/community/avatar/avatar_colors.h"
#include "app/community/avatar/avatar_style.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace zota {

// Validated deep copy of an options object: the finite-number walk, then the options schema. Raises
// InvalidAvatarOptions ("Invalid options: ...").
Json validateAvatarOptions(const Json& options);

// The text option values are compared by: numberKeyText for numbers, the text itself for texts.
QString avatarKeyText(const Json& value);

// None for no value; one value as it is; otherwise deduplicated by key text, sorted by UTF-16 code units
// and drawn with randomUnit(key).
std::optional<Json> pickOptionValue(const QString& seed, const QList<Json>& values, const QString& key);
// The default without a range; else a (stepped) draw between the ends, rounded to 4 decimals half up.
double pickInRange(const QString& seed, const QString& key, const std::optional<AvatarValueRange>& range,
                   double fallback);
// Deduplicated and sorted as pickOptionValue, then a seeded Fisher-Yates shuffle with one generator.
QList<Json> shuffleSeeded(const QString& seed, const QList<Json>& values, const QString& key);

struct AvatarTagFilter {
  QString name;
  std::optional<QString> value;
  bool negated = false;
};

AvatarTagFilter parseAvatarTagFilter(const QString& token);

struct AvatarComponentTransform {
  double rotate = 0;
  double translateX = 0;
  double translateY = 0;
  double scale = 1;
};

// Keys in insertion order; a value is none when it was resolved as absent.
class AvatarResolvedValues {
 public:
  bool contains(const QString& key) const { return index_.contains(key); }
  const std::optional<Json>& value(const QString& key) const;
  void insert(const QString& key, std::optional<Json> value);
  const std::vector<std::pair<QString, std::optional<Json>>>& entries() const { return entries_; }

 private:
  std::vector<std::pair<QString, std::optional<Json>>> entries_;
  QHash<QString, size_t> index_;
};

class AvatarOptionResolver {
 public:
  // `options` must come from validateAvatarOptions.
  AvatarOptionResolver(AvatarStyle style, Json options);

  const AvatarStyle& style() const { return style_; }
  const QString& seed() const { return seed_; }
  double randomUnit(const QString& key) const;

  bool idRandomization();
  std::optional<QString> title();
  std::optional<double> size();
  QString flip();
  QString fontFamily();
  double fontWeight();
  double borderRadius();
  double rotate();
  double scale();
  double translateX();
  double translateY();

  bool componentVisible(const QString& name);
  std::optional<QString> variantOf(const QString& name);
  AvatarComponentTransform componentTransform(const QString& name);

  // The palette's colours ("#" and 6 or 8 lower-case digits for hex values). Raises CircularColorReference.
  QStringList resolveColors(const QString& palette);
  QString colorFill(const QString& palette);
  double colorAngle(const QString& palette);

  const AvatarResolvedValues& resolvedValues() const { return memo_; }

 private:
  const Json* option(const QString& key) const;
  QList<Json> optionTexts(const QString& key) const;
  QList<Json> optionNumbers(const QString& key) const;
  std::optional<AvatarValueRange> optionRange(const QString& key) const;
  double rangeOption(const QString& key, double fallback);
  QString pickedText(const QString& key, const QString& fallback);
  QStringList orderColors(const QStringList& colors, bool fixed, bool userFixed, const QString& palette) const;
  const std::vector<AvatarTagFilter>& tagFilters();
  bool passesTagFilter(const AvatarComponentDefinition& definition, const AvatarVariant& variant);

  AvatarStyle style_;
  Json options_;
  QString seed_;
  AvatarResolvedValues memo_;
  QStringList colorStack_;
  std::optional<std::vector<AvatarTagFilter>> tagFilters_;
};

}  // namespace zota
