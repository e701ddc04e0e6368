// The sealed history with its data key in the real Secret Service (gnome-keyring). Needs
// scripts/with-test-env.sh.
#include "app/assistant/service/assistant_history_store.h"
#include "app/base/preferences_store.h"
#include "app/settings/account_record_store.h"
#include "app/settings/data_key_store.h"
#include "plugins/secure_storage/keychain_secure_storage.h"
#include "testing/coroutine_runner.h"

#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>

namespace zota {
namespace {

using testing::runTask;

QCoro::Task<DataKey> noRecordKey() {
  throw StateError(QStringLiteral("no record key in this test"));
  co_return newRandomAesKey();
}

TEST(AssistantHistoryStorePeer, ASavedHistoryOpensInTheNextProcessWithTheKeyFromTheKeyring) {
  if (qEnvironmentVariable("ZOTA_TEST_ENV") != "1") GTEST_SKIP() << "needs scripts/with-test-env.sh";
  plugins::KeychainSecureStorage storage;
  QTemporaryDir folder;
  // A key name of this test's own, so the app's own entry is never touched.
  const QString keyName = QStringLiteral("zota.test-history-key.") + QUuid::createUuid().toString(QUuid::WithoutBraces);
  PreferencesStore preferences(folder.filePath(QStringLiteral("preferences.json")));
  AccountRecordStore records(folder.path(), [] { return noRecordKey(); });

  AssistantConversation conversation = newLocalConversation(systemClock());
  AssistantMessage message;
  message.role = QStringLiteral("user");
  message.content = QStringLiteral("下周的考试安排？");
  message.createdAt = conversation.createdAt;
  conversation.messages.append(makeMessage(std::move(message)));
  {
    DataKeyStore keys(storage, folder.path());
    AssistantHistoryStore store(preferences, [&keys, keyName] { return keys.loadDataKey(keyName, QStringLiteral("Invalid assistant history key")); },
                                records, nullptr);
    EXPECT_TRUE(runTask(store.loadHistory(QStringLiteral("bob"))).isEmpty());
    runTask(store.saveHistory(QStringLiteral("bob"), {conversation}));
  }
  DataKeyStore keys(storage, folder.path());
  AssistantHistoryStore store(preferences, [&keys, keyName] { return keys.loadDataKey(keyName, QStringLiteral("Invalid assistant history key")); },
                              records, nullptr);
  const QList<AssistantConversation> read = runTask(store.loadHistory(QStringLiteral("bob")));
  ASSERT_EQ(read.size(), 1);
  EXPECT_EQ(read[0].id, conversation.id);
  EXPECT_EQ(read[0].messages[0]->content, QStringLiteral("下周的考试安排？"));
  runTask(SecureStore(storage, SecureStoreOptionSet::installation).remove(keyName));
}

}  // namespace
}  // namespace zota
