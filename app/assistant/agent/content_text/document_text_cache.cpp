#include "app/assistant/agent/content_text/document_text_cache.h"

#include "app/base/sha256.h"
#include "app/base/single_flight.h"
#include "app/documents/document_text.h"

#include <QCoroFuture>
#include <QHash>
#include <QList>
#include <QtConcurrent>

#include <exception>
#include <utility>

namespace zota {

namespace {
using Outcome = std::pair<QString, std::exception_ptr>;
}  // namespace

struct AssistantDocumentTextCache::State {
  Extractor extractor;
  // Least recently used first.
  QList<std::pair<QString, QString>> texts;
  qint64 characters = 0;
  QHash<QString, std::shared_ptr<SingleFlight<QString>>> inFlight;

  void store(const QString& key, const QString& text) {
    if (text.size() > kDocumentTextCacheCharacters) return;
    while (!texts.isEmpty() &&
           (texts.size() >= kDocumentTextCacheEntries || characters + text.size() > kDocumentTextCacheCharacters)) {
      characters -= texts.front().second.size();
      texts.removeFirst();
    }
    texts.append({key, text});
    characters += text.size();
  }
};

AssistantDocumentTextCache::AssistantDocumentTextCache(Extractor extractor) : state_(std::make_shared<State>()) {
  state_->extractor = extractor ? std::move(extractor) : Extractor([](const QString& fileName, const QByteArray& bytes) {
    return extractDocumentText(fileName, bytes);
  });
}

AssistantDocumentTextCache::~AssistantDocumentTextCache() = default;

qsizetype AssistantDocumentTextCache::cachedCount() const { return state_->texts.size(); }
qint64 AssistantDocumentTextCache::cachedCharacters() const { return state_->characters; }

QCoro::Task<QString> AssistantDocumentTextCache::cachedDocumentText(QString fileName, QByteArray bytes) {
  std::shared_ptr<State> state = state_;
  // Hashing 64 MiB takes a while: off the window's thread as well.
  QFuture<QString> hashing = QtConcurrent::run([bytes] { return sha256Hex(bytes); });
  const QString digest = co_await hashing;
  const QString key = documentExtension(fileName) + u':' + digest;
  for (qsizetype index = 0; index < state->texts.size(); ++index) {
    if (state->texts[index].first != key) continue;
    state->texts.move(index, state->texts.size() - 1);
    // A copy: co_return of an lvalue moves from it, which would empty the cached text.
    QString text = state->texts.back().second;
    co_return text;
  }
  std::shared_ptr<SingleFlight<QString>> flight = state->inFlight.value(key);
  if (!flight) {
    flight = std::make_shared<SingleFlight<QString>>();
    state->inFlight.insert(key, flight);
    QCoro::Task<QString> first = flight->run([state, key, fileName, bytes]() -> QCoro::Task<QString> {
      // The pool would wrap our own errors; carry them over as they are.
      QFuture<Outcome> extracting = QtConcurrent::run([extractor = state->extractor, fileName, bytes] {
        Outcome outcome;
        try {
          outcome.first = extractor(fileName, bytes);
        } catch (...) {
          outcome.second = std::current_exception();
        }
        return outcome;
      });
      const Outcome outcome = co_await extracting;
      state->inFlight.remove(key);
      if (outcome.second) std::rethrow_exception(outcome.second);
      state->store(key, outcome.first);
      co_return outcome.first;
    });
    QString text = co_await std::move(first);
    co_return text;
  }
  QCoro::Task<QString> joined = flight->run({});
  QString text = co_await std::move(joined);
  co_return text;
}

}  // namespace zota
