// HomeCardsService: which service tiles the home screen shows, as the back end publishes it.
//
// The back end answers GET "/v1/public/home-cards" with a small versioned layout document. The service
// keeps the newest layout it has seen under "home.card_visibility.v1" in the preferences (the app's only
// record of tile visibility) and falls back to that copy, or to a layout that shows every tile, whenever the
// back end cannot be reached or answers with anything unexpected: fetchHomeCardsLayout never fails.
//
// Versions only move forward: a store of a layout older than the highest version this service has stored
// or read, or than the stored copy, is refused; an equal version is written again. Stores run one after
// another on one chain, and each one reads the stored version again, so fetches answered in any order leave
// the newest layout stored. Fetches are not coalesced.
//
// Owned by the root state, which closes the client when it is disposed. UI thread only.
#pragma once

#include "app/base/json_helpers.h"
#include "app/base/serial_chain.h"
#include "app/net/http_client.h"
#include "app/ui/text/app_enumerations.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <map>
#include <memory>
#include <optional>

namespace zota {

class PreferencesStore;

inline const QString homeCardsPreferenceKey = QStringLiteral("home.card_visibility.v1");

struct HomeCardsLayout {
  qint64 version = 0;
  std::map<HomeServiceCard, bool> cards;  // true: visible; a card without a value is visible
  bool operator==(const HomeCardsLayout&) const = default;
};

// Version 0 with no values: every tile shows.
HomeCardsLayout defaultHomeCardsLayout();
// Raises FormatError with the reason's own text ("首页卡片配置版本无效。" and so on); the result holds all
// fourteen cards.
HomeCardsLayout parseHomeCardsLayout(const Json& object);
// "schema_version" 1, "version" and "cards" with all fourteen cards by wire name, in enumeration order.
Json homeCardsLayoutToJson(const HomeCardsLayout& layout);
bool isServiceCardVisible(const HomeCardsLayout& layout, HomeServiceCard card);

class HomeCardsService : public QObject {
  Q_OBJECT

 public:
  static constexpr qint64 documentLimit = 32768;

  struct Options {
    QString backEndBaseUrl;              // checked with requireHttpsBaseUrl; default SYNC_SERVICE_BASE_URL
    std::shared_ptr<HttpClient> client;  // default: createHttpClient()
    // Head and chunk waits of 8 s and the 32768-byte body limit.
    HttpLimits limits{std::chrono::seconds(8), std::chrono::seconds(8), std::nullopt, documentLimit};
  };

  // An invalid base URL setting leaves the service working offline: every fetch falls back.
  HomeCardsService(PreferencesStore& preferences, Options options, QObject* parent = nullptr);

  // The fetched layout once stored (or when the preferences refuse the write); otherwise the stored or the
  // default layout. Never fails.
  QCoro::Task<HomeCardsLayout> fetchHomeCardsLayout();
  // None when nothing usable is stored. Never fails.
  QCoro::Task<std::optional<HomeCardsLayout>> loadStoredHomeCardsLayout();
  // True when written, false when refused as older; raises FormatError "首页卡片配置缓存写入失败。" when the
  // preferences refuse the write.
  QCoro::Task<bool> storeHomeCardsLayout(HomeCardsLayout layout);

  // The highest version stored or read so far; -1 at creation.
  qint64 highestVersion() const { return highestVersion_; }
  // Empty when the base URL setting is invalid.
  QString layoutUrl() const { return layoutUrl_; }
  HttpClient& client() const { return *client_; }
  void closeClient() { client_->close(); }

 private:
  QCoro::Task<HomeCardsLayout> fetchLayoutFromBackEnd();
  QCoro::Task<bool> runStore(HomeCardsLayout layout);
  std::optional<HomeCardsLayout> readStored() const;

  PreferencesStore& preferences_;
  QString layoutUrl_;
  std::shared_ptr<HttpClient> client_;
  HttpLimits limits_;
  SerialChain writes_;
  qint64 highestVersion_ = -1;
};

}  // namespace zota
