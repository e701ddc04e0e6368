// fetchJsonObjectDocument: the one way a small, bounded JSON document is fetched from the back end.
//
// GET with "Accept: application/json" and no body; redirects are never followed (a redirect answer counts
// as unavailable). The limits' head, chunk and total waits apply, and the body limit is checked against a
// declared length before any byte is read and against the bytes received as they arrive. The bytes must be
// strict UTF-8 JSON with an object at the top. Every failure raises FormatError with the caller's texts,
// except a time-out, a network or TLS failure or a closed client, which raise HttpError as they are.
#pragma once

#include "app/base/json_helpers.h"
#include "app/net/http_limits.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

namespace zota {

class HttpClient;

struct JsonDocumentTexts {
  QString unavailable;  // a status other than 200
  QString tooLarge;     // more bytes arrived than the limit allows
  QString notObject;    // JSON whose top level is not an object
  // Whether a declared length over the limit counts as unavailable (else as too large).
  bool declaredLengthIsUnavailable = false;
};

QCoro::Task<Json> fetchJsonObjectDocument(HttpClient& client, QUrl url, HttpLimits limits, JsonDocumentTexts texts);

}  // namespace zota
