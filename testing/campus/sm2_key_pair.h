// An SM2 key pair made by OpenSSL, the peer of the app's SSO password encryption: the fake single sign-on
// hands out its public half and decrypts logins with OpenSSL's own SM2 decryption.
#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

typedef struct evp_pkey_st EVP_PKEY;

namespace zota::testing::campus {

class Sm2KeyPair {
 public:
  // A fresh key pair; throws std::runtime_error when OpenSSL cannot make one.
  Sm2KeyPair();
  ~Sm2KeyPair();
  Sm2KeyPair(const Sm2KeyPair&) = delete;
  Sm2KeyPair& operator=(const Sm2KeyPair&) = delete;

  // X and Y as 128 lower-case hex digits, without the "04" marker (what the SSO publishes).
  QString publicKeyHex() const;
  // Decrypts hex "04" || C1 || C3 || C2 through EVP_PKEY_decrypt, after re-encoding it as the DER
  // SEQUENCE { x INTEGER, y INTEGER, C3 OCTET STRING, C2 OCTET STRING } OpenSSL reads; none when the text
  // is not such a cipher text or OpenSSL refuses it.
  std::optional<QByteArray> decryptHex(const QString& cipherHex) const;
  // x2 || y2 = [d]C1 of a cipher text (64 bytes), for checking C3 where OpenSSL refuses: it does not
  // decrypt an empty C2.
  QByteArray sharedSecret(const QString& cipherHex) const;
  // OpenSSL's own SM2 encryption (DER form), for the benchmark's comparison.
  QByteArray encryptWithOpenSsl(const QByteArray& plain) const;

  EVP_PKEY* key() const { return key_; }

 private:
  EVP_PKEY* key_ = nullptr;
};

// The DER form of hex C1 || C3 || C2 (after the "04"); none when the text does not have that shape.
std::optional<QByteArray> sm2CipherDer(const QString& cipherHex);

}  // namespace zota::testing::campus
