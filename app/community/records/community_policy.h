// CommunityPolicy: what the back end allows for one community topic (a landmark, a teacher), read strictly
// for its two numbers and leniently for its flags (true only for the JSON literal true).
#pragma once

#include "app/base/json_helpers.h"

namespace zota {

struct CommunityPolicy {
  qint64 level = 3;
  qint64 revision = 0;
  bool readComments = false;
  bool readRatings = false;
  bool writeComments = false;
  bool writeRatings = false;
  bool react = false;

  friend bool operator==(const CommunityPolicy&, const CommunityPolicy&) = default;
};

// Level 3, revision 0, nothing allowed: what a caller assumes when no policy can be read.
inline CommunityPolicy closedCommunityPolicy() { return CommunityPolicy{}; }

// FormatError unless "level" and "revision" are JSON integers (1.0 is not).
CommunityPolicy communityPolicyFromJson(const Json& object);

// True only for the JSON literal true, whatever else the value is.
inline bool isJsonTrue(const Json& object, std::string_view key) {
  if (!object.is_object()) return false;
  const auto found = object.find(key);
  return found != object.end() && found->is_boolean() && found->get<bool>();
}

}  // namespace zota
