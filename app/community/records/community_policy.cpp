/*
 * Reads a policy so that doubt closes it: a flag that is missing or not a boolean forbids its
 * action, while an unreadable level or revision throws rather than passing for the struct's
 * defaults.
 */
#include "app/community/records/community_policy.h"

#include "app/base/errors.h"

namespace zota {

CommunityPolicy communityPolicyFromJson(const Json& object) {
  if (!object.is_object()) throw FormatError(QStringLiteral("Invalid community policy"));
  CommunityPolicy policy;
  policy.level = requireInt(object, "level");
  policy.revision = requireInt(object, "revision");
  policy.readComments = isJsonTrue(object, "read_comments");
  policy.readRatings = isJsonTrue(object, "read_ratings");
  policy.writeComments = isJsonTrue(object, "write_comments");
  policy.writeRatings = isJsonTrue(object, "write_ratings");
  policy.react = isJsonTrue(object, "react");
  return policy;
}

}  // namespace zota
