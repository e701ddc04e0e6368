/*
 * Turns an exception from mail work into the one a user sees, and says whether the connection is
 * given up with it. The failure is rethrown so that its type picks the catch clause; for a
 * MailClientError the lower-cased text and the cause decide further, with connection words tried
 * before refusal words.
 */
#include "app/mail/engine/mail_failure.h"

#include "app/mail/access/mail_exception.h"
#include "app/mail/engine/mail_client_errors.h"

#include <QRegularExpression>

namespace zota {

bool looksLikeConnectionFailure(const QString& text) {
  static const char* const words[] = {"socket", "connection", "connect", "closed", "timeout", "timed out", "network"};
  for (const char* word : words)
    if (text.contains(QLatin1String(word))) return true;
  return false;
}

bool looksLikeAuthenticationFailure(const QString& text) {
  static const QRegularExpression transport(QStringLiteral("timeout|timed out|connection|socket|network|certificate|tls|ssl"));
  static const QRegularExpression refusal(QStringLiteral(
      "authenticationfailed|authentication failed|authentication failure|authentication unsuccessful|"
      "invalid credentials|invalid password|incorrect password|login failed|login failure|login denied|"
      "authorization failed|用户名或密码错误|密码错误"));
  // Transport words win: "ssl handshake: login failed" matches both patterns and gives false, so
  // it is not reported as a wrong password.
  if (text.contains(transport)) return false;
  return text.contains(refusal);
}

ClassifiedMailFailure classifyMailFailure(std::exception_ptr failure) {
  const auto plain = [](const char* text, bool retryable, bool drops) {
    return ClassifiedMailFailure{std::make_exception_ptr(MailException(QString::fromUtf8(text), retryable)), drops};
  };
  // The failure must hold an exception; rethrowing a null exception_ptr is undefined.
  try {
    std::rethrow_exception(failure);
  } catch (const MailException&) {
    return {failure, false};
  } catch (const NetworkError&) {
    return plain("邮箱服务器连接失败，请检查网络后重试。", true, true);
  } catch (const TimeoutError&) {
    return plain("邮箱服务器连接失败，请检查网络后重试。", true, true);
  } catch (const MailClientError& error) {
    const QString text = error.text().toLower();
    // A cause is enough by itself: "select refused" has no connection word, yet with cause timeout
    // it counts as a lost connection.
    if (looksLikeConnectionFailure(text) || error.cause() != MailClientError::Cause::none)
      return plain("邮箱连接中断，正在重新建立连接。", true, true);
    if (looksLikeAuthenticationFailure(text))
      return {std::make_exception_ptr(
                  MailAuthenticationException(QStringLiteral("邮箱验证失败，请输入邮箱密码；也请确认学校邮箱已开通。"))),
              false};
    return plain("邮箱服务暂时不可用，请稍后重试。", false, false);
  } catch (...) {
    // MailCommandError ends here, because it derives from Error and not from MailClientError.
    return plain("邮箱加载失败，请稍后重试。", false, false);
  }
}

}  // namespace zota
