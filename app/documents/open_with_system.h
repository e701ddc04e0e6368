// Opening a local file with the program the system associates with it ("打开", "用其他应用打开").
//
// Only documents are handed over. A file is refused when it is not a plain file (a link, a folder), when
// it carries an execute permission, or when its content type, judged by its name and by its content, is a
// program, a script, a desktop entry, or a Windows program, installer or shortcut: the system would run
// it rather than show it, and it came from outside. Refused files and a launcher that fails raise
// StateError "File could not be opened"; callers show "无法打开这个文件。". UI thread.
#pragma once

#include <QString>

namespace zota {

namespace plugins {
class UrlLauncherService;
}

// True when the file may be given to the system's default program.
bool isSafeToOpenWithSystem(const QString& path);

void openFileWithSystem(plugins::UrlLauncherService* launcher, const QString& path);

}  // namespace zota
