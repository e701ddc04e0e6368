#include "app/base/base_url.h"

#include "app/base/errors.h"

#include <QUrl>

namespace zota {

QString trimTrailingSlashes(const QString& text) {
  QString result = text.trimmed();
  qsizetype end = result.size();
  while (end > 0 && result[end - 1] == QLatin1Char('/')) --end;
  result.truncate(end);
  return result;
}

QString requireHttpsBaseUrl(const QString& value, const QString& settingName) {
  const QString result = trimTrailingSlashes(value);

  // The authority is found by hand as well: QUrl would not tell "https://@host" from "https://host".
  const qsizetype separator = result.indexOf(QStringLiteral("://"));
  const qsizetype start = separator < 0 ? result.size() : separator + 3;
  qsizetype end = result.size();
  for (qsizetype i = start; i < result.size(); ++i) {
    const QChar c = result[i];
    if (c == QLatin1Char('/') || c == QLatin1Char('?') || c == QLatin1Char('#')) {
      end = i;
      break;
    }
  }
  const QStringView authority = QStringView(result).mid(start, end - start);

  const QUrl url(result, QUrl::StrictMode);
  const bool valid = url.isValid() && url.scheme().toLower() == QStringLiteral("https") && !url.host().isEmpty() &&
                     url.userInfo().isEmpty() && !authority.contains(QLatin1Char('@')) &&
                     !result.contains(QLatin1Char('?')) && !result.contains(QLatin1Char('#')) && !url.hasQuery() &&
                     !url.hasFragment();
  if (!valid) {
    throw FormatError(settingName + QStringLiteral(" 必须是没有用户信息、查询参数或片段的有效 HTTPS Base URL。"));
  }
  return result;
}

}  // namespace zota
