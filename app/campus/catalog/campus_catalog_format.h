// The campus catalog: one JSON document of the campus's landmarks and life-service units (entries), their
// categories, photos, evidence, tag slots and spotlight settings, with the chip styles and tag definitions
// they name.
//
// parseCampusCatalog is strict: a document that breaks any rule is refused whole with FormatError, whose
// text is one of the words "catalog", "references", "evidence language", "category", "id",
// "landmark evidence", "cover", "landmark", "position", "photo", "photo source", "translations",
// "translation", "landmark fact", "evidence source", "spotlight", "tag slots", or, for a value of the
// wrong JSON type or a missing required key, the JSON helpers' "Invalid JSON member: <key>". Records read
// in document order, each running its own checks while it is read, then the document's checks run.
// Lengths count UTF-16 code units. Colours that do not parse take their field's default, ratios other
// than "4:3" are 1.
#pragma once

#include "app/base/json_helpers.h"
#include "app/community/records/landmark_records.h"
#include "app/community/records/landmark_style.h"

#include <QDate>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace zota {

// Only "zh-Hans", "zh-Hant" and "en", each at most 12000 code units.
using LocalizedTexts = LanguageTexts;

struct LandmarkPhoto {
  QString id;  // SHA-256 hex of the full-size bytes
  QString source;
  QString author;
  QString sourceUrl;
  QString license;
  LocalizedTexts note;
  double focusX = 0.5;
  double focusY = 0.5;
};

struct LandmarkSource {
  QString id;
  LocalizedTexts title;
  QString url;
  LocalizedTexts publisher;
  std::optional<QString> recordId;
  std::optional<QDate> checkedOn;
  LocalizedTexts note;
};

struct LandmarkFact {
  QString id;
  LocalizedTexts label;
  LocalizedTexts value;
  std::optional<QString> period;
  QStringList sourceIds;
};

struct TagSlot {
  QString tagId;
  QString styleId;
};

struct LandmarkTagSlots {
  std::optional<TagSlot> imageTopLeft;
  std::optional<TagSlot> imageBottomLeft;
  std::optional<TagSlot> scoreAfter;
  QList<TagSlot> bottom;
  std::optional<QString> hidden;

  bool isEmpty() const { return !imageTopLeft && !imageBottomLeft && !scoreAfter && bottom.isEmpty(); }
};

struct SpotlightConfig {
  QStringList modes{QStringLiteral("review")};
  std::optional<qint64> activityLimit = 3;
  std::optional<qint64> reviewLimit = 3;
};

struct IconRowItem {
  QString icon = QStringLiteral("location");
  QString source = QStringLiteral("location");
  LanguageTexts texts;
};

struct TagDefinition {
  QString id;
  LanguageTexts texts;
};

struct LandmarkCategory {
  QString id;
  std::optional<QString> parentId;
  LocalizedTexts names;
  std::optional<LandmarkPhoto> iconBefore;
  std::optional<LandmarkPhoto> iconAfter;
};

struct CampusLandmark {
  QString id;
  QString categoryId;
  LocalizedTexts names;
  LocalizedTexts descriptions;
  LocalizedTexts locations;
  QStringList aliases;
  QList<LandmarkSource> sources;
  QList<LandmarkFact> facts;
  QList<LandmarkPhoto> photos;
  std::optional<LandmarkPhoto> cover;
  std::optional<LandmarkPhoto> avatar;
  double avatarRatio = 1.0;
  double listImageRatio = 1.0;
  bool ratingEnabled = true;
  QList<IconRowItem> iconRow;
  LandmarkTagSlots tagSlots;
  SpotlightConfig spotlight;
  LocalizedTexts openingHours;
  QStringList tags;
  std::optional<double> longitude;  // GCJ-02, with latitude or not at all
  std::optional<double> latitude;
};

struct CampusCatalog {
  qint64 version = 0;
  QString defaultLanguage;
  LocalizedTexts title;
  QList<LandmarkCategory> categories;
  QList<CampusLandmark> landmarks;
  QList<LandmarkStyle> styles;
  QList<TagDefinition> tagDefinitions;
  double headerOpacity = 0.3;

  // First match; the fallback style for an unknown id.
  LandmarkStyle styleById(const QString& id) const;
  const TagDefinition* tagDefinitionById(const QString& id) const;
  const CampusLandmark* landmarkById(const QString& id) const;
};

inline constexpr int kMaxCatalogCategories = 100;
inline constexpr int kMaxCatalogLandmarks = 1000;

CampusCatalog parseCampusCatalog(const Json& document);
CampusLandmark parseCampusLandmark(const Json& object);
LandmarkCategory parseLandmarkCategory(const Json& object);
LandmarkPhoto parseLandmarkPhoto(const Json& object);
LandmarkFact parseLandmarkFact(const Json& object);
LandmarkSource parseLandmarkSource(const Json& object);
LandmarkTagSlots parseLandmarkTagSlots(const Json& object);
TagSlot parseTagSlot(const Json& object);
SpotlightConfig parseSpotlightConfig(const Json& object);
IconRowItem parseIconRowItem(const Json& object);
TagDefinition parseTagDefinition(const Json& object);
// "translations" for a value that is not an object, "translation" for another key, a non-text or a text
// over 12000 code units.
LocalizedTexts parseLocalizedTexts(const Json& value);
// "4:3" is 4/3; everything else 1.
double parseCatalogRatio(const Json& value);

}  // namespace zota
