// What the mail engine reads of the campus directory: the people and organisations with their addresses
// and photo links, the process's contacts directory and the public directory client.
//
// The directory screens and their back-end client implement these interfaces; until they exist the app
// hands in EmptyPublicDirectory, whose teacher search fails, so no sender is ever taken as absent.
#pragma once

#include "app/base/errors.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <memory>

namespace zota {

struct DirectoryPerson {
  QString name;
  QString email;
  QString photo_url;
  friend bool operator==(const DirectoryPerson&, const DirectoryPerson&) = default;
};

struct DirectoryOrganization {
  QString id;
  QString name_cn;
  QList<DirectoryPerson> staff;
  friend bool operator==(const DirectoryOrganization&, const DirectoryOrganization&) = default;
};

// The directory client's error; the message is simplified Chinese, shown after translation.
class PublicDirectoryException : public Error {
 public:
  explicit PublicDirectoryException(QString message, bool stale = false) : Error(std::move(message)), stale_(stale) {}
  bool stale() const { return stale_; }

 private:
  bool stale_;
};

// The process's contacts directory: the directory asset file's organisations and the cached contact list.
class PublicContactsDirectory {
 public:
  virtual ~PublicContactsDirectory() = default;
  // The first load of both, shared by every caller; later calls end at once.
  virtual QCoro::Task<void> loadContactsDirectoryOnce() = 0;
  // Reloads the contact list (refresh set: from the network), shared while a reload is pending.
  virtual QCoro::Task<void> loadPublicContacts(bool refresh) = 0;
  // As loaded so far.
  virtual QList<DirectoryPerson> contacts() const = 0;
  virtual QList<DirectoryOrganization> assetOrganizations() const = 0;
};

// A client of the back end's public directory; each user makes its own.
class PublicDirectoryClient {
 public:
  virtual ~PublicDirectoryClient() = default;
  // Network first, the directory asset file on network or format errors.
  virtual QCoro::Task<QList<DirectoryOrganization>> loadOrganizations() = 0;
  virtual QCoro::Task<QList<DirectoryOrganization>> loadPublicOrganizations() = 0;
  // The first page of matching teachers; fails on network or server errors.
  virtual QCoro::Task<QList<DirectoryPerson>> searchTeachers(QString query, int limit) = 0;
  // The client holds only shared things: its owners call this when done, and it releases nothing.
  virtual void dispose() {}
};

using PublicDirectoryClientFactory = std::function<std::unique_ptr<PublicDirectoryClient>()>;

// No people, no organisations, and a teacher search that fails.
class EmptyPublicDirectory final : public PublicContactsDirectory, public PublicDirectoryClient {
 public:
  QCoro::Task<void> loadContactsDirectoryOnce() override;
  QCoro::Task<void> loadPublicContacts(bool refresh) override;
  QList<DirectoryPerson> contacts() const override { return {}; }
  QList<DirectoryOrganization> assetOrganizations() const override { return {}; }
  QCoro::Task<QList<DirectoryOrganization>> loadOrganizations() override;
  QCoro::Task<QList<DirectoryOrganization>> loadPublicOrganizations() override;
  QCoro::Task<QList<DirectoryPerson>> searchTeachers(QString query, int limit) override;

  static EmptyPublicDirectory& instance();
  static PublicDirectoryClientFactory clientFactory();
};

}  // namespace zota
