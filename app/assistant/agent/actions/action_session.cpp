#include "app/assistant/agent/actions/action_session.h"

#include "app/assistant/service/mail_reference.h"
#include "app/base/account_id.h"

namespace zota {

bool isActionExpired(const AssistantAction& action, Instant now) { return action.expiresAt && *action.expiresAt <= now; }

bool isActionOwnedBy(const AssistantAction& action, const SchoolSessionTicket& ticket) {
  const QString owner = normalizeAccountId(action.sessionOwner);
  return !owner.isEmpty() && owner == normalizeAccountId(ticket.userId);
}

SchoolSessionTicket requireActionSession(const AssistantAction& action, const SchoolSessionController* session,
                                         Instant now) {
  const std::optional<SchoolSessionTicket> ticket = session ? session->currentSchoolSession() : std::nullopt;
  if (!ticket || !session->isSchoolSessionCurrent(*ticket))
    throw AssistantActionException(QStringLiteral("当前登录状态无法执行该操作。"));
  if (isActionExpired(action, now)) throw AssistantActionException(QStringLiteral("这个Kiwo操作已过期，请重新询问。"));
  if (!isActionOwnedBy(action, *ticket))
    throw AssistantActionException(QStringLiteral("这个Kiwo操作不属于当前登录账号，已阻止执行。"));
  return *ticket;
}

}  // namespace zota
