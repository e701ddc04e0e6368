// Kills a child process (SIGKILL) at each step of an atomic write, then checks what the next reader sees.
// A plain gtest program without Qt threads, so fork() is safe here.
#include "app/base/atomic_file.h"

#include "testing/test_files.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace zota {
namespace {

struct CrashCase {
  AtomicWriteStep killedAt;
  QByteArray expectedTarget;
};

TEST(AtomicFileCrashTest, AKilledWriterLeavesTheOldOrTheNewFileNeverAMix) {
  const CrashCase cases[] = {
      {AtomicWriteStep::temporaryWritten, "old contents"},
      {AtomicWriteStep::temporarySynced, "old contents"},
      {AtomicWriteStep::renamed, "new contents, longer than the old"},
      {AtomicWriteStep::folderSynced, "new contents, longer than the old"},
  };
  for (const auto& crash : cases) {
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("data.bin"));
    const QString temporary = dir.filePath(QStringLiteral("next.tmp"));
    replaceFileAtomically(target, "old contents", temporary);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      setAtomicWriteStepHookForTesting([&](AtomicWriteStep step) {
        if (step == crash.killedAt) ::raise(SIGKILL);
      });
      try {
        replaceFileAtomically(target, "new contents, longer than the old", temporary);
      } catch (...) {
      }
      ::_exit(3);  // only reached when the hook did not fire
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "step " << int(crash.killedAt);
    EXPECT_EQ(testing::fileContents(target), crash.expectedTarget) << "step " << int(crash.killedAt);

    // A leftover temporary file does not stand in the way of the next write.
    replaceFileAtomically(target, "after recovery", temporary);
    EXPECT_EQ(testing::fileContents(target), "after recovery");
  }
}

}  // namespace
}  // namespace zota
