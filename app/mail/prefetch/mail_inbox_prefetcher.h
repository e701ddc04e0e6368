// MailInboxPrefetcher: keeps the school inbox warm in the background, so the mailbox opens on a cached
// first page with its previews and its senders' portraits.
//
// While the app is in the foreground and a signed-in account has working mail access, a run loads the
// first inbox page (25) through a mail connection of the prefetcher's own, completes the previews one at a
// time (unseen first, each group from the highest UID down), starts each sender's portrait load and, once
// every message is done, starts the inbox watch of its connection. Runs come every 120 s, on every change
// the connection reports, on the return to the foreground and when the account or its mail access changes;
// at most one is in flight and requests during it collapse into one rerun. A run ends between two
// messages when the generation moved (another account, lost access, the stop) or the app went to the
// background; a refusal of the password goes to the mail access controller, every other failure is dropped
// for the next run. Once, at the start, it warms the public directory and fetches the staff photos named
// there with two workers.
//
// The session and the mail connection are reached through the small interfaces below, so the state
// tables run on fakes; SchoolSessionPrefetchSession and ImapInboxPrefetchMail are the app's. UI thread only.
#pragma once

#include "app/base/clock.h"
#include "app/base/periodic_timer.h"
#include "app/campus/directory/public_directory.h"
#include "app/mail/access/mail_access_controller.h"
#include "app/mail/access/mail_credentials.h"
#include "app/mail/engine/mail_records.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <memory>
#include <optional>

namespace zota {

class ImapMailService;
class SchoolSessionController;
class TeacherAvatarCache;

// What the prefetcher reads of the school session; changed() follows every change of the session and of
// its mail access.
class InboxPrefetchSession : public QObject {
  Q_OBJECT

 public:
  virtual bool isSignedIn() const = 0;
  virtual std::optional<QString> signedInUserId() const = 0;
  virtual int mailAccessChangeCounter() const = 0;
  virtual MailAccessStatus mailAccessStatus() const = 0;
  // Waits for the mail access check; none when signed out, without credentials, or when the login
  // changed meanwhile.
  virtual QCoro::Task<std::optional<MailCredentials>> currentMailCredentials() = 0;
  virtual QCoro::Task<void> markPasswordRejected(MailCredentials credentials) = 0;

 signals:
  void changed();
};

class SchoolSessionPrefetchSession final : public InboxPrefetchSession {
 public:
  explicit SchoolSessionPrefetchSession(SchoolSessionController& session);
  bool isSignedIn() const override;
  std::optional<QString> signedInUserId() const override;
  int mailAccessChangeCounter() const override;
  MailAccessStatus mailAccessStatus() const override;
  QCoro::Task<std::optional<MailCredentials>> currentMailCredentials() override;
  QCoro::Task<void> markPasswordRejected(MailCredentials credentials) override;

 private:
  QPointer<SchoolSessionController> session_;
};

// The prefetcher's own mail connection.
class InboxPrefetchMail {
 public:
  virtual ~InboxPrefetchMail() = default;
  // Inbox, page 1 of 25, no expected validity; the loader stores the page in the mail cache.
  virtual QCoro::Task<MailPage> listFirstInboxPage(MailCredentials credentials) = 0;
  // The preview of this one summary, from the cache or fetched and stored. next: the summary asked for
  // after it, whose cache lookup may start meanwhile.
  virtual QCoro::Task<void> prefetchPreview(MailCredentials credentials, MailMessageSummary summary,
                                            std::optional<MailMessageSummary> next) = 0;
  virtual QCoro::Task<void> startInboxWatch(MailCredentials credentials) = 0;
  virtual QCoro::Task<void> disconnect() = 0;
  virtual int listenForChanges(std::function<void()> listener) = 0;
  virtual void stopListening(int id) = 0;
};

class ImapInboxPrefetchMail final : public InboxPrefetchMail {
 public:
  explicit ImapInboxPrefetchMail(std::unique_ptr<ImapMailService> service);
  ~ImapInboxPrefetchMail() override;
  QCoro::Task<MailPage> listFirstInboxPage(MailCredentials credentials) override;
  QCoro::Task<void> prefetchPreview(MailCredentials credentials, MailMessageSummary summary,
                                    std::optional<MailMessageSummary> next) override;
  QCoro::Task<void> startInboxWatch(MailCredentials credentials) override;
  QCoro::Task<void> disconnect() override;
  int listenForChanges(std::function<void()> listener) override;
  void stopListening(int id) override;
  ImapMailService& service() const { return *service_; }

 private:
  std::unique_ptr<ImapMailService> service_;
};

class MailInboxPrefetcher : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::seconds kPeriod{120};
  static constexpr std::chrono::seconds kBackgroundStep{1};
  static constexpr std::chrono::milliseconds kPhotoPause{200};
  static constexpr int kPhotoWorkers = 2;

  struct Services {
    std::unique_ptr<InboxPrefetchSession> session;  // required
    std::unique_ptr<InboxPrefetchMail> mail;        // required
    TeacherAvatarCache* portraits = nullptr;        // null: TeacherAvatarCache::instance()
    PublicContactsDirectory* contacts = nullptr;    // null: the empty directory
    PublicDirectoryClientFactory directoryClient;   // empty: the empty directory's
    Sleeper* sleeper = nullptr;                     // null: systemSleeper()
  };

  explicit MailInboxPrefetcher(Services services);
  ~MailInboxPrefetcher() override;

  void startInboxPrefetcher();
  void setPhotoSyncForeground(bool foreground);
  void stopInboxPrefetcher();
  bool isPhotoSyncCurrent(int generation) const;

  bool isStarted() const { return started_; }
  bool isStopped() const { return stopped_; }
  bool isForeground() const { return foreground_; }
  int generation() const { return generation_; }
  bool isRunInFlight() const { return runInFlight_; }
  bool isWarmUpRunning() const { return warmUpRunning_; }
  const std::optional<QString>& currentAccount() const { return currentAccount_; }
  InboxPrefetchMail& mail() const { return *mail_; }
  // Runs started so far, and whole runs that started the watch (for tests and the benchmark).
  int runsStarted() const { return runsStarted_; }
  int runsCompleted() const { return runsCompleted_; }

 private:
  void onSessionChanged();
  void requestRun();
  void disconnectMail();
  QCoro::Task<void> driveRuns();
  QCoro::Task<void> runInboxPrefetch(int generation);
  bool mayContinue(int generation) const;
  QCoro::Task<void> warmUpDirectory();
  QCoro::Task<void> prefetchDirectoryPhotos();
  QCoro::Task<void> photoWorker(std::shared_ptr<QStringList> links, std::shared_ptr<qsizetype> next);
  void loadSenderPhoto(QString sender);

  std::unique_ptr<InboxPrefetchSession> session_;
  // Shared with its disconnect, which may outlive the prefetcher.
  std::shared_ptr<InboxPrefetchMail> mail_;
  TeacherAvatarCache* portraits_;
  PublicContactsDirectory* contacts_;
  PublicDirectoryClientFactory clientFactory_;
  Sleeper& sleeper_;
  PeriodicTimer timer_;

  bool started_ = false;
  bool stopped_ = false;
  bool foreground_ = true;
  bool rerunRequested_ = false;
  bool runInFlight_ = false;
  bool warmUpRunning_ = false;
  int generation_ = 0;
  int lastChangeCounter_ = -1;
  std::optional<QString> currentAccount_;
  std::optional<int> changeSubscription_;
  QMetaObject::Connection sessionConnection_;
  int runsStarted_ = 0;
  int runsCompleted_ = 0;
};

// The root state's prefetcher: the session's account, its own IMAP connection on the shared mail cache.
std::unique_ptr<MailInboxPrefetcher> initMailInboxPrefetcher(SchoolSessionController& session,
                                                              std::unique_ptr<ImapMailService> service,
                                                              Sleeper* sleeper = nullptr);

}  // namespace zota
