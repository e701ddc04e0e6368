// The client's own description of every action kind the assistant may propose: its risk, the context it is
// about, the local object its target is bound to, the values it carries, whether the user must confirm it
// and how it is carried out. One constant row per kind; nothing changes them at run time. Pure; any thread.
#pragma once

#include "app/assistant/service/assistant_agent_services.h"

namespace zota {

// FormatError "不支持的Kiwo动作：" and the wire name for a kind without a row.
const AssistantActionSpec& actionSpecFor(AssistantActionType type);

}  // namespace zota
