#include "app/base/errors.h"

#include <utility>

namespace zota {

Error::Error(QString text) : text_(std::move(text)), utf8_(text_.toStdString()) {}

ArgumentError::ArgumentError(QString argument, QString message, QString value)
    : Error(std::move(message)), argument_(std::move(argument)), value_(std::move(value)) {}

RangeError::RangeError(QString argument, qint64 value, qint64 minimum, qint64 maximum)
    : ArgumentError(argument,
                    QStringLiteral("Invalid value: %1 must be from %2 to %3, was %4")
                        .arg(argument)
                        .arg(minimum)
                        .arg(maximum)
                        .arg(value),
                    QString::number(value)),
      minimum_(minimum),
      maximum_(maximum) {}

QString errorTextOf(const std::exception_ptr& failure, const QString& fallback) {
  try {
    std::rethrow_exception(failure);
  } catch (const Error& error) {
    return error.text();
  } catch (const std::exception& error) {
    return QString::fromUtf8(error.what());
  } catch (...) {
  }
  return fallback;
}

}  // namespace zota
