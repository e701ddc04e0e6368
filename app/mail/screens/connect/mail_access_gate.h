// MailAccessGate: around the signed-in shell. While enabled (the app lock does not cover the app) and the
// mail access controller asks for a password prompt, it shows a full page with the mailbox connection
// screen, skipping allowed, in place of the shell; otherwise the shell. A new bound address gives a fresh
// screen. While the page stands, the floating assistant launcher above it is hidden: it belongs to the
// shell the page covers. UI thread only.
#pragma once

#include "app/mail/access/mail_access_controller.h"
#include "app/ui/app_state/floating_launcher_cover.h"

#include <QPointer>
#include <QString>
#include <QWidget>

class QStackedLayout;

namespace zota {

class MailboxConnectionScreen;

class MailAccessGate : public QWidget {
  Q_OBJECT

 public:
  MailAccessGate(MailAccessController* access, QWidget* child, QWidget* parent = nullptr);

  void setEnabledGate(bool enabled);
  bool isPromptShown() const;
  QWidget* child() const { return child_; }
  MailboxConnectionScreen* screen() const { return screen_; }
  bool hidesLauncher() const { return launcherHide_.isHeld(); }

 protected:
  bool event(QEvent* event) override;

 private:
  void update();

  QPointer<MailAccessController> access_;
  QWidget* child_;
  QWidget* promptPage_;
  QStackedLayout* stack_;
  MailboxConnectionScreen* screen_ = nullptr;
  QString screenAddress_;
  bool enabled_ = true;
  FloatingLauncherHide launcherHide_;
};

}  // namespace zota
