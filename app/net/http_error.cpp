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

}  // namespace zota
