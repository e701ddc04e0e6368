#include "app/schedule/reminders/desktop_notification_platform.h"

#include "app/base/atomic_file.h"
#include "app/base/iso_time.h"
#include "app/base/json_helpers.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QVariantMap>

#include <algorithm>

namespace zota {

using namespace std::chrono;

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
constexpr int kFileVersion = 1;
// QTimer takes an int of milliseconds; a far request is re-armed on the way.
constexpr qint64 kLongestTimerWait = 24LL * 3600 * 1000;
// How long a delivered id is remembered: a rebuild within it does not schedule the same reminder again.
constexpr auto kDeliveredMemory = hours(24);
const QString kLogindService = QStringLiteral("org.freedesktop.login1");
const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
const QString kLogindManager = QStringLiteral("org.freedesktop.login1.Manager");

Json requestToJson(const NotificationRequest& request) {
  Json object{{"id", request.id},
              {"title", utf8Of(request.title)},
              {"body", utf8Of(request.body)},
              {"time", utf8Of(formatIsoInstant(request.time))},
              {"payload", utf8Of(request.payload)},
              {"channel",
               {{"id", utf8Of(request.channel.id)},
                {"name", utf8Of(request.channel.name)},
                {"description", utf8Of(request.channel.description)}}}};
  if (request.staleAt) object["staleAt"] = utf8Of(formatIsoInstant(*request.staleAt));
  return object;
}

NotificationRequest requestFromJson(const Json& object) {
  NotificationRequest request;
  const qint64 id = requireInt(object, "id");
  if (id < 0 || id > 0x7FFFFFFF) throw FormatError(QStringLiteral("Notification id out of range"));
  request.id = static_cast<int>(id);
  request.title = requireText(object, "title");
  request.body = requireText(object, "body");
  request.time = parseIsoInstant(requireText(object, "time"));
  request.payload = requireText(object, "payload");
  const Json& channel = requireObject(object, "channel");
  request.channel = {requireText(channel, "id"), requireText(channel, "name"), requireText(channel, "description")};
  if (const std::optional<QString> staleAt = optionalText(object, "staleAt")) request.staleAt = parseIsoInstant(*staleAt);
  return request;
}

bool earlierRequest(const NotificationRequest& a, const NotificationRequest& b) {
  return a.time != b.time ? a.time < b.time : a.id < b.id;
}

}  // namespace

DesktopNotificationPlatform::DesktopNotificationPlatform(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)), clock_(options_.clock ? *options_.clock : systemClock()) {
  writer_.setMaxThreadCount(1);
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, &DesktopNotificationPlatform::deliverDueRequests);
  retry_.setSingleShot(true);
  connect(&retry_, &QTimer::timeout, this, &DesktopNotificationPlatform::deliverDueRequests);
  wallClockCheck_.setInterval(static_cast<int>(options_.wallClockCheckInterval.count()));
  connect(&wallClockCheck_, &QTimer::timeout, this, &DesktopNotificationPlatform::checkWallClock);
}

DesktopNotificationPlatform::~DesktopNotificationPlatform() {
  if (saveQueued_) save();
  writer_.waitForDone();
}

void DesktopNotificationPlatform::markChanged() {
  if (saveQueued_) return;
  saveQueued_ = true;
  // A rebuild schedules hundreds of requests in one turn of the event loop: one write and one timer for
  // all of them.
  QTimer::singleShot(0, this, [this] {
    arm();
    if (saveQueued_) save();
  });
}

QList<NotificationRequest> DesktopNotificationPlatform::pendingRequests() const {
  QList<NotificationRequest> requests = pending_.values();
  std::sort(requests.begin(), requests.end(), earlierRequest);
  return requests;
}

QString DesktopNotificationPlatform::cutForDesktop(const QString& text, int maximumLength) {
  if (text.size() <= maximumLength) return text;
  qsizetype keep = maximumLength - 1;
  // Never split a surrogate pair.
  if (keep > 0 && text.at(keep - 1).isHighSurrogate()) --keep;
  return text.left(keep) + QChar(0x2026);
}

QCoro::Task<void> DesktopNotificationPlatform::initialize(NotificationPlatformSettings settings) {
  applicationName_ = settings.applicationName;
  ensureLoaded();
  if (!watcher_) {
    watcher_ = std::make_unique<QDBusServiceWatcher>(kService, options_.bus, QDBusServiceWatcher::WatchForRegistration);
    connect(watcher_.get(), &QDBusServiceWatcher::serviceRegistered, this, [this] {
      bodyMarkup_.reset();
      deliverDueRequests();
    });
    if (options_.sleepBus.isConnected()) {
      options_.sleepBus.connect(kLogindService, kLogindPath, kLogindManager, QStringLiteral("PrepareForSleep"), this,
                                SLOT(onPrepareForSleep(bool)));
    }
    wallClockCheck_.start();
  }
  // What fell due while the app was closed: shown when recent enough, else dropped.
  if (dropStale(clock_.now())) save();
  deliverDueRequests();
  co_return;
}

void DesktopNotificationPlatform::onPrepareForSleep(bool sleeping) {
  if (!sleeping) checkWallClock();
}

void DesktopNotificationPlatform::checkWallClock() {
  const Instant now = clock_.now();
  const bool anyDue = std::any_of(pending_.cbegin(), pending_.cend(),
                                  [&](const NotificationRequest& request) { return request.time <= now; });
  if (anyDue) {
    deliverDueRequests();
  } else {
    arm();
  }
}

bool DesktopNotificationPlatform::dropStale(Instant now) {
  const Instant oldest = now - options_.catchUpGrace;
  return pending_.removeIf([&](const std::pair<const int&, NotificationRequest&>& entry) {
           const NotificationRequest& request = entry.second;
           return request.time < oldest || (request.staleAt && *request.staleAt <= now);
         }) > 0;
}

void DesktopNotificationPlatform::pruneDelivered(Instant now) {
  const Instant oldest = now - kDeliveredMemory;
  delivered_.removeIf([&](const std::pair<const int&, Instant&>& entry) { return entry.second < oldest; });
}

QCoro::Task<QList<int>> DesktopNotificationPlatform::deliveredRequestIds() {
  ensureLoaded();
  pruneDelivered(clock_.now());
  QList<int> ids = delivered_.keys();
  std::sort(ids.begin(), ids.end());
  co_return ids;
}

QCoro::Task<QList<int>> DesktopNotificationPlatform::pendingRequestIds() {
  ensureLoaded();
  QList<int> ids;
  ids.reserve(pending_.size());
  for (const NotificationRequest& request : pendingRequests()) ids.append(request.id);
  co_return ids;
}

QCoro::Task<void> DesktopNotificationPlatform::cancel(int id) {
  ensureLoaded();
  if (pending_.remove(id)) markChanged();
  co_return;
}

QCoro::Task<void> DesktopNotificationPlatform::cancelAll() {
  ensureLoaded();
  pending_.clear();
  markChanged();
  co_return;
}

QCoro::Task<void> DesktopNotificationPlatform::schedule(NotificationRequest request) {
  ensureLoaded();
  if (request.time < clock_.now()) {
    throw NotificationTimeError(QStringLiteral("Notification time lies in the past"));
  }
  if (request.id < 0) throw FormatError(QStringLiteral("Notification id out of range"));
  const int id = request.id;
  pending_.insert(id, std::move(request));  // replaces a pending one of the same id
  markChanged();
  co_return;
}

void DesktopNotificationPlatform::ensureLoaded() {
  if (loaded_) return;
  loaded_ = true;
  load();
}

void DesktopNotificationPlatform::load() {
  pending_.clear();
  delivered_.clear();
  if (options_.scheduleFilePath.isEmpty()) return;
  QFile file(options_.scheduleFilePath);
  if (!file.exists()) return;
  bool damaged = false;
  if (!file.open(QIODevice::ReadOnly)) {
    damaged = true;
  } else {
    try {
      const Json document = parseJson(file.readAll());
      if (!document.is_object() || requireInt(document, "version") != kFileVersion) {
        throw FormatError(QStringLiteral("Unknown notification schedule"));
      }
      for (const Json& entry : requireArray(document, "requests")) {
        NotificationRequest request = requestFromJson(entry);
        const int id = request.id;
        pending_.insert(id, std::move(request));
      }
      if (const Json* delivered = optionalArray(document, "delivered")) {
        for (const Json& entry : *delivered) {
          const qint64 id = requireInt(entry, "id");
          if (id < 0 || id > 0x7FFFFFFF) throw FormatError(QStringLiteral("Notification id out of range"));
          delivered_.insert(static_cast<int>(id), parseIsoInstant(requireText(entry, "at")));
        }
      }
    } catch (const std::exception&) {
      // A cut or damaged schedule is lost; the next rebuild of each kind fills it again.
      pending_.clear();
      delivered_.clear();
      damaged = true;
    }
  }
  if (damaged) save();
}

void DesktopNotificationPlatform::save() {
  saveQueued_ = false;
  if (options_.scheduleFilePath.isEmpty()) return;
  // Thousands of records take tens of milliseconds to write out: off the UI thread, one write after
  // another on the platform's own writer thread, each from a snapshot of the moment it was asked for.
  pruneDelivered(clock_.now());
  QList<std::pair<int, Instant>> delivered;
  for (auto entry = delivered_.cbegin(); entry != delivered_.cend(); ++entry) delivered.append({entry.key(), entry.value()});
  std::sort(delivered.begin(), delivered.end());
  const int generation = ++*writeGeneration_;
  writer_.start([path = options_.scheduleFilePath, snapshot = pendingRequests(), delivered = std::move(delivered),
                 latest = writeGeneration_, generation] {
    // A newer snapshot is already queued behind this one: it alone needs writing.
    if (latest->load() != generation) return;
    try {
      Json requests = Json::array();
      for (const NotificationRequest& request : snapshot) requests.push_back(requestToJson(request));
      Json document = Json{{"version", kFileVersion}, {"requests", requests}};
      if (!delivered.isEmpty()) {
        Json ids = Json::array();
        for (const auto& [id, at] : delivered) ids.push_back(Json{{"id", id}, {"at", utf8Of(formatIsoInstant(at))}});
        document["delivered"] = std::move(ids);
      }
      QDir().mkpath(QFileInfo(path).absolutePath());
      replaceFileAtomically(path, toJsonBytes(document));
    } catch (const std::exception&) {
      // The requests stay pending in memory and are shown while the app runs; the next change writes again.
    }
  });
}

void DesktopNotificationPlatform::waitForWrites() { writer_.waitForDone(); }

void DesktopNotificationPlatform::arm() {
  timer_.stop();
  // Requests already due are being sent or wait for the retry; the timer is for the first one to come.
  const Instant now = clock_.now();
  std::optional<Instant> next;
  for (const NotificationRequest& request : pending_) {
    if (request.time > now && (!next || request.time < *next)) next = request.time;
  }
  if (!next) return;
  const qint64 wait = std::clamp<qint64>(ceil<milliseconds>(*next - now).count(), 0, kLongestTimerWait);
  timer_.start(static_cast<int>(wait));
}

void DesktopNotificationPlatform::deliverDueRequests() {
  if (!loaded_ || applicationName_.isEmpty()) return;
  if (!bodyMarkup_) {
    if (askingCapabilities_) return;
    askingCapabilities_ = true;
    const QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetCapabilities"));
    auto* watcher = new QDBusPendingCallWatcher(options_.bus.asyncCall(message), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
      call->deleteLater();
      askingCapabilities_ = false;
      const QDBusPendingReply<QStringList> reply = *call;
      if (reply.isError()) {
        // No daemon: everything due stays pending until one appears or the retry comes.
        const Instant now = clock_.now();
        for (const NotificationRequest& request : pendingRequests()) {
          if (request.time > now) break;
          emit deliveryFailed(request.id, reply.error().message());
        }
        retry_.start(static_cast<int>(options_.retryInterval.count()));
        arm();
        return;
      }
      bodyMarkup_ = reply.value().contains(QStringLiteral("body-markup"));
      sendAll();
    });
    return;
  }
  sendAll();
}

void DesktopNotificationPlatform::sendAll() {
  const Instant now = clock_.now();
  bool changed = dropStale(now);
  QList<NotificationRequest> due;
  QList<NotificationRequest> lateToMerge;
  for (const NotificationRequest& request : pendingRequests()) {
    if (request.time > now) break;
    const bool late = now - request.time > kLateAfter;
    if (late && options_.mergeLate && request.channel.id == options_.mergeLateChannelId) {
      lateToMerge.append(request);
    } else {
      due.append(request);
    }
  }
  if (lateToMerge.size() == 1) due.append(lateToMerge.takeFirst());
  if (due.isEmpty() && lateToMerge.isEmpty()) {
    if (changed) markChanged();
    arm();
    return;
  }
  // Delivered in the file before anything is shown: a crash in between loses the show, never repeats it.
  // The UI thread waits for this one write; reminders fall due a few times a day.
  for (const QList<NotificationRequest>* list : {&due, &lateToMerge}) {
    for (const NotificationRequest& request : *list) {
      pending_.remove(request.id);
      delivered_.insert(request.id, now);
    }
  }
  save();
  waitForWrites();
  for (NotificationRequest& request : due) send(request, {request});
  if (!lateToMerge.isEmpty()) send(options_.mergeLate(lateToMerge), lateToMerge);
  arm();
}

void DesktopNotificationPlatform::send(NotificationRequest shown, QList<NotificationRequest> members) {
  QString body = cutForDesktop(shown.body, kMaximumBodyLength);
  // A daemon that reads markup would take "<" and "&" in a course name as tags.
  if (bodyMarkup_.value_or(false)) body = body.toHtmlEscaped();
  QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
  message << applicationName_ << uint(0) << QString() << cutForDesktop(shown.title, kMaximumTitleLength) << body
          << QStringList() << QVariantMap() << int(-1);
  auto* watcher = new QDBusPendingCallWatcher(options_.bus.asyncCall(message), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, members = std::move(members)](QDBusPendingCallWatcher* call) {
            call->deleteLater();
            const QDBusPendingReply<uint> reply = *call;
            if (reply.isError()) {
              // Not shown: pending again, unless a new request of the same id was scheduled meanwhile.
              for (const NotificationRequest& request : members) {
                delivered_.remove(request.id);
                if (!pending_.contains(request.id)) pending_.insert(request.id, request);
                emit deliveryFailed(request.id, reply.error().message());
              }
              markChanged();
              retry_.start(static_cast<int>(options_.retryInterval.count()));
              arm();
              return;
            }
            for (const NotificationRequest& request : members) emit requestDelivered(request.id, reply.value());
          });
}

}  // namespace zota

#include "moc_desktop_notification_platform.cpp"
