// zota_qx as a child process: exit codes of a start that fails and of a start that ends by a close.
#include <QDir>
#include <QFile>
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

}  // namespace
