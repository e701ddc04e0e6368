#include "app/mail/access/mail_exception.h"

namespace zota {

QString mailFailureText(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const Error& error) {
    return error.text();
  } catch (const std::exception& error) {
    return QString::fromUtf8(error.what());
  } catch (...) {
    return QStringLiteral("操作失败，请稍后重试。");
  }
}

}  // namespace zota
