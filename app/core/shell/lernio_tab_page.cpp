#include "app/core/shell/lernio_tab_page.h"

#include "app/core/shell/home_shell.h"
#include "app/accounts/session/school_session_controller.h"
#include "app/lernio/client/moodle_client.h"
#include "app/lernio/screens/lernio_page.h"
#include "app/lernio/screens/assignment_view.h"
#include "app/lernio/screens/course_module_pages.h"
#include "app/lernio/screens/timeline_detail_page.h"
#include "app/schedule/reminders/reminder_settings_state.h"
#include "app/schoolweb/screens/lernio_web_page.h"
#include "app/settings/account_habit_store.h"
#include "app/settings/local_settings_controller.h"
#include "app/ui/app_state/shell_navigation_state.h"
#include "app/ui/navigation/navigator.h"

#include <QPointer>
#include <QUrl>

namespace zota {

std::function<void(Navigator*, QString, QString)> lernioLinkOpener(const HomeShellServices& services) {
  QPointer<SchoolSessionController> session = services.session;
  DownloadServices downloads = services.downloads.value_or(DownloadServices{});
  return [session, downloads](Navigator* on, QString url, QString title) {
    if (!on || !session || url.trimmed().isEmpty()) return;
    // Only web addresses and site paths become pages: a blocked "data:", "file:" or "javascript:" link of a
    // course-platform page opens nothing.
    const QString address = coursePageAddress(session->moodleClient().baseUrl(), url);
    if (address.isEmpty()) return;
    LernioWebPage::Options options;
    options.session = session;
    options.title = title.trimmed().isEmpty() ? QString::fromUtf16(kLernioLinkPageTitle) : title;
    options.path = address;
    options.services = downloads;
    on->pushPage(new LernioWebPage(std::move(options)));
  };
}

std::function<QWidget*(Navigator*, LernioActivityItem)> lernioActivityOpener(const HomeShellServices& services) {
  QPointer<SchoolSessionController> session = services.session;
  auto policy = storedDeadlineReminderPolicy(services.preferences, services.habits);
  QPointer<ReminderSettingsState> reminders = services.reminders;
  auto openLink = lernioLinkOpener(services);
  plugins::FileSelectorService* picker = services.downloads ? services.downloads->fileSelector : nullptr;
  return [session, policy, reminders, openLink, picker](Navigator* on, LernioActivityItem item) -> QWidget* {
    if (!session) return nullptr;
    TimelineDetailPage* page = openLernioActivity(on, *session, std::move(item), policy, reminders, picker);
    if (!page) return nullptr;
    QPointer<Navigator> navigator(on);
    page->setLinkOpener([navigator, openLink](QString url, QString title) {
      if (navigator) openLink(navigator, std::move(url), std::move(title));
    });
    return page;
  };
}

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
  inputs.openActivity = lernioActivityOpener(services);
  inputs.openLink = [openLink = lernioLinkOpener(services)](Navigator* on, QString url) {
    openLink(on, std::move(url), QString::fromUtf16(kLernioLinkPageTitle));
  };
  inputs.downloads = services.downloads.value_or(DownloadServices{});
  QPointer<SchoolSessionController> session = services.session;
  inputs.openModule = [session, downloads = inputs.downloads, openActivity = inputs.openActivity](
                          Navigator* on, MoodleCourse course, MoodleModule module, QList<MoodleSection> sections) {
    CourseModuleOpenContext context;
    context.navigator = on;
    context.controller = session;
    context.downloads = downloads;
    context.openActivity = openActivity;
    openCourseModule(context, course, module, sections);
  };
  return new LernioPage(std::move(inputs));
}

}  // namespace zota
