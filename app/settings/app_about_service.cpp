/*
 * Turns the published about document into a checked configuration, keeps a copy in the preferences
 * and decides which of the two is current. Fetched and stored text go through the same parser, so
 * a damaged stored copy is refused just like a bad response. A refresh fetches, compares versions,
 * stores the accepted result and returns it; a failed fetch yields the configuration passed in. An
 * unusable base URL leaves both the URL and the cache key empty, which the fetch and the cache
 * read test for.
 */
#include "app/settings/app_about_service.h"

#include "app/base/base_url.h"
#include "app/base/build_settings.h"
#include "app/base/errors.h"
#include "app/base/preferences_store.h"
#include "app/net/json_document_fetch.h"

#include <QRegularExpression>

namespace zota {

namespace {

const QString invalidConfig = QStringLiteral("Invalid about configuration");
const QString invalidContact = QStringLiteral("Invalid developer contact");
const QString invalidWebsite = QStringLiteral("Invalid contact website");
const QString invalidEmail = QStringLiteral("Invalid contact email");

constexpr int maximumLabelLength = 80;
constexpr int maximumValueLength = 500;

std::optional<AppAboutContactKind> kindNamed(const std::string& name) {
  if (name == "website") return AppAboutContactKind::website;
  if (name == "email") return AppAboutContactKind::email;
  if (name == "text") return AppAboutContactKind::text;
  return std::nullopt;
}

// A missing member, a member of another type and a string that cannot be converted all come back
// as no value, so the caller has one case to reject.
std::optional<QString> textMember(const Json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  try {
    return qStringOf(found->get<std::string>());
  } catch (const FormatError&) {
    return std::nullopt;
  }
}

// Tabs and line breaks count as control characters too, so a label or value containing either is
// refused.
bool hasControlCharacter(const QString& text) {
  static const QRegularExpression control(QStringLiteral("[\\x00-\\x1f\\x7f]"));
  return control.match(text).hasMatch();
}

bool isWebsite(const QString& value) {
  const QUrl url(value, QUrl::StrictMode);
  return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty() &&
         url.userInfo().isEmpty() && url.port(443) == 443;
}

bool isEmailAddress(const QString& value) {
  static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
      QStringLiteral("^[A-Za-z0-9.!#$%&'*+/=^_`{|}~-]+@[A-Za-z0-9](?:[A-Za-z0-9.-]*[A-Za-z0-9])?\\.[A-Za-z]{2,}$")));
  return pattern.match(value).hasMatch();
}

}  // namespace

// Must stay the inverse of kindNamed, because stored documents are written with these names and
// read back through it.
QString appAboutContactKindName(AppAboutContactKind kind) {
  switch (kind) {
    case AppAboutContactKind::website: return QStringLiteral("website");
    case AppAboutContactKind::email: return QStringLiteral("email");
    case AppAboutContactKind::text: return QStringLiteral("text");
  }
  return {};
}

// Blankness is judged on trimmed text, but the label and value are kept as they came. Lengths
// count UTF-16 units, so a character outside the basic plane uses two of the 80 allowed for a
// label.
AppAboutContact parseAppAboutContact(const Json& object) {
  if (!object.is_object()) throw FormatError(invalidContact);
  const std::optional<QString> label = textMember(object, "label");
  const std::optional<QString> value = textMember(object, "value");
  const auto kindValue = object.find("kind");
  const std::optional<AppAboutContactKind> named =
      kindValue != object.end() && kindValue->is_string() ? kindNamed(kindValue->get<std::string>()) : std::nullopt;
  if (!label || !value || !named || label->trimmed().isEmpty() || value->trimmed().isEmpty() ||
      label->size() > maximumLabelLength || value->size() > maximumValueLength || hasControlCharacter(*label) ||
      hasControlCharacter(*value))
    throw FormatError(invalidContact);
  // The check above has already refused a missing kind, so the fallback is not used.
  const AppAboutContactKind kind = named.value_or(AppAboutContactKind::text);
  if (kind == AppAboutContactKind::website && !isWebsite(*value)) throw FormatError(invalidWebsite);
  if (kind == AppAboutContactKind::email && !isEmailAddress(*value)) throw FormatError(invalidEmail);
  return AppAboutContact{*label, kind, *value};
}

AppAboutConfig parseAppAboutConfig(const Json& object) {
  const auto schema = object.find("schema_version");
  const auto version = object.find("version");
  const auto contacts = object.find("contacts");
  // -1 stands for a missing version or one that is not a whole number, so the single test for
  // negative values below covers these cases too.
  const qint64 versionValue = version != object.end() ? jsonWholeNumber(*version).value_or(-1) : -1;
  if (schema == object.end() || jsonWholeNumber(*schema) != 1 || versionValue < 0 || contacts == object.end() ||
      !contacts->is_array() || contacts->size() > appAboutMaximumContacts)
    throw FormatError(invalidConfig);
  AppAboutConfig config;
  config.version = versionValue;
  // One bad contact raises and discards the whole document; no partial list is returned.
  for (const Json& item : *contacts) {
    if (!item.is_object()) throw FormatError(invalidConfig);
    config.contacts.push_back(parseAppAboutContact(item));
  }
  return config;
}

Json appAboutToJson(const AppAboutConfig& config) {
  Json contacts = Json::array();
  for (const AppAboutContact& contact : config.contacts)
    contacts.push_back(Json{{"label", utf8Of(contact.label)},
                            {"kind", utf8Of(appAboutContactKindName(contact.kind))},
                            {"value", utf8Of(contact.value)}});
  return Json{{"schema_version", 1}, {"version", config.version}, {"contacts", std::move(contacts)}};
}

// A text contact has no link, which is what sends a tap on it to the clipboard. An email becomes
// mailto: followed by the address.
std::optional<QUrl> contactLaunchUri(const AppAboutContact& contact) {
  switch (contact.kind) {
    case AppAboutContactKind::website: return QUrl(contact.value, QUrl::StrictMode);
    case AppAboutContactKind::email: {
      QUrl mail;
      mail.setScheme(QStringLiteral("mailto"));
      mail.setPath(contact.value);
      return mail;
    }
    case AppAboutContactKind::text: return std::nullopt;
  }
  return std::nullopt;
}

AppAboutService::AppAboutService(PreferencesStore& preferences, Options options)
    : preferences_(preferences),
      client_(options.client ? std::move(options.client) : createHttpClient()),
      limits_(options.limits) {
  const QString base = options.backEndBaseUrl.isEmpty() ? buildSettingText(BuildSetting::syncServiceBaseUrl)
                                                        : options.backEndBaseUrl;
  try {
    // The base URL is part of the cache key, so copies from different back ends stay apart. A
    // refused URL does not stop construction; it clears both fields instead.
    baseUrl_ = requireHttpsBaseUrl(base, buildSettingName(BuildSetting::syncServiceBaseUrl));
    cacheKey_ = QStringLiteral("app.about.v1.") + baseUrl_;
  } catch (const Error&) {
    baseUrl_.clear();
    cacheKey_.clear();
  }
}

QCoro::Task<AppAboutConfig> AppAboutService::fetchAppAbout() {
  if (baseUrl_.isEmpty()) throw FormatError(QStringLiteral("About configuration unavailable"));
  JsonDocumentTexts texts{QStringLiteral("About configuration unavailable"),
                          QStringLiteral("About configuration too large"), invalidConfig, true};
  Json document =
      co_await fetchJsonObjectDocument(*client_, QUrl(baseUrl_ + QStringLiteral("/v1/public/app-about")), limits_, texts);
  AppAboutConfig config = parseAppAboutConfig(document);
  co_return config;
}

// The configuration is taken by value so that it survives the awaits and can still be returned
// after a failure.
QCoro::Task<AppAboutConfig> AppAboutService::refreshAppAbout(AppAboutConfig current) {
  std::optional<AppAboutConfig> fetched;
  try {
    fetched = co_await fetchAppAbout();
  } catch (const std::exception&) {
    fetched.reset();
  }
  // Only a lower version is refused. With version 4 shown, a fetched 3 is dropped, while another 4
  // is accepted and stored again.
  if (!fetched || fetched->version < current.version) co_return current;
  const QString text = QString::fromUtf8(toJsonBytes(appAboutToJson(*fetched)));
  try {
    co_await preferences_.setText(cacheKey_, text);
  } catch (const std::exception&) {
    // The fetched contacts are shown all the same; the next start shows the older stored copy.
  }
  AppAboutConfig result = *fetched;
  co_return result;
}

// Nothing stored, a value of another type, oversized text and a parse error all give a default
// configuration, so startup goes on without contacts.
AppAboutConfig AppAboutService::loadCachedAppAbout() const {
  if (cacheKey_.isEmpty()) return {};
  try {
    const std::optional<QString> text =
        missingIfOtherType([this] { return preferences_.readText(cacheKey_); });
    if (!text) return {};
    const QByteArray bytes = text->toUtf8();
    // The size is checked before parsing, so an oversized stored text costs no parse; one of
    // exactly the limit is still read.
    if (bytes.size() > appAboutDocumentLimit) return {};
    const Json document = parseJson(bytes);
    if (!document.is_object()) return {};
    return parseAppAboutConfig(document);
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace zota
