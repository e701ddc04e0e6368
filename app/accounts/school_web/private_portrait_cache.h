// PrivatePortraitCache: the last student photo of each account, kept on disk sealed so the profile can show
// it at once on the next start, before the portal answers.
//
// One file per account in "private-portrait-v1" (named accountDigest(user) + ".bin"): nonce | cipher text |
// tag of AES-256-GCM under the data key "zota.private-portrait.key.v1" (DataKeyStore: one key across
// processes, made only when secure storage definitely has none). The associated data is the account
// digest, ":" and the photo link, so a photo opens only for the same account and the same portal link.
// Photos of 1 to 5242880 bytes are stored; larger files are not read.
//
// readCachedPortrait, cacheStudentPhoto and deletePrivatePortrait run one at a time on the cache's own
// chain and never fail: every error gives nothing. One per process; the key store must outlive it.
// UI thread only.
#pragma once

#include "app/base/serial_chain.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <optional>

namespace zota {

class DataKeyStore;

class PrivatePortraitCache {
 public:
  static inline const QString kKeyName = QStringLiteral("zota.private-portrait.key.v1");
  static constexpr qint64 kMaxPhotoBytes = 5242880;
  static constexpr qint64 kMaxFileBytes = 5242944;

  // folder: the "private-portrait-v1" folder (applicationSupportFolder() + "/private-portrait-v1").
  PrivatePortraitCache(DataKeyStore& keys, QString folder);

  QCoro::Task<std::optional<QByteArray>> readCachedPortrait(QString user, QString icon);
  QCoro::Task<void> cacheStudentPhoto(QString user, QString icon, QByteArray bytes);
  QCoro::Task<void> deletePrivatePortrait(QString user);

  QString fileFor(const QString& user) const;
  const QString& folder() const { return folder_; }

 private:
  QCoro::Task<std::optional<QByteArray>> read(QString user, QString icon);
  QCoro::Task<void> store(QString user, QString icon, QByteArray bytes);

  DataKeyStore& keys_;
  QString folder_;
  SerialChain chain_;
};

// The cache's folder under the application-support folder.
QString privatePortraitFolder();

}  // namespace zota
