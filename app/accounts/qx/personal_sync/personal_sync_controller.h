// PersonalSyncController: the personal sync state of one QX account and its sync pass.
//
// A pass is a three-way merge of the local document against the last state both sides agreed on (the
// base) and the server's document, written back under the server's version (three attempts when another
// device wrote first). Before a merged state is applied locally it is saved as a journal, so a pass cut
// short by a crash is finished by the next one before anything else. The state lives in the account record
// "personal-sync-qx-v1" (schema 2; schema 1 read), saved one save after another; an unreadable record keeps
// the controller unloaded, and it never runs for that owner. Every await is followed by a check of the
// disposal and the owner's generation, so a pass that outlives an account change never touches the new
// account's state. A change notifier for the settings page's sync chip. UI thread only.
#pragma once

#include "app/base/clock.h"
#include "app/base/instant.h"
#include "app/base/json_helpers.h"
#include "app/base/serial_chain.h"
#include "app/settings/local_settings_controller.h"

#include <QCoroTask>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace zota {

class AccountRecordStore;
class PersonalSyncClient;
class PreferencesStore;

class PersonalSyncController : public QObject, public PersonalSyncPass {
  Q_OBJECT

 public:
  static inline const QString recordName = QStringLiteral("personal-sync-qx-v1");
  static inline const QString pendingText = QStringLiteral("同步暂未完成，稍后自动重试。");
  static inline const QString readFailedText = QStringLiteral("同步设置读取失败，请重试。");
  static constexpr int kAttempts = 3;

  struct Peers {
    PersonalSyncLocalSettings* local = nullptr;  // required
    PersonalSyncClient* client = nullptr;        // required
    AccountRecordStore* records = nullptr;       // required
    PreferencesStore* preferences = nullptr;     // the device's old sync preference is removed there
    Clock* clock = nullptr;                      // null: systemClock()
  };

  explicit PersonalSyncController(Peers peers, QObject* parent = nullptr);
  ~PersonalSyncController() override;

  void bindPersonalSyncOwner(std::optional<QString> ownerKey) override;
  QCoro::Task<void> runPersonalSyncPass() override;
  void dispose() override;
  // The sync chip's two actions: one pass now; and, for a controller whose record could not be read,
  // binding it to none and then to its owner again, which reads the record once more (nothing otherwise).
  QCoro::Task<void> syncNow();
  void rebind();

  // What the sync chip shows, and the rest of the state.
  const std::optional<QString>& owner() const { return owner_; }
  bool isLoaded() const { return loaded_; }
  bool isRunning() const { return running_; }
  const std::optional<Instant>& lastSuccess() const { return lastSuccess_; }
  const std::optional<QString>& errorText() const { return errorText_; }
  qint64 epoch() const { return epoch_; }
  int generation() const { return generation_; }
  bool isDisposed() const { return disposed_; }
  const Json& base() const { return base_; }
  const std::optional<Json>& journal() const { return journal_; }
  // Settles once every queued record save has ended.
  QCoro::Task<void> recordSavesSettled();

 signals:
  void changed();

 private:
  QCoro::Task<void> loadOwner(int generation, QString owner);
  QCoro::Task<void> saveRecord();
  QCoro::Task<void> queueSave(QString owner, Json record);
  QCoro::Task<void> queueNothing();
  bool passCurrent(const std::weak_ptr<bool>& alive, int generation) const {
    return !alive.expired() && isCurrent(generation);
  }
  QCoro::Task<void> pass(int generation, QString owner);
  bool isCurrent(int generation) const { return !disposed_ && generation == generation_; }
  void loadRecord(const Json& record);
  Json recordDocument() const;
  void notify();

  Peers peers_;
  Clock& clock_;
  std::optional<QString> owner_;
  bool loaded_ = false;
  bool running_ = false;
  std::optional<Instant> lastSuccess_;
  std::optional<QString> errorText_;
  qint64 epoch_ = 0;
  int generation_ = 0;
  bool disposed_ = false;
  Json base_ = Json::object();
  std::optional<Json> journal_;
  qint64 savedEpoch_ = 0;
  Json savedBase_ = Json::object();
  std::optional<Json> savedJournal_;
  SerialChain recordChain_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace zota
