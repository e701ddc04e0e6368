// The one address rule for the school's official calendar files: the catalog's document links, the
// handbook page's links and the built-in links all have to lie on the academic registry's host.
//
// The registry host is a build setting; every rule takes it as an argument defaulting to the build's, so
// tests point it at a loopback name. Pure functions, any thread.
#pragma once

#include "app/base/errors.h"

#include <QString>
#include <QUrl>

namespace zota {

// The failure of resolving or downloading an official calendar document; its text is user-facing.
class OfficialDocumentError : public Error {
 public:
  using Error::Error;
};

// The build's academic registry host, trimmed and lower-cased.
QString academicRegistryHost();

// Accepts https on the registry host (compared lower-cased), no port or 443, no user information, no query,
// no fragment and, when a PDF is required, a lower-cased path ending in ".pdf"; returns the URL unchanged.
// OfficialDocumentError "学校文件地址不受信任。" otherwise.
QUrl checkOfficialDocumentUrl(const QUrl& url, bool pdfRequired, const QString& registryHost = academicRegistryHost());

// https://<registry host><path>.
QUrl officialRegistryUrl(const QString& path, const QString& registryHost = academicRegistryHost());

}  // namespace zota
