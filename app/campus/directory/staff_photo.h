// Staff photos as the app keeps them: the centred square of the picture, upright, scaled to 96 px (PNG,
// for lists and avatars) or 320 px (JPEG quality 85, for anything asked above 96 px).
//
// normalizeStaffPhoto refuses a picture of more than 16,777,216 pixels from its header, before decoding,
// and one no decoder recognises; a decoder failure on the way raises FormatError. The background forms
// run it on a worker and give none for every failure. Thread-safe.
#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QImage>

#include <optional>

namespace zota {

inline constexpr qint64 kMaxStaffPhotoPixels = 16'777'216;

std::optional<QByteArray> normalizeStaffPhoto(const QByteArray& bytes, int size = 96);
QByteArray encodeJpegBytes(const QImage& image, int quality);

QCoro::Task<std::optional<QByteArray>> normalizePhotoInBackground(QByteArray bytes);
QCoro::Task<std::optional<QByteArray>> normalizeLargePhotoInBackground(QByteArray bytes);

}  // namespace zota
