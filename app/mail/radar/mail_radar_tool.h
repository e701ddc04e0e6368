// The assistant's "get_mail_radar" client tool: one page of 8 radar items of the signed-in account, brought
// up to date with the other devices first, as metadata only (no body, recipient or attachment of a mail
// leaves through it). UI thread only.
#pragma once

#include "app/assistant/service/assistant_tool_results.h"
#include "app/base/json_helpers.h"

#include <QCoroTask>

namespace zota {

class MailRadarController;
class MailRadarHost;

inline constexpr qsizetype kMailRadarToolPageSize = 8;
inline constexpr qint64 kMailRadarToolMaxOffset = 10000;

// AssistantServiceException "邮件雷达不可用或查询参数无效。" for refused arguments or a radar without
// consent, "邮件雷达不可用。" when the consent went or the controller was disposed during the pull; the
// pull's own failure otherwise (a refusal handled by the controller first).
QCoro::Task<AssistantToolResult> buildMailRadarToolResult(MailRadarController& controller, Json arguments);

// StateError "邮件雷达不可用。" when the host does not hold the radar as allowed or has no controller.
QCoro::Task<AssistantToolResult> getMailRadarForAssistant(MailRadarHost& host, Json arguments);

}  // namespace zota
