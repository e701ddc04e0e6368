// The app's one SHA-256 helper (Qt's for short inputs, OpenSSL for long ones).
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace zota {

// The 32-byte digest.
QByteArray sha256(QByteArrayView bytes);
// 64 lower-case hexadecimal characters.
QString sha256Hex(QByteArrayView bytes);

}  // namespace zota
