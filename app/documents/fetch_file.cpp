#include "app/documents/fetch_file.h"

#include "app/base/atomic_file.h"
#include "app/base/instant.h"
#include "app/base/transport_errors.h"
#include "app/base/url_origin.h"
#include "app/documents/download_guard.h"
#include "app/documents/download_naming.h"
#include "app/documents/platform_action_error.h"
#include "app/net/http_client.h"
#include "app/net/http_error.h"
#include "app/net/http_response.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <memory>
#include <mutex>

namespace zota {

namespace {

std::mutex fetchHookMutex;
std::function<void(qint64)> chunkHook;

void reachedChunk(qint64 received) {
  std::function<void(qint64)> hook;
  {
    std::lock_guard lock(fetchHookMutex);
    hook = chunkHook;
  }
  if (hook) hook(received);
}

// A redirect body is read to its end so the connection can carry the next hop, up to this much.
constexpr qint64 kRedirectDrainLimit = 1024 * 1024;

PlatformActionError actionError(const char* code, const QString& message) {
  return PlatformActionError(QLatin1String(code), message);
}

PlatformActionError timeoutError() {
  return actionError("download_timeout", QStringLiteral("文件下载超时，请检查网络后重试。"));
}

PlatformActionError tooLargeError() {
  return actionError("download_too_large", QStringLiteral("文件超过当前下载大小上限。"));
}

bool isAcceptableHop(const QUrl& url) { return isHttpUrl(url) && url.userInfo().isEmpty(); }

// Reads what is left of a body the fetch does not keep; a body above `limit` is cut off instead (the
// connection then closes, which costs nothing: the client is this fetch's own).
QCoro::Task<void> drainBody(HttpResponse& response, qint64 limit) {
  qint64 seen = 0;
  for (;;) {
    std::optional<QByteArray> piece = co_await response.readChunk();
    if (!piece) co_return;
    seen += piece->size();
    if (seen > limit) {
      response.abort();
      co_return;
    }
  }
}

void writeAll(QFile& file, const QByteArray& bytes) {
  if (file.write(bytes) != bytes.size() || !file.flush()) {
    throw FileError(QStringLiteral("Cannot write %1: %2").arg(file.fileName(), file.errorString()));
  }
}

// Made outside the coroutine: g++ 12 destroys the captures of a lambda made inside one and moved out twice.
std::function<void()> closeClientAction(std::shared_ptr<HttpClient> client) {
  return [client] { client->close(); };
}

}  // namespace

void setFetchChunkHookForTesting(std::function<void(qint64)> hook) {
  std::lock_guard lock(fetchHookMutex);
  chunkHook = std::move(hook);
}

QString downloadPartPath(const QString& targetPath, qint64 microsecondsSinceEpoch) {
  const QFileInfo target(targetPath);
  const QString tail = QStringLiteral(".part-") + QStringLiteral("%1").arg(microsecondsSinceEpoch, 16, 10, QLatin1Char('0'));
  return QDir::toNativeSeparators(QDir(target.path()).filePath(fitFileName(target.fileName(), tail)));
}

QCoro::Task<QString> fetchFileToFolder(DownloadServices services, QUrl url, QString cookieHeader, QString cookieOrigin,
                                       QString fileName, QString folder, qint64 maxBytes,
                                       std::function<bool()> isActive) {
  const std::shared_ptr<HttpClient> client = createHttpClient(6, services.tls);
  Sleeper& sleeper = services.sleeper ? *services.sleeper : systemSleeper();
  const DownloadTimings timings = services.timings;
  DownloadGuard guard(sleeper, isActive, closeClientAction(client), timings.deadline, timings.pollPeriod);
  const bool startedOnHttps = url.scheme().toLower() == QLatin1String("https");

  std::exception_ptr failure;
  QString result;
  QString partPath;
  QFile part;
  std::optional<qint64> declaredLength;
  qint64 received = 0;
  bool readingBody = false;
  try {
    QUrl current = url;
    std::unique_ptr<HttpResponse> response;
    int redirects = 0;
    for (;;) {
      if (!guard.isActive()) throw StateError(QStringLiteral("Download cancelled"));
      HttpRequest request(QByteArrayLiteral("GET"), current);
      request.followRedirects = false;
      request.headTimeout = timings.headTimeout;
      request.setHeader("Accept", "*/*");
      // Without it Qt asks for gzip and hands over decoded bytes, and the length check means nothing.
      request.setHeader("Accept-Encoding", "identity");
      if (!cookieHeader.isEmpty() && isSameWebOrigin(current.toString(), cookieOrigin)) {
        request.setHeader("Cookie", cookieHeader.toUtf8());
      }
      auto sending = client->send(request);
      response = co_await std::move(sending);
      guard.check();
      const int status = response->statusCode();
      if (!isRedirectStatus(status)) break;

      const QByteArray location = response->header("location").trimmed();
      auto draining = drainBody(*response, kRedirectDrainLimit);
      co_await std::move(draining);
      guard.check();
      if (location.isEmpty()) {
        throw actionError("invalid_download_redirect", QStringLiteral("下载地址返回了无效跳转。"));
      }
      const QUrl next = current.resolved(QUrl(QString::fromUtf8(location)));
      if (!next.isValid() || !isAcceptableHop(next)) {
        throw actionError("invalid_download_redirect", QStringLiteral("下载地址跳转到了不受支持的目标。"));
      }
      if (startedOnHttps && next.scheme().toLower() != QLatin1String("https")) {
        throw actionError("insecure_download_redirect", QStringLiteral("HTTPS 下载不能降级到不安全连接。"));
      }
      if (++redirects >= 7) {
        throw actionError("too_many_download_redirects", QStringLiteral("下载地址跳转次数过多。"));
      }
      current = next;
    }

    const int status = response->statusCode();
    if (status != 200) {
      throw actionError("download_failed", QStringLiteral("文件下载失败（HTTP %1）。").arg(status));
    }
    declaredLength = response->contentLength();
    if (declaredLength && *declaredLength > maxBytes) throw tooLargeError();
    const QString contentType = QString::fromUtf8(response->header("content-type"));
    if (contentType.toLower().startsWith(QLatin1String("text/html")) && !isHtmlFileName(fileName)) {
      throw actionError("unexpected_html_download", QStringLiteral("下载返回了登录页或网页，未保存为目标文件。"));
    }

    if (!QDir().mkpath(folder)) throw FileError(QStringLiteral("Cannot create %1").arg(folder));
    const QString name = resolveDownloadFileName(contentType, fileName,
                                                 QString::fromUtf8(response->header("content-disposition")));
    QString target = uniqueDownloadTarget(folder, name);
    partPath = downloadPartPath(target, nowMicroseconds());
    part.setFileName(partPath);
    if (!part.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
      const QString reason = part.errorString();
      partPath.clear();  // not ours: leave whatever is there
      throw FileError(QStringLiteral("Cannot create %1: %2").arg(part.fileName(), reason));
    }

    response->setChunkTimeout(timings.chunkTimeout);
    readingBody = true;
    for (;;) {
      auto reading = response->readChunk();
      std::optional<QByteArray> piece = co_await std::move(reading);
      guard.check();
      if (!piece) break;
      received += piece->size();
      if (received > maxBytes) throw tooLargeError();
      writeAll(part, *piece);
      reachedChunk(received);
      guard.check();
    }
    readingBody = false;
    guard.check();
    syncFileToDisk(part);
    part.close();

    const QByteArray encoding = response->header("content-encoding").trimmed().toLower();
    if (declaredLength && (encoding.isEmpty() || encoding == "identity") && received != *declaredLength) {
      throw actionError("incomplete_download", QStringLiteral("文件下载不完整，请重试。"));
    }
    if (!guard.isActive()) throw StateError(QStringLiteral("Download cancelled"));
    // The name was free when it was chosen; another fetch into the same folder may have taken it since.
    while (!moveFileWithoutReplacing(partPath, target)) target = uniqueDownloadTarget(folder, name);
    partPath.clear();
    result = target;
  } catch (const HttpError& error) {
    if (guard.isAborted()) {
      failure = guard.abortReason();
    } else if (error.isTimeout()) {
      failure = std::make_exception_ptr(timeoutError());
    } else if (readingBody && declaredLength && received < *declaredLength &&
               error.kind() == HttpError::Kind::network) {
      failure = std::make_exception_ptr(actionError("incomplete_download", QStringLiteral("文件下载不完整，请重试。")));
    } else if (error.kind() == HttpError::Kind::bodyTooLarge) {
      failure = std::make_exception_ptr(tooLargeError());
    } else {
      failure = std::current_exception();
    }
  } catch (...) {
    failure = guard.isAborted() ? guard.abortReason() : std::current_exception();
  }
  guard.dispose();
  client->close();

  if (failure) {
    if (part.isOpen()) part.close();
    if (!partPath.isEmpty()) QFile::remove(partPath);
    try {
      std::rethrow_exception(failure);
    } catch (const TimeoutError&) {
      throw timeoutError();
    }
  }
  co_return result;
}

}  // namespace zota
