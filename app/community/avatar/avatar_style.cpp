#include "app/community/avatar/avatar_style.h"

#include <QFile>

#include <mutex>

namespace zota {

namespace {

std::optional<QString> textMember(const Json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return qStringOf(it->get<std::string>());
}

const Json& memberOrNull(const Json& object, const char* key) {
  static const Json null;
  if (!object.is_object()) return null;
  const auto it = object.find(key);
  return it == object.end() ? null : *it;
}

std::optional<double> numberMember(const Json& object, const char* key) {
  const Json& value = memberOrNull(object, key);
  if (!value.is_number()) return std::nullopt;
  return value.get<double>();
}

std::optional<AvatarValueRange> rangeOf(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  const std::optional<double> min = numberMember(value, "min");
  const std::optional<double> max = numberMember(value, "max");
  if (!min || !max) return std::nullopt;
  return AvatarValueRange{*min, *max, numberMember(value, "step")};
}

std::vector<AvatarElement> elementsOf(const Json& list) {
  std::vector<AvatarElement> elements;
  if (!list.is_array()) return elements;
  elements.reserve(list.size());
  for (const Json& item : list) elements.emplace_back(item);
  return elements;
}

QStringList textsOf(const Json& list) {
  QStringList texts;
  if (!list.is_array()) return texts;
  for (const Json& item : list) {
    if (item.is_string()) texts.append(qStringOf(item.get<std::string>()));
  }
  return texts;
}

std::shared_ptr<const AvatarComponentDefinition> componentDefinitionOf(const Json& object) {
  auto definition = std::make_shared<AvatarComponentDefinition>();
  definition->width = numberMember(object, "width").value_or(0);
  definition->height = numberMember(object, "height").value_or(0);
  definition->probability = numberMember(object, "probability");
  definition->rotate = rangeOf(memberOrNull(object, "rotate"));
  definition->scale = rangeOf(memberOrNull(object, "scale"));
  const Json& translate = memberOrNull(object, "translate");
  definition->translateX = rangeOf(memberOrNull(translate, "x"));
  definition->translateY = rangeOf(memberOrNull(translate, "y"));
  const Json& variants = memberOrNull(object, "variants");
  if (variants.is_object()) {
    for (auto it = variants.begin(); it != variants.end(); ++it) {
      AvatarVariant variant;
      variant.name = qStringOf(it.key());
      variant.weight = numberMember(it.value(), "weight").value_or(1);
      variant.tags = textsOf(memberOrNull(it.value(), "tags"));
      variant.elements = elementsOf(memberOrNull(it.value(), "elements"));
      definition->variants.push_back(std::move(variant));
    }
  }
  return definition;
}

}  // namespace

AvatarElement::AvatarElement(const Json& object) : object_(&object), children_(elementsOf(memberOrNull(object, "children"))) {}

QString AvatarElement::type() const { return textMember(*object_, "type").value_or(QString()); }

QString AvatarElement::name() const { return textMember(*object_, "name").value_or(QString()); }

const Json* AvatarElement::attributes() const {
  const Json& attributes = memberOrNull(*object_, "attributes");
  return attributes.is_object() ? &attributes : nullptr;
}

const AvatarVariant* AvatarComponentDefinition::variant(const QString& name) const {
  for (const AvatarVariant& item : variants) {
    if (item.name == name) return &item;
  }
  return nullptr;
}

struct AvatarStyle::Data {
  explicit Data(Json document) : definition(std::move(document)) {}

  Json definition;
  AvatarMeta meta;
  AvatarCanvas canvas;
  QList<AvatarComponent> components;
  QHash<QString, qsizetype> componentIndex;
  QList<AvatarColorSet> palettes;
  QHash<QString, qsizetype> paletteIndex;
  Json rootAttributes = Json::object();
};

AvatarStyle::AvatarStyle(Json validatedDefinition) {
  auto data = std::make_shared<Data>(std::move(validatedDefinition));
  const Json& root = data->definition;

  const Json& meta = memberOrNull(root, "meta");
  const Json& license = memberOrNull(meta, "license");
  data->meta.license = {textMember(license, "name"), textMember(license, "url"), textMember(license, "text")};
  const Json& creator = memberOrNull(meta, "creator");
  data->meta.creator = {textMember(creator, "name"), textMember(creator, "url")};
  const Json& source = memberOrNull(meta, "source");
  data->meta.source = {textMember(source, "name"), textMember(source, "url")};

  const Json& canvas = memberOrNull(root, "canvas");
  data->canvas.width = numberMember(canvas, "width").value_or(0);
  data->canvas.height = numberMember(canvas, "height").value_or(0);
  data->canvas.elements = elementsOf(memberOrNull(canvas, "elements"));

  const Json& components = memberOrNull(root, "components");
  if (components.is_object()) {
    for (auto it = components.begin(); it != components.end(); ++it) {
      if (it.value().contains("extends")) continue;
      const QString name = qStringOf(it.key());
      data->componentIndex.insert(name, data->components.size());
      data->components.append({name, std::nullopt, componentDefinitionOf(it.value())});
    }
    for (auto it = components.begin(); it != components.end(); ++it) {
      const std::optional<QString> target = textMember(it.value(), "extends");
      if (!target) continue;
      const auto base = data->componentIndex.constFind(*target);
      if (base == data->componentIndex.constEnd()) continue;
      const auto definition = data->components.at(*base).definition;
      const QString name = qStringOf(it.key());
      data->componentIndex.insert(name, data->components.size());
      data->components.append({name, *target, definition});
    }
  }

  const Json& colors = memberOrNull(root, "colors");
  if (colors.is_object()) {
    for (auto it = colors.begin(); it != colors.end(); ++it) {
      AvatarColorSet set;
      set.name = qStringOf(it.key());
      set.values = textsOf(memberOrNull(it.value(), "values"));
      set.notEqualTo = textsOf(memberOrNull(it.value(), "notEqualTo"));
      set.contrastTo = textMember(it.value(), "contrastTo");
      if (set.contrastTo && set.contrastTo->isEmpty()) set.contrastTo.reset();
      data->paletteIndex.insert(set.name, data->palettes.size());
      data->palettes.append(std::move(set));
    }
  }

  const Json& attributes = memberOrNull(root, "attributes");
  if (attributes.is_object()) data->rootAttributes = attributes;
  data_ = std::move(data);
}

const Json& AvatarStyle::definition() const { return data_->definition; }
const AvatarMeta& AvatarStyle::meta() const { return data_->meta; }
const AvatarCanvas& AvatarStyle::canvas() const { return data_->canvas; }
const QList<AvatarComponent>& AvatarStyle::components() const { return data_->components; }
const QList<AvatarColorSet>& AvatarStyle::palettes() const { return data_->palettes; }
const Json& AvatarStyle::rootAttributes() const { return data_->rootAttributes; }

const AvatarComponent* AvatarStyle::component(const QString& name) const {
  const auto it = data_->componentIndex.constFind(name);
  return it == data_->componentIndex.constEnd() ? nullptr : &data_->components.at(*it);
}

const AvatarColorSet* AvatarStyle::palette(const QString& name) const {
  const auto it = data_->paletteIndex.constFind(name);
  return it == data_->paletteIndex.constEnd() ? nullptr : &data_->palettes.at(*it);
}

AvatarStyle validateStyleDefinition(const Json& value) {
  const QList<AvatarIssue> issues = collectAvatarIssues(value, AvatarSchema::definition);
  if (!issues.isEmpty()) throw InvalidStyleDefinition(issues);
  return AvatarStyle(Json(value));
}

void checkComponentAliases(const AvatarStyle& style) {
  QList<AvatarIssue> issues;
  const Json& components = memberOrNull(style.definition(), "components");
  if (!components.is_object()) return;
  for (auto it = components.begin(); it != components.end(); ++it) {
    const std::optional<QString> target = textMember(it.value(), "extends");
    if (!target) continue;
    const QString path = QStringLiteral("/components/") + avatarPointerToken(qStringOf(it.key())) +
                         QStringLiteral("/extends");
    const auto entry = components.find(utf8Of(*target));
    if (entry == components.end()) {
      issues.append({path, QStringLiteral("references unknown component \"%1\"").arg(*target)});
    } else if (entry->is_object() && entry->contains("extends")) {
      issues.append({path, QStringLiteral("references alias \"%1\" — alias chains are not allowed").arg(*target)});
    }
  }
  if (!issues.isEmpty()) throw InvalidStyleDefinition(issues);
}

AvatarStyle parseAvatarStyle(const Json& value) {
  AvatarStyle style = validateStyleDefinition(value);
  checkComponentAliases(style);
  return style;
}

AvatarStyle loadEmbeddedAvatarStyle() {
  static std::mutex mutex;
  static std::optional<AvatarStyle> loaded;
  const std::lock_guard lock(mutex);
  if (loaded) return *loaded;
  QFile file(QStringLiteral(":/zota/assets/avatar/style.json"));
  if (!file.open(QIODevice::ReadOnly)) throw StateError(QStringLiteral("Missing avatar style"));
  loaded = parseAvatarStyle(parseJson(file.readAll()));
  return *loaded;
}

}  // namespace zota
