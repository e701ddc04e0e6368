#include "app/mail/radar/mail_radar_controller.h"

#include "app/assistant/service/assistant_service_errors.h"
#include "app/base/errors.h"
#include "app/base/iso_time.h"
#include "app/base/time_limit.h"
#include "app/mail/access/mail_folder.h"
#include "app/mail/listing/mailbox_queries.h"
#include "app/mail/radar/mail_source_observation.h"
#include "app/mail/radar/mail_text_heuristics.h"
#include "app/mail/radar/radar_candidates.h"
#include "app/mail/radar/radar_item_merge.h"
#include "app/mail/reading/mail_message_reader.h"

#include <QHash>

#include <algorithm>
#include <vector>

namespace zota {
namespace {

constexpr char16_t kRulesUnreadableText[] = u"分类规则暂时无法读取。";
constexpr char16_t kPullFailedPrefix[] = u"暂时无法同步其他设备的雷达结果：";
constexpr char16_t kTimeoutText[] = u"单封邮件分析超过安全时限，已释放该分析位置；刷新后会自动重试。";
constexpr char16_t kChooseRangeFirstText[] = u"请先选择邮件雷达的分析天数。";
constexpr char16_t kOnlyRecentMailText[] = u"只能加入近60天且身份有效的邮件。";
constexpr auto kIncludedWindow = std::chrono::days(kRadarItemMaxAgeDays);

// Codes after which the observation pass gave up on this run but the analysis of listed mail goes on.
bool isContinuingMailSourceCode(const QString& code) {
  return code == u"platform_budget_exceeded" || code == u"provider_unavailable" || code == u"provider_http_429" ||
         code == u"provider_http_403" || code == u"invalid_request";
}

// Failures a second round would only repeat.
bool isFinalAnalysisFailure(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const AssistantRequestStaleException&) {
    return true;
  } catch (const AssistantDisabledException&) {
    return true;
  } catch (const AssistantQuotaExceededException&) {
    return true;
  } catch (const RadarAnalysisTimeoutError&) {
    return true;
  } catch (const RadarAnalysisTypeError&) {
    return true;  // the result of the wrong shape is stored: a second ask gets it again
  } catch (const ArgumentError&) {
    return true;  // an unknown priority or category name, likewise
  } catch (...) {
    return false;
  }
}

QString failureText(const std::exception_ptr& failure) { return errorTextOf(failure, QStringLiteral("unknown error")); }

// The policy-outdated flag of a radar refusal; none for any other failure.
std::optional<bool> refusalOf(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const MailRadarAccessException& refusal) {
    return refusal.policyOutdated();
  } catch (...) {
    return std::nullopt;
  }
}

MailRadarItem seenStateChanged(const MailRadarItem& item, bool seen, Instant stamp) {
  MailRadarItemChanges changes;
  changes.originalIsSeen = seen;
  changes.userFieldTimes = stampRadarFieldTime(item, u"original_read", stamp);
  changes.updatedAt = stamp;
  return radarItemCopyWith(item, changes);
}

Instant dateOrEpoch(const MailMessageSummary& mail) { return mail.date.value_or(Instant{}); }

QString utcText(Instant instant) { return formatIsoInstantMilliseconds(instant); }

}  // namespace

RadarAnalysisTimeoutError::RadarAnalysisTimeoutError() : Error(QString::fromUtf16(kTimeoutText)) {}

ImapRadarMailWork::ImapRadarMailWork(ImapMailService& service, MailSourceStore& store, QString account)
    : service_(service), store_(store), account_(std::move(account)) {}

QCoro::Task<MailPage> ImapRadarMailWork::loadInboxPage(MailCredentials credentials, std::optional<qint64> uidValidity,
                                                       qint64 page) {
  return MailboxQueries::of(service_).loadFolderPage(std::move(credentials), uidValidity, MailFolder::inbox, page,
                                                     kRadarInboxPageSize);
}

QCoro::Task<void> ImapRadarMailWork::observeInbox(MailCredentials credentials, AssistantValidityCheck isCurrent) {
  QCoro::Task<int> observing = observeInboxForRadar(store_, std::move(isCurrent), std::move(credentials), service_, account_);
  co_await std::move(observing);
}

QCoro::Task<MailRadarAnalysisOutcome> ImapRadarMailWork::analyzeMail(MailCredentials credentials, MailMessageSummary mail,
                                                                     bool manual, AssistantValidityCheck isCurrent) {
  MailMessageReader reader(service_);
  QCoro::Task<MailMessageDetail> loading =
      reader.fetchMessageDetail(credentials, mail.uidValidity, mail.folder, mail.uid, false);
  MailMessageDetail detail = co_await std::move(loading);
  QCoro::Task<MailRadarAnalysisOutcome> acquiring = acquireRadarAnalysis(
      store_, account_, std::move(credentials), std::move(mail), std::move(detail), service_, std::move(isCurrent), manual);
  MailRadarAnalysisOutcome outcome = co_await std::move(acquiring);
  co_return outcome;
}

QCoro::Task<QMap<MailMessageKey, bool>> ImapRadarMailWork::seenStates(MailCredentials credentials,
                                                                      QList<MailMessageKey> keys) {
  return refreshSeenStates(service_, std::move(credentials), std::move(keys));
}

QString radarCandidateKey(const MailMessageSummary& mail) {
  return mailItemKey(mail.folder, mail.uidValidity.value_or(0), mail.uid);
}

RadarTextMap completeRadarFieldTimes(const MailRadarItem& item) {
  const QString fallback = utcText(item.updatedAt.value_or(item.analyzedAt));
  RadarTextMap times;
  for (const char16_t* name : kRadarFieldGroups) {
    const QString key = QString::fromUtf16(name);
    times.append({key, radarTextMapValue(item.userFieldTimes, key).value_or(fallback)});
  }
  return times;
}

RadarTextMap stampRadarFieldTime(const MailRadarItem& item, QStringView group, Instant now) {
  RadarTextMap times = completeRadarFieldTimes(item);
  for (auto& [key, time] : times) {
    if (key == group) time = utcText(now);
  }
  return times;
}

MailRadarItem radarResultOverItem(const MailRadarItem& held, MailRadarItem result, Instant now) {
  QList<AssistantMemorySuggestion> suggestions = result.memorySuggestions;
  for (AssistantMemorySuggestion& suggestion : suggestions) {
    for (const AssistantMemorySuggestion& before : held.memorySuggestions) {
      if (before.content == suggestion.content && before.memoryType == suggestion.memoryType) {
        suggestion.status = before.status;
        break;
      }
    }
  }
  MailRadarItemChanges changes;
  changes.membership = held.membership;
  changes.originalIsSeen = held.originalIsSeen;
  changes.isUnread = held.isUnread;
  changes.completed = held.completed;
  changes.taskStatus = held.completed ? MailRadarTaskStatus::completed : held.taskStatus;
  if (held.snoozedUntil) changes.snoozedUntil = held.snoozedUntil;
  changes.userCorrectedCategory = held.userCorrectedCategory;
  changes.userFieldTimes = held.userFieldTimes;
  if (held.userCorrectedCategory) changes.category = held.category;
  changes.memorySuggestions = std::move(suggestions);
  changes.updatedAt = now;
  MailRadarItem merged = radarItemCopyWith(result, changes);
  // The result carries no snooze of its own: only the held one survives, and only while snoozed.
  if (merged.taskStatus != MailRadarTaskStatus::snoozed) merged.snoozedUntil.reset();
  return merged;
}

struct MailRadarController::RunQueue {
  QList<MailMessageSummary> mails;
  QSet<QString> recheck;
  qsizetype next = 0;
  QList<MailMessageSummary> retry;
};

std::shared_ptr<MailRadarController> MailRadarController::create(Setup setup) {
  return std::shared_ptr<MailRadarController>(new MailRadarController(std::move(setup)));
}

MailRadarController::MailRadarController(Setup setup)
    : account_(setup.account.trimmed()),
      credentials_(std::move(setup.credentials)),
      client_(setup.client),
      store_(std::move(setup.store)),
      devicePreferences_(*setup.preferences),
      habits_(*setup.habits),
      mail_(std::move(setup.mail)),
      markUnavailable_(std::move(setup.markUnavailable)),
      language_(std::move(setup.language)),
      clock_(setup.clock ? setup.clock : &systemClock()),
      sleeper_(setup.sleeper ? setup.sleeper : &systemSleeper()),
      radarPreferences_(*setup.client, *setup.records, *setup.preferences),
      requests_([this] { return runHeld(shared_from_this(), generation_); },
                [this] { return !disposed_ && consent_ && enabled_; }) {}

MailRadarController::~MailRadarController() = default;

void MailRadarController::notify() {
  if (!disposed_) emit changed();
}

QString MailRadarController::currentRadarLanguage() const {
  return normalizeRadarLanguageTag(language_ ? language_() : QString());
}

bool MailRadarController::isCurrentRadarRun(quint64 generation) const {
  return !disposed_ && consent_ && enabled_ && generation == generation_;
}

qsizetype MailRadarController::indexOfKey(const QString& key) const {
  for (qsizetype i = 0; i < items_.size(); ++i) {
    if (items_.at(i).key == key) return i;
  }
  return -1;
}

const MailRadarItem* MailRadarController::itemWithKey(const QString& key) const {
  const qsizetype at = indexOfKey(key);
  return at < 0 ? nullptr : &items_.at(at);
}

QList<MailRadarItem> MailRadarController::radarItemsInLookback() const {
  return zota::radarItemsInLookback(items_, lookbackDays_, now(), *store_);
}

QCoro::Task<void> MailRadarController::storeRadarItems(QList<MailRadarItem> items) {
  auto keep = shared_from_this();
  // The saved list could not be read: writing would replace the user's unsynced and local-only items.
  if (savedItemsFailure_) std::rethrow_exception(savedItemsFailure_);
  QCoro::Task<void> saving = radarPreferences_.saveRadarItems(account_, items);
  co_await std::move(saving);
  items_ = std::move(items);
}

QCoro::Task<void> MailRadarController::saveAndNotify(QList<MailRadarItem> items) {
  QCoro::Task<void> saving = saveAndSyncRadarItems(*this, std::move(items));
  co_await std::move(saving);
  notify();
}

void MailRadarController::completeRefreshWaiters() {
  const QList<std::shared_ptr<detail::AsyncLatch>> waiters = std::exchange(slotWaiters_, {});
  for (const auto& waiter : waiters) waiter->open();
  requests_.setPaused(false);
}

void MailRadarController::dropRunningWork() {
  ++generation_;
  requests_.clearRunAgain();
  completeRefreshWaiters();
}

QCoro::Task<void> MailRadarController::loadRadarController() {
  auto keep = shared_from_this();
  QCoro::Task<MailRadarLocalSettings> reading = radarPreferences_.readRadarSettings(account_);
  const MailRadarLocalSettings settings = co_await std::move(reading);
  if (disposed_) co_return;
  try {
    rules_ = loadRadarRules(habits_, devicePreferences_, account_);
  } catch (const Error&) {
    statusText_ = QString::fromUtf16(kRulesUnreadableText);
    rules_.clear();
  }
  consent_ = settings.consent;
  enabled_ = settings.enabled;
  const int days = isSupportedRadarRange(settings.days) ? settings.days : (settings.days < 61 ? 30 : 60);
  lookbackDays_ = days;
  if (days != settings.days) {
    // A failed write-back must not keep the radar from loading: the corrected range holds here and is
    // written again by the next load or change.
    try {
      QCoro::Task<void> correcting = radarPreferences_.setRadarLookbackDays(account_, days);
      co_await std::move(correcting);
    } catch (const Error&) {
    }
    if (disposed_) co_return;
  }
  std::optional<QList<MailRadarItem>> saved;
  try {
    QCoro::Task<QList<MailRadarItem>> loadingItems = radarPreferences_.readRadarItems(account_);
    saved = co_await std::move(loadingItems);
  } catch (...) {
    savedItemsFailure_ = std::current_exception();
  }
  if (disposed_) co_return;
  if (saved) {
    items_ = std::move(*saved);
  } else {
    statusText_ = failureText(savedItemsFailure_);
  }
  if (consent_ && !savedItemsFailure_) {
    std::exception_ptr failure;
    try {
      QCoro::Task<void> pulling = pullUnderExclusive();
      co_await std::move(pulling);
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) {
      QCoro::Task<void> reporting = reportFailure(failure, QString::fromUtf16(kPullFailedPrefix));
      co_await std::move(reporting);
    }
  }
  sortRadarItems(items_, now());
  loading_ = false;
  notify();
}

QCoro::Task<void> MailRadarController::reportFailure(std::exception_ptr failure, QString prefix) {
  if (disposed_) co_return;
  const std::optional<bool> refused = refusalOf(failure);
  if (refused) {
    QCoro::Task<void> handling = handleRadarAccessRefusal(*refused);
    co_await std::move(handling);
  } else {
    statusText_ = prefix + failureText(failure);
  }
}

QCoro::Task<void> MailRadarController::pullUnderExclusive() {
  QCoro::Task<void> pulling = runRadarExclusive([this]() -> QCoro::Task<void> {
    QCoro::Task<void> pull = pullRadarSnapshot(*this);
    co_await std::move(pull);
  });
  co_await std::move(pulling);
}

QCoro::Task<void> MailRadarController::refreshRadarIfDue() { return requestRadarRefresh(); }

QCoro::Task<void> MailRadarController::forceRadarRefresh() { return requestRadarRefresh(); }

QCoro::Task<void> MailRadarController::requestRadarRefresh() {
  const bool allowed = consent_ && enabled_ && !disposed_;
  if (allowed && !requests_.isRunning()) completeRefreshWaiters();
  return requests_.requestRadarRefresh(allowed);
}

// The owner travels as a parameter: a coroutine's locals end before it resumes its awaiter, its
// parameters only with its frame, and the refresh loop that awaits the run still reads this controller.
QCoro::Task<void> MailRadarController::runHeld(std::shared_ptr<MailRadarController> self, quint64 generation) {
  QCoro::Task<void> running = self->runRadarRefresh(generation);
  co_await std::move(running);
}

void MailRadarController::startRefreshIfDue() {
  const bool allowed = consent_ && enabled_ && !disposed_;
  if (allowed && !requests_.isRunning()) completeRefreshWaiters();
  requests_.startRadarRefresh(allowed);
}

QCoro::Task<void> MailRadarController::runRadarRefresh(quint64 g) {
  auto keep = shared_from_this();
  requests_.setPaused(false);
  refreshRunning_ = true;
  started_ = finished_ = failed_ = 0;
  statusText_.reset();
  notify();

  std::exception_ptr failure;
  try {
    do {
      if (savedItemsFailure_) std::rethrow_exception(savedItemsFailure_);
      QCoro::Task<void> pulling = pullUnderExclusive();
      co_await std::move(pulling);
      if (!isCurrentRadarRun(g)) break;

      std::exception_ptr observeFailure;
      store_->setLastPassReason({});
      try {
        QCoro::Task<void> observing = mail_->observeInbox(credentials_, [this, g] { return isCurrentRadarRun(g); });
        co_await std::move(observing);
      } catch (...) {
        observeFailure = std::current_exception();
      }
      if (observeFailure) {
        try {
          std::rethrow_exception(observeFailure);
        } catch (const MailSourceException& error) {
          if (!isContinuingMailSourceCode(error.code())) throw;
          statusText_ = error.text();
        }
      } else if (!store_->lastPassReason().isEmpty()) {
        statusText_ = MailSourceException(QStringLiteral("invalid_request")).text();
      }
      if (!isCurrentRadarRun(g)) break;

      QCoro::Task<QList<MailMessageSummary>> collecting = collectRadarCandidates(g);
      const QList<MailMessageSummary> candidates = co_await std::move(collecting);
      if (!isCurrentRadarRun(g)) break;
      QCoro::Task<void> adding = addPendingRadarItems(candidates);
      co_await std::move(adding);
      if (!isCurrentRadarRun(g)) break;

      const QString language = currentRadarLanguage();
      const Instant at = now();
      QHash<QString, MailRadarItem> byKey;
      for (const MailRadarItem& item : items_) byKey.insert(item.key, item);
      auto queue = std::make_shared<RunQueue>();
      for (const MailMessageSummary& mail : candidates) {
        if (!needsRadarAnalysis(mail, byKey, language, *store_, at)) continue;
        queue->mails.append(mail);
        const auto held = byKey.constFind(radarCandidateKey(mail));
        if (held != byKey.constEnd() && !held->analysisPending && observationNeedsRecheck(*store_, *held, at))
          queue->recheck.insert(held->key);
      }
      std::stable_sort(queue->mails.begin(), queue->mails.end(),
                       [](const MailMessageSummary& a, const MailMessageSummary& b) { return compareRadarCandidates(a, b) < 0; });
      notify();

      int round = 1;
      while (!disposed_ && consent_ && enabled_) {
        if (generation_ != g || queue->mails.isEmpty()) break;
        notify();
        const int workers = int(std::min<qsizetype>(kRadarAnalysisSlots, queue->mails.size()));
        std::vector<QCoro::Task<void>> running;
        for (int i = 0; i < workers; ++i) running.push_back(runRadarWorker(queue, round, g));
        for (QCoro::Task<void>& worker : running) {
          QCoro::Task<void> waiting = std::move(worker);
          co_await std::move(waiting);
        }
        if (requests_.runAgainRequested() || queue->retry.isEmpty() || !isCurrentRadarRun(g)) break;
        ++round;
        auto next = std::make_shared<RunQueue>();
        next->mails = std::move(queue->retry);
        next->recheck = queue->recheck;
        queue = std::move(next);
        QCoro::Task<void> pausing = sleeper_->sleepFor(kRadarRetryPause);
        co_await std::move(pausing);
      }
    } while (false);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    QCoro::Task<void> reporting = reportFailure(failure, QString());
    co_await std::move(reporting);
  }
  inProgress_.clear();
  refreshRunning_ = false;
  notify();
}

QCoro::Task<QList<MailMessageSummary>> MailRadarController::collectRadarCandidates(quint64 g) {
  auto keep = shared_from_this();
  const Instant at = now();
  const Instant cutoff = at - std::chrono::days(lookbackDays_);
  // One key for listed rows and included items, so one mail is one candidate.
  QList<QString> order;
  QHash<QString, MailMessageSummary> rows;
  const auto put = [&](const MailMessageSummary& mail) {
    const QString key = radarCandidateKey(mail);
    if (!rows.contains(key)) order.append(key);
    rows.insert(key, mail);
  };
  std::optional<qint64> validity;
  for (qint64 page = 1; !disposed_ && enabled_ && consent_ && generation_ == g; ++page) {
    QCoro::Task<MailPage> loading = mail_->loadInboxPage(credentials_, page == 1 ? std::nullopt : validity, page);
    const MailPage listed = co_await std::move(loading);
    if (page == 1) validity = listed.uidValidity;
    bool anyRecent = false;
    for (MailMessageSummary row : listed.summaries) {
      if (!row.date) {
        anyRecent = true;
        continue;
      }
      if (*row.date < cutoff) continue;
      anyRecent = true;
      if (!row.uidValidity) row.uidValidity = listed.uidValidity;
      put(row);
    }
    if (page * kRadarInboxPageSize >= listed.totalCount || listed.summaries.isEmpty() || !anyRecent) break;
  }
  QSet<QString> excluded;
  for (const MailRadarItem& item : items_) {
    if (item.membership == MailRadarMembership::included && item.receivedAt >= at - kIncludedWindow)
      put(summaryFromRadarItem(item));
    if (item.membership == MailRadarMembership::excluded) excluded.insert(radarCandidateKey(summaryFromRadarItem(item)));
  }
  QList<MailMessageSummary> candidates;
  for (const QString& key : order) {
    if (!excluded.contains(key)) candidates.append(rows.value(key));
  }
  std::stable_sort(candidates.begin(), candidates.end(), [](const MailMessageSummary& a, const MailMessageSummary& b) {
    return dateOrEpoch(a) > dateOrEpoch(b);
  });
  co_return candidates;
}

QCoro::Task<void> MailRadarController::addPendingRadarItems(QList<MailMessageSummary> candidates) {
  auto keep = shared_from_this();
  QCoro::Task<void> adding = runRadarExclusive([this, candidates]() -> QCoro::Task<void> {
    if (disposed_) co_return;
    std::optional<QList<MailRadarItem>> list =
        withPendingRadarItems(items_, candidates, account_, currentRadarLanguage(), now());
    if (!list) co_return;
    QCoro::Task<void> saving = saveAndNotify(std::move(*list));
    co_await std::move(saving);
  });
  co_await std::move(adding);
}

QCoro::Task<void> MailRadarController::runRadarWorker(std::shared_ptr<RunQueue> queue, int round, quint64 g) {
  auto keep = shared_from_this();
  while (!disposed_ && consent_ && enabled_ && generation_ == g && !requests_.runAgainRequested() &&
         !requests_.isPaused()) {
    if (queue->next >= queue->mails.size()) break;
    const MailMessageSummary mail = queue->mails.at(queue->next++);
    const bool recheck = queue->recheck.contains(radarCandidateKey(mail));
    QCoro::Task<bool> analysing = analyzeRadarCandidate(mail, round == 1, round == 1, recheck, g);
    const bool retry = co_await std::move(analysing);
    if (retry) queue->retry.append(mail);
  }
}

QCoro::Task<bool> MailRadarController::analyzeRadarCandidate(MailMessageSummary mail, bool mayRetry, bool firstRound,
                                                             bool recheck, quint64 g) {
  auto keep = shared_from_this();
  const QString key = radarCandidateKey(mail);
  inProgress_.insert(key, mail.subject);
  notify();
  bool retry = false;
  std::exception_ptr failure;
  try {
    QCoro::Task<MailRadarAnalysisOutcome> acquiring = acquireAnalysisSlot(g, mail);
    MailRadarAnalysisOutcome outcome = co_await std::move(acquiring);
    if (MailRadarItem* item = std::get_if<MailRadarItem>(&outcome); item && isCurrentRadarRun(g)) {
      QCoro::Task<void> merging = mergeRadarResult(std::move(*item), recheck);
      co_await std::move(merging);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    const std::optional<bool> refused = refusalOf(failure);
    if (refused) {
      QCoro::Task<void> handling = handleRadarAccessRefusal(*refused);
      co_await std::move(handling);
    } else {
      retry = mayRetry && !disposed_ && !isFinalAnalysisFailure(failure);
      if (!retry) {
        ++failed_;
        statusText_ = failureText(failure);
      }
    }
  }
  inProgress_.remove(key);
  if (firstRound) ++started_;
  if (!retry) ++finished_;
  notify();
  co_return retry;
}

QCoro::Task<MailRadarAnalysisOutcome> MailRadarController::acquireAnalysisSlot(quint64 g, MailMessageSummary mail) {
  auto keep = shared_from_this();
  while (analysesRunning_ >= kRadarAnalysisSlots) {
    if (!isCurrentRadarRun(g)) throw AssistantRequestStaleException();
    auto waiter = std::make_shared<detail::AsyncLatch>();
    slotWaiters_.append(waiter);
    co_await waiter->wait();
  }
  if (!isCurrentRadarRun(g)) throw AssistantRequestStaleException();
  ++analysesRunning_;
  std::exception_ptr failure;
  std::optional<MailRadarAnalysisOutcome> outcome;
  try {
    QCoro::Task<MailRadarAnalysisOutcome> analysing = analyzeWithRequestId(std::move(mail), g);
    outcome.emplace(co_await std::move(analysing));
  } catch (...) {
    failure = std::current_exception();
  }
  --analysesRunning_;
  if (!slotWaiters_.isEmpty()) slotWaiters_.takeFirst()->open();
  if (failure) std::rethrow_exception(failure);
  co_return std::move(*outcome);
}

QCoro::Task<MailRadarAnalysisOutcome> MailRadarController::analyzeWithRequestId(MailMessageSummary mail, quint64 g) {
  auto keep = shared_from_this();
  const QString key = radarCandidateKey(mail);
  const QString language = currentRadarLanguage();
  const QString contract = QString::fromLatin1(kRadarAnalysisContractVersion);
  const MailRadarItem* existing = itemWithKey(key);
  const bool manual = existing && existing->membership == MailRadarMembership::included;
  QString requestId = existing ? existing->analysisRequestId : QString();
  if (!existing || existing->analysisLanguageTag != language || existing->analysisContractVersion != contract)
    requestId.clear();
  if (requestId.isEmpty()) {
    requestId = radarAnalysisRequestId(mail.folder, mail.uidValidity.value_or(0), language, mail.uid, account_);
    QCoro::Task<void> stamping = runRadarExclusive([this, key, requestId, language, contract]() -> QCoro::Task<void> {
      const qsizetype at = indexOfKey(key);
      if (disposed_ || at < 0 || !items_.at(at).analysisPending) co_return;
      const MailRadarItem& found = items_.at(at);
      if (found.analysisRequestId == requestId && found.analysisLanguageTag == language &&
          found.analysisContractVersion == contract)
        co_return;
      MailRadarItemChanges changes;
      changes.analysisRequestId = requestId;
      changes.analysisLanguageTag = language;
      changes.analysisContractVersion = contract;
      changes.updatedAt = now();
      QList<MailRadarItem> list = items_;
      list[at] = radarItemCopyWith(found, changes);
      QCoro::Task<void> saving = saveAndNotify(std::move(list));
      co_await std::move(saving);
    });
    co_await std::move(stamping);
  }

  auto inFlight = std::make_shared<bool>(true);
  AssistantValidityCheck isCurrent = [this, inFlight, g] { return *inFlight && isCurrentRadarRun(g); };
  // The work clears the mark however it ends; a mark still set when the limit fires is this mail's time-out.
  auto work = [](std::shared_ptr<MailRadarController> self, std::shared_ptr<bool> mark, MailMessageSummary target,
                 bool byHand, AssistantValidityCheck check) -> QCoro::Task<MailRadarAnalysisOutcome> {
    std::exception_ptr failure;
    std::optional<MailRadarAnalysisOutcome> outcome;
    try {
      QCoro::Task<MailRadarAnalysisOutcome> analysing =
          self->mail_->analyzeMail(self->credentials_, std::move(target), byHand, std::move(check));
      outcome.emplace(co_await std::move(analysing));
    } catch (...) {
      failure = std::current_exception();
    }
    *mark = false;
    if (failure) std::rethrow_exception(failure);
    co_return std::move(*outcome);
  };
  QCoro::Task<MailRadarAnalysisOutcome> limited =
      withTimeLimit(work(keep, inFlight, std::move(mail), manual, std::move(isCurrent)),
                    std::chrono::duration_cast<std::chrono::milliseconds>(kRadarAnalysisTimeLimit), *sleeper_,
                    QString::fromUtf16(kTimeoutText));
  std::exception_ptr failure;
  std::optional<MailRadarAnalysisOutcome> outcome;
  try {
    outcome.emplace(co_await std::move(limited));
  } catch (const TimeoutError&) {
    failure = *inFlight ? std::make_exception_ptr(RadarAnalysisTimeoutError()) : std::current_exception();
  } catch (...) {
    failure = std::current_exception();
  }
  *inFlight = false;
  if (failure) std::rethrow_exception(failure);
  co_return std::move(*outcome);
}

QCoro::Task<void> MailRadarController::mergeRadarResult(MailRadarItem result, bool recheck) {
  auto keep = shared_from_this();
  QCoro::Task<void> merging = runRadarExclusive([this, result, recheck]() mutable -> QCoro::Task<void> {
    if (disposed_) co_return;
    const qsizetype at = indexOfKey(result.key);
    const bool held = at >= 0;
    if (held && !recheck && !items_.at(at).analysisPending &&
        items_.at(at).analysisLanguageTag == result.analysisLanguageTag &&
        items_.at(at).analysisContractVersion == result.analysisContractVersion)
      co_return;
    if (const std::optional<MailRadarRule> rule = matchingRadarRule(rules_, result)) result.category = rule->category;
    QList<MailRadarItem> list = items_;
    const Instant stamp = now();
    if (!held) {
      result.isUnread = true;
      result.updatedAt = stamp;
      list.append(std::move(result));
    } else {
      list[at] = radarResultOverItem(items_.at(at), std::move(result), stamp);
    }
    // Kept in the form it reads back in (the read rules, such as the deadline's time-zone note, applied)
    // and with the field times a merge across devices would fill in: its text then stays the same through
    // the next read and merge, so it is not pushed again.
    MailRadarItem& merged = held ? list[at] : list.back();
    merged.userFieldTimes = completeRadarFieldTimes(merged);
    merged = radarItemFromJson(radarItemToJson(merged));
    sortRadarItems(list, stamp);
    QCoro::Task<void> saving = saveAndNotify(std::move(list));
    co_await std::move(saving);
  });
  co_await std::move(merging);
}

QCoro::Task<void> MailRadarController::changeItems(ItemChange change) {
  QCoro::Task<void> changing = runRadarExclusive([this, change]() -> QCoro::Task<void> {
    if (disposed_) co_return;
    const Instant stamp = now();
    QList<MailRadarItem> list = items_;
    bool any = false;
    for (MailRadarItem& item : list) {
      std::optional<MailRadarItem> changed = change(item, stamp);
      if (!changed) continue;
      item = std::move(*changed);
      any = true;
    }
    if (!any) co_return;
    QCoro::Task<void> saving = saveAndNotify(std::move(list));
    co_await std::move(saving);
  });
  co_await std::move(changing);
}

QCoro::Task<void> MailRadarController::setRadarMembership(QList<MailMessageSummary> mails, MailRadarMembership membership) {
  auto keep = shared_from_this();
  if (disposed_ || mails.isEmpty()) co_return;
  const bool including = membership == MailRadarMembership::included;
  if (including && (!consent_ || !enabled_)) throw FormatError(QString::fromUtf16(kChooseRangeFirstText));
  if (!consent_) co_return;
  const Instant at = now();
  for (const MailMessageSummary& mail : mails) {
    if (!mail.uidValidity || (including && (!mail.date || *mail.date < at - kIncludedWindow)))
      throw FormatError(QString::fromUtf16(kOnlyRecentMailText));
  }
  QCoro::Task<void> adding = addPendingRadarItems(mails);
  co_await std::move(adding);
  QSet<QString> keys;
  for (const MailMessageSummary& mail : mails) keys.insert(radarCandidateKey(mail));
  QCoro::Task<void> changing =
      changeItems([keys, membership, including](const MailRadarItem& item, Instant stamp) -> std::optional<MailRadarItem> {
        if (!keys.contains(item.key)) return std::nullopt;
        MailRadarItemChanges changes;
        changes.membership = membership;
        changes.userFieldTimes = stampRadarFieldTime(item, u"membership", stamp);
        changes.updatedAt = stamp;
        if (including) changes.analysisPending = true;
        return radarItemCopyWith(item, changes);
      });
  co_await std::move(changing);
  // The caller does not wait for the analysis.
  if (including && !disposed_) startRefreshIfDue();
}

QCoro::Task<void> MailRadarController::setRadarItemsSeen(QList<MailMessageSummary> mails, bool seen) {
  auto keep = shared_from_this();
  QSet<QString> keys;
  for (const MailMessageSummary& mail : mails) {
    if (mail.uidValidity) keys.insert(radarCandidateKey(mail));
  }
  QCoro::Task<void> changing = changeItems([keys, seen](const MailRadarItem& item, Instant stamp) -> std::optional<MailRadarItem> {
    if (!keys.contains(item.key)) return std::nullopt;
    return seenStateChanged(item, seen, stamp);
  });
  co_await std::move(changing);
}

QCoro::Task<void> MailRadarController::refreshRadarSeenStates() {
  auto keep = shared_from_this();
  if (!consent_ || disposed_) co_return;
  const quint64 g = generation_;
  QHash<QString, MailRadarItem> before;
  QList<MailMessageKey> keys;
  for (const MailRadarItem& item : radarItemsInLookback()) {
    before.insert(item.key, item);
    keys.append(MailMessageKey{item.sourceFolder, item.uid, item.mailboxUidValidity});
  }
  if (before.isEmpty()) co_return;
  QCoro::Task<QMap<MailMessageKey, bool>> asking = mail_->seenStates(credentials_, keys);
  const QMap<MailMessageKey, bool> answer = co_await std::move(asking);
  if (disposed_ || generation_ != g) co_return;
  QCoro::Task<void> changing =
      changeItems([before, answer](const MailRadarItem& item, Instant stamp) -> std::optional<MailRadarItem> {
        const auto earlier = before.constFind(item.key);
        if (earlier == before.constEnd()) return std::nullopt;
        const auto seen = answer.constFind(MailMessageKey{item.sourceFolder, item.uid, item.mailboxUidValidity});
        if (seen == answer.constEnd() || *seen == item.originalIsSeen) return std::nullopt;
        // The user changed the read state while the server was asked: theirs stands.
        if (item.originalIsSeen != earlier->originalIsSeen ||
            radarTextMapValue(item.userFieldTimes, u"original_read") !=
                radarTextMapValue(earlier->userFieldTimes, u"original_read"))
          return std::nullopt;
        return seenStateChanged(item, *seen, stamp);
      });
  co_await std::move(changing);
}

QCoro::Task<void> MailRadarController::disableRadar() {
  auto keep = shared_from_this();
  if (!consent_) co_return;
  enabled_ = false;
  dropRunningWork();
  notify();
  QCoro::Task<void> switching = radarPreferences_.setRadarEnabled(account_, false);
  co_await std::move(switching);
  if (disposed_) co_return;
  enabled_ = false;
  statusText_ = radarPreferences_.statusText();
  dropRunningWork();
  notify();
}

QCoro::Task<void> MailRadarController::applyConsentedRange(int days, qint64 settingsVersion) {
  auto keep = shared_from_this();
  dropRunningWork();
  MailRadarLocalSettings settings;
  settings.consent = true;
  settings.enabled = days > 0;
  settings.days = days > 0 ? days : lookbackDays_;
  QCoro::Task<void> storing = radarPreferences_.storeRadarSettings(account_, settings, settingsVersion);
  co_await std::move(storing);
  if (disposed_) co_return;
  QCoro::Task<void> reloading = reloadRadarRulesAndSettings();
  co_await std::move(reloading);
  if (enabled_ && !disposed_) startRefreshIfDue();
}

QCoro::Task<void> MailRadarController::reloadRadarRulesAndSettings() {
  auto keep = shared_from_this();
  QList<MailRadarRule> rules = loadRadarRules(habits_, devicePreferences_, account_);
  if (disposed_) co_return;
  rules_ = std::move(rules);
  QCoro::Task<MailRadarLocalSettings> reading = radarPreferences_.readRadarSettings(account_);
  const MailRadarLocalSettings settings = co_await std::move(reading);
  statusText_ = radarPreferences_.statusText();
  if (disposed_) co_return;
  if (!renewalPending_ || radarPreferences_.isRemoteRefreshed()) {
    renewalPending_ = false;
    const int days = isSupportedRadarRange(settings.days) ? settings.days : lookbackDays_;
    if (settings.consent != consent_ || settings.enabled != enabled_ || days != lookbackDays_) {
      ++generation_;
      consent_ = settings.consent;
      enabled_ = settings.enabled;
      lookbackDays_ = days;
      requests_.clearRunAgain();
      completeRefreshWaiters();
    }
  } else {
    enabled_ = false;
  }
  notify();
}

QCoro::Task<void> MailRadarController::handleRadarAccessRefusal(bool policyOutdated) {
  auto keep = shared_from_this();
  if (disposed_) co_return;
  if (policyOutdated) {
    renewalPending_ = true;
    enabled_ = false;
    dropRunningWork();
    refreshRunning_ = false;
    notify();
    QCoro::Task<void> reloading = reloadRadarRulesAndSettings();
    co_await std::move(reloading);
    co_return;
  }
  ++generation_;
  completeRefreshWaiters();
  requests_.setPaused(true);
  requests_.clearRunAgain();
  statusText_.reset();
  if (markUnavailable_) markUnavailable_();
}

void MailRadarController::dispose() {
  if (disposed_) return;
  disposed_ = true;
  radarPreferences_.dispose();
  dropRunningWork();
}

}  // namespace zota

#include "moc_mail_radar_controller.cpp"
