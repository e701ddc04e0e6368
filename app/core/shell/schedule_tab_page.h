// The schedule tab's page as the shell builds it: the timetable page on the session's timetable, the
// session's timeline, the fixed schedule store and the appearance settings; deadlines open the activity
// page as the course platform's tab does, teachers their profile with the root's directory context.
#pragma once

class QWidget;

namespace zota {

class HomeShell;

QWidget* makeScheduleTabPage(HomeShell& shell);

}  // namespace zota
