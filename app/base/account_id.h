// Account ids as every per-account place keys them: an id's data is found under its trimmed, lower-cased
// form, whatever spaces or capitals a sign-in or a record carried.
#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace zota {

// Trimmed and lower-cased.
QString normalizeAccountId(QStringView id);
// normalizeAccountId, or none for no account or one that is blank.
std::optional<QString> accountKeyOf(const std::optional<QString>& id);
// SHA-256 of the UTF-8 of normalizeAccountId, as 64 lower-case hex digits: names an account's folder,
// file or key suffix in a store.
QString accountDigest(QStringView id);

}  // namespace zota
