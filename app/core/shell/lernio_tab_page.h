// The Lernio tab's page as the shell builds it: a LernioPage on the shell's session, navigation state,
// habits, preferences and lifecycle, with the account's course display store; its report of pages above
// its root hides the compact shell's bottom navigation.
#pragma once

class QWidget;

namespace zota {

class HomeShell;

QWidget* makeLernioTabPage(HomeShell& shell);

}  // namespace zota
