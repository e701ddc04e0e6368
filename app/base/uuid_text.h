// The text form of a UUID: 16 bytes as lower-case hex, grouped 8-4-4-4-12.
#pragma once

#include <QByteArray>
#include <QString>

namespace zota {

QString formatUuid(const QByteArray& sixteenBytes);

}  // namespace zota
