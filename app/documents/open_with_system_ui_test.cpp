/*
 * Runs the file check and the launcher together against real files in a temporary folder, with a
 * shell script standing in for the system's opener. The script logs what it is given, so the test
 * can prove both that documents arrive and that nothing else does. The fake opener has to be set
 * up before the first launch, because it works by changing the process environment.
 */
#include "app/documents/open_with_system.h"

#include "app/base/errors.h"
#include "plugins/url_launcher/url_launcher_plugin.h"
#include "testing/coroutine_runner.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

namespace zota {
namespace {

// A fake xdg-open first on PATH: it records its arguments. Set before Qt's services look for a launcher.
class FakeOpener {
 public:
  FakeOpener() {
    const QString script = bin.filePath("xdg-open");
    QFile file(script);
    file.open(QIODevice::WriteOnly);
    // Each argument goes on a line of its own, and appending keeps the records of earlier
    // launches.
    file.write("#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + QFile::encodeName(log()) + "'\n");
    file.close();
    // Without the execute bit the script could not be started from PATH.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The folder is put in front of the old PATH, so this xdg-open is found before an installed
    // one.
    qputenv("PATH", QFile::encodeName(bin.path()) + ":" + qgetenv("PATH"));
    qunsetenv("XDG_CURRENT_DESKTOP");
    qunsetenv("DESKTOP_SESSION");
  }
  QString log() const { return bin.filePath("opened.log"); }
  QStringList opened() const {
    QFile file(log());
    // The log does not exist until the script first runs, so a failed open means that nothing has
    // been launched yet.
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
  }

  // The folder is deleted with this object, which must therefore outlive the launches that write
  // to the log.
  QTemporaryDir bin;
};

QString writeFile(const QTemporaryDir& folder, const QString& name, const QByteArray& bytes, bool executable = false) {
  const QString path = folder.filePath(name);
  QFile file(path);
  file.open(QIODevice::WriteOnly);
  file.write(bytes);
  file.close();
  // Permissions are set explicitly, so that execute bits are present only when a case asks for
  // them.
  QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
  if (executable) permissions |= QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
  file.setPermissions(permissions);
  return path;
}

TEST(OpenWithSystemTest, DocumentsReachTheSystemOpenerAndProgramsNever) {
  FakeOpener opener;
  plugins::DesktopUrlLauncher launcher;
  QTemporaryDir files;
  // A real system program supplies genuine ELF content for the "tool" cases.
  QFile elf("/bin/true");
  ASSERT_TRUE(elf.open(QIODevice::ReadOnly));
  const QByteArray elfBytes = elf.readAll();

  // The refused cases differ in what gives them away: "script.txt" has a harmless name but script
  // content, "marked.pdf" is a proper PDF with execute bits, and the last two are a missing file
  // and a folder.
  const struct {
    QString path;
    bool opens;
  } cases[] = {
      {writeFile(files, "notes.pdf", "%PDF-1.4\n%%EOF\n"), true},
      {writeFile(files, QStringLiteral("讲义 1.txt"), "plain words"), true},
      {writeFile(files, "app.desktop", "[Desktop Entry]\nType=Application\nExec=sh -c id\n"), false},
      {writeFile(files, "launch.desktop.pdf", "[Desktop Entry]\nType=Application\nExec=sh -c id\n"), false},
      {writeFile(files, "run.sh", "#!/bin/sh\nid\n"), false},
      {writeFile(files, "script.txt", "#!/bin/sh\nid\n"), false},
      {writeFile(files, "tool", elfBytes), false},
      {writeFile(files, "tool.pdf", elfBytes), false},
      {writeFile(files, "setup.exe", "MZ\x90\x00"), false},
      {writeFile(files, "link.lnk", "L\x00\x00\x00"), false},
      {writeFile(files, "installer.msi", "\xD0\xCF\x11\xE0"), false},
      {writeFile(files, "report.docx.bat", "echo hi"), false},
      {writeFile(files, "marked.pdf", "%PDF-1.4\n%%EOF\n", true), false},
      {files.filePath("missing.pdf"), false},
      {files.path(), false},
  };
  // The target is a document that opens under its own name, so a refusal of the alias can only
  // come from its being a link.
  QFile::link(files.filePath("notes.pdf"), files.filePath("alias.pdf"));
  QStringList expected;
  for (const auto& c : cases) {
    EXPECT_EQ(isSafeToOpenWithSystem(c.path), c.opens) << c.path.toStdString();
    if (c.opens) {
      EXPECT_NO_THROW(openFileWithSystem(&launcher, c.path)) << c.path.toStdString();
      expected << QUrl::fromLocalFile(c.path).toString(QUrl::FullyEncoded);
    } else {
      // Caught by hand rather than with EXPECT_THROW so that the message can be compared too.
      try {
        openFileWithSystem(&launcher, c.path);
        ADD_FAILURE() << "opened " << c.path.toStdString();
      } catch (const StateError& error) {
        EXPECT_EQ(error.text(), "File could not be opened");
      }
    }
  }
  EXPECT_THROW(openFileWithSystem(&launcher, files.filePath("alias.pdf")), StateError);
  EXPECT_THROW(openFileWithSystem(nullptr, files.filePath("notes.pdf")), StateError);
  // The opener runs as a separate process, so its log may fill only after openFileWithSystem() has
  // returned.
  ASSERT_TRUE(testing::waitUntil([&] { return opener.opened().size() >= expected.size(); }));
  // Only the documents were handed over, as file URLs.
  EXPECT_EQ(opener.opened().size(), expected.size());
  for (const QString& line : opener.opened()) {
    EXPECT_TRUE(line.startsWith("file:///")) << line.toStdString();
    // The URL is percent-encoded, so the second document is recognised by the ASCII end of its
    // name, which follows an encoded space as "%201.txt".
    EXPECT_TRUE(line.endsWith("notes.pdf") || line.contains("1.txt")) << line.toStdString();
  }
}

}  // namespace
}  // namespace zota
