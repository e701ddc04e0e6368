// What the mail engine reads of the campus directory: the people and organisations with their addresses
// and photo links, the process's contacts directory and the public directory client.
//
// BackEndDirectoryClient and ProcessContactsDirectory implement the interfaces over the back end; tests of
// the mail engine hand in EmptyPublicDirectory, whose teacher search fails, so no sender is taken as absent.
#pragma once

#include "app/base/errors.h"
#include "app/base/instant.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace zota {

enum class OfficialTeacherMatchType { exact, candidate };
enum class CampusDirectoryCategory { college, researchInstitute, administration };

struct DirectoryLink {
  QString name;
  QString url;
  friend bool operator==(const DirectoryLink&, const DirectoryLink&) = default;
};

struct DirectorySectionItem {
  QString title;
  QString content;
  QString link;
  friend bool operator==(const DirectorySectionItem&, const DirectorySectionItem&) = default;
};

// A free profile section of a person.
struct DirectorySection {
  QString name;
  QList<DirectorySectionItem> items;
  friend bool operator==(const DirectorySection&, const DirectorySection&) = default;
};

// How current the served data is; "stale" is the status the views single out.
struct DirectorySyncStatus {
  QString version;
  std::optional<Instant> last_success_at;
  QString status;
  friend bool operator==(const DirectorySyncStatus&, const DirectorySyncStatus&) = default;
};

// A teacher or staff member. Texts are trimmed, lists hold no empty texts; an immutable value.
struct DirectoryPerson {
  QString name;
  QString person_kind = QStringLiteral("teacher");
  QStringList contact_emails;
  QStringList responsibilities;
  QString service_group;
  QStringList source_urls;
  QString name_en;
  QString email;
  QString title;
  QString title_en;
  QString position;
  QString office;
  QString telephone;
  QString academic_cn;
  QString academic_en;
  QString education_cn;
  QString education_en;
  QStringList unit_names;
  QList<DirectoryLink> primary_appointments;
  QList<DirectoryLink> cross_appointments;
  QString photo_url;
  QString profile_url;
  std::optional<DirectoryLink> timetable;
  QList<DirectoryLink> profile_links;
  QList<DirectorySection> sections;
  OfficialTeacherMatchType match_type = OfficialTeacherMatchType::candidate;
  QString review_key;
  friend bool operator==(const DirectoryPerson&, const DirectoryPerson&) = default;
};

// A contact point or a service desk of an organisation.
struct DirectoryContact {
  QString name_cn;
  QString name_en;
  QString office;
  QStringList phones;
  QStringList emails;
  QStringList responsibilities;
  QString service_hours;
  friend bool operator==(const DirectoryContact&, const DirectoryContact&) = default;
};

// A unit of the school: a college, a research institute or an administrative office.
struct DirectoryOrganization {
  QString id;
  CampusDirectoryCategory category = CampusDirectoryCategory::college;
  QString name_cn;
  QString name_en;
  QString short_name;
  QString website_url;
  QString teacher_unit;
  QString office;
  QStringList phones;
  QStringList emails;
  QStringList responsibilities;
  QList<DirectoryContact> contacts;
  QList<DirectoryPerson> staff;
  std::optional<DirectorySyncStatus> sync;
  QList<DirectoryContact> services;
  // Kept as the objects they are; the organisation page reads "url" and "status".
  QList<QJsonObject> sources;
  friend bool operator==(const DirectoryOrganization&, const DirectoryOrganization&) = default;
};

// One page of a teacher search.
struct DirectoryTeacherPage {
  QList<DirectoryPerson> items;
  qint64 total = 0;
  qint64 offset = 0;
  std::optional<DirectorySyncStatus> sync;
  friend bool operator==(const DirectoryTeacherPage&, const DirectoryTeacherPage&) = default;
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
