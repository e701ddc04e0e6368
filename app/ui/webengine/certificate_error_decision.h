// Which certificate errors a web view accepts. The engine checks certificates against its own store,
// which lacks the authority a sandbox build trusts; the one exception is for that authority and nothing
// else: an unknown-authority error whose presented chain leads to an authority of the build's extra
// authority file and whose leaf is valid for the host. Every other error is refused.
#pragma once

#include <QList>
#include <QSslCertificate>
#include <QString>

namespace zota {

enum class CertificateErrorKind { unknownAuthority, other };

struct CertificateErrorFacts {
  CertificateErrorKind kind = CertificateErrorKind::other;
  QList<QSslCertificate> chain;  // leaf first, as presented
  QString host;                  // a DNS name or an IP address
};

// `extraAuthorities` is empty in a plain build (and for views that load nothing from the network), which
// refuses everything. Checks signatures, validity dates and the host with OpenSSL against those
// authorities alone.
bool acceptCertificateError(const CertificateErrorFacts& facts, const QList<QSslCertificate>& extraAuthorities);

// The authorities of the build's extra authority file; empty when it names none or holds none.
QList<QSslCertificate> buildExtraAuthorities();

}  // namespace zota
