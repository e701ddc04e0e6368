// The mailbox connection screen: the mailbox password with show and hide, "验证并接入" with its spinner,
// "重试连接" while the mailbox is unavailable, and "暂不接入邮箱" only where skipping is allowed (the gate).
// Everything but the field's text and the hidden flag is the MailAccessController's state, which the screen
// observes and calls; it adds no messages of its own. UI thread only.
#pragma once

#include "app/mail/access/mail_access_controller.h"
#include "app/ui/state/screen_state.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

class QLineEdit;
class QToolButton;

namespace zota {

class ProgressSpinner;
class TranslatedText;
class ZotaButton;

class MailboxConnectionState : public ScreenState {
  Q_OBJECT

 public:
  explicit MailboxConnectionState(MailAccessController* access, QObject* parent = nullptr);

  MailAccessController* access() const { return access_; }
  bool isPasswordHidden() const { return passwordHidden_; }
  void togglePasswordHidden();
  const QString& password() const { return password_; }
  void setPassword(const QString& password);
  bool isChecking() const;
  bool canSubmit() const;
  bool offersRetry() const;

  // Checks the typed password (not trimmed); clears it once the mailbox is connected. Nothing while a
  // check runs.
  QCoro::Task<void> submitMailboxPassword();
  QCoro::Task<void> retryConnection();
  QCoro::Task<void> skipMailAccess();

 private:
  QPointer<MailAccessController> access_;
  QString password_;
  bool passwordHidden_ = true;
};

class MailboxConnectionScreen : public QWidget {
  Q_OBJECT

 public:
  MailboxConnectionScreen(MailAccessController* access, bool allowSkip, QWidget* parent = nullptr);

  MailboxConnectionState* state() const { return state_; }

 private:
  void render();

  MailboxConnectionState* state_;
  bool allowSkip_;
  QLineEdit* password_;
  QToolButton* visibility_;
  TranslatedText* message_;
  ZotaButton* submit_;
  ProgressSpinner* spinner_;
  ZotaButton* retry_;
  ZotaButton* skip_ = nullptr;
};

}  // namespace zota
