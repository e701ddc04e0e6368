#include "app/schoolweb/screens/course_page_links.h"

#include "app/base/sanitize_file_name.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

namespace zota {

namespace {

bool isPassThroughUrl(const QString& text) {
  return text.startsWith(u"http://") || text.startsWith(u"https://") || text.startsWith(u"data:") ||
         text.startsWith(u"about:");
}

bool hasPluginFilePath(const QUrl& url) { return url.isValid() && url.path().contains(u"/pluginfile.php"); }

}  // namespace

QString resolveCoursePageUrl(const QString& text, const QString& baseUrl) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty() || isPassThroughUrl(trimmed)) return trimmed;
  if (trimmed.startsWith(u'/')) return baseUrl + trimmed;
  return baseUrl + u'/' + trimmed;
}

QString coursePageInitialUrl(const QString& path, const QString& explicitUrl, const QString& baseUrl) {
  const QString explicitTrimmed = explicitUrl.trimmed();
  return resolveCoursePageUrl(explicitTrimmed.isEmpty() ? path : explicitTrimmed, baseUrl);
}

bool isDirectFileLink(const QString& title, const QString& initialUrl) {
  static const QRegularExpression filePattern(
      QStringLiteral("\\.(pdf|png|jpe?g|webp|gif|docx?|pptx?|xlsx?|txt|csv|zip)(?:$|\\s)"));
  const QUrl url(initialUrl);
  if (hasPluginFilePath(url)) return true;
  const QString path = url.isValid() ? url.path() : QString();
  return filePattern.match((title + u' ' + path).toLower()).hasMatch();
}

bool looksLikeCourseDocument(bool isResource, const QString& title, const QString& initialUrl) {
  if (isResource) return true;
  const QString text = (title + u' ' + initialUrl).toLower();
  for (const char* needle : {".pdf", ".ppt", ".pptx", ".doc", ".docx", ".xls", ".xlsx", "/pluginfile.php"}) {
    if (text.contains(QLatin1String(needle))) return true;
  }
  return false;
}

QString forceDownloadUrl(const QString& url) {
  QUrl parsed(url);
  if (!hasPluginFilePath(parsed)) return url;
  QUrlQuery query(parsed);
  if (query.hasQueryItem(QStringLiteral("forcedownload"))) return url;
  query.addQueryItem(QStringLiteral("forcedownload"), QStringLiteral("1"));
  parsed.setQuery(query);
  return parsed.toString();
}

QString inferDownloadFileName(const QString& url, const QString& givenName) {
  static const QRegularExpression namePattern(
      QStringLiteral("\\.(pdf|png|jpe?g|gif|webp|docx?|pptx?|xlsx?|txt|csv|zip)$"),
      QRegularExpression::CaseInsensitiveOption);
  const QString given = givenName.trimmed();
  QString chosen;
  if (namePattern.match(given).hasMatch()) {
    chosen = given;
  } else {
    // The raw last segment, decoded after the split: an encoded "/" names a file, never a folder.
    const QString rawPath = QUrl(url).path(QUrl::FullyEncoded);
    const QString segment =
        QUrl::fromPercentEncoding(rawPath.section(u'/', -1).toUtf8()).trimmed();
    if (!segment.isEmpty() && segment.contains(u'.')) {
      chosen = segment;
    } else if (given.contains(u'.')) {
      chosen = given;
    }
  }
  return chosen.isEmpty() ? QString() : sanitizeFileName(chosen);
}

WallLinkAction classifyWallLink(const QString& url, const QString& wallHost) {
  const QUrl parsed(url);
  const QString host = parsed.isValid() ? parsed.host() : QString();
  const QString scheme = parsed.scheme().toLower();
  const bool plain = !host.isEmpty() && parsed.userInfo().isEmpty();
  const QString wall = wallHost.toLower();
  const QString lowerHost = host.toLower();
  if (plain && scheme == u"https" && (lowerHost == wall || lowerHost.endsWith(u'.' + wall))) {
    return WallLinkAction::refuseWallPage;
  }
  static const QRegularExpression controlCharacter(QStringLiteral("[\\x00-\\x1F\\x7F]"));
  if (plain && !parsed.isRelative() && (scheme == u"https" || scheme == u"http") &&
      !controlCharacter.match(url).hasMatch()) {
    return WallLinkAction::askToLeave;
  }
  return WallLinkAction::unsupported;
}

}  // namespace zota
