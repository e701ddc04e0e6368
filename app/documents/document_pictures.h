// Pictures handed to the assistant with a document: decoded with the EXIF orientation applied, the longer
// side brought down to 1800 pixels, and encoded as JPEG at quality 88, 78, 68 and then 56 until the
// bytes are at most 2 MiB. A picture that does not decode or stays too large is left out, never an error.
// Pure; any thread.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>

#include <optional>

namespace zota {

inline constexpr int kPictureLongerSide = 1800;
inline constexpr qint64 kPictureByteLimit = 2'097'152;

// What the assistant turns into its outgoing attachment.
struct DocumentPicture {
  QByteArray bytes;
  QString mimeType;  // "image/jpeg"
  QString name;

  friend bool operator==(const DocumentPicture&, const DocumentPicture&) = default;
};

// The size after bringing the longer side down to 1800 (each side rounded half away from zero); the
// size itself when it is not larger.
QSize compactedPictureSize(QSize size);

// The name with its last extension replaced by ".jpg"; a name without "." unchanged.
QString jpegPictureName(const QString& name);

// `image` must already be upright (decodeAndCompactImage applies EXIF orientation when decoding).
std::optional<DocumentPicture> compactImageAttachment(const QString& name, const QImage& image);
// The content decides the format.
std::optional<DocumentPicture> decodeAndCompactImage(const QString& name, QByteArrayView bytes);

}  // namespace zota
