// The assistant's saved-files library on disk: one folder per school account below the user's Documents
// folder, "<Documents>/Kiwo Resources/<first 32 hex digits of SHA-256 of the trimmed, lower-cased account>",
// holding the stored files and their list "manifest.json" (version 1).
//
// AssistantResourceStore is the library's store access: where the Documents folder is (documentsFolder(), or a
// folder a test hands in) and the lock that the library's readers and writers share, so a reader never
// meets a manifest half-way through a writer's change. It is shared (std::shared_ptr) by the library and
// its writers and lives as long as the longest of them. UI thread.
#pragma once

#include "app/assistant/resources/assistant_resource.h"
#include "app/base/serial_chain.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <memory>

namespace zota {

// The library cannot be used for the account ("当前登录账号不可用。"), or its manifest is not in the
// manifest's form ("Kiwo资源库索引格式无效。").
class AssistantResourceError : public Error {
 public:
  using Error::Error;
};

// Raises AssistantResourceError for an account that is empty once trimmed.
QString assistantResourceDirectory(const QString& account, const QString& documentsFolder);

class AssistantResourceStore {
 public:
  // An empty folder: the user's Documents folder (zota::documentsFolder()).
  explicit AssistantResourceStore(QString documentsFolder = {});

  QString documentsFolder() const { return documentsFolder_; }
  QString directoryFor(const QString& account) const {
    return assistantResourceDirectory(account, documentsFolder_);
  }
  SerialChain& lock() { return lock_; }

 private:
  QString documentsFolder_;
  SerialChain lock_;
};

// How many manifest entries are looked at; later ones are ignored.
inline constexpr int kAssistantManifestEntryLimit = 100;

// The account's resources, newest first. A missing manifest gives an empty list; one that is not a JSON
// object with "version" 1 and a list "resources" raises AssistantResourceError "Kiwo资源库索引格式无效。",
// so no writer replaces a manifest it could not read. Of the first 100 entries only those are kept whose
// "stored_name" is a clean file name (equal to its own sanitizeFileName, no "/" or "\"), whose file exists
// with exactly "byte_count" bytes and which parseAssistantResource accepts; others are skipped. Raises
// AssistantResourceError for an empty account and FileError when an existing manifest cannot be read.
// The files are read on a worker thread, under the store's lock.
QCoro::Task<QList<AssistantResource>> loadAssistantResources(std::shared_ptr<AssistantResourceStore> store,
                                                            QString account);


// The one writer of a manifest: {"version": 1, "resources": the first 100 records} through "manifest.json.tmp",
// flushed and renamed over "manifest.json"; the folder is created when missing. Blocking: for a job that
// already holds the store's lock, on a worker.
void writeResourceManifestNow(const QString& folder, const QList<AssistantResource>& records);
// writeResourceManifestNow under the store's lock, on a worker.
QCoro::Task<void> writeResourceManifest(std::shared_ptr<AssistantResourceStore> store, QString folder,
                                        QList<AssistantResource> records);
// Under the store's lock: drops the records with the resource's id from the manifest as the reader gives it;
// when none had it nothing is touched; else the resource's stored file is deleted and the kept records
// written back. A manifest out of form fails with the reader's text.
QCoro::Task<void> removeResourceOnDisk(std::shared_ptr<AssistantResourceStore> store, QString account,
                                       AssistantResource resource);

}  // namespace zota
