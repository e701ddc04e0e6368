#include "app/base/atomic_file.h"

#include "testing/test_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace zota {
namespace {

class AtomicFileTest : public ::testing::Test {
 protected:
  void TearDown() override { setAtomicWriteStepHookForTesting(nullptr); }
  QTemporaryDir dir;
  QString target = dir.filePath(QStringLiteral("state.json"));
};

TEST_F(AtomicFileTest, ReplacesTheTargetThroughTheNamedTemporaryFile) {
  // Unflushed, the write takes the same steps; only the flushes are left out.
  for (const AtomicWriteFlush flush : {AtomicWriteFlush::toDisk, AtomicWriteFlush::renameOnly}) {
    SCOPED_TRACE(flush == AtomicWriteFlush::toDisk ? "flushed" : "rename only");
    testing::writeTestFile(target, "old");
    const QString temporary = dir.filePath(QStringLiteral("next.tmp"));
    std::vector<AtomicWriteStep> steps;
    setAtomicWriteStepHookForTesting([&](AtomicWriteStep step) {
      steps.push_back(step);
      if (step == AtomicWriteStep::temporarySynced) {
        EXPECT_EQ(testing::fileContents(temporary), "new bytes");
      }
    });
    replaceFileAtomically(target, "new bytes", temporary, flush);
    EXPECT_EQ(testing::fileContents(target), "new bytes");
    EXPECT_FALSE(QFile::exists(temporary));
    EXPECT_EQ(steps, (std::vector<AtomicWriteStep>{AtomicWriteStep::temporaryWritten, AtomicWriteStep::temporarySynced,
                                                  AtomicWriteStep::renamed, AtomicWriteStep::folderSynced}));
  }
}

TEST_F(AtomicFileTest, CreatesAMissingTargetWithTheDefaultSibling) {
  replaceFileAtomically(target, QByteArray("\0binary\xff", 8));
  EXPECT_EQ(testing::fileContents(target), QByteArray("\0binary\xff", 8));
  EXPECT_FALSE(QFile::exists(target + ".tmp"));
}

TEST_F(AtomicFileTest, AFailureAtAnyStepBeforeTheRenameKeepsTheOldFile) {
  for (auto failAt : {AtomicWriteStep::temporaryWritten, AtomicWriteStep::temporarySynced}) {
    testing::writeTestFile(target, "old");
    setAtomicWriteStepHookForTesting([failAt](AtomicWriteStep step) {
      if (step == failAt) throw FileError(QStringLiteral("injected"));
    });
    EXPECT_THROW(replaceFileAtomically(target, "new"), FileError);
    EXPECT_EQ(testing::fileContents(target), "old");
    EXPECT_FALSE(QFile::exists(target + ".tmp")) << "temporary file left behind";
  }
}

TEST_F(AtomicFileTest, RefusesUnusablePathsAndKeepsTheOldFile) {
  testing::writeTestFile(target, "old");
  // The temporary path's folder does not exist.
  EXPECT_THROW(replaceFileAtomically(target, "new", dir.filePath(QStringLiteral("missing/next.tmp"))), FileError);
  // The temporary path is a folder.
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("state.json.tmp")));
  EXPECT_THROW(replaceFileAtomically(target, "new"), FileError);
  // Same path for both.
  EXPECT_THROW(replaceFileAtomically(target, "new", target), FileError);
  EXPECT_EQ(testing::fileContents(target), "old");
}

TEST_F(AtomicFileTest, DoesNotWriteThroughASymlinkPlantedAtTheTemporaryPath) {
  const QString victim = dir.filePath(QStringLiteral("victim"));
  testing::writeTestFile(victim, "precious");
  testing::writeTestFile(target, "old");
  ASSERT_TRUE(QFile::link(victim, target + ".tmp"));
  EXPECT_THROW(replaceFileAtomically(target, "new"), FileError);
  EXPECT_EQ(testing::fileContents(victim), "precious");
  EXPECT_EQ(testing::fileContents(target), "old");
}

}  // namespace
}  // namespace zota
