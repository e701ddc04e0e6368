/*
 * Finds the exam timetable address in a page: findExamTimetableLink picks elements by their
 * wording, linkTargetCandidates draws possible addresses from their attributes, and
 * isTrustedMisLink tests each one after it is resolved against the page's URL. The first to pass,
 * in document order, is returned.
 */
#include "app/schedule/mis/mis_links.h"

#include "app/base/html/html_node.h"
#include "app/base/normalize_spaces.h"
#include "app/base/url_origin.h"

#include <QRegularExpression>

namespace zota {

// Compares the origin only; the path and user info are left to isTrustedMisLink.
bool isOnMisOrigin(const QUrl& url, const QString& misBaseUrl) {
  return isSameWebOrigin(url.toString(QUrl::FullyEncoded), misBaseUrl);
}

bool isTrustedMisLink(const QUrl& url, const QString& misBaseUrl) {
  // The closing slash of the prefix matters: "/mis/exam" passes, "/misc/exam" does not.
  return url.scheme().compare(u"https", Qt::CaseInsensitive) == 0 && url.userInfo().isEmpty() &&
         url.path(QUrl::FullyEncoded).startsWith(QLatin1String("/mis/")) && isOnMisOrigin(url, misBaseUrl);
}

QStringList linkTargetCandidates(QStringView value) {
  static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./?&=%:-]+$"));
  static const QRegularExpression quoted(QStringLiteral("['\"]([^'\"]+)['\"]"));
  QStringList candidates;
  const QString trimmed = value.trimmed().toString();
  // The script check is needed because the plain form allows a colon and would accept
  // "javascript:void". Quoted strings are still collected below, so "javascript:open('/mis/a')"
  // yields just "/mis/a".
  if (!trimmed.startsWith(QLatin1String("javascript:"), Qt::CaseInsensitive) && !trimmed.startsWith(u'#') &&
      plain.match(trimmed).hasMatch()) {
    candidates.append(trimmed);
  }
  QRegularExpressionMatchIterator matches = quoted.globalMatch(value.toString());
  while (matches.hasNext()) {
    const QString inner = matches.next().captured(1).trimmed();
    if (!inner.isEmpty()) candidates.append(inner);
  }
  return candidates;
}

std::optional<QUrl> findExamTimetableLink(QStringView html, const QUrl& pageUrl, const QString& misBaseUrl) {
  static const HtmlSelector linkElements(u"a, area, form");
  static const QRegularExpression examWords(
      QStringLiteral("exam(?:ination)?\\s*time\\s*table|exam\\s*schedule|考试时间表|考试安排"),
      QRegularExpression::CaseInsensitiveOption);
  const HtmlDocument document = HtmlDocument::parse(html);
  for (const HtmlNode* element : document.root().querySelectorAll(linkElements)) {
    QStringList parts{element->textContent()};
    // An image link may have no text, so its labels are searched as well; a missing attribute adds
    // only a blank.
    for (const char16_t* name : {u"title", u"aria-label", u"name", u"id"}) {
      parts.append(element->attribute(name).value_or(QString()));
    }
    if (!examWords.match(normalizeSpaces(parts.join(u' '))).hasMatch()) continue;
    for (const char16_t* name : {u"href", u"action", u"onclick"}) {
      const std::optional<QString> value = element->attribute(name);
      if (!value || value->trimmed().isEmpty()) continue;
      for (const QString& candidate : linkTargetCandidates(*value)) {
        // Resolving comes first because relative candidates have no scheme or host to test. One
        // that fails just moves the search on.
        const QUrl resolved = pageUrl.resolved(QUrl(candidate));
        if (isTrustedMisLink(resolved, misBaseUrl)) return resolved;
      }
    }
  }
  return std::nullopt;
}

}  // namespace zota
