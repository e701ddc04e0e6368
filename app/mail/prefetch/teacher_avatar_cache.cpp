/*
 * Finds, downloads, scales and keeps staff photos, answering an ordinary request from memory
 * first, then from files, then from the network. A sender request resolves an address to a photo
 * link through the directories and then takes the same path as a direct photo request. Both meet
 * in shareLoad, where equal requests share one running load, and network work waits for a permit.
 * When a load fails, a stored copy of any age is used if it decodes. Memory, pending loads and
 * permits are plain members without a lock, so calls must stay on one thread.
 */
#include "app/mail/prefetch/teacher_avatar_cache.h"

#include "app/base/application_support_folder.h"
#include "app/base/async_latch.h"
#include "app/base/atomic_file.h"
#include "app/base/sha256.h"
#include "app/base/single_flight.h"
#include "app/campus/directory/process_contacts_directory.h"
#include "app/campus/directory/staff_photo.h"
#include "app/net/http_client.h"
#include "app/net/http_error.h"
#include "app/net/retry_transient.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPointer>

namespace zota {

namespace {

using namespace std::chrono_literals;

constexpr int kMaxRedirects = 3;
constexpr qint64 kMaxRedirectBody = 64 * 1024;

// Only two sides exist, so nearby sizes share one copy: 40 and 96 give 96, 97 gives 320. Feeding a
// result back in returns it unchanged, which lets callers pass either a size or a side.
int photoSide(int size) { return size > 96 ? 320 : 96; }

std::optional<QByteArray> readSmallFile(const QString& path, qint64 limit) {
  QFile file(path);
  const QFileInfo info(path);
  if (!info.isFile() || info.size() > limit) return std::nullopt;
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  // One byte past the limit is asked for, so a file that grew after the size check shows itself
  // and is refused.
  QByteArray bytes = file.read(limit + 1);
  if (bytes.size() > limit) return std::nullopt;
  return bytes;
}

std::optional<QByteArray> validStoredPortrait(const QString& path) {
  std::optional<QByteArray> bytes = readSmallFile(path, TeacherAvatarCache::kMaxPortraitBytes);
  if (!bytes || !TeacherAvatarCache::isValidPortrait(*bytes)) return std::nullopt;
  return bytes;
}

bool sizeFits(const QByteArray& bytes) { return !bytes.isEmpty() && bytes.size() <= TeacherAvatarCache::kMaxPortraitBytes; }

// The address must already be lower-cased, as schoolSenderAddress returns it. A person whose photo
// link fails the trust rules counts as no match, so the search moves on to the next entry.
bool matchesSender(const DirectoryPerson& person, const QString& address, const StaffPhotoTrust& trust) {
  return person.email.trimmed().toLower() == address && !person.photo_url.isEmpty() &&
         isStaffPhotoUrl(QUrl(person.photo_url), trust);
}

// Reads at most 64 KiB of a redirect's body, then gives up on the rest.
QCoro::Task<void> drainRedirectBody(HttpResponse& response) {
  qint64 read = 0;
  try {
    while (read <= kMaxRedirectBody) {
      const std::optional<QByteArray> chunk = co_await response.readChunk();
      if (!chunk) co_return;
      read += chunk->size();
    }
  } catch (const HttpError&) {
    co_return;
  }
  response.abort();
}

}  // namespace

// Without contacts or a client factory in the options, the cache works with EmptyPublicDirectory.
// The contacts pointer is only borrowed and must outlive the cache.
TeacherAvatarCache::TeacherAvatarCache(Options options)
    : folder_(options.folder.isEmpty() ? applicationSupportFolder() + QStringLiteral("/mail_teacher_avatars_v1")
                                       : options.folder),
      trust_(options.trust ? *options.trust : StaffPhotoTrust::fromBuildSettings()),
      contacts_(options.contacts ? options.contacts : &EmptyPublicDirectory::instance()),
      clientFactory_(options.directoryClient ? options.directoryClient : EmptyPublicDirectory::clientFactory()),
      client_(options.client ? options.client : createHttpClient()),
      clock_(options.clock ? *options.clock : systemClock()),
      sleeper_(options.sleeper ? *options.sleeper : systemSleeper()) {}

TeacherAvatarCache::TeacherAvatarCache() : TeacherAvatarCache(Options{}) {}

TeacherAvatarCache::~TeacherAvatarCache() = default;

TeacherAvatarCache& TeacherAvatarCache::instance() {
  static TeacherAvatarCache* cache = [] {  // lives for the process
    Options options;
    options.contacts = &ProcessContactsDirectory::shared();
    options.directoryClient = sharedDirectoryClientFactory();
    return new TeacherAvatarCache(std::move(options));
  }();
  return *cache;
}

// --- keys, files and memory ---

QString TeacherAvatarCache::memoryKeyFor(const QString& link, int size) {
  return QStringLiteral("photo:") + QString::number(photoSide(size)) + u':' + link;
}

QString TeacherAvatarCache::photoFileFor(const QString& link, int size) const {
  // The zero byte separates side from link, so different pairs cannot join into the same hash
  // input. The side is part of the name because both scaled copies of a link may be stored.
  const QByteArray keyed = QByteArray::number(photoSide(size)) + '\0' + link.toUtf8();
  return folder_ + QStringLiteral("/photo_") + sha256Hex(keyed) + QStringLiteral(".bin");
}

QString TeacherAvatarCache::portraitFileFor(const QString& address) const {
  return folder_ + u'/' + sha256Hex(address.toUtf8()) + QStringLiteral(".png");
}

QString TeacherAvatarCache::markerFileFor(const QString& address) const {
  return folder_ + u'/' + sha256Hex(address.toUtf8()) + QStringLiteral(".missing");
}

QStringList TeacherAvatarCache::memoryKeys() const {
  QStringList keys;
  for (const auto& entry : memory_) keys.append(entry.first);
  return keys;
}

// Removes the entry it returns. A caller that wants it kept puts it back with cachePhotoBytes,
// which moves it to the young end of the list.
std::optional<QByteArray> TeacherAvatarCache::takeFromMemory(const QString& key) {
  for (qsizetype i = 0; i < memory_.size(); ++i) {
    if (memory_[i].first == key) return memory_.takeAt(i).second;
  }
  return std::nullopt;
}

void TeacherAvatarCache::cachePhotoBytes(const QString& key, QByteArray bytes) {
  // Taking out an older entry first keeps each key single; appending puts the newest last, so the
  // trimming below drops the least recently used.
  takeFromMemory(key);
  memory_.append({key, std::move(bytes)});
  while (memory_.size() > kMemoryEntries) memory_.removeFirst();
}

bool TeacherAvatarCache::isValidPortrait(const QByteArray& bytes) {
  if (bytes.isEmpty() || bytes.size() > kMaxPortraitBytes) return false;
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setDecideFormatFromContent(true);
  if (!reader.canRead()) return false;
  const QSize size = reader.size();
  // The size comes from the reader before the pixels are decoded, so an oversized image is refused
  // before the full decode. An unknown size is (-1, -1) and fails here too.
  if (size.width() < 1 || size.height() < 1 || size.width() > kMaxPortraitSide || size.height() > kMaxPortraitSide) {
    return false;
  }
  QImage frame;
  return reader.read(&frame) && !frame.isNull();
}

bool TeacherAvatarCache::isFresh(const QString& path, std::chrono::hours age) const {
  const QFileInfo info(path);
  if (!info.isFile()) return false;
  const qint64 modified = info.lastModified().toMSecsSinceEpoch();
  const qint64 oldest = toEpochMilliseconds(clock_.now()) - std::chrono::milliseconds(age).count();
  // The bound is inclusive: at 10:00 with an age of two hours a file from 08:00 is fresh and one
  // from 07:59 is not. A file time ahead of the clock also counts as fresh.
  return modified >= oldest;
}

bool TeacherAvatarCache::ensureFolder() const { return QDir().mkpath(folder_); }

void TeacherAvatarCache::writeFileAtomically(const QString& target, const QByteArray& bytes) const {
  if (!ensureFolder()) throw FileError(QStringLiteral("Cannot create ") + folder_);
  const qint64 micros = std::chrono::duration_cast<std::chrono::microseconds>(clock_.now().time_since_epoch()).count();
  replaceFileAtomically(target, bytes, target + u'.' + QString::number(micros) + QStringLiteral(".tmp"));
}

PublicDirectoryClient& TeacherAvatarCache::directoryClient() {
  if (!directoryClient_) directoryClient_ = clientFactory_();
  return *directoryClient_;
}

// Not a coroutine: g++ 12 destroys the captures of a lambda made inside a coroutine frame twice.
QCoro::Task<TeacherAvatarCache::Photo> TeacherAvatarCache::shareLoad(QString key, LoadFactory factory) {
  std::shared_ptr<PendingLoad> load = pending_.value(key);
  // A running load is joined and the caller's factory dropped; one that has ended but is still
  // listed is replaced.
  if (load && load->isRunning()) return load->run({});
  load = std::make_shared<PendingLoad>();
  pending_.insert(key, load);
  QPointer<TeacherAvatarCache> self(this);
  // Weak, so that the lambda handed to the load does not keep that same load alive.
  std::weak_ptr<PendingLoad> own = load;
  // The key goes once the load has ended, however it ended, so the next request starts anew.
  SingleFlight<Photo>::Factory wrapped = [self, key, own, factory = std::move(factory)]() -> QCoro::Task<Photo> {
    Photo photo;
    try {
      QCoro::Task<Photo> loading = factory();
      photo = co_await std::move(loading);
    } catch (...) {
      photo.reset();
    }
    // Only this load's own entry goes; a newer load listed under the same key stays.
    if (self && self->pending_.value(key) == own.lock()) self->pending_.remove(key);
    co_return photo;
  };
  return load->run(std::move(wrapped));
}

QCoro::Task<TeacherAvatarCache::Photo> TeacherAvatarCache::ready(Photo photo) { co_return photo; }

// --- the limiter ---

QCoro::Task<void> TeacherAvatarCache::acquirePhotoPermit() {
  if (heldPermits_ < kPermits) {
    ++heldPermits_;
    co_return;
  }
  // Waiters queue in order of arrival. Nothing is counted after the wait, since releasePhotoPermit
  // hands over a permit that is already counted. Every acquire needs exactly one release, also on
  // failure.
  auto waiter = std::make_shared<detail::AsyncLatch>();
  permitWaiters_.push_back(waiter);
  co_await waiter->wait();
}

void TeacherAvatarCache::releasePhotoPermit() {
  if (!permitWaiters_.empty()) {
    // The permit passes to the first waiter: the count of holders stays.
    std::shared_ptr<detail::AsyncLatch> next = permitWaiters_.front();
    permitWaiters_.pop_front();
    next->open();
    return;
  }
  if (heldPermits_ > 0) --heldPermits_;
}

// --- staff photos ---

QCoro::Task<std::optional<QByteArray>> TeacherAvatarCache::loadStaffPhoto(QString link, bool refresh, int size) {
  if (!isStaffPhotoLink(link, trust_)) return ready(std::nullopt);
  const int side = photoSide(size);
  const QString memoryKey = memoryKeyFor(link, side);
  // Taken out even for a refresh, which then leaves the key out of memory until the download or
  // the stored fallback puts it back.
  std::optional<QByteArray> remembered = takeFromMemory(memoryKey);
  if (remembered && !refresh) {
    cachePhotoBytes(memoryKey, *remembered);
    return ready(std::move(remembered));
  }
  // A refresh has its own key. Under the plain key the background refresh of a stale photo would
  // join the very load that started it, and nothing would be downloaded.
  const QString loadKey = refresh ? memoryKey + QStringLiteral(":refresh") : memoryKey;
  QPointer<TeacherAvatarCache> self(this);
  SingleFlight<Photo>::Factory load = [self, link, refresh, side, memoryKey]() -> QCoro::Task<Photo> {
    if (!self) co_return std::nullopt;
    QCoro::Task<Photo> loading = self->staffPhotoLoad(link, refresh, side, memoryKey);
    co_return co_await std::move(loading);
  };
  return shareLoad(loadKey, std::move(load));
}

QCoro::Task<TeacherAvatarCache::Photo> TeacherAvatarCache::staffPhotoLoad(QString link, bool refresh, int size,
                                                                          QString memoryKey) {
  const QString photoFile = photoFileFor(link, size);
  if (!refresh) {
    ensureFolder();
    std::optional<QByteArray> stored = validStoredPortrait(photoFile);
    if (stored) {
      cachePhotoBytes(memoryKey, *stored);
      // A stale photo answers at once while a fresh copy loads behind it.
      if (!isFresh(photoFile, kPhotoFreshFor)) refreshInBackground(link, size);
      co_return stored;
    }
  }
  QPointer<TeacherAvatarCache> self(this);
  Photo photo;
  bool failed = false;
  try {
    QCoro::Task<void> permit = acquirePhotoPermit();
    co_await std::move(permit);
    // The inner try covers the time the permit is held: a failed download still reaches the
    // release, while a failed acquire skips it.
    try {
      QCoro::Task<Photo> downloading = downloadAndScale(link, size, memoryKey);
      photo = co_await std::move(downloading);
    } catch (...) {
      failed = true;
    }
    if (self) self->releasePhotoPermit();
  } catch (...) {
    failed = true;
  }
  if (!self) co_return std::nullopt;
  if (failed || !photo) co_return staffPhotoFallback(photoFile, memoryKey);
  co_return photo;
}

QCoro::Task<TeacherAvatarCache::Photo> TeacherAvatarCache::downloadAndScale(QString link, int size, QString memoryKey) {
  QPointer<TeacherAvatarCache> self(this);
  QCoro::Task<QByteArray> downloading = downloadPortrait(link);
  QByteArray body = co_await std::move(downloading);
  // Callers pass a side from photoSide, so comparing with 320 is enough; any other value means 96.
  QCoro::Task<std::optional<QByteArray>> scaling =
      size == 320 ? normalizeLargePhotoInBackground(std::move(body)) : normalizePhotoInBackground(std::move(body));
  std::optional<QByteArray> scaled = co_await std::move(scaling);
  if (!self || !scaled || !sizeFits(*scaled)) co_return std::nullopt;
  // Written first: if that throws, memory and the change counter stay as they were and
  // staffPhotoLoad falls back to the stored file.
  writeFileAtomically(photoFileFor(link, size), *scaled);
  cachePhotoBytes(memoryKey, *scaled);
  ++changeCounter_;
  // Each stored download raises the counter, background refreshes included, so a listener learns
  // that a stale photo it was given has been replaced.
  emit changed(changeCounter_);
  co_return scaled;
}

TeacherAvatarCache::Photo TeacherAvatarCache::staffPhotoFallback(const QString& photoFile, const QString& memoryKey) {
  // The age is not asked: after a failed download an old photo still beats none.
  std::optional<QByteArray> stored = validStoredPortrait(photoFile);
  if (stored) cachePhotoBytes(memoryKey, *stored);
  return stored;
}

// Made outside any coroutine: g++ 12 destroys the captures of a lambda made inside a coroutine frame twice.
void TeacherAvatarCache::refreshInBackground(QString link, int size) {
  // This call drops the stale bytes from memory before it loads. Until the refresh ends, another
  // request for the photo reads the stale file again and finds the refresh pending under its own
  // key, so one download serves them.
  QCoro::Task<Photo> refreshing = loadStaffPhoto(std::move(link), true, size);
  Q_UNUSED(refreshing);  // runs on by itself; its failure ends in the stale copy
}

QCoro::Task<bool> TeacherAvatarCache::hasValidStoredPhoto(QString link) {
  if (!isStaffPhotoLink(link, trust_)) co_return false;
  // Looks at the small copy only and loads nothing. A stale file gives false here although
  // loadStaffPhoto would still serve it.
  const QString path = photoFileFor(link, 96);
  ensureFolder();
  if (!isFresh(path, kPhotoFreshFor)) co_return false;
  co_return validStoredPortrait(path).has_value();
}

// --- sender portraits ---

QCoro::Task<std::optional<QByteArray>> TeacherAvatarCache::loadPersonPhoto(QString sender) {
  const std::optional<QString> address = schoolSenderAddress(sender, trust_);
  if (!address) return ready(std::nullopt);
  // Memory has no age limit: an entry is served until it is pushed out or replaced.
  std::optional<QByteArray> remembered = takeFromMemory(*address);
  if (remembered) {
    cachePhotoBytes(*address, *remembered);
    return ready(std::move(remembered));
  }
  QPointer<TeacherAvatarCache> self(this);
  // The bare address shares the memory and the pending loads with photo keys. They cannot clash,
  // since photo keys hold a colon and the address pattern allows none.
  const QString key = *address;
  SingleFlight<Photo>::Factory load = [self, key]() -> QCoro::Task<Photo> {
    if (!self) co_return std::nullopt;
    QCoro::Task<Photo> loading = self->personLoad(key);
    co_return co_await std::move(loading);
  };
  return shareLoad(key, std::move(load));
}

QCoro::Task<TeacherAvatarCache::Photo> TeacherAvatarCache::personLoad(QString address) {
  ensureFolder();
  const QString portraitFile = portraitFileFor(address);
  // A fresh file that does not decode is passed over, and the marker and then the lookup decide.
  if (isFresh(portraitFile, kPhotoFreshFor)) {
    std::optional<QByteArray> stored = validStoredPortrait(portraitFile);
    if (stored) {
      cachePhotoBytes(address, *stored);
      co_return stored;
    }
  }
  if (isFresh(markerFileFor(address), kMarkerFreshFor)) co_return std::nullopt;
  QPointer<TeacherAvatarCache> self(this);
  Photo photo;
  bool failed = false;
  try {
    QCoro::Task<Photo> finding = findAndKeepPortrait(address);
    photo = co_await std::move(finding);
  } catch (...) {
    failed = true;
  }
  if (!self) co_return std::nullopt;
  if (failed) co_return portraitFallback(address);
  co_return photo;
}

QCoro::Task<TeacherAvatarCache::Photo> TeacherAvatarCache::findAndKeepPortrait(QString address) {
  QPointer<TeacherAvatarCache> self(this);
  QCoro::Task<PortraitLookup> looking = lookUpWithPermit(address);
  const PortraitLookup lookup = co_await std::move(looking);
  if (!self) co_return std::nullopt;
  if (!lookup.link) {
    // The marker is empty; its existence and file time are what personLoad reads. An unsure lookup
    // writes none, so the next request searches again.
    if (lookup.definitelyAbsent) writeFileAtomically(markerFileFor(address), QByteArray());
    co_return portraitFallback(address);
  }
  // The lookup has given its permit back by now. Holding it while loadStaffPhoto waits for another
  // could leave all permits with waiters and stop every load.
  QCoro::Task<Photo> loading = loadStaffPhoto(*lookup.link, false, 96);
  const Photo photo = co_await std::move(loading);
  if (!self) co_return std::nullopt;
  if (!photo || !sizeFits(*photo)) co_return portraitFallback(address);
  writeFileAtomically(portraitFileFor(address), *photo);
  writeFileAtomically(photoFileFor(*lookup.link, 96), *photo);
  QFile::remove(markerFileFor(address));
  cachePhotoBytes(address, *photo);
  co_return photo;
}

TeacherAvatarCache::Photo TeacherAvatarCache::portraitFallback(const QString& address) {
  std::optional<QByteArray> stored = validStoredPortrait(portraitFileFor(address));
  if (stored) cachePhotoBytes(address, *stored);
  return stored;
}

QCoro::Task<PortraitLookup> TeacherAvatarCache::lookUpWithPermit(QString address) {
  QPointer<TeacherAvatarCache> self(this);
  QCoro::Task<void> permit = acquirePhotoPermit();
  co_await std::move(permit);
  PortraitLookup lookup;
  // The failure is kept until the permit is back, then thrown on, so both outcomes pass the same
  // single release.
  std::exception_ptr failure;
  try {
    QCoro::Task<PortraitLookup> looking = lookUpPortrait(address);
    lookup = co_await std::move(looking);
  } catch (...) {
    failure = std::current_exception();
  }
  if (self) self->releasePhotoPermit();
  if (failure) std::rethrow_exception(failure);
  co_return lookup;
}

// Asks three sources in turn, contacts, organization staff, then a search, and stops at the first
// match. A failed contacts load throws to the caller; a failed organization list only skips that
// step.
QCoro::Task<PortraitLookup> TeacherAvatarCache::lookUpPortrait(QString address) {
  QPointer<TeacherAvatarCache> self(this);
  PublicContactsDirectory* contacts = contacts_;
  QCoro::Task<void> loadingContacts = contacts->loadContactsDirectoryOnce();
  co_await std::move(loadingContacts);
  if (!self) co_return PortraitLookup{};
  for (const DirectoryPerson& person : contacts->contacts()) {
    if (matchesSender(person, address, trust_)) co_return PortraitLookup{person.photo_url, false};
  }
  QList<DirectoryOrganization> organizations;
  try {
    QCoro::Task<QList<DirectoryOrganization>> loadingOrganizations = directoryClient().loadOrganizations();
    organizations = co_await std::move(loadingOrganizations);
  } catch (...) {
    organizations.clear();  // the search below may still know the sender
  }
  if (!self) co_return PortraitLookup{};
  for (const DirectoryOrganization& organization : organizations) {
    for (const DirectoryPerson& person : organization.staff) {
      if (matchesSender(person, address, trust_)) co_return PortraitLookup{person.photo_url, false};
    }
  }
  QList<DirectoryPerson> teachers;
  try {
    QCoro::Task<QList<DirectoryPerson>> searching = directoryClient().searchTeachers(address, 10);
    teachers = co_await std::move(searching);
  } catch (...) {
    // Not sure: the next request looks again.
    co_return PortraitLookup{};
  }
  if (!self) co_return PortraitLookup{};
  for (const DirectoryPerson& person : teachers) {
    if (matchesSender(person, address, trust_)) co_return PortraitLookup{person.photo_url, false};
  }
  // Reached only after the search has answered without a match. The true flag lets
  // findAndKeepPortrait write the marker.
  co_return PortraitLookup{std::nullopt, true};
}

// --- the download ---

QCoro::Task<std::unique_ptr<HttpResponse>> TeacherAvatarCache::sendStaffPhotoRequest(QUrl url) {
  HttpRequest request(QByteArrayLiteral("GET"), url);
  request.setHeader(QByteArrayLiteral("Accept"), QByteArrayLiteral("image/*"));
  // Redirects stay visible, because downloadPortrait must check each target against the trust
  // rules before it asks for it.
  request.followRedirects = false;
  HttpLimits limits;
  limits.headTimeout = 12s;
  applyLimits(request, limits);
  // This copy keeps the client alive while the request runs, even if the cache goes first.
  std::shared_ptr<HttpClient> client = client_;
  QCoro::Task<std::unique_ptr<HttpResponse>> sending = client->send(std::move(request));
  co_return co_await std::move(sending);
}

// Not a coroutine, for the same g++ 12 fault as above.
QCoro::Task<std::unique_ptr<HttpResponse>> TeacherAvatarCache::sendPhotoRequest(QUrl url) {
  QPointer<TeacherAvatarCache> self(this);
  std::function<QCoro::Task<std::unique_ptr<HttpResponse>>()> attempt = [self, url]() {
    // A retry can come after a pause in which the cache was destroyed, so each attempt asks again.
    if (!self) throw TeacherPortraitError(QStringLiteral("The portrait cache is gone"));
    return self->sendStaffPhotoRequest(url);
  };
  std::function<bool(const std::unique_ptr<HttpResponse>&)> transient = [](const std::unique_ptr<HttpResponse>& r) {
    return isTransientHttpStatus(r->statusCode());
  };
  return retryTransient(std::move(attempt), std::move(transient), sleeper_);
}

QCoro::Task<QByteArray> TeacherAvatarCache::downloadPortrait(QString link) {
  QUrl current(link);
  if (!isStaffPhotoUrl(current, trust_)) throw FormatError(QStringLiteral("Unsupported teacher portrait URL"));
  std::unique_ptr<HttpResponse> response;
  for (int answer = 0;; ++answer) {
    QCoro::Task<std::unique_ptr<HttpResponse>> sending = sendPhotoRequest(current);
    response = co_await std::move(sending);
    if (!response->isRedirect()) break;
    const QByteArray location = response->header("location");
    QCoro::Task<void> draining = drainRedirectBody(*response);
    co_await std::move(draining);
    // Answers count from 0, so three redirects are followed and a fourth, at answer 3, throws.
    if (location.isEmpty() || answer == kMaxRedirects) {
      throw TeacherPortraitError(QStringLiteral("Invalid teacher portrait redirect"));
    }
    // A relative location is resolved against the current URL before the check, so each hop is
    // judged by its full address.
    const QUrl next = current.resolved(QUrl::fromEncoded(location));
    if (!isStaffPhotoUrl(next, trust_)) throw FormatError(QStringLiteral("Unsupported teacher portrait redirect"));
    current = next;
  }
  if (response->statusCode() != 200) {
    throw TeacherPortraitError(QStringLiteral("Teacher portrait returned HTTP ") + QString::number(response->statusCode()));
  }
  if (!response->header("content-type").toLower().startsWith("image/")) {
    throw FormatError(QStringLiteral("Teacher portrait is not an image"));
  }
  const std::optional<qint64> declared = response->contentLength();
  // A declared length over the limit ends the load before the body is read; readBodyLimited covers
  // a length that is missing or wrong.
  if (declared && *declared > kMaxDownloadBytes) throw FormatError(QStringLiteral("Teacher portrait is too large"));
  try {
    QCoro::Task<QByteArray> reading = readBodyLimited(*response, kMaxDownloadBytes);
    QByteArray body = co_await std::move(reading);
    co_return body;
  } catch (const HttpError& error) {
    // Gives an oversized body the same error as an oversized declared length; other HTTP errors
    // pass on unchanged.
    if (error.kind() == HttpError::Kind::bodyTooLarge) throw FormatError(QStringLiteral("Teacher portrait is too large"));
    throw;
  }
}

}  // namespace zota

#include "moc_teacher_avatar_cache.cpp"
