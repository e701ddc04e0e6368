// Validation of configured base URLs (build settings and the like).
#pragma once

#include <QString>
#include <QStringView>

namespace zota {

// Removes leading and trailing white space, then every "/" at the end.
QString trimTrailingSlashes(const QString& text);

// The authority as written: after the first "://" (from the start when there is none) up to the first
// "/", "?" or "#". QUrl does not tell "https://@host" from "https://host": checks for user information
// look here too.
QStringView writtenUrlAuthority(QStringView text);

// The trimmed value without trailing slashes, when it is an https URL with a host and without user
// information, query or fragment (a port is allowed; the host's letter case is kept). Otherwise raises
// FormatError "<settingName> 必须是没有用户信息、查询参数或片段的有效 HTTPS Base URL。".
QString requireHttpsBaseUrl(const QString& value, const QString& settingName);

}  // namespace zota
