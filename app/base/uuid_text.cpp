#include "app/base/uuid_text.h"

namespace zota {

QString formatUuid(const QByteArray& bytes) {
  const QString hex = QString::fromLatin1(bytes.toHex());
  return hex.mid(0, 8) + '-' + hex.mid(8, 4) + '-' + hex.mid(12, 4) + '-' + hex.mid(16, 4) + '-' + hex.mid(20, 12);
}

}  // namespace zota
