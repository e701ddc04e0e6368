/*
 * Seals and opens small records with AES-256-GCM through OpenSSL's EVP interface, and turns data
 * keys into Base64 text and back. A record is nonce, cipher text and tag in a row; sealInto writes
 * this layout and openRecord cuts it up again, so the two must change together. sealRecord and
 * openRecord check the sizes before the cipher runs. Failures are told apart by type: FormatError
 * for a wrong shape, SealedRecordAuthenticationError for a tag that does not match, StateError
 * when the library fails.
 */
#include "app/base/sealed_record.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <limits>
#include <memory>

namespace zota {

namespace {

// The static is initialised once, also with several threads, and kept for the life of the process.
// A failed fetch is remembered too: the pointer stays null and every later call throws.
const EVP_CIPHER* aes256Gcm() {
  // Fetched once: an implicit fetch at every init costs as much as sealing a small record.
  static EVP_CIPHER* const cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
  if (!cipher) throw StateError(QStringLiteral("AES-256-GCM unavailable"));
  return cipher;
}

// Frees the context on every way out, the throwing ones included.
struct ContextDeleter {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using Context = std::unique_ptr<EVP_CIPHER_CTX, ContextDeleter>;

[[noreturn]] void cipherFailed() { throw StateError(QStringLiteral("AES-256-GCM operation failed")); }

const unsigned char* bytesOf(QByteArrayView view) { return reinterpret_cast<const unsigned char*>(view.data()); }
unsigned char* bytesOf(char* data) { return reinterpret_cast<unsigned char*>(data); }

// EVP lengths are ints: feed large buffers in slices.
constexpr qsizetype kSlice = qsizetype(1) << 30;

// Gives a context that has taken key, nonce and associated data and is ready for the text. GCM
// wants all associated data before the first byte of text, so crypt may only run on what this
// returns.
Context startContext(bool encrypt, const DataKey& key, QByteArrayView nonce, QByteArrayView associatedData) {
  Context context(EVP_CIPHER_CTX_new());
  if (!context) cipherFailed();
  const auto init = encrypt ? EVP_EncryptInit_ex2 : EVP_DecryptInit_ex2;
  // The default GCM nonce length is the 12 bytes used here.
  if (init(context.get(), aes256Gcm(), bytesOf(key.bytes()), bytesOf(nonce), nullptr) != 1) cipherFailed();
  const auto update = encrypt ? EVP_EncryptUpdate : EVP_DecryptUpdate;
  for (qsizetype offset = 0; offset < associatedData.size(); offset += kSlice) {
    int written = 0;
    const auto part = associatedData.sliced(offset, std::min(kSlice, associatedData.size() - offset));
    // The null output pointer is what tells EVP that these bytes are associated data:
    // authenticated, but not encrypted.
    if (update(context.get(), nullptr, &written, bytesOf(part), int(part.size())) != 1) cipherFailed();
  }
  return context;
}

// GCM yields as many bytes as it takes, so input and output share one offset and `written` must
// equal the slice. An input of 2.5 GiB goes in slices of 1, 1 and 0.5 GiB; an empty one skips the
// loop, and the record still gets its tag.
void crypt(EVP_CIPHER_CTX* context, bool encrypt, QByteArrayView input, char* output) {
  const auto update = encrypt ? EVP_EncryptUpdate : EVP_DecryptUpdate;
  for (qsizetype offset = 0; offset < input.size(); offset += kSlice) {
    const auto part = input.sliced(offset, std::min(kSlice, input.size() - offset));
    int written = 0;
    if (update(context, bytesOf(output + offset), &written, bytesOf(part), int(part.size())) != 1 ||
        written != int(part.size())) {
      cipherFailed();
    }
  }
}

// Encrypts into nonce | cipher text | tag at out (room for plainText.size() + 28 bytes).
void sealInto(QByteArrayView plainText, QByteArrayView associatedData, const DataKey& key, char* out) {
  // A new nonce for each record: using one twice with the same key would break both the secrecy
  // and the authentication of GCM.
  const QByteArray nonce = secureRandomBytes(kSealedNonceLength);
  std::copy(nonce.begin(), nonce.end(), out);
  Context context = startContext(true, key, nonce, associatedData);
  crypt(context.get(), true, plainText, out + kSealedNonceLength);
  int written = 0;
  // Final writes no bytes in GCM but completes the tag, so the tag can only be fetched after it.
  if (EVP_EncryptFinal_ex(context.get(), nullptr, &written) != 1) cipherFailed();
  if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, int(kSealedTagLength),
                          out + kSealedNonceLength + plainText.size()) != 1) {
    cipherFailed();
  }
}

QByteArray openParts(QByteArrayView nonce, QByteArrayView cipherText, QByteArrayView tag,
                     QByteArrayView associatedData, const DataKey& key) {
  if (nonce.size() != kSealedNonceLength || tag.size() != kSealedTagLength) {
    throw FormatError(QStringLiteral("Invalid sealed box"));
  }
  Context context = startContext(false, key, nonce, associatedData);
  QByteArray plain(cipherText.size(), Qt::Uninitialized);
  crypt(context.get(), false, cipherText, plain.data());
  // A copy, because the control call takes a pointer to non-const data.
  QByteArray expectedTag(tag.data(), tag.size());
  if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, int(kSealedTagLength), expectedTag.data()) != 1) {
    cipherFailed();
  }
  int written = 0;
  // The tag is compared here, which is why it is set before. A wrong key, other associated data or
  // any changed byte of the record all end in this one error.
  if (EVP_DecryptFinal_ex(context.get(), nullptr, &written) != 1) {
    // Nothing of an unauthenticated plain text may leave here.
    OPENSSL_cleanse(plain.data(), size_t(plain.size()));
    throw SealedRecordAuthenticationError(QStringLiteral("Sealed record authentication failed"));
  }
  return plain;
}

}  // namespace

// Every DataKey has the full length, which startContext relies on: EVP reads the key through a
// bare pointer, without a length. The member is measured, as the parameter has been moved from.
DataKey::DataKey(QByteArray bytes) : bytes_(std::move(bytes)) {
  if (bytes_.size() != kDataKeyLength) throw StateError(QStringLiteral("A data key has 32 bytes"));
}

DataKey newRandomAesKey() { return DataKey(secureRandomBytes(kDataKeyLength)); }

QString encodeStoredKey(const DataKey& key) { return QString::fromLatin1(key.bytes().toBase64()); }

// Gives the raw bytes without checking their number; the DataKey constructor does that. Characters
// outside Latin-1 turn into "?" in the conversion, which the alphabet test then refuses.
QByteArray decodeStoredKey(QStringView text) {
  const QByteArray latin = text.toLatin1();
  // Qt's strict mode still accepts a missing padding; the standard form always pads.
  bool wellFormed = latin.size() % 4 == 0 && text.size() == latin.size();
  for (char c : latin) {
    const bool inAlphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                            c == '+' || c == '/' || c == '=';
    wellFormed = wellFormed && inAlphabet;
  }
  auto decoded = wellFormed ? QByteArray::fromBase64Encoding(latin, QByteArray::AbortOnBase64DecodingErrors)
                            : QByteArray::FromBase64Result{{}, QByteArray::Base64DecodingStatus::IllegalCharacter};
  // Encoding again catches texts with stray bits in the last character: "QR==" and "QQ==" both
  // stand for the byte "A", but only "QQ==" is what toBase64 writes.
  if (!decoded || decoded.decoded.toBase64() != latin) throw FormatError(QStringLiteral("Invalid stored key"));
  return decoded.decoded;
}

QByteArray sealRecord(QByteArrayView plainText, QByteArrayView associatedData, const DataKey& key) {
  // Compared by subtraction, since adding the overhead first could overflow.
  if (plainText.size() > std::numeric_limits<qsizetype>::max() - kSealedRecordOverhead) {
    throw FormatError(QStringLiteral("Sealed record too large"));
  }
  QByteArray record(plainText.size() + kSealedRecordOverhead, Qt::Uninitialized);
  sealInto(plainText, associatedData, key, record.data());
  return record;
}

QByteArray openRecord(QByteArrayView record, QByteArrayView associatedData, const DataKey& key) {
  // Exactly the overhead is allowed: 28 bytes are a sealed empty text. Anything shorter would give
  // the slices below a negative length.
  if (record.size() < kSealedRecordOverhead) throw FormatError(QStringLiteral("Sealed record too short"));
  // A record of 100 bytes splits into nonce 0 to 11, cipher text 12 to 83 and tag 84 to 99.
  return openParts(record.first(kSealedNonceLength), record.sliced(kSealedNonceLength,
                                                                   record.size() - kSealedRecordOverhead),
                   record.last(kSealedTagLength), associatedData, key);
}

}  // namespace zota
