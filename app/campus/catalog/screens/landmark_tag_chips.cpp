#include "app/campus/catalog/screens/landmark_tag_chips.h"

#include "app/campus/catalog/screens/life_style_tag.h"
#include "app/ui/text/app_text_scope.h"

#include <QHBoxLayout>
#include <QSet>
#include <QWidget>

namespace zota {

std::optional<LandmarkTagChip> landmarkSlotTag(const std::optional<TagSlot>& slot, const CampusLandmark& entry,
                                               const CampusCatalog& catalog, const AppText& appText) {
  if (!slot) return std::nullopt;
  if (entry.tagSlots.hidden && *entry.tagSlots.hidden == slot->tagId) return std::nullopt;
  const TagDefinition* definition = catalog.tagDefinitionById(slot->tagId);
  if (!definition) return std::nullopt;
  return LandmarkTagChip{QStringLiteral("unit-tag-") + slot->tagId,
                         localizedField(definition->texts, appText, catalog.defaultLanguage),
                         catalog.styleById(slot->styleId)};
}

QList<LandmarkTagChip> landmarkTagChips(const CampusLandmark& entry, const CampusCatalog& catalog,
                                        const AppText& appText, bool detail) {
  QList<LandmarkTagChip> chips;
  const LandmarkTagSlots& held = entry.tagSlots;
  // A list card shows its image and score slots on the photo and in the score row, not again as chips.
  QList<TagSlot> ordered;
  if (detail && held.imageTopLeft) ordered << *held.imageTopLeft;
  if (detail && held.imageBottomLeft) ordered << *held.imageBottomLeft;
  if (detail && held.scoreAfter) ordered << *held.scoreAfter;
  ordered << held.bottom;
  if (ordered.isEmpty()) {
    for (const QString& tag : entry.tags) chips << LandmarkTagChip{QStringLiteral("unit-tag-") + tag, tag, fallbackLandmarkStyle()};
    return chips;
  }
  QSet<QString> shown;
  for (const TagSlot& slot : ordered) {
    if (shown.contains(slot.tagId)) continue;
    std::optional<LandmarkTagChip> chip = landmarkSlotTag(slot, entry, catalog, appText);
    if (!chip) continue;
    if (detail && !chip->style.detailAllowed) continue;
    shown.insert(slot.tagId);
    chips << *chip;
  }
  return chips;
}

QList<QWidget*> buildLandmarkTagChips(const QWidget* context, const CampusLandmark& entry, const CampusCatalog& catalog,
                                      bool detail, qreal scale) {
  QList<QWidget*> widgets;
  for (const LandmarkTagChip& chip : landmarkTagChips(entry, catalog, appTextOf(context), detail)) {
    auto* holder = new QWidget;
    holder->setObjectName(chip.key);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new LifeStyleTag(chip.text, chip.style, scale, true));
    widgets << holder;
  }
  return widgets;
}

}  // namespace zota
