// LauncherRebuildNotifier: a plain change notifier of the root state that only makes the floating launcher
// layer lay itself out again (pages that register a screen context poke it). Carries no state. UI thread.
#pragma once

#include <QObject>

namespace zota {

class LauncherRebuildNotifier : public QObject {
  Q_OBJECT

 public:
  explicit LauncherRebuildNotifier(QObject* parent = nullptr);

  void notifyRebuild() { emit changed(); }

 signals:
  void changed();
};

}  // namespace zota
