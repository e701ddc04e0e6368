/*
 * Fetches the layout that says which home cards are visible, and keeps the last accepted one in
 * the preferences. A fetch downloads and checks the document, then tries to store it; storing
 * refuses a version older than the highest one known. When the download fails or the store
 * refuses, the caller gets the stored layout, or the default one if nothing readable is stored.
 * The service may be destroyed during a wait, so its coroutines check for that before touching
 * members again.
 */
#include "app/core/home/home_cards_service.h"

#include <QPointer>

#include "app/base/base_url.h"
#include "app/base/build_settings.h"
#include "app/base/errors.h"
#include "app/base/preferences_store.h"
#include "app/net/json_document_fetch.h"

#include <algorithm>

namespace zota {

namespace {

const QString versionInvalid = QStringLiteral("首页卡片配置版本无效。");
const QString formatInvalid = QStringLiteral("首页卡片配置格式无效。");
const QString valueInvalid = QStringLiteral("首页卡片可见值无效。");
const QString unavailable = QStringLiteral("首页卡片配置暂不可用。");
const QString tooLarge = QStringLiteral("首页卡片配置超过大小限制。");
const QString writeFailed = QStringLiteral("首页卡片配置缓存写入失败。");

// Missing, empty, malformed and rejected text all give no value, so a damaged cache counts as no
// cache.
std::optional<HomeCardsLayout> parseStoredText(const std::optional<QString>& text) {
  if (!text || text->isEmpty()) return std::nullopt;
  try {
    const Json document = parseJson(text->toUtf8());
    if (!document.is_object()) return std::nullopt;
    return parseHomeCardsLayout(document);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

HomeCardsLayout defaultHomeCardsLayout() { return {}; }

// Strict about the schema and version but lenient about cards: version 3 with an empty "cards"
// object is valid and shows every card. Keys that match no known card are ignored.
HomeCardsLayout parseHomeCardsLayout(const Json& object) {
  const auto schema = object.find("schema_version");
  if (schema == object.end() || jsonWholeNumber(*schema) != 1) throw FormatError(versionInvalid);
  const auto version = object.find("version");
  // A missing version and one that isn't a whole number both become -1, so the single check below
  // rejects them along with negative ones; 0 is valid.
  const qint64 versionValue = version != object.end() ? jsonWholeNumber(*version).value_or(-1) : -1;
  const auto cards = object.find("cards");
  if (versionValue < 0 || cards == object.end() || !cards->is_object()) throw FormatError(formatInvalid);
  HomeCardsLayout layout;
  layout.version = versionValue;
  for (HomeServiceCard card : allEnumValues<HomeServiceCard>()) {
    const auto value = cards->find(homeServiceCardWireName(card).toStdString());
    if (value == cards->end() || value->is_null()) {
      layout.cards[card] = true;
      continue;
    }
    if (!value->is_boolean()) throw FormatError(valueInvalid);
    layout.cards[card] = value->get<bool>();
  }
  return layout;
}

// Writes a value for every card, including those absent from the layout, in the form
// parseHomeCardsLayout accepts.
Json homeCardsLayoutToJson(const HomeCardsLayout& layout) {
  Json cards = Json::object();
  for (HomeServiceCard card : allEnumValues<HomeServiceCard>())
    cards[homeServiceCardWireName(card).toStdString()] = isServiceCardVisible(layout, card);
  return Json{{"schema_version", 1}, {"version", layout.version}, {"cards", std::move(cards)}};
}

// A card without an entry is visible, which is why the empty default layout shows everything.
bool isServiceCardVisible(const HomeCardsLayout& layout, HomeServiceCard card) {
  const auto found = layout.cards.find(card);
  return found == layout.cards.end() || found->second;
}

HomeCardsService::HomeCardsService(PreferencesStore& preferences, Options options, QObject* parent)
    : QObject(parent),
      preferences_(preferences),
      client_(options.client ? std::move(options.client) : createHttpClient()),
      limits_(options.limits) {
  const QString base = options.backEndBaseUrl.isEmpty() ? buildSettingText(BuildSetting::syncServiceBaseUrl)
                                                        : options.backEndBaseUrl;
  try {
    layoutUrl_ = requireHttpsBaseUrl(base, buildSettingName(BuildSetting::syncServiceBaseUrl)) +
                 QStringLiteral("/v1/public/home-cards");
  } catch (const Error&) {
    // A bad base URL doesn't stop construction. The empty URL makes each download fail at once,
    // and fetchHomeCardsLayout then falls back to stored data.
    layoutUrl_.clear();
  }
}

std::optional<HomeCardsLayout> HomeCardsService::readStored() const {
  try {
    return parseStoredText(missingIfOtherType([this] { return preferences_.readText(homeCardsPreferenceKey); }));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

QCoro::Task<std::optional<HomeCardsLayout>> HomeCardsService::loadStoredHomeCardsLayout() {
  std::optional<HomeCardsLayout> stored = readStored();
  // Only ever raised, so reading an older stored layout can't lower the bar for later writes.
  if (stored && stored->version > highestVersion_) highestVersion_ = stored->version;
  co_return stored;
}

// Not a coroutine itself: the job lambda is built outside any coroutine frame.
QCoro::Task<bool> HomeCardsService::storeHomeCardsLayout(HomeCardsLayout layout) {
  return writes_.run([this, layout = std::move(layout)] { return runStore(layout); });
}

// Takes the layout by value so the coroutine owns its copy across the wait.
QCoro::Task<bool> HomeCardsService::runStore(HomeCardsLayout layout) {
  qint64 known = highestVersion_;
  if (const std::optional<HomeCardsLayout> stored = readStored()) known = std::max(known, stored->version);
  // The bar is the higher of the remembered and stored versions. With 5 remembered and 7 stored,
  // version 6 is refused, while 7 equals the bar and is written again.
  if (layout.version < known) co_return false;
  const QString text = QString::fromUtf8(toJsonBytes(homeCardsLayoutToJson(layout)));
  QPointer<HomeCardsService> self(this);
  // Carries the failure out of the handler, so the check that the service still exists comes
  // before the throw.
  bool written = true;
  try {
    co_await preferences_.setText(homeCardsPreferenceKey, text);
  } catch (const PreferencesError&) {
    written = false;
  }
  if (!self) co_return written;
  if (!written) throw FormatError(writeFailed);
  // Compared again because the remembered version may have risen during the write.
  highestVersion_ = std::max(highestVersion_, layout.version);
  co_return true;
}

// Touches no member after its wait, so it can finish even if the service has gone.
QCoro::Task<HomeCardsLayout> HomeCardsService::fetchLayoutFromBackEnd() {
  if (layoutUrl_.isEmpty()) throw FormatError(unavailable);
  JsonDocumentTexts texts{unavailable, tooLarge, formatInvalid};
  Json document = co_await fetchJsonObjectDocument(*client_, QUrl(layoutUrl_), limits_, texts);
  HomeCardsLayout layout = parseHomeCardsLayout(document);
  co_return layout;
}

QCoro::Task<HomeCardsLayout> HomeCardsService::fetchHomeCardsLayout() {
  // A service replaced or disposed while its fetch is in flight must not touch its stores when the answer comes.
  QPointer<HomeCardsService> self(this);
  std::optional<HomeCardsLayout> fetched;
  try {
    fetched = co_await fetchLayoutFromBackEnd();
  } catch (const std::exception&) {
    fetched.reset();
  }
  if (!self) co_return fetched.value_or(defaultHomeCardsLayout());
  if (!fetched) {
    std::optional<HomeCardsLayout> stored = co_await loadStoredHomeCardsLayout();
    co_return stored.value_or(defaultHomeCardsLayout());
  }
  const HomeCardsLayout layout = *fetched;
  // Has three outcomes: true for stored, false for refused as too old, and empty when the write
  // threw.
  std::optional<bool> written;
  try {
    written = co_await storeHomeCardsLayout(layout);
  } catch (const std::exception&) {
    written.reset();
  }
  if (!self) co_return layout;
  // Only a refusal replaces the fetched layout: if version 4 arrives while 6 is stored, the caller
  // gets 6. After a failed write the fetched layout is still returned, just not kept.
  if (written && !*written) {
    std::optional<HomeCardsLayout> stored = co_await loadStoredHomeCardsLayout();
    co_return stored.value_or(defaultHomeCardsLayout());
  }
  co_return layout;
}

}  // namespace zota

#include "moc_home_cards_service.cpp"
