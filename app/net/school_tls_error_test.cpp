/*
 * Checks which text and retry flag each kind of TLS failure maps to, and that the texts can be
 * shown in English. Both tests share the three expected texts below.
 */
#include "app/net/school_tls_error.h"

#include "app/ui/text/app_text.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace zota {
namespace {

// The texts are written out here a second time, so a change of wording in the mapping has to be
// made in both places.
const QString certificateText = QStringLiteral("学校服务器证书校验失败，已停止连接，请稍后重试或联系学校。");
const QString interruptedText = QStringLiteral("学校系统的安全连接暂时中断，请稍后重试。");
const QString otherText = QStringLiteral("无法与学校系统建立安全连接，请稍后重试。");

TEST(SchoolTlsErrorTest, MapsFailuresByKindAndMarkers) {
  using Kind = TlsFailure::Kind;
  // Rows of kind `other` or `handshake` with a certificate text show that a marker decides even
  // when the transport did not report a certificate failure. Some rows carry the marker only in
  // the second message, and some in mixed case or with outer spaces, to cover the joining and
  // lower-casing.
  struct Case {
    TlsFailure failure;
    QString text;
    bool retryable;
  } cases[] = {
      {{Kind::certificate, "anything", ""}, certificateText, false},
      {{Kind::handshake, "CERTIFICATE_VERIFY_FAILED: unable to verify", ""}, certificateText, false},
      {{Kind::other, "handshake error", "Unable to get local issuer certificate"}, certificateText, false},
      {{Kind::handshake, "  Hostname mismatch  ", ""}, certificateText, false},
      {{Kind::handshake, "tlsv1 alert unknown CA", ""}, certificateText, false},
      {{Kind::handshake, "self-signed certificate in chain", ""}, certificateText, false},
      {{Kind::handshake, "HandshakeException", "Connection reset by peer"}, interruptedText, true},
      {{Kind::handshake, "Connection terminated during handshake", ""}, interruptedText, true},
      {{Kind::other, "SSL_ERROR_SYSCALL", ""}, interruptedText, true},
      {{Kind::other, "write failed", "Broken pipe"}, interruptedText, true},
      {{Kind::other, "unexpected EOF while reading", ""}, interruptedText, true},
      // A certificate marker wins over an interruption marker.
      {{Kind::handshake, "certificate has expired", "connection reset"}, certificateText, false},
      {{Kind::handshake, "wrong version number", ""}, otherText, false},
      {{Kind::other, "", ""}, otherText, false},
  };
  for (const Case& c : cases) {
    // Names the row by its two messages when an expectation fails.
    SCOPED_TRACE(c.failure.message.toStdString() + " / " + c.failure.osMessage.toStdString());
    const SchoolTlsErrorText mapped = schoolTlsError(c.failure);
    EXPECT_EQ(mapped.text, c.text);
    EXPECT_EQ(mapped.retryable, c.retryable);
  }
}

TEST(SchoolTlsErrorTest, EveryTextHasAnEnglishForm) {
  const AppText english(AppLocale{"en", {}, {}});
  // Matches a single Chinese character anywhere in a text, so a translation that is only partly
  // English fails as well.
  const QRegularExpression han(QStringLiteral("\\p{Han}"));
  for (const QString& text : {certificateText, interruptedText, otherText}) {
    // The Chinese text itself is what the translation is looked up by, so rewording one in the
    // mapping also affects its English form.
    const QString shown = translateAppText(english, text);
    EXPECT_FALSE(han.match(shown).hasMatch()) << shown.toStdString();
  }
}

}  // namespace
}  // namespace zota
