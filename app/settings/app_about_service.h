// AppAboutService: the about configuration (developer contacts) that the back end publishes for the about
// card, and its stored copy.
//
// GET "/v1/public/app-about" answers a small versioned document. Its contacts are either all valid or the
// whole document is refused: one bad contact refuses every contact of that version. refreshAppAbout never
// fails and never takes a version lower than the one shown; the stored copy (under appAboutCacheKey, the
// key "app.about.v1." followed by the base URL) lets the card show the last known contacts at once and
// offline. A stored copy that is damaged or larger than the document limit reads as empty.
//
// The card owns the service; its client is closed when the card goes. UI thread only.
#pragma once

#include "app/base/json_helpers.h"
#include "app/net/http_client.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>
#include <vector>

namespace zota {

class PreferencesStore;

enum class AppAboutContactKind { website, email, text };
// "website", "email", "text": the wire form.
QString appAboutContactKindName(AppAboutContactKind kind);

struct AppAboutContact {
  QString label;  // kept as written, untrimmed
  AppAboutContactKind kind = AppAboutContactKind::text;
  QString value;
  bool operator==(const AppAboutContact&) const = default;
};

struct AppAboutConfig {
  qint64 version = 0;
  std::vector<AppAboutContact> contacts;  // at most 12
  bool operator==(const AppAboutConfig&) const = default;
};

inline constexpr qint64 appAboutDocumentLimit = 32768;
inline constexpr int appAboutMaximumContacts = 12;

// Raise FormatError: "Invalid about configuration", or the contact's own "Invalid developer contact",
// "Invalid contact website", "Invalid contact email".
AppAboutConfig parseAppAboutConfig(const Json& object);
AppAboutContact parseAppAboutContact(const Json& object);
Json appAboutToJson(const AppAboutConfig& config);
// The website itself, "mailto:" + the address, none for a text.
std::optional<QUrl> contactLaunchUri(const AppAboutContact& contact);

class AppAboutService {
 public:
  struct Options {
    QString backEndBaseUrl;              // checked with requireHttpsBaseUrl; default SYNC_SERVICE_BASE_URL
    std::shared_ptr<HttpClient> client;  // default: createHttpClient()
    // 8 s between chunks and for the whole fetch; the document limit.
    HttpLimits limits{std::nullopt, std::chrono::seconds(8), std::chrono::seconds(8), appAboutDocumentLimit};
  };

  AppAboutService(PreferencesStore& preferences, Options options);

  // Raises FormatError ("About configuration unavailable", "About configuration too large", "Invalid JSON"
  // or a parse error) or HttpError (time-outs, network).
  QCoro::Task<AppAboutConfig> fetchAppAbout();
  // The fetched configuration, stored, unless its version is lower than `current`'s; `current` on any
  // failure. Never fails.
  QCoro::Task<AppAboutConfig> refreshAppAbout(AppAboutConfig current);
  // The empty configuration when nothing usable is stored.
  AppAboutConfig loadCachedAppAbout() const;

  // "app.about.v1." + the base URL; empty when the base URL setting is invalid (then nothing is fetched,
  // stored or read).
  QString appAboutCacheKey() const { return cacheKey_; }
  HttpClient& client() const { return *client_; }
  void closeClient() { client_->close(); }

 private:
  PreferencesStore& preferences_;
  QString baseUrl_;
  QString cacheKey_;
  std::shared_ptr<HttpClient> client_;
  HttpLimits limits_;
};

}  // namespace zota
