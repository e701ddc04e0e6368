// A question that only asks to open a page by name ("打开课表", "open mail"), answered on the device without
// the back end: the campus pages and the app's tabs by their names in simplified and traditional Chinese
// and English. Pure; any thread.
#pragma once

#include "app/assistant/service/assistant_agent_services.h"

#include <optional>

namespace zota {

std::optional<AssistantOpenPageIntent> detectOpenPageIntent(const QString& question,
                                                            const QList<AssistantActionType>& allowed);

}  // namespace zota
