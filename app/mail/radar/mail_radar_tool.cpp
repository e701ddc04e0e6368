/*
 * Answers the assistant's radar query with one page of items and a matching list of mail metadata.
 * The entry point asks the host for the current account's controller, and the builder then checks
 * the arguments, pulls the account's snapshot, filters the controller's list and cuts out the
 * page. The pull runs under the controller's exclusive runner, and the list is read only after it
 * has finished. Consent and disposal are tested before the pull and again after it, because either
 * can change while the coroutine waits.
 */
#include "app/mail/radar/mail_radar_tool.h"

#include "app/assistant/service/assistant_service_errors.h"
#include "app/base/enum_text.h"
#include "app/base/iso_time.h"
#include "app/base/sha256.h"
#include "app/mail/radar/mail_radar_controller.h"
#include "app/mail/radar/mail_radar_host.h"

#include <QStringList>

#include <algorithm>

namespace zota {
namespace {

constexpr char16_t kUnavailableOrInvalidText[] = u"邮件雷达不可用或查询参数无效。";
constexpr char16_t kUnavailableText[] = u"邮件雷达不可用。";

// A status outside this list is refused as an invalid argument and does not lead to an empty
// result. "active" is also what a query without a status gets.
const QStringList& allowedStatuses() {
  static const QStringList statuses{QStringLiteral("active"),  QStringLiteral("all"),       QStringLiteral("pending"),
                                    QStringLiteral("waiting"), QStringLiteral("snoozed"),   QStringLiteral("completed"),
                                    QStringLiteral("cancelled")};
  return statuses;
}

// The part of an item that its effective status, the status filter and the pending count are all
// worked out from, so the three cannot judge an item by different fields.
AssistantRadarItemState stateOf(const MailRadarItem& item) {
  return {enumValueName(item.taskStatus), item.completed, item.snoozedUntil, item.analysisPending};
}

AssistantRadarItem toolItemOf(const MailRadarItem& item, Instant now) {
  AssistantRadarItem entry;
  entry.folder = enumValueName(item.sourceFolder);
  entry.uid = item.uid;
  entry.mailboxUidValidity = item.mailboxUidValidity;
  // The status depends on the time: a snooze that has run out no longer reads as snoozed. `now`
  // must therefore be the instant the filter used.
  entry.status = radarEffectiveStatus(stateOf(item), now);
  entry.summary = item.summaryZh;
  entry.action = item.actionZh;
  entry.category = enumValueName(item.category);
  entry.deadlineAt = item.deadlineAt;
  entry.deadlineEvidence = item.deadlineEvidence;
  entry.deadlinePrecision = item.deadlinePrecision;
  entry.deadlineText = item.deadlineText;
  entry.bodyCoverage = item.bodyCoverage;
  entry.snoozedUntil = item.snoozedUntil;
  entry.analyzedAt = item.analyzedAt;
  return entry;
}

// Only what identifies the mail: no body, recipients or attachments.
AssistantMailMessage metadataOf(const MailRadarItem& item) {
  AssistantMailMessage message;
  message.uid = item.uid;
  message.folder = enumValueName(item.sourceFolder);
  message.mailboxUidValidity = item.mailboxUidValidity;
  message.senderName = item.sender;
  message.subject = item.subject;
  message.receivedAt = item.receivedAt;
  // Tells the reader of the result that the empty body was left out, not that the mail has no
  // text.
  message.contentState = QStringLiteral("metadata_only");
  return message;
}

}  // namespace

QCoro::Task<AssistantToolResult> buildMailRadarToolResult(MailRadarController& controller, Json arguments) {
  // The reference alone would not keep the controller alive across the waits below. The controller
  // must already be owned by a shared_ptr, as shared_from_this requires.
  const std::shared_ptr<MailRadarController> keep = controller.shared_from_this();
  // For arguments that are not an object both iterators stand at the end and count as absent; such
  // arguments are left to radarToolArgumentsAccepted to refuse.
  const auto status = arguments.is_object() ? arguments.find("status") : arguments.end();
  const auto offset = arguments.is_object() ? arguments.find("offset") : arguments.end();
  const bool statusOk = status == arguments.end() ||
                        (status->is_string() && allowedStatuses().contains(qStringOf(status->get_ref<const std::string&>())));
  // The type is tested before the value is read, so the text "8" is refused without a conversion
  // error. 0 and 10000 are both accepted.
  const bool offsetOk = offset == arguments.end() ||
                        (offset->is_number_integer() && offset->get<qint64>() >= 0 && offset->get<qint64>() <= kMailRadarToolMaxOffset);
  if (!controller.consent() || controller.isDisposed() || !radarToolArgumentsAccepted(arguments) || !statusOk || !offsetOk)
    throw AssistantServiceException(QString::fromUtf16(kUnavailableOrInvalidText));
  const QString statusArgument =
      status == arguments.end() ? QStringLiteral("active") : qStringOf(status->get_ref<const std::string&>());
  const qint64 skip = offset == arguments.end() ? 0 : offset->get<qint64>();

  // C++ does not allow co_await inside a catch block, so the refusal is only noted here and
  // handled below. An empty value means no refusal; true or false is its policyOutdated flag.
  std::optional<bool> refusedOutdated;
  try {
    QCoro::Task<void> pulling = controller.runRadarExclusive([&controller]() -> QCoro::Task<void> {
      QCoro::Task<void> pull = pullRadarSnapshot(controller);
      co_await std::move(pull);
    });
    co_await std::move(pulling);
  } catch (const MailRadarAccessException& refusal) {
    refusedOutdated = refusal.policyOutdated();
  }
  if (refusedOutdated) {
    // The controller takes in the refusal before the caller hears of it, so its state is already
    // up to date when the same refusal is thrown again.
    QCoro::Task<void> handling = controller.handleRadarAccessRefusal(*refusedOutdated);
    co_await std::move(handling);
    throw MailRadarAccessException(*refusedOutdated);
  }
  if (!controller.consent() || controller.isDisposed()) throw AssistantServiceException(QString::fromUtf16(kUnavailableText));

  // One reading of the clock serves the filter, the item statuses and the result key; a snooze
  // that ends meanwhile cannot make them disagree.
  const Instant now = controller.now();
  // `matching` holds pointers into this list, so it must stay alive and unchanged until the page
  // is built.
  const QList<MailRadarItem> inLookback = controller.radarItemsInLookback();
  QList<AssistantRadarItemState> states;
  QList<const MailRadarItem*> matching;
  for (const MailRadarItem& item : inLookback) {
    // States are gathered for each item in the lookback range before the filter, so the pending
    // count is the same whichever status was asked for.
    states.append(stateOf(item));
    if (radarStatusFilter(statusArgument, states.back(), now)) matching.append(&item);
  }
  // An offset past the end is pulled back to the size and gives an empty page. With 20 matches,
  // offset 8 gives items 8 to 15 and the cursor "16"; offset 16 gives the last 4 and no cursor.
  const qsizetype first = std::min<qsizetype>(skip, matching.size());
  const qsizetype count = std::min<qsizetype>(kMailRadarToolPageSize, matching.size() - first);
  const bool truncated = first + count < matching.size();

  AssistantToolResult result;
  result.kind = QStringLiteral("mail_radar");
  // The hash covers the account, the status, the offset and the time, so another page or a later
  // query gets another key, and the address itself does not appear in it.
  result.resultKey = QStringLiteral("mail-radar:") +
                     sha256Hex((controller.account() + u':' + statusArgument + u':' + QString::number(skip) + u':' +
                                formatLocalIsoInstant(now))
                                   .toUtf8());
  result.observedAt = now;
  result.radarLookbackDays = controller.lookbackDays();
  result.radarPendingCount = radarPendingCount(states);
  result.scannedCount = inLookback.size();
  result.matchedCount = matching.size();
  // "empty" speaks of the page: offset 20 with 20 matches is "empty" while matchedCount is still
  // 20.
  result.completeness = truncated ? QStringLiteral("truncated") : (count > 0 ? QStringLiteral("complete") : QStringLiteral("empty"));
  result.nextCursor = truncated ? QString::number(first + count) : QString();
  result.scanComplete = !truncated;
  result.mailToolVersion = 2;
  // Both lists grow in the same step, so entries at the same position describe the same mail.
  for (qsizetype i = first; i < first + count; ++i) {
    result.radarItems.append(toolItemOf(*matching.at(i), now));
    result.messages.append(metadataOf(*matching.at(i)));
  }
  co_return result;
}

QCoro::Task<AssistantToolResult> getMailRadarForAssistant(MailRadarHost& host, Json arguments) {
  QCoro::Task<std::shared_ptr<MailRadarController>> asking = host.radarControllerForCurrentAccount();
  const std::shared_ptr<MailRadarController> controller = co_await std::move(asking);
  // Permission is tested after the wait, since it may have been withdrawn while the controller was
  // being fetched.
  if (!host.isAllowed() || !controller) throw StateError(QString::fromUtf16(kUnavailableText));
  QCoro::Task<AssistantToolResult> building = buildMailRadarToolResult(*controller, std::move(arguments));
  AssistantToolResult result = co_await std::move(building);
  co_return result;
}

}  // namespace zota
