/*
 * Maps a TLS failure to a user-facing text and a retry flag. The error's two messages are joined
 * and lower-cased, then searched for certificate markers first and interruption markers second;
 * what matches neither gets the general, final answer.
 */
#include "app/net/school_tls_error.h"

#include <QStringList>

namespace zota {

namespace {

// The comparison is case-sensitive, so both the text and the markers must be in lower case.
bool containsAny(const QString& text, const QStringList& markers) {
  for (const QString& marker : markers)
    if (text.contains(marker)) return true;
  return false;
}

}  // namespace

SchoolTlsErrorText schoolTlsError(const TlsFailure& failure) {
  // A new marker must be written in lower case, or it will not match.
  static const QStringList certificateMarkers = {
      QStringLiteral("certificate_verify_failed"),    QStringLiteral("certificate verify failed"),
      QStringLiteral("certificate verification failed"), QStringLiteral("certificate has expired"),
      QStringLiteral("certificate expired"),          QStringLiteral("certificate revoked"),
      QStringLiteral("hostname mismatch"),            QStringLiteral("missing issuer"),
      QStringLiteral("unable to get local issuer"),   QStringLiteral("self signed certificate"),
      QStringLiteral("self-signed certificate"),      QStringLiteral("unknown ca"),
      QStringLiteral("bad certificate")};
  static const QStringList interruptedMarkers = {
      QStringLiteral("connection terminated during handshake"), QStringLiteral("connection reset"),
      QStringLiteral("unexpected_eof"), QStringLiteral("unexpected eof"), QStringLiteral("ssl_error_syscall"),
      QStringLiteral("broken pipe")};

  // The space keeps the end of one message and the start of the other from running together into a
  // false marker.
  const QString text = (failure.message + QLatin1Char(' ') + failure.osMessage).toLower().trimmed();
  // This test must come before the interruption test: "certificate has expired" with "connection
  // reset" has a marker from both lists and must stay final.
  if (failure.kind == TlsFailure::Kind::certificate || containsAny(text, certificateMarkers))
    return {QStringLiteral("学校服务器证书校验失败，已停止连接，请稍后重试或联系学校。"), false};
  if (containsAny(text, interruptedMarkers))
    return {QStringLiteral("学校系统的安全连接暂时中断，请稍后重试。"), true};
  // Two empty messages end here too, unless the kind is certificate.
  return {QStringLiteral("无法与学校系统建立安全连接，请稍后重试。"), false};
}

}  // namespace zota
