/*
 * Defines the constructor, which only hands the parent to QObject.
 */
#include "app/core/launcher/launcher_rebuild_notifier.h"

namespace zota {

LauncherRebuildNotifier::LauncherRebuildNotifier(QObject* parent) : QObject(parent) {}

}  // namespace zota

#include "moc_launcher_rebuild_notifier.cpp"
