/*
 * Decides whether a local file may go to the system's default program and, if so, hands it to the
 * launcher. Facts about the file itself come first, then its suffix, and only then the MIME
 * database, which may have to read the content. Opening runs the same check itself, so callers
 * need not ask beforehand.
 */
#include "app/documents/open_with_system.h"

#include "app/base/errors.h"
#include "plugins/url_launcher/url_launcher_service.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QMimeType>

namespace zota {

namespace {

// Types the system would run instead of showing. Subtypes count through QMimeType::inherits.
constexpr const char* kRunnableTypes[] = {
    "application/x-executable",
    "application/x-sharedlib",
    "application/x-pie-executable",
    "application/x-elf",
    "application/x-object",
    "application/x-core",
    "application/x-shellscript",
    "application/x-csh",
    "application/x-perl",
    "text/x-python",
    "text/x-python3",
    "application/x-ruby",
    "text/x-tcl",
    "application/x-php",
    "application/javascript",
    "text/javascript",
    "application/x-java-archive",
    "application/x-java",
    "application/x-desktop",
    "application/x-appimage",
    "application/vnd.appimage",
    "application/x-flatpak",
    "application/vnd.flatpak",
    "application/vnd.flatpak.ref",
    "application/vnd.debian.binary-package",
    "application/x-rpm",
    "application/x-redhat-package-manager",
    "application/x-ms-dos-executable",
    "application/x-msdownload",
    "application/x-ms-ne-executable",
    "application/vnd.microsoft.portable-executable",
    "application/x-dosexec",
    "application/x-msi",
    "application/x-ms-installer",
    "application/x-ole-storage-msi",
    "application/x-bat",
    "application/x-msdos-program",
    "text/x-msdos-batch",
    "application/x-ms-shortcut",
    "application/x-mswinurl",
    "application/x-powershell",
    "text/vbscript",
    "text/x-vbscript",
    "application/x-wine-extension-msp",
    "application/hta",
    "application/x-ms-application",
};

// Windows runs these by name whatever they hold; not all have a type of their own in the shared database.
constexpr const char* kRunnableExtensions[] = {
    "exe", "com", "scr", "pif", "cpl", "msi", "msp", "msix", "appx", "bat", "cmd", "ps1", "psm1", "vbs", "vbe",
    "js",  "jse", "wsf", "wsh", "hta", "lnk", "url", "reg", "jar", "desktop", "sh", "run", "appimage", "application",
};

// An invalid type counts as not runnable; inherits() matches the type itself as well as its
// ancestors.
bool isRunnableType(const QMimeType& type) {
  if (!type.isValid()) return false;
  for (const char* name : kRunnableTypes) {
    if (type.inherits(QLatin1String(name))) return true;
  }
  return false;
}

}  // namespace

bool isSafeToOpenWithSystem(const QString& path) {
  const QFileInfo info(path);
  // isFile() follows links, so a link to an ordinary document would pass without the separate
  // isSymLink() test. A missing file fails isFile().
  if (path.isEmpty() || info.isSymLink() || !info.isFile()) return false;
#ifndef Q_OS_WIN
  if (info.permissions() & (QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther)) return false;
#endif
  // suffix() is the part after the last dot: "report.docx.bat" gives "bat" and is refused here,
  // while "launch.desktop.pdf" gives "pdf" and is left to the type checks.
  const QString suffix = info.suffix().toLower();
  for (const char* extension : kRunnableExtensions) {
    if (suffix == QLatin1String(extension)) return false;
  }
  const QMimeDatabase database;
  // The modes can disagree, and one runnable answer is enough to refuse. A program named
  // "tool.pdf" is a PDF by extension but an executable by content.
  return !isRunnableType(database.mimeTypeForFile(info, QMimeDatabase::MatchExtension)) &&
         !isRunnableType(database.mimeTypeForFile(info, QMimeDatabase::MatchContent)) &&
         !isRunnableType(database.mimeTypeForFile(info, QMimeDatabase::MatchDefault));
}

void openFileWithSystem(plugins::UrlLauncherService* launcher, const QString& path) {
  // The order matters: a null launcher is caught before it is used, and the file is checked before
  // openFile() sees it. All three failures raise the same error, so callers cannot tell them
  // apart.
  if (!launcher || !isSafeToOpenWithSystem(path) || !launcher->openFile(path)) {
    throw StateError(QStringLiteral("File could not be opened"));
  }
}

}  // namespace zota
