// AssistantHistoryStore: the assistant conversations of one account on this device, sealed with
// AES-256-GCM under the history data key ("zota.ai-assistant-history.key.v1") in the preferences.
//
// The value under historyKey(account) is the standard base64 of a sealed record (nonce | cipher text |
// tag) of the UTF-8 JSON array of conversation records, with the UTF-8 of the key's own name as associated
// data, so a value copied under another account's key does not open. A plain JSON history of earlier
// versions under legacyHistoryKey(account) is sealed unchanged under the current key and then removed.
//
// Keeping a history that cannot be read just now: a stored value (or a legacy value to migrate) that
// cannot be opened because the key or the preferences are unavailable (a locked keyring) fails the load
// with "无法读取加密的Kiwo本地历史。", and saveHistory refuses ("无法保存加密的Kiwo本地历史。") for an
// account whose stored value this process has neither opened nor found absent, so the next save never
// replaces a history nobody has seen. A value that fails to open or decode with the key in hand (another
// key, changed bytes, another account's value) reads as empty; the next save replaces it. A load or save
// that finds the store destroyed after a wait (the owner's teardown) touches nothing more and fails with
// StateError. UI thread only.
#pragma once

#include "app/assistant/service/assistant_conversation.h"
#include "app/base/errors.h"
#include "app/base/lifetime_token.h"

#include <QCoroTask>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>

namespace zota {

class AccountRecordStore;
class AssistantServiceClient;
class DataKey;
class DataKeyStore;
class PreferencesStore;

// A failure of the assistant's local stores; the text is the user's.
class AssistantLocalStoreException : public Error {
 public:
  using Error::Error;
};

inline constexpr char16_t kHistorySaveFailedText[] = u"无法保存加密的Kiwo本地历史。";
inline constexpr char16_t kHistoryCleanupFailedText[] = u"无法清理未加密的Kiwo本地历史。";
inline constexpr char16_t kHistoryUnreadableText[] = u"无法读取加密的Kiwo本地历史。";

class AssistantHistoryStore {
 public:
  using KeyProvider = std::function<QCoro::Task<DataKey>()>;

  AssistantHistoryStore(PreferencesStore& preferences, KeyProvider key, AccountRecordStore& records,
                        AssistantServiceClient* client);
  // The history data key through the data key store.
  static KeyProvider historyKeyProvider(DataKeyStore& keys);

  // Newest update first, at most 36.
  QCoro::Task<QList<AssistantConversation>> loadHistory(QString account);
  // Writes the list prepared for storage; removes a legacy value afterwards.
  QCoro::Task<void> saveHistory(QString account, QList<AssistantConversation> conversations);
  // The deleted-conversation record through the client's state (see assistant_sync_requests.h).
  QCoro::Task<QSet<QString>> loadHistoryDeletions(QString account);
  QCoro::Task<void> saveHistoryDeletions(QString account, QSet<QString> ids);

  // Whether this process has opened the account's stored value or found none.
  bool mayReplaceStoredHistory(const QString& account) const;

  // Test seam: runs after a migration sealed the legacy text, before the legacy value is removed.
  void setBeforeLegacyRemovalForTesting(std::function<void()> hook) { beforeLegacyRemoval_ = std::move(hook); }

 private:
  QCoro::Task<void> sealAndStore(QString account, QByteArray json);

  PreferencesStore& preferences_;
  KeyProvider key_;
  AccountRecordStore& records_;
  AssistantServiceClient* client_;
  QSet<QString> readable_;
  std::function<void()> beforeLegacyRemoval_;
  // Its loads and saves check it after each wait.
  LifetimeToken lifetime_{QStringLiteral("Assistant history store")};
};

// Reads a stored list: a JSON array whose object elements are read as conversation records (unreadable
// ones left out), newest update first, at most 36; anything else gives an empty list.
QList<AssistantConversation> readStoredConversationList(QByteArrayView json);

}  // namespace zota
