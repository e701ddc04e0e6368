#include "app/net/cookie_rules.h"

#include <QDate>

#include <algorithm>
#include <array>
#include <limits>

namespace zota {

namespace {

bool isWhiteSpace(char c) { return c == ' ' || c == '\t'; }

QByteArrayView trimmed(QByteArrayView text) {
  qsizetype start = 0;
  qsizetype end = text.size();
  while (start < end && isWhiteSpace(text[start])) ++start;
  while (end > start && isWhiteSpace(text[end - 1])) --end;
  return text.sliced(start, end - start);
}

QString textOf(QByteArrayView bytes) { return QString::fromUtf8(bytes); }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isDateDelimiter(unsigned char c) {
  return c == 0x09 || (c >= 0x20 && c <= 0x2F) || (c >= 0x3B && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
         (c >= 0x7B && c <= 0x7E);
}

// 1 to `maxDigits` leading digits followed by nothing or a non-digit; the value and the length read.
std::optional<std::pair<int, qsizetype>> leadingNumber(QByteArrayView token, qsizetype from, int minDigits,
                                                       int maxDigits) {
  qsizetype end = from;
  while (end < token.size() && isDigit(token[end])) ++end;
  const qsizetype count = end - from;
  if (count < minDigits || count > maxDigits) return std::nullopt;
  int value = 0;
  for (qsizetype i = from; i < end; ++i) value = value * 10 + (token[i] - '0');
  return std::pair{value, end};
}

// hms-time: 1*2DIGIT ":" 1*2DIGIT ":" 1*2DIGIT, then nothing or a non-digit.
std::optional<std::array<int, 3>> readTime(QByteArrayView token) {
  std::array<int, 3> parts{};
  qsizetype at = 0;
  for (int i = 0; i < 3; ++i) {
    const auto number = leadingNumber(token, at, 1, 2);
    if (!number) return std::nullopt;
    parts[i] = number->first;
    at = number->second;
    if (i < 2) {
      if (at >= token.size() || token[at] != ':') return std::nullopt;
      ++at;
    }
  }
  return parts;
}

std::optional<int> readMonth(QByteArrayView token) {
  static constexpr const char* months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                           "jul", "aug", "sep", "oct", "nov", "dec"};
  if (token.size() < 3) return std::nullopt;
  const QByteArray prefix = token.first(3).toByteArray().toLower();
  for (int i = 0; i < 12; ++i) {
    if (prefix == months[i]) return i + 1;
  }
  return std::nullopt;
}

}  // namespace

bool isDomainOrSubdomain(const QString& host, const QString& domain) {
  return host == domain || (host.size() > domain.size() && host.endsWith(domain) &&
                            host.at(host.size() - domain.size() - 1) == u'.');
}

bool cookiePathMatches(const QString& requestPath, const QString& cookiePath) {
  const QString path = requestPath.isEmpty() ? QStringLiteral("/") : requestPath;
  if (path == cookiePath) return true;
  if (!path.startsWith(cookiePath)) return false;
  return cookiePath.endsWith(u'/') || path.at(cookiePath.size()) == u'/';
}

QString defaultCookiePath(const QUrl& requestUrl) {
  const QString path = requestUrl.path(QUrl::FullyEncoded);
  if (!path.startsWith(u'/') || path == u"/") return QStringLiteral("/");
  const qsizetype last = path.lastIndexOf(u'/');
  if (last == 0) return QStringLiteral("/");
  return path.left(last);
}

std::optional<Instant> SetCookie::expiryFrom(Instant now) const {
  if (maxAge) {
    // Non-positive: the earliest time, so the cookie is expired at once.
    if (*maxAge <= 0) return Instant{};
    // A century is as good as for ever and keeps the sum far from overflow.
    constexpr qint64 century = qint64(100) * 366 * 24 * 3600;
    return now + std::chrono::seconds(std::min(*maxAge, century));
  }
  return expires;
}

std::optional<SetCookie> parseSetCookie(QByteArrayView header) {
  const qsizetype firstSemicolon = header.indexOf(';');
  const QByteArrayView pair = firstSemicolon < 0 ? header : header.first(firstSemicolon);
  const qsizetype equals = pair.indexOf('=');
  if (equals < 0) return std::nullopt;
  SetCookie cookie;
  cookie.name = textOf(trimmed(pair.first(equals)));
  cookie.value = textOf(trimmed(pair.sliced(equals + 1)));
  if (cookie.name.isEmpty()) return std::nullopt;

  QByteArrayView rest = firstSemicolon < 0 ? QByteArrayView() : header.sliced(firstSemicolon + 1);
  while (!rest.isEmpty()) {
    const qsizetype next = rest.indexOf(';');
    const QByteArrayView attribute = next < 0 ? rest : rest.first(next);
    rest = next < 0 ? QByteArrayView() : rest.sliced(next + 1);
    const qsizetype split = attribute.indexOf('=');
    const QByteArray name = trimmed(split < 0 ? attribute : attribute.first(split)).toByteArray().toLower();
    const QByteArrayView value = split < 0 ? QByteArrayView() : trimmed(attribute.sliced(split + 1));
    if (name == "expires") {
      if (const auto date = parseCookieDate(value)) cookie.expires = date;
    } else if (name == "max-age") {
      if (value.isEmpty() || !(isDigit(value[0]) || value[0] == '-')) continue;
      const QByteArrayView digits = value[0] == '-' ? value.sliced(1) : value;
      if (digits.isEmpty() || !std::all_of(digits.begin(), digits.end(), isDigit)) continue;
      bool ok = false;
      qint64 seconds = value.toLongLong(&ok);
      if (!ok) seconds = value[0] == '-' ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
      cookie.maxAge = seconds;
    } else if (name == "domain") {
      cookie.domain = textOf(value);
    } else if (name == "path") {
      cookie.path = textOf(value);
    } else if (name == "secure") {
      cookie.secure = true;
    } else if (name == "httponly") {
      cookie.httpOnly = true;
    } else if (name == "samesite") {
      cookie.sameSite = textOf(value);
    }
  }
  return cookie;
}

QList<SetCookie> parseSetCookieHeaders(const HttpHeaders& headers) {
  QList<SetCookie> cookies;
  for (const auto& [name, value] : headers) {
    if (QByteArrayView(name).compare("set-cookie", Qt::CaseInsensitive) != 0) continue;
    for (const QByteArray& line : value.split('\n')) {
      if (auto cookie = parseSetCookie(line)) cookies.append(std::move(*cookie));
    }
  }
  return cookies;
}

std::optional<Instant> parseCookieDate(QByteArrayView text) {
  std::optional<std::array<int, 3>> time;
  std::optional<int> day;
  std::optional<int> month;
  std::optional<int> year;
  qsizetype at = 0;
  while (at < text.size()) {
    while (at < text.size() && isDateDelimiter(static_cast<unsigned char>(text[at]))) ++at;
    const qsizetype start = at;
    while (at < text.size() && !isDateDelimiter(static_cast<unsigned char>(text[at]))) ++at;
    if (at == start) break;
    const QByteArrayView token = text.sliced(start, at - start);
    if (!time) {
      if ((time = readTime(token))) continue;
    }
    if (!day) {
      if (const auto number = leadingNumber(token, 0, 1, 2)) {
        day = number->first;
        continue;
      }
    }
    if (!month) {
      if ((month = readMonth(token))) continue;
    }
    if (!year) {
      if (const auto number = leadingNumber(token, 0, 2, 4)) year = number->first;
    }
  }
  if (!time || !day || !month || !year) return std::nullopt;
  int fullYear = *year;
  if (fullYear >= 70 && fullYear <= 99) fullYear += 1900;
  if (fullYear >= 0 && fullYear <= 69) fullYear += 2000;
  if (*day < 1 || *day > 31 || fullYear < 1601 || (*time)[0] > 23 || (*time)[1] > 59 || (*time)[2] > 59) {
    return std::nullopt;
  }
  const QDate date(fullYear, *month, *day);
  if (!date.isValid()) return std::nullopt;
  using namespace std::chrono;
  const sys_days days = year_month_day{std::chrono::year(fullYear), std::chrono::month(unsigned(*month)),
                                       std::chrono::day(unsigned(*day))};
  return Instant(days) + hours((*time)[0]) + minutes((*time)[1]) + seconds((*time)[2]);
}

std::optional<WebCookie> acceptResponseCookie(const SetCookie& cookie, const QUrl& requestUrl,
                                              const QString& siteDomain, Instant now) {
  const QString host = requestUrl.host().trimmed().toLower();
  if (host.isEmpty()) return std::nullopt;
  const QString site = siteDomain.trimmed().toLower();
  QString domain = cookie.domain.value_or(QString()).trimmed().toLower();
  qsizetype dots = 0;
  while (dots < domain.size() && domain.at(dots) == u'.') ++dots;
  domain = domain.mid(dots);

  WebCookie stored;
  stored.hostOnly = domain.isEmpty();
  if (stored.hostOnly) {
    domain = host;
  } else {
    if (domain.endsWith(u'.') || !isDomainOrSubdomain(host, domain)) return std::nullopt;
    if (domain != host &&
        (site.isEmpty() || !isDomainOrSubdomain(host, site) || !isDomainOrSubdomain(domain, site))) {
      return std::nullopt;
    }
  }
  stored.name = cookie.name;
  stored.value = cookie.value;
  stored.domain = domain;
  const QString path = cookie.path.value_or(QString()).trimmed();
  stored.path = path.startsWith(u'/') ? path : defaultCookiePath(requestUrl);
  stored.secure = cookie.secure;
  stored.httpOnly = cookie.httpOnly;
  stored.sameSite = cookie.sameSite;
  stored.expires = cookie.expiryFrom(now);
  return stored;
}

void storeResponseCookies(QList<WebCookie>& jar, const QList<SetCookie>& cookies, const QUrl& requestUrl,
                          const QString& siteDomain, Instant now) {
  for (const SetCookie& cookie : cookies) {
    std::optional<WebCookie> stored = acceptResponseCookie(cookie, requestUrl, siteDomain, now);
    if (!stored) continue;
    jar.removeIf([&stored](const WebCookie& old) {
      return old.name == stored->name && old.domain == stored->domain && old.path == stored->path;
    });
    if (isCookieExpired(*stored, now)) continue;
    jar.append(std::move(*stored));
  }
}

bool isCookieExpired(const WebCookie& cookie, Instant now) { return cookie.expires && *cookie.expires <= now; }

bool cookieMatchesUrl(const WebCookie& cookie, const QUrl& url) {
  if (cookie.secure && url.scheme().toLower() != u"https") return false;
  const QString host = url.host().toLower();
  return cookie.hostOnly ? cookie.domain == host : isDomainOrSubdomain(host, cookie.domain);
}

QList<WebCookie> rankCookiesForHost(const QList<WebCookie>& matching, const QString& host) {
  auto rank = [&host](const WebCookie& cookie) -> qint64 {
    if (cookie.domain == host) return cookie.hostOnly ? 1073741824 : 536870912;
    return cookie.domain.size();
  };
  QList<WebCookie> kept;
  QList<qint64> ranks;
  for (const WebCookie& cookie : matching) {
    const auto same = std::find_if(kept.begin(), kept.end(), [&cookie](const WebCookie& other) {
      return other.name == cookie.name && other.path == cookie.path;
    });
    if (same == kept.end()) {
      kept.append(cookie);
      ranks.append(rank(cookie));
      continue;
    }
    const qsizetype index = same - kept.begin();
    if (rank(cookie) > ranks[index]) {
      kept[index] = cookie;
      ranks[index] = rank(cookie);
    }
  }
  return kept;
}

}  // namespace zota
