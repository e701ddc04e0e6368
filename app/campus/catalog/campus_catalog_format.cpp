#include "app/campus/catalog/campus_catalog_format.h"

#include "app/base/base_url.h"
#include "app/base/errors.h"
#include "app/community/records/landmark_slug.h"

#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <cmath>

namespace zota {

namespace {

[[noreturn]] void fail(const char* word) { throw FormatError(QString::fromLatin1(word)); }

void requireObjectValue(const Json& value, const char* key) {
  if (!value.is_object()) throw FormatError(QStringLiteral("Invalid JSON member: ") + QLatin1String(key));
}

// Present and not null.
const Json* present(const Json& object, const char* key) {
  const auto found = object.find(key);
  return found == object.end() || found->is_null() ? nullptr : &*found;
}

QString identifier(const Json& object, const char* key) {
  const QString id = requireText(object, key);
  requireLandmarkSlug(id, QStringLiteral("id"));
  return id;
}

LocalizedTexts requiredTexts(const Json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end()) throw FormatError(QStringLiteral("Invalid JSON member: ") + QLatin1String(key));
  return parseLocalizedTexts(*found);
}

LocalizedTexts optionalTexts(const Json& object, const char* key) {
  const Json* value = present(object, key);
  return value ? parseLocalizedTexts(*value) : LocalizedTexts();
}

// An object of language → text with any keys (tag definitions, icon row items).
LanguageTexts languageTexts(const Json& value, const char* key) {
  requireObjectValue(value, key);
  LanguageTexts texts;
  for (const auto& [language, text] : value.items()) {
    if (!text.is_string()) throw FormatError(QStringLiteral("Invalid JSON member: ") + QLatin1String(key));
    texts.insert(qStringOf(language), qStringOf(text.get_ref<const std::string&>()));
  }
  return texts;
}

bool allWithin(const LocalizedTexts& texts, qsizetype length) {
  return std::all_of(texts.cbegin(), texts.cend(), [length](const QString& text) { return text.size() <= length; });
}

// https, a host, no user information (also "https://@host", which QUrl reads as no user information).
bool isHttpsWithHost(const QString& text) {
  const QUrl url(text, QUrl::StrictMode);
  return url.isValid() && url.scheme() == u"https" && !url.host().isEmpty() && url.userInfo().isEmpty() &&
         !writtenUrlAuthority(text).contains(u'@');
}

template <typename Record, typename Reader>
QList<Record> objectList(const Json& object, const char* key, bool required, Reader read) {
  const Json* list = required ? &requireArray(object, key) : optionalArray(object, key);
  QList<Record> records;
  if (!list) return records;
  for (const Json& element : *list) {
    requireObjectValue(element, key);
    records.append(read(element));
  }
  return records;
}

bool hasDefaultLanguageText(const LocalizedTexts& texts, const QString& language) {
  return !texts.value(language).trimmed().isEmpty();
}

}  // namespace

LandmarkStyle CampusCatalog::styleById(const QString& id) const {
  for (const LandmarkStyle& style : styles) {
    if (style.id == id) return style;
  }
  return fallbackLandmarkStyle();
}

const TagDefinition* CampusCatalog::tagDefinitionById(const QString& id) const {
  for (const TagDefinition& definition : tagDefinitions) {
    if (definition.id == id) return &definition;
  }
  return nullptr;
}

const CampusLandmark* CampusCatalog::landmarkById(const QString& id) const {
  for (const CampusLandmark& landmark : landmarks) {
    if (landmark.id == id) return &landmark;
  }
  return nullptr;
}

LocalizedTexts parseLocalizedTexts(const Json& value) {
  if (!value.is_object()) fail("translations");
  LocalizedTexts texts;
  for (const auto& [language, text] : value.items()) {
    if ((language != "zh-Hans" && language != "zh-Hant" && language != "en") || !text.is_string()) fail("translation");
    const QString decoded = qStringOf(text.get_ref<const std::string&>());
    if (decoded.size() > 12000) fail("translation");
    texts.insert(qStringOf(language), decoded);
  }
  return texts;
}

double parseCatalogRatio(const Json& value) {
  return value.is_string() && value.get_ref<const std::string&>() == "4:3" ? 4.0 / 3.0 : 1.0;
}

LandmarkPhoto parseLandmarkPhoto(const Json& object) {
  requireObjectValue(object, "photo");
  LandmarkPhoto photo;
  photo.id = requireText(object, "id");
  photo.source = optionalText(object, "source").value_or(QString());
  photo.author = optionalText(object, "author").value_or(QString());
  photo.sourceUrl = optionalText(object, "source_url").value_or(QString());
  photo.license = optionalText(object, "license").value_or(QString());
  photo.note = optionalTexts(object, "note");
  photo.focusX = requireNumber(object, "focus_x");
  photo.focusY = requireNumber(object, "focus_y");
  static const QRegularExpression digest(QStringLiteral("^[a-f0-9]{64}$"));
  auto unit = [](double value) { return std::isfinite(value) && value >= 0 && value <= 1; };
  if (!digest.match(photo.id).hasMatch() || !unit(photo.focusX) || !unit(photo.focusY)) fail("photo");
  if (photo.source.size() > 300 || photo.author.size() > 200 || photo.sourceUrl.size() > 2000 ||
      photo.license.size() > 200 || (!photo.sourceUrl.isEmpty() && !isHttpsWithHost(photo.sourceUrl))) {
    fail("photo source");
  }
  return photo;
}

LandmarkSource parseLandmarkSource(const Json& object) {
  requireObjectValue(object, "sources");
  LandmarkSource source;
  source.id = identifier(object, "id");
  source.title = requiredTexts(object, "title");
  source.url = requireText(object, "url");
  source.publisher = optionalTexts(object, "publisher");
  source.recordId = optionalText(object, "record_id");
  const std::optional<QString> checkedOn = optionalText(object, "checked_on");
  source.note = optionalTexts(object, "note");
  const bool controls = std::any_of(source.url.cbegin(), source.url.cend(), [](QChar c) { return c.unicode() < 0x20; });
  if (source.url.size() > 2000 || !isHttpsWithHost(source.url) || source.url != source.url.trimmed() || controls ||
      !allWithin(source.title, 120) || !allWithin(source.publisher, 120) || !allWithin(source.note, 500) ||
      (source.recordId && source.recordId->size() > 128)) {
    fail("evidence source");
  }
  if (checkedOn) {
    static const QRegularExpression pattern(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    const QDate date = QDate::fromString(*checkedOn, Qt::ISODate);
    // A 30 February reads as no date or as another day; either way its ISO form differs from the input.
    if (!pattern.match(*checkedOn).hasMatch() || !date.isValid() || date.toString(Qt::ISODate) != *checkedOn) {
      fail("evidence source");
    }
    source.checkedOn = date;
  }
  return source;
}

LandmarkFact parseLandmarkFact(const Json& object) {
  requireObjectValue(object, "facts");
  LandmarkFact fact;
  fact.id = identifier(object, "id");
  fact.label = requiredTexts(object, "label");
  fact.value = requiredTexts(object, "value");
  fact.period = optionalText(object, "period");
  for (const Json& id : requireArray(object, "source_ids")) {
    if (!id.is_string()) throw FormatError(QStringLiteral("Invalid JSON member: source_ids"));
    const QString text = qStringOf(id.get_ref<const std::string&>());
    requireLandmarkSlug(text, QStringLiteral("id"));
    fact.sourceIds.append(text);
  }
  const QSet<QString> unique(fact.sourceIds.cbegin(), fact.sourceIds.cend());
  if (!allWithin(fact.label, 120) || !allWithin(fact.value, 500) || (fact.period && fact.period->size() > 80) ||
      fact.sourceIds.isEmpty() || fact.sourceIds.size() > 12 || unique.size() != fact.sourceIds.size()) {
    fail("landmark fact");
  }
  return fact;
}

TagSlot parseTagSlot(const Json& object) {
  requireObjectValue(object, "tag_slots");
  return TagSlot{requireText(object, "tag_id"), requireText(object, "style_id")};
}

LandmarkTagSlots parseLandmarkTagSlots(const Json& object) {
  requireObjectValue(object, "tag_slots");
  LandmarkTagSlots tagSlots;
  auto single = [&object](const char* key) -> std::optional<TagSlot> {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_object()) return std::nullopt;
    return parseTagSlot(*found);
  };
  tagSlots.imageTopLeft = single("image_top_left");
  tagSlots.imageBottomLeft = single("image_bottom_left");
  tagSlots.scoreAfter = single("score_after");
  const char* bottomKey = present(object, "bottom") ? "bottom" : "score_below";
  tagSlots.bottom = objectList<TagSlot>(object, bottomKey, false, parseTagSlot);
  tagSlots.hidden = optionalText(object, "hidden");
  if (tagSlots.bottom.size() > 32) fail("tag slots");
  return tagSlots;
}

SpotlightConfig parseSpotlightConfig(const Json& object) {
  requireObjectValue(object, "spotlight");
  SpotlightConfig config;
  if (const std::optional<QStringList> modes = optionalTextList(object, "modes")) {
    const QSet<QString> unique(modes->cbegin(), modes->cend());
    for (const QString& mode : *modes) {
      if (mode != u"activity" && mode != u"review" && mode != u"tag") fail("spotlight");
    }
    if (unique.size() != modes->size() || (modes->contains(QStringLiteral("tag")) && modes->size() != 1)) {
      fail("spotlight");
    }
    config.modes = *modes;
  }
  auto limit = [&object](const char* key) -> std::optional<qint64> {
    if (!object.contains(key)) return 3;
    const std::optional<qint64> value = optionalInt(object, key);
    if (value && *value < 1) fail("spotlight");
    return value;
  };
  config.activityLimit = limit("activity_limit");
  config.reviewLimit = limit("review_limit");
  optionalText(object, "activity_style_id");
  optionalText(object, "review_style_id");
  return config;
}

IconRowItem parseIconRowItem(const Json& object) {
  requireObjectValue(object, "icon_row");
  IconRowItem item;
  item.icon = optionalText(object, "icon").value_or(QStringLiteral("location"));
  item.source = optionalText(object, "source").value_or(QStringLiteral("location"));
  if (const Json* texts = present(object, "texts")) item.texts = languageTexts(*texts, "texts");
  return item;
}

TagDefinition parseTagDefinition(const Json& object) {
  requireObjectValue(object, "tag_definitions");
  TagDefinition definition;
  definition.id = requireText(object, "id");
  definition.texts = languageTexts(requireObject(object, "texts"), "texts");
  return definition;
}

LandmarkCategory parseLandmarkCategory(const Json& object) {
  requireObjectValue(object, "categories");
  LandmarkCategory category;
  category.id = identifier(object, "id");
  if (present(object, "parent_id")) category.parentId = identifier(object, "parent_id");
  category.names = requiredTexts(object, "names");
  for (auto [key, slot] : {std::pair{"icon_before", &category.iconBefore}, std::pair{"icon_after", &category.iconAfter}}) {
    const auto found = object.find(key);
    if (found != object.end() && found->is_object()) *slot = parseLandmarkPhoto(*found);
  }
  return category;
}

CampusLandmark parseCampusLandmark(const Json& object) {
  requireObjectValue(object, "landmarks");
  CampusLandmark landmark;
  landmark.id = identifier(object, "id");
  landmark.categoryId = identifier(object, "category_id");
  landmark.names = requiredTexts(object, "names");
  landmark.descriptions = requiredTexts(object, "descriptions");
  landmark.locations = requiredTexts(object, "locations");
  landmark.aliases = optionalTextList(object, "aliases").value_or(QStringList());
  landmark.sources = objectList<LandmarkSource>(object, "sources", false, parseLandmarkSource);
  landmark.facts = objectList<LandmarkFact>(object, "facts", false, parseLandmarkFact);
  landmark.photos = objectList<LandmarkPhoto>(object, "photos", true, parseLandmarkPhoto);
  if (const auto cover = object.find("cover"); cover == object.end()) {
    if (!landmark.photos.isEmpty()) landmark.cover = landmark.photos.first();
  } else if (cover->is_object()) {
    landmark.cover = parseLandmarkPhoto(*cover);
  }
  if (const auto avatar = object.find("avatar"); avatar != object.end() && avatar->is_object()) {
    landmark.avatar = parseLandmarkPhoto(*avatar);
  }
  landmark.avatarRatio = parseCatalogRatio(object.value("avatar_ratio", Json()));
  landmark.listImageRatio = parseCatalogRatio(object.value("list_image_ratio", Json()));
  const auto rating = object.find("rating_enabled");
  landmark.ratingEnabled = !(rating != object.end() && rating->is_boolean() && !rating->get<bool>());
  if (present(object, "icon_row")) {
    landmark.iconRow = objectList<IconRowItem>(object, "icon_row", true, parseIconRowItem);
  } else {
    landmark.iconRow = {IconRowItem{}};
  }
  if (const Json* tagSlots = present(object, "tag_slots")) landmark.tagSlots = parseLandmarkTagSlots(*tagSlots);
  if (const Json* spotlight = present(object, "spotlight")) landmark.spotlight = parseSpotlightConfig(*spotlight);
  landmark.openingHours = optionalTexts(object, "opening_hours");
  landmark.tags = optionalTextList(object, "tags").value_or(QStringList());
  std::optional<QString> coordinateSystem;
  if (const Json* position = optionalObject(object, "position")) {
    landmark.longitude = optionalNumber(*position, "longitude");
    landmark.latitude = optionalNumber(*position, "latitude");
    coordinateSystem = optionalText(*position, "coordinate_system");
  }

  QSet<QString> sourceIds;
  for (const LandmarkSource& source : landmark.sources) sourceIds.insert(source.id);
  QSet<QString> factIds;
  for (const LandmarkFact& fact : landmark.facts) factIds.insert(fact.id);
  const bool aliasesOk = landmark.aliases.size() <= 16 &&
                         std::all_of(landmark.aliases.cbegin(), landmark.aliases.cend(), [](const QString& alias) {
                           return !alias.trimmed().isEmpty() && alias.size() <= 120;
                         });
  bool factSourcesKnown = true;
  for (const LandmarkFact& fact : landmark.facts) {
    for (const QString& id : fact.sourceIds) factSourcesKnown = factSourcesKnown && sourceIds.contains(id);
  }
  if (!aliasesOk || landmark.sources.size() > 12 || landmark.facts.size() > 16 ||
      sourceIds.size() != landmark.sources.size() || factIds.size() != landmark.facts.size() || !factSourcesKnown) {
    fail("landmark evidence");
  }
  if (landmark.cover && std::none_of(landmark.photos.cbegin(), landmark.photos.cend(), [&](const LandmarkPhoto& photo) {
        return photo.id == landmark.cover->id;
      })) {
    fail("cover");
  }
  if (landmark.photos.size() > 12 || landmark.longitude.has_value() != landmark.latitude.has_value()) fail("landmark");
  if (landmark.longitude) {
    const double longitude = *landmark.longitude;
    const double latitude = *landmark.latitude;
    if (!std::isfinite(longitude) || !std::isfinite(latitude) || longitude < -180 || longitude > 180 || latitude < -90 ||
        latitude > 90 || coordinateSystem != u"GCJ-02") {
      fail("position");
    }
  }
  return landmark;
}

CampusCatalog parseCampusCatalog(const Json& document) {
  requireObjectValue(document, "catalog");
  CampusCatalog catalog;
  const double schemaVersion = requireNumber(document, "schema_version");
  catalog.version = requireInt(document, "version");
  const Json& body = requireObject(document, "catalog");
  catalog.defaultLanguage = requireText(body, "default_language");
  catalog.title = requiredTexts(body, "title");
  catalog.styles = objectList<LandmarkStyle>(body, "styles", false, parseLandmarkStyle);
  catalog.tagDefinitions = objectList<TagDefinition>(body, "tag_definitions", false, parseTagDefinition);
  if (const Json* header = optionalObject(body, "header")) {
    catalog.headerOpacity = optionalNumber(*header, "opacity").value_or(0.3);
    const auto background = header->find("background");
    if (background != header->end() && background->is_object()) parseLandmarkPhoto(*background);
  }
  catalog.categories = objectList<LandmarkCategory>(body, "categories", true, parseLandmarkCategory);
  catalog.landmarks = objectList<CampusLandmark>(body, "landmarks", true, parseCampusLandmark);

  const QString& language = catalog.defaultLanguage;
  if (!std::isfinite(catalog.headerOpacity) || catalog.headerOpacity < 0 || catalog.headerOpacity > 1 ||
      schemaVersion != 1 || catalog.version < 0 ||
      (language != u"zh-Hans" && language != u"zh-Hant" && language != u"en") ||
      catalog.categories.size() > kMaxCatalogCategories || catalog.landmarks.size() > kMaxCatalogLandmarks) {
    fail("catalog");
  }
  QSet<QString> categoryIds;
  for (const LandmarkCategory& category : catalog.categories) categoryIds.insert(category.id);
  QSet<QString> landmarkIds;
  bool categoriesKnown = true;
  for (const CampusLandmark& landmark : catalog.landmarks) {
    landmarkIds.insert(landmark.id);
    categoriesKnown = categoriesKnown && categoryIds.contains(landmark.categoryId);
  }
  if (categoryIds.size() != catalog.categories.size() || landmarkIds.size() != catalog.landmarks.size() ||
      !categoriesKnown) {
    fail("references");
  }
  for (const CampusLandmark& landmark : catalog.landmarks) {
    for (const LandmarkSource& source : landmark.sources) {
      if (!hasDefaultLanguageText(source.title, language)) fail("evidence language");
    }
    for (const LandmarkFact& fact : landmark.facts) {
      if (!hasDefaultLanguageText(fact.label, language) || !hasDefaultLanguageText(fact.value, language)) {
        fail("evidence language");
      }
    }
  }
  for (const LandmarkCategory& category : catalog.categories) {
    if (!category.parentId) continue;
    const auto parent = std::find_if(catalog.categories.cbegin(), catalog.categories.cend(), [&](const LandmarkCategory& other) {
      return other.id == *category.parentId && &other != &category;
    });
    if (parent == catalog.categories.cend() || parent->parentId) fail("category");
  }
  return catalog;
}

}  // namespace zota
