#include "app/base/atomic_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace zota {
namespace {

QByteArray contentOf(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return QByteArray("<missing>");
  return file.readAll();
}

void put(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

class AtomicFileTest : public ::testing::Test {
 protected:
  void TearDown() override { setAtomicWriteStepHookForTesting(nullptr); }
  QTemporaryDir dir;
  QString target = dir.filePath(QStringLiteral("state.json"));
};

TEST_F(AtomicFileTest, ReplacesTheTargetThroughTheNamedTemporaryFile) {
  put(target, "old");
  const QString temporary = dir.filePath(QStringLiteral("next.tmp"));
  std::vector<AtomicWriteStep> steps;
  setAtomicWriteStepHookForTesting([&](AtomicWriteStep step) {
    steps.push_back(step);
    if (step == AtomicWriteStep::temporarySynced) {
      EXPECT_EQ(contentOf(temporary), "new bytes");
    }
  });
  replaceFileAtomically(target, "new bytes", temporary);
  EXPECT_EQ(contentOf(target), "new bytes");
  EXPECT_FALSE(QFile::exists(temporary));
  EXPECT_EQ(steps, (std::vector<AtomicWriteStep>{AtomicWriteStep::temporaryWritten, AtomicWriteStep::temporarySynced,
                                                AtomicWriteStep::renamed, AtomicWriteStep::folderSynced}));
}

TEST_F(AtomicFileTest, CreatesAMissingTargetWithTheDefaultSibling) {
  replaceFileAtomically(target, QByteArray("\0binary\xff", 8));
  EXPECT_EQ(contentOf(target), QByteArray("\0binary\xff", 8));
  EXPECT_FALSE(QFile::exists(target + ".tmp"));
}

TEST_F(AtomicFileTest, AFailureAtAnyStepBeforeTheRenameKeepsTheOldFile) {
  for (auto failAt : {AtomicWriteStep::temporaryWritten, AtomicWriteStep::temporarySynced}) {
    put(target, "old");
    setAtomicWriteStepHookForTesting([failAt](AtomicWriteStep step) {
      if (step == failAt) throw FileError(QStringLiteral("injected"));
    });
    EXPECT_THROW(replaceFileAtomically(target, "new"), FileError);
    EXPECT_EQ(contentOf(target), "old");
    EXPECT_FALSE(QFile::exists(target + ".tmp")) << "temporary file left behind";
  }
}

TEST_F(AtomicFileTest, RefusesUnusablePathsAndKeepsTheOldFile) {
  put(target, "old");
  // The temporary path's folder does not exist.
  EXPECT_THROW(replaceFileAtomically(target, "new", dir.filePath(QStringLiteral("missing/next.tmp"))), FileError);
  // The temporary path is a folder.
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("state.json.tmp")));
  EXPECT_THROW(replaceFileAtomically(target, "new"), FileError);
  // Same path for both.
  EXPECT_THROW(replaceFileAtomically(target, "new", target), FileError);
  EXPECT_EQ(contentOf(target), "old");
}

TEST_F(AtomicFileTest, DoesNotWriteThroughASymlinkPlantedAtTheTemporaryPath) {
  const QString victim = dir.filePath(QStringLiteral("victim"));
  put(victim, "precious");
  put(target, "old");
  ASSERT_TRUE(QFile::link(victim, target + ".tmp"));
  EXPECT_THROW(replaceFileAtomically(target, "new"), FileError);
  EXPECT_EQ(contentOf(victim), "precious");
  EXPECT_EQ(contentOf(target), "old");
}

}  // namespace
}  // namespace zota
