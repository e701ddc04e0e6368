#include "app/net/http_error.h"

namespace zota {

HttpError::HttpError(Kind kind, QString text, std::optional<TlsFailure> tls)
    : Error(std::move(text)), kind_(kind), tls_(std::move(tls)) {}

bool HttpError::isTimeout() const {
  switch (kind_) {
    case Kind::connectTimeout:
    case Kind::headTimeout:
    case Kind::chunkTimeout:
    case Kind::totalTimeout: return true;
    default: return false;
  }
}

RangeError::RangeError(QString name, qint64 value, qint64 minimum, qint64 maximum)
    : Error(QStringLiteral("Invalid value: %1 must be from %2 to %3, was %4")
                .arg(name)
                .arg(minimum)
                .arg(maximum)
                .arg(value)),
      name_(std::move(name)),
      value_(value),
      minimum_(minimum),
      maximum_(maximum) {}

}  // namespace zota
