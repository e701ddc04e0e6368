/*
 * Turns a JSON object into a LandmarkSpotlight, refusing a bad policy or number but merely leaving
 * out content that is no object, and derives the request cursor.
 */
#include "app/campus/catalog/landmark_spotlight.h"

#include "app/base/errors.h"

#include <algorithm>

namespace zota {

LandmarkSpotlight parseLandmarkSpotlight(const Json& object) {
  if (!object.is_object()) throw FormatError(QStringLiteral("Invalid JSON object"));
  LandmarkSpotlight spotlight;
  spotlight.policy = communityPolicyFromJson(requireObject(object, "policy"));
  spotlight.score = optionalNumber(object, "score");
  const auto content = object.find("content");
  if (content != object.end() && content->is_object()) spotlight.content = *content;
  // Called for its type check alone; the value is dropped.
  optionalInt(object, "rating_count");
  return spotlight;
}

qint64 landmarkSpotlightCursor(qint64 communityGeneration) {
  // Generations 0 and 1 both give 0.
  return std::clamp<qint64>(communityGeneration - 1, 0, 2147483647);
}

}  // namespace zota
