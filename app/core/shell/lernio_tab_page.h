// The Lernio tab's page as the shell builds it: a LernioPage on the shell's session, navigation state,
// habits, preferences and lifecycle, with the account's course display store; its report of pages above
// its root hides the compact shell's bottom navigation.
#pragma once

#include "app/lernio/client/moodle_course_records.h"

#include <QString>

#include <functional>

class QWidget;

namespace zota {

class HomeShell;
struct HomeShellServices;
class Navigator;

QWidget* makeLernioTabPage(HomeShell& shell);

// How the shell's screens open a course-platform activity: its detail page with the stored reminder
// policy, whose links and attachments open signed-in course pages on the same navigator. Answers the
// pushed page (null: nothing opened).
std::function<QWidget*(Navigator*, LernioActivityItem)> lernioActivityOpener(const HomeShellServices& services);
// A course-platform address (or site path) in a signed-in page with that title, pushed on the navigator;
// an address of another scheme than http(s) opens nothing.
std::function<void(Navigator*, QString url, QString title)> lernioLinkOpener(const HomeShellServices& services);

}  // namespace zota
