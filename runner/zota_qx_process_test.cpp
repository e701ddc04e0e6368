// zota_qx as a child process: exit codes of a start that fails and of a start that ends by a close, the
// per-user data of a program file under another name, starts whose stored login cannot be read, and a
// second start for the same user.
#include "testing/test_programs.h"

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
#include <cstdio>

namespace {

QString programPath() { return QStringLiteral(ZOTA_QX_PATH); }

// A runtime folder of this test process's own: the copies other tests start beside it hold their own
// instance locks.
QString privateRuntimeFolder() {
  static QTemporaryDir folder;
  QFile::setPermissions(folder.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  return folder.path();
}

QProcessEnvironment offscreenEnvironment() {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  environment.insert("XDG_RUNTIME_DIR", privateRuntimeFolder());
  return environment;
}

// Reads the child's output until a line starting with `prefix` arrives (or the child ends, or a minute
// passes); returns that line, empty when none came.
QByteArray waitForLine(QProcess& process, QByteArray& output, const QByteArray& prefix) {
  QElapsedTimer waited;
  waited.start();
  while (waited.elapsed() < 60000) {
    for (const QByteArray& line : output.split('\n')) {
      if (line.startsWith(prefix)) return line;
    }
    if (process.state() != QProcess::Running) return {};
    process.waitForReadyRead(1000);
    output += process.readAllStandardOutput();
  }
  return {};
}

bool runSecretTool(const QStringList& arguments, const QByteArray& input = {}) {
  QProcess tool;
  tool.start(zota::testing::testProgram(QStringLiteral("secret-tool")), arguments);
  if (!tool.waitForStarted(10000)) return false;
  tool.write(input);
  tool.closeWriteChannel();
  return tool.waitForFinished(20000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

// The app's school login record in the Secret Service, where qtkeychain files it.
const QStringList kStoredLoginAttributes{"user", "zota.credentials.v1", "server", "ZOTA.QX", "type", "plaintext"};

// A start whose stored login cannot be read still shows its first frame, then the login page with the message
// that says so: with no Secret Service to ask (no session bus), and with a record there that is not a login.
TEST(ZotaQxProcess, AStoredLoginThatCannotBeReadEndsOnTheLoginPageWithItsMessage) {
  const bool withKeyring = qEnvironmentVariable("ZOTA_TEST_ENV") == "1";
  struct Case {
    const char* name;
    bool noSessionBus;
  };
  for (const Case& c : {Case{"no session bus", true}, Case{"record unreadable", false}}) {
    SCOPED_TRACE(c.name);
    if (!c.noSessionBus && !withKeyring) {
      std::fprintf(stderr, "skipping \"%s\": needs scripts/with-test-env.sh\n", c.name);
      continue;
    }
    QTemporaryDir home;
    QProcessEnvironment environment = offscreenEnvironment();
    environment.insert("ZOTA_REPORT_FIRST_FRAME", "1");
    environment.insert("LANG", "zh_CN.UTF-8");
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"}) environment.remove(QString::fromLatin1(name));
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
      environment.insert(QString::fromLatin1(name), home.filePath(QString::fromLatin1(name)));
    }
    if (c.noSessionBus) {
      environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home.filePath("no-bus"));
    } else {
      ASSERT_TRUE(runSecretTool(QStringList{"store", "--label=zota"} + kStoredLoginAttributes,
                                R"({"username":"u","password")"));
    }
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(programPath(), {});
    ASSERT_TRUE(process.waitForStarted(10000));
    QByteArray output;
    EXPECT_FALSE(waitForLine(process, output, "first-frame ").isEmpty()) << output.toStdString();
    const QByteArray page = waitForLine(process, output, "milestone login-page ");
    EXPECT_TRUE(page.endsWith(QStringLiteral(" 本地登录信息读取失败，请稍后重试。").toUtf8())) << output.toStdString();
    process.terminate();
    EXPECT_TRUE(process.waitForFinished(15000));
    if (!c.noSessionBus) EXPECT_TRUE(runSecretTool(QStringList{"clear"} + kStoredLoginAttributes));
  }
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

// Two starts for one user: the second hands its arguments to the first, which raises its window, and
// ends; the first runs on, and once it has ended the next start runs again.
TEST(ZotaQxProcess, ASecondStartHandsItsArgumentsToTheFirstAndEnds) {
  QTemporaryDir home;
  QProcessEnvironment environment = offscreenEnvironment();
  environment.insert("ZOTA_REPORT_FIRST_FRAME", "1");
  for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
    const QString folder = home.filePath(QString::fromLatin1(name));
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    environment.insert(QString::fromLatin1(name), folder);
  }
  const auto startShown = [&](QProcess& process, QByteArray& output) {
    process.setProcessEnvironment(environment);
    process.start(programPath(), {"--first"});
    if (!process.waitForStarted(10000)) return false;
    return !waitForLine(process, output, "first-frame").isEmpty();
  };
  QProcess first;
  QByteArray firstOutput;
  ASSERT_TRUE(startShown(first, firstOutput)) << firstOutput.toStdString();

  QProcess second;
  second.setProcessEnvironment(environment);
  second.start(programPath(), {"--second", "zotaqx://schedule"});
  ASSERT_TRUE(second.waitForStarted(10000));
  ASSERT_TRUE(second.waitForFinished(30000)) << "the second start keeps running";
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_FALSE(second.readAllStandardOutput().contains("first-frame")) << "the second start opened a window";

  QByteArray firstErrors;
  QElapsedTimer waited;
  waited.start();
  while (!firstErrors.contains("window raised") && waited.elapsed() < 20000) {
    first.waitForReadyRead(500);
    firstErrors += first.readAllStandardError();
  }
  EXPECT_TRUE(firstErrors.contains("handed over 2 arguments; window raised")) << firstErrors.toStdString();
  ASSERT_EQ(first.state(), QProcess::Running);
  first.terminate();
  ASSERT_TRUE(first.waitForFinished(15000));
  EXPECT_EQ(first.exitCode(), 0);

  // The lock went with the first copy.
  QProcess third;
  QByteArray thirdOutput;
  ASSERT_TRUE(startShown(third, thirdOutput)) << thirdOutput.toStdString();
  third.terminate();
  ASSERT_TRUE(third.waitForFinished(15000));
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
