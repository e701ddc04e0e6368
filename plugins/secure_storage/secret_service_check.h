// A second opinion from the Secret Service itself when qtkeychain says an entry is missing.
//
// libsecret reports a locked item (unlock prompt dismissed or impossible) exactly like a missing one,
// so a "not found" is only believed when the service is reachable and holds no locked item under the
// key. Elsewhere than Linux the answer is always `absent`.
#pragma once

#include <QCoroTask>
#include <QString>

namespace zota::plugins {

enum class SecretEntryState { absent, present, locked, unreachable };

QCoro::Task<SecretEntryState> checkSecretEntry(QString service, QString key);

}  // namespace zota::plugins
