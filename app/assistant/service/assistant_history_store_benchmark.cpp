// One save of the sealed history at the byte budget (prepare for storage, seal, the preferences write)
// beside the floor under it: OpenSSL's AES-256-GCM over the same plaintext plus one replaceFileAtomically
// of as many bytes as the preferences file then holds. The ratio shows what preparing, base64 and the
// preferences' JSON add.
// Baseline: the seal and one atomic write. Target: ratio_to_seal_and_write at most 2.
#include "app/assistant/service/assistant_history_store.h"
#include "app/assistant/service/conversation_storage.h"
#include "app/base/atomic_file.h"
#include "app/base/iso_time.h"
#include "app/base/preferences_store.h"
#include "app/base/sealed_record.h"
#include "app/settings/account_record_store.h"

#include "testing/benchmark_application.h"
#include "testing/benchmark_target.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace {

using namespace zota;

template <typename T>
void runToEnd(QCoro::Task<T> task) {
  QEventLoop loop;
  bool done = false;
  auto wrapper = [&]() -> QCoro::Task<void> {
    co_await std::move(task);
    done = true;
    loop.quit();
  };
  QCoro::Task<void> running = wrapper();
  if (!done) loop.exec();
}

// 36 conversations of 40 messages whose JSON is just under the budget: nothing is dropped.
QList<AssistantConversation> historyAtBudget() {
  const Instant start = parseIsoInstant(u"2024-03-01T00:00:00Z");
  QList<AssistantConversation> conversations;
  for (int c = 0; c < 36; ++c) {
    AssistantConversation conversation;
    conversation.id = QStringLiteral("local-17092512000000%1-AbCdEfGh").arg(c, 2, 10, QLatin1Char('0'));
    conversation.title = QStringLiteral("对话 %1").arg(c);
    conversation.createdAt = start;
    conversation.updatedAt = start + std::chrono::hours(36 - c);
    for (int m = 0; m < 40; ++m) {
      AssistantMessage message;
      message.role = m % 2 == 0 ? QStringLiteral("user") : QStringLiteral("assistant");
      message.content = QStringLiteral("第 %1 条：").arg(m) + QString(60, u'内');
      message.createdAt = start + std::chrono::seconds(m);
      conversation.messages.append(makeMessage(std::move(message)));
    }
    conversations.append(std::move(conversation));
  }
  const qsizetype perMessage = (kConversationListJsonBudget - 2000 - conversationListJsonSize(conversations)) / (36 * 40);
  for (AssistantConversation& conversation : conversations) {
    for (AssistantMessagePtr& message : conversation.messages) {
      AssistantMessage longer = *message;
      longer.content += QString(std::max<qsizetype>(0, perMessage), u'y');
      message = makeMessage(std::move(longer));
    }
  }
  return conversations;
}

QCoro::Task<DataKey> fixedKey() {
  static const DataKey key = newRandomAesKey();
  co_return DataKey(key);
}

QCoro::Task<DataKey> noKey() {
  throw StateError(QStringLiteral("no record key"));
  co_return newRandomAesKey();
}

void BM_SaveHistoryAtBudget(benchmark::State& state) {
  zota::testing::benchmarkCoreApplication();
  const QList<AssistantConversation> history = historyAtBudget();
  QTemporaryDir folder;
  PreferencesStore preferences(folder.filePath(QStringLiteral("preferences.json")));
  AccountRecordStore records(folder.path(), [] { return noKey(); });
  AssistantHistoryStore store(preferences, [] { return fixedKey(); }, records, nullptr);
  runToEnd(store.loadHistory(QStringLiteral("bob")));
  const zota::testing::LoopClock clock;
  for (auto _ : state) runToEnd(store.saveHistory(QStringLiteral("bob"), history));
  state.counters["json_bytes"] = double(conversationListJsonSize(history));
  state.counters["file_bytes"] = double(QFile(preferences.filePath()).size());
  zota::testing::reportRatioToBaseline(state, "ratio_to_seal_and_write", clock.secondsPerIteration(state), "seal_and_write", 2.0);
}

void BM_OpenSslSealAndOneAtomicWrite(benchmark::State& state) {
  zota::testing::benchmarkCoreApplication();
  const QList<AssistantConversation> history = historyAtBudget();
  QByteArray plain;
  {
    Json list = Json::array();
    for (const AssistantConversation& conversation : history) list.push_back(conversationToJson(conversation));
    plain = toJsonBytes(list);
  }
  QTemporaryDir folder;
  const QString target = folder.filePath(QStringLiteral("sealed.bin"));
  unsigned char key[32];
  RAND_bytes(key, sizeof key);
  const QByteArray aad = "zota.ai_assistant.history.v2.0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  // As many bytes as the preferences file holds: base64 of nonce, cipher text and tag, plus its key.
  const qsizetype fileBytes = (plain.size() + 28 + 2) / 3 * 4 + 120;
  const zota::testing::LoopClock clock;
  for (auto _ : state) {
    QByteArray out(fileBytes, '\0');
    unsigned char* bytes = reinterpret_cast<unsigned char*>(out.data());
    RAND_bytes(bytes, 12);
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    int length = 0;
    EVP_EncryptInit_ex(context, EVP_aes_256_gcm(), nullptr, key, bytes);
    EVP_EncryptUpdate(context, nullptr, &length, reinterpret_cast<const unsigned char*>(aad.data()), int(aad.size()));
    EVP_EncryptUpdate(context, bytes + 12, &length, reinterpret_cast<const unsigned char*>(plain.data()), int(plain.size()));
    EVP_EncryptFinal_ex(context, bytes + 12 + length, &length);
    EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_GET_TAG, 16, bytes + 12 + plain.size());
    EVP_CIPHER_CTX_free(context);
    replaceFileAtomically(target, out);
  }
  state.counters["file_bytes"] = double(fileBytes);
  zota::testing::baselineSeconds()["seal_and_write"] = clock.secondsPerIteration(state);
}
BENCHMARK(BM_OpenSslSealAndOneAtomicWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveHistoryAtBudget)->Unit(benchmark::kMillisecond);

}  // namespace
