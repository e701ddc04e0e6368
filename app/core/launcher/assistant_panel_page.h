// The assistant panel's page as the root builds it: the AssistantPage with what it uses of the launcher
// (the draft under the launcher's identity, the composer's area, going back on the root navigator).
#pragma once

#include "app/assistant/screens/assistant_page.h"

#include <QPointer>

namespace zota {

class AssistantLauncherState;
class Navigator;

AssistantPage::Links launcherPageLinks(AssistantLauncherState* launcher, QPointer<Navigator> navigator);

}  // namespace zota
