#include "app/assistant/service/assistant_history_store.h"

#include "app/assistant/service/assistant_json_fields.h"
#include "app/assistant/service/assistant_sync_forms.h"
#include "app/assistant/service/assistant_sync_requests.h"
#include "app/assistant/service/conversation_storage.h"
#include "app/base/account_id.h"
#include "app/base/json_helpers.h"
#include "app/base/preferences_store.h"
#include "app/base/sealed_record.h"
#include "app/base/utf8.h"
#include "app/settings/data_key_store.h"

#include <algorithm>

namespace zota {

namespace {

// The key or the preferences cannot be reached now: what is stored must stay as it is.
class HistoryUnavailable : public std::exception {};

std::optional<QString> readStoredText(const PreferencesStore& preferences, const QString& key) {
  try {
    return preferences.readText(key);
  } catch (const PreferenceTypeError&) {
    // A value of another type is no history of ours: it reads as empty and the next save replaces it.
    return QString();
  } catch (const PreferencesError&) {
    throw HistoryUnavailable();
  }
}

QByteArray listJson(const QList<AssistantConversation>& conversations) {
  Json list = Json::array();
  for (const AssistantConversation& conversation : conversations) list.push_back(conversationToJson(conversation));
  return toJsonBytes(list);
}

}  // namespace

QList<AssistantConversation> readStoredConversationList(QByteArrayView json) {
  QList<AssistantConversation> conversations;
  try {
    const Json list = parseJson(json);
    if (!list.is_array()) return {};
    for (const Json& element : list) {
      if (!element.is_object()) continue;
      try {
        conversations.append(conversationFromJson(element));
      } catch (const FormatError&) {
      } catch (const AssistantTypeError&) {
      }
    }
  } catch (const FormatError&) {
    return {};
  }
  std::stable_sort(conversations.begin(), conversations.end(),
                   [](const AssistantConversation& a, const AssistantConversation& b) { return a.updatedAt > b.updatedAt; });
  if (conversations.size() > kHistoryConversationsKept) conversations.resize(kHistoryConversationsKept);
  return conversations;
}

AssistantHistoryStore::AssistantHistoryStore(PreferencesStore& preferences, KeyProvider key, AccountRecordStore& records,
                                             AssistantServiceClient* client)
    : preferences_(preferences), key_(std::move(key)), records_(records), client_(client) {}

AssistantHistoryStore::KeyProvider AssistantHistoryStore::historyKeyProvider(DataKeyStore& keys) {
  DataKeyStore* store = &keys;
  return [store] {
    return store->loadDataKey(QString::fromLatin1(kHistorySealingKeyName), QString::fromLatin1(kInvalidHistoryKeyMessage));
  };
}

bool AssistantHistoryStore::mayReplaceStoredHistory(const QString& account) const {
  return readable_.contains(normalizeAccountId(account));
}

QCoro::Task<QList<AssistantConversation>> AssistantHistoryStore::loadHistory(QString account) {
  const LifetimeToken::Watch alive = lifetime_.watch();
  const QString accountKey = normalizeAccountId(account);
  const QString current = historyKey(account);
  try {
    const std::optional<QString> stored = readStoredText(preferences_, current);
    if (stored) {
      std::optional<DataKey> key;
      try {
        QCoro::Task<DataKey> loading = key_();
        key.emplace(co_await std::move(loading));
      } catch (const FormatError&) {
        // A stored key of the wrong length: nothing opens with it, and no save can succeed either.
      } catch (...) {
        throw HistoryUnavailable();
      }
      alive.ensure();
      readable_.insert(accountKey);
      if (!key) co_return QList<AssistantConversation>();
      try {
        const QByteArray sealed =
            QByteArray::fromBase64(stored->toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
        if (sealed.isEmpty() && !stored->isEmpty()) co_return QList<AssistantConversation>();
        const QByteArray plain = openRecord(sealed, encodeUtf8(current), *key);
        if (!tryDecodeUtf8(plain)) co_return QList<AssistantConversation>();
        co_return readStoredConversationList(plain);
      } catch (const Error&) {
        co_return QList<AssistantConversation>();
      }
    }

    const QString legacyKey = legacyHistoryKey(account);
    const std::optional<QString> legacy = readStoredText(preferences_, legacyKey);
    if (!legacy || legacy->isEmpty()) {
      readable_.insert(accountKey);
      co_return QList<AssistantConversation>();
    }
    const QByteArray legacyBytes = encodeUtf8(*legacy);
    QList<AssistantConversation> migrated = readStoredConversationList(legacyBytes);
    if (migrated.isEmpty()) {
      bool emptyArray = false;
      try {
        const Json value = parseJson(legacyBytes);
        emptyArray = value.is_array() && value.empty();
      } catch (const FormatError&) {
      }
      if (!emptyArray) {
        // Unreadable legacy text stays where it is; the next save removes it.
        readable_.insert(accountKey);
        co_return QList<AssistantConversation>();
      }
    }
    try {
      QCoro::Task<void> sealing = sealAndStore(account, legacyBytes);
      co_await std::move(sealing);
    } catch (const AssistantLocalStoreException&) {
      // The key or the preferences refused: the legacy value is the only copy and must survive.
      throw HistoryUnavailable();
    }
    alive.ensure();
    readable_.insert(accountKey);
    if (beforeLegacyRemoval_) beforeLegacyRemoval_();
    try {
      QCoro::Task<void> removing = preferences_.remove(legacyKey);
      co_await std::move(removing);
    } catch (const PreferencesError&) {
      // The sealed copy exists; the next save tries the removal again.
    }
    co_return QList<AssistantConversation>(migrated);
  } catch (const HistoryUnavailable&) {
    throw AssistantLocalStoreException(QString::fromUtf16(kHistoryUnreadableText));
  }
}

QCoro::Task<void> AssistantHistoryStore::sealAndStore(QString account, QByteArray json) {
  const LifetimeToken::Watch alive = lifetime_.watch();
  const QString current = historyKey(account);
  std::optional<DataKey> key;
  try {
    QCoro::Task<DataKey> loading = key_();
    key.emplace(co_await std::move(loading));
  } catch (...) {
    throw AssistantLocalStoreException(QString::fromUtf16(kHistorySaveFailedText));
  }
  alive.ensure();
  QString text;
  try {
    text = QString::fromLatin1(sealRecord(json, encodeUtf8(current), *key).toBase64());
  } catch (...) {
    throw AssistantLocalStoreException(QString::fromUtf16(kHistorySaveFailedText));
  }
  try {
    QCoro::Task<void> storing = preferences_.setText(current, text);
    co_await std::move(storing);
  } catch (...) {
    throw AssistantLocalStoreException(QString::fromUtf16(kHistorySaveFailedText));
  }
}

QCoro::Task<void> AssistantHistoryStore::saveHistory(QString account, QList<AssistantConversation> conversations) {
  if (!mayReplaceStoredHistory(account)) throw AssistantLocalStoreException(QString::fromUtf16(kHistorySaveFailedText));
  const LifetimeToken::Watch alive = lifetime_.watch();
  const QByteArray json = listJson(prepareConversationsForStorage(conversations));
  QCoro::Task<void> sealing = sealAndStore(account, json);
  co_await std::move(sealing);
  alive.ensure();
  const QString legacyKey = legacyHistoryKey(account);
  bool legacyExists = true;
  try {
    legacyExists = preferences_.contains(legacyKey);
  } catch (const PreferencesError&) {
  }
  if (!legacyExists) co_return;
  try {
    QCoro::Task<void> removing = preferences_.remove(legacyKey);
    co_await std::move(removing);
  } catch (...) {
    throw AssistantLocalStoreException(QString::fromUtf16(kHistoryCleanupFailedText));
  }
}

QCoro::Task<QSet<QString>> AssistantHistoryStore::loadHistoryDeletions(QString account) {
  QCoro::Task<QSet<QString>> loading = zota::loadHistoryDeletions(*client_, records_, account);
  QSet<QString> ids = co_await std::move(loading);
  co_return QSet<QString>(ids);
}

QCoro::Task<void> AssistantHistoryStore::saveHistoryDeletions(QString account, QSet<QString> ids) {
  QCoro::Task<void> saving = zota::saveHistoryDeletions(*client_, records_, account, std::move(ids));
  co_await std::move(saving);
}

}  // namespace zota
