// MailAccessController: whether the signed-in school account may use its mail box, and with which password.
//
// The school session controller owns one: it binds it after every sign-in (startMailAccount), resets it on
// sign-out and disposes it with itself. A password is verified by a throw-away connection (the verifier
// handed in); the outcome is a status, the credentials mail owners use, and the one access text the mail
// screens show. No failure ever leaves the controller.
//
// Guarantees:
// - every verification captures the generation at its start and changes nothing once a reset, a new
//   binding, a skip or a rejection has raised it (checked after every wait);
// - one verification runs at a time: ensureMailAccess and submitMailPassword join the running one (a typed
//   password is then not checked) and every caller's task ends when it ends, never with an error;
// - after a network failure automatic checks wait 120 s (on the injected clock); a forced check does not;
// - the password state is handed to the saver, never logged; a failing saver keeps the state in memory for
//   the session and says so in the status text;
// - accessChanged() follows every change (changeCounter counts them) and is never emitted once disposed.
// UI thread only.
#pragma once

#include "app/base/clock.h"
#include "app/mail/access/mail_credentials.h"
#include "app/mail/access/mail_password_state.h"
#include "app/base/enum_text.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace zota {

namespace detail {
class AsyncLatch;
}

enum class MailAccessStatus { signedOut, pending, checking, connected, needsPassword, skipped, unavailable };
constexpr auto zotaEnumInfo(MailAccessStatus) {
  return EnumInfo<7>{"MailAccessStatus",
                     {"signedOut", "pending", "checking", "connected", "needsPassword", "skipped", "unavailable"}};
}

class MailAccessController : public QObject {
  Q_OBJECT

 public:
  // Connects with the credentials and disconnects again; fails with MailAuthenticationException when the
  // server refuses them, with any other error otherwise.
  using Verifier = std::function<QCoro::Task<void>(MailCredentials)>;
  // Stores the password state with the school credentials; may fail.
  using PasswordSaver = std::function<QCoro::Task<void>(MailPasswordState)>;

  static inline const QString refusedText = QStringLiteral("邮箱验证失败，请输入邮箱密码；也请确认学校邮箱已开通。");
  static inline const QString unavailableText =
      QStringLiteral("暂时无法连接邮箱，请检查网络后重试。Lernio 登录不受影响。");
  static inline const QString notSavedText = QStringLiteral("邮箱设置仅在本次会话生效，安全存储失败，请稍后重试。");
  static constexpr std::chrono::seconds retryPause{120};

  explicit MailAccessController(Verifier verifier, Clock& clock = systemClock(), QObject* parent = nullptr);
  ~MailAccessController() override;

  void startMailAccount(QString accountId, PasswordSaver saver, std::optional<QString> schoolPassword,
                        MailPasswordState state);
  void resetMailAccount();
  // Completes when the check it started or joined has ended, at once when none was due.
  QCoro::Task<void> ensureMailAccess(bool force = false);
  QCoro::Task<void> submitMailPassword(QString password);
  QCoro::Task<void> skipMailPassword();
  // The server refused credentials this controller handed out.
  QCoro::Task<void> markPasswordRejected(MailCredentials credentials);
  void disposeMailAccessController();

  MailAccessStatus status() const { return status_; }
  const std::optional<MailCredentials>& currentCredentials() const { return currentCredentials_; }
  const MailPasswordState& passwordState() const { return passwordState_; }
  const std::optional<QString>& statusMessage() const { return statusMessage_; }
  bool promptPending() const { return promptPending_; }
  int changeCounter() const { return changeCounter_; }
  int generation() const { return generation_; }
  const std::optional<QString>& accountId() const { return accountId_; }
  const std::optional<Instant>& retryAfter() const { return retryAfter_; }
  bool isCheckRunning() const { return runningCheck_ != nullptr; }
  bool isDisposed() const { return disposed_; }

 signals:
  void accessChanged();

 private:
  QCoro::Task<void> beginMailAccessCheck(QString password, bool promptOnRefusal);
  QCoro::Task<void> runCheck(QString password, int generation, bool promptOnRefusal,
                             std::shared_ptr<detail::AsyncLatch> done);
  QCoro::Task<void> verifyMailAccess(QString password, int generation, bool promptOnRefusal);
  QCoro::Task<void> persistPasswordState(int generation);
  bool isCurrent(int generation) const { return !disposed_ && generation_ == generation; }
  void notifyAccessChanged();

  Verifier verifier_;
  Clock& clock_;
  std::optional<QString> accountId_;
  std::optional<QString> schoolPassword_;
  PasswordSaver passwordSaver_;
  MailPasswordState passwordState_;
  std::optional<MailCredentials> currentCredentials_;
  MailAccessStatus status_ = MailAccessStatus::signedOut;
  std::shared_ptr<detail::AsyncLatch> runningCheck_;
  std::optional<Instant> retryAfter_;
  int generation_ = 0;
  int changeCounter_ = 0;
  bool promptPending_ = false;
  std::optional<QString> statusMessage_;
  bool disposed_ = false;
};

}  // namespace zota
