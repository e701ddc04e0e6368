#include "app/assistant/service/assistant_request_id.h"

#include "app/base/secure_random.h"
#include "app/base/uuid_text.h"

#include <QRegularExpression>

namespace zota {

QString newRandomUuid() {
  QByteArray bytes = secureRandomBytes(16);
  bytes[6] = char((quint8(bytes[6]) & 0x0F) | 0x40);
  bytes[8] = char((quint8(bytes[8]) & 0x3F) | 0x80);
  return formatUuid(bytes);
}

bool isUuidV4(const QString& text) {
  static const QRegularExpression pattern(
      QStringLiteral("\\A[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\z"));
  return pattern.match(text).hasMatch();
}

}  // namespace zota
