/*
 * Copies the file picker, sign-on, extra authorities, directory client and session from the
 * shell's services into the options the two pages take.
 */
#include "app/core/shell/campus_page_environments.h"

namespace zota {

LeaveApplicationPageState::Environment leavePageEnvironment(const HomeShellServices& services) {
  LeaveApplicationPageState::Environment environment;
  // Without it the proof row stays disabled.
  if (services.downloads) environment.fileSelector = services.downloads->fileSelector;
  environment.signOn = services.campusPages.schoolSignOn;
  environment.extraAuthorities = services.campusPages.extraAuthorities;
  return environment;
}

CampusDirectoryPage::Options directoryPageOptions(const HomeShellServices& services) {
  CampusDirectoryPage::Options page;
  page.context = services.directory;
  // A session already in the directory context wins; the shell's own only fills the gap.
  if (!page.context.session) page.context.session = services.session;
  page.client = services.campusPages.directoryClient;
  return page;
}

}  // namespace zota
