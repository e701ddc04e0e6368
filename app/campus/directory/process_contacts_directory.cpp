/*
 * Keeps the organizations and public contacts in memory and turns them into recipient entries for
 * searching. The first load reads the organizations asset and the contacts file; a refresh waits
 * for it, replaces the organizations, and then downloads the people if they are old or the caller
 * forces it. A successful download is written back to the file for the next start. Each
 * replacement raises a revision number, which tells PublicContactsSearch when to rebuild its
 * index. The directory can be destroyed during a wait, so its coroutines check a QPointer before
 * they touch members again.
 */
#include "app/campus/directory/process_contacts_directory.h"

#include "app/base/application_support_folder.h"
#include "app/base/atomic_file.h"
#include "app/base/iso_time.h"
#include "app/base/json_helpers.h"
#include "app/base/time_limit.h"
#include "app/campus/directory/directory_readers.h"

#include <QDir>
#include <QFile>
#include <QPointer>

namespace zota {
namespace {

const QString kContactsFileName = QStringLiteral("public-contacts-v1.json");
const QString kContactsPath = QStringLiteral("/v1/directory/public/contacts");

Json textArray(const QStringList& texts) {
  Json array = Json::array();
  for (const QString& text : texts) array.push_back(utf8Of(text));
  return array;
}

// Each text once, first position kept, empty ones left out.
QStringList distinctAddresses(const QString& first, const QStringList& more) {
  QStringList addresses;
  if (!first.isEmpty()) addresses.append(first);
  for (const QString& address : more)
    if (!address.isEmpty() && !addresses.contains(address)) addresses.append(address);
  return addresses;
}

// Empty parts are dropped before joining, so a missing office leaves no loose separator behind the
// organization's name.
QString joinPresent(const QStringList& parts) {
  QStringList present;
  for (const QString& part : parts)
    if (!part.isEmpty()) present.append(part);
  return present.join(QStringLiteral(" · "));
}

}  // namespace

ProcessContactsDirectory::ProcessContactsDirectory() : ProcessContactsDirectory(Options{}) {}

// Each option left unset falls back to the process-wide default. The clock and the attempt timer
// are kept as pointers, so those passed in must outlive this object. Without a client the shared
// configuration is loaded here, and a failure of that leaves the constructor.
ProcessContactsDirectory::ProcessContactsDirectory(Options options, QObject* parent)
    : QObject(parent),
      client_(options.client ? std::move(options.client) : BackEndDirectoryClient::loadSharedPublicDirectoryConfig()),
      supportFolder_(options.supportFolder ? std::move(options.supportFolder) : applicationSupportFolder),
      clock_(options.clock ? options.clock : &systemClock()),
      attemptTimer_(options.attemptTimer ? options.attemptTimer : &systemSleeper()),
      fetchLimit_(options.fetchLimit) {}

ProcessContactsDirectory::~ProcessContactsDirectory() = default;

ProcessContactsDirectory& ProcessContactsDirectory::shared() {
  // If the constructor raises, the static stays uninitialized and the next call tries again.
  static ProcessContactsDirectory* directory = new ProcessContactsDirectory();  // lives for the process
  return *directory;
}

QString ProcessContactsDirectory::contactsFilePath() const { return QDir(supportFolder_()).filePath(kContactsFileName); }

// Call it after the data has changed: receivers of the signal may read the people or organizations
// at once, and the counter is already raised when they do.
void ProcessContactsDirectory::raiseRevision() {
  ++revision_;
  Q_EMIT revisionChanged(revision_);
}

// Runs the first load once and makes every caller wait for the same latch. A failure is kept and
// raised again for each caller, later ones included, and no second load is started. The latch is
// held by a local pointer, so it outlasts the directory; a caller that wakes after the directory
// is gone returns quietly.
QCoro::Task<void> ProcessContactsDirectory::loadContactsDirectoryOnce() {
  std::shared_ptr<detail::AsyncLatch> done = firstLoadDone_;
  QPointer<ProcessContactsDirectory> self(this);
  if (!firstLoadStarted_) {
    firstLoadStarted_ = true;
    QCoro::Task<void> loading = runFirstLoad();  // runs on by itself; every caller waits for the latch
    Q_UNUSED(loading);
  }
  co_await done->wait();
  if (self && self->firstLoadFailure_) std::rethrow_exception(self->firstLoadFailure_);
}

QCoro::Task<void> ProcessContactsDirectory::runFirstLoad() {
  std::shared_ptr<detail::AsyncLatch> done = firstLoadDone_;
  try {
    readContactsBaseline();
  } catch (...) {
    firstLoadFailure_ = std::current_exception();
  }
  // Opened after a failure too, else the callers would wait for ever. The failure is stored before
  // this, so a woken caller finds it.
  done->open();
  co_return;
}

void ProcessContactsDirectory::readContactsBaseline() {
  // Outside the try below: without the organizations the first load fails, while an unusable
  // contacts file is only passed over.
  organizations_ = parseOrganizationsDocument(readDirectoryAssetText(client_->assetsFolder()));
  raiseRevision();
  try {
    QFile file(contactsFilePath());
    // The size is checked before opening, and the read below is bounded as well, so a file that
    // grows in between cannot be read without limit.
    if (!file.exists() || file.size() > PublicDirectoryHttpCache::kMaxBodyBytes || !file.open(QIODevice::ReadOnly))
      return;
    const Json document = parseJson(file.read(PublicDirectoryHttpCache::kMaxBodyBytes + 1));
    people_ = parseDirectoryPeople(document);
    raiseRevision();
    // The people are already in place here. A file without a date in text form still supplies
    // them, but their age stays unknown, so the next refresh downloads.
    if (document.is_object() && document.contains("updated_at") && document["updated_at"].is_string())
      updatedAt_ = parseIsoInstantTolerant(qStringOf(document["updated_at"].get<std::string>()));
  } catch (const Error&) {
    // An unusable file: the next download writes a good one.
  }
}

QCoro::Task<void> ProcessContactsDirectory::loadPublicContacts(bool force) {
  QPointer<ProcessContactsDirectory> self(this);
  QCoro::Task<void> refreshing = refresh_.run([self, force]() -> QCoro::Task<void> {
    // The work holds a QPointer instead of a plain pointer, so a run that begins after the
    // directory is destroyed raises an error and touches no freed memory.
    if (!self) throw StateError(QStringLiteral("The contacts directory is gone"));
    return self->refreshPublicContacts(force);
  });
  co_await std::move(refreshing);
}

// The organizations are replaced on every call, before the age of the people is looked at. A
// failed download leaves the old people and their date as they were and only starts the back-off.
QCoro::Task<void> ProcessContactsDirectory::refreshPublicContacts(bool force) {
  QPointer<ProcessContactsDirectory> self(this);
  QCoro::Task<void> first = loadContactsDirectoryOnce();
  co_await std::move(first);
  if (!self) co_return;
  QCoro::Task<QList<DirectoryOrganization>> loadingOrganizations = client_->loadPublicOrganizations();
  QList<DirectoryOrganization> organizations = co_await std::move(loadingOrganizations);
  if (!self) co_return;
  organizations_ = std::move(organizations);
  raiseRevision();

  // Taken before the download, so both the age of the people and the back-off count from the start
  // of the attempt.
  const Instant now = clock_->now();
  // Forcing skips only this age check; the back-off below holds for forced calls too.
  if (!force && updatedAt_ && now < *updatedAt_ + kRefreshAfter) co_return;
  if (retryNotBefore_ && now < *retryNotBefore_)
    throw PublicDirectoryException(QStringLiteral("联系人目录暂时不可用，请稍后重试。"));
  // The failure is carried out of the catch so that success and failure both pass the check for a
  // destroyed directory before a member is written.
  std::exception_ptr failure;
  QList<DirectoryPerson> people;
  try {
    QCoro::Task<QList<DirectoryPerson>> fetching = fetchPublicContacts();
    people = co_await std::move(fetching);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  if (failure) {
    retryNotBefore_ = now + kBackOff;
    std::rethrow_exception(failure);
  }
  // The people, their date and the cleared back-off are all set before the signal, so receivers
  // see one consistent state. The file comes last, and an Error while writing it does not fail the
  // refresh.
  people_ = std::move(people);
  updatedAt_ = now;
  retryNotBefore_.reset();
  raiseRevision();
  writeContactsFile(now);
}

// No member is used after the wait, so only the caller has to check that the directory still
// exists. A body that cannot be parsed raises the same message as a status other than 200; running
// out of time is not translated here.
QCoro::Task<QList<DirectoryPerson>> ProcessContactsDirectory::fetchPublicContacts() {
  const QUrl url(client_->baseUrl() + kContactsPath);
  BackEndDirectoryClient* client = client_.get();
  QCoro::Task<HttpResult> limited =
      withTimeLimit(client->publicDirectoryGet(url, {{QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")}}),
                    fetchLimit_, *attemptTimer_, QStringLiteral("Contacts request took too long"));
  const QString unavailable = QStringLiteral("联系人目录暂时不可用。");
  QList<DirectoryPerson> people;
  bool malformed = false;
  try {
    const HttpResult response = co_await std::move(limited);
    if (response.statusCode != 200 || response.body.size() > PublicDirectoryHttpCache::kMaxBodyBytes)
      throw PublicDirectoryException(unavailable);
    people = parseDirectoryPeople(parseJson(response.body));
  } catch (const FormatError&) {
    malformed = true;  // too large, not JSON or of the wrong shape: the people from before stay
  }
  if (malformed) throw PublicDirectoryException(unavailable);
  co_return people;
}

// Writes the shape readContactsBaseline reads: "updated_at" and "items". Only five fields of a
// person are kept, so after a restart others, such as the title and office, are missing until the
// next download.
void ProcessContactsDirectory::writeContactsFile(Instant now) const {
  try {
    Json items = Json::array();
    for (const DirectoryPerson& person : people_) {
      Json item = Json::object();
      item["name"] = utf8Of(person.name);
      item["name_en"] = utf8Of(person.name_en);
      item["email"] = utf8Of(person.email);
      item["unit_names"] = textArray(person.unit_names);
      item["photo_url"] = utf8Of(person.photo_url);
      items.push_back(std::move(item));
    }
    Json document = Json::object();
    document["updated_at"] = utf8Of(formatLocalIsoInstant(now));
    document["items"] = std::move(items);
    const QString path = contactsFilePath();
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) return;
    replaceFileAtomically(path, toJsonBytes(document));
  } catch (const Error&) {
    // The people stay in memory; the next download writes the file again.
  }
}

// Makes one entry per address: a desk with two addresses appears twice, and one without an address
// not at all. The organization's names, short name and office are search terms of every entry, so
// a query for the organization also finds its desks and staff.
QList<PublicDirectoryEntry> organizationEntriesOf(const DirectoryOrganization& organization) {
  QList<PublicDirectoryEntry> entries;
  const QStringList terms{organization.name_cn, organization.name_en, organization.short_name, organization.office};
  for (const QString& address : organization.emails) {
    PublicDirectoryEntry entry;
    entry.email = address;
    entry.name = organization.name_cn.isEmpty() ? organization.name_en : organization.name_cn;
    entry.detail = organization.short_name.isEmpty() ? organization.office : organization.short_name;
    entry.kind = PublicDirectoryEntryKind::organization;
    entry.searchTerms = terms;
    entry.searchTerms.append(address);
    entries.append(std::move(entry));
  }
  // Contacts and services have the same form and become entries in the same way, contacts first.
  for (const QList<DirectoryContact>* desks : {&organization.contacts, &organization.services}) {
    for (const DirectoryContact& contact : *desks) {
      for (const QString& address : contact.emails) {
        PublicDirectoryEntry entry;
        entry.email = address;
        entry.name = !contact.name_cn.isEmpty()   ? contact.name_cn
                     : !contact.name_en.isEmpty() ? contact.name_en
                                                  : organization.name_cn;
        entry.detail = joinPresent({organization.name_cn, contact.office});
        entry.kind = PublicDirectoryEntryKind::person;
        entry.searchTerms = terms;
        entry.searchTerms << contact.name_cn << contact.name_en << contact.office;
        entry.searchTerms += contact.responsibilities;
        entry.searchTerms.append(address);
        // Only people carry these names; the organization's own entries above leave the list
        // empty.
        entry.personNames = {contact.name_cn, contact.name_en};
        entries.append(std::move(entry));
      }
    }
  }
  for (const DirectoryPerson& member : organization.staff) {
    // The member's own address comes first and repeats are dropped: "a" with the contact addresses
    // "b" and "a" gives entries for "a" and "b".
    for (const QString& address : distinctAddresses(member.email, member.contact_emails)) {
      QStringList extra = terms;
      extra.append(address);
      entries.append(directoryPersonToEntry(member, organization.name_cn, address, extra));
    }
  }
  return entries;
}

QList<PublicDirectoryEntry> PublicContactsSearch::organizationEntries() const {
  QList<PublicDirectoryEntry> entries;
  for (const DirectoryOrganization& organization : directory_.organizations()) entries += organizationEntriesOf(organization);
  return entries;
}

// Rebuilds the index only when the directory's revision has moved on. The returned reference
// points into the index, so it must not be kept across a later call that may rebuild it.
const QList<PublicDirectoryEntry>& PublicContactsSearch::loadedEntries() {
  if (entriesRevision_ == directory_.revision()) return index_.entries();
  QList<PublicDirectoryEntry> entries = organizationEntries();
  for (const DirectoryPerson& person : directory_.people())
    entries.append(directoryPersonToEntry(person, person.unit_names.join(QStringLiteral(" · "))));
  index_ = RecipientCandidateIndex(std::move(entries));
  // Recorded after the index is built, so if building raises, the next call tries again.
  entriesRevision_ = directory_.revision();
  return index_.entries();
}

QCoro::Task<QList<PublicDirectoryEntry>> PublicContactsSearch::searchLoadedContacts(QString query) {
  ProcessContactsDirectory* directory = &directory_;
  QCoro::Task<void> loading = directory->loadContactsDirectoryOnce();
  co_await std::move(loading);
  // Called for its effect: it brings the index up to date before the search below reads it.
  loadedEntries();
  co_return index_.search(query);
}

// Unlike searchLoadedContacts this refreshes first, and a failed refresh goes to the caller
// without a search. A blank query returns before any request is made.
QCoro::Task<QList<PublicDirectoryEntry>> PublicContactsSearch::searchPublicContacts(QString query) {
  if (query.trimmed().isEmpty()) co_return QList<PublicDirectoryEntry>{};
  ProcessContactsDirectory* directory = &directory_;
  QCoro::Task<void> refreshing = directory->loadPublicContacts(false);
  co_await std::move(refreshing);
  QCoro::Task<QList<PublicDirectoryEntry>> searching = searchLoadedContacts(std::move(query));
  QList<PublicDirectoryEntry> found = co_await std::move(searching);
  co_return found;
}

// A configuration that fails with an Error gives an empty directory, so the caller gets a usable
// client instead of an exception.
PublicDirectoryClientFactory sharedDirectoryClientFactory() {
  return []() -> std::unique_ptr<PublicDirectoryClient> {
    try {
      return BackEndDirectoryClient::loadSharedPublicDirectoryConfig();
    } catch (const Error&) {
      return std::make_unique<EmptyPublicDirectory>();
    }
  };
}

}  // namespace zota

#include "moc_process_contacts_directory.cpp"
