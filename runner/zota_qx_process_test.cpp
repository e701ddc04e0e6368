// zota_qx as a child process: exit codes of a start that fails and of a start that ends by a close.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>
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
  process.setProcessEnvironment(offscreenEnvironment());
  process.setProcessChannelMode(QProcess::ForwardedOutputChannel);
  process.start(programPath(), {"--an-argument"});
  ASSERT_TRUE(process.waitForStarted(10000));
  // Still running: the window and its engine came up (a failed start ends at once with 1).
  EXPECT_FALSE(process.waitForFinished(1500));
  ASSERT_EQ(process.state(), QProcess::Running);
  process.terminate();  // SIGTERM
  ASSERT_TRUE(process.waitForFinished(15000));
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(process.exitCode(), 0);
}

}  // namespace
