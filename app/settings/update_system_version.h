// The operating-system version as the runner reports it over "zota/update_environment": the major, minor
// and build numbers joined by dots on Windows. Used only for a release's "minimum_os".
#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace zota {

namespace embedding {
class BinaryMessenger;
}

using SystemVersionReader = std::function<QCoro::Task<std::optional<QString>>()>;

// Invokes "systemVersion" and expects a text. Any error reply ("system_version_unavailable" on this
// platform), another type, no handler or no messenger gives none; never fails.
QCoro::Task<std::optional<QString>> readSystemVersion(embedding::BinaryMessenger* messenger);

// A reader over the messenger (which must outlive it); with none, a reader that always answers none.
SystemVersionReader systemVersionReaderOver(embedding::BinaryMessenger* messenger);

}  // namespace zota
