/*
 * Exercises the atomic file writes on real files in a temporary folder and checks what is left at
 * the target and temporary paths. The step hook has two uses here: it records the order of the
 * steps, or it throws FileError at a chosen step to imitate a failed write or flush. The hook
 * belongs to the whole process, so the fixture clears it after each test. Other tests use real
 * obstacles instead of the hook, such as a missing folder, a folder or a link at the temporary
 * path.
 */
#include "app/base/atomic_file.h"

#include "testing/test_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace zota {
namespace {

class AtomicFileTest : public ::testing::Test {
 protected:
  // The hooks capture locals of the test body by reference, so one left installed would touch dead
  // variables in the next test's writes. TearDown also runs after a failed ASSERT.
  void TearDown() override { setAtomicWriteStepHookForTesting(nullptr); }
  QTemporaryDir dir;
  // Initialised from dir, so it must stay declared after it. Each test gets a new fixture and
  // folder, so no target exists until the test writes one.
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
      // This step comes before the rename, the last moment at which the new bytes can still be
      // read under the temporary name.
      if (step == AtomicWriteStep::temporarySynced) {
        EXPECT_EQ(testing::fileContents(temporary), "new bytes");
      }
    });
    replaceFileAtomically(target, "new bytes", temporary, flush);
    EXPECT_EQ(testing::fileContents(target), "new bytes");
    EXPECT_FALSE(QFile::exists(temporary));
    // The same list is expected for renameOnly, so temporarySynced and folderSynced are reported
    // even when their flushes are skipped.
    EXPECT_EQ(steps, (std::vector<AtomicWriteStep>{AtomicWriteStep::temporaryWritten, AtomicWriteStep::temporarySynced,
                                                  AtomicWriteStep::renamed, AtomicWriteStep::folderSynced}));
  }
}

TEST_F(AtomicFileTest, SeveralFilesAreAllFlushedBeforeTheFirstRenameAndAFailureStopsAtItsFile) {
  // The hook throws at the nth occurrence of failAt, and replaced is the expected return value.
  // For "the second write", file 0 is already written and still goes through its flush and rename,
  // while files 1 and 2 stay old, which gives 1.
  const struct {
    const char* name;
    std::optional<AtomicWriteStep> failAt;
    int nth;
    qsizetype replaced;
  } cases[] = {
      {"no failure", std::nullopt, 0, 3},
      {"the first write", AtomicWriteStep::temporaryWritten, 1, 0},
      {"the second write", AtomicWriteStep::temporaryWritten, 2, 1},
      {"the third flush", AtomicWriteStep::temporarySynced, 3, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QList<FileReplacement> files;
    for (int i = 0; i < 3; ++i) {
      const QString path = dir.filePath(QStringLiteral("record-%1").arg(i));
      testing::writeTestFile(path, "old");
      files.append({path, QByteArray("new ") + QByteArray::number(i), path + QStringLiteral(".tmp")});
    }
    std::vector<AtomicWriteStep> steps;
    int reached = 0;
    setAtomicWriteStepHookForTesting([&](AtomicWriteStep step) {
      steps.push_back(step);
      // Three writes and three flushes come first, so the first rename is step 7. The case "the
      // third flush" gets here too, because a step is recorded before the hook throws.
      if (step == AtomicWriteStep::renamed && steps.size() == 7) {
        // At the first rename every other file is on disk already.
        for (int i = 1; i < 3; ++i) EXPECT_EQ(testing::fileContents(files[i].temporaryPath), files[i].bytes);
      }
      // The counter moves only when the step matches, since && stops early; with failAt unset
      // nothing is thrown.
      if (c.failAt && step == *c.failAt && ++reached == c.nth) throw FileError(QStringLiteral("injected"));
    });
    // The injected FileError must not escape: a failure shows only as a smaller count.
    EXPECT_EQ(replaceFilesAtomically(files), c.replaced);
    setAtomicWriteStepHookForTesting(nullptr);
    for (qsizetype i = 0; i < 3; ++i) {
      EXPECT_EQ(testing::fileContents(files[i].targetPath), i < c.replaced ? files[i].bytes : QByteArray("old")) << i;
      EXPECT_FALSE(QFile::exists(files[i].temporaryPath)) << i;
    }
    if (!c.failAt) {
      using S = AtomicWriteStep;
      EXPECT_EQ(steps, (std::vector<S>{S::temporaryWritten, S::temporaryWritten, S::temporaryWritten, S::temporarySynced,
                                       S::temporarySynced, S::temporarySynced, S::renamed, S::renamed, S::renamed,
                                       S::folderSynced, S::folderSynced, S::folderSynced}));
    }
  }
}

TEST_F(AtomicFileTest, FilesWhoseFolderFlushesAreLeftToTheWriterNameEachFolderOnce) {
  const QString first = dir.filePath(QStringLiteral("first"));
  const QString second = dir.filePath(QStringLiteral("second"));
  ASSERT_TRUE(QDir().mkpath(first) && QDir().mkpath(second));
  QList<FileReplacement> files;
  // The folders come in the order first, second, first, so the repeated one shows whether names
  // are merged even when they are not adjacent.
  for (const QString& path : {first + QStringLiteral("/a"), second + QStringLiteral("/b"), first + QStringLiteral("/c")})
    files.append({path, path.toUtf8(), path + QStringLiteral(".tmp")});
  std::vector<AtomicWriteStep> steps;
  setAtomicWriteStepHookForTesting([&](AtomicWriteStep step) { steps.push_back(step); });
  QStringList deferred{QStringLiteral("kept")};
  // An earlier folder that has gone meanwhile is no failure.
  const FolderFlushes folders{{dir.path(), dir.filePath(QStringLiteral("gone"))}, &deferred};
  EXPECT_EQ(replaceFilesAtomically(files, folders), 3);
  setAtomicWriteStepHookForTesting(nullptr);
  for (const FileReplacement& file : files) EXPECT_EQ(testing::fileContents(file.targetPath), file.bytes);
  // New folders are appended in order of first use, and what the caller's list already held stays
  // in front.
  EXPECT_EQ(deferred, (QStringList{QStringLiteral("kept"), first, second}));
  EXPECT_EQ(std::count(steps.begin(), steps.end(), AtomicWriteStep::renamed), 3);
  // The flush of the earlier folders is not reported as a step either, so the count is zero
  // although dir.path() was passed for flushing.
  EXPECT_EQ(std::count(steps.begin(), steps.end(), AtomicWriteStep::folderSynced), 0);
}

TEST_F(AtomicFileTest, CreatesAMissingTargetWithTheDefaultSibling) {
  // The length is given because the text starts with a NUL, at which a plain C string would end: 1
  // + 6 + 1 = 8 bytes.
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
  // The default temporary path is the target followed by ".tmp", which is the folder just made.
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
  // Opening the link for writing in the usual way would follow it and overwrite victim, so the
  // write has to fail instead.
  EXPECT_THROW(replaceFileAtomically(target, "new"), FileError);
  EXPECT_EQ(testing::fileContents(victim), "precious");
  EXPECT_EQ(testing::fileContents(target), "old");
}

}  // namespace
}  // namespace zota
