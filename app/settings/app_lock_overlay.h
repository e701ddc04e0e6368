// AppLockOverlay: lays the lock screen over the app while the app lock covers it.
//
// The protected content sits in a container named "app-protection-content" that fills the overlay and
// stays mounted, so every screen keeps its state. While the service is covered, the lock screen lies on
// top and the container is disabled: disabled widgets take no mouse, wheel or keyboard input and no
// focus (Qt moves focus out of them), their shortcuts and actions do not fire, and they report themselves
// unavailable to assistive technology; the opaque lock screen on top receives every click in the area.
// Whatever the content shows in the root view's overlay (toasts) lies inside the container, so it is
// covered too; menus the content opened, which are windows of their own, close when the cover comes.
// The widget that had focus in the content gets it back when the cover lifts. Widgets the content
// disabled itself stay disabled. Rebuilds on every notification of the service. UI thread only.
#pragma once

#include <QPointer>
#include <QWidget>

namespace zota {

class AppLockScreen;
class AppLockService;

class AppLockOverlay : public QWidget {
  Q_OBJECT

 public:
  // Takes ownership of content.
  AppLockOverlay(AppLockService& service, QWidget* content, QWidget* parent = nullptr);

  QWidget* content() const { return content_; }
  // The container named "app-protection-content".
  QWidget* contentContainer() const { return container_; }
  AppLockScreen* lockScreen() const { return lockScreen_; }
  bool isCovering() const { return covering_; }

 private:
  void rebuild();
  void closeContentPopups();

  AppLockService& service_;
  QWidget* content_;
  QWidget* container_;
  AppLockScreen* lockScreen_;
  bool covering_ = false;
  QPointer<QWidget> focusBeforeCover_;
};

}  // namespace zota
