#include "app/ui/app_state/assistant_panel_host.h"

namespace zota {

AssistantPanelHost::~AssistantPanelHost() = default;

}  // namespace zota
