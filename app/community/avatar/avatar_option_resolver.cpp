/*
 * Turns avatar options and a style into the concrete values of one render, drawing each random
 * choice from the seed and the name of the value. The helpers first reduce option values to key
 * texts, deduplicate them and sort them, so the order in which they were listed does not affect a
 * draw. The resolver's methods look a value up in memo_, compute it on the first call and store
 * it, absent results included, so the order of first calls becomes the order of resolvedValues().
 * Variants depend on visibility and tag filters, while palettes may resolve other palettes
 * recursively, with colorStack_ catching cycles.
 */
#include "app/community/avatar/avatar_option_resolver.h"

#include "app/community/avatar/avatar_random.h"

#include <QSet>

#include <algorithm>
#include <cmath>

namespace zota {

namespace {

// Numbers go through double, so 400 and 400.0 get the same key. A number and a text whose key
// texts coincide count as the same value.
QString keyTextOf(const Json& value) {
  if (value.is_number()) return numberKeyText(value.get<double>());
  if (value.is_string()) return qStringOf(value.get<std::string>());
  return qStringOf(value.dump());
}

// Deduplicated by key text (first kept), then sorted by UTF-16 code units.
QList<Json> sortedUnique(const QList<Json>& values) {
  QList<std::pair<QString, Json>> keyed;
  QSet<QString> seen;
  for (const Json& value : values) {
    const QString key = keyTextOf(value);
    if (seen.contains(key)) continue;
    seen.insert(key);
    keyed.append({key, value});
  }
  // Numbers are ordered by their key text too, not by magnitude. Without this sort, reordering a
  // list in the options would change which value a seed picks.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  QList<Json> sorted;
  for (auto& [key, value] : keyed) sorted.append(value);
  return sorted;
}

// Halves go towards positive infinity, unlike std::round: a scaled value of -2.5 has floor -3 and
// a remainder of 0.5, so it becomes -2, where std::round gives -3.
double roundToFourDecimals(double value) {
  double f = std::floor(value * 10000);
  if (value * 10000 - f >= 0.5) f += 1;
  return f / 10000;
}

// The colon in the prefix keeps whole names apart: "hair" is carried by the tags "hair" and
// "hair:long", but not by "hairy".
bool carriesCategory(const AvatarVariant& variant, const QString& category) {
  const QString prefix = category + u':';
  for (const QString& tag : variant.tags) {
    if (tag == category || tag.startsWith(prefix)) return true;
  }
  return false;
}

// Needs the exact "category:value" tag; a bare category tag does not carry any value.
bool carriesValue(const AvatarVariant& variant, const QString& category, const QString& value) {
  return variant.tags.contains(category + u':' + value);
}

// The value must hold a string, since nlohmann's get throws on another type. Callers check
// is_string first or pass texts they stored themselves.
QString textOf(const Json& value) { return qStringOf(value.get<std::string>()); }

}  // namespace

// Nothing is defaulted or repaired: the options come back as given, or the exception carries the
// collected issues.
Json validateAvatarOptions(const Json& options) {
  const QList<AvatarIssue> issues = collectAvatarIssues(options, AvatarSchema::options);
  if (!issues.isEmpty()) throw InvalidAvatarOptions(issues);
  return options;
}

QString avatarKeyText(const Json& value) { return keyTextOf(value); }

std::optional<Json> pickOptionValue(const QString& seed, const QList<Json>& values, const QString& key) {
  if (values.isEmpty()) return std::nullopt;
  if (values.size() == 1) return values.first();
  const QList<Json> sorted = sortedUnique(values);
  if (sorted.size() == 1) return sorted.first();
  // With three values and a draw of 0.6 the index is floor(1.8) = 1. The clamp keeps the index
  // valid even if the draw were exactly 1.
  const qsizetype index = qsizetype(std::floor(avatarRandomUnit(seed, key) * double(sorted.size())));
  return sorted.at(std::clamp<qsizetype>(index, 0, sorted.size() - 1));
}

// The two ends may come in either order. A missing step, or one that is zero or negative, gives a
// continuous draw, and the fallback is returned without rounding.
double pickInRange(const QString& seed, const QString& key, const std::optional<AvatarValueRange>& range,
                   double fallback) {
  if (!range) return fallback;
  const double lo = std::min(range->min, range->max);
  const double hi = std::max(range->min, range->max);
  const double r = avatarRandomUnit(seed, key);
  double value = 0;
  if (range->step && *range->step > 0) {
    // Counts the whole steps that fit, so the upper end is reached only if a step lands on it. For
    // 0 to 10 with step 4, n is 2 and the results are 0, 4 or 8; a draw of 0.5 gives floor(1.5) =
    // 1 step, hence 4.
    const double n = std::floor((hi - lo) / *range->step);
    value = lo + std::floor(r * (n + 1)) * *range->step;
  } else {
    value = lo + r * (hi - lo);
  }
  return roundToFourDecimals(value);
}

QList<Json> shuffleSeeded(const QString& seed, const QList<Json>& values, const QString& key) {
  if (values.size() < 2) return values;
  QList<Json> items = sortedUnique(values);
  // One generator, seeded from "seed:key", supplies the whole shuffle, so each swap depends on the
  // draws before it. Changing the loop's direction or its number of draws would change the order a
  // seed produces.
  SeededRandom random(fnv1a32(QString(seed + u':' + key)));
  for (qsizetype j = items.size() - 1; j >= 1; --j) {
    // Scales the draw by 2^32 to pick k from 0 to j. With j = 2 and a scaled draw of 0.5, k is
    // floor(1.5) = 1; k may equal j, which leaves the item where it is.
    const qsizetype k = qsizetype(std::floor(double(random.next()) / 4294967296.0 * double(j + 1)));
    items.swapItemsAt(j, k);
  }
  return items;
}

// "!hair:long" gives negated, name "hair" and value "long". Only the first colon splits, so
// "a:b:c" has the value "b:c", and a trailing colon gives a value that is present but empty, which
// differs from no value.
AvatarTagFilter parseAvatarTagFilter(const QString& token) {
  AvatarTagFilter filter;
  QString rest = token;
  if (rest.startsWith(u'!')) {
    filter.negated = true;
    rest = rest.mid(1);
  }
  const qsizetype colon = rest.indexOf(u':');
  if (colon >= 0) {
    filter.name = rest.left(colon);
    filter.value = rest.mid(colon + 1);
  } else {
    filter.name = rest;
  }
  return filter;
}

// Gives none both for an unknown key and for one stored as absent, so callers ask contains()
// first. The reference points into entries_ and may dangle after the next insert.
const std::optional<Json>& AvatarResolvedValues::value(const QString& key) const {
  static const std::optional<Json> none;
  const auto it = index_.constFind(key);
  return it == index_.constEnd() ? none : entries_[*it].second;
}

// Overwriting a key keeps its original position in entries_.
void AvatarResolvedValues::insert(const QString& key, std::optional<Json> value) {
  const auto it = index_.constFind(key);
  if (it != index_.constEnd()) {
    entries_[*it].second = std::move(value);
    return;
  }
  // The size is read before the append, so it is the position the new entry is about to take.
  index_.insert(key, entries_.size());
  entries_.emplace_back(key, std::move(value));
}

// options_ is already initialised when the body runs, which lets option() be used here. It is
// built with parentheses because braces can make nlohmann wrap the value in an array.
AvatarOptionResolver::AvatarOptionResolver(AvatarStyle style, Json options)
    : style_(std::move(style)), options_(std::move(options)) {
  const Json* seed = option(QStringLiteral("seed"));
  if (seed && seed->is_string()) seed_ = textOf(*seed);
}

double AvatarOptionResolver::randomUnit(const QString& key) const { return avatarRandomUnit(seed_, key); }

// The pointer refers into options_ and is null when the key is missing. A key given as JSON null
// still yields a non-null pointer, so callers check the type as well.
const Json* AvatarOptionResolver::option(const QString& key) const {
  if (!options_.is_object()) return nullptr;
  const auto it = options_.find(utf8Of(key));
  return it == options_.end() ? nullptr : &*it;
}

// Accepts a single text or an array. Entries of other types are dropped, so an empty list can also
// mean that the option was present without any text.
QList<Json> AvatarOptionResolver::optionTexts(const QString& key) const {
  QList<Json> texts;
  const Json* value = option(key);
  if (!value) return texts;
  if (value->is_string()) {
    texts.append(*value);
  } else if (value->is_array()) {
    for (const Json& item : *value) {
      if (item.is_string()) texts.append(item);
    }
  }
  return texts;
}

QList<Json> AvatarOptionResolver::optionNumbers(const QString& key) const {
  QList<Json> numbers;
  const Json* value = option(key);
  if (!value) return numbers;
  if (value->is_number()) {
    numbers.append(Json(value->get<double>()));
  } else if (value->is_array()) {
    for (const Json& item : *value) {
      if (item.is_number()) numbers.append(Json(item.get<double>()));
    }
  }
  return numbers;
}

// The smallest and largest numbers become the ends: [30, -10, 5] gives -10 to 30, and a single
// number gives a range that resolves to that number. No step is set, so options draw continuously.
std::optional<AvatarValueRange> AvatarOptionResolver::optionRange(const QString& key) const {
  const QList<Json> numbers = optionNumbers(key);
  if (numbers.isEmpty()) return std::nullopt;
  AvatarValueRange range{numbers.first().get<double>(), numbers.first().get<double>(), std::nullopt};
  for (const Json& number : numbers) {
    range.min = std::min(range.min, number.get<double>());
    range.max = std::max(range.max, number.get<double>());
  }
  return range;
}

// Dereferencing the memo entry relies on this key being stored only with a number, never as
// absent.
double AvatarOptionResolver::rangeOption(const QString& key, double fallback) {
  if (memo_.contains(key)) return memo_.value(key)->get<double>();
  const double value = pickInRange(seed_, key, optionRange(key), fallback);
  memo_.insert(key, Json(value));
  return value;
}

QString AvatarOptionResolver::pickedText(const QString& key, const QString& fallback) {
  if (memo_.contains(key)) return textOf(*memo_.value(key));
  const std::optional<Json> picked = pickOptionValue(seed_, optionTexts(key), key);
  const QString value = picked ? textOf(*picked) : fallback;
  memo_.insert(key, Json(utf8Of(value)));
  return value;
}

bool AvatarOptionResolver::idRandomization() {
  const QString key = QStringLiteral("idRandomization");
  if (memo_.contains(key)) return memo_.value(key)->get<bool>();
  const Json* value = option(key);
  // Only a JSON true turns this on; a text or a number counts as off.
  const bool on = value && value->is_boolean() && value->get<bool>();
  memo_.insert(key, Json(on));
  return on;
}

std::optional<QString> AvatarOptionResolver::title() {
  const QString key = QStringLiteral("title");
  if (!memo_.contains(key)) {
    const Json* value = option(key);
    // Absence is stored as well, so contains() tells "resolved as absent" from "not asked yet" and
    // the key still appears in the resolved values.
    memo_.insert(key, value && value->is_string() ? std::optional<Json>(*value) : std::nullopt);
  }
  const std::optional<Json>& value = memo_.value(key);
  return value ? std::optional<QString>(textOf(*value)) : std::nullopt;
}

std::optional<double> AvatarOptionResolver::size() {
  const QString key = QStringLiteral("size");
  if (!memo_.contains(key)) {
    const Json* value = option(key);
    memo_.insert(key, value && value->is_number() ? std::optional<Json>(Json(value->get<double>())) : std::nullopt);
  }
  const std::optional<Json>& value = memo_.value(key);
  return value ? std::optional<double>(value->get<double>()) : std::nullopt;
}

QString AvatarOptionResolver::flip() { return pickedText(QStringLiteral("flip"), QStringLiteral("none")); }

QString AvatarOptionResolver::fontFamily() {
  return pickedText(QStringLiteral("fontFamily"), QStringLiteral("system-ui"));
}

double AvatarOptionResolver::fontWeight() {
  const QString key = QStringLiteral("fontWeight");
  if (memo_.contains(key)) return memo_.value(key)->get<double>();
  // The numbers are separate candidates, not the ends of a range: [300, 700] gives 300 or 700 and
  // nothing between.
  const std::optional<Json> picked = pickOptionValue(seed_, optionNumbers(key), key);
  const double value = picked ? picked->get<double>() : 400;
  memo_.insert(key, Json(value));
  return value;
}

double AvatarOptionResolver::borderRadius() { return rangeOption(QStringLiteral("borderRadius"), 0); }
double AvatarOptionResolver::rotate() { return rangeOption(QStringLiteral("rotate"), 0); }
double AvatarOptionResolver::scale() { return rangeOption(QStringLiteral("scale"), 1); }
double AvatarOptionResolver::translateX() { return rangeOption(QStringLiteral("translateX"), 0); }
double AvatarOptionResolver::translateY() { return rangeOption(QStringLiteral("translateY"), 0); }

// An extending component reads its base's probability option but draws under its own name, so the
// two can differ in visibility. The option wins over the style's probability, and 100 applies when
// neither is given.
bool AvatarOptionResolver::componentVisible(const QString& name) {
  const AvatarComponent* component = style_.component(name);
  const QString base = component && component->extends ? *component->extends : name;
  double probability = 100;
  const Json* given = option(base + QStringLiteral("Probability"));
  if (given && given->is_number()) {
    probability = given->get<double>();
  } else if (component && component->definition->probability) {
    probability = *component->definition->probability;
  }
  // The strict comparison hides a component of probability 0 even on a draw of 0. With probability
  // 30, a draw of 0.25 shows it (30 > 25) and 0.5 hides it.
  return probability > randomUnit(name + QStringLiteral("Probability")) * 100;
}

const std::vector<AvatarTagFilter>& AvatarOptionResolver::tagFilters() {
  // The optional separates "not parsed yet" from "parsed, no filters", so an empty tag list is not
  // parsed again.
  if (!tagFilters_) {
    std::vector<AvatarTagFilter> filters;
    for (const Json& token : optionTexts(QStringLiteral("tags"))) filters.push_back(parseAvatarTagFilter(textOf(token)));
    tagFilters_ = std::move(filters);
  }
  return *tagFilters_;
}

// Value filters are alternatives within one category and are combined across categories. Given
// "hair:long" and "hair:short", a variant tagged "hair:short" passes, one tagged only "hair:curly"
// fails, and one without a hair tag is not affected.
bool AvatarOptionResolver::passesTagFilter(const AvatarComponentDefinition& definition, const AvatarVariant& variant) {
  const std::vector<AvatarTagFilter>& filters = tagFilters();
  QStringList plain;                                     // P
  QList<std::pair<QString, QStringList>> withValues;     // PV
  QSet<QString> negatedPlain;                            // NN
  for (const AvatarTagFilter& filter : filters) {
    if (filter.negated) {
      // Negated filters with a value are not collected here; the last loop handles them.
      if (!filter.value) negatedPlain.insert(filter.name);
    } else if (filter.value) {
      auto it = std::find_if(withValues.begin(), withValues.end(), [&](const auto& e) { return e.first == filter.name; });
      if (it == withValues.end()) {
        withValues.append({filter.name, {*filter.value}});
      } else {
        it->second.append(*filter.value);
      }
    } else if (!plain.contains(filter.name)) {
      plain.append(filter.name);
    }
  }
  for (const auto& entry : withValues) {
    const QString& category = entry.first;
    if (!carriesCategory(variant, category)) continue;
    const bool any = std::any_of(entry.second.begin(), entry.second.end(),
                                 [&](const QString& v) { return carriesValue(variant, category, v); });
    if (!any) return false;
  }
  for (const QString& category : plain) {
    // With both "hair" and "!hair", the requirement is dropped and only the exclusion below
    // applies. Otherwise a component that uses the category would lose every variant: those with
    // it to one rule, those without it to the other.
    if (negatedPlain.contains(category)) continue;
    // A plain category is required only if some variant of this component carries it, so a filter
    // meant for other components does not empty this one.
    const bool used = std::any_of(definition.variants.begin(), definition.variants.end(),
                                  [&](const AvatarVariant& v) { return carriesCategory(v, category); });
    if (used && !carriesCategory(variant, category)) return false;
  }
  for (const AvatarTagFilter& filter : filters) {
    if (!filter.negated) continue;
    // "!hair" rejects "hair" and "hair:long" alike, while "!hair:long" rejects only that exact
    // tag. One match is enough.
    const bool matches = filter.value ? carriesValue(variant, filter.name, *filter.value) : carriesCategory(variant, filter.name);
    if (matches) return false;
  }
  return true;
}

std::optional<QString> AvatarOptionResolver::variantOf(const QString& name) {
  const QString memoKey = name + QStringLiteral("Variant");
  if (memo_.contains(memoKey)) {
    const std::optional<Json>& value = memo_.value(memoKey);
    return value ? std::optional<QString>(textOf(*value)) : std::nullopt;
  }
  // Every exit after the memo check goes through here, so a hidden or unknown component is also
  // recorded, as absent.
  const auto remember = [&](std::optional<QString> variant) {
    memo_.insert(memoKey, variant ? std::optional<Json>(Json(utf8Of(*variant))) : std::nullopt);
    return variant;
  };
  const AvatarComponent* component = style_.component(name);
  if (!component) return remember(std::nullopt);
  if (!componentVisible(name)) return remember(std::nullopt);
  const AvatarComponentDefinition& definition = *component->definition;
  // The variant option is read under the base's name, while the memo key and the draw use the
  // component's own name.
  const QString base = component->extends ? *component->extends : name;

  QList<std::pair<QString, double>> candidates;
  bool optionPresent = true;
  const Json* given = option(base + QStringLiteral("Variant"));
  const auto addCandidate = [&](const QString& variant, double weight) {
    // The first mention wins, so ["a", "a", "b"] does not give "a" double weight.
    if (std::any_of(candidates.begin(), candidates.end(), [&](const auto& c) { return c.first == variant; })) return;
    candidates.append({variant, weight});
  };
  if (given && given->is_string()) {
    addCandidate(textOf(*given), 1);
  } else if (given && given->is_array()) {
    for (const Json& item : *given) {
      if (item.is_string()) addCandidate(textOf(item), 1);
    }
  } else if (given && given->is_object()) {
    for (auto it = given->begin(); it != given->end(); ++it) {
      if (it.value().is_number()) addCandidate(qStringOf(it.key()), it.value().get<double>());
    }
  } else {
    // Tag filters apply only on this path; variants named by the option are not filtered by tags.
    optionPresent = false;
    const bool filtered = !tagFilters().empty();
    for (const AvatarVariant& variant : definition.variants) {
      if (!filtered || passesTagFilter(definition, variant)) candidates.append({variant.name, variant.weight});
    }
  }
  QList<std::pair<QString, double>> kept;
  for (const auto& [variantName, weight] : candidates) {
    const AvatarVariant* variant = definition.variant(variantName);
    // Names the component does not define are dropped. If none remain, the result is absent rather
    // than a fallback to the style's variants.
    if (!variant) continue;
    kept.append({variantName, optionPresent ? weight : variant->weight});
  }
  if (kept.isEmpty()) return remember(std::nullopt);
  if (kept.size() == 1) return remember(kept.first().first);
  // Fixes the order of the running totals below, so listing the same variants differently does not
  // change the draw.
  std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  double sum = 0;
  for (const auto& entry : kept) sum += entry.second;
  if (sum != 0) {
    const double r = randomUnit(memoKey);
    double total = 0;
    for (const auto& [variantName, weight] : kept) {
      total += weight;
      // With weights a = 1 and b = 3 the sum is 4: a draw of 0.2 gives 0.8 < 1 and picks a, while
      // 0.5 gives 2, passes a's total of 1 and picks b.
      if (r * sum < total) return remember(variantName);
    }
    // Catches a draw that no running total exceeds, for instance through floating-point rounding.
    return remember(kept.last().first);
  }
  // All-zero weights would leave the weighted loop nothing to choose by, so the names are drawn
  // with equal chances.
  QList<Json> names;
  for (const auto& entry : kept) names.append(Json(utf8Of(entry.first)));
  const std::optional<Json> picked = pickOptionValue(seed_, names, memoKey);
  return remember(picked ? std::optional<QString>(textOf(*picked)) : std::nullopt);
}

// Ranges come from the style's definition alone; no option is read. An unknown component gets the
// neutral transform, which is memoised too. The calls below also set the order of the four entries
// in the resolved values.
AvatarComponentTransform AvatarOptionResolver::componentTransform(const QString& name) {
  const AvatarComponent* component = style_.component(name);
  const AvatarComponentDefinition* definition = component ? component->definition.get() : nullptr;
  const auto ranged = [&](const QString& suffix, const std::optional<AvatarValueRange>& range, double fallback) {
    const QString key = name + suffix;
    if (memo_.contains(key)) return memo_.value(key)->get<double>();
    const double value = pickInRange(seed_, key, range, fallback);
    memo_.insert(key, Json(value));
    return value;
  };
  AvatarComponentTransform transform;
  transform.rotate = ranged(QStringLiteral("Rotate"), definition ? definition->rotate : std::nullopt, 0);
  transform.translateX = ranged(QStringLiteral("TranslateX"), definition ? definition->translateX : std::nullopt, 0);
  transform.translateY = ranged(QStringLiteral("TranslateY"), definition ? definition->translateY : std::nullopt, 0);
  transform.scale = ranged(QStringLiteral("Scale"), definition ? definition->scale : std::nullopt, 1);
  return transform;
}

QString AvatarOptionResolver::colorFill(const QString& palette) {
  return pickedText(palette + QStringLiteral("ColorFill"), QStringLiteral("solid"));
}

double AvatarOptionResolver::colorAngle(const QString& palette) {
  return rangeOption(palette + QStringLiteral("ColorAngle"), 0);
}

QStringList AvatarOptionResolver::orderColors(const QStringList& colors, bool fixed, bool userFixed,
                                              const QString& palette) const {
  // A list the user gave with fixed order stays untouched, duplicates included. Fixed order on the
  // style's own colours means sorted and deduplicated instead.
  if (fixed && userFixed) return colors;
  QList<Json> values;
  for (const QString& color : colors) values.append(Json(utf8Of(color)));
  const QList<Json> ordered = fixed ? sortedUnique(values) : shuffleSeeded(seed_, values, palette + QStringLiteral("Color"));
  QStringList out;
  for (const Json& value : ordered) out.append(textOf(value));
  return out;
}

QStringList AvatarOptionResolver::resolveColors(const QString& palette) {
  const QString memoKey = palette + QStringLiteral("Color");
  if (memo_.contains(memoKey)) {
    QStringList colors;
    if (const std::optional<Json>& value = memo_.value(memoKey)) {
      for (const Json& item : *value) colors.append(textOf(item));
    }
    return colors;
  }
  const Json* given = option(memoKey);
  const AvatarColorSet* set = style_.palette(palette);
  QStringList source;
  // A given option replaces the style's colours entirely, even if it holds no texts.
  if (given) {
    for (const Json& item : optionTexts(memoKey)) source.append(textOf(item));
  } else if (set) {
    source = set->values;
  }
  QStringList colors;
  // Normalising first lets the later sorting, deduplication and exclusion compare colours in one
  // form.
  for (const QString& color : source) colors.append(normalizeHexColor(color));
  const Json* order = option(palette + QStringLiteral("ColorOrder"));
  const bool fixed = order && order->is_string() && textOf(*order) == QStringLiteral("fixed");
  const bool userFixed = fixed && given;

  qsizetype count = 0;
  if (colorFill(palette) == QStringLiteral("solid")) {
    count = 1;
  } else if (const std::optional<AvatarValueRange> stops = optionRange(palette + QStringLiteral("ColorFillStops"))) {
    const double lo = std::min(stops->min, stops->max);
    const double hi = std::max(stops->min, stops->max);
    // Both ends are included: for 2 to 4 stops, a draw of 0.5 gives floor(0.5 * 3) + 2 = 3.
    count = qsizetype(std::floor(randomUnit(palette + QStringLiteral("ColorFillStops")) * (hi - lo + 1)) + lo);
  } else {
    count = userFixed ? colors.size() : 2;
  }

  if (!set) {
    colors = orderColors(colors, fixed, userFixed, palette);
  } else {
    // The memo is written only at the end, so a palette still being resolved is found here and not
    // there. If a refers to b and b back to a, the message lists a → b → a; without the check the
    // recursion would not end.
    if (colorStack_.contains(palette)) {
      throw CircularColorReference(QStringLiteral("Circular color reference: ") +
                                   (colorStack_ + QStringList{palette}).join(QStringLiteral(" → ")));
    }
    colorStack_.append(palette);
    // Removes the palette from the stack on leaving the block, also when a nested call throws.
    struct Pop {
      QStringList& stack;
      ~Pop() { stack.removeLast(); }
    } pop{colorStack_};
    const std::optional<QString> contrast = set->contrastTo;
    if (contrast && !userFixed) {
      const QStringList reference = resolveColors(*contrast);
      // Only the first colour of the reference palette counts. Sorting by contrast takes the place
      // of the shuffle, which is why ordering is skipped further down for such palettes.
      if (!reference.isEmpty()) colors = sortByContrast(colors, reference.first());
    }
    if (!set->notEqualTo.isEmpty()) {
      QStringList excluded;
      // Excludes what the other palettes actually resolved to, after their own cut to count, not
      // their full lists.
      for (const QString& other : set->notEqualTo) excluded += resolveColors(other);
      colors = excludeColors(colors, excluded);
    }
    if (!contrast) colors = orderColors(colors, fixed, userFixed, palette);
  }
  // The cut comes last, so colours left after exclusion can still fill the count. Fewer may remain
  // than were asked for.
  const QStringList result = count <= 0 ? QStringList() : colors.mid(0, std::min(count, colors.size()));
  Json stored = Json::array();
  for (const QString& color : result) stored.push_back(utf8Of(color));
  memo_.insert(memoKey, stored);
  return result;
}

}  // namespace zota
