// Locks and unlocks the session's default keyring through the Secret Service, as a test's child process
// does to show how a store behaves while the keyring is locked. Each gives "ok" or "error " and a reason.
#pragma once

#include <QString>

namespace zota::testing {

QString lockDefaultKeyring();
// gnome-keyring's own unlock with the keyring's password, as the login manager does it: no prompt.
QString unlockDefaultKeyring(const QString& password);

}  // namespace zota::testing
