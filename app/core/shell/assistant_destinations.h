// The pages the assistant's actions open, as the shell builds them: the academic calendar (both
// documents), the leave form, the public directory, the in-app browser, the activity detail page, the course
// page and its batch download, the mail reader, the compose page, the fixed-schedule manager and the
// campus-life hub. The campus navigation map opens on the place asked for.
// The campus card is offered only on phones and tablets, so the desktop registers none. Pages that land
// later (a campus-life entry's own page) register their own rows in the same table. UI thread only.
#pragma once

#include "app/assistant/agent/actions/action_destinations.h"
#include "app/schedule/model/assistant_ta_course_intent.h"

#include <functional>

namespace zota {

struct HomeShellServices;

// The references the fixed-schedule manager compares an assistant's change with: the actions' own.
TaCourseReferences assistantTaCourseReferences();

// `services` is asked each time a page is built (the services behind it are made on first use).
void registerAssistantDestinations(AssistantActionDestinations& table, std::function<HomeShellServices()> services);

}  // namespace zota
