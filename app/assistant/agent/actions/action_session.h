// The session guard every action passes before anything is prepared: a current school session, an action
// that has not expired, and an action made for the signed-in account. UI thread (it reads the session).
#pragma once

#include "app/accounts/session/school_session_controller.h"
#include "app/assistant/service/assistant_action.h"

namespace zota {

// "expires_at" present and not later than now.
bool isActionExpired(const AssistantAction& action, Instant now);
// The trimmed, lower-cased "session_owner" is not empty and equals the ticket's user id in that form.
bool isActionOwnedBy(const AssistantAction& action, const SchoolSessionTicket& ticket);

// The ticket every later step checks again after each wait. AssistantActionException
// "当前登录状态无法执行该操作。", "这个Kiwo操作已过期，请重新询问。" or
// "这个Kiwo操作不属于当前登录账号，已阻止执行。", in this order.
SchoolSessionTicket requireActionSession(const AssistantAction& action, const SchoolSessionController* session,
                                         Instant now);

}  // namespace zota
