/*
 * Answers GET requests for three public directory paths from memory or from a file copy and
 * refreshes older copies behind the answer; other requests pass straight to the inner client.
 * send() looks in memory, then in the folder, and waits for the network if neither has the URL.
 * Downloads share one flight per URL, and a 200 answer of the expected shape replaces the memory
 * and file copies and may raise the revision. A download can outlive the cache object, so the
 * download code checks after its await that the object still exists before it touches members.
 */
#include "app/campus/directory/public_directory_http_cache.h"

#include "app/base/application_support_folder.h"
#include "app/base/atomic_file.h"
#include "app/base/base_url.h"
#include "app/base/errors.h"
#include "app/base/json_helpers.h"
#include "app/base/sha256.h"
#include "app/net/http_error.h"
#include "app/net/http_limits.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

namespace zota {
namespace {

using namespace std::chrono_literals;

constexpr auto kRevalidateAfter = 300s;
const QString kFolderName = QStringLiteral("public-directory-v1");

bool isDirectoryPath(const QString& path) {
  return path == QLatin1String("/v1/directory/public/organizations") ||
         path == QLatin1String("/v1/directory/public/teachers") ||
         path == QLatin1String("/v1/directory/public/contacts");
}

// Runs before a body is stored, so that a malformed answer cannot replace a good copy. {"items":
// []} passes; a bare [] or {"items": 1} is refused. The elements of the list are not looked at.
void requireDirectoryShape(const QByteArray& body) {
  const Json document = parseJson(body);
  if (document.is_object()) {
    const auto items = document.find("items");
    if (items != document.end() && items->is_array()) return;
    const auto organizations = document.find("organizations");
    if (organizations != document.end() && organizations->is_array()) return;
  }
  throw FormatError(QStringLiteral("Invalid directory"));
}

// This text is the key in memory and in flight and is hashed for the file name, and the download
// parses it back into a URL; one encoding keeps these in step.
QString urlKey(const QUrl& url) { return url.toString(QUrl::FullyEncoded); }

}  // namespace

PublicDirectoryHttpCache::PublicDirectoryHttpCache(Options options, QObject* parent)
    : QObject(parent),
      inner_(options.inner ? std::move(options.inner) : createHttpClient()),
      supportFolder_(options.supportFolder ? std::move(options.supportFolder) : applicationSupportFolder),
      clock_(options.clock ? options.clock : &systemClock()),
      downloadTimeout_(options.downloadTimeout) {}

PublicDirectoryHttpCache::PublicDirectoryHttpCache() : PublicDirectoryHttpCache(Options{}) {}

PublicDirectoryHttpCache::~PublicDirectoryHttpCache() = default;

PublicDirectoryHttpCache& PublicDirectoryHttpCache::shared() {
  static PublicDirectoryHttpCache* cache = new PublicDirectoryHttpCache();  // lives as long as the process
  return *cache;
}

// Copies are shared between callers, so a request that carries credentials, in a header or in the
// URL itself, must neither be answered from one nor stored.
bool PublicDirectoryHttpCache::isCacheableDirectoryRequest(const HttpRequest& request) {
  if (request.method != "GET") return false;
  const QUrl& url = request.url;
  if (url.scheme() != QLatin1String("https")) return false;
  // QUrl drops an empty user part ("https://@host"): the written authority tells.
  if (!url.userInfo().isEmpty() || writtenUrlAuthority(url.toString(QUrl::FullyEncoded)).contains(QLatin1Char('@')))
    return false;
  for (const auto& header : request.headers) {
    const QByteArray name = header.first.toLower();
    if (name == "authorization" || name == "cookie") return false;
  }
  return isDirectoryPath(url.path(QUrl::FullyEncoded));
}

QString PublicDirectoryHttpCache::folderPath() const { return QDir(supportFolder_()).filePath(kFolderName); }

QString PublicDirectoryHttpCache::filePathFor(const QString& url) const {
  return QDir(folderPath()).filePath(sha256Hex(url.toUtf8()) + QStringLiteral(".json"));
}

QCoro::Task<HttpResult> PublicDirectoryHttpCache::send(HttpRequest request) {
  if (!isCacheableDirectoryRequest(request)) {
    std::shared_ptr<HttpClient> inner = inner_;
    QCoro::Task<HttpResult> passing = sendWithLimits(*inner, std::move(request), HttpLimits{});
    HttpResult passed = co_await std::move(passing);
    co_return passed;
  }
  const QString url = urlKey(request.url);
  if (!entries_.contains(url)) loadFileCopy(url);
  const auto found = entries_.constFind(url);
  if (found == entries_.constEnd()) {
    QCoro::Task<HttpResult> fetching = fetchDirectoryJson(url);
    HttpResult fetched = co_await std::move(fetching);
    co_return fetched;
  }
  // Copied out before the refresh starts: that task may change entries_, which would leave found
  // dangling.
  HttpResult copy = found->response;
  const auto fetched = fetchedAt_.constFind(url);
  // A copy without a fetch time, such as one read from its file after a start, is refreshed at
  // once. Otherwise the age must exceed 300 s: at 300 s the copy is just served, at 301 s a
  // download starts as well, and this caller still gets the old body.
  if (fetched == fetchedAt_.constEnd() || clock_->steadyNow() - *fetched > kRevalidateAfter) {
    QCoro::Task<void> refreshing = revalidate(url);  // runs on by itself; its failure is swallowed
    Q_UNUSED(refreshing);
  }
  co_return copy;
}

QCoro::Task<void> PublicDirectoryHttpCache::revalidate(QString url) {
  try {
    QCoro::Task<HttpResult> fetching = fetchDirectoryJson(url);
    co_await std::move(fetching);
  } catch (...) {
    // The copy stays; the next request after the pause tries again.
  }
}

QCoro::Task<HttpResult> PublicDirectoryHttpCache::fetchDirectoryJson(QString url) {
  std::shared_ptr<SingleFlight<HttpResult>>& slot = inFlight_[url];
  if (!slot) slot = std::make_shared<SingleFlight<HttpResult>>();
  // runDownload() erases the map's slot before the flight ends; this share keeps the flight alive
  // until the result is handed over.
  std::shared_ptr<SingleFlight<HttpResult>> flight = slot;
  QCoro::Task<HttpResult> joined = flight->run([this, url] { return runDownload(url); });
  HttpResult result = co_await std::move(joined);
  co_return result;
}

// Skips the stored copies but still joins a download of the same URL that is under way.
QCoro::Task<HttpResult> PublicDirectoryHttpCache::forceFetchDirectoryUrl(QUrl url) {
  if (!isCacheableDirectoryRequest(HttpRequest(QByteArrayLiteral("GET"), url)))
    throw ArgumentError(QStringLiteral("url"), QStringLiteral("Not a public directory URL"), url.toString());
  QCoro::Task<HttpResult> fetching = fetchDirectoryJson(urlKey(url));
  HttpResult fetched = co_await std::move(fetching);
  co_return fetched;
}

QCoro::Task<HttpResult> PublicDirectoryHttpCache::runDownload(QString url) {
  QPointer<PublicDirectoryHttpCache> self(this);
  std::exception_ptr failure;
  HttpResult result;
  try {
    QCoro::Task<HttpResult> downloading = downloadDirectoryJson(url);
    result = co_await std::move(downloading);
  } catch (...) {
    // Held back until the slot is erased, so that a failed download does not stay in inFlight_ and
    // the next call starts a new one.
    failure = std::current_exception();
  }
  if (self) self->inFlight_.erase(url);
  if (failure) std::rethrow_exception(failure);
  co_return result;
}

QCoro::Task<HttpResult> PublicDirectoryHttpCache::downloadDirectoryJson(QString url) {
  QPointer<PublicDirectoryHttpCache> self(this);
  fetchedAt_.insert(url, clock_->steadyNow());  // a failed download counts as a fetch too
  HttpRequest request(QByteArrayLiteral("GET"), QUrl(url, QUrl::StrictMode));
  // A redirect thus comes back with its own status, which is not 200, and is returned without
  // being stored.
  request.followRedirects = false;
  HttpLimits limits;
  limits.totalTimeout = downloadTimeout_;
  limits.maxBodyBytes = kMaxBodyBytes;
  std::shared_ptr<HttpClient> inner = inner_;
  HttpResult result;
  bool tooLarge = false;
  try {
    QCoro::Task<HttpResult> sending = sendWithLimits(*inner, std::move(request), limits);
    result = co_await std::move(sending);
  } catch (const HttpError& error) {
    if (error.kind() != HttpError::Kind::bodyTooLarge) throw;
    tooLarge = true;
  }
  if (tooLarge) throw FormatError(QStringLiteral("Directory too large"));
  if (result.statusCode != 200) co_return result;
  requireDirectoryShape(result.body);
  if (self) self->storeCopy(url, result);
  co_return result;
}

// A URL takes its place in order_ when it first appears and keeps it when refreshed, so
// trimMemory() drops the URL held longest, not the least used. The revision rises after the memory
// and file steps and just for a new or changed body, which spares listeners a reload of the same
// data.
void PublicDirectoryHttpCache::storeCopy(const QString& url, const HttpResult& response) {
  const auto previous = entries_.constFind(url);
  const bool differs = previous == entries_.constEnd() || previous->response.body != response.body;
  if (previous == entries_.constEnd()) order_.append(url);
  entries_.insert(url, Copy{response});
  trimMemory();
  storeFile(url, response.body);
  if (differs) {
    ++revision_;
    Q_EMIT revisionChanged(revision_);
  }
}

void PublicDirectoryHttpCache::storeFile(const QString& url, const QByteArray& body) const {
  try {
    const QString folder = folderPath();
    if (!QDir().mkpath(folder)) return;
    replaceFileAtomically(filePathFor(url), body);
    QFileInfoList files =
        QDir(folder).entryInfoList({QStringLiteral("*.json")}, QDir::Files, QDir::Time | QDir::Reversed);
    // The list runs from the oldest file to the newest: with two files over kMaxEntries, those at
    // i = 0 and i = 1 are removed and the loop ends.
    for (qsizetype i = 0; files.size() - i > kMaxEntries; ++i) QFile::remove(files[i].filePath());
  } catch (...) {
    // A copy that could not be written is fetched again in a later run.
  }
}

void PublicDirectoryHttpCache::trimMemory() {
  while (order_.size() > kMaxEntries) {
    const QString oldest = order_.takeFirst();
    entries_.remove(oldest);
    // Without its fetch time the URL, if loaded from its file again, is refreshed at once.
    fetchedAt_.remove(oldest);
  }
}

bool PublicDirectoryHttpCache::loadFileCopy(const QString& url) {
  QFile file(filePathFor(url));
  if (!file.exists() || file.size() > kMaxBodyBytes || !file.open(QIODevice::ReadOnly)) return false;
  // One byte beyond the limit is asked for, so a file that grew after the size check is still
  // noticed.
  const QByteArray bytes = file.read(kMaxBodyBytes + 1);
  if (bytes.size() > kMaxBodyBytes) return false;
  try {
    parseJson(bytes);
  } catch (const Error&) {
    return false;
  }
  HttpResult copy;
  copy.statusCode = 200;
  copy.reasonPhrase = QByteArrayLiteral("OK");
  copy.headers = {{QByteArrayLiteral("content-type"), QByteArrayLiteral("application/json; charset=utf-8")}};
  copy.body = bytes;
  copy.url = QUrl(url);
  order_.append(url);
  entries_.insert(url, Copy{copy});
  trimMemory();
  return true;
}

}  // namespace zota

#include "moc_public_directory_http_cache.cpp"
