#include "app/schoolweb/leave/leave_workflow_page_session.h"

#include "app/base/async_latch.h"
#include "app/base/errors.h"
#include "app/base/secure_random.h"

#include <QFile>

namespace zota {
namespace {

using namespace std::chrono_literals;
using std::chrono::microseconds;

constexpr microseconds kCallBudget = 15s;
constexpr microseconds kWriteBudget = 30s;
constexpr microseconds kVerifyReadPause = 200ms;
constexpr int kVerifyReads = 25;
constexpr microseconds kCoursePollBudget = 15s;
constexpr microseconds kCoursePollPause = 200ms;
constexpr int kCoursePolls = 75;
constexpr microseconds kChunkArrivalLimit = 15s;
constexpr qsizetype kUploadPiece = 65536;
constexpr microseconds kUploadStatusPause = 400ms;
constexpr int kUploadStatusReads = 50;
constexpr microseconds kSubmitBudget = 15s;
constexpr microseconds kSubmitStatusBudget = 2s;
constexpr microseconds kAwaitResultBudget = 15s;
constexpr microseconds kAwaitResultPause = 250ms;
constexpr qsizetype kFileStreamChunk = 256 * 1024;

const QString kStale = QStringLiteral("stale");

std::optional<QString> bridgeScriptAsset() {
  QFile file(QStringLiteral(":/zota/assets/leave_application/bridge.js"));
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  return QString::fromUtf8(file.readAll());
}

bool isPendingStatus(const QString& status) { return status == u"loading" || status == u"busy"; }

// One value decided by whichever of several tasks comes first.
template <typename T>
struct FirstOf {
  detail::AsyncLatch latch;
  std::optional<T> value;
  void decide(T candidate) {
    if (value) return;
    value = std::move(candidate);
    latch.open();
  }
};

}  // namespace

// A wait of awaitSubmissionResult: a status call, the result completion or its time, whichever is first.
struct LeaveWorkflowPageSession::ResultRace : FirstOf<std::optional<LeaveBridgeReply>> {};

LeaveByteStream leaveFileStream(const QString& path) {
  auto file = std::make_shared<QFile>(path);
  return [file]() -> QCoro::Task<std::optional<QByteArray>> {
    if (!file->isOpen() && !file->open(QIODevice::ReadOnly)) throw StateError(QStringLiteral("File not readable"));
    if (file->atEnd()) co_return std::nullopt;
    QByteArray chunk = file->read(kFileStreamChunk);
    if (chunk.isEmpty() && file->error() != QFileDevice::NoError) throw StateError(QStringLiteral("File not readable"));
    if (chunk.isEmpty()) co_return std::nullopt;
    co_return chunk;
  };
}

std::shared_ptr<LeaveWorkflowPageSession> LeaveWorkflowPageSession::create(std::shared_ptr<WebPageController> controller,
                                                                           SchoolSessionTicket ticket, QUrl pageUrl,
                                                                           Environment environment) {
  return std::shared_ptr<LeaveWorkflowPageSession>(
      new LeaveWorkflowPageSession(std::move(controller), std::move(ticket), std::move(pageUrl), std::move(environment)));
}

std::shared_ptr<LeaveWorkflowPageSession> LeaveWorkflowPageSession::create(std::shared_ptr<WebPageController> controller,
                                                                           SchoolSessionTicket ticket, QUrl pageUrl) {
  return create(std::move(controller), std::move(ticket), std::move(pageUrl), Environment());
}

LeaveWorkflowPageSession::LeaveWorkflowPageSession(std::shared_ptr<WebPageController> controller,
                                                   SchoolSessionTicket ticket, QUrl pageUrl, Environment environment)
    : controller_(std::move(controller)),
      ticket_(std::move(ticket)),
      pageUrl_(std::move(pageUrl)),
      origin_(leaveBridgeOrigin(pageUrl_)),
      clock_(environment.clock ? *environment.clock : systemClock()),
      sleeper_(environment.sleeper ? *environment.sleeper : systemSleeper()),
      loadScript_(environment.loadScript ? std::move(environment.loadScript) : bridgeScriptAsset) {
  const QByteArray bytes = environment.randomBytes ? environment.randomBytes(24) : secureRandomBytes(24);
  nonce_ = QString::fromLatin1(bytes.toHex());
}

bool LeaveWorkflowPageSession::isSessionCurrent() const {
  return !closed_ && ticket_.controller && ticket_.controller->isSchoolSessionCurrent(ticket_);
}

microseconds LeaveWorkflowPageSession::elapsedSince(SteadyInstant start) const { return clock_.steadyNow() - start; }

QCoro::Task<LeaveBridgeReply> LeaveWorkflowPageSession::callBridge(QString operation, Json arguments,
                                                                   std::optional<microseconds> timeout) {
  const auto self = shared_from_this();
  if (!isSessionCurrent()) co_return LeaveBridgeReply::of(kStale);
  const microseconds budget = std::min(timeout.value_or(kCallBudget), kCallBudget);
  const SteadyInstant start = clock_.steadyNow();
  const LeaveOperationKind kind = leaveOperationKind(operation);
  const QString failure = kind == LeaveOperationKind::writing ? QStringLiteral("write_failed")
                                                              : QStringLiteral("unsupported");
  if (!script_) script_ = loadScript_();
  if (budget - elapsedSince(start) < 1us) co_return LeaveBridgeReply::of(QStringLiteral("timeout"));
  if (!*script_) co_return LeaveBridgeReply::of(failure);
  if (!isSessionCurrent()) co_return LeaveBridgeReply::of(kStale);
  const microseconds remaining = budget - elapsedSince(start);
  if (remaining < 1us) co_return LeaveBridgeReply::of(QStringLiteral("timeout"));

  const qint64 expiresAt = toEpochMilliseconds(clock_.now() + remaining);
  const QString invocation =
      leaveBridgeInvocation(**script_, leaveBridgeEnvelope(origin_, nonce_, operation, arguments, expiresAt));
  // The evaluation is not cancelled when the budget runs out: its late result is dropped with the race.
  auto race = std::make_shared<FirstOf<std::optional<Json>>>();  // none inside: the evaluation failed
  const auto evaluate = [](std::shared_ptr<WebPageController> controller, QString script,
                           std::shared_ptr<FirstOf<std::optional<Json>>> race) -> QCoro::Task<void> {
    std::optional<Json> value;
    try {
      QCoro::Task<Json> running = evaluatePageScript(std::move(controller), std::move(script));
      Json result = co_await std::move(running);
      value = std::move(result);
    } catch (...) {
    }
    race->decide(std::move(value));
  };
  const auto expire = [](Sleeper& sleeper, microseconds limit, std::weak_ptr<FirstOf<std::optional<Json>>> weak,
                         std::shared_ptr<bool> timedOut) -> QCoro::Task<void> {
    QCoro::Task<void> sleeping = sleeper.sleepFor(limit);
    co_await std::move(sleeping);
    if (const auto race = weak.lock(); race && !race->value) {
      *timedOut = true;
      race->decide(std::nullopt);
    }
  };
  auto timedOut = std::make_shared<bool>(false);
  QCoro::Task<void> evaluating = evaluate(controller_, invocation, race);
  QCoro::Task<void> expiring = expire(sleeper_, remaining, race, timedOut);
  Q_UNUSED(evaluating);
  Q_UNUSED(expiring);
  co_await race->latch.wait();
  if (*timedOut) co_return LeaveBridgeReply::of(QStringLiteral("timeout"));
  if (!isSessionCurrent()) co_return LeaveBridgeReply::of(kStale);
  if (!*race->value) co_return LeaveBridgeReply::of(failure);
  LeaveBridgeReply reply = readLeaveBridgeResult(**race->value, kind);
  record(reply);
  co_return reply;
}

void LeaveWorkflowPageSession::record(const LeaveBridgeReply& reply) {
  if (!submissionLocked_ || !isFinalSubmissionStatus(reply.status)) return;
  if (recorded_ && recorded_->status != reply.status) return;
  if (!recorded_ || !recorded_->schoolMessage || reply.schoolMessage) recorded_ = reply;
  completeResult(reply.status);
}

void LeaveWorkflowPageSession::completeResult(const QString& status) {
  if (resultCompleted_) return;
  resultCompleted_ = true;
  std::vector<std::weak_ptr<ResultRace>> waiters;
  waiters.swap(resultWaiters_);
  for (const std::weak_ptr<ResultRace>& weak : waiters) {
    if (const auto race = weak.lock()) race->decide(LeaveBridgeReply::of(status));
  }
}

QCoro::Task<std::optional<LeaveBridgeReply>> LeaveWorkflowPageSession::callWithin(QString operation, Json arguments,
                                                                                  microseconds limit) {
  const auto self = shared_from_this();
  using Race = FirstOf<std::optional<LeaveBridgeReply>>;
  auto race = std::make_shared<Race>();
  const auto call = [](std::shared_ptr<LeaveWorkflowPageSession> session, QString operation, Json arguments,
                       std::shared_ptr<Race> race) -> QCoro::Task<void> {
    QCoro::Task<LeaveBridgeReply> calling = session->callBridge(std::move(operation), std::move(arguments));
    LeaveBridgeReply reply = co_await std::move(calling);
    race->decide(std::move(reply));
  };
  const auto expire = [](Sleeper& sleeper, microseconds limit, std::weak_ptr<Race> weak) -> QCoro::Task<void> {
    QCoro::Task<void> sleeping = sleeper.sleepFor(limit);
    co_await std::move(sleeping);
    if (const auto race = weak.lock()) race->decide(std::nullopt);
  };
  QCoro::Task<void> calling = call(self, std::move(operation), std::move(arguments), race);
  QCoro::Task<void> expiring = expire(sleeper_, limit, race);
  Q_UNUSED(calling);
  Q_UNUSED(expiring);
  co_await race->latch.wait();
  std::optional<LeaveBridgeReply> value = *race->value;
  co_return value;
}

QCoro::Task<LeaveBridgeReply> LeaveWorkflowPageSession::readForm(std::optional<microseconds> timeout) {
  QCoro::Task<LeaveBridgeReply> calling = callBridge(QStringLiteral("read"), Json::object(), timeout);
  LeaveBridgeReply reply = co_await std::move(calling);
  co_return reply;
}

QCoro::Task<LeaveBridgeReply> LeaveWorkflowPageSession::attachForm(std::optional<microseconds> timeout) {
  const auto self = shared_from_this();
  QCoro::Task<LeaveBridgeReply> calling =
      callBridge(attached_ ? QStringLiteral("read") : QStringLiteral("attach"), Json::object(), timeout);
  LeaveBridgeReply reply = co_await std::move(calling);
  if (reply.form) attached_ = true;
  co_return reply;
}

QCoro::Task<LeaveBridgeReply> LeaveWorkflowPageSession::writeFieldChanges(std::shared_ptr<const LeaveFormSnapshot> form,
                                                                          LeaveFieldChanges changes) {
  const auto self = shared_from_this();
  const SteadyInstant start = clock_.steadyNow();
  const auto left = [&] { return kWriteBudget - elapsedSince(start); };
  Json changeSet = Json::object();
  for (const auto& [name, value] : changes) {
    const QString before = form ? form->field(name).value : QString();
    changeSet[utf8Of(name)] = Json{{"before", utf8Of(before)}, {"value", utf8Of(value)}};
  }
  QCoro::Task<LeaveBridgeReply> validating = callBridge(QStringLiteral("validate"), Json{{"changes", changeSet}}, left());
  LeaveBridgeReply validated = co_await std::move(validating);
  if (validated.status != u"validated") co_return validated;

  for (const QString& name : leaveWrittenFieldNames()) {
    const auto entry = changeSet.find(utf8Of(name));
    if (entry == changeSet.end()) continue;
    Json single = Json::object();
    single[utf8Of(name)] = *entry;
    QCoro::Task<LeaveBridgeReply> writing = callBridge(QStringLiteral("write"), Json{{"changes", single}}, left());
    LeaveBridgeReply written = co_await std::move(writing);
    if (written.status != u"written") co_return written;

    LeaveBridgeReply read = LeaveBridgeReply::of(QStringLiteral("loading"));
    for (int attempt = 0; attempt < kVerifyReads; ++attempt) {
      QCoro::Task<void> pausing = sleeper_.sleepFor(kVerifyReadPause);
      co_await std::move(pausing);
      QCoro::Task<LeaveBridgeReply> reading = callBridge(QStringLiteral("read"), Json::object(), left());
      LeaveBridgeReply answer = co_await std::move(reading);
      read = std::move(answer);
      if (!isPendingStatus(read.status)) break;
    }
    if (!read.form) co_return read;
    const QString expected = qStringOf((*entry)["value"].get<std::string>());
    if (read.form->field(name).value != expected) co_return LeaveBridgeReply::of(QStringLiteral("conflict"));
  }
  co_return LeaveBridgeReply::of(QStringLiteral("written"));
}

QCoro::Task<LeaveBridgeReply> LeaveWorkflowPageSession::pollCourseState(QString operation) {
  const auto self = shared_from_this();
  const SteadyInstant start = clock_.steadyNow();
  for (int attempt = 0; attempt < kCoursePolls; ++attempt) {
    if (!isSessionCurrent()) co_return LeaveBridgeReply::of(kStale);
    QCoro::Task<void> pausing = sleeper_.sleepFor(kCoursePollPause);
    co_await std::move(pausing);
    const microseconds left = kCoursePollBudget - elapsedSince(start);
    if (left < 1us) break;
    QCoro::Task<std::optional<LeaveBridgeReply>> calling = callWithin(operation, Json::object(), left);
    std::optional<LeaveBridgeReply> reply = co_await std::move(calling);
    if (!reply) break;
    if (!isPendingStatus(reply->status)) co_return *reply;
  }
  co_return LeaveBridgeReply::of(QStringLiteral("unavailable"));
}

QCoro::Task<LeaveBridgeReply> LeaveWorkflowPageSession::openCoursePicker(std::optional<QString> rowIndex) {
  const auto self = shared_from_this();
  Json arguments = Json::object();
  arguments["rowIndex"] = rowIndex ? Json(utf8Of(*rowIndex)) : Json();
  QCoro::Task<LeaveBridgeReply> calling = callBridge(QStringLiteral("course_open"), arguments);
  LeaveBridgeReply reply = co_await std::move(calling);
  if (reply.status != u"loading") co_return reply;
  QCoro::Task<LeaveBridgeReply> polling = pollCourseState();
  LeaveBridgeReply polled = co_await std::move(polling);
  co_return polled;
}

QCoro::Task<LeaveBridgeReply> LeaveWorkflowPageSession::turnCoursePage(LeaveCoursePicker picker, bool forward) {
  const auto self = shared_from_this();
  Json arguments = Json::object();
  arguments["token"] = utf8Of(picker.token);
  arguments["direction"] = forward ? "next" : "prev";
  QCoro::Task<LeaveBridgeReply> calling = callBridge(QStringLiteral("course_page"), arguments);
  LeaveBridgeReply reply = co_await std::move(calling);
  if (reply.status != u"loading") co_return reply;
  QCoro::Task<LeaveBridgeReply> polling = pollCourseState();
  LeaveBridgeReply polled = co_await std::move(polling);
  co_return polled;
}

QCoro::Task<LeaveBridgeReply> LeaveWorkflowPageSession::chooseCourse(LeaveCourseChoice choice) {
  Json arguments = Json::object();
  arguments["token"] = utf8Of(choice.picker.token);
  arguments["key"] = utf8Of(leaveCourseValue(choice.candidate, QStringLiteral("key")));
  QCoro::Task<LeaveBridgeReply> calling = callBridge(QStringLiteral("course_choose"), arguments);
  LeaveBridgeReply reply = co_await std::move(calling);
  co_return reply;
}

QCoro::Task<LeaveBridgeReply> LeaveWorkflowPageSession::removeCourse(QString token) {
  const auto self = shared_from_this();
  QCoro::Task<LeaveBridgeReply> calling = callBridge(QStringLiteral("course_remove"), Json{{"token", utf8Of(token)}});
  LeaveBridgeReply reply = co_await std::move(calling);
  if (reply.status != u"loading") co_return reply;
  QCoro::Task<LeaveBridgeReply> polling = pollCourseState(QStringLiteral("course_settle"));
  LeaveBridgeReply polled = co_await std::move(polling);
  co_return polled;
}

QCoro::Task<LeaveBridgeReply> LeaveWorkflowPageSession::cancelCourseOperation() {
  const auto self = shared_from_this();
  QCoro::Task<LeaveBridgeReply> calling = callBridge(QStringLiteral("course_cancel"));
  LeaveBridgeReply reply = co_await std::move(calling);
  if (!isPendingStatus(reply.status)) co_return reply;
  QCoro::Task<LeaveBridgeReply> polling = pollCourseState(QStringLiteral("course_settle"));
  LeaveBridgeReply polled = co_await std::move(polling);
  co_return polled;
}

QCoro::Task<LeaveBridgeReply> LeaveWorkflowPageSession::abortUpload(bool dispatched) {
  QCoro::Task<LeaveBridgeReply> aborting = callBridge(QStringLiteral("upload_abort"));
  const LeaveBridgeReply abort = co_await std::move(aborting);
  co_return LeaveBridgeReply::of(!dispatched && abort.status == u"cancelled" ? QStringLiteral("upload_not_sent")
                                                                             : QStringLiteral("upload_unconfirmed"));
}

QCoro::Task<LeaveBridgeReply> LeaveWorkflowPageSession::uploadAttachment(LeaveByteStream stream, QString name,
                                                                         qint64 size, QString token) {
  const auto self = shared_from_this();
  Json begin = Json::object();
  begin["token"] = utf8Of(token);
  begin["name"] = utf8Of(name);
  begin["size"] = size;
  QCoro::Task<LeaveBridgeReply> beginning = callBridge(QStringLiteral("upload_begin"), begin);
  LeaveBridgeReply begun = co_await std::move(beginning);
  if (begun.status != u"upload_buffering") co_return begun;

  qint64 sent = 0;
  bool failed = false;
  while (!failed) {
    // The stream's next chunk within 15 s of the previous one; a throw or a late chunk fails the upload.
    using Race = FirstOf<std::optional<std::optional<QByteArray>>>;  // outer none: failed or late
    auto race = std::make_shared<Race>();
    const auto read = [](LeaveByteStream stream, std::shared_ptr<Race> race) -> QCoro::Task<void> {
      std::optional<std::optional<QByteArray>> outcome;
      try {
        QCoro::Task<std::optional<QByteArray>> reading = stream();
        std::optional<QByteArray> chunk = co_await std::move(reading);
        outcome = std::move(chunk);
      } catch (...) {
      }
      race->decide(std::move(outcome));
    };
    const auto expire = [](Sleeper& sleeper, std::weak_ptr<Race> weak) -> QCoro::Task<void> {
      QCoro::Task<void> sleeping = sleeper.sleepFor(kChunkArrivalLimit);
      co_await std::move(sleeping);
      if (const auto race = weak.lock()) race->decide(std::nullopt);
    };
    QCoro::Task<void> reading = read(stream, race);
    QCoro::Task<void> expiring = expire(sleeper_, race);
    Q_UNUSED(reading);
    Q_UNUSED(expiring);
    co_await race->latch.wait();
    if (!*race->value) {
      failed = true;
      break;
    }
    const std::optional<QByteArray>& chunk = **race->value;
    if (!chunk) break;
    if (!isSessionCurrent() || sent + chunk->size() > size) {
      failed = true;
      break;
    }
    for (qsizetype offset = 0; offset < chunk->size() && !failed; offset += kUploadPiece) {
      const QByteArray piece = chunk->mid(offset, kUploadPiece);
      Json arguments = Json::object();
      arguments["offset"] = sent;
      arguments["data"] = piece.toBase64().toStdString();
      QCoro::Task<LeaveBridgeReply> sending = callBridge(QStringLiteral("upload_chunk"), arguments);
      const LeaveBridgeReply reply = co_await std::move(sending);
      if (reply.status != u"upload_buffering") failed = true;
      else sent += piece.size();
    }
  }
  if (failed || sent != size) {
    QCoro::Task<LeaveBridgeReply> aborting = abortUpload(false);
    LeaveBridgeReply aborted = co_await std::move(aborting);
    co_return aborted;
  }

  QCoro::Task<LeaveBridgeReply> dispatching = callBridge(QStringLiteral("upload_dispatch"));
  LeaveBridgeReply dispatched = co_await std::move(dispatching);
  if (dispatched.status == u"uploaded") co_return dispatched;
  if (dispatched.status == u"upload_unconfirmed") {
    for (int attempt = 0; attempt < kUploadStatusReads; ++attempt) {
      QCoro::Task<void> pausing = sleeper_.sleepFor(kUploadStatusPause);
      co_await std::move(pausing);
      QCoro::Task<LeaveBridgeReply> reading = callBridge(QStringLiteral("upload_status"));
      LeaveBridgeReply status = co_await std::move(reading);
      if (status.status == u"uploaded") co_return status;
      if (status.status != u"upload_unconfirmed" && !isPendingStatus(status.status)) break;
    }
  }
  // Dispatched but not confirmed: the abort only clears the script's side; nothing is sent again.
  QCoro::Task<LeaveBridgeReply> aborting = abortUpload(true);
  LeaveBridgeReply aborted = co_await std::move(aborting);
  co_return aborted;
}

QCoro::Task<LeaveBridgeReply> LeaveWorkflowPageSession::readUploadStatus() {
  QCoro::Task<LeaveBridgeReply> calling = callBridge(QStringLiteral("upload_status"));
  LeaveBridgeReply reply = co_await std::move(calling);
  co_return reply;
}

QCoro::Task<LeaveBridgeReply> LeaveWorkflowPageSession::removeAttachment(QString token, QString key) {
  Json arguments = Json::object();
  arguments["token"] = utf8Of(token);
  arguments["key"] = utf8Of(key);
  arguments["confirmed"] = true;
  QCoro::Task<LeaveBridgeReply> calling = callBridge(QStringLiteral("attachment_remove"), arguments);
  LeaveBridgeReply reply = co_await std::move(calling);
  co_return reply;
}

QCoro::Task<LeaveBridgeReply> LeaveWorkflowPageSession::acknowledgeAndSubmit(QString token) {
  const auto self = shared_from_this();
  if (submissionLocked_) co_return LeaveBridgeReply::of(QStringLiteral("submission_locked"));
  submissionLocked_ = true;
  const SteadyInstant start = clock_.steadyNow();
  Json arguments = Json::object();
  arguments["token"] = utf8Of(token);
  arguments["confirmed"] = true;
  QCoro::Task<LeaveBridgeReply> acknowledging = callBridge(QStringLiteral("acknowledge"), arguments);
  LeaveBridgeReply acknowledged = co_await std::move(acknowledging);
  if (acknowledged.status != u"acknowledged") co_return acknowledged;
  QCoro::Task<LeaveBridgeReply> submitting =
      callBridge(QStringLiteral("submit_confirmed"), arguments, kSubmitBudget - elapsedSince(start));
  LeaveBridgeReply reply = co_await std::move(submitting);
  if (reply.status == u"submission_unavailable") submissionLocked_ = false;
  co_return recorded_ ? LeaveBridgeReply(*recorded_) : reply;
}

QCoro::Task<LeaveBridgeReply> LeaveWorkflowPageSession::answerSubmissionConfirmation(
    LeaveSubmissionConfirmation confirmation, bool answer) {
  const auto self = shared_from_this();
  if (!submissionLocked_ || !decidedTokens_.insert(confirmation.token).second) {
    co_return LeaveBridgeReply::of(QStringLiteral("submission_locked"));
  }
  Json arguments = Json::object();
  arguments["token"] = utf8Of(confirmation.token);
  arguments["confirmed"] = answer;
  QCoro::Task<LeaveBridgeReply> deciding = callBridge(QStringLiteral("submit_decision"), arguments);
  LeaveBridgeReply reply = co_await std::move(deciding);
  if (reply.status == u"submission_cancelled") submissionLocked_ = false;
  co_return recorded_ ? LeaveBridgeReply(*recorded_) : reply;
}

QCoro::Task<LeaveBridgeReply> LeaveWorkflowPageSession::readSubmissionStatus() {
  const auto self = shared_from_this();
  if (!isSessionCurrent()) co_return LeaveBridgeReply::of(kStale);
  if (!submissionLocked_) co_return LeaveBridgeReply::of(QStringLiteral("submission_locked"));
  QCoro::Task<LeaveBridgeReply> reading = callBridge(QStringLiteral("submit_status"), Json::object(), kSubmitStatusBudget);
  LeaveBridgeReply reply = co_await std::move(reading);
  if (!isSessionCurrent()) co_return LeaveBridgeReply::of(kStale);
  co_return recorded_ ? LeaveBridgeReply(*recorded_) : reply;
}

QCoro::Task<LeaveBridgeReply> LeaveWorkflowPageSession::awaitSubmissionResult() {
  const auto self = shared_from_this();
  const SteadyInstant start = clock_.steadyNow();
  while (!closed_) {
    if (!isSessionCurrent() || !submissionLocked_) break;
    if (recorded_) co_return LeaveBridgeReply(*recorded_);
    const microseconds left = kAwaitResultBudget - elapsedSince(start);
    if (left < 1us) break;

    auto race = std::make_shared<ResultRace>();
    resultWaiters_.push_back(race);
    const auto call = [](std::shared_ptr<LeaveWorkflowPageSession> session,
                         std::shared_ptr<ResultRace> race) -> QCoro::Task<void> {
      QCoro::Task<LeaveBridgeReply> calling = session->callBridge(QStringLiteral("submit_status"));
      LeaveBridgeReply reply = co_await std::move(calling);
      race->decide(std::move(reply));
    };
    const auto expire = [](Sleeper& sleeper, microseconds limit, std::weak_ptr<ResultRace> weak) -> QCoro::Task<void> {
      QCoro::Task<void> sleeping = sleeper.sleepFor(limit);
      co_await std::move(sleeping);
      if (const auto race = weak.lock()) race->decide(std::nullopt);
    };
    QCoro::Task<void> calling = call(self, race);
    QCoro::Task<void> expiring = expire(sleeper_, left, race);
    Q_UNUSED(calling);
    Q_UNUSED(expiring);
    co_await race->latch.wait();
    const LeaveBridgeReply reply = race->value->value_or(LeaveBridgeReply::of(QStringLiteral("submission_unconfirmed")));

    if (!isSessionCurrent()) co_return LeaveBridgeReply::of(kStale);
    if (recorded_) co_return LeaveBridgeReply(*recorded_);
    if (reply.confirmation || isFinalSubmissionStatus(reply.status)) co_return reply;
    if (reply.status != u"submission_unconfirmed" && !isPendingStatus(reply.status)) break;
    QCoro::Task<void> pausing = sleeper_.sleepFor(kAwaitResultPause);
    co_await std::move(pausing);
  }
  co_return LeaveBridgeReply::of(isSessionCurrent() ? QStringLiteral("submission_unconfirmed") : kStale);
}

std::optional<LeaveBridgeReply> LeaveWorkflowPageSession::acceptSubmissionMessage(const Json& message) {
  if (!isSessionCurrent() || !submissionLocked_ || recorded_) return std::nullopt;
  if (!message.is_object() || message.size() != 2) return std::nullopt;
  const auto nonce = message.find("nonce");
  const auto status = message.find("status");
  if (nonce == message.end() || status == message.end() || !nonce->is_string() || !status->is_string()) {
    return std::nullopt;
  }
  if (nonce->get<std::string>() != nonce_.toStdString()) return std::nullopt;
  const QString text = QString::fromStdString(status->get<std::string>());
  if (!isFinalSubmissionStatus(text)) return std::nullopt;
  recorded_ = LeaveBridgeReply::of(text);
  completeResult(text);
  return recorded_;
}

void LeaveWorkflowPageSession::markLeavePageClosed() {
  closed_ = true;
  recorded_.reset();
}

}  // namespace zota
