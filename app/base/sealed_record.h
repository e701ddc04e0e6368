// Sealed records: bytes encrypted and authenticated with AES-256-GCM under a 32-byte data key.
//
// Byte layout, in files and (base64) in preference values alike:
//   nonce (12 bytes, fresh random for every seal) | cipher text (same length as the plain text) | tag (16)
// so a record is the plain text's length plus 28 bytes. The associated data names the record's place and
// is authenticated, never stored: a record copied elsewhere or read with another text fails to open.
//
// Everything here is synchronous, keeps no state and is safe on any thread: stores run it on a worker for
// large records. Opening verifies the tag before any plain text leaves the function.
#pragma once

#include "app/base/secure_random.h"

#include "app/base/errors.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace zota {

inline constexpr qsizetype kSealedNonceLength = 12;
inline constexpr qsizetype kSealedTagLength = 16;
inline constexpr qsizetype kSealedRecordOverhead = kSealedNonceLength + kSealedTagLength;
inline constexpr qsizetype kDataKeyLength = 32;

// The tag did not verify: another key, another associated data, or a changed byte anywhere.
class SealedRecordAuthenticationError : public Error {
 public:
  using Error::Error;
};

// A 256-bit AES key. Built only from exactly 32 bytes (StateError otherwise; callers that read a stored
// key check the length first and raise their own format error).
class DataKey {
 public:
  explicit DataKey(QByteArray bytes);
  const QByteArray& bytes() const { return bytes_; }

 private:
  QByteArray bytes_;
};

struct SealedBox {
  QByteArray nonce;       // 12 bytes
  QByteArray cipherText;  // n bytes
  QByteArray tag;         // 16 bytes
};

DataKey newRandomAesKey();
QByteArray secretKeyBytes(const DataKey& key);
// Standard base64 (RFC 4648 alphabet, "=" padding): 44 characters for a data key.
QString encodeStoredKey(const DataKey& key);
// Strict standard base64; FormatError "Invalid stored key" for anything else. The length is not checked.
QByteArray decodeStoredKey(QStringView text);

SealedBox sealWithKey(QByteArrayView plainText, QByteArrayView associatedData, const DataKey& key);
QByteArray sealedBoxBytes(const SealedBox& box);
// First 12 bytes nonce, last 16 tag, the rest cipher text; FormatError "Sealed record too short" below 28.
SealedBox parseSealedBox(QByteArrayView record);
// SealedRecordAuthenticationError when the tag does not verify.
QByteArray openSealed(const SealedBox& box, QByteArrayView associatedData, const DataKey& key);

// The same in one step each, without the intermediate box copies: what stores use.
QByteArray sealRecord(QByteArrayView plainText, QByteArrayView associatedData, const DataKey& key);
QByteArray openRecord(QByteArrayView record, QByteArrayView associatedData, const DataKey& key);

// SHA-256 hex of the account trimmed and lower-cased: names an account's folder or place in a store.
QString accountDigest(QStringView account);

}  // namespace zota
