// ProcessContactsDirectory: the process's organisations of the public directory and the flat list of people
// from the back end's contacts endpoint, with a file copy of that list ("public-contacts-v1.json" in the
// support folder: the local download time without a zone and, per person, name, name_en, email,
// unit_names and photo_url) so that suggestions work offline and at once after a start.
//
// The first load (the directory asset's organisations, then the file's people) runs once and every caller
// shares it; an asset failure fails it for good. A refresh reloads the organisations every time and the
// people when forced or a day after the last download; a failed download refuses further downloads for
// 60 s ("联系人目录暂时不可用，请稍后重试。") and keeps the people from before. One refresh runs at a time:
// callers join it whatever its force flag. `revision` rises whenever the organisations or the people are
// replaced. UI thread only.
//
// PublicContactsSearch turns both into e-mail suggestions; the compose page makes one and drops it with
// the page. Its entry list is built once per directory revision.
#pragma once

#include "app/base/clock.h"
#include "app/base/single_flight.h"
#include "app/campus/directory/back_end_directory_client.h"
#include "app/campus/directory/public_directory.h"
#include "app/campus/directory/recipient_candidates.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace zota {

class ProcessContactsDirectory : public QObject, public PublicContactsDirectory {
  Q_OBJECT

 public:
  static constexpr std::chrono::hours kRefreshAfter{24};
  static constexpr std::chrono::seconds kBackOff{60};

  struct Options {
    std::unique_ptr<BackEndDirectoryClient> client;  // null: the app's own settings
    std::function<QString()> supportFolder;          // empty: applicationSupportFolder()
    Clock* clock = nullptr;                          // null: systemClock()
    Sleeper* attemptTimer = nullptr;                 // limits the download; null: systemSleeper()
    std::chrono::milliseconds fetchLimit{15'000};
  };

  ProcessContactsDirectory();
  explicit ProcessContactsDirectory(Options options, QObject* parent = nullptr);
  ~ProcessContactsDirectory() override;

  // The instance of the process, made on first use.
  static ProcessContactsDirectory& shared();

  QCoro::Task<void> loadContactsDirectoryOnce() override;
  QCoro::Task<void> loadPublicContacts(bool force) override;
  QList<DirectoryPerson> contacts() const override { return people_; }
  QList<DirectoryOrganization> assetOrganizations() const override { return organizations_; }

  const QList<DirectoryOrganization>& organizations() const { return organizations_; }
  const QList<DirectoryPerson>& people() const { return people_; }
  std::optional<Instant> updatedAt() const { return updatedAt_; }
  int revision() const { return revision_; }
  QString contactsFilePath() const;

 Q_SIGNALS:
  void revisionChanged(int revision);

 private:
  QCoro::Task<void> runFirstLoad();
  void readContactsBaseline();
  QCoro::Task<void> refreshPublicContacts(bool force);
  QCoro::Task<QList<DirectoryPerson>> fetchPublicContacts();
  void writeContactsFile(Instant now) const;
  void raiseRevision();

  std::unique_ptr<BackEndDirectoryClient> client_;
  std::function<QString()> supportFolder_;
  Clock* clock_;
  Sleeper* attemptTimer_;
  std::chrono::milliseconds fetchLimit_;
  QList<DirectoryOrganization> organizations_;
  QList<DirectoryPerson> people_;
  std::optional<Instant> updatedAt_;
  std::optional<Instant> retryNotBefore_;
  bool firstLoadStarted_ = false;
  std::shared_ptr<detail::AsyncLatch> firstLoadDone_ = std::make_shared<detail::AsyncLatch>();
  std::exception_ptr firstLoadFailure_;
  SingleFlight<void> refresh_;
  int revision_ = 0;
};

class PublicContactsSearch {
 public:
  explicit PublicContactsSearch(ProcessContactsDirectory& directory) : directory_(directory) {}

  QList<PublicDirectoryEntry> organizationEntries() const;
  // The units' entries followed by the people's, as loaded.
  const QList<PublicDirectoryEntry>& loadedEntries();
  // Nothing for a blank query; else after an unforced refresh (its failure is raised).
  QCoro::Task<QList<PublicDirectoryEntry>> searchPublicContacts(QString query);
  // Over what is loaded, after the first load.
  QCoro::Task<QList<PublicDirectoryEntry>> searchLoadedContacts(QString query);

 private:
  ProcessContactsDirectory& directory_;
  // The entries of the directory's revision, prepared for the search at every keystroke.
  RecipientCandidateIndex index_;
  int entriesRevision_ = -1;
};

// The entries of one organisation's own addresses, its contacts and service desks, and its staff.
QList<PublicDirectoryEntry> organizationEntriesOf(const DirectoryOrganization& organization);

// Makes clients of the process's directory; a build whose back-end address does not pass its check gets
// the empty directory instead of failing.
PublicDirectoryClientFactory sharedDirectoryClientFactory();

}  // namespace zota
