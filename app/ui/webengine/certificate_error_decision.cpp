#include "app/ui/webengine/certificate_error_decision.h"

#include "app/net/extra_certificate_authority.h"

#include <QHostAddress>

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <memory>

namespace zota {
namespace {

struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
struct StoreFree {
  void operator()(X509_STORE* s) const { X509_STORE_free(s); }
};
struct ContextFree {
  void operator()(X509_STORE_CTX* c) const { X509_STORE_CTX_free(c); }
};
struct StackFree {
  void operator()(STACK_OF(X509)* s) const { sk_X509_pop_free(s, X509_free); }
};

std::unique_ptr<X509, X509Free> toX509(const QSslCertificate& certificate) {
  const QByteArray der = certificate.toDer();
  const unsigned char* data = reinterpret_cast<const unsigned char*>(der.constData());
  return std::unique_ptr<X509, X509Free>(d2i_X509(nullptr, &data, der.size()));
}

}  // namespace

bool acceptCertificateError(const CertificateErrorFacts& facts, const QList<QSslCertificate>& extraAuthorities) {
  if (facts.kind != CertificateErrorKind::unknownAuthority) return false;
  if (extraAuthorities.isEmpty() || facts.chain.isEmpty() || facts.host.isEmpty()) return false;
  std::unique_ptr<X509_STORE, StoreFree> store(X509_STORE_new());
  if (!store) return false;
  for (const QSslCertificate& authority : extraAuthorities) {
    auto x = toX509(authority);
    if (!x || X509_STORE_add_cert(store.get(), x.get()) != 1) return false;
  }
  auto leaf = toX509(facts.chain.first());
  std::unique_ptr<STACK_OF(X509), StackFree> intermediates(sk_X509_new_null());
  if (!leaf || !intermediates) return false;
  for (qsizetype k = 1; k < facts.chain.size(); ++k) {
    auto x = toX509(facts.chain[k]);
    if (!x || !sk_X509_push(intermediates.get(), x.get())) return false;
    x.release();
  }
  std::unique_ptr<X509_STORE_CTX, ContextFree> context(X509_STORE_CTX_new());
  if (!context || X509_STORE_CTX_init(context.get(), store.get(), leaf.get(), intermediates.get()) != 1) return false;
  X509_VERIFY_PARAM* parameters = X509_STORE_CTX_get0_param(context.get());
  X509_VERIFY_PARAM_set_purpose(parameters, X509_PURPOSE_SSL_SERVER);
  const QByteArray host = facts.host.toUtf8();
  if (QHostAddress address; address.setAddress(facts.host)) {
    if (X509_VERIFY_PARAM_set1_ip_asc(parameters, host.constData()) != 1) return false;
  } else if (X509_VERIFY_PARAM_set1_host(parameters, host.constData(), size_t(host.size())) != 1) {
    return false;
  }
  return X509_verify_cert(context.get()) == 1;
}

QList<QSslCertificate> buildExtraAuthorities() {
  const QString path = extraCertificateAuthorityFile();
  if (path.isEmpty()) return {};
  return QSslCertificate::fromPath(path, QSsl::Pem);
}

}  // namespace zota
