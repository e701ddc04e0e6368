// QxAccountPage: where the signed-in student binds this device to the QX account with the six-digit code the
// back end mails to the school address, and, once bound, manages devices, legacy cloud data and the
// multi-device sync switch.
//
// The page shows QxAccountService's state for its account and re-renders on every change of it; when the
// account is no longer the current one it says only so. The code is typed, or read from the school inbox:
// while a challenge is pending the page looks into the inbox (at once after the request, then on every
// fifth tick of its 1 s timer) for up to ten minutes, only when the signed-in mail account is the school
// address, and submits a code it finds once per challenge; reading failures are ignored. The page has its
// own mail service, which connects only for such a read and is disconnected when the page ends.
// Devices: on windows wider than 699 px a list dialog whose "撤销授权" revokes at once; narrower, the
// authorised devices page. Time (the tick, the ten minutes) comes from the injected clock and sleeper.
// UI thread only.
#pragma once

#include "app/base/clock.h"
#include "app/mail/access/mail_credentials.h"
#include "app/ui/state/screen_state.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QScrollArea;

namespace zota {

class ExpandableTile;
class ImapMailService;
class LoadingBar;
class PeriodicTimer;
class QxAccountService;
class ToneText;
class ZotaButton;
class ZotaSwitch;

class QxAccountPageState : public ScreenState {
  Q_OBJECT

 public:
  using ScreenState::ScreenState;
  void touch() { notifyChanged(); }
  // One operation at a time: its start clears the last line, a failure leaves its text.
  void beginBusy() {
    busy = true;
    message.reset();
    touch();
  }
  void fail(QString text) {
    message = std::move(text);
    messageIsError = true;
  }
  void endBusy() {
    busy = false;
    touch();
  }

  bool busy = false;
  bool polling = false;
  bool autoFilled = false;
  int countdown = 0;
  std::optional<QString> challengeId;
  std::optional<Instant> challengeSentAt;
  std::optional<QString> message;
  bool messageIsError = true;  // a failure's text, not an outcome
  int tick = 0;
};

struct QxAccountPageOptions {
  using MailAccountCallback = std::function<QCoro::Task<std::optional<MailCredentials>>()>;
  // Gives the signed-in mail account; none: the inbox is never read.
  MailAccountCallback mailAccount;
  // Makes the page's own mail service; none: a new service with the default server settings.
  std::function<std::shared_ptr<ImapMailService>()> createMailService;
  Clock* clock = nullptr;      // default: the service's clock
  Sleeper* sleeper = nullptr;  // the 1 s tick; default systemSleeper()
};

class QxAccountPage : public QWidget {
  Q_OBJECT

 public:
  static constexpr int maxContentWidth = 560;
  // Windows wider than this get the device list dialog.
  static constexpr int narrowWindowWidth = 699;

  using MailAccountCallback = QxAccountPageOptions::MailAccountCallback;
  using Options = QxAccountPageOptions;

  QxAccountPage(QString account, QxAccountService* service, Options options = {}, QWidget* parent = nullptr);
  ~QxAccountPage() override;

  QxAccountPageState* state() const { return state_; }
  QLineEdit* codeField() const { return codeField_; }

  // The page's operations (what its buttons, field and switch do).
  void requestCode();
  void verify();
  void setSyncEnabled(bool enabled);
  void manageDevices();
  void recoverLegacyData();
  // One look into the inbox for the pending challenge's code.
  QCoro::Task<void> pollMailbox();

 private:
  QCoro::Task<void> start();
  QCoro::Task<void> runRequestCode();
  QCoro::Task<void> runVerify();
  QCoro::Task<void> runSync(bool enabled);
  QCoro::Task<void> runDeviceDialog();
  QCoro::Task<void> runDevicesPage();
  QCoro::Task<void> runLegacyRecovery();
  void onTick();
  bool isVerifyAllowed() const;
  bool isWideWindow() const;
  void refreshCountdown();
  void render();

  QString account_;
  QString address_;
  QPointer<QxAccountService> service_;
  Options options_;
  Clock* clock_;
  QxAccountPageState* state_;
  std::shared_ptr<ImapMailService> mail_;
  std::unique_ptr<PeriodicTimer> timer_;

  QScrollArea* scroll_;
  ToneText* changed_;
  QWidget* body_;
  ToneText* heading_;
  QLabel* address_label_;
  QWidget* boundBox_;
  ZotaButton* legacy_;
  ZotaButton* devices_;
  ZotaSwitch* sync_;
  QWidget* unboundBox_;
  QLineEdit* codeField_;
  ZotaButton* codeButton_;
  ZotaButton* verify_;
  ExpandableTile* why_;
  LoadingBar* progress_;
  QWidget* messageSlot_;
  QWidget* message_ = nullptr;
  QString shownMessage_;
  bool shownMessageIsError_ = false;
};

}  // namespace zota
