#include "app/documents/download_folder.h"

#include "app/base/atomic_file.h"
#include "app/documents/download_test_support.h"
#include "testing/coroutine_runner.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <unistd.h>

namespace zota {
namespace {

using testing::DownloadScratch;
using testing::runTask;

QString writeSource(const QString& folder, const QString& name, const QByteArray& bytes) {
  const QString path = QDir(folder).filePath(name);
  QFile file(path);
  file.open(QIODevice::WriteOnly);
  file.write(bytes);
  return path;
}

QByteArray contents(const QString& path) {
  QFile file(path);
  file.open(QIODevice::ReadOnly);
  return file.readAll();
}

class DownloadFolderTest : public ::testing::Test {
 protected:
  std::optional<QString> save(const QString& name, const QString& source, std::function<bool()> isActive = {},
                              DesktopDownloadPurpose purpose = DesktopDownloadPurpose::single) {
    return runTask(saveIntoDownloadFolder(scratch.services(), name, std::move(isActive), source, purpose));
  }

  DownloadScratch scratch;
  QString sources = scratch.makeFolder("sources");
};

TEST_F(DownloadFolderTest, TheFolderOfAPurposeIsItsSettingElseTheSystemDownloads) {
  DownloadServices services = scratch.services();
  EXPECT_EQ(downloadFolderPreferenceKey(DesktopDownloadPurpose::single), "desktop_download_directory_v1_single");
  EXPECT_EQ(downloadFolderPreferenceKey(DesktopDownloadPurpose::archive), "desktop_download_directory_v1_archive");
  EXPECT_EQ(downloadFolderFor(services, DesktopDownloadPurpose::single), scratch.downloads);
  runTask(scratch.preferences.setText("desktop_download_directory_v1_archive", scratch.chosen));
  runTask(scratch.preferences.setText("desktop_download_directory_v1_single", ""));
  EXPECT_EQ(downloadFolderFor(services, DesktopDownloadPurpose::archive), scratch.chosen);
  EXPECT_EQ(downloadFolderFor(services, DesktopDownloadPurpose::single), scratch.downloads);
  runTask(scratch.preferences.setBool("desktop_download_directory_v1_single", true));
  EXPECT_EQ(downloadFolderFor(services, DesktopDownloadPurpose::single), scratch.downloads);
  services.systemDownloadsFolder = [] { return QString(); };
  try {
    downloadFolderFor(services, DesktopDownloadPurpose::single);
    FAIL() << "no error";
  } catch (const StateError& error) {
    EXPECT_EQ(error.text(), "System Downloads unavailable");
  }
}

TEST_F(DownloadFolderTest, PickStoresTheChosenFolderAndResetRemovesIt) {
  const DownloadServices services = scratch.services();
  scratch.selector.nextFolder.reset();
  EXPECT_EQ(runTask(pickDownloadFolder(services, DesktopDownloadPurpose::single)), std::nullopt);
  EXPECT_FALSE(scratch.preferences.contains("desktop_download_directory_v1_single"));

  scratch.selector.nextFolder = scratch.chosen;
  EXPECT_EQ(runTask(pickDownloadFolder(services, DesktopDownloadPurpose::single)), scratch.chosen);
  EXPECT_EQ(scratch.preferences.readText("desktop_download_directory_v1_single"), scratch.chosen);
  EXPECT_FALSE(scratch.preferences.contains("desktop_download_directory_v1_archive"));

  scratch.selector.nextFolder = scratch.root.filePath("missing");
  try {
    runTask(pickDownloadFolder(services, DesktopDownloadPurpose::single));
    FAIL() << "no error";
  } catch (const StateError& error) {
    EXPECT_EQ(error.text(), "Directory unavailable");
  }

  EXPECT_EQ(runTask(resetDownloadFolder(services, DesktopDownloadPurpose::single)), scratch.downloads);
  EXPECT_FALSE(scratch.preferences.contains("desktop_download_directory_v1_single"));
}

TEST_F(DownloadFolderTest, AStoreThatCannotWriteFailsPickAndReset) {
  const DownloadServices services = scratch.services();
  runTask(scratch.preferences.setText("desktop_download_directory_v1_single", scratch.chosen));
  ASSERT_TRUE(QDir(scratch.root.path()).mkdir("preferences.json.tmp"));  // blocks every write
  scratch.selector.nextFolder = scratch.chosen;
  const struct {
    bool pick;
    const char* text;
  } cases[] = {{true, "Directory was not saved"}, {false, "Directory was not reset"}};
  for (const auto& c : cases) {
    try {
      if (c.pick) {
        runTask(pickDownloadFolder(services, DesktopDownloadPurpose::single));
      } else {
        runTask(resetDownloadFolder(services, DesktopDownloadPurpose::single));
      }
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const StateError& error) {
      EXPECT_EQ(error.text(), c.text);
    }
  }
}

TEST_F(DownloadFolderTest, ACopyAppearsUnderItsNameAndNothingElseStays) {
  const QString source = writeSource(sources, "in.pdf", "pdf bytes");
  const std::optional<QString> saved = save("folder/报告.pdf", source);
  ASSERT_TRUE(saved);
  EXPECT_EQ(*saved, QDir(scratch.downloads).filePath(QStringLiteral("报告.pdf")));
  EXPECT_EQ(contents(*saved), "pdf bytes");
  EXPECT_EQ(DownloadScratch::entries(scratch.downloads), QStringList{QStringLiteral("报告.pdf")});
  EXPECT_TRUE(QFileInfo::exists(source));
}

TEST_F(DownloadFolderTest, ATakenNameGetsTheHiddenFolderSuffix) {
  const QString source = writeSource(sources, "in", "new");
  writeSource(scratch.downloads, QStringLiteral("报告.pdf"), "old");
  writeSource(scratch.downloads, ".env", "old");
  const std::optional<QString> report = save(QStringLiteral("报告.pdf"), source);
  const std::optional<QString> env = save(".env", source);
  ASSERT_TRUE(report && env);
  const QString reportName = QFileInfo(*report).fileName();
  const QString envName = QFileInfo(*env).fileName();
  // 报告 (XXXXXX).pdf and .env (XXXXXX): the random part of the hidden folder's name.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^报告 \\([A-Za-z0-9]{6}\\)\\.pdf$")).match(reportName).hasMatch()) << reportName.toStdString();
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\.env \\([A-Za-z0-9]{6}\\)$")).match(envName).hasMatch()) << envName.toStdString();
  EXPECT_EQ(contents(QDir(scratch.downloads).filePath(QStringLiteral("报告.pdf"))), "old");
  EXPECT_EQ(contents(*report), "new");
  EXPECT_EQ(DownloadScratch::entries(scratch.downloads).size(), 4);
}

TEST_F(DownloadFolderTest, FailuresLeaveNothingInTheFolder) {
  const QString source = writeSource(sources, "in", "bytes");
  const auto expectState = [&](const QString& name, const QString& from, const char* text) {
    try {
      save(name, from);
      ADD_FAILURE() << "no error for " << text;
    } catch (const StateError& error) {
      EXPECT_EQ(error.text(), text);
    }
  };
  EXPECT_THROW(save("  ", source), FormatError);
  // A source that is gone.
  EXPECT_THROW(save("a.txt", sources + "/missing"), FileError);
  EXPECT_TRUE(DownloadScratch::entries(scratch.downloads).isEmpty());
  // A stored folder that was deleted.
  runTask(scratch.preferences.setText("desktop_download_directory_v1_single", scratch.root.filePath("gone")));
  expectState("a.txt", source, "Download directory unavailable");
  runTask(resetDownloadFolder(scratch.services(), DesktopDownloadPurpose::single));
  EXPECT_TRUE(save("a.txt", source));
}

// A new account without a Downloads folder gets one; a chosen folder that went away is not made again.
TEST_F(DownloadFolderTest, AMissingSystemDownloadsFolderIsCreatedAndAMissingChosenOneIsNot) {
  const QString source = writeSource(sources, "in", "bytes");
  ASSERT_TRUE(QDir(scratch.downloads).removeRecursively());
  const std::optional<QString> saved = save("a.txt", source);
  ASSERT_TRUE(saved);
  EXPECT_EQ(*saved, QDir(scratch.downloads).filePath(QStringLiteral("a.txt")));
  EXPECT_EQ(contents(*saved), "bytes");
  const QString gone = scratch.root.filePath("gone");
  runTask(scratch.preferences.setText("desktop_download_directory_v1_single", gone));
  EXPECT_THROW(save("a.txt", source), StateError);
  EXPECT_FALSE(QFileInfo::exists(gone));
}

TEST_F(DownloadFolderTest, ExactlyOneGibibytePassesAndOneByteMoreDoesNot) {
  // Sparse files: the copy reads zeros without the disk holding them twice.
  const QString exact = QDir(sources).filePath("exact.bin");
  const QString over = QDir(sources).filePath("over.bin");
  for (const auto& [path, size] : {std::pair{exact, kDownloadFolderCopyLimit}, std::pair{over, kDownloadFolderCopyLimit + 1}}) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(size));
  }
  try {
    save("over.bin", over);
    ADD_FAILURE() << "no error";
  } catch (const StateError& error) {
    EXPECT_EQ(error.text(), "Download too large");
  }
  EXPECT_TRUE(DownloadScratch::entries(scratch.downloads).isEmpty());
  const std::optional<QString> saved = save("exact.bin", exact);
  ASSERT_TRUE(saved);
  EXPECT_EQ(QFileInfo(*saved).size(), kDownloadFolderCopyLimit);
}

TEST_F(DownloadFolderTest, ACallerThatStopsWantingTheCopyGetsNoneAndTheFolderStaysEmpty) {
  const QString source = writeSource(sources, "in", "bytes");
  for (int answersBeforeNo = 0; answersBeforeNo < 4; ++answersBeforeNo) {
    int asked = 0;
    const std::optional<QString> saved = save("a.txt", source, [&] { return asked++ < answersBeforeNo; });
    EXPECT_EQ(saved, std::nullopt) << answersBeforeNo;
    EXPECT_TRUE(DownloadScratch::entries(scratch.downloads).isEmpty()) << answersBeforeNo;
  }
}

TEST_F(DownloadFolderTest, TwoCopiesOfOneNameAtOnceGiveTwoFiles) {
  const QString first = writeSource(sources, "one", "first");
  const QString second = writeSource(sources, "two", "second");
  const DownloadServices services = scratch.services();
  auto a = saveIntoDownloadFolder(services, "same.txt", {}, first);
  auto b = saveIntoDownloadFolder(services, "same.txt", {}, second);
  const std::optional<QString> savedA = runTask(std::move(a));
  const std::optional<QString> savedB = runTask(std::move(b));
  ASSERT_TRUE(savedA && savedB);
  EXPECT_NE(*savedA, *savedB);
  EXPECT_EQ(contents(*savedA), "first");
  EXPECT_EQ(contents(*savedB), "second");
  EXPECT_EQ(DownloadScratch::entries(scratch.downloads).size(), 2);
}

TEST(MoveFileWithoutReplacingTest, NeverReplacesWhatIsThere) {
  QTemporaryDir folder;
  const QString source = writeSource(folder.path(), "source", "new");
  const QString target = writeSource(folder.path(), "target", "old");
  EXPECT_FALSE(moveFileWithoutReplacing(source, target));
  EXPECT_EQ(contents(target), "old");
  ASSERT_TRUE(QFile::link(folder.filePath("nowhere"), folder.filePath("link")));
  EXPECT_FALSE(moveFileWithoutReplacing(source, folder.filePath("link")));
  EXPECT_TRUE(moveFileWithoutReplacing(source, folder.filePath("free")));
  EXPECT_EQ(contents(folder.filePath("free")), "new");
  EXPECT_FALSE(QFileInfo::exists(source));
}

}  // namespace
}  // namespace zota
