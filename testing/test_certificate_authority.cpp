/*
 * Builds X.509 certificates with OpenSSL: a self-signed authority, and leaves signed with its key.
 * Both follow the same path: a fresh key, version, serial, validity, names, public key,
 * extensions, then the signature, and only then the PEM and DER encodings. The order matters,
 * since some extensions are computed from the public key and the signature covers everything set
 * before it. An authority can also be read back from PEM, after which it issues leaves in the same
 * way. Failures from OpenSSL go through fail() and come out as exceptions, while smart pointers
 * release whatever was already allocated.
 */
#include "testing/test_certificate_authority.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <stdexcept>
#include <string>

namespace zota::testing {
namespace {

// Turns an OpenSSL free function into a stateless deleter type, so the pointers below are no
// larger than raw ones and clean up when check() throws.
template <typename T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using BnPtr = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>>;
using NamesPtr = std::unique_ptr<GENERAL_NAMES, Deleter<GENERAL_NAMES, GENERAL_NAMES_free>>;
using ExtPtr = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION, X509_EXTENSION_free>>;

// Appends the oldest queued OpenSSL error, if there is one, as the detail. The rest of the queue
// is cleared so that leftovers cannot be reported as the cause of a later failure.
[[noreturn]] void fail(const char* what) {
  std::string message = std::string("test CA: ") + what;
  if (unsigned long code = ERR_get_error()) {
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    message += ": ";
    message += buffer;
  }
  ERR_clear_error();
  throw std::runtime_error(message);
}

// OpenSSL calls report failure as 0 or a negative number, so both throw. Calls that return a
// pointer are passed as a comparison with nullptr, which gives 1 or 0.
void check(int result, const char* what) {
  if (result <= 0) fail(what);
}

KeyPtr generateKey() {
  KeyPtr key(EVP_EC_gen("P-256"));
  if (!key) fail("EC key generation");
  return key;
}

QByteArray bioContents(BIO* bio) {
  char* data = nullptr;
  // The pointer leads into the BIO's own buffer, so the bytes are copied out before the caller
  // frees the BIO.
  long length = BIO_get_mem_data(bio, &data);
  return QByteArray(data, static_cast<qsizetype>(length));
}

QByteArray certificatePemOf(X509* cert) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  check(PEM_write_bio_X509(bio.get(), cert), "PEM certificate");
  return bioContents(bio.get());
}

QByteArray certificateDerOf(X509* cert) {
  // The first call only measures. The second writes and moves its pointer past the end, which is
  // why it gets the separate variable out.
  int length = i2d_X509(cert, nullptr);
  check(length, "DER certificate");
  QByteArray der(length, Qt::Uninitialized);
  auto* out = reinterpret_cast<unsigned char*>(der.data());
  check(i2d_X509(cert, &out), "DER certificate");
  return der;
}

QByteArray keyPemOf(EVP_PKEY* key) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  check(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr), "PEM key");
  return bioContents(bio.get());
}

QByteArray keyDerOf(EVP_PKEY* key) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  // No cipher and no passphrase are given, so the PKCS#8 output is unencrypted.
  check(i2d_PKCS8PrivateKey_bio(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr), "DER key");
  return bioContents(bio.get());
}

void setRandomSerial(X509* cert) {
  BnPtr serial(BN_new());
  if (!serial) fail("serial");
  // At most 127 random bits make a non-negative number that fits in 16 bytes, within the 20 that
  // X.509 allows. Randomness keeps serials of one issuer apart without a counter.
  check(BN_rand(serial.get(), 127, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY), "serial");
  check(BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert)) != nullptr, "serial");
}

// Turns both bounds into second offsets from now, as X509_time_adj_ex expects. An invalid
// notBefore gives -3600 and an invalid notAfter gives +86400. OpenSSL reads the clock again
// itself, so a bound may shift slightly if a second passes in between.
void setValidity(X509* cert, const QDateTime& notBefore, const QDateTime& notAfter) {
  const qint64 now = QDateTime::currentSecsSinceEpoch();
  const qint64 from = notBefore.isValid() ? notBefore.toSecsSinceEpoch() : now - 3600;
  const qint64 until = notAfter.isValid() ? notAfter.toSecsSinceEpoch() : now + 86400;
  check(X509_time_adj_ex(X509_getm_notBefore(cert), 0, static_cast<long>(from - now), nullptr) != nullptr,
        "validity");
  check(X509_time_adj_ex(X509_getm_notAfter(cert), 0, static_cast<long>(until - now), nullptr) != nullptr,
        "validity");
}

// Adds the organisation first and the common name second, each as its own entry at the end. The
// length -1 makes OpenSSL measure the literal, while the common name passes its UTF-8 byte count.
// OpenSSL refuses a common name longer than 64 characters, which throws here.
void setCommonName(X509_NAME* name, const QString& commonName) {
  const QByteArray utf8 = commonName.toUtf8();
  check(X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("ZOTA.QX tests"),
                                   -1, -1, 0),
        "subject");
  check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(utf8.constData()),
                                   static_cast<int>(utf8.size()), -1, 0),
        "subject");
}

// Creates an extension from OpenSSL's config syntax and adds a copy to the certificate. The
// context supplies the certificates that "hash" and "keyid" are computed from, so the subject's
// public key must be set before this is called for a key identifier. For a self-signed
// certificate, issuer and cert are the same object.
void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
  ExtPtr extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value));
  if (!extension) fail("extension");
  check(X509_add_ext(cert, extension.get(), -1), "extension");
}

// Built from GENERAL_NAME values rather than a config string, so no name can inject other entries.
void addSubjectAltNames(X509* cert, const QStringList& dnsNames, const QList<QHostAddress>& ipAddresses) {
  NamesPtr names(sk_GENERAL_NAME_new_null());
  if (!names) fail("subjectAltName");
  for (const QString& dns : dnsNames) {
    const QByteArray ascii = dns.toLatin1();
    GENERAL_NAME* name = GENERAL_NAME_new();
    ASN1_IA5STRING* text = ASN1_IA5STRING_new();
    if (!name || !text || !ASN1_STRING_set(text, ascii.constData(), static_cast<int>(ascii.size()))) {
      // Neither object has an owner yet, so both are freed by hand before throwing; the free
      // functions accept null.
      GENERAL_NAME_free(name);
      ASN1_IA5STRING_free(text);
      fail("subjectAltName DNS");
    }
    // From here the name owns the text, and after the push the stack owns the name, so NamesPtr
    // frees them all.
    GENERAL_NAME_set0_value(name, GEN_DNS, text);
    sk_GENERAL_NAME_push(names.get(), name);
  }
  for (const QHostAddress& address : ipAddresses) {
    QByteArray bytes;
    bool isV4 = false;
    // Also succeeds for an IPv4-mapped IPv6 address, which is therefore written as four bytes.
    const quint32 v4 = address.toIPv4Address(&isV4);
    if (isV4) {
      const char raw[4] = {char(v4 >> 24), char(v4 >> 16), char(v4 >> 8), char(v4)};
      bytes = QByteArray(raw, 4);
    } else {
      const Q_IPV6ADDR v6 = address.toIPv6Address();
      bytes = QByteArray(reinterpret_cast<const char*>(v6.c), 16);
    }
    GENERAL_NAME* name = GENERAL_NAME_new();
    ASN1_OCTET_STRING* octets = ASN1_OCTET_STRING_new();
    if (!name || !octets ||
        !ASN1_OCTET_STRING_set(octets, reinterpret_cast<const unsigned char*>(bytes.constData()),
                               static_cast<int>(bytes.size()))) {
      GENERAL_NAME_free(name);
      ASN1_OCTET_STRING_free(octets);
      fail("subjectAltName IP");
    }
    GENERAL_NAME_set0_value(name, GEN_IPADD, octets);
    sk_GENERAL_NAME_push(names.get(), name);
  }
  // With no names at all the extension is left out, since an empty subjectAltName is not valid.
  if (sk_GENERAL_NAME_num(names.get()) > 0)
    check(X509_add1_ext_i2d(cert, NID_subject_alt_name, names.get(), 0, X509V3_ADD_DEFAULT), "subjectAltName");
}

}  // namespace

// Keeps OpenSSL types out of the header. The encodings are made once, after signing or loading, so
// the const getters only copy bytes; they must always describe the same key and certificate as the
// two pointers.
struct TestCertificateAuthority::Keys {
  KeyPtr key;
  CertPtr certificate;
  QByteArray certificatePem;
  QByteArray certificateDer;
  QByteArray keyPem;
};

QSslCertificate TestCertificate::certificate() const { return QSslCertificate(certificatePem, QSsl::Pem); }

QSslKey TestCertificate::privateKey() const { return QSslKey(privateKeyPem, QSsl::Ec, QSsl::Pem); }

TestCertificateAuthority::TestCertificateAuthority(const QString& commonName)
    : TestCertificateAuthority(TestAuthorityOptions{commonName, {}, {}, 30}) {}

TestCertificateAuthority::TestCertificateAuthority(const TestAuthorityOptions& options)
    : m_keys(std::make_unique<Keys>()) {
  m_keys->key = generateKey();
  m_keys->certificate.reset(X509_new());
  X509* cert = m_keys->certificate.get();
  if (!cert) fail("certificate");
  // The field counts from zero, so 2 means version 3, which extensions require.
  check(X509_set_version(cert, 2), "version");
  setRandomSerial(cert);
  // Starting a day back puts the default leaf start, one hour ago, inside the authority's own
  // period.
  setValidity(cert, QDateTime::currentDateTimeUtc().addDays(-1), QDateTime::currentDateTimeUtc().addDays(options.validDays));
  setCommonName(X509_get_subject_name(cert), options.commonName);
  // Issuer equal to subject, together with signing by its own key, makes this a self-signed root.
  check(X509_set_issuer_name(cert, X509_get_subject_name(cert)), "issuer");
  check(X509_set_pubkey(cert, m_keys->key.get()), "public key");
  // A path length of 0 lets this authority sign leaves but no further authority below it.
  addExtension(cert, cert, NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
  addExtension(cert, cert, NID_key_usage, "critical,keyCertSign,cRLSign");
  addExtension(cert, cert, NID_subject_key_identifier, "hash");
  if (!options.permittedIpRanges.isEmpty() || !options.permittedDnsSubtrees.isEmpty()) {
    // Written from addresses and names we were given as values, never from outside text.
    QStringList permitted;
    for (const auto& [address, prefix] : options.permittedIpRanges) {
      // IPv4 ranges only: the campus lives on loopback.
      const auto [network, length] = QHostAddress::parseSubnet(address.toString() + '/' + QString::number(prefix));
      if (network.protocol() != QAbstractSocket::IPv4Protocol || length != prefix || prefix < 0 || prefix > 32)
        fail("name constraint address");
      // Prefix 8 gives 0xff000000, or 255.0.0.0. Prefix 0 is handled apart because shifting a
      // 32-bit value by 32 is undefined.
      const quint32 bits = prefix == 0 ? 0 : (0xffffffffu << (32 - prefix));
      const QString netmask = QHostAddress(bits).toString();
      permitted << QStringLiteral("permitted;IP:%1/%2").arg(network.toString(), netmask);
    }
    for (const QString& subtree : options.permittedDnsSubtrees) {
      // The subtree goes into a config string where commas separate entries, so only ASCII
      // letters, digits, dots and hyphens are let through.
      for (const QChar c : subtree)
        if (!(c.isLetterOrNumber() || c == '.' || c == '-') || c.unicode() > 127) fail("name constraint DNS");
      permitted << QStringLiteral("permitted;DNS:") + subtree;
    }
    const QByteArray value = ("critical," + permitted.join(',')).toLatin1();
    addExtension(cert, cert, NID_name_constraints, value.constData());
  }
  // Anything changed in the certificate after this would invalidate the signature, and the
  // encodings below must include it.
  check(X509_sign(cert, m_keys->key.get(), EVP_sha256()), "sign CA");
  m_keys->certificatePem = certificatePemOf(cert);
  m_keys->certificateDer = certificateDerOf(cert);
  m_keys->keyPem = keyPemOf(m_keys->key.get());
}

TestCertificateAuthority::TestCertificateAuthority(std::unique_ptr<Keys> keys) : m_keys(std::move(keys)) {}

// The memory BIOs read the caller's arrays without copying, which is fine because they are used
// only within this call. The stored encodings are written anew from the parsed objects, not taken
// from the input text.
std::unique_ptr<TestCertificateAuthority> TestCertificateAuthority::fromPem(const QByteArray& certificatePem,
                                                                          const QByteArray& privateKeyPem) {
  auto keys = std::make_unique<Keys>();
  BioPtr certificateBio(BIO_new_mem_buf(certificatePem.constData(), static_cast<int>(certificatePem.size())));
  keys->certificate.reset(PEM_read_bio_X509(certificateBio.get(), nullptr, nullptr, nullptr));
  if (!keys->certificate) fail("authority certificate");
  BioPtr keyBio(BIO_new_mem_buf(privateKeyPem.constData(), static_cast<int>(privateKeyPem.size())));
  keys->key.reset(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr));
  if (!keys->key) fail("authority key");
  // Without this check a mismatched pair would load and then issue leaves whose signatures do not
  // verify against the certificate.
  if (X509_check_private_key(keys->certificate.get(), keys->key.get()) != 1) fail("authority key and certificate differ");
  keys->certificatePem = certificatePemOf(keys->certificate.get());
  keys->certificateDer = certificateDerOf(keys->certificate.get());
  keys->keyPem = keyPemOf(keys->key.get());
  // The constructor is private, so std::make_unique could not call it.
  return std::unique_ptr<TestCertificateAuthority>(new TestCertificateAuthority(std::move(keys)));
}

TestCertificateAuthority::~TestCertificateAuthority() = default;

const TestCertificateAuthority& TestCertificateAuthority::shared() {
  // Initialisation of a local static is thread-safe; if generation throws, the next call tries
  // again.
  static const TestCertificateAuthority authority;
  return authority;
}

QSslCertificate TestCertificateAuthority::certificate() const {
  return QSslCertificate(m_keys->certificatePem, QSsl::Pem);
}
QByteArray TestCertificateAuthority::certificatePem() const { return m_keys->certificatePem; }
QByteArray TestCertificateAuthority::certificateDer() const { return m_keys->certificateDer; }
QSslKey TestCertificateAuthority::privateKey() const { return QSslKey(m_keys->keyPem, QSsl::Ec, QSsl::Pem); }
QByteArray TestCertificateAuthority::privateKeyPem() const { return m_keys->keyPem; }

TestCertificate TestCertificateAuthority::issue(const QStringList& dnsNames,
                                                const QList<QHostAddress>& ipAddresses) const {
  return issue(TestCertificateRequest{dnsNames, ipAddresses, {}, {}, {}});
}

// Makes a new key for each leaf and only reads the authority, so one authority can issue
// repeatedly.
TestCertificate TestCertificateAuthority::issue(const TestCertificateRequest& request) const {
  KeyPtr key = generateKey();
  CertPtr certificate(X509_new());
  X509* cert = certificate.get();
  if (!cert) fail("certificate");
  X509* issuer = m_keys->certificate.get();
  check(X509_set_version(cert, 2), "version");
  setRandomSerial(cert);
  setValidity(cert, request.notBefore, request.notAfter);
  QString commonName = request.commonName;
  if (commonName.isEmpty())
    commonName = !request.dnsNames.isEmpty()     ? request.dnsNames.first()
                 : !request.ipAddresses.isEmpty() ? request.ipAddresses.first().toString()
                                                  : QStringLiteral("zota-test-leaf");
  setCommonName(X509_get_subject_name(cert), commonName);
  check(X509_set_issuer_name(cert, X509_get_subject_name(issuer)), "issuer");
  check(X509_set_pubkey(cert, key.get()), "public key");
  addExtension(cert, issuer, NID_basic_constraints, "critical,CA:FALSE");
  addExtension(cert, issuer, NID_key_usage, "critical,digitalSignature");
  addExtension(cert, issuer, NID_ext_key_usage, "serverAuth,clientAuth");
  addExtension(cert, issuer, NID_subject_key_identifier, "hash");
  // "always" makes this fail when the issuer has no subject key identifier, so an authority loaded
  // from PEM needs one too.
  addExtension(cert, issuer, NID_authority_key_identifier, "keyid:always");
  addSubjectAltNames(cert, request.dnsNames, request.ipAddresses);
  // Signed with the authority's key; the leaf's own key appears only as the public key inside.
  check(X509_sign(cert, m_keys->key.get(), EVP_sha256()), "sign leaf");

  TestCertificate result;
  result.certificatePem = certificatePemOf(cert);
  result.certificateDer = certificateDerOf(cert);
  result.privateKeyPem = keyPemOf(key.get());
  result.privateKeyDer = keyDerOf(key.get());
  return result;
}

QList<QSslCertificate> testCaCertificates() { return {TestCertificateAuthority::shared().certificate()}; }

void trustTestCertificateAuthority(QSslConfiguration& configuration) {
  // Adds to the existing CA list and leaves the verify mode as it was.
  configuration.addCaCertificates(testCaCertificates());
}

// Takes the configuration by value, so the caller's own object stays unchanged.
QSslConfiguration testTlsConfiguration(QSslConfiguration base) {
  trustTestCertificateAuthority(base);
  return base;
}

}  // namespace zota::testing
