/*
 * Fetches the organisation list and pages of teachers over HTTP and turns the JSON into directory
 * records. A request goes to the cache inside a time limit, the retry helper repeats it while the
 * status is transient, and the body that comes out goes to the directory readers. For
 * organisations, entries without sources are first filled in from the asset file, and the asset
 * also stands in when the answer cannot be used. Teacher pages have no such substitute, so their
 * failures reach the caller. The coroutines use the client's members after suspending, so the
 * client must outlive its running tasks.
 */
#include "app/campus/directory/back_end_directory_client.h"

#include "app/base/app_assets_folder.h"
#include "app/base/atomic_file.h"
#include "app/base/build_settings.h"
#include "app/base/json_helpers.h"
#include "app/base/time_limit.h"
#include "app/base/transport_errors.h"
#include "app/campus/directory/directory_readers.h"
#include "app/net/http_error.h"
#include "app/net/retry_transient.h"

#include <QDir>
#include <QFile>
#include <QHash>

namespace zota {
namespace {

using namespace std::chrono_literals;

const QString kOrganizationsPath = QStringLiteral("/v1/directory/public/organizations");
const QString kTeachersPath = QStringLiteral("/v1/directory/public/teachers");

HttpHeaders acceptJson() { return {{QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")}}; }

// Sorts a captured exception by rethrowing it and seeing which handler takes it. A type not named
// here counts as no network failure, and loadTeacherPage then passes it on unchanged.
bool isNetworkFailure(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const HttpError&) {
    return true;
  } catch (const TimeoutError&) {
    return true;
  } catch (const NetworkError&) {
    return true;
  } catch (...) {
    return false;
  }
}

// A missing key gives a reference to one static null, so callers can test the type without a
// separate presence check. Otherwise the reference points into the object, which must stay alive
// and unchanged while it is used.
const Json& memberOrNull(const Json& object, const char* key) {
  static const Json null;
  const auto found = object.find(key);
  return found == object.end() ? null : *found;
}

Json arrayOrEmpty(const Json& object, const char* key) {
  const Json& value = memberOrNull(object, key);
  return value.is_array() ? value : Json::array();
}

}  // namespace

// The map is static and has no lock, which the UI-thread rule allows. A file that cannot be opened
// throws before the insert, so a later call tries again, while a file changed after its first read
// is not noticed.
QByteArray readDirectoryAssetText(const QString& assetsFolder) {
  static QHash<QString, QByteArray> texts;
  const QString path = QDir(assetsFolder).filePath(kDirectoryAssetPath);
  const auto found = texts.constFind(path);
  if (found != texts.constEnd()) return *found;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw FileError(QStringLiteral("Cannot read the directory asset %1: %2").arg(path, file.errorString()));
  const QByteArray bytes = file.readAll();
  texts.insert(path, bytes);
  return bytes;
}

BackEndDirectoryClient::BackEndDirectoryClient() : BackEndDirectoryClient(Options{}) {}

// The cache and both sleepers are kept as plain pointers and not owned, so whatever the options
// name must outlive the client. The retry pauses and the attempt limits have separate sleepers, so
// a test can replace one and leave the other real.
BackEndDirectoryClient::BackEndDirectoryClient(Options options)
    : cache_(options.cache ? options.cache : &PublicDirectoryHttpCache::shared()),
      assetsFolder_(options.assetsFolder.isEmpty() ? defaultAppAssetsFolder() : options.assetsFolder),
      baseUrl_(baseUrlOrSetting(options.baseUrl, BuildSetting::syncServiceBaseUrl)),
      sleeper_(options.sleeper ? options.sleeper : &systemSleeper()),
      attemptTimer_(options.attemptTimer ? options.attemptTimer : &systemSleeper()),
      organizationsAttemptLimit_(options.organizationsAttemptLimit),
      teacherAttemptLimit_(options.teacherAttemptLimit) {}

// Builds a new client at each call; what the clients share is the process's cache, not this
// object.
std::unique_ptr<BackEndDirectoryClient> BackEndDirectoryClient::loadSharedPublicDirectoryConfig() {
  return std::make_unique<BackEndDirectoryClient>();
}

bool BackEndDirectoryClient::isRetryableStatus(const HttpResult& response) {
  return isTransientHttpStatus(response.statusCode);
}

QCoro::Task<HttpResult> BackEndDirectoryClient::publicDirectoryGet(QUrl url, HttpHeaders headers) {
  HttpRequest request(QByteArrayLiteral("GET"), std::move(url));
  request.headers = std::move(headers);
  PublicDirectoryHttpCache* cache = cache_;
  QCoro::Task<HttpResult> sending = cache->send(std::move(request));
  HttpResult result = co_await std::move(sending);
  co_return result;
}

Json completeOrganizationsFromAsset(Json answer, const Json& asset) {
  if (!asset.is_object() || !memberOrNull(asset, "organizations").is_array())
    throw FormatError(QStringLiteral("Invalid directory asset"));
  // The dumped id keeps its JSON type, so the text "5" and the number 5 are different keys, and an
  // entry without an id is filed under null. The pointers lead into the asset, which stays
  // unchanged during the call.
  std::map<std::string, const Json*> index;  // by the id as written, a later duplicate replacing an earlier one
  for (const Json& organization : asset["organizations"]) {
    if (organization.is_object()) index[memberOrNull(organization, "id").dump()] = &organization;
  }
  for (Json& organization : answer["organizations"]) {
    if (!organization.is_object() || organization.contains("sources")) continue;
    const Json& id = memberOrNull(organization, "id");
    const auto found = index.find(id.dump());
    if (found == index.end()) continue;
    const Json& shipped = *found->second;
    Json staff = arrayOrEmpty(organization, "staff");
    // A copy of the staff as the answer listed them. Comparing with this copy and not with the
    // growing list means that two asset members with equal name and email are both added when the
    // answer has neither.
    const Json served = staff;
    const bool ownStaffOnly = id == "college-gs" || id == "research-ias";
    for (const Json& member : arrayOrEmpty(shipped, "staff")) {
      if (ownStaffOnly || !member.is_object()) break;
      const Json& sources = memberOrNull(member, "source_urls");
      // A missing, null or empty source_urls lets the member through; any other value marks it as
      // taken from a web page.
      if (!sources.is_null() && !(sources.is_array() && sources.empty())) continue;
      bool listed = false;
      for (const Json& other : served) {
        // Name and email must both match. A missing email compares as null, so two entries without
        // one are the same person when their names agree.
        if (other.is_object() && jsonDeepEquals(memberOrNull(other, "name"), memberOrNull(member, "name")) &&
            jsonDeepEquals(memberOrNull(other, "email"), memberOrNull(member, "email")))
          listed = true;
      }
      if (!listed) staff.push_back(member);
    }
    organization["staff"] = std::move(staff);
    // This replaces services the answer may have had, with an empty list if the asset has none.
    // Once sources is set as well, the unit counts as complete and another pass would leave it
    // alone.
    organization["services"] = arrayOrEmpty(shipped, "services");
    organization["sources"] = arrayOrEmpty(shipped, "sources");
  }
  return answer;
}

QCoro::Task<std::optional<HttpResult>> BackEndDirectoryClient::fetchOrganizationsAnswer() {
  const QUrl url(baseUrl_ + kOrganizationsPath);
  // A function and not a finished task, because each retry needs a new request with a fresh time
  // limit. With the default 12 s, three stalled attempts and the pauses of 0.3 s and 0.9 s take
  // about 37.2 s before the asset serves.
  std::function<QCoro::Task<HttpResult>()> attempt = [this, url]() {
    return withTimeLimit(publicDirectoryGet(url, acceptJson()), organizationsAttemptLimit_, *attemptTimer_,
                         QStringLiteral("Directory request took too long"));
  };
  std::optional<HttpResult> answer;
  try {
    QCoro::Task<HttpResult> retrying = retryTransient<HttpResult>(attempt, isRetryableStatus, *sleeper_);
    HttpResult result = co_await std::move(retrying);
    answer.emplace(std::move(result));
  } catch (...) {
    answer.reset();  // no answer: the asset serves
  }
  co_return answer;
}

QCoro::Task<QList<DirectoryOrganization>> BackEndDirectoryClient::loadPublicOrganizations() {
  QCoro::Task<std::optional<HttpResult>> fetching = fetchOrganizationsAnswer();
  const std::optional<HttpResult> answer = co_await std::move(fetching);
  if (answer && answer->statusCode == 200) {
    try {
      Json document = parseJson(answer->body);
      const Json* organizations = document.is_object() ? &memberOrNull(document, "organizations") : nullptr;
      // One entry without sources is enough to bring in the asset. An entry that is not an object
      // also sets this; completion skips it and the reader then rejects the whole answer.
      bool incomplete = false;
      if (organizations && organizations->is_array()) {
        for (const Json& organization : *organizations)
          if (!organization.is_object() || !organization.contains("sources")) incomplete = true;
      }
      // The asset is read only if something is missing, so a complete answer works without an
      // asset folder.
      if (incomplete)
        document = completeOrganizationsFromAsset(std::move(document), parseJson(readDirectoryAssetText(assetsFolder_)));
      co_return parseOrganizationsJson(document);
    } catch (const FormatError&) {
      // A malformed answer, an unknown category or a list of the wrong type: the asset serves.
    } catch (const PublicDirectoryException&) {
    }
  }
  // Outside the try block, so an unreadable or malformed asset is reported to the caller here.
  co_return parseOrganizationsDocument(readDirectoryAssetText(assetsFolder_));
}

QCoro::Task<QList<DirectoryOrganization>> BackEndDirectoryClient::loadOrganizations() {
  QCoro::Task<QList<DirectoryOrganization>> loading = loadPublicOrganizations();
  QList<DirectoryOrganization> organizations = co_await std::move(loading);
  co_return organizations;
}

QUrl teacherPageUrl(const QString& baseUrl, int limit, int offset, const DirectoryTeacherQuery& query) {
  QByteArray text;
  // Puts the separator before every pair but the first. A plus sign becomes %2B and a space %20,
  // so neither can be mistaken for the other when the server decodes the query.
  auto add = [&](const char* key, const QString& value) {
    if (!text.isEmpty()) text += '&';
    text += key;
    text += '=';
    text += QUrl::toPercentEncoding(value);
  };
  if (!query.q.trimmed().isEmpty()) add("q", query.q.trimmed());
  if (!query.unit.trimmed().isEmpty()) add("unit", query.unit.trimmed());
  if (!query.snapshot_version.isEmpty()) add("snapshot_version", query.snapshot_version);
  add("offset", QString::number(offset));
  add("limit", QString::number(limit));
  return QUrl(baseUrl + kTeachersPath + QLatin1Char('?') + QString::fromLatin1(text), QUrl::StrictMode);
}

// The query is taken by value because the coroutine may outlive the caller's arguments.
QCoro::Task<DirectoryTeacherPage> BackEndDirectoryClient::loadTeacherPage(int limit, int offset, DirectoryTeacherQuery query) {
  // Lengths are counted after trimming, as teacherPageUrl sends the trimmed text, and in UTF-16
  // units: 80 letters between spaces pass, 81 do not.
  if (query.q.trimmed().size() > 80 || query.unit.trimmed().size() > 160 || offset < 0 || limit < 1 || limit > 100)
    throw PublicDirectoryException(QStringLiteral("师资目录请求参数无效。"));
  const QUrl url = teacherPageUrl(baseUrl_, limit, offset, query);
  const bool force = query.forceRefresh;
  std::function<QCoro::Task<HttpResult>()> attempt = [this, url, force]() {
    QCoro::Task<HttpResult> sending = force ? cache_->forceFetchDirectoryUrl(url) : publicDirectoryGet(url, acceptJson());
    return withTimeLimit(std::move(sending), teacherAttemptLimit_, *attemptTimer_,
                         QStringLiteral("Directory request took too long"));
  };
  HttpResult response;
  bool unsteady = false;
  try {
    QCoro::Task<HttpResult> retrying = retryTransient<HttpResult>(attempt, isRetryableStatus, *sleeper_);
    response = co_await std::move(retrying);
  } catch (...) {
    // Only network failures become the "unstable connection" text; other errors keep their type
    // and message.
    if (!isNetworkFailure(std::current_exception())) throw;
    unsteady = true;
  }
  if (unsteady) throw PublicDirectoryException(QStringLiteral("师资目录网络连接不稳定，请稍后重试。"));
  // The true marks the page as stale: the snapshot the caller was paging through is gone, so its
  // earlier pages no longer fit and loading has to start again.
  if (response.statusCode == 409) throw PublicDirectoryException(QStringLiteral("师资目录已更新，请重新加载"), true);
  if (response.statusCode != 200)
    throw PublicDirectoryException(QStringLiteral("师资目录暂时不可用（HTTP %1）。").arg(response.statusCode));
  const Json document = parseJson(response.body);
  if (!document.is_object()) throw PublicDirectoryException(QStringLiteral("师资目录响应格式无效。"));
  co_return parseDirectoryTeacherPage(document);
}

// Sends no snapshot version, so the search is not tied to an earlier page. The limits on length
// and page size are those of loadTeacherPage.
QCoro::Task<DirectoryTeacherPage> BackEndDirectoryClient::searchTeacherPage(int limit, QString q) {
  DirectoryTeacherQuery query;
  query.q = std::move(q);
  QCoro::Task<DirectoryTeacherPage> loading = loadTeacherPage(limit, 0, std::move(query));
  DirectoryTeacherPage page = co_await std::move(loading);
  co_return page;
}

// Keeps the people and drops the total and the snapshot, so a caller that wants further pages
// needs loadTeacherPage.
QCoro::Task<QList<DirectoryPerson>> BackEndDirectoryClient::searchTeachers(QString query, int limit) {
  QCoro::Task<DirectoryTeacherPage> searching = searchTeacherPage(limit, std::move(query));
  DirectoryTeacherPage page = co_await std::move(searching);
  co_return page.items;
}

}  // namespace zota
