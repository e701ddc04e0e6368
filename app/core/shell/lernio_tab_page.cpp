#include "app/core/shell/lernio_tab_page.h"

#include "app/core/shell/home_shell.h"
#include "app/lernio/screens/lernio_page.h"
#include "app/lernio/screens/timeline_detail_page.h"
#include "app/schedule/reminders/reminder_settings_state.h"
#include "app/lernio/screens/assignment_view.h"
#include "app/settings/account_habit_store.h"
#include "app/settings/local_settings_controller.h"
#include "app/ui/app_state/shell_navigation_state.h"

#include <QPointer>

namespace zota {

QWidget* makeLernioTabPage(HomeShell& shell) {
  const HomeShellServices& services = shell.services();
  if (!services.session) return makePlaceholderTabPage(AppTab::lernio, shell);
  QPointer<HomeShell> shellGuard(&shell);
  LernioPageInputs inputs;
  inputs.controller = services.session;
  inputs.onOpenUserTab = [shellGuard] {
    if (shellGuard) shellGuard->selectShellTab(AppTab::user);
  };
  inputs.navigation = services.navigation;
  inputs.onSubpageChanged = [shellGuard](bool shown) {
    if (shellGuard) shellGuard->setLernioNavigationHidden(shown);
  };
  inputs.courseDisplayStore = services.localSettings ? &services.localSettings->courseDisplay() : nullptr;
  inputs.habits = services.habits;
  inputs.preferences = services.preferences;
  inputs.lifecycle = services.lifecycle;
  QPointer<SchoolSessionController> session = services.session;
  PreferencesStore* preferences = services.preferences;
  AccountHabitStore* habits = services.habits;
  QPointer<ReminderSettingsState> reminders = services.reminders;
  inputs.openActivity = [session, preferences, habits, reminders](Navigator* on, LernioActivityItem item) {
    if (!session) return;
    openLernioActivity(on, *session, std::move(item), storedDeadlineReminderPolicy(preferences, habits), reminders);
  };
  return new LernioPage(std::move(inputs));
}

}  // namespace zota
