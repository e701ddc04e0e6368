// AES-256-GCM done directly with OpenSSL, in the sealed-record layout (nonce 12 | cipher text | tag 16):
// the baseline that the stores' benchmarks compare their sealing and opening with. No error handling
// beyond the tag check: benchmarks only.
#pragma once

#include <QByteArray>

#include <openssl/evp.h>

namespace zota::testing {

// Seals into out (room for plain.size() + 28 bytes) with the nonce given.
inline void rawAesGcmSeal(const QByteArray& key, const QByteArray& plain, const QByteArray& aad,
                          const QByteArray& nonce, QByteArray& out) {
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  auto* data = reinterpret_cast<unsigned char*>(out.data());
  int written = 0;
  EVP_EncryptInit_ex(context, EVP_aes_256_gcm(), nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                     reinterpret_cast<const unsigned char*>(nonce.constData()));
  EVP_EncryptUpdate(context, nullptr, &written, reinterpret_cast<const unsigned char*>(aad.constData()), int(aad.size()));
  EVP_EncryptUpdate(context, data + 12, &written, reinterpret_cast<const unsigned char*>(plain.constData()),
                    int(plain.size()));
  EVP_EncryptFinal_ex(context, nullptr, &written);
  EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_GET_TAG, 16, data + 12 + plain.size());
  EVP_CIPHER_CTX_free(context);
}

// Opens into plain (room for record.size() - 28 bytes); false when the tag does not verify.
inline bool rawAesGcmOpen(const QByteArray& key, const QByteArray& record, const QByteArray& aad, QByteArray& plain) {
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  const auto* data = reinterpret_cast<const unsigned char*>(record.constData());
  int written = 0;
  EVP_DecryptInit_ex(context, EVP_aes_256_gcm(), nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                     data);
  EVP_DecryptUpdate(context, nullptr, &written, reinterpret_cast<const unsigned char*>(aad.constData()), int(aad.size()));
  EVP_DecryptUpdate(context, reinterpret_cast<unsigned char*>(plain.data()), &written, data + 12,
                    int(record.size() - 28));
  QByteArray tag = record.right(16);
  EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_SET_TAG, 16, tag.data());
  const bool ok = EVP_DecryptFinal_ex(context, nullptr, &written) == 1;
  EVP_CIPHER_CTX_free(context);
  return ok;
}

}  // namespace zota::testing
