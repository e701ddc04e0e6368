// How a course platform link is read before anything loads: made absolute against the platform's base,
// recognised as a file or a document, given the force-download flag, and named for the disk. Pure
// functions, so the page's mode and every name are tested without the engine or the network.
#pragma once

#include <QString>

namespace zota {

// Trimmed; empty stays empty; "http://", "https://", "data:" and "about:" texts stay as they are; a text
// beginning with "/" goes after `baseUrl`, any other after `baseUrl` and "/".
QString resolveCoursePageUrl(const QString& text, const QString& baseUrl);

// The URL the page works with: the explicit URL when it is not blank, else the path; both resolved.
QString coursePageInitialUrl(const QString& path, const QString& explicitUrl, const QString& baseUrl);

// A "/pluginfile.php" link, or a title or URL path that ends (or has a word ending) in a file extension.
bool isDirectFileLink(const QString& title, const QString& initialUrl);

// A resource page, or a title or URL that names an office document, a PDF or a pluginfile link.
bool looksLikeCourseDocument(bool isResource, const QString& title, const QString& initialUrl);

// A pluginfile link with "forcedownload=1" added unless it already has a forcedownload parameter; any
// other text unchanged.
QString forceDownloadUrl(const QString& url);

// The name a course file is stored under: a given name with a known file extension, else the URL's
// decoded last segment when it has a dot, else a given name with a dot, else empty. A non-empty result is
// always a clean single file name (sanitizeFileName), so an outside name never leaves its folder.
QString inferDownloadFileName(const QString& url, const QString& givenName);

// What the campus wall does with a link that leaves its origin.
enum class WallLinkAction {
  refuseWallPage,  // a wall page (or a subdomain's) over https that cannot open inside
  askToLeave,      // an outside http(s) link: confirm, then the system browser
  unsupported,     // anything else
};

WallLinkAction classifyWallLink(const QString& url, const QString& wallHost);

}  // namespace zota
