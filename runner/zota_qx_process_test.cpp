// zota_qx as a child process: exit codes of a start that fails and of a start that ends by a close, and
// the per-user data of a program file under another name.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <csignal>

namespace {

QString programPath() { return QStringLiteral(ZOTA_QX_PATH); }

QProcessEnvironment offscreenEnvironment() {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  return environment;
}

TEST(ZotaQxProcess, WithoutItsAppImageEndsWithOne) {
  QTemporaryDir folder;
  const QString copy = QDir(folder.path()).filePath("zota_qx");
  ASSERT_TRUE(QFile::copy(programPath(), copy));
  QProcess process;
  process.setProcessEnvironment(offscreenEnvironment());
  process.setProcessChannelMode(QProcess::ForwardedOutputChannel);
  process.start(copy, {});
  ASSERT_TRUE(process.waitForFinished(30000));
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(process.exitCode(), 1);
}

TEST(ZotaQxProcess, TerminationRequestClosesTheWindowAndEndsWithZero) {
  QProcess process;
  QProcessEnvironment environment = offscreenEnvironment();
  // The first frame tells that the window and its engine came up, however slow the machine.
  environment.insert("ZOTA_REPORT_FIRST_FRAME", "1");
  process.setProcessEnvironment(environment);
  process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process.start(programPath(), {"--an-argument"});
  ASSERT_TRUE(process.waitForStarted(10000));
  QByteArray output;
  QElapsedTimer waited;
  waited.start();
  while (!output.contains("first-frame") && process.state() == QProcess::Running && waited.elapsed() < 60000) {
    process.waitForReadyRead(1000);
    output += process.readAllStandardOutput();
  }
  ASSERT_TRUE(output.contains("first-frame")) << output.toStdString();
  ASSERT_EQ(process.state(), QProcess::Running);
  process.terminate();  // SIGTERM
  ASSERT_TRUE(process.waitForFinished(15000));
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(process.exitCode(), 0);
}

// Renamed, the program still reads and writes the product's own folder, and creates none of its own.
TEST(ZotaQxProcess, RenamedProgramKeepsTheProductsData) {
  QTemporaryDir folder;
  const QString renamed = folder.filePath("campus-companion");
  ASSERT_TRUE(QFile::copy(programPath(), renamed));
  ASSERT_TRUE(QFile::link(QFileInfo(programPath()).dir().filePath("data"), folder.filePath("data")));

  QProcessEnvironment environment = offscreenEnvironment();
  const QString home = folder.filePath("home");
  for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
    environment.insert(name, QDir(home).filePath(QString::fromLatin1(name)));
  // "system" is written back as the language the device resolves to: proof that this file was read and
  // written. The other key must survive that write.
  const QString productFolder = QDir(home).filePath("XDG_DATA_HOME/ZOTA.QX/ZOTA.QX");
  ASSERT_TRUE(QDir().mkpath(productFolder));
  const QString preferences = QDir(productFolder).filePath("preferences.json");
  {
    QFile file(preferences);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"app.appearance.language_mode":"system","home.card_visibility.v1":"kept"})");
  }
  const auto stored = [&] {
    QFile file(preferences);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  };

  QProcess process;
  process.setProcessEnvironment(environment);
  process.setProcessChannelMode(QProcess::ForwardedChannels);
  process.start(renamed, {});
  ASSERT_TRUE(process.waitForStarted(10000));
  QElapsedTimer waited;
  waited.start();
  while (stored().contains("\"system\"") && process.state() == QProcess::Running && waited.elapsed() < 20000)
    process.waitForFinished(200);
  ASSERT_EQ(process.state(), QProcess::Running);
  process.terminate();
  ASSERT_TRUE(process.waitForFinished(15000));
  EXPECT_EQ(process.exitCode(), 0);

  const QByteArray after = stored();
  EXPECT_FALSE(after.contains("\"system\"")) << after.toStdString();
  EXPECT_TRUE(after.contains("\"home.card_visibility.v1\":\"kept\"")) << after.toStdString();
  QDirIterator everything(home, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
  while (everything.hasNext()) {
    const QString path = everything.next();
    EXPECT_FALSE(path.contains("campus-companion")) << path.toStdString() << " is named after the program file";
  }
}

}  // namespace
