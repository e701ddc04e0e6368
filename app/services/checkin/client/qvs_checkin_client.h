// QvsCheckinClient: the only client of the QVS activity check-in system, one per school session.
//
// It logs in with the school user id and password the caller passes (it never stores them), keeps the QVS
// token in memory, runs every request — logins included — one at a time on one request chain, and keeps a
// short-lived cache per list: a page younger than 2 minutes is reused without a request, one younger than
// 30 minutes can still be shown while a load runs, and at most 24 pages per list are kept. Callers asking
// for a page whose request is running share that request, even when they force a reload.
//
// The generation counts up at every clearCheckinCaches; with the closed flag it is the only guard against
// stale results: a request queued or running under an older generation ends with sessionChanged and
// stores nothing. Every failure is a QvsCheckinException. Neither the password nor the token is logged.
// UI thread only.
#pragma once

#include "app/base/clock.h"
#include "app/base/instant.h"
#include "app/base/json_helpers.h"
#include "app/base/serial_chain.h"
#include "app/base/single_flight.h"
#include "app/services/checkin/client/qvs_checkin_exception.h"
#include "app/services/checkin/client/qvs_reply_decoding.h"

#include <QCoroTask>
#include <QList>
#include <QPair>
#include <QSslConfiguration>
#include <QStringList>
#include <QString>

#include <chrono>
#include <list>
#include <map>
#include <memory>
#include <optional>

namespace zota {

class HttpClient;

template <typename T>
struct QvsPage {
  QList<T> items;  // at most 30
  int page = 1;    // 1 to 10000
  bool hasMore = false;
  bool hasUnconfirmedStatus = false;  // record pages only
};

// Pages of one list by key, in storing order, with the requests running per key.
template <typename T>
class QvsKeyedCache {
 public:
  static constexpr int kMaxEntries = 24;

  struct Entry {
    QString key;
    Instant fetchedAt;
    QvsPage<T> page;
  };

  // Removes the key, appends it, then drops the oldest entries beyond 24.
  void store(const QString& key, Instant fetchedAt, QvsPage<T> page) {
    remove(key);
    entries_.push_back(Entry{key, fetchedAt, std::move(page)});
    while (int(entries_.size()) > kMaxEntries) entries_.pop_front();
  }
  Entry* find(const QString& key) {
    for (auto& entry : entries_) {
      if (entry.key == key) return &entry;
    }
    return nullptr;
  }
  void remove(const QString& key) { entries_.remove_if([&](const Entry& entry) { return entry.key == key; }); }
  QStringList keys() const {
    QStringList out;
    for (const auto& entry : entries_) out.append(entry.key);
    return out;
  }
  void clear() {
    entries_.clear();
    inFlight_.clear();
  }

  std::map<QString, std::shared_ptr<SingleFlight<QvsPage<T>>>>& inFlight() { return inFlight_; }

 private:
  std::list<Entry> entries_;
  std::map<QString, std::shared_ptr<SingleFlight<QvsPage<T>>>> inFlight_;
};

class QvsCheckinClient {
 public:
  static constexpr std::chrono::minutes kFreshAge{2};
  static constexpr std::chrono::minutes kShownAge{30};

  struct Options {
    QString baseUrl;                       // the https base URL of QVS
    std::optional<QSslConfiguration> tls;  // tests: the test CA
    Clock* clock = nullptr;                // null: systemClock()
    Sleeper* sleeper = nullptr;            // null: systemSleeper(); the pause before the one retry
  };

  explicit QvsCheckinClient(Options options);
  // Disposes: requests still queued or running end with sessionChanged.
  ~QvsCheckinClient();
  QvsCheckinClient(const QvsCheckinClient&) = delete;
  QvsCheckinClient& operator=(const QvsCheckinClient&) = delete;

  // A page of the user's projects, cached under its page number ("1"). A page outside 1 to 10000 raises
  // RangeError "page".
  QCoro::Task<QvsPage<QvsCheckinProject>> fetchProjectsPage(QString userId, QString password, int page, bool force);
  // A page of the user's settled records of one project, cached under "<project id>:<page>". A project id
  // that is no QVS identifier fails with invalidData.
  QCoro::Task<QvsPage<QvsCheckinRecord>> fetchRecordsPage(QString userId, QString password, QString projectId, int page,
                                                          bool force);

  // The cached page or none: an entry of 30 minutes or more is removed; with requireFresh one of 2 minutes
  // or more gives none and stays.
  template <typename T>
  static std::optional<QvsPage<T>> readCachedResponse(QvsKeyedCache<T>& cache, const QString& key, Instant now,
                                                      bool requireFresh);
  std::optional<QvsPage<QvsCheckinProject>> cachedProjectsPage(const QString& key, bool requireFresh = false);
  std::optional<QvsPage<QvsCheckinRecord>> cachedRecordsPage(const QString& key, bool requireFresh = false);
  static QString recordsKey(const QString& projectId, int page) { return projectId + u':' + QString::number(page); }

  // Generation + 1, both caches emptied, a fresh request chain, account and token dropped.
  void clearCheckinCaches();
  // Closed, caches cleared, HTTP client closed; every later call fails with sessionChanged.
  void disposeQvsCheckinClient();

  bool isClosed() const;
  int generation() const;
  QString account() const;
  QStringList cachedProjectKeys() const;
  QStringList cachedRecordKeys() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

template <typename T>
std::optional<QvsPage<T>> QvsCheckinClient::readCachedResponse(QvsKeyedCache<T>& cache, const QString& key, Instant now,
                                                               bool requireFresh) {
  auto* entry = cache.find(key);
  if (!entry) return std::nullopt;
  const auto age = now - entry->fetchedAt;
  if (age >= kShownAge) {
    cache.remove(key);
    return std::nullopt;
  }
  if (requireFresh && age >= kFreshAge) return std::nullopt;
  return entry->page;
}

}  // namespace zota
