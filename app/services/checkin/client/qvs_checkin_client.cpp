/*
 * Loads numbered pages of check-in projects and records over HTTP, signing in when no token is
 * held. A fetch first joins a running request for its key, then tries the cache, and otherwise
 * registers a new flight whose request waits on the serial chain, signs in if needed, sends,
 * decodes and stores. The coroutines share one State and carry the generation they started under;
 * they compare it again after waiting, because a clear, a change of user or a disposal can happen
 * at any suspension.
 */
#include "app/services/checkin/client/qvs_checkin_client.h"

#include "app/base/errors.h"
#include "app/net/http_client.h"
#include "app/net/http_error.h"
#include "app/net/http_limits.h"
#include "app/net/retry_transient.h"

#include <QUrl>
#include <QUrlQuery>

#include <exception>
#include <utility>

namespace zota {

using namespace std::chrono_literals;

namespace {

// Applied separately to the response head and to the body chunks, so a slow but steady exchange
// may last longer than 20 seconds in total.
constexpr auto kStepTimeout = 20s;
constexpr auto kRetryPause = 350ms;
constexpr qint64 kMaxReplyBytes = qint64(2) * 1024 * 1024;
constexpr qsizetype kMaxTokenLength = 16384;
constexpr int kMaxPage = 10000;

const QString kLoginPath = QStringLiteral("/api/auth/login");
const QString kProjectsPath = QStringLiteral("/api/user/authorityUser/list");
const QString kRecordsPath = QStringLiteral("/api/user/checkin/log/list");

using Query = QList<QPair<QString, QString>>;

// A status that earns the one retry (408, 500, 502, 503, 504).
class QvsTransientStatus : public Error {
 public:
  QvsTransientStatus() : Error(QStringLiteral("Transient QVS status")) {}
};

[[noreturn]] void failWith(QvsCheckinFailure failure) { throw QvsCheckinException(failure); }

// Rethrowing is how the type behind an exception_ptr is inspected. The pointer must not be null,
// since rethrowing a null one is undefined.
bool isFailure(const std::exception_ptr& error, QvsCheckinFailure failure) {
  try {
    std::rethrow_exception(error);
  } catch (const QvsCheckinException& exception) {
    return exception.failure() == failure;
  } catch (...) {
    return false;
  }
}

bool isTransientStatus(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const QvsTransientStatus&) {
    return true;
  } catch (...) {
    return false;
  }
}

// A transient status that has had its chance is a network failure; everything else passes on.
[[noreturn]] void rethrowSendFailure(const std::exception_ptr& error) {
  if (isTransientStatus(error)) failWith(QvsCheckinFailure::network);
  std::rethrow_exception(error);
}

// Every failure of a page request as a QvsCheckinException (a refused argument stays what it is).
[[noreturn]] void rethrowMapped(const std::exception_ptr& error, bool current) {
  // Handler order matters: failures already classified pass unchanged, unreadable replies become
  // invalidData, and what remains depends on current. A connection error is network while the
  // session stands, but sessionChanged once it was cleared or closed.
  try {
    std::rethrow_exception(error);
  } catch (const QvsCheckinException&) {
    throw;
  } catch (const ArgumentError&) {
    throw;
  } catch (const FormatError&) {
    failWith(QvsCheckinFailure::invalidData);
  } catch (const nlohmann::json::exception&) {
    failWith(QvsCheckinFailure::invalidData);
  } catch (...) {
    failWith(current ? QvsCheckinFailure::network : QvsCheckinFailure::sessionChanged);
  }
}

// An explicit success of false loses whatever the code says. Otherwise a missing or null code
// counts as success, and a present one must be the number 200: the text "200" is refused.
bool isSuccessCode(const Json& reply) {
  const auto success = reply.find("success");
  if (success != reply.end() && success->is_boolean() && !success->get<bool>()) return false;
  const auto code = reply.find("code");
  if (code == reply.end() || code->is_null()) return true;
  return code->is_number() && jsonWholeNumber(*code) == 200;
}

// Authentication is the answer that makes runPageRequest sign in again, so both forms of an
// expired login must map to it. A code such as 500 inside an HTTP 200 reply becomes invalidData
// and is not retried.
QvsCheckinFailure envelopeFailureOfGet(const Json& reply) {
  const auto code = reply.find("code");
  if (code != reply.end()) {
    if (code->is_number() && jsonWholeNumber(*code) == 401) return QvsCheckinFailure::authentication;
    if (code->is_string() && code->get_ref<const std::string&>() == "login.expired") {
      return QvsCheckinFailure::authentication;
    }
    if (code->is_number() && jsonWholeNumber(*code) == 403) return QvsCheckinFailure::permission;
  }
  return QvsCheckinFailure::invalidData;
}

}  // namespace

// Owned jointly by the client and its running coroutines, so a request that resumes after the
// client is destroyed still finds valid memory and can see that it was closed.
struct QvsCheckinClient::State {
  QString baseUrl;
  std::shared_ptr<HttpClient> http;
  Clock* clock = nullptr;
  Sleeper* sleeper = nullptr;
  QvsKeyedCache<QvsCheckinProject> projects;
  QvsKeyedCache<QvsCheckinRecord> records;
  std::unique_ptr<SerialChain> chain = std::make_unique<SerialChain>();
  int generation = 0;
  bool closed = false;
  QString account;
  QString token;

  // To be asked again after each co_await before shared state is written; an answer from before
  // the suspension may be outdated.
  bool isCurrent(int g) const { return !closed && generation == g; }

  void clear() {
    ++generation;
    projects.clear();
    records.clear();
    // With a new chain, requests of the new generation need not queue behind those of the old one.
    chain = std::make_unique<SerialChain>();
    account.clear();
    token.clear();
  }

  template <typename T>
  QvsKeyedCache<T>& cacheOf() {
    if constexpr (std::is_same_v<T, QvsCheckinProject>) {
      return projects;
    } else {
      return records;
    }
  }
};

namespace {

using State = QvsCheckinClient::State;

// What differs between the two lists. The page number and page size are appended later by
// runPageRequest, after the extra items.
struct PageSpec {
  QString path;
  Query extraQuery;
};

template <typename T>
QvsPage<T> decodePage(const Json& reply, int page) {
  QvsPage<T> out;
  out.page = page;
  if constexpr (std::is_same_v<T, QvsCheckinProject>) {
    QvsDecodedPage<QvsCheckinProject> decoded = decodeQvsProjectsPage(reply, page);
    out.items = std::move(decoded.items);
    out.hasMore = decoded.hasMore;
  } else {
    QvsDecodedPage<QvsCheckinRecord> decoded = decodeQvsRecordsPage(reply, page);
    out.items = std::move(decoded.items);
    out.hasMore = decoded.hasMore;
    out.hasUnconfirmedStatus = decoded.hasUnconfirmedStatus;
  }
  return out;
}

// The paths start with a slash, so trailing ones are cut from the base: a base ending in "//"
// still gives a single slash before "api". Without query items no query is set at all.
QUrl urlFor(const State& state, const QString& path, const Query& query) {
  QString base = state.baseUrl;
  while (base.endsWith(u'/')) base.chop(1);
  QUrl url(base + path);
  if (!query.isEmpty()) {
    QUrlQuery items;
    for (const auto& [name, value] : query) items.addQueryItem(name, value);
    url.setQuery(items);
  }
  return url;
}

// One exchange: the reply envelope's object on success, else the failure the status or envelope names.
QCoro::Task<Json> sendQvsRequest(std::shared_ptr<State> state, int generation, QByteArray method, QString path,
                                 Query query, std::optional<QByteArray> jsonBody) {
  // A body marks the login, which changes two things: the login carries no token, and a refusal in
  // its envelope is read differently at the end.
  const bool isLogin = jsonBody.has_value();
  HttpRequest request(method, urlFor(*state, path, query));
  // A 302 therefore arrives here as a status outside 200 to 299 and ends as network; neither the
  // password nor the token follows it to another address.
  request.followRedirects = false;
  request.headTimeout = kStepTimeout;
  request.setHeader("Accept", "application/json");
  if (isLogin) {
    request.setHeader("Content-Type", "application/json;charset=UTF-8");
    request.body = *jsonBody;
  } else {
    request.setHeader("Authorization", state->token.toUtf8());
  }
  QCoro::Task<std::unique_ptr<HttpResponse>> sending = state->http->send(std::move(request));
  std::unique_ptr<HttpResponse> response = co_await std::move(sending);
  // The session may have been cleared while the head was awaited. The reply is dropped before its
  // status is judged, so an old 401 cannot pass for a refusal of the current session.
  if (!state->isCurrent(generation)) {
    response->abort();
    failWith(QvsCheckinFailure::sessionChanged);
  }
  const int status = response->statusCode();
  if (status < 200 || status > 299) {
    response->abort();
    if (status == 401) failWith(QvsCheckinFailure::authentication);
    if (status == 403) failWith(QvsCheckinFailure::permission);
    if (status == 408 || status == 500 || status == 502 || status == 503 || status == 504) throw QvsTransientStatus();
    failWith(QvsCheckinFailure::network);
  }
  // An honest length spares reading a body that is too large; exactly 2 MiB (2097152 bytes) is
  // still accepted. A reply that declares no length is bounded by readBodyLimited below.
  const std::optional<qint64> declared = response->contentLength();
  if (declared && *declared > kMaxReplyBytes) {
    response->abort();
    throw FormatError(QStringLiteral("Oversized QVS response"));
  }
  response->setChunkTimeout(kStepTimeout);
  QByteArray body;
  bool oversized = false;
  try {
    QCoro::Task<QByteArray> reading = readBodyLimited(*response, kMaxReplyBytes);
    body = co_await std::move(reading);
  } catch (const HttpError& error) {
    // An oversized body is turned into a FormatError and so ends as invalidData. Left as an
    // HttpError it would be reported as network by rethrowMapped.
    if (error.kind() != HttpError::Kind::bodyTooLarge) throw;
    oversized = true;
  }
  if (oversized) throw FormatError(QStringLiteral("Oversized QVS response"));

  const Json reply = parseJson(body);
  if (!reply.is_object()) throw FormatError(QStringLiteral("Invalid QVS object"));
  if (isSuccessCode(reply)) co_return reply;
  // For a login any refusing envelope means authentication: code 403 gives authentication here,
  // while the same code on a list request gives permission.
  failWith(isLogin ? QvsCheckinFailure::authentication : envelopeFailureOfGet(reply));
}

// Sends a GET at most twice: a transient first failure leads to a 350 ms pause and a second send,
// and whatever that one raises goes to the caller. The login bypasses this function and is sent
// once.
QCoro::Task<Json> sendQvsRequestWithRetry(std::shared_ptr<State> state, int generation, QString path, Query query) {
  for (int send = 1;; ++send) {
    std::exception_ptr failure;
    try {
      QCoro::Task<Json> sending = sendQvsRequest(state, generation, "GET", path, query, std::nullopt);
      Json reply = co_await std::move(sending);
      co_return reply;
    } catch (...) {
      // The failure is kept and handled after the block because co_await is not allowed inside a
      // catch handler, and the retry has to await its pause.
      failure = std::current_exception();
    }
    // Checked before the retry is considered, so a request whose session ended during the send
    // reports sessionChanged instead of pausing and sending again.
    if (!state->isCurrent(generation)) failWith(QvsCheckinFailure::sessionChanged);
    if (send == 1 && (isTransientStatus(failure) || isTransientFailure(failure))) {
      QCoro::Task<void> pausing = state->sleeper->sleepFor(kRetryPause);
      co_await std::move(pausing);
      continue;
    }
    rethrowSendFailure(failure);
  }
}

QByteArray loginBody(const QString& userId, const QString& password) {
  Json body = Json::object();
  // The id chooses the field name: "a@b" is sent as email, "2023010001" as username.
  body[userId.contains(u'@') ? "email" : "username"] = utf8Of(userId);
  body["password"] = utf8Of(password);
  return toJsonBytes(body);
}

QCoro::Task<void> login(std::shared_ptr<State> state, int generation, QString userId, QString password) {
  std::exception_ptr failure;
  Json reply;
  try {
    QCoro::Task<Json> sending =
        sendQvsRequest(state, generation, "POST", kLoginPath, Query(), loginBody(userId, password));
    reply = co_await std::move(sending);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) rethrowSendFailure(failure);
  const auto result = reply.find("result");
  // A result that is missing or no object is a malformed reply and ends as invalidData; an object
  // without a usable token counts as a refused login.
  if (result == reply.end() || !result->is_object()) throw FormatError(QStringLiteral("Invalid QVS object"));
  const auto token = result->find("token");
  if (token == result->end() || !token->is_string()) failWith(QvsCheckinFailure::authentication);
  const QString text = qStringOf(token->get_ref<const std::string&>());
  // The text is later sent unchanged as the Authorization header, where a line break would end the
  // header early. A token of 16384 characters passes, one of 16385 does not.
  if (text.isEmpty() || text.size() > kMaxTokenLength || text.contains(u'\r') || text.contains(u'\n')) {
    failWith(QvsCheckinFailure::authentication);
  }
  // The body was read after the last check. Without this one, a login that finishes late could put
  // its token into a state already cleared for another account.
  if (!state->isCurrent(generation)) failWith(QvsCheckinFailure::sessionChanged);
  state->token = text;
}

// Runs one queued page request, in at most two attempts. The second happens only when the first
// was refused as unauthenticated outside the login; its failures leave through rethrowMapped.
template <typename T>
QCoro::Task<QvsPage<T>> runPageRequest(std::shared_ptr<State> state, int generation, QString userId, QString password,
                                       int page, PageSpec spec) {
  std::exception_ptr failure;
  for (int attempt = 1; attempt <= 2; ++attempt) {
    failure = nullptr;
    // Stays true when login throws, which lets the code after the catch tell wrong credentials
    // from an expired token.
    bool inLogin = false;
    try {
      // The request may have waited on the chain for a long time; if the session was cleared
      // meanwhile, it ends here without sending anything.
      if (!state->isCurrent(generation)) failWith(QvsCheckinFailure::sessionChanged);
      if (attempt == 1 && userId != state->account) {
        state->account = userId;
        state->token.clear();
      }
      if (state->token.isEmpty()) {
        inLogin = true;
        QCoro::Task<void> loggingIn = login(state, generation, userId, password);
        co_await std::move(loggingIn);
        inLogin = false;
      }
      Query query = spec.extraQuery;
      query.append({QStringLiteral("pageNo"), QString::number(page)});
      query.append({QStringLiteral("pageSize"), QString::number(kQvsPageSize)});
      QCoro::Task<Json> sending = sendQvsRequestWithRetry(state, generation, spec.path, query);
      const Json reply = co_await std::move(sending);
      if (!state->isCurrent(generation)) failWith(QvsCheckinFailure::sessionChanged);
      // Decoding happens inside the try, so a malformed item is mapped to invalidData like any
      // other unreadable reply.
      QvsPage<T> decoded = decodePage<T>(reply, page);
      co_return decoded;
    } catch (...) {
      failure = std::current_exception();
    }
    // An expired token earns one new login; a failed login does not.
    if (attempt == 1 && !inLogin && isFailure(failure, QvsCheckinFailure::authentication)) {
      // The empty token sends the second attempt through login. Example: the old token gets 401, a
      // login follows, the page is requested again; another 401 then leaves the loop as
      // authentication.
      state->token.clear();
      continue;
    }
    break;
  }
  rethrowMapped(failure, state->isCurrent(generation));
}

// Queued behind every request before it, whatever their outcome.
template <typename T>
QCoro::Task<QvsPage<T>> requestQvsPage(std::shared_ptr<State> state, QString userId, QString password, int page,
                                       PageSpec spec) {
  // Taken when the request is queued, not when it starts. Read inside the lambda, it would match
  // the new session after a clear, and the old request would run on.
  const int generation = state->generation;
  SerialChain& chain = *state->chain;
  return chain.run([state, generation, userId, password, page, spec]() {
    return runPageRequest<T>(state, generation, userId, password, page, spec);
  });
}

// Awaits the request, then unregisters the flight whatever the outcome, so that a failed page can
// be asked for again, and stores the result only under an unchanged generation.
template <typename T>
QCoro::Task<QvsPage<T>> storeWhenCurrent(std::shared_ptr<State> state, QString key, int generation,
                                         const SingleFlight<QvsPage<T>>* flight, QCoro::Task<QvsPage<T>> request) {
  std::exception_ptr failure;
  std::optional<QvsPage<T>> result;
  try {
    QvsPage<T> page = co_await std::move(request);
    result.emplace(std::move(page));
  } catch (...) {
    failure = std::current_exception();
  }
  auto& inFlight = state->cacheOf<T>().inFlight();
  const auto it = inFlight.find(key);
  // After a clear, a newer flight may be registered under the same key. Comparing the pointers
  // keeps an old request from removing it, which would let a duplicate request start.
  if (it != inFlight.end() && it->second.get() == flight) inFlight.erase(it);
  if (failure) std::rethrow_exception(failure);
  if (!state->isCurrent(generation)) failWith(QvsCheckinFailure::sessionChanged);
  // The age counts from the end of the request, not from the moment it was queued.
  state->cacheOf<T>().store(key, state->clock->now(), *result);
  co_return QvsPage<T>(*result);
}

// Registers the request as in flight under its key and starts it.
template <typename T>
QCoro::Task<QvsPage<T>> startFlight(std::shared_ptr<State> state, QString key, QString userId, QString password,
                                    int page, PageSpec spec) {
  const int generation = state->generation;
  auto flight = std::make_shared<SingleFlight<QvsPage<T>>>();
  // Registered before run, so that even a request ending at once finds its entry to erase; the
  // other order could leave a finished flight in the map.
  state->cacheOf<T>().inFlight()[key] = flight;
  // Serves for comparison only and is never dereferenced, so it gives the lambda no ownership of
  // the flight.
  const SingleFlight<QvsPage<T>>* identity = flight.get();
  return flight->run([state, key, generation, identity, userId, password, page, spec]() {
    return storeWhenCurrent<T>(state, key, generation, identity, requestQvsPage<T>(state, userId, password, page, spec));
  });
}

// No function to start is passed, so the flight must already be running; fetchThroughCache tests
// that right before the call.
QCoro::Task<QvsPage<QvsCheckinProject>> joinFlight(const std::shared_ptr<SingleFlight<QvsPage<QvsCheckinProject>>>& f) {
  return f->run({});
}
QCoro::Task<QvsPage<QvsCheckinRecord>> joinFlight(const std::shared_ptr<SingleFlight<QvsPage<QvsCheckinRecord>>>& f) {
  return f->run({});
}

template <typename T>
QCoro::Task<QvsPage<T>> fetchThroughCache(std::shared_ptr<State> state, QString key, QString userId, QString password,
                                          int page, bool force, PageSpec spec) {
  if (state->closed) failWith(QvsCheckinFailure::sessionChanged);
  if (page < 1 || page > kMaxPage) throw RangeError(QStringLiteral("page"), page, 1, kMaxPage);
  // The caches and the token belong to one account. The account starts empty, so the first fetch
  // also clears and moves the generation from 0 to 1. This must precede startFlight, which
  // captures the generation.
  if (userId != state->account) {
    state->clear();
    state->account = userId;
  }
  QvsKeyedCache<T>& cache = state->cacheOf<T>();
  std::shared_ptr<SingleFlight<QvsPage<T>>> running;
  const auto it = cache.inFlight().find(key);
  // The shared pointer is copied out because a clear during the await empties the map and would
  // invalidate the iterator. This test comes before force is looked at, so a forced call joins
  // too.
  if (it != cache.inFlight().end() && it->second->isRunning()) running = it->second;
  if (running) {
    QCoro::Task<QvsPage<T>> joining = joinFlight(running);
    QvsPage<T> shared = co_await std::move(joining);
    co_return shared;
  }
  std::optional<QvsPage<T>> cached =
      QvsCheckinClient::readCachedResponse(cache, key, state->clock->now(), /*requireFresh=*/true);
  // A forced load leaves the cached page in place until store replaces it, so a failed reload does
  // not lose what could be shown.
  if (cached && !force) co_return QvsPage<T>(*cached);
  QCoro::Task<QvsPage<T>> starting = startFlight<T>(state, key, userId, password, page, spec);
  QvsPage<T> fetched = co_await std::move(starting);
  co_return fetched;
}

}  // namespace

QvsCheckinClient::QvsCheckinClient(Options options) : state_(std::make_shared<State>()) {
  state_->baseUrl = std::move(options.baseUrl);
  state_->http = createHttpClient(6, std::move(options.tls), kStepTimeout);
  // Clock and sleeper passed in are borrowed, not owned. Unfinished requests still use them
  // through the shared state, so they must live as long as those requests.
  state_->clock = options.clock ? options.clock : &systemClock();
  state_->sleeper = options.sleeper ? options.sleeper : &systemSleeper();
}

QvsCheckinClient::~QvsCheckinClient() { disposeQvsCheckinClient(); }

QCoro::Task<QvsPage<QvsCheckinProject>> QvsCheckinClient::fetchProjectsPage(QString userId, QString password, int page,
                                                                            bool force) {
  return fetchThroughCache<QvsCheckinProject>(state_, QString::number(page), std::move(userId), std::move(password),
                                              page, force, PageSpec{kProjectsPath, {}});
}

QCoro::Task<QvsPage<QvsCheckinRecord>> QvsCheckinClient::fetchRecordsPage(QString userId, QString password,
                                                                          QString projectId, int page, bool force) {
  if (!isQvsIdentifier(projectId)) {
    // The bad id is reported through the returned task, as other failures are, not by a throw at
    // the call. The lambda captures nothing, so its coroutine does not depend on the temporary
    // closure.
    return []() -> QCoro::Task<QvsPage<QvsCheckinRecord>> {
      failWith(QvsCheckinFailure::invalidData);
      // Never reached, but its co_return makes the lambda a coroutine; without it failWith would
      // throw straight out of fetchRecordsPage.
      co_return QvsPage<QvsCheckinRecord>();
    }();
  }
  PageSpec spec{kRecordsPath,
                {{QStringLiteral("projectId"), projectId},
                 {QStringLiteral("sortField"), QStringLiteral("createTime")},
                 {QStringLiteral("sortOrder"), QStringLiteral("descend")}}};
  return fetchThroughCache<QvsCheckinRecord>(state_, recordsKey(projectId, page), std::move(userId),
                                             std::move(password), page, force, std::move(spec));
}

// Not const in effect: reading a page that has passed its shown age removes it from the cache.
std::optional<QvsPage<QvsCheckinProject>> QvsCheckinClient::cachedProjectsPage(const QString& key, bool requireFresh) {
  return readCachedResponse(state_->projects, key, state_->clock->now(), requireFresh);
}

std::optional<QvsPage<QvsCheckinRecord>> QvsCheckinClient::cachedRecordsPage(const QString& key, bool requireFresh) {
  return readCachedResponse(state_->records, key, state_->clock->now(), requireFresh);
}

void QvsCheckinClient::clearCheckinCaches() { state_->clear(); }

void QvsCheckinClient::disposeQvsCheckinClient() {
  // Makes a second call harmless, such as the destructor's after an explicit disposal.
  if (state_->closed) return;
  state_->closed = true;
  state_->clear();
  // Closed last: when pending sends fail because of it, the state is no longer current, so they
  // are reported as sessionChanged and not as network.
  state_->http->close();
}

bool QvsCheckinClient::isClosed() const { return state_->closed; }
int QvsCheckinClient::generation() const { return state_->generation; }
QString QvsCheckinClient::account() const { return state_->account; }
// Age is not considered here: an expired page stays listed until a read of its key removes it.
QStringList QvsCheckinClient::cachedProjectKeys() const { return state_->projects.keys(); }
QStringList QvsCheckinClient::cachedRecordKeys() const { return state_->records.keys(); }

}  // namespace zota
