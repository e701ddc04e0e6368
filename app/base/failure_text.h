// The text a caught failure shows.
#pragma once

#include <QString>

#include <exception>

namespace zota {

// An Error's text, another exception's what(), else the fallback.
QString failureTextOf(const std::exception_ptr& failure, const QString& fallback);

}  // namespace zota
