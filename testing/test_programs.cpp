/*
 * Resolves a program name to a full path, but only for names in a list file whose location is
 * fixed at compile time. The list is read anew on each call and checked before the search, so an
 * installed program that is not listed still throws.
 */
#include "testing/test_programs.h"

#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>

#include <stdexcept>

namespace zota::testing {
namespace {

constexpr auto kListPath = ZOTA_TEST_PROGRAMS_LIST;

// The package listed for the program, or an empty text.
QString listedPackage(const QString& name) {
  QFile list(QString::fromUtf8(kListPath));
  if (!list.open(QIODevice::ReadOnly | QIODevice::Text))
    throw std::runtime_error(std::string("cannot read ") + kListPath);
  const QRegularExpression blanks(QStringLiteral("\\s+"));
  while (!list.atEnd()) {
    const QString line = QString::fromUtf8(list.readLine()).trimmed();
    if (line.isEmpty() || line.startsWith(u'#')) continue;
    const QStringList fields = line.split(blanks);
    // A line with a name but no package counts as unlisted; fields after the second are ignored.
    if (fields.size() >= 2 && fields[0] == name) return fields[1];
  }
  return {};
}

}  // namespace

QString testProgram(const QString& name) {
  const QString package = listedPackage(name);
  if (package.isEmpty()) throw std::runtime_error(name.toStdString() + " is not listed in scripts/test-programs.txt");
  QString path = QStandardPaths::findExecutable(name);
  // Given explicit folders, findExecutable looks only there, so PATH keeps priority.
  if (path.isEmpty()) path = QStandardPaths::findExecutable(name, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
  if (path.isEmpty()) {
    throw std::runtime_error(name.toStdString() + " is not installed (Debian package " + package.toStdString() +
                             "): run scripts/setup.sh");
  }
  return path;
}

}  // namespace zota::testing
