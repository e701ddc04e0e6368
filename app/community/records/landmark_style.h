// LandmarkStyle: a chip style of the campus catalog, also carried by the tags of landmark reviews.
//
// Colours are "#RRGGBB" or "#RRGGBBAA" (alpha last); any other value, a missing one included, gives the
// field's default. A missing template is "plain"; detail_allowed defaults to false for the templates
// "brand" and "flame" only. A wrong JSON type raises FormatError.
#pragma once

#include "app/base/json_helpers.h"

#include <QColor>
#include <QString>

namespace zota {

struct LandmarkStyle {
  QString id;
  QString templateName = QStringLiteral("plain");
  QColor foreground = QColor(0x7D, 0x89, 0x9F);
  QColor background = QColor(255, 255, 255, 0);
  QColor border = QColor(0xCB, 0xD0, 0xDA);
  QColor accent = QColor(0xFF, 0xE7, 0xAB);
  bool detailAllowed = true;

  friend bool operator==(const LandmarkStyle&, const LandmarkStyle&) = default;
};

// The style of a slot or chip whose style id names none: "fallback", plain, default colours, on detail pages.
LandmarkStyle fallbackLandmarkStyle();

QColor parseCatalogColor(const Json& value, const QColor& fallback);
LandmarkStyle parseLandmarkStyle(const Json& object);

}  // namespace zota
