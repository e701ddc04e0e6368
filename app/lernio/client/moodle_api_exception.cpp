#include "app/lernio/client/moodle_api_exception.h"

namespace zota {

MoodleApiException::MoodleApiException(QString message, bool retryable, QString errorCode)
    : Error(std::move(message)), retryable_(retryable), errorCode_(std::move(errorCode)) {}

QString MoodleApiException::toString() const { return QStringLiteral("MoodleApiException(") + text() + u')'; }

bool isRetryableMoodleStatus(int status) { return status == 408 || status == 425 || status == 429 || status >= 500; }

}  // namespace zota
