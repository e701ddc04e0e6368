/*
 * Checks a client's JSON object field by field and builds the AcceptanceTurnRequest from it. Each
 * failed check goes through refuse(), which never returns, so the caller gets a complete request
 * or an exception.
 */
#include "app/assistant/bridge/acceptance_turn_request.h"

#include "app/assistant/bridge/acceptance_bridge_error.h"

namespace zota {
namespace {

[[noreturn]] void refuse() { throw acceptanceBridgeError(QStringLiteral("invalid_request")); }

bool flagOf(const Json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return true;
  if (!found->is_boolean()) refuse();
  return found->get<bool>();
}

}  // namespace

AcceptanceTurnRequest parseAcceptanceTurnRequest(const Json& object) {
  if (!object.is_object()) refuse();
  AcceptanceTurnRequest request;
  const auto prompt = object.find("prompt");
  if (prompt == object.end() || !prompt->is_string()) refuse();
  const QString text = qStringOf(prompt->get<std::string>());
  // The limit applies before trimming: 3990 letters followed by 20 spaces are refused, though the
  // trimmed prompt would fit.
  if (text.size() > kAcceptancePromptLimit) refuse();
  request.prompt = text.trimmed();
  if (request.prompt.isEmpty()) refuse();
  request.newConversation = flagOf(object, "new_conversation");
  request.openUi = flagOf(object, "open_ui");
  const auto mode = object.find("thinking_mode");
  if (mode != object.end() && !mode->is_null()) {
    if (!mode->is_string()) refuse();
    const std::string name = mode->get<std::string>();
    if (name != "low" && name != "medium" && name != "high") refuse();
    // With no mode given, thinkingMode stays empty and startAcceptanceTurn leaves the assistant's
    // current mode alone.
    request.thinkingMode = QString::fromStdString(name);
  }
  return request;
}

}  // namespace zota
