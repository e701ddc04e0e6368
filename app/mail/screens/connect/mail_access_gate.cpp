#include "app/mail/screens/connect/mail_access_gate.h"

#include "app/mail/access/mail_access_controller.h"
#include "app/mail/access/mail_credentials.h"
#include "app/mail/screens/connect/mailbox_connection_screen.h"
#include "app/ui/state/widget_scope.h"

#include <QEvent>

#include <QStackedLayout>
#include <QVBoxLayout>

namespace zota {

MailAccessGate::MailAccessGate(MailAccessController* access, QWidget* child, QWidget* parent)
    : QWidget(parent), access_(access), child_(child) {
  setObjectName(QStringLiteral("mail-access-gate"));
  stack_ = new QStackedLayout(this);
  stack_->setContentsMargins(0, 0, 0, 0);
  child_->setParent(this);
  stack_->addWidget(child_);
  promptPage_ = new QWidget(this);
  promptPage_->setObjectName(QStringLiteral("mail-access-gate-page"));
  promptPage_->setAttribute(Qt::WA_StyledBackground);
  new QVBoxLayout(promptPage_);
  promptPage_->layout()->setContentsMargins(0, 0, 0, 0);
  stack_->addWidget(promptPage_);
  if (access) connect(access, &MailAccessController::accessChanged, this, [this] { update(); });
  update();
}

void MailAccessGate::setEnabledGate(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  update();
}

bool MailAccessGate::event(QEvent* event) {
  // The launcher's scope is found only once the gate sits in the root's tree.
  if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) update();
  return QWidget::event(event);
}

bool MailAccessGate::isPromptShown() const { return stack_->currentWidget() == promptPage_; }

void MailAccessGate::update() {
  const bool prompt = enabled_ && access_ && access_->promptPending();
  if (prompt) {
    const QString address =
        access_->accountId() ? mailCredentialsFor(*access_->accountId(), QString()).address : QString();
    if (!screen_ || address != screenAddress_) {
      delete screen_;
      screen_ = new MailboxConnectionScreen(access_, true, promptPage_);
      promptPage_->layout()->addWidget(screen_);
      screenAddress_ = address;
    }
    stack_->setCurrentWidget(promptPage_);
    if (!launcherHide_.isHeld()) {
      if (auto* cover = serviceScopeOf<FloatingLauncherCover>(this)) launcherHide_ = cover->hideFloatingLauncher();
    }
  } else {
    stack_->setCurrentWidget(child_);
    launcherHide_.release();
  }
}

}  // namespace zota

#include "moc_mail_access_gate.cpp"
