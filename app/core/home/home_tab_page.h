// The home tab's page as the shell builds it: a HomeDashboard wired to the shell's services, its tab
// callbacks going through the shell, and the openers of the tiles whose pages exist.
#pragma once

class QWidget;

namespace zota {

class HomeShell;

QWidget* makeHomeTabPage(HomeShell& shell);

}  // namespace zota
