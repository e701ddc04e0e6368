/*
 * Implements the Moodle client's error, which carries a retry flag and an error code beside its
 * message, and takes the retry rule for HTTP statuses from the network layer.
 */
#include "app/lernio/client/moodle_api_exception.h"

#include "app/net/retry_transient.h"

namespace zota {

MoodleApiException::MoodleApiException(QString message, bool retryable, QString errorCode)
    : Error(std::move(message)), retryable_(retryable), errorCode_(std::move(errorCode)) {}

QString MoodleApiException::toString() const { return QStringLiteral("MoodleApiException(") + text() + u')'; }

bool isRetryableMoodleStatus(int status) { return isTransientHttpStatus(status); }

}  // namespace zota
