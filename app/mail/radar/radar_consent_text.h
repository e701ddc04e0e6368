// The text of the mail radar's consent dialog, assembled from the mail-source policy: what the back end
// collects, how long it keeps it, who classifies it and how claiming is charged.
#pragma once

#include "app/base/json_helpers.h"

#include <QStringList>

#include <optional>

namespace zota {

// The three paragraphs, in simplified Chinese (translated when shown); none unless the policy holds
// "source_days" and "retention_days" as positive integers: the user is never asked to agree to a text
// with holes in it.
std::optional<QStringList> mailRadarConsentParagraphs(const Json& policy);

}  // namespace zota
