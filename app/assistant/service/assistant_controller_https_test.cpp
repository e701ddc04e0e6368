// The assistant controller against the fake back end over real HTTPS on loopback.
#include "app/assistant/service/assistant_controller_fixture.h"
#include "app/assistant/service/assistant_json_fields.h"
#include "app/assistant/service/assistant_sync_forms.h"

namespace zota {
namespace {

// Adds nothing to the fixture; it only gives this suite its name. The members with a trailing
// underscore used below (preferences_, keys_, clock_, assistant_ and so on) are inherited, so a
// change to the fixture reaches all the tests here.
class AssistantControllerTest : public AssistantControllerFixture {};

// ---------------------------------------------------------------------------------------------------------
// The sealed history store.

TEST_F(AssistantControllerTest, HistoryStoreLoadMigrationAndSaveCases) {
  const QString current = historyKey(kAccount);
  const QString legacy = legacyHistoryKey(kAccount);
  const AssistantConversation a = conversation(QStringLiteral("a"), 2, at(10));
  const AssistantConversation b = conversation(QStringLiteral("b"), 2, at(20));
  // The legacy value is a plain JSON array, here with one conversation. The exact bytes are kept
  // because the migration check further down compares them with the opened sealed value, so a
  // migration that reformatted the list would fail.
  const QByteArray legacyText = QByteArray("[") + toJsonBytes(conversationToJson(a)) + "]";

  // One case of the table. arrange fills the preferences after both keys were removed, loaded is
  // the list of ids the load must return in that order, and legacyStays says whether the legacy
  // key must still exist after the load, before any save.
  struct Row {
    const char* name;
    std::function<void()> arrange;
    QStringList loaded;
    bool legacyStays;
  };
  const auto setText = [&](const QString& key, const QString& value) { runTask(preferences_->setText(key, value)); };
  const auto sealedElsewhere = [&] {
    // Sealed under another account's key name, then copied here.
    storeHistory({a});
    // A second store over the same preferences and key seals the value, so only the key name
    // differs from the account under test. Its load comes before its save because a store refuses
    // to save while its load has not succeeded, as the locked-key test below shows.
    AssistantHistoryStore other(*preferences_, AssistantController::historyKeyFrom(*keys_), *records_, client_.get());
    runTask(other.loadHistory(QStringLiteral("carol")));
    runTask(other.saveHistory(QStringLiteral("carol"), {b}));
    // The text is copied unchanged. The sealed bytes are intact and the data key is the right one,
    // yet the load must return nothing: a value opens only under the preference key name it was
    // sealed for.
    setText(current, *preferences_->readText(historyKey(QStringLiteral("carol"))));
  };
  // Lists come back newest first: b is dated 20 and a is dated 10, so storing {a, b} loads as "b",
  // "a". An unreadable value under the current key loads as an empty list and not as a failure.
  const std::vector<Row> rows{
      {"sealed round trip", [&] { storeHistory({a, b}); }, {"b", "a"}, false},
      {"another account's value", sealedElsewhere, {}, false},
      {"a changed byte",
       [&] {
         storeHistory({a});
         QByteArray sealed = QByteArray::fromBase64(preferences_->readText(current)->toLatin1());
         // Flipping one bit is enough to make the whole value unreadable. XOR with 1 changes the
         // byte whatever it holds, so the case cannot pass by writing the same value back. The
         // result is valid base64 again, which keeps this case apart from the "not base64" one.
         sealed[20] = char(sealed[20] ^ 1);
         setText(current, QString::fromLatin1(sealed.toBase64()));
       },
       {},
       false},
      {"not base64", [&] { setText(current, QStringLiteral("@@@")); }, {}, false},
      {"legacy list is migrated", [&] { setText(legacy, QString::fromUtf8(legacyText)); }, {"a"}, false},
      {"legacy not JSON stays", [&] { setText(legacy, QStringLiteral("{nope")); }, {}, true},
      {"legacy list of unreadable entries stays", [&] { setText(legacy, QStringLiteral("[{\"id\":1}]")); }, {}, true},
      {"legacy empty array is migrated", [&] { setText(legacy, QStringLiteral("[]")); }, {}, false},
      {"both: only the current one is read",
       [&] {
         // With both keys present the legacy list is neither merged nor removed by the load: only
         // "b" comes back and the legacy key is still there. It goes with the next save, which the
         // end of the loop checks.
         storeHistory({b});
         setText(legacy, QString::fromUtf8(legacyText));
       },
       {"b"},
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The rows share one fixture, so both keys are cleared before each arrange. Otherwise the
    // sealed value left by the save at the end of one row would decide what the next row loads.
    runTask(preferences_->remove(current));
    runTask(preferences_->remove(legacy));
    row.arrange();
    // A new store for each row, so that nothing a store remembers from an earlier load, such as
    // being allowed to save, carries over into this one.
    AssistantHistoryStore store(*preferences_, AssistantController::historyKeyFrom(*keys_), *records_, client_.get());
    EXPECT_EQ(idsOf(runTask(store.loadHistory(kAccount))), row.loaded);
    EXPECT_EQ(preferences_->contains(legacy), row.legacyStays);
    // The row names steer the checks. Only the two migrated rows start with "legacy" and lose the
    // legacy key, so only they get here, and the word "empty" below picks "[]" as the expected
    // text. Renaming a row can silently skip or change these checks.
    if (QString(row.name).startsWith(QStringLiteral("legacy")) && !row.legacyStays) {
      // The current key holds the legacy text unchanged, sealed.
      const QByteArray sealed = QByteArray::fromBase64(preferences_->readText(current)->toLatin1());
      const DataKey key = runTask(keys_->loadDataKey(QString::fromLatin1(kHistorySealingKeyName), QString()));
      const QByteArray expected = QString(row.name).contains(QStringLiteral("empty")) ? QByteArray("[]") : legacyText;
      // Opening the value by hand, with the preference key name as the bound data, proves two
      // things the loaded ids cannot show: that the text was really sealed under the current key,
      // and that its bytes are those of the legacy list.
      EXPECT_EQ(openRecord(sealed, current.toUtf8(), key), expected);
    }
    // Whatever was read, the next save replaces it and removes a legacy value.
    runTask(store.saveHistory(kAccount, {a}));
    EXPECT_FALSE(preferences_->contains(legacy));
    EXPECT_EQ(idsOf(storedHistory()), QStringList{"a"});
  }
}

TEST_F(AssistantControllerTest, AFailedLegacyRemovalKeepsTheMigratedList) {
  const AssistantConversation a = conversation(QStringLiteral("a"), 2, at(10));
  runTask(preferences_->setText(legacyHistoryKey(kAccount),
                                QString::fromUtf8(QByteArray("[") + toJsonBytes(conversationToJson(a)) + "]")));
  AssistantHistoryStore store(*preferences_, AssistantController::historyKeyFrom(*keys_), *records_, client_.get());
  // A folder where the preferences write their temporary file: the removal's write fails.
  const QString blocker = preferencesPath() + QStringLiteral(".tmp");
  // The hook runs after the sealed copy is written and before the legacy key is removed. Creating
  // the folder any earlier would make the write of the sealed copy fail too, and the test would no
  // longer separate the two steps.
  store.setBeforeLegacyRemovalForTesting([&] { QDir().mkpath(blocker); });
  // The failed removal does not fail the load: the list is returned and the legacy key simply
  // stays. Nothing is lost, since the sealed copy is already in place.
  EXPECT_EQ(idsOf(runTask(store.loadHistory(kAccount))), QStringList{"a"});
  EXPECT_TRUE(preferences_->contains(legacyHistoryKey(kAccount)));
  // The folder has to go before the save below, or that write would fail as well. The save then
  // makes up for the removal that failed during the load.
  QDir(blocker).removeRecursively();
  EXPECT_EQ(idsOf(storedHistory()), QStringList{"a"});  // the sealed copy
  runTask(store.saveHistory(kAccount, {a}));
  EXPECT_FALSE(preferences_->contains(legacyHistoryKey(kAccount)));
}

TEST_F(AssistantControllerTest, ALockedKeyFailsTheLoadAndRefusesTheSaveUntilItOpens) {
  const AssistantConversation a = conversation(QStringLiteral("a"), 2, at(10));
  storeHistory({a});
  const QString sealed = *preferences_->readText(historyKey(kAccount));

  // A new process: the key is not loaded yet, and the keyring is locked.
  keys_ = std::make_unique<DataKeyStore>(keyStorage_, folder_.path(), clock_);
  keyStorage_.setLocked(true);
  AssistantHistoryStore store(*preferences_, AssistantController::historyKeyFrom(*keys_), *records_, client_.get());
  // A locked keyring is a failure and not an empty history. If the load returned an empty list
  // here, the caller could take the account for new and save over conversations that are only
  // unreadable for the moment.
  EXPECT_EQ(failureOf(store.loadHistory(kAccount)), QStringLiteral("无法读取加密的Kiwo本地历史。"));
  keyStorage_.setLocked(false);
  // The keyring is open again, but this store has not loaded successfully yet, so it still
  // refuses. The refusal matters most for an empty list like this one, which would wipe the sealed
  // history; the next line checks that the stored text is untouched.
  EXPECT_EQ(failureOf(store.saveHistory(kAccount, {})), QStringLiteral("无法保存加密的Kiwo本地历史。"));
  EXPECT_EQ(*preferences_->readText(historyKey(kAccount)), sealed);
  // A successful load is what lifts the refusal. After it even an empty list is accepted, because
  // the caller now replaces a history it has seen.
  EXPECT_EQ(idsOf(runTask(store.loadHistory(kAccount))), QStringList{"a"});
  EXPECT_EQ(failureOf(store.saveHistory(kAccount, {})), QStringLiteral("ok"));
}

TEST_F(AssistantControllerTest, AKeyOfTheWrongLengthReadsEmptyAndFailsEverySave) {
  storeHistory({conversation(QStringLiteral("a"), 2, at(10))});
  const QString sealed = *preferences_->readText(historyKey(kAccount));
  keys_ = std::make_unique<DataKeyStore>(keyStorage_, folder_.path(), clock_);
  // The stored sealing key is replaced by one of 16 bytes. keys_ was rebuilt just before, so the
  // new key store has to read this value and cannot go on with the key that sealed the history.
  runTask(SecureStore(keyStorage_, SecureStoreOptionSet::installation)
              .write(QString::fromLatin1(kHistorySealingKeyName), QString::fromLatin1(QByteArray(16, 'k').toBase64())));
  AssistantHistoryStore store(*preferences_, AssistantController::historyKeyFrom(*keys_), *records_, client_.get());
  // Unlike a locked keyring, a key of the wrong length does not fail the load; the history reads
  // as empty. The save is refused even after this load, so the value sealed with the former key
  // stays as it was.
  EXPECT_TRUE(runTask(store.loadHistory(kAccount)).isEmpty());
  EXPECT_EQ(failureOf(store.saveHistory(kAccount, {})), QStringLiteral("无法保存加密的Kiwo本地历史。"));
  EXPECT_EQ(*preferences_->readText(historyKey(kAccount)), sealed);
}

TEST_F(AssistantControllerTest, TheDeletionRecordHoldsAtMost4096Ids) {
  QSet<QString> ids;
  // The ids c0 to c4095 are exactly 4096, the largest set accepted. One more id would make 4097
  // and is refused with the limit message, although the call itself passes a single id: the limit
  // counts the union with what is already recorded.
  for (int i = 0; i < 4096; ++i) ids.insert(QStringLiteral("c%1").arg(i));
  EXPECT_EQ(failureOf(saveHistoryDeletions(*client_, *records_, kAccount, ids)), QStringLiteral("ok"));
  EXPECT_EQ(failureOf(saveHistoryDeletions(*client_, *records_, kAccount, {QStringLiteral("one-more")})),
            QStringLiteral("历史删除记录已达上限，请联系维护者。"));
  // Clears the set the client holds in memory, so the 4096 ids returned next can only come from
  // the record on disk. The load also puts them back into the client, which the last check
  // confirms.
  client_->setDeletedHistoryIds(kAccount, {});
  EXPECT_EQ(runTask(loadHistoryDeletions(*client_, *records_, kAccount)).size(), 4096);
  EXPECT_EQ(client_->deletedHistoryIds(kAccount).size(), 4096);
}

// The app's teardown destroys the controller and the client while their work still waits for the disk.
TEST_F(AssistantControllerTest, ALoadStillReadingTheDeletionRecordEndsWithoutTheClient) {
  runTask(saveHistoryDeletions(*client_, *records_, kAccount, {QStringLiteral("old")}));
  AssistantController& controller = makeController();
  // The task is started but not run to its end. The check after it makes sure that the load is
  // really suspended; a load that had already finished would make the rest of the test prove
  // nothing.
  QCoro::Task<void> loading = controller.ensureAssistantLoaded();
  ASSERT_TRUE(controller.isLoadInFlight());
  // Both objects go while the task is still held by this test. Running the task afterwards must
  // end without touching either of them, and without a failure, since runTask has no handler
  // around it.
  controller_.reset();
  client_.destroy();
  runTask(std::move(loading));
}

// At the first load of a run the history key is not loaded yet: the load waits for the keyring.
TEST_F(AssistantControllerTest, ALoadWaitingForTheHistoryKeyEndsWithoutTheController) {
  const QString stored = QStringLiteral("c2VhbGVk");  // unreadable with any key: kept until a save
  runTask(preferences_->setText(historyKey(kAccount), stored));
  // The gate stands between the key store and the keyring and holds a read until release() is
  // called. This makes the suspension point certain, where a plain keyring could answer before the
  // controller is destroyed.
  testing::GatedSecureStorage gated(keyStorage_, 1);
  keys_ = std::make_unique<DataKeyStore>(gated, folder_.path(), clock_);
  // The record store takes its data key from the key store too, so it is built again after keys_
  // and goes through the same gate.
  records_ = std::make_unique<AccountRecordStore>(folder_.filePath(QStringLiteral("support")),
                                                  AccountRecordStore::dataKeyProvider(*keys_));
  // The slot lets the test end the controller at a chosen moment while its coroutine is still
  // alive. For that reason this controller is built here from the services and not through
  // makeController().
  testing::DeadObjectSlot<AssistantController> controller;
  controller.emplace(controllerServices());
  QCoro::Task<void> loading = controller->ensureAssistantLoaded();
  ASSERT_TRUE(waitUntil([&] { return gated.isHolding(); }));
  controller.destroy();
  // Released only after the controller is gone, so the load resumes with nothing to return to. The
  // stored value must be unchanged afterwards: the dead load may not replace a history it could
  // not read.
  gated.release();
  runTask(std::move(loading));
  EXPECT_EQ(preferences_->readText(historyKey(kAccount)), stored);
  // The gate is a local of this test and is destroyed at its end, while keys_ belongs to the
  // fixture and would live on with a reference to it.
  keys_.reset();  // before the keyring in front of it
}

// A first load turns the assistant on, which asks for the device token: a status refresh on the QX back
// end. The app's teardown comes while that request is out.
TEST_F(AssistantControllerTest, ALoadWaitingForTheDeviceTokenEndsWithoutTheController) {
  // A precondition: only a load that has to switch the assistant on asks for the token. Were it
  // already on, the wait for the status request below would time out.
  ASSERT_FALSE(client_->isAssistantEnabledFor(kAccount));
  // The 300 ms delay before the headers keeps the request open long enough for the teardown to
  // fall inside it. An immediate answer could let the load finish first.
  qx_.queueAnswer(testing::campus::FakeQxService::statusPath,
                  testing::FakeResponse::json(QByteArray(R"({"bound":true,"cloud_sync_enabled":true,"email":")") +
                                              bob().toUtf8() + "\"}")
                      .withHeadersDelay(300ms));
  // Counted before the load starts, so that status requests made earlier, for example while the
  // fixture was set up, do not satisfy the wait below.
  const int requests = qx_.requestCount(testing::campus::FakeQxService::statusPath);
  testing::DeadObjectSlot<AssistantController> controller;
  controller.emplace(controllerServices());
  QCoro::Task<void> loading = controller->ensureAssistantLoaded();
  ASSERT_TRUE(waitUntil([&] { return qx_.requestCount(testing::campus::FakeQxService::statusPath) > requests; }));
  controller.destroy();
  runTask(std::move(loading));
  EXPECT_FALSE(preferences_->hasPendingWrite());
  EXPECT_FALSE(client_->isAssistantEnabledFor(kAccount));  // the dead load switched nothing on
}

// Turns a load that returns a list into a Task<void>, so that both branches of the next test can
// assign to the same variable. An exception from the load passes through the co_await, so
// failureOf still sees it.
QCoro::Task<void> awaitHistoryLoad(QCoro::Task<QList<AssistantConversation>> task) {
  const QList<AssistantConversation> list = co_await std::move(task);
  Q_UNUSED(list);
}

// The store goes with its controller while a save or a migration waits for the sealed value's write: the
// value is written, and nothing touches the dead store afterwards.
TEST_F(AssistantControllerTest, AHistoryWriteThatOutlivesItsStoreEndsWithoutIt) {
  const AssistantConversation a = conversation(QStringLiteral("a"), 2, at(10));
  const QString legacyText = QString::fromUtf8(QByteArray("[") + toJsonBytes(conversationToJson(a)) + "]");
  for (const bool migration : {false, true}) {
    SCOPED_TRACE(migration ? "a legacy migration" : "a save");
    // Each pass builds and tears down the fixture by hand, in addition to the calls googletest
    // makes around the test body. The fixture must bear these repeated calls; in return the second
    // pass starts without the history the first one wrote.
    SetUp();
    testing::DeadObjectSlot<AssistantHistoryStore> store;
    store.emplace(*preferences_, AssistantController::historyKeyFrom(*keys_), *records_, client_.get());
    QCoro::Task<void> writing;
    runTask(AssistantController::historyKeyFrom(*keys_)());  // loaded: the write is the only wait
    if (migration) {
      runTask(preferences_->setText(legacyHistoryKey(kAccount), legacyText));
      writing = awaitHistoryLoad(store->loadHistory(kAccount));
    } else {
      // The load must succeed before the save, or the store would refuse it and there would be no
      // write to wait for.
      runTask(store->loadHistory(kAccount));
      writing = store->saveHistory(kAccount, {a});
    }
    // Makes sure the task is suspended on the write of the sealed value. If the write were already
    // done, destroying the store would interrupt nothing.
    ASSERT_TRUE(preferences_->hasPendingWrite());
    store.destroy();
    // The caller gets a failure although the data reached the preferences, as the next line shows.
    // A failed task therefore does not mean here that nothing was saved.
    EXPECT_EQ(failureOf(std::move(writing)), QStringLiteral("Assistant history store disposed"));
    EXPECT_EQ(idsOf(storedHistory()), QStringList{"a"});
    TearDown();
  }
}

TEST_F(AssistantControllerTest, DeletionWritesQueuedBeforeTheClientWentAreAllWritten) {
  runTask(saveHistoryDeletions(*client_, *records_, kAccount, {QStringLiteral("old")}));
  // Both saves are started without being awaited, so the second is queued behind the first when
  // the client goes. Each adds to the recorded ids: "old", then "a", then "b".
  QCoro::Task<void> first = saveHistoryDeletions(*client_, *records_, kAccount, {QStringLiteral("a")});
  QCoro::Task<void> second = saveHistoryDeletions(*client_, *records_, kAccount, {QStringLiteral("b")});
  client_.destroy();
  runTask(std::move(first));
  runTask(std::move(second));
  const std::optional<Json> record =
      runTask(records_->readAccountRecord(kAccount, QString::fromLatin1(kHistoryDeletionsRecordName)));
  ASSERT_TRUE(record);
  // The record holds the union of the three saves in sorted order. A save that wrote only its own
  // ids, or worked from a set read before the other was written, would lose one of them.
  EXPECT_EQ((*record)["ids"], jsonOf(QStringList{"a", "b", "old"}));
}

TEST_F(AssistantControllerTest, MemoryAndThinkingStores) {
  AssistantMemoryStore memories(*preferences_);
  Json list = Json::array();
  // The 150 memories are written straight into the preferences, past the store's own save. Loading
  // keeps 100 of them, and saving that list back leaves 100 entries in storage.
  for (int i = 0; i < 150; ++i) list.push_back(memoryToJson(memory(QStringLiteral("m%1").arg(i), QStringLiteral("x"), at(i))));
  runTask(preferences_->setText(memoriesKey(kAccount), QString::fromUtf8(toJsonBytes(list))));
  const QList<AssistantMemory> read = memories.loadMemories(kAccount);
  EXPECT_EQ(read.size(), 100);
  runTask(memories.saveMemories(kAccount, read));
  EXPECT_EQ(parseJson(preferences_->readText(memoriesKey(kAccount))->toUtf8()).size(), 100u);

  // One entry without content fails the whole load and is not skipped. The text of the error is
  // what the account load shows as its status, as the "memories unreadable" case below checks.
  list[2].erase("content");
  runTask(preferences_->setText(memoriesKey(kAccount), QString::fromUtf8(toJsonBytes(list))));
  try {
    memories.loadMemories(kAccount);
    ADD_FAILURE() << "a memory without content read";
  } catch (const FormatError& error) {
    EXPECT_EQ(error.text(), QStringLiteral("这台设备上的Kiwo记忆无法读取。"));
  }

  AssistantThinkingStore thinking(*preferences_);
  // Each row gives the stored text, the mode it is read as and the text stored afterwards. Reading
  // can write: "medium" is read as low and rewritten to "low", while "deep" is read as high and
  // stays "deep". The unknown "turbo" falls back to low and is left as stored.
  const struct {
    const char* stored;
    AssistantThinkingMode read;
    const char* storedAfter;
  } rows[] = {{"deep", AssistantThinkingMode::high, "deep"}, {"medium", AssistantThinkingMode::low, "low"},
              {"simple", AssistantThinkingMode::low, "simple"}, {"turbo", AssistantThinkingMode::low, "turbo"},
              {"high", AssistantThinkingMode::high, "high"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.stored);
    runTask(preferences_->setText(thinkingModeKey(kAccount), QString::fromLatin1(row.stored)));
    EXPECT_EQ(runTask(thinking.loadThinkingLevel(kAccount)), row.read);
    EXPECT_EQ(*preferences_->readText(thinkingModeKey(kAccount)), QString::fromLatin1(row.storedAfter));
  }
}

// ---------------------------------------------------------------------------------------------------------
// The account load.

TEST_F(AssistantControllerTest, AFirstLoadShowsANewConversationBeforeTheStoredOnes) {
  storeHistory({conversation(QStringLiteral("old"), 2, at(10)), conversation(QStringLiteral("new"), 2, at(20)),
                conversation(QStringLiteral("gone"), 2, at(30))});
  // "gone" is the newest stored conversation but is recorded as deleted, so it must not appear.
  // The final list is the new local conversation, then "new" (20) and "old" (10).
  runTask(saveHistoryDeletions(*client_, *records_, kAccount, {QStringLiteral("gone")}));
  runTask(preferences_->setText(thinkingModeKey(kAccount), QStringLiteral("high")));
  AssistantController& controller = makeController();
  QCoro::Task<void> first = controller.ensureAssistantLoaded();
  // The second call comes while the first is still running and joins its work. Both tasks can be
  // awaited, and the single capabilities request below shows that the load ran once.
  QCoro::Task<void> second = controller.ensureAssistantLoaded();
  EXPECT_TRUE(controller.isLoading());
  runTask(std::move(first));
  runTask(std::move(second));
  EXPECT_EQ(server_.requestsTo(FakeAssistantService::capabilitiesPath).size(), 1);  // one load

  const QList<AssistantConversation>& list = controller.conversations();
  ASSERT_EQ(list.size(), 3);
  EXPECT_TRUE(list[0].id.startsWith(QStringLiteral("local-")));
  EXPECT_EQ(list[0].title, QStringLiteral("新对话"));
  EXPECT_EQ(controller.currentConversationId(), list[0].id);
  EXPECT_EQ(idsOf(list.mid(1)), (QStringList{"new", "old"}));
  EXPECT_EQ(controller.thinkingMode(), AssistantThinkingMode::high);
  EXPECT_TRUE(controller.isEnabled());
  EXPECT_FALSE(controller.isLoading());
  EXPECT_FALSE(controller.statusText());
  ASSERT_TRUE(controller.capabilities());
  EXPECT_TRUE(controller.capabilities()->available);
  ASSERT_TRUE(controller.quota());
  EXPECT_EQ(controller.quota()->remainingTokens, 198750);
  // The switch is stored under bob(), the QX address, while history, memories and thinking mode
  // are stored under kAccount. Mixing the two up would read a preference that does not exist.
  EXPECT_EQ(preferences_->readBool(assistantEnabledKey(bob())), true);
  ASSERT_TRUE(settled());
  // The first sync found an empty back end and sent the stored conversations with version 0.
  ASSERT_FALSE(assistant_.historyUploads().empty());
  EXPECT_EQ(assistant_.historyUploads()[0]["expected_version"], 0);
  // The new empty conversation is shown but not sent: the back end receives only the two with
  // messages. Its version goes from 0 to 1 with that single upload.
  EXPECT_EQ(idsOf(serverConversations()), (QStringList{"new", "old"}));
  EXPECT_EQ(controller.historyVersion(), 1);
}

TEST_F(AssistantControllerTest, LoadOutcomes) {
  // One way a load can end. loaded stands for loadedAccount() having a value and enabled for
  // isEnabled(); they differ on purpose, since a load that fails after the switch-on leaves the
  // assistant enabled but the account not loaded.
  struct Row {
    const char* name;
    std::function<void()> arrange;
    std::optional<QString> status;  // none: some status
    bool loaded;
    bool enabled;
  };
  // Queues a single HTTP 500 for the path, so only the next request to it fails. A case in which
  // two requests must fail has to call it twice.
  const auto failAnswer = [&](const QString& path) {
    assistant_.queueAnswer(path, testing::FakeResponse::json(R"({"detail":"down"})", 500));
  };
  const std::vector<Row> rows{
      {"not QX-bound",
       [&] { session_.setSession(true, QStringLiteral("carol")); },
       QStringLiteral("本机对话已保留。绑定 QX 账户后可继续提问。"),
       false,
       false},
      {"deletion record unreadable",
       [&] {
         // The save creates the record file, and opening it with WriteOnly then truncates it to
         // the garbage. The load must stop with the authentication text: treating the record as
         // empty would bring deleted conversations back into the list.
         runTask(saveHistoryDeletions(*client_, *records_, kAccount, {QStringLiteral("x")}));
         QFile file(records_->recordPath(accountRecordFileName(kAccount, QString::fromLatin1(kHistoryDeletionsRecordName))));
         ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         file.write("garbage that opens with no key");
       },
       AccountSyncReadException::userText(AccountSyncReadError::authentication),
       false,
       true},
      {"memories unreadable",
       [&] { runTask(preferences_->setText(memoriesKey(kAccount), QStringLiteral("{"))); },
       QStringLiteral("这台设备上的Kiwo记忆无法读取。"),
       false,
       true},
      {"capabilities fail", [&] { failAnswer(FakeAssistantService::capabilitiesPath); },
       QStringLiteral("读取Kiwo能力失败（HTTP 500）。"), false, true},
      {"quota fails", [&] { failAnswer(FakeAssistantService::quotaPath); }, QStringLiteral("读取Kiwo额度失败（HTTP 500）。"),
       false, true},
      {"no device token to switch on",
       [&] {
         // Keeps the installation id and drops only the token. The assistant counts as enabled
         // although the load fails for lack of a token.
         runTask(service_->writeDeviceIdentity(bob(), DeviceIdentityRecord{storedRecord()->installationId, std::nullopt}));
       },
       QStringLiteral("Device enrollment required"),
       false,
       true},
      // The upload that follows may fail and say so first: either text stays.
      {"a failed first memory pull keeps the local memories",
       [&] {
         // The temporary store lives until the end of the full expression, so it outlasts the save
         // that runTask completes inside it.
         runTask(AssistantMemoryStore(*preferences_).saveMemories(
             kAccount, {memory(QStringLiteral("11111111-1111-4111-8111-111111111111"), QStringLiteral("本机"), at(1))}));
         // Two failures are queued because the pull is followed by an upload to the same path.
         // With one, the upload could succeed and clear the status text this case looks for.
         failAnswer(FakeAssistantService::memoriesPath);
         failAnswer(FakeAssistantService::memoriesPath);
       },
       std::nullopt,
       true,
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SetUp();
    row.arrange();
    AssistantController& controller = makeController();
    runTask(controller.ensureAssistantLoaded());
    // A row without a status text accepts any text and checks instead that the one local memory is
    // still there, which is the point of the failed-pull case.
    if (row.status) {
      EXPECT_EQ(controller.statusText(), row.status);
    } else {
      EXPECT_TRUE(controller.statusText());
      EXPECT_EQ(controller.memories().size(), 1);
    }
    EXPECT_EQ(controller.loadedAccount().has_value(), row.loaded);
    EXPECT_EQ(controller.isEnabled(), row.enabled);
    EXPECT_FALSE(controller.isLoading());
    if (QString(row.name) == QLatin1String("not QX-bound")) {
      EXPECT_EQ(server_.requestsTo(FakeAssistantService::historyPath).size(), 0);
      EXPECT_EQ(server_.requestsTo(FakeAssistantService::capabilitiesPath).size(), 0);
    }
    // The controller is disposed and destroyed before TearDown() because it works on services the
    // fixture owns and is about to take down.
    controller.disposeAssistantController();
    controller_.reset();
    TearDown();
  }
}

TEST_F(AssistantControllerTest, WithSyncOffTheLoadReadsCapabilitiesButPullsNothing) {
  // Switched off before the controller exists, so the load itself already runs without sync.
  // Capabilities and quota are read all the same; only history and memories stay untouched on the
  // back end.
  runTask(service_->setQxSyncEnabled(bob(), false));
  // The back end offers only "low" while the account has "high" stored. The load settles on low
  // and writes it back, so the choice does not return by itself if "high" is offered again later.
  assistant_.capabilitiesDocument()["thinking_modes"] = AssistantJson::array({"low"});
  runTask(preferences_->setText(thinkingModeKey(kAccount), QStringLiteral("high")));
  AssistantController& controller = loaded();
  EXPECT_TRUE(controller.isEnabled());
  EXPECT_EQ(server_.requestsTo(FakeAssistantService::historyPath).size(), 0);
  EXPECT_EQ(server_.requestsTo(FakeAssistantService::memoriesPath).size(), 0);
  EXPECT_EQ(server_.requestsTo(FakeAssistantService::quotaPath).size(), 1);
  // The stored level is not offered: low, stored as low.
  EXPECT_EQ(controller.thinkingMode(), AssistantThinkingMode::low);
  EXPECT_EQ(*preferences_->readText(thinkingModeKey(kAccount)), QStringLiteral("low"));

  // A save keeps its upload for later: with sync off nothing is sent and no failure is shown.
  runTask(controller.persistAndSyncHistory(kAccount));
  runTask(controller.addMemory(QStringLiteral("likes tea")));
  clock_.advance(5s);
  // Here a timeout is the expected result: waitUntil returns false because no sync starts within
  // 300 ms. The clock was moved 5 s ahead first, so an upload that was merely delayed by a short
  // timer would show up.
  EXPECT_FALSE(waitUntil([&] { return controller.isHistorySyncInFlight() || controller.isMemorySyncInFlight(); }, 300ms));
  // The upload stays pending and is not counted as a failure, so no retry delay builds up while
  // sync is off. The refresh after the switch-on finds the pending work and sends it.
  EXPECT_TRUE(controller.pendingHistoryUpload());
  EXPECT_EQ(controller.historySyncFailures(), 0);
  EXPECT_EQ(controller.memorySyncFailures(), 0);
  EXPECT_FALSE(controller.statusText());
  EXPECT_EQ(server_.requestsTo(FakeAssistantService::historyPath).size(), 0);
  EXPECT_EQ(server_.requestsTo(FakeAssistantService::memoriesPath).size(), 0);

  // Once sync is on, the background refresh carries both up.
  runTask(service_->setQxSyncEnabled(bob(), true));
  runTask(controller.refreshAssistantFromServer());
  ASSERT_TRUE(settled());
  EXPECT_FALSE(controller.pendingHistoryUpload());
  EXPECT_FALSE(controller.pendingMemoryUpload());
  EXPECT_EQ(idsOf(serverConversations()), idsOf(controller.keptConversations()));
  ASSERT_FALSE(assistant_.memoryUploads().empty());
  EXPECT_EQ(assistant_.memoryUploads().back()["entries"].size(), 1u);
  EXPECT_FALSE(controller.statusText());
}

TEST_F(AssistantControllerTest, ALockedKeyringDuringTheLoadShowsTheOldHistoryOnceItOpens) {
  storeHistory({conversation(QStringLiteral("old"), 2, at(10))});
  keys_ = std::make_unique<DataKeyStore>(keyStorage_, folder_.path(), clock_);
  keyStorage_.setLocked(true);
  AssistantController& controller = makeController();
  runTask(controller.ensureAssistantLoaded());
  // The record key is locked too: the deletion record fails first; either way nothing is replaced.
  EXPECT_TRUE(controller.statusText());
  EXPECT_FALSE(controller.loadedAccount());
  keyStorage_.setLocked(false);
  // The same controller tries again. A failed load leaves loadedAccount() empty, so the next
  // ensureAssistantLoaded() runs the whole load and does not take the account as done.
  runTask(controller.ensureAssistantLoaded());
  EXPECT_EQ(controller.loadedAccount(), kAccount);
  EXPECT_EQ(idsOf(controller.conversations().mid(1)), QStringList{"old"});
}

// ---------------------------------------------------------------------------------------------------------
// History sync.

TEST_F(AssistantControllerTest, PullMergesAppliesAndSavesWithoutAPutWhenNothingDiffers) {
  FakeAssistantService::HistoryDocument& document = assistant_.history(bob());
  document.version = 4;
  // The device has no stored conversations, so the merge equals the download. The controller takes
  // over version 4 and saves the list locally, but sends nothing, which keeps a plain pull from
  // raising the version for other devices.
  document.conversations = AssistantJson::array({wire(conversation(QStringLiteral("remote"), 2, at(30)))});
  AssistantController& controller = loaded();
  ASSERT_TRUE(settled());
  EXPECT_TRUE(assistant_.historyUploads().empty());
  EXPECT_EQ(controller.historyVersion(), 4);
  EXPECT_EQ(idsOf(controller.conversations().mid(1)), QStringList{"remote"});
  EXPECT_EQ(idsOf(storedHistory()), QStringList{"remote"});
}

TEST_F(AssistantControllerTest, PullOfADivergedCopyUploadsTheMergeWithItsBranch) {
  // Both copies have the id "c" and three messages, but their texts differ, so neither continues
  // the other. The merge keeps both: one under "c" and one under an id starting with "c.sync-".
  // Together with "mine" that makes three conversations.
  const AssistantConversation local = conversation(QStringLiteral("c"), 3, at(10), QStringLiteral("here-"));
  AssistantConversation remote = conversation(QStringLiteral("c"), 3, at(20), QStringLiteral("there-"));
  storeHistory({local, conversation(QStringLiteral("mine"), 2, at(5))});
  FakeAssistantService::HistoryDocument& document = assistant_.history(bob());
  document.version = 2;
  document.conversations = AssistantJson::array({wire(remote)});
  AssistantController& controller = loaded();
  ASSERT_TRUE(settled());
  ASSERT_EQ(assistant_.historyUploads().size(), 1u);
  EXPECT_EQ(assistant_.historyUploads()[0]["expected_version"], 2);
  // keptConversations() leaves out the new empty conversation that a load puts first, so the count
  // of 3 needs no mid(1) as conversations() does elsewhere.
  const QStringList ids = idsOf(controller.keptConversations());
  EXPECT_EQ(ids.size(), 3);
  EXPECT_TRUE(ids.contains(QStringLiteral("c")) && ids.contains(QStringLiteral("mine")));
  EXPECT_TRUE(std::any_of(ids.cbegin(), ids.cend(), [](const QString& id) { return id.startsWith(QStringLiteral("c.sync-")); }));
  // The upload was made against version 2 and raised it by one. Had the controller kept 2, its
  // next upload would be refused as a conflict.
  EXPECT_EQ(controller.historyVersion(), 3);
  EXPECT_EQ(idsOf(serverConversations()).size(), 3);
}

TEST_F(AssistantControllerTest, APushThatConflictsIsMergedWithTheServersListAndSentAgain) {
  AssistantController& controller = loaded();
  ASSERT_TRUE(settled());
  // Another device uploads meanwhile.
  FakeAssistantService::HistoryDocument& document = assistant_.history(bob());
  // Puts the back end five versions ahead of the controller, so the version sent with its next
  // upload is out of date and the upload is refused.
  document.version = controller.historyVersion() + 5;
  document.conversations = AssistantJson::array({wire(conversation(QStringLiteral("theirs"), 2, at(40)))});
  // A local change reaches the back end through a save.
  controller.applyRemoteHistory({conversation(QStringLiteral("mine"), 2, at(50))});
  runTask(controller.persistAndSyncHistory(kAccount));
  ASSERT_TRUE(settled());
  EXPECT_EQ(idsOf(serverConversations()), (QStringList{"mine", "theirs"}));
  EXPECT_EQ(idsOf(controller.keptConversations()), (QStringList{"mine", "theirs"}));
  EXPECT_EQ(idsOf(storedHistory()), (QStringList{"mine", "theirs"}));
  EXPECT_EQ(controller.historyVersion(), assistant_.history(bob()).version);
  // A conflict is part of normal operation: it leads to a pull, a merge and a second upload, not
  // to a counted failure with a retry delay.
  EXPECT_EQ(controller.historySyncFailures(), 0);
}

TEST_F(AssistantControllerTest, DeletionsWaitForTheBackEndsDeletionSync) {
  assistant_.history(bob()).supportsDeletionSync = false;
  const AssistantConversation a = conversation(QStringLiteral("a"), 2, at(10));
  storeHistory({a, conversation(QStringLiteral("b"), 2, at(20))});
  AssistantController& controller = loaded();
  ASSERT_TRUE(settled());
  const size_t uploads = assistant_.historyUploads().size();
  runTask(controller.deleteConversation(QStringLiteral("a")));
  // The deletion is done and saved locally first; the sync after it fails on purpose, since an
  // upload without the deleted ids would let "a" come back from the back end. The status text
  // tells the user that the deletion was kept.
  ASSERT_TRUE(waitUntil([&] { return controller.historySyncFailures() == 1; }));
  EXPECT_EQ(controller.statusText(),
            QStringLiteral("对话已保存在本机，跨设备同步暂时失败，将自动重试：服务端尚未支持可靠删除同步，本机删除已保留。"));
  EXPECT_EQ(assistant_.historyUploads().size(), uploads);  // nothing sent
  EXPECT_EQ(idsOf(storedHistory()), QStringList{"b"});

  // Once a reply carries "deleted_ids", the upload goes out with them.
  assistant_.history(bob()).supportsDeletionSync = true;
  controller.requestHistorySync(kAccount);
  runTask(fetchHistory(*client_, *records_, kAccount));
  // Two seconds is the wait after a first failure, as the test of the six failures shows. Without
  // moving the clock the retry would not start.
  clock_.advance(2s);
  ASSERT_TRUE(waitUntil([&] { return controller.historySyncFailures() == 0 && !controller.isHistorySyncInFlight(); }));
  EXPECT_EQ(assistant_.history(bob()).deletedIds, (std::set<std::string>{"a"}));
  EXPECT_EQ(idsOf(serverConversations()), QStringList{"b"});
}

TEST_F(AssistantControllerTest, ALegacyFieldRejectionIsAnsweredInTheLegacyFormFromThenOn) {
  AssistantController& controller = loaded();
  ASSERT_TRUE(settled());
  assistant_.setRejectsNewMessageFields(true);
  AssistantMessage user;
  user.role = QStringLiteral("user");
  user.content = QStringLiteral("看看这封邮件");
  user.createdAt = at(1);
  AssistantMailReference reference;
  reference.folder = QStringLiteral("INBOX");
  reference.uid = 7;
  reference.mailboxUidValidity = 1;
  reference.sender = QStringLiteral("教务处");
  reference.receivedAt = at(0);
  reference.subject = QStringLiteral("通知");
  user.mailReferences.append(reference);
  AssistantConversation withMail = conversation(QStringLiteral("m"), 0, at(60));
  // The conversation is made without messages and filled here, because only a message with a mail
  // reference makes the upload differ between the two forms.
  withMail.messages = {makeMessage(user), message(QStringLiteral("assistant"), QStringLiteral("好的"), at(2))};
  const size_t before = assistant_.historyUploads().size();
  QCoro::Task<HistorySnapshot> put = putHistory(*client_, *records_, kAccount, {withMail}, controller.historyVersion());
  runTask(std::move(put));
  // One call makes two uploads: the full form is refused and the legacy form follows at once. The
  // fake back end records refused uploads too, so the count rises by 2.
  ASSERT_EQ(assistant_.historyUploads().size(), before + 2);
  EXPECT_TRUE(assistant_.historyUploads()[before]["conversations"][0]["messages"][0].contains("mail_references"));
  EXPECT_FALSE(assistant_.historyUploads()[before + 1]["conversations"][0]["messages"][0].contains("mail_references"));
  EXPECT_TRUE(client_->usesLegacyHistoryForm());
  // The client remembers the rejection, so this call sends a single upload in the legacy form:
  // before + 3 in total. Without the memory it would be before + 4.
  runTask(putHistory(*client_, *records_, kAccount, {withMail}, assistant_.history(bob()).version));
  EXPECT_EQ(assistant_.historyUploads().size(), before + 3);
  EXPECT_FALSE(assistant_.historyUploads().back()["conversations"][0]["messages"][0].contains("mail_references"));
}

TEST_F(AssistantControllerTest, TheSame422WithoutNewerFieldsIsAStatusFailure) {
  AssistantController& controller = loaded();
  ASSERT_TRUE(settled());
  assistant_.queueAnswer(FakeAssistantService::historyPath,
                         testing::FakeResponse::json(R"({"detail":[{"loc":["body","mail_references"]}]})", 422));
  // The answer names the rejected field, but the conversation has no such field. A resend in the
  // legacy form would be the same request, so the call fails with the status and the client stays
  // on the full form.
  EXPECT_EQ(failureOf(putHistory(*client_, *records_, kAccount, {conversation(QStringLiteral("a"), 2, at(1))},
                                 controller.historyVersion())),
            QStringLiteral("同步Kiwo对话失败（HTTP 422）。"));
  EXPECT_FALSE(client_->usesLegacyHistoryForm());
}

TEST_F(AssistantControllerTest, UnreadableRepliesFailTheSyncStep) {
  loaded();
  ASSERT_TRUE(settled());
  // A reply whose version is negative is refused as a whole. The next reply shows the other side:
  // with a valid version, entries that cannot be read are dropped one by one and the snapshot is
  // still returned.
  assistant_.queueAnswer(FakeAssistantService::historyPath, testing::FakeResponse::json(R"({"version":-1,"conversations":[]})"));
  EXPECT_EQ(failureOf(fetchHistory(*client_, *records_, kAccount)), QStringLiteral("Kiwo对话同步响应格式无效。"));
  assistant_.queueAnswer(FakeAssistantService::historyPath,
                         testing::FakeResponse::json(R"({"version":3,"conversations":[{"id":"x"},7,{"id":"bad id"}]})"));
  const HistorySnapshot snapshot = runTask(fetchHistory(*client_, *records_, kAccount));
  EXPECT_EQ(snapshot.version, 3);
  EXPECT_TRUE(snapshot.conversations.isEmpty());
  assistant_.queueAnswer(FakeAssistantService::memoriesPath, testing::FakeResponse::json(R"({"version":1})"));
  EXPECT_EQ(failureOf(fetchMemories(*client_, kAccount)), QStringLiteral("Kiwo记忆同步响应格式无效。"));
}

TEST_F(AssistantControllerTest, SixFailuresInARowWaitTwoFiveFifteenSixtyThenThreeHundredSeconds) {
  AssistantController& controller = loaded();
  ASSERT_TRUE(settled());
  // Six answers fail and the seventh request gets the normal reply, so the sync recovers after the
  // sixth wait.
  for (int i = 0; i < 6; ++i) assistant_.queueAnswer(FakeAssistantService::historyPath, testing::FakeResponse::json("{}", 500));
  controller.queueHistoryUpload(kAccount, {conversation(QStringLiteral("a"), 2, at(1))});
  std::vector<std::chrono::seconds> waits;
  for (int failure = 1; failure <= 6; ++failure) {
    // Waits for both the failure count and the sleeping retry. The count alone could be reached
    // before the timer exists, and nextWakeIn() would then have no value to read.
    ASSERT_TRUE(waitUntil([&] { return controller.historySyncFailures() == failure && clock_.pendingSleepCount() == 1; }));
    EXPECT_EQ(controller.statusText(), QStringLiteral("对话已保存在本机，跨设备同步暂时失败，将自动重试：同步Kiwo对话失败（HTTP 500）。"));
    const auto wait = *clock_.nextWakeIn();
    waits.push_back(std::chrono::duration_cast<std::chrono::seconds>(wait));
    // Moves the clock by exactly the remaining wait, so one retry runs per turn. The waits become
    // 2, 5, 15, 60, 300 and 300 s: the last step repeats and does not grow further.
    clock_.advance(wait);
  }
  EXPECT_EQ(waits, (std::vector<std::chrono::seconds>{2s, 5s, 15s, 60s, 300s, 300s}));
  ASSERT_TRUE(settled());
  // One success resets the count and clears the status, so a later failure would begin again at
  // the 2 s wait.
  EXPECT_EQ(controller.historySyncFailures(), 0);
  EXPECT_FALSE(controller.statusText());
  EXPECT_EQ(idsOf(serverConversations()), QStringList{"a"});
}

// ---------------------------------------------------------------------------------------------------------
// Memory sync.

TEST_F(AssistantControllerTest, MemoryPullPushAndConflict) {
  const AssistantMemory local = memory(QStringLiteral("11111111-1111-4111-8111-111111111111"), QStringLiteral("本机"), at(1));
  runTask(controller_ ? controller_->memoryStore().saveMemories(kAccount, {local})
                      : AssistantMemoryStore(*preferences_).saveMemories(kAccount, {local}));
  // Against an empty back end the pull uploads with version 0.
  AssistantController& controller = loaded();
  ASSERT_TRUE(settled());
  ASSERT_EQ(assistant_.memoryUploads().size(), 1u);
  EXPECT_EQ(assistant_.memoryUploads()[0]["expected_version"], 0);
  EXPECT_EQ(controller.memoryVersion(), 1);

  // A pull whose merge equals the download sends nothing.
  runTask(controller.pullMemories(kAccount, controller.generation()));
  EXPECT_EQ(assistant_.memoryUploads().size(), 1u);

  // Another device changed the document; this device uploads a change: 409, then merge and upload.
  const AssistantMemory theirs = memory(QStringLiteral("22222222-2222-4222-8222-222222222222"), QStringLiteral("别处"), at(2));
  FakeAssistantService::MemoryDocument& document = assistant_.memories(bob());
  document.entries.push_back(wire(theirs));
  // The version must rise together with the new entry. With an unchanged version the upload below
  // would be accepted and would overwrite the other device's memory without a conflict.
  ++document.version;
  const AssistantMemory mine = memory(QStringLiteral("33333333-3333-4333-8333-333333333333"), QStringLiteral("新的"), at(3));
  // The merged upload waits; a memory added meanwhile must survive.
  assistant_.holdNext(FakeAssistantService::memoriesPath);  // the 409
  // The task ends while the upload is still held at the back end: storing waits for the local save
  // only, and the sync runs on its own.
  runTask(controller.storeMemories({local, mine}));
  ASSERT_TRUE(waitUntil([&] { return assistant_.isHolding(FakeAssistantService::memoriesPath); }));
  // Both holds are set before the first release. Otherwise the download, which follows the refused
  // upload at once, could pass before the test was ready to hold it.
  assistant_.holdNext(FakeAssistantService::memoriesPath);  // the download
  assistant_.holdNext(FakeAssistantService::memoriesPath);  // the merged upload
  assistant_.release(FakeAssistantService::memoriesPath);
  ASSERT_TRUE(waitUntil([&] { return assistant_.isHolding(FakeAssistantService::memoriesPath); }));
  assistant_.release(FakeAssistantService::memoriesPath);
  // Three uploads are recorded at this point: the first one with version 0, the refused one and
  // the merged one now being held. The count tells the held upload apart from the download held
  // just before.
  ASSERT_TRUE(waitUntil([&] { return assistant_.isHolding(FakeAssistantService::memoriesPath) && assistant_.memoryUploads().size() == 3; }));
  const AssistantMemory added = memory(QStringLiteral("44444444-4444-4444-8444-444444444444"), QStringLiteral("途中"), at(4));
  QList<AssistantMemory> withAdded = controller.memories();
  withAdded.append(added);
  // This list was not in the merged upload. When that upload returns, its result must not replace
  // the newer local list, and another upload has to carry the addition.
  runTask(controller.storeMemories(withAdded));
  assistant_.release(FakeAssistantService::memoriesPath);
  ASSERT_TRUE(settled());
  const QStringList ids = idsOf(controller.memories());
  EXPECT_TRUE(ids.contains(added.id) && ids.contains(theirs.id) && ids.contains(mine.id) && ids.contains(local.id)) << ids.join(u',').toStdString();
  EXPECT_EQ(idsOf(controller.memoryStore().loadMemories(kAccount)).size(), 4);
  // The upload that followed carried everything.
  QStringList uploaded;
  for (const AssistantJson& entry : assistant_.memories(bob()).entries) uploaded.append(QString::fromStdString(entry["id"]));
  EXPECT_EQ(uploaded.size(), 4);
  EXPECT_EQ(controller.memoryVersion(), assistant_.memories(bob()).version);
}

// ---------------------------------------------------------------------------------------------------------
// Capabilities refresh.

TEST_F(AssistantControllerTest, CapabilityRefreshAfterFailuresAndUnreadableAnswers) {
  AssistantController& controller = loaded();
  ASSERT_TRUE(settled());
  const int reads = server_.requestsTo(FakeAssistantService::capabilitiesPath).size();
  runTask(controller.ensureAssistantLoaded());  // fresh: no read
  EXPECT_EQ(server_.requestsTo(FakeAssistantService::capabilitiesPath).size(), reads);

  clock_.advance(301s);
  assistant_.queueAnswer(FakeAssistantService::capabilitiesPath, testing::FakeResponse::json("{}", 500));
  runTask(controller.ensureAssistantLoaded());
  // A failed refresh keeps the capabilities read before, so the assistant stays usable while the
  // back end is down.
  EXPECT_TRUE(controller.capabilities());
  clock_.advance(59s);
  runTask(controller.refreshCapabilitiesIfStale());
  // Counted after the call at 59 s on purpose. Had that call read successfully, the capabilities
  // would be fresh and the call one second later would send nothing, so the check for exactly one
  // more request covers both moments.
  const int afterFailure = server_.requestsTo(FakeAssistantService::capabilitiesPath).size();
  clock_.advance(1s);
  runTask(controller.refreshCapabilitiesIfStale());  // due 60 s after the failure
  EXPECT_EQ(server_.requestsTo(FakeAssistantService::capabilitiesPath).size(), afterFailure + 1);

  clock_.advance(301s);
  // "yes" is not a boolean, so the answer cannot be read. Unlike the HTTP 500 above, this drops
  // the known capabilities and stops the refreshes for good in this run: the call 301 s later
  // sends no request.
  assistant_.queueAnswer(FakeAssistantService::capabilitiesPath, testing::FakeResponse::json(R"({"available":"yes"})"));
  runTask(controller.refreshCapabilitiesIfStale());
  EXPECT_FALSE(controller.capabilities());
  EXPECT_EQ(controller.statusText(), QStringLiteral("Kiwo服务协议需要更新客户端。"));
  clock_.advance(301s);
  const int stopped = server_.requestsTo(FakeAssistantService::capabilitiesPath).size();
  runTask(controller.refreshCapabilitiesIfStale());
  EXPECT_EQ(server_.requestsTo(FakeAssistantService::capabilitiesPath).size(), stopped);
}

// ---------------------------------------------------------------------------------------------------------
// Generations: a rebind, a switch-off or dispose while a request waits leaves the new state alone.

TEST_F(AssistantControllerTest, ARequestThatReturnsAfterARebindDisableOrDisposeChangesNothing) {
  enum class Act { rebind, disable, dispose };
  // One place where a request can be caught. With duringLoad the held request belongs to the load
  // and its task is awaited at the end; without it the load is finished first and the request
  // comes from later work.
  struct Point {
    const char* name;
    QString path;
    bool duringLoad;
  };
  const std::vector<Point> points{{"load: memory pull", FakeAssistantService::memoriesPath, true},
                                  {"load: capabilities", FakeAssistantService::capabilitiesPath, true},
                                  {"sync run: history pull", FakeAssistantService::historyPath, true},
                                  {"sync run: history push", FakeAssistantService::historyPath, false},
                                  {"refresh: memory pull", FakeAssistantService::memoriesPath, false}};
  // Five points and three acts give 15 passes, each on a fresh fixture. The number in the trace is
  // the position in Act: 0 for rebind, 1 for disable, 2 for dispose.
  for (const Point& point : points) {
    for (const Act act : {Act::rebind, Act::disable, Act::dispose}) {
      SCOPED_TRACE(std::string(point.name) + " / " + std::to_string(int(act)));
      SetUp();
      // Versions on the back end, so neither first pull uploads anything.
      assistant_.history(bob()).version = 3;
      assistant_.history(bob()).conversations = AssistantJson::array({wire(conversation(QStringLiteral("remote"), 2, at(30)))});
      assistant_.memories(bob()).version = 2;
      AssistantController& controller = makeController();
      const QString name = QString::fromLatin1(point.name);
      if (!point.duringLoad) {
        runTask(controller.ensureAssistantLoaded());
        ASSERT_TRUE(settled());
      }
      // Set after the optional load, so that it catches the request under test. Earlier, it would
      // hold the load's own request to the same path and the load would not finish.
      assistant_.holdNext(point.path);
      QCoro::Task<void> running;
      if (point.duringLoad) {
        running = controller.ensureAssistantLoaded();
      } else if (name.contains(QStringLiteral("push"))) {
        controller.queueHistoryUpload(kAccount, {conversation(QStringLiteral("mine"), 2, at(40))});
      } else {
        controller.startAssistantPolling();  // refreshes at once: memories, then history
      }
      ASSERT_TRUE(waitUntil([&] { return assistant_.isHolding(point.path); }));
      switch (act) {
        case Act::rebind:
          session_.setSession(true, QStringLiteral("carol"));
          break;
        case Act::disable:
          runTask(controller.disableAssistant());
          break;
        case Act::dispose:
          controller.disposeAssistantController();
          break;
      }
      // Taken after the act and before the release. The act itself may change the state, and the
      // late answer is measured against what the act left behind.
      const QList<AssistantConversation> conversations = controller.conversations();
      const QList<AssistantMemory> memories = controller.memories();
      const std::optional<QString> status = controller.statusText();
      const bool capabilities = controller.capabilities().has_value();
      const std::optional<QString> loadedAccount = controller.loadedAccount();
      const size_t uploads = assistant_.historyUploads().size() + assistant_.memoryUploads().size();
      int notifications = 0;
      // Connected only now, so the signals sent by the act are not counted. A single notification
      // after this point means that the late answer reached the controller.
      QObject::connect(&controller, &AssistantController::changed, [&] { ++notifications; });
      assistant_.release(point.path);
      if (point.duringLoad) runTask(std::move(running));
      // The condition is never true, so this simply lets events run for 300 ms. It gives a wrongly
      // started write or upload the time to show itself before the checks.
      waitUntil([] { return false; }, 300ms);  // whatever the late answer would start
      ASSERT_FALSE(preferences_->hasPendingWrite());
      EXPECT_EQ(idsOf(controller.conversations()), idsOf(conversations));
      EXPECT_EQ(controller.memories(), memories);
      EXPECT_EQ(controller.statusText(), status);
      EXPECT_EQ(controller.capabilities().has_value(), capabilities);
      EXPECT_EQ(controller.loadedAccount(), loadedAccount);
      EXPECT_EQ(notifications, 0);
      EXPECT_EQ(assistant_.historyUploads().size() + assistant_.memoryUploads().size(), uploads);  // no follow-up
      controller_.reset();
      TearDown();
    }
  }
}

TEST_F(AssistantControllerTest, ASaveQueuedBeforeASignInOfAnotherAccountIsWrittenForItsAccount) {
  AssistantController& controller = loaded();
  ASSERT_TRUE(settled());
  const size_t uploads = assistant_.historyUploads().size();
  AssistantConversation mine = conversation(QStringLiteral("mine"), 2, at(40));
  QList<AssistantConversation> list = controller.conversations();
  controller.applyRemoteHistory({mine});
  // The save is started but not awaited, so the sign-in of the other account on the next line
  // falls between its start and its end.
  QCoro::Task<void> saving = controller.persistAndSyncHistory(kAccount);
  session_.setSession(true, QStringLiteral("carol"));
  runTask(std::move(saving));
  ASSERT_TRUE(settled());
  // The save carries its account with it: the list lands under the first account although "carol"
  // is signed in by then. Its upload is neither sent nor left pending, so nothing goes out in the
  // other account's session.
  EXPECT_EQ(idsOf(storedHistory()), QStringList{"mine"});
  EXPECT_EQ(assistant_.historyUploads().size(), uploads);
  EXPECT_FALSE(controller.pendingHistoryUpload());
  Q_UNUSED(list);
}

// ---------------------------------------------------------------------------------------------------------
// Conversations: delete, clear, disable.

TEST_F(AssistantControllerTest, DeleteClearAndDisable) {
  storeHistory({conversation(QStringLiteral("a"), 2, at(10))});
  AssistantController& controller = loaded();
  ASSERT_TRUE(settled());
  // Deleting the only conversation with messages, then the new empty one: one new empty general one stays.
  runTask(controller.deleteConversation(QStringLiteral("a")));
  EXPECT_TRUE(controller.deletedConversationIds().contains(QStringLiteral("a")));
  // Deletes the conversation that is current and empty. The controller puts a new one in its
  // place, so the list does not become empty and currentConversationId() still names an entry of
  // it.
  runTask(controller.deleteConversation(*controller.currentConversationId()));
  ASSERT_EQ(controller.conversations().size(), 1);
  EXPECT_EQ(controller.currentConversationId(), controller.conversations()[0].id);
  ASSERT_TRUE(settled());
  EXPECT_TRUE(storedHistory().isEmpty());
  EXPECT_EQ(assistant_.history(bob()).deletedIds.count("a"), 1u);

  // A deletion record that is full: the operation fails before anything changes.
  QSet<QString> many;
  // These 4094 ids and "a" from above make at least 4095 of the 4096 the record can hold, so the
  // ids the clear has to record no longer fit.
  for (int i = 0; i < 4094; ++i) many.insert(QStringLiteral("x%1").arg(i));
  runTask(saveHistoryDeletions(*client_, *records_, kAccount, many));
  runTask(controller.startNewConversation());
  const int before = controller.conversations().size();
  // The deletions are recorded before any conversation is removed, so a refusal leaves the list as
  // it was. The caller gets the failure directly and the status text stays empty.
  EXPECT_EQ(failureOf(controller.clearAssistantHistory()), QStringLiteral("历史删除记录已达上限，请联系维护者。"));
  EXPECT_EQ(controller.conversations().size(), before);
  EXPECT_FALSE(controller.statusText());

  runTask(controller.disableAssistant());
  EXPECT_FALSE(controller.isEnabled());
  EXPECT_FALSE(controller.loadedAccount());
  EXPECT_EQ(controller.statusText(), QStringLiteral("Kiwo已停用。重新打开Kiwo可再次启用。"));
  EXPECT_EQ(preferences_->readBool(assistantEnabledKey(bob())), false);
  // Loading again is what turns the assistant back on after a switch-off, and it stores the flag
  // as true again for the QX address.
  runTask(controller.ensureAssistantLoaded());
  EXPECT_TRUE(controller.isEnabled());
  EXPECT_EQ(preferences_->readBool(assistantEnabledKey(bob())), true);
}

// ---------------------------------------------------------------------------------------------------------
// The 60 s poller task.

TEST_F(AssistantControllerTest, ThePollerTaskLivesOnlyInTheForegroundAndRefreshesOnReturn) {
  AssistantController& controller = loaded();
  ASSERT_TRUE(settled());
  EXPECT_FALSE(controller.hasPollerRegistration());
  const int memoryReads = server_.requestsTo(FakeAssistantService::memoriesPath).size();
  controller.startAssistantPolling();
  // A second start while the task is registered changes nothing: the checks below find one task
  // and one additional memory request, not two.
  controller.startAssistantPolling();
  EXPECT_TRUE(controller.hasPollerRegistration());
  EXPECT_TRUE(poller_.hasTask(&controller));
  ASSERT_TRUE(settled());
  EXPECT_EQ(server_.requestsTo(FakeAssistantService::memoriesPath).size(), memoryReads + 1);  // at once

  controller.setAssistantAutoRefresh(false);
  EXPECT_FALSE(poller_.hasTask(&controller));
  // With automatic refresh off, an explicit refresh is ignored as well; the request count stays
  // where it was.
  runTask(controller.refreshAssistantFromServer());
  EXPECT_EQ(server_.requestsTo(FakeAssistantService::memoriesPath).size(), memoryReads + 1);
  // A pending upload still goes out in the background; a pull waits.
  controller.queueHistoryUpload(kAccount, {conversation(QStringLiteral("bg"), 2, at(1))});
  controller.requestHistorySync(kAccount);
  ASSERT_TRUE(waitUntil([&] { return !controller.isHistorySyncInFlight(); }));
  // The pull was asked for in the background and is remembered, not dropped. It is made up for on
  // the return to the foreground, where the flag is cleared.
  EXPECT_TRUE(controller.historyResyncRequested());
  EXPECT_EQ(idsOf(serverConversations()), QStringList{"bg"});

  controller.setAssistantAutoRefresh(true);
  EXPECT_TRUE(poller_.hasTask(&controller));
  ASSERT_TRUE(settled());
  // Coming back refreshes at once and does not wait for the next poll: the count is now 2 above
  // the start, and the poll due after 60 s makes it 3.
  EXPECT_EQ(server_.requestsTo(FakeAssistantService::memoriesPath).size(), memoryReads + 2);
  EXPECT_FALSE(controller.historyResyncRequested());
  clock_.advance(60s);
  poller_.runDuePollerTasks();
  ASSERT_TRUE(settled());
  EXPECT_EQ(server_.requestsTo(FakeAssistantService::memoriesPath).size(), memoryReads + 3);
}

}  // namespace
}  // namespace zota
