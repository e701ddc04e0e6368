#include "app/base/failure_text.h"

#include "app/base/errors.h"

namespace zota {

QString failureTextOf(const std::exception_ptr& failure, const QString& fallback) {
  try {
    std::rethrow_exception(failure);
  } catch (const Error& error) {
    return error.text();
  } catch (const std::exception& error) {
    return QString::fromUtf8(error.what());
  } catch (...) {
    return fallback;
  }
}

}  // namespace zota
