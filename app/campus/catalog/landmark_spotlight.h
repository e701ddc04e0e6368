// LandmarkSpotlight: what the community service features for one catalog entry now — its community policy,
// its score and the back end's chosen content (for the mode "tag", a tag text with a style).
#pragma once

#include "app/base/json_helpers.h"
#include "app/community/records/community_policy.h"

#include <optional>

namespace zota {

struct LandmarkSpotlight {
  CommunityPolicy policy;
  std::optional<double> score;
  std::optional<Json> content;  // an object, or none
};

// FormatError for a missing or malformed policy, a score that is not a number, a rating_count that is
// neither an integer nor null.
LandmarkSpotlight parseLandmarkSpotlight(const Json& object);

// The cursor a tile asks with: one less than the community generation it was built with, kept within
// 0 … 2^31 - 1, so every refresh that did not fail moves the featured content on.
qint64 landmarkSpotlightCursor(qint64 communityGeneration);

}  // namespace zota
