// AcceptanceTurnRequest: one assistant turn as the acceptance bridge's client asks for it.
#pragma once

#include "app/base/json_helpers.h"

#include <QString>

#include <optional>

namespace zota {

inline constexpr int kAcceptancePromptLimit = 4000;

struct AcceptanceTurnRequest {
  QString prompt;  // trimmed
  bool newConversation = true;
  bool openUi = true;
  std::optional<QString> thinkingMode;  // "low", "medium" or "high"

  friend bool operator==(const AcceptanceTurnRequest&, const AcceptanceTurnRequest&) = default;
};

// Reads "prompt" (a text, not blank, at most 4000 UTF-16 code units before trimming), "new_conversation"
// and "open_ui" (bools; absent or null is true) and "thinking_mode" (absent, null or one of the three
// names); other keys are ignored. Raises AcceptanceBridgeError "invalid_request" otherwise.
AcceptanceTurnRequest parseAcceptanceTurnRequest(const Json& object);

}  // namespace zota
