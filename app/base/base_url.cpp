/*
 * Cleans a configured address and accepts it only as a plain https base URL. The text is trimmed
 * first, and the checks then look at both the parsed QUrl and the text as written.
 */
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

QStringView writtenUrlAuthority(QStringView text) {
  const qsizetype separator = text.indexOf(u"://");
  const qsizetype start = separator < 0 ? 0 : separator + 3;
  qsizetype end = text.size();
  for (qsizetype i = start; i < text.size(); ++i) {
    if (text[i] == u'/' || text[i] == u'?' || text[i] == u'#') {
      end = i;
      break;
    }
  }
  return text.mid(start, end - start);
}

QString requireHttpsBaseUrl(const QString& value, const QString& settingName) {
  const QString result = trimTrailingSlashes(value);

  const QUrl url(result, QUrl::StrictMode);
  const bool valid = url.isValid() && url.scheme().toLower() == QStringLiteral("https") && !url.host().isEmpty() &&
                     url.userInfo().isEmpty() && !writtenUrlAuthority(result).contains(QLatin1Char('@')) &&
                     !result.contains(QLatin1Char('?')) && !result.contains(QLatin1Char('#')) && !url.hasQuery() &&
                     !url.hasFragment();
  if (!valid) {
    throw FormatError(settingName + QStringLiteral(" 必须是没有用户信息、查询参数或片段的有效 HTTPS Base URL。"));
  }
  return result;
}

}  // namespace zota
