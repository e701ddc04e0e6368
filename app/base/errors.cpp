#include "app/base/errors.h"

#include <utility>

namespace zota {

Error::Error(QString text) : text_(std::move(text)), utf8_(text_.toStdString()) {}

}  // namespace zota
