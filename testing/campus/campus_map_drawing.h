// The fictional campus drawn from its data file (demo_data/back_end/campus_map/campus.geojson): lawns,
// water, sports grounds, roads, buildings with their codes and names, and the gates, north up. The school
// web host serves it as the university's published map; the app's fallback map asset is drawn by the
// same code (zota_draw_campus_map), so both show one campus. UI thread or any thread with a font database.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace zota::testing::campus {

QString campusDataFilePath();
// Null when the data cannot be read as a feature collection.
QImage drawCampusMap(const QByteArray& geojson, int width);
// The drawing as JPEG bytes of the given quality; empty when it cannot be drawn.
QByteArray campusMapJpeg(int width, int quality, const QString& dataFile = campusDataFilePath());

}  // namespace zota::testing::campus
