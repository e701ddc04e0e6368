// LauncherRebuildNotifier: a plain change notifier of the root state that only makes the floating launcher
// layer lay itself out again (pages that register a screen context poke it). Carries no state besides its
// disposed flag; never notifies once disposed. UI thread.
#pragma once

#include <QObject>

namespace zota {

class LauncherRebuildNotifier : public QObject {
  Q_OBJECT

 public:
  explicit LauncherRebuildNotifier(QObject* parent = nullptr);

  void notifyRebuild() {
    if (!disposed_) emit changed();
  }
  void dispose() { disposed_ = true; }
  bool isDisposed() const { return disposed_; }

 signals:
  void changed();

 private:
  bool disposed_ = false;
};

}  // namespace zota
