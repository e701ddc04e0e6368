/*
 * Accepts or refuses landmark ids by a scan of their UTF-16 units, with requireLandmarkSlug
 * turning a refusal into FormatError.
 */
#include "app/community/records/landmark_slug.h"

#include "app/base/errors.h"

namespace zota {

bool isLandmarkSlug(const QString& slug) {
  if (slug.isEmpty() || slug.size() > 64) return false;
  for (qsizetype i = 0; i < slug.size(); ++i) {
    const char16_t c = slug[i].unicode();
    const bool letterOrDigit = (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
    // The first character may not be a hyphen: "-north" fails, "north-" passes.
    if (!letterOrDigit && (i == 0 || c != u'-')) return false;
  }
  return true;
}

void requireLandmarkSlug(const QString& slug, const QString& failureWord) {
  if (!isLandmarkSlug(slug)) throw FormatError(failureWord);
}

}  // namespace zota
