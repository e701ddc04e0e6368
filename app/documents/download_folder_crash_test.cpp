// A download killed at each step of its copy, and in the middle of its body: the download folder then shows
// nothing or the whole file under its name, never a part of it (a hidden leftover may stay, as on Windows).
#include "app/documents/download_test_support.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace zota {
namespace {

using testing::DownloadScratch;

struct ProbeRun {
  bool killed = false;
  QString output;
};

ProbeRun runProbe(const QStringList& arguments) {
  QProcess probe;
  probe.start(QStringLiteral(ZOTA_DOWNLOAD_CRASH_PROBE), arguments);
  EXPECT_TRUE(probe.waitForFinished(60'000)) << arguments.join(' ').toStdString();
  return {probe.exitStatus() == QProcess::CrashExit, QString::fromUtf8(probe.readAllStandardOutput()).trimmed()};
}

QStringList visibleEntries(const QString& folder) {
  QStringList visible;
  for (const QString& name : DownloadScratch::entries(folder)) {
    if (!name.startsWith(".zota-download-")) visible << name;
  }
  return visible;
}

QByteArray fileContents(const QString& path) {
  QFile file(path);
  file.open(QIODevice::ReadOnly);
  return file.readAll();
}

TEST(DownloadFolderCrashTest, ACopyKilledAtEachStepShowsNothingOrTheWholeFile) {
  QByteArray bytes(3 * 1024 * 1024 + 17, '\0');
  QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
  const struct {
    int step;
    bool fileShown;
  } cases[] = {{0, false}, {1, false}, {2, true}, {3, true}, {-1, true}};
  for (const auto& c : cases) {
    DownloadScratch scratch;
    const QString source = scratch.root.filePath("source.bin");
    QFile file(source);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    const ProbeRun run = runProbe({"copy", scratch.downloads, source, QStringLiteral("讲义.pdf"), QString::number(c.step)});
    EXPECT_EQ(run.killed, c.step >= 0) << c.step << " " << run.output.toStdString();
    const QStringList visible = visibleEntries(scratch.downloads);
    if (c.fileShown) {
      ASSERT_EQ(visible, QStringList{QStringLiteral("讲义.pdf")}) << c.step;
      EXPECT_EQ(fileContents(QDir(scratch.downloads).filePath(visible.first())), bytes) << c.step;
    } else {
      EXPECT_TRUE(visible.isEmpty()) << c.step << ": " << visible.join(", ").toStdString();
    }
    if (c.step < 0) EXPECT_TRUE(DownloadScratch::entries(scratch.downloads) == visible);
  }
}

TEST(DownloadFolderCrashTest, AFetchKilledMidBodyLeavesTheDownloadFolderEmpty) {
  DownloadScratch scratch;
  const ProbeRun run = runProbe({"fetch", scratch.downloads, scratch.work});
  EXPECT_TRUE(run.killed) << run.output.toStdString();
  EXPECT_TRUE(DownloadScratch::entries(scratch.downloads).isEmpty());
  // What is left is a part file inside the private temporary folder, never under the final name.
  const QStringList temporary = DownloadScratch::entries(scratch.work);
  ASSERT_EQ(temporary.size(), 1);
  for (const QString& name : DownloadScratch::entries(QDir(scratch.work).filePath(temporary.first()))) {
    EXPECT_TRUE(name.startsWith("file.pdf.part-")) << name.toStdString();
  }
}

}  // namespace
}  // namespace zota
