// Per-service time-outs and body limits, applied the same way by every client.
//
// Each service's own rules say how long it waits for the head, how long a body may stall between two
// pieces, how long the whole exchange may take and how large a body may be; HttpLimits carries them and
// sendWithLimits applies them: head and total time-outs on the request, the chunk time-out on the
// response, and the body limit both against a declared Content-Length (before any byte is read) and
// against the bytes received (as soon as the next piece would pass it). Exceeding the limit raises
// HttpError Kind::bodyTooLarge; time-outs raise their own kinds. A body of exactly maxBodyBytes passes.
#pragma once

#include "app/net/http_request.h"
#include "app/net/http_response.h"

#include <QCoroTask>

#include <chrono>
#include <optional>

namespace zota {

class HttpClient;

struct HttpLimits {
  std::optional<std::chrono::milliseconds> headTimeout;
  std::optional<std::chrono::milliseconds> chunkTimeout;
  std::optional<std::chrono::milliseconds> totalTimeout;
  std::optional<qint64> maxBodyBytes;
  // Uploads: the longest the request body may stall, and the wait for the head once it is all sent.
  std::optional<std::chrono::milliseconds> sendStallTimeout;
  std::optional<std::chrono::milliseconds> headAfterSentTimeout;
};

// Sets the request's head, total and upload time-outs from the limits (others stay as they are).
void applyLimits(HttpRequest& request, const HttpLimits& limits);

// Reads the rest of the body; with a limit, fails before reading when the declared length exceeds it and
// as soon as the bytes so far plus the next piece would exceed it (the response is aborted then).
QCoro::Task<QByteArray> readBodyLimited(HttpResponse& response, std::optional<qint64> maxBodyBytes);

// send + chunk time-out + readBodyLimited, returning the buffered result whatever its status.
QCoro::Task<HttpResult> sendWithLimits(HttpClient& client, HttpRequest request, HttpLimits limits);

}  // namespace zota
