/*
 * Gathers the shell's services into one inputs object and hands it to a new timetable page, or
 * falls back to a placeholder when there is no session.
 */
#include "app/core/shell/schedule_tab_page.h"

#include "app/accounts/session/school_session_controller.h"
#include "app/core/shell/assistant_destinations.h"
#include "app/core/shell/home_shell.h"
#include "app/core/shell/lernio_tab_page.h"
#include "app/schedule/fixed_schedule_store.h"
#include "app/schedule/screens/timetable_page.h"

namespace zota {

QWidget* makeScheduleTabPage(HomeShell& shell) {
  const HomeShellServices& services = shell.services();
  // The session is dereferenced just below, so this check has to come first.
  if (!services.session) return makePlaceholderTabPage(AppTab::schedule, shell);
  TimetablePageInputs inputs;
  inputs.timetable = services.session->timetableSource();
  inputs.sources = makeSessionTimetablePageSources(services.session, services.fixedSchedule);
  inputs.appearance = services.appearance;
  inputs.preferences = services.preferences;
  inputs.habits = services.habits;
  inputs.navigation = services.navigation;
  inputs.fixedSchedule = services.fixedSchedule;
  // The list carries an assistant's change on only while the action's references still match.
  inputs.assistantReferences = assistantTaCourseReferences();
  if (services.downloads) inputs.fileSelector = services.downloads->fileSelector;
  inputs.directory = services.directory;
  // A directory context that already carries a session keeps it; only an empty one gets the
  // shell's.
  if (!inputs.directory.session) inputs.directory.session = services.session;
  inputs.openActivity = lernioActivityOpener(services);
  // The page is created without a parent, so the caller has to take ownership. The inputs are
  // moved from here and must be complete by now.
  auto* page = new TimetablePage(std::move(inputs));
  page->setObjectName(QStringLiteral("tab-page-schedule"));
  return page;
}

}  // namespace zota
