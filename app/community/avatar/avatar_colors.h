// Colour helpers of avatar palettes: hex normalisation, sRGB relative luminance, contrast order and the
// exclusion of colours another palette drew.
#pragma once

#include "app/base/errors.h"

#include <QString>
#include <QStringList>

namespace zota {

// Palettes whose contrastTo or notEqualTo references form a cycle: "Circular color reference: a → b → a".
class CircularColorReference : public Error {
 public:
  using Error::Error;
};

// One leading "#" removed, lower case; 3 and 4 digits doubled to 6 and 8; "#" in front.
QString normalizeHexColor(const QString& text);
// 0.2126 R + 0.7152 G + 0.0722 B over the linear sRGB values; an unreadable channel counts as 0.
double relativeLuminance(const QString& color);
// By contrast ratio to the reference, highest first; equal ratios keep their order.
QStringList sortByContrast(const QStringList& colors, const QString& reference);
// The colours whose first 7 normalised characters match none of the excluded; never empties the list.
QStringList excludeColors(const QStringList& colors, const QStringList& excluded);

}  // namespace zota
