#include "app/base/account_id.h"

#include "app/base/sha256.h"

namespace zota {

QString normalizeAccountId(QStringView id) { return id.trimmed().toString().toLower(); }

std::optional<QString> accountKeyOf(const std::optional<QString>& id) {
  if (!id) return std::nullopt;
  QString key = normalizeAccountId(*id);
  if (key.isEmpty()) return std::nullopt;
  return key;
}

QString accountDigest(QStringView id) { return sha256Hex(normalizeAccountId(id).toUtf8()); }

}  // namespace zota
