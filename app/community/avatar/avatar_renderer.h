// createAvatar: the text of one SVG document for a style and an options object, the same for the same seed
// and options (unless id randomisation is asked for). Components become shared symbols in `defs` placed
// by `use`; palette references become colours or gradients; the drawing is wrapped in the whole-avatar
// transforms and the clip, and carries the accessibility attributes and the metadata block. No optional
// whitespace is written anywhere. Synchronous; one render is never shared between threads.
#pragma once

#include "app/base/json_helpers.h"
#include "app/community/avatar/avatar_option_resolver.h"
#include "app/community/avatar/avatar_style.h"

#include <QString>

namespace zota {

struct AvatarResult {
  QString svg;
  AvatarResolvedValues options;

  // {"svg": text, "options": the resolved values without absent ones}; whole numbers below 2^53 in
  // magnitude are written as integers.
  Json toJson() const;
};

// Raises InvalidAvatarOptions and CircularColorReference.
AvatarResult createAvatar(const AvatarStyle& style, const Json& options);

// Five decimals, halves upward, never "-0"; NaN and the infinities by name.
QString formatSvgNumber(double value);
// & ' " < > only.
QString escapeXml(const QString& text);
// Up to two upper-cased letters (with their marks) from the seed's words; the part from the first "@" is
// dropped first, and kept when nothing is left without it.
QString computeInitials(const QString& seed);
// The full Unicode upper-case mapping without locale rules (ICU's root locale: Unicode 15 here).
QString toFullUppercase(const QString& text);
// Every id, and each reference to it, gets "-" and six random hex digits from the secure source.
QString randomizeIds(const QString& svg);

}  // namespace zota
