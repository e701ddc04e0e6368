// AssistantDocumentTextCache: the texts of documents the assistant's tools have read, so one file's bytes
// are extracted once while cached. Entries are keyed by the file's extension and the SHA-256 of its bytes;
// at most 4 texts and 2,097,152 characters are kept, least recently used out first, and a longer text is
// returned without being kept. Concurrent requests for the same bytes share one extraction, which runs (with
// the digest) on a pool thread; its failure reaches every caller sharing it and is not kept.
// UI thread only; a request outlives the cache safely.
#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>

namespace zota {

inline constexpr qsizetype kDocumentTextCacheEntries = 4;
inline constexpr qint64 kDocumentTextCacheCharacters = 2'097'152;

class AssistantDocumentTextCache {
 public:
  // The extractor runs on a pool thread; extractDocumentText unless a test gives another.
  using Extractor = std::function<QString(const QString& fileName, const QByteArray& bytes)>;

  explicit AssistantDocumentTextCache(Extractor extractor = {});
  ~AssistantDocumentTextCache();
  AssistantDocumentTextCache(const AssistantDocumentTextCache&) = delete;
  AssistantDocumentTextCache& operator=(const AssistantDocumentTextCache&) = delete;

  // The whole text of the file; the extractor's FormatError on failure.
  QCoro::Task<QString> cachedDocumentText(QString fileName, QByteArray bytes);

  qsizetype cachedCount() const;
  qint64 cachedCharacters() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace zota
