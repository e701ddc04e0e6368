// The tag chips of a catalog entry: on detail pages the tags of its slots image_top_left, image_bottom_left
// and score_after, then (everywhere) its bottom slots, each drawn in its slot's style (the fallback style
// for an unknown style id). A slot is left out when its tag definition is unknown, its tag is the entry's
// hidden tag, it was already shown, or (detail pages) its style is not allowed there. An entry with none of
// these slots to show from shows its plain tags, as they stand, in the fallback style. Each chip is keyed "unit-tag-" and
// the tag id (plain tags: the text). UI thread only.
#pragma once

#include "app/campus/catalog/campus_catalog_format.h"

#include <QList>
#include <QString>

class QWidget;

namespace zota {

class AppText;

struct LandmarkTagChip {
  QString key;  // "unit-tag-<tag id>"
  QString text;
  LandmarkStyle style;
  friend bool operator==(const LandmarkTagChip&, const LandmarkTagChip&) = default;
};

QList<LandmarkTagChip> landmarkTagChips(const CampusLandmark& entry, const CampusCatalog& catalog,
                                        const AppText& appText, bool detail = false);

// The chips as single-line LifeStyleTags at the scale, for the place `context` shows them.
QList<QWidget*> buildLandmarkTagChips(const QWidget* context, const CampusLandmark& entry, const CampusCatalog& catalog,
                                      bool detail = false, qreal scale = 1);

// The tag of one slot for the card's image corners and score row: its definition's text in the slot's
// style; none when the slot is missing, names the hidden tag or an unknown tag.
std::optional<LandmarkTagChip> landmarkSlotTag(const std::optional<TagSlot>& slot, const CampusLandmark& entry,
                                               const CampusCatalog& catalog, const AppText& appText);

}  // namespace zota
