// The SSO's password encryption: SM2 public-key encryption (GB/T 32918.4) on the recommended 256-bit curve
// with SM3, giving lower-case hex "04" || C1 || C3 || C2.
//
// Pure apart from drawing k: the random source gives 32 bytes per draw (the app's secure source by
// default; tests pass their own). The public key is the X and Y coordinates as 128 hex digits without the
// "04" marker; anything else, or a point off the curve, raises FormatError "Invalid SM2 public key".
// Safe on any thread.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace zota {

using Sm2RandomSource = std::function<QByteArray(qsizetype count)>;

QString encryptSsoPassword(const QString& password, const QString& publicKeyHex);
QString encryptSsoPassword(const QString& password, const QString& publicKeyHex, const Sm2RandomSource& random);

}  // namespace zota
