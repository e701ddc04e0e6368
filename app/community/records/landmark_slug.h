// Landmark ids (slugs) go into request paths: only ^[a-z0-9][a-z0-9-]{0,63}$ passes, case-sensitive.
#pragma once

#include <QString>

namespace zota {

bool isLandmarkSlug(const QString& slug);
// FormatError with `failureWord` ("landmark id" for the community client; the catalog names its own)
// unless the slug passes.
void requireLandmarkSlug(const QString& slug, const QString& failureWord = QStringLiteral("landmark id"));

}  // namespace zota
