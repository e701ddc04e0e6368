/*
 * Turns the signed-in school mail address into authenticated QX calls and device tokens, keeping
 * what is known of each address in maps that mirror secure storage. A request reads the device
 * identity record, which resolves the installation id on the way, then the installation key, and
 * sends the key with the device token if there is one. A status refresh loads the stored flags
 * first and asks the back end only for a bound address. Both a refused request and an unconfirmed
 * status end in the clearing of the token, queued behind other changes to that address's record.
 * An address without an entry in the maps counts as unbound and not syncing.
 */
#include "app/accounts/qx/qx_account_service.h"

#include "app/base/application_support_folder.h"
#include "app/base/atomic_file.h"
#include "app/base/base_url.h"
#include "app/base/build_settings.h"
#include "app/base/exclusive_run.h"
#include "app/net/http_error.h"
#include "app/net/http_limits.h"
#include "app/net/http_text.h"
#include "app/net/random_id.h"
#include "app/settings/data_key_file_lock.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>

namespace zota {

namespace {

using namespace std::chrono_literals;

// Not owned: the destructor resets it when the destroyed service is the installed one, so
// instance() does not return a dangling pointer.
QxAccountService* sharedInstance = nullptr;

const QString kInstallationPath = QStringLiteral("/v2/qx/installation");
const QString kChallengesPath = QStringLiteral("/v2/qx/email-challenges");
constexpr qint64 kMaxQxBody = 131072;
// How long creating the installation id or a key may wait for the lock file while another process
// holds it.
constexpr auto kLockPatience = 30s;

QString accountChangedText() { return QStringLiteral("登录账号已变化，请返回当前账号重新操作。"); }

// A text member, none when absent, of another type or not valid UTF-8.
std::optional<QString> textOf(const Json& object, const char* key) {
  // Checked first because callers pass members of an answer without knowing their type; "detail",
  // for example, may be a plain string, which then simply yields no code.
  if (!object.is_object()) return std::nullopt;
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  try {
    return qStringOf(found->get<std::string>());
  } catch (const FormatError&) {
    return std::nullopt;
  }
}

// The body as JSON, in the charset the response names (UTF-8 when it names none).
Json decodeQxBody(const HttpResult& result) {
  // A charset other than UTF-8 is converted to UTF-8 bytes before parsing. Parse and decoding
  // errors pass through to the caller: qxFailureText swallows them, sendQxRequest lets them fail
  // the call.
  const std::optional<QByteArray> charset = contentTypeCharset(result.header("Content-Type"));
  if (charset && *charset != "utf-8" && *charset != "utf8") return parseJson(decodeCharset(result.body, *charset).toUtf8());
  return parseJson(result.body);
}

// Picks the user's text from detail.code in the body, then from the status, then a general one.
// The body of a failed call may be anything, so an unreadable one just leaves the code empty; an
// empty optional equals none of the literals, and the status check still applies. A 422 without a
// known code therefore gets the request-format text, and a 503 with an HTML body the general one.
QString qxFailureText(const HttpResult& result) {
  std::optional<QString> code;
  try {
    const Json body = decodeQxBody(result);
    if (body.is_object()) {
      const auto detail = body.find("detail");
      if (detail != body.end()) code = textOf(*detail, "code");
    }
  } catch (const std::exception&) {
    code.reset();
  }
  if (code == u"qx_email_not_configured") return QStringLiteral("邮箱验证尚未开放，请稍后再试。");
  if (code == u"qx_email_delivery_failed") return QStringLiteral("验证邮件发送失败，请稍后重试。");
  if (code == u"qx_code_invalid_or_expired") return QStringLiteral("验证码错误或已过期，请重新获取。");
  if (code == u"qx_verification_rate_limited") return QStringLiteral("操作过于频繁，请稍后再试。");
  if (result.statusCode == 422) return QStringLiteral("QX 账户验证请求格式有误，请更新应用后重试。");
  return QStringLiteral("QX 身份服务暂时不可用，请稍后重试。");
}

// "retry-after" in whole seconds, 40 when missing or not a number, within 1..3600.
qint64 retryAfterSeconds(const QByteArray& value) {
  // Examples: "120" gives 120, "0" and "-5" give 1, "99999" gives 3600, and a missing header or an
  // HTTP date does not parse and gives 40.
  bool ok = false;
  const qint64 seconds = value.trimmed().toLongLong(&ok);
  return std::clamp<qint64>(ok ? seconds : 40, 1, 3600);
}

// The identifier in the file, none when there is no file; CorruptInstallationId for anything else.
std::optional<QString> readInstallationFile(const QString& path) {
  // Anchored at both ends, so even a trailing newline after the 43 characters counts as corrupt.
  // Reading at most 4096 bytes is enough, since any longer file fails the match anyway.
  static const QRegularExpression form(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_-]{43}")));
  QFile file(path);
  // Only a missing file means "none", which allows a new id to be created. A file that exists but
  // cannot be opened throws instead, so a passing read error does not replace the identity that
  // existing keys and records are filed under.
  if (!file.exists()) return std::nullopt;
  if (!file.open(QIODevice::ReadOnly)) throw FileError(QStringLiteral("Cannot read ") + path + QStringLiteral(": ") + file.errorString());
  const QString text = QString::fromUtf8(file.read(4096));
  if (!form.match(text).hasMatch()) throw CorruptInstallationId();
  return text;
}

// Closes the client when the owning coroutine's locals are destroyed, so each way out of a
// request, exceptions included, releases it. Not copyable, because a copy would close the same
// client a second time.
class ClientCloser {
 public:
  explicit ClientCloser(std::shared_ptr<HttpClient> client) : client_(std::move(client)) {}
  ~ClientCloser() { client_->close(); }
  ClientCloser(const ClientCloser&) = delete;
  ClientCloser& operator=(const ClientCloser&) = delete;

 private:
  std::shared_ptr<HttpClient> client_;
};

}  // namespace

QxAccountService::QxAccountService(plugins::SecureStorageService& storage, Options options)
    : deviceStore_(storage, SecureStoreOptionSet::device),
      installationStore_(storage, SecureStoreOptionSet::installation),
      folder_(options.applicationSupportFolder.isEmpty() ? applicationSupportFolder() : options.applicationSupportFolder),
      clientFactory_(options.clientFactory ? std::move(options.clientFactory) : HttpClientFactory([] { return createHttpClient(6); })),
      packageInfo_(options.packageInfo ? std::move(options.packageInfo) : PackageInfoReader(currentPackageInfo)),
      clock_(options.clock ? options.clock : &systemClock()),
      sleeper_(options.sleeper ? options.sleeper : &systemSleeper()) {
  // A bad base URL does not stop construction: its text is kept and thrown as FormatError by
  // sendQxRequest, so the stored binding and the installation id stay usable without a valid
  // address.
  try {
    baseUrl_ = baseUrlOrSetting(options.baseUrl, BuildSetting::syncServiceBaseUrl);
  } catch (const Error& error) {
    baseUrlError_ = error.text();
  }
}

QxAccountService::~QxAccountService() {
  // Another service may have been installed since; only the own registration is withdrawn.
  if (sharedInstance == this) sharedInstance = nullptr;
}

// Static and given a QPointer, so that the check itself reads no member of a service that may
// already be destroyed. Coroutines make the pointer before their first wait and call this before
// touching members again.
void QxAccountService::ensureAlive(const QPointer<QxAccountService>& service) {
  if (!service) throw StateError(QStringLiteral("QX account service disposed"));
}

QxAccountService* QxAccountService::instance() { return sharedInstance; }
void QxAccountService::setInstance(QxAccountService* service) { sharedInstance = service; }

QString QxAccountService::installationIdPath() const { return QDir(folder_).filePath(QStringLiteral("qx-installation-v1")); }
QString QxAccountService::lockFilePath() const { return QDir(folder_).filePath(QStringLiteral("qx-installation.lock")); }

void QxAccountService::setQxCurrentAccount(const std::optional<QString>& account) {
  // The address is worked out before anything changes, so an exception from the conversion leaves
  // the current account and the generation as they were. An account id and the address it maps to
  // compare equal here and cause no change.
  std::optional<QString> address;
  if (account) address = schoolMailAddressOf(*account);
  if (address == current_) return;
  current_ = address;
  // Counting changes catches what comparing addresses cannot: after a switch from A to B and back
  // to A the address matches again, but the generation is two higher, so work begun under the
  // first A is still refused.
  ++generation_;
  notify();
}

bool QxAccountService::isCurrentQxAccount(const QString& account) const {
  try {
    // Text that has no school mail address is answered with false rather than an exception, which
    // lets the bound and sync queries below take any input.
    return current_ && *current_ == schoolMailAddressOf(account);
  } catch (const QxAccountException&) {
    return false;
  }
}

bool QxAccountService::isAccountBound(const std::optional<QString>& account) const {
  if (!account || !isCurrentQxAccount(*account)) return false;
  // Looked up with find, so asking about an address not loaded yet answers false without adding an
  // entry.
  const auto found = bound_.find(*current_);
  return found != bound_.end() && found->second;
}

bool QxAccountService::isCloudSyncEnabled(const std::optional<QString>& account) const {
  if (!isAccountBound(account)) return false;
  const auto found = syncEnabled_.find(*current_);
  return found != syncEnabled_.end() && found->second;
}

void QxAccountService::checkAccountGeneration(const QString& address, int generation) const {
  if (!current_ || *current_ != address || generation_ != generation) throw QxAccountException(accountChangedText());
}

// --- stored binding -------------------------------------------------------------------------------------

QCoro::Task<void> QxAccountService::loadStoredBindingOnce(QString account) {
  const QString address = schoolMailAddressOf(account);
  if (bindingLoaded_.count(address)) co_return;
  std::shared_ptr<SingleFlight<void>>& slot = bindingLoads_[address];
  if (!slot) slot = std::make_shared<SingleFlight<void>>();
  // The local copy keeps the flight alive through the wait, even if the map holding it is
  // destroyed with the service.
  const std::shared_ptr<SingleFlight<void>> flight = slot;
  // A failed load is not kept: the next call reads again (a keyring locked at start must not disable QX).
  SingleFlight<void>::Factory factory = [this, address]() { return loadStoredBinding(address); };
  QCoro::Task<void> loading = flight->run(std::move(factory));
  co_await std::move(loading);
}

QCoro::Task<void> QxAccountService::loadStoredBinding(QString address) {
  const QPointer<QxAccountService> self(this);
  QCoro::Task<std::optional<DeviceIdentityRecord>> reading = readDeviceIdentity(address);
  const std::optional<DeviceIdentityRecord> record = co_await std::move(reading);
  ensureAlive(self);
  QCoro::Task<QString> naming = syncFlagKey(address);
  const QString syncKey = co_await std::move(naming);
  ensureAlive(self);
  QCoro::Task<std::optional<QString>> flagReading = installationStore_.read(syncKey);
  const std::optional<QString> flag = co_await std::move(flagReading);
  ensureAlive(self);
  // The maps are filled only after the last wait, so a failure in any of the three reads leaves no
  // half-loaded state. A record without a token counts as unbound, and any flag text other than
  // "true", or none, as sync off.
  bound_[address] = record && record->deviceToken;
  syncEnabled_[address] = flag == u"true";
  bindingLoaded_[address] = true;
  notify();
}

// --- status refresh -------------------------------------------------------------------------------------

QCoro::Task<void> QxAccountService::refreshAccountStatus(QString account) {
  const QString address = schoolMailAddressOf(account);
  // The generation is part of the key so that a refresh begun before an account switch is not
  // joined after it: with A at generation 3, a return to A at generation 5 starts a refresh of its
  // own instead of sharing one that is bound to fail its generation check.
  const QString key = address + u':' + QString::number(generation_);
  std::shared_ptr<SingleFlight<void>>& slot = refreshes_[key];
  if (!slot) slot = std::make_shared<SingleFlight<void>>();
  // The copy is needed because runStatusRefresh erases this map entry before it ends, while the
  // flight is still running.
  const std::shared_ptr<SingleFlight<void>> flight = slot;
  SingleFlight<void>::Factory factory = [this, address, key]() { return runStatusRefresh(address, key); };
  QCoro::Task<void> refreshing = flight->run(std::move(factory));
  co_await std::move(refreshing);
}

QCoro::Task<void> QxAccountService::runStatusRefresh(QString address, QString key) {
  const QPointer<QxAccountService> self(this);
  // The failure is held back so that the entry in refreshes_ is removed on both outcomes before it
  // is rethrown. The removal is skipped if the service is gone, since the map went with it.
  std::exception_ptr failure;
  try {
    if (isCurrentQxAccount(address)) {
      const int generation = generation_;
      const auto last = lastStatusRefresh_.find(address);
      // A confirmed answer holds for five minutes: confirmed at 10:00, a call at 10:04 returns
      // without a request and one at 10:05 asks again. The time is stored only at the end of a
      // confirmed refresh, so an unbound address or a failed request does not delay the next
      // attempt.
      if (last == lastStatusRefresh_.end() || clock_->now() - last->second >= 5min) {
        QCoro::Task<void> loading = loadStoredBindingOnce(address);
        co_await std::move(loading);
        ensureAlive(self);
        checkAccountGeneration(address, generation);
        if (bound_[address]) {
          QCoro::Task<Json> asking = sendQxRequest(address, QStringLiteral("/v2/qx/status"));
          const Json status = co_await std::move(asking);
          ensureAlive(self);
          checkAccountGeneration(address, generation);
          const auto bound = status.find("bound");
          // Confirmation needs a real boolean true and the very address asked about. A missing
          // member, another type or another account's email counts as not bound and leads to the
          // clearing below.
          const bool confirmed = bound != status.end() && bound->is_boolean() && bound->get<bool>() &&
                                 textOf(status, "email") == address;
          if (confirmed) {
            const auto flag = status.find("cloud_sync_enabled");
            const bool sync = flag != status.end() && flag->is_boolean() && flag->get<bool>();
            const auto known = syncEnabled_.find(address);
            // Storage is written only when the flag differs, and before the map: if the write
            // fails or the account changes meanwhile, the map keeps the old value and listeners
            // are not told of a new one.
            if (known == syncEnabled_.end() || known->second != sync) {
              QCoro::Task<QString> naming = syncFlagKey(address);
              const QString syncKey = co_await std::move(naming);
              ensureAlive(self);
              QCoro::Task<void> writing = installationStore_.write(syncKey, sync ? QStringLiteral("true") : QStringLiteral("false"));
              co_await std::move(writing);
              ensureAlive(self);
              checkAccountGeneration(address, generation);
              syncEnabled_[address] = sync;
              notify();
            }
            lastStatusRefresh_[address] = clock_->now();
          } else {
            QCoro::Task<void> clearing = clearQxBinding(address);
            co_await std::move(clearing);
          }
        }
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (self) refreshes_.erase(key);
  if (failure) std::rethrow_exception(failure);
}

// --- transport ------------------------------------------------------------------------------------------

QCoro::Task<Json> QxAccountService::sendQxRequest(QString address, QString path, std::optional<Json> body) {
  const QPointer<QxAccountService> self(this);
  const int generation = generation_;
  checkAccountGeneration(address, generation);
  // The client belongs to this call alone, and the closer right after it covers each later throw,
  // including the one for a bad base URL.
  const std::shared_ptr<HttpClient> client = clientFactory_();
  const ClientCloser closer(client);
  if (baseUrlError_) throw FormatError(*baseUrlError_);
  const QUrl url(baseUrl_ + path);
  QCoro::Task<std::optional<DeviceIdentityRecord>> reading = readDeviceIdentity(address);
  const std::optional<DeviceIdentityRecord> record = co_await std::move(reading);
  ensureAlive(self);
  QCoro::Task<QString> keying = installationKeyFor(address);
  const QString installationKey = co_await std::move(keying);
  ensureAlive(self);

  HttpRequest request(body ? QByteArray("POST") : QByteArray("GET"), url);
  // A redirect is not followed, so the two credentials go only to the configured address; a 3xx
  // answer then fails below like any other status outside 200 to 299.
  request.followRedirects = false;
  request.setHeader("Authorization", "Bearer " + installationKey.toUtf8());
  request.setHeader("Content-Type", "application/json");
  // Remembers the token this request really carried. The stored one may be replaced while the
  // answer is on its way, and a 401 speaks only about the one sent.
  std::optional<QString> sentToken;
  if (record && record->deviceToken) {
    sentToken = record->deviceToken;
    request.setHeader("X-QX-Device-Token", sentToken->toUtf8());
  }
  if (body) request.body = toJsonBytes(*body);

  // Reading the record and the key took several waits; without this check a request for the
  // previous account could still go out after a switch.
  checkAccountGeneration(address, generation);
  const HttpLimits limits{std::chrono::milliseconds(25s), std::chrono::milliseconds(25s), std::nullopt, kMaxQxBody};
  HttpResult result;
  // The oversize case is only noted in the handler, so that a destroyed service is reported first.
  // Other transport errors leave at once and touch no member.
  bool tooLarge = false;
  try {
    QCoro::Task<HttpResult> sending = sendWithLimits(*client, request, limits);
    result = co_await std::move(sending);
  } catch (const HttpError& error) {
    if (error.kind() != HttpError::Kind::bodyTooLarge) throw;
    tooLarge = true;
  }
  ensureAlive(self);
  if (tooLarge) throw QxAccountException(QStringLiteral("身份服务响应过大"));
  checkAccountGeneration(address, generation);

  // Clearing must finish before the throw, so whoever catches DeviceEnrollmentRequired already
  // finds the account unbound. When a token was sent, it is passed along and a different one
  // stored since then survives. The installation path is exempt: its 401 falls through to the
  // ordinary failure text and leaves the binding alone.
  if (result.statusCode == 401 && path != kInstallationPath) {
    QCoro::Task<void> clearing = clearQxBinding(address, sentToken);
    co_await std::move(clearing);
    throw DeviceEnrollmentRequired();
  }
  // Only notes when the next challenge may be requested, then goes on to fail below. With
  // "retry-after: 60" at 12:00:00 the stored time is 12:01:00.
  if (result.statusCode == 429 && path == kChallengesPath) {
    resendNotBefore_[address] = clock_->now() + std::chrono::seconds(retryAfterSeconds(result.header("retry-after")));
  }
  if (result.statusCode < 200 || result.statusCode > 299) throw QxAccountException(qxFailureText(result));

  checkAccountGeneration(address, generation);
  Json answer = decodeQxBody(result);
  if (!answer.is_object()) throw FormatError(QStringLiteral("Invalid QX response"));
  co_return answer;
}

// --- device identity ------------------------------------------------------------------------------------

QCoro::Task<std::optional<DeviceIdentityRecord>> QxAccountService::readDeviceIdentity(QString address,
                                                                                      const SecureStore* store) {
  const QPointer<QxAccountService> self(this);
  QCoro::Task<QString> identifying = installationId();
  const QString id = co_await std::move(identifying);
  ensureAlive(self);
  // The zota:: prefix selects the free function; without it the name would find this member. The
  // key combines installation id and address, so a new installation id no longer finds the records
  // written under the old one.
  QCoro::Task<std::optional<DeviceIdentityRecord>> reading =
      zota::readDeviceIdentity(store ? *store : deviceStore_, deviceIdentityKey(id, address));
  std::optional<DeviceIdentityRecord> record = co_await std::move(reading);
  co_return record;
}

QCoro::Task<void> QxAccountService::writeDeviceIdentity(QString address, DeviceIdentityRecord record,
                                                        const SecureStore* store) {
  const QPointer<QxAccountService> self(this);
  QCoro::Task<QString> identifying = installationId();
  const QString id = co_await std::move(identifying);
  ensureAlive(self);
  QCoro::Task<void> writing = zota::writeDeviceIdentity(store ? *store : deviceStore_, deviceIdentityKey(id, address), record);
  co_await std::move(writing);
}

QCoro::Task<void> QxAccountService::runIdentityChange(QString address, std::function<QCoro::Task<void>()> change) {
  // A change must not wait for another runIdentityChange of the same address, since that one would
  // be queued behind it. The changes below therefore call readDeviceIdentity and
  // writeDeviceIdentity directly.
  QCoro::Task<void> running = identityChain_.run(address, std::move(change));
  co_await std::move(running);
}

QCoro::Task<void> QxAccountService::clearQxBinding(QString account, std::optional<QString> rejectedToken) {
  const QString address = schoolMailAddressOf(account);
  // Queued on the chain, the change may start after the service is gone.
  const QPointer<QxAccountService> self(this);
  std::function<QCoro::Task<void>()> change = [self, address, rejectedToken]() -> QCoro::Task<void> {
    ensureAlive(self);
    QCoro::Task<std::optional<DeviceIdentityRecord>> reading = self->readDeviceIdentity(address);
    const std::optional<DeviceIdentityRecord> record = co_await std::move(reading);
    // Compared inside the queue, against the record as it is now. If token A was rejected but a
    // verification queued earlier has stored B, the clearing for A ends here. Without a rejected
    // token the clearing is unconditional.
    if (rejectedToken && (!record || record->deviceToken != rejectedToken)) co_return;
    ensureAlive(self);
    if (record) {
      // Only the token goes; the record keeps its installation id. Since the write comes before
      // the flag, a failed write leaves the account marked as it was.
      QCoro::Task<void> writing = self->writeDeviceIdentity(address, DeviceIdentityRecord{record->installationId, std::nullopt});
      co_await std::move(writing);
      ensureAlive(self);
    }
    self->bound_[address] = false;
    self->notify();
  };
  QCoro::Task<void> running = runIdentityChange(address, std::move(change));
  co_await std::move(running);
}

QCoro::Task<void> QxAccountService::dropRejectedDeviceToken(QString account, QString rejectedToken,
                                                            const SecureStore* store) {
  const QString address = schoolMailAddressOf(account);
  const QPointer<QxAccountService> self(this);
  // The store is captured as a bare pointer and used when the change's turn comes, so the caller
  // has to keep it alive until this task has finished.
  std::function<QCoro::Task<void>()> change = [self, address, rejectedToken, store]() -> QCoro::Task<void> {
    ensureAlive(self);
    QCoro::Task<std::optional<DeviceIdentityRecord>> reading = self->readDeviceIdentity(address, store);
    const std::optional<DeviceIdentityRecord> record = co_await std::move(reading);
    if (!record || record->deviceToken != rejectedToken) co_return;
    ensureAlive(self);
    // Here the flag falls before the write, unlike in clearQxBinding: listeners learn at once that
    // the token is unusable, and the account stays unbound in memory even if the write fails.
    self->bound_[address] = false;
    self->notify();
    QCoro::Task<void> writing =
        self->writeDeviceIdentity(address, DeviceIdentityRecord{record->installationId, std::nullopt}, store);
    co_await std::move(writing);
  };
  QCoro::Task<void> running = runIdentityChange(address, std::move(change));
  co_await std::move(running);
}

// --- installation id and keys ---------------------------------------------------------------------------

QCoro::Task<QString> QxAccountService::installationId() {
  if (installationId_) co_return QString(*installationId_);
  // The flight forgets a failure by itself, so the next call tries again.
  SingleFlight<QString>::Factory factory = [this]() { return readOrCreateInstallationId(); };
  QCoro::Task<QString> reading = installationIdFlight_.run(std::move(factory));
  const QString id = co_await std::move(reading);
  co_return id;
}

QCoro::Task<QString> QxAccountService::readOrCreateInstallationId() {
  const QPointer<QxAccountService> self(this);
  const QString path = installationIdPath();
  // The usual case needs no lock. A corrupt file throws here and is not overwritten; only
  // installationIdForRebinding moves it aside.
  if (const std::optional<QString> existing = readInstallationFile(path)) {
    installationId_ = *existing;
    co_return QString(*existing);
  }
  // Another process may be creating it right now: decide under the lock.
  QCoro::Task<std::shared_ptr<DataKeyFileLock>> locking = DataKeyFileLock::acquire(lockFilePath(), *sleeper_, kLockPatience);
  const std::shared_ptr<DataKeyFileLock> lock = co_await std::move(locking);
  ensureAlive(self);
  // Read again because another process may have created the file while this one waited for the
  // lock; a second id would orphan the keys already stored under the first. The lock is held until
  // the function returns, past the atomic write.
  if (const std::optional<QString> existing = readInstallationFile(path)) {
    installationId_ = *existing;
    co_return QString(*existing);
  }
  const QString id = newRandomId();
  QDir().mkpath(folder_);
  replaceFileAtomically(path, id.toUtf8());
  installationId_ = id;
  co_return QString(id);
}

QCoro::Task<QString> QxAccountService::installationIdForRebinding() {
  const QPointer<QxAccountService> self(this);
  // The handler only sets a flag because C++ does not allow co_await inside a catch block, and the
  // repair has to wait for the lock.
  bool corrupt = false;
  try {
    QCoro::Task<QString> reading = installationId();
    const QString id = co_await std::move(reading);
    co_return QString(id);
  } catch (const CorruptInstallationId&) {
    corrupt = true;
  }
  if (corrupt) {
    QCoro::Task<std::shared_ptr<DataKeyFileLock>> locking =
        DataKeyFileLock::acquire(lockFilePath(), *sleeper_, kLockPatience);
    std::shared_ptr<DataKeyFileLock> lock = co_await std::move(locking);
    ensureAlive(self);
    const QString path = installationIdPath();
    bool stillCorrupt = false;
    try {
      // Checked again under the lock: another process may have repaired the file already, and
      // moving its new id aside would split the two processes' identities.
      readInstallationFile(path);
    } catch (const CorruptInstallationId&) {
      stillCorrupt = true;
    }
    if (stillCorrupt) {
      const QString aside = path + QStringLiteral(".corrupt");
      // QFile::rename does not overwrite, so a leftover from an earlier repair would make the move
      // fail.
      QFile::remove(aside);
      if (!QFile::rename(path, aside)) throw FileError(QStringLiteral("Cannot move aside ") + path);
    }
    // Released before installationId() runs, because creating the new id acquires the same lock
    // file.
    lock.reset();
  }
  QCoro::Task<QString> reading = installationId();
  const QString id = co_await std::move(reading);
  co_return QString(id);
}

QCoro::Task<QString> QxAccountService::installationKeyFor(QString address) {
  const QPointer<QxAccountService> self(this);
  QCoro::Task<QString> identifying = installationId();
  const QString id = co_await std::move(identifying);
  ensureAlive(self);
  const QString name = installationKeyName(id, address);
  // Cached by name, which contains the installation id, so a key held for an old id is not
  // returned after the id has changed.
  if (const auto known = installationKeys_.find(name); known != installationKeys_.end()) co_return QString(known->second);
  QCoro::Task<std::optional<QString>> reading = installationStore_.read(name);
  const std::optional<QString> stored = co_await std::move(reading);
  ensureAlive(self);
  QString key;
  if (stored) {
    key = *stored;
  } else {
    QCoro::Task<QString> minting = mintInstallationKey(name);
    key = co_await std::move(minting);
    ensureAlive(self);
  }
  installationKeys_[name] = key;
  co_return QString(key);
}

QCoro::Task<QString> QxAccountService::mintInstallationKey(QString name) {
  const QPointer<QxAccountService> self(this);
  QCoro::Task<std::shared_ptr<DataKeyFileLock>> locking = DataKeyFileLock::acquire(lockFilePath(), *sleeper_, kLockPatience);
  const std::shared_ptr<DataKeyFileLock> lock = co_await std::move(locking);
  ensureAlive(self);
  // Two processes can both miss the key before either holds the lock; the second one finds the
  // first one's key here and uses it. The new key is returned only after it is stored, so no
  // request carries a key that a failed write has lost.
  QCoro::Task<std::optional<QString>> reading = installationStore_.read(name);
  const std::optional<QString> stored = co_await std::move(reading);
  if (stored) co_return QString(*stored);
  ensureAlive(self);
  const QString key = QStringLiteral("qxn_") + newRandomId();
  QCoro::Task<void> writing = installationStore_.write(name, key);
  co_await std::move(writing);
  co_return QString(key);
}

QCoro::Task<QString> QxAccountService::syncFlagKey(QString address) {
  QCoro::Task<QString> identifying = installationId();
  const QString id = co_await std::move(identifying);
  // Shares the installation key's name and store, with a suffix, so the flag too is separate for
  // each installation and address.
  co_return installationKeyName(id, address) + QStringLiteral(".sync");
}

// --- token provider -------------------------------------------------------------------------------------

QCoro::Task<QString> DeviceTokenProvider::deviceTokenFor(QString account) {
  const QString address = schoolMailAddressOf(account);
  const QPointer<QxAccountService> service(&service_);
  if (service_.isCurrentQxAccount(address)) {
    QCoro::Task<void> refreshing = service_.refreshAccountStatus(address);
    co_await std::move(refreshing);
    // The refresh's end reaches us from the event loop, where the service may have gone.
    QxAccountService::ensureAlive(service);
    // Asked again because the account may have changed during the refresh. Errors of the refresh
    // itself, such as a network failure, pass through unchanged, so they are not mistaken for a
    // missing enrollment.
    if (service_.isCurrentQxAccount(address)) {
      QCoro::Task<std::optional<DeviceIdentityRecord>> reading = service_.readDeviceIdentity(address, &store_);
      const std::optional<DeviceIdentityRecord> record = co_await std::move(reading);
      if (record && record->deviceToken) co_return QString(*record->deviceToken);
    }
  }
  throw DeviceEnrollmentRequired();
}

QCoro::Task<void> DeviceTokenProvider::dropRejectedDeviceToken(QString account, QString rejectedToken) {
  // Hands over the address of the provider's own store, so the provider must outlive this task.
  QCoro::Task<void> dropping = service_.dropRejectedDeviceToken(account, rejectedToken, &store_);
  co_await std::move(dropping);
}

QCoro::Task<void> withAccountLock(QString scope, QString account, std::function<QCoro::Task<void>()> work) {
  // Normalising the account makes an id and its mail address share one queue, while different
  // scopes of the same account do not wait for each other.
  const QString key = scope + u':' + schoolMailAddressOf(account);
  QCoro::Task<void> running = runExclusive(key, std::move(work));
  co_await std::move(running);
}

}  // namespace zota

#include "moc_qx_account_service.cpp"
