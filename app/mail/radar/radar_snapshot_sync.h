// The radar's items across devices: the back end keeps one versioned snapshot per account. A GET returns
// it whole; a PATCH sends only the items whose JSON text changed since the back end last returned them,
// against the version last seen, and a stale version is a conflict that is merged and retried.
//
// Items older than 60 days never travel: they are dropped from every snapshot read before it is merged or
// compared, and from the owner's list at every save, so the uploadable list stays under the limits of one
// PATCH. Nothing is sent as a deletion; the back end keeps what it holds.
//
// The radar controller owns the items, the snapshot version and the refusal handling; the procedures here
// run against the narrow RadarSyncOwner. UI thread only; one snapshot call per owner at a time (the owner's
// exclusive runner orders them).
#pragma once

#include "app/assistant/service/assistant_service_client.h"
#include "app/base/errors.h"
#include "app/mail/radar/mail_radar_item.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

namespace zota {

class MailSourceStore;
class MailObservationLookup;

inline constexpr qsizetype kMaxRadarSnapshotItems = 1000;
inline constexpr qsizetype kMaxRadarUploadBytes = 1'945'600;

struct MailRadarSnapshot {
  qint64 version = 0;
  QList<MailRadarItem> items;  // at most 1000
};

// The back end refuses the radar for the account; policyOutdated after a 412.
class MailRadarAccessException : public Error {
 public:
  explicit MailRadarAccessException(bool policyOutdated);
  bool policyOutdated() const { return policyOutdated_; }

 private:
  bool policyOutdated_;
};

// A PATCH met a newer snapshot.
class MailRadarSyncConflict : public Error {
 public:
  MailRadarSyncConflict();
};

// What the sync needs of the radar controller.
class RadarSyncOwner {
 public:
  virtual ~RadarSyncOwner() = default;
  virtual QString radarAccount() const = 0;
  virtual const QList<MailRadarItem>& radarItems() const = 0;
  virtual qint64 snapshotVersion() const = 0;
  virtual void setSnapshotVersion(qint64 version) = 0;
  virtual bool hasRadarConsent() const = 0;
  // None when the radar runs without the back end.
  virtual AssistantServiceClient* radarClient() const = 0;
  virtual MailSourceStore& mailSourceStore() const = 0;
  // Saves the list on the device, then makes it the owner's list; a failed save keeps the previous list.
  virtual QCoro::Task<void> storeRadarItems(QList<MailRadarItem> items) = 0;
  virtual void setRadarStatusText(std::optional<QString> text) = 0;
  virtual QCoro::Task<void> handleRadarAccessRefusal(bool policyOutdated) = 0;
};

// Strict reading of a decoded answer; unreadable items are skipped, the first 1000 kept.
MailRadarSnapshot parseRadarSnapshot(const Json& answer);
// The lower-case hex SHA-256 of the item's written text.
QString radarItemDigest(const MailRadarItem& item);
// Replaces the account's remembered digests with those of the snapshot's items.
void rememberSnapshotDigests(AssistantServiceClient& client, const QString& account, const MailRadarSnapshot& snapshot);

// The PATCH body: the items whose digest differs from the remembered one of their key, against the
// expected version. AssistantServiceException "雷达同步容量已满，新增记录保留在本机。" beyond 1000 items
// or 1,945,600 bytes of the whole list's JSON text.
QByteArray radarPatchBody(const AssistantServiceClient::RadarItemDigests& remembered, qint64 expectedVersion,
                          const QList<MailRadarItem>& uploadable);

QCoro::Task<MailRadarSnapshot> fetchRadarSnapshot(AssistantServiceClient& client, QString account);
// Capacity failures raise before any request.
QCoro::Task<MailRadarSnapshot> patchRadarSnapshot(AssistantServiceClient& client, QString account,
                                                  qint64 expectedVersion, QList<MailRadarItem> uploadable);

// Items that may leave the device: analysed, not blocked by their observation, no secret-like text.
QList<MailRadarItem> uploadableRadarItems(const MailObservationLookup& observations, const QList<MailRadarItem>& items);
bool isMailSourceConsentCurrent(const MailSourceStore& store);
// The last mail-source policy reports the consent as enabled and current (what the radar's availability
// asks).
bool isMailSourceConsentEnabled(const MailSourceStore& store);

QCoro::Task<void> pullRadarSnapshot(RadarSyncOwner& owner);
QCoro::Task<void> pushRadarItems(RadarSyncOwner& owner, AssistantServiceClient& client, QList<MailRadarItem> items);
// Saves first, then pushes; only an access refusal propagates (after the owner handled it).
QCoro::Task<void> saveAndSyncRadarItems(RadarSyncOwner& owner, QList<MailRadarItem> items);

}  // namespace zota
