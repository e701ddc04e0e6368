/*
 * Runs the handle against an in-memory storage service: texts written come back, handles with
 * different option sets see the same entries, and storage errors reach the caller. Each test has
 * its own storage, so no entries carry over.
 */
#include "app/net/secure_store.h"

#include "plugins/secure_storage/in_memory_secure_storage.h"
#include "testing/coroutine_runner.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

using plugins::InMemorySecureStorage;
using plugins::SecureStorageError;
using zota::testing::runTask;

TEST(SecureStoreTest, ReadsWritesAndRemovesTexts) {
  InMemorySecureStorage storage;
  SecureStore store(storage, SecureStoreOptionSet::installation);
  EXPECT_EQ(runTask(store.read("missing")), std::nullopt);
  runTask(store.write("key", QStringLiteral("值 with text")));
  EXPECT_EQ(runTask(store.read("key")), QStringLiteral("值 with text"));
  // A null QString equals an empty one, while a missing key reads as nullopt; the check below
  // therefore tells a stored empty text from no entry.
  runTask(store.write("key", QString()));
  EXPECT_EQ(runTask(store.read("key")), QString()) << "an empty text is a value, not none";
  runTask(store.remove("key"));
  EXPECT_EQ(runTask(store.read("key")), std::nullopt);
  runTask(store.remove("key"));  // removing a missing key succeeds
}

// Writes through one handle and reads through another with a different option set, which works
// only while platformOptions gives the same result for both.
TEST(SecureStoreTest, EveryOptionSetReachesTheSameDesktopStore) {
  InMemorySecureStorage storage;
  SecureStore device(storage, SecureStoreOptionSet::device);
  int index = 0;
  for (auto set : {SecureStoreOptionSet::installation, SecureStoreOptionSet::credential, SecureStoreOptionSet::legacy}) {
    SecureStore other(storage, set);
    EXPECT_EQ(other.optionSet(), set);
    // The keys are "key-1" to "key-3", one for each set, so no write can hide another and three
    // entries must remain.
    const QString key = QStringLiteral("key-%1").arg(++index);
    runTask(other.write(key, key + "-value"));
    EXPECT_EQ(runTask(device.read(key)), key + "-value");
  }
  ASSERT_EQ(storage.entries().size(), 3u);
  // Entries are keyed by service name and key; the first part must be the app's service name for
  // each of them.
  for (const auto& [serviceAndKey, value] : storage.entries()) EXPECT_EQ(serviceAndKey.first, SecureStore::serviceName());
}

TEST(SecureStoreTest, StorageErrorsPropagate) {
  InMemorySecureStorage storage;
  SecureStore store(storage, SecureStoreOptionSet::credential);
  runTask(store.write("key", "v"));
  storage.setLocked(true);
  try {
    runTask(store.read("key"));
    // Reached only if the read did not throw, which would otherwise let the test pass unnoticed.
    ADD_FAILURE() << "a locked store answered";
  } catch (const SecureStorageError& error) {
    // Locking is reported as `denied`, and the handle leaves that kind as it is.
    EXPECT_EQ(error.kind(), SecureStorageError::Kind::denied);
  }
  storage.setLocked(false);
  storage.setUnavailable(true);
  EXPECT_THROW(runTask(store.write("key", "w")), SecureStorageError);
  EXPECT_THROW(runTask(store.remove("key")), SecureStorageError);
  storage.setUnavailable(false);
  // The refused write and removal left the entry alone: it still holds "v", not "w" or nothing.
  EXPECT_EQ(runTask(store.read("key")), QStringLiteral("v"));
}

}  // namespace
}  // namespace zota
