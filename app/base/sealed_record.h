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

DataKey newRandomAesKey();
// Standard base64 (RFC 4648 alphabet, "=" padding): 44 characters for a data key.
QString encodeStoredKey(const DataKey& key);
// Strict standard base64; FormatError "Invalid stored key" for anything else. The length is not checked.
QByteArray decodeStoredKey(QStringView text);

// The sealed box (fresh nonce, cipher text, tag) laid out as one record, in one step and without copies of
// its parts.
QByteArray sealRecord(QByteArrayView plainText, QByteArrayView associatedData, const DataKey& key);
// Splits the record (first 12 bytes nonce, last 16 tag, the rest cipher text) and opens it: FormatError
// "Sealed record too short" below 28 bytes, SealedRecordAuthenticationError when the tag does not verify.
QByteArray openRecord(QByteArrayView record, QByteArrayView associatedData, const DataKey& key);

}  // namespace zota
