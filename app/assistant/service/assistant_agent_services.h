// AssistantAgentServices: what the sending of a turn and the action guard ask of the assistant agent — the
// choice of context sources, the plan call, the agent loop, the context snapshot, the reading of attached
// mails, the binding of actions to a turn and the running of confirmed actions. The agent implements it;
// the controller only calls it. Declared here, below the agent, so the controller needs none of its parts.
//
// Every call runs on the UI thread. A call that waits takes the turn's validity check and raises when it
// turns false; raised errors are the assistant's errors (or the agent's own, which carry their text).
#pragma once

#include "app/assistant/service/assistant_action.h"
#include "app/assistant/service/assistant_capabilities.h"
#include "app/assistant/service/assistant_chat.h"
#include "app/assistant/service/assistant_context_snapshot.h"
#include "app/assistant/resources/assistant_enumerations.h"
#include "app/assistant/service/assistant_message.h"
#include "app/assistant/service/assistant_references.h"
#include "app/assistant/service/assistant_reply.h"
#include "app/assistant/service/assistant_tool_results.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace zota {

class AssistantController;

// The single course activity the conversation's last agent reply was about: it belongs to that reply while
// repliedAt is the reply's time and replyDigest the SHA-256 (lower-case hex) of its text.
struct AssistantFollowUpReference {
  qint64 courseId = 0;
  qint64 moduleId = 0;
  Instant repliedAt;
  QString replyDigest;
  QString courseName;
  QString moduleName;

  friend bool operator==(const AssistantFollowUpReference&, const AssistantFollowUpReference&) = default;
};

// How an action kind is carried out once the user confirmed it: handed to the screen or service that
// finishes it, written by the action runner itself, or never (no kind is).
enum class AssistantToolExecutionMode { handoff, executeInApp, unsupported };

enum class AssistantActionRisk { low, medium, high };

// The kind of local object an action's target must be bound to. timelineItem is bound like the timeline
// half of timelineItemOrMoodleModule; no kind uses it.
enum class AssistantActionTargetBinding {
  none,
  zotaHttpsUrl,
  timelineItem,
  timelineItemOrMoodleModule,
  moodleModule,
  course,
  mailStableIdentity,
  mailAttachmentIdentity,
  appTab,
  officialSystem,
  campusQuery,
  taCourseCollection,
  taCourseEntry,
};

// One editable value of an action kind: its JSON key, the label of the draft, and its limit in
// characters (0: none of its own).
struct AssistantActionFieldSpec {
  QString name;
  QString label;
  bool required = false;
  int maxLength = 0;

  friend bool operator==(const AssistantActionFieldSpec&, const AssistantActionFieldSpec&) = default;
};

// The fixed description of one action kind. The guard reads the first two fields; the binding and the
// preparation read the rest.
struct AssistantActionSpec {
  bool requiresConfirmation = false;
  AssistantToolExecutionMode executionMode = AssistantToolExecutionMode::handoff;
  AssistantActionType type = AssistantActionType::openPage;
  AssistantActionRisk risk = AssistantActionRisk::low;
  QList<AssistantContextSource> requiredSources;
  AssistantActionTargetBinding targetBinding = AssistantActionTargetBinding::none;
  QList<AssistantActionFieldSpec> fields;
  bool fieldsEditable = false;
  QString unsupportedText;

  friend bool operator==(const AssistantActionSpec&, const AssistantActionSpec&) = default;
};

struct AssistantOpenPageIntent {
  AssistantActionType kind = AssistantActionType::openAppTab;  // openCampusPage or openAppTab
  QString targetId;
};

struct AssistantPlanRequest {
  QList<AssistantActionType> allowedActions;
  QList<AssistantContextSource> offeredSources;
  QString requestId;
  QList<AssistantHistoryEntry> history;
  AssistantValidityCheck isCurrent;
  QString planningText;
  QString account;
};

struct AssistantPlanResult {
  QList<AssistantContextSource> sources;
  QStringList serverTools;
  std::optional<QString> navigationTargetId;
  std::optional<AssistantQuota> quota;
};

// The course catalog read for a question: its record for the snapshot and the same as JSON.
struct AssistantCatalogSearch {
  Json result;
  bool complete = false;
  AssistantCourseCatalog catalog;
};
using AssistantCatalogObserver = std::function<void(const Json& catalogResult)>;

struct AssistantAgentTurnRequest {
  int protocolVersion = 0;
  bool locationRequested = false;
  QList<AssistantActionType> allowedActions;
  QList<AssistantContextSource> sources;
  QString contextProtocol;
  std::chrono::seconds timeBudget{0};
  qint64 generation = 0;
  QList<AssistantHistoryEntry> history;
  QList<AssistantToolResult> mailResults;
  int maxOutputTokens = 0;
  QString turnText;
  AssistantCatalogObserver catalogObserver;
  QString requestId;
  QString account;
  QStringList serverTools;
  bool planned = false;
  AssistantThinkingMode thinkingLevel = AssistantThinkingMode::low;
};

struct AssistantAgentTurnResult {
  AssistantContextSnapshot snapshot;
  AssistantReply reply;
  QList<Json> toolTraces;
};

// The fixed schedule as the tools see it; an error when its load or sync failed.
struct AssistantFixedScheduleRead {
  QList<AssistantSnapshotFixedScheduleEntry> entries;
  std::optional<QString> error;
};

// What the plain chat path read for its snapshot.
struct AssistantSnapshotReads {
  QList<AssistantToolResult> mailResults;
  std::optional<AssistantCatalogSearch> catalog;
  std::optional<AssistantSnapshotCalendar> calendar;
  std::optional<AssistantLocationFix> location;
};

class AssistantAgentServices {
 public:
  virtual ~AssistantAgentServices() = default;

  // Sources and planning.
  virtual QList<AssistantContextSource> availableContextSources() = 0;
  virtual QList<AssistantContextSource> loadedContextSources() = 0;
  // The first of "5", "4", "3", "2" the capabilities support; none is the format error
  // "Kiwo服务与客户端没有共同的上下文协议。".
  virtual QString negotiateContextProtocol(const AssistantCapabilities& capabilities) = 0;
  // Whether the question asks for the current location.
  virtual bool chooseContextSourcesAsksLocation(const QString& question,
                                                const QList<AssistantContextSource>& offered) = 0;
  virtual std::optional<AssistantOpenPageIntent> detectOpenPageIntent(const QString& question,
                                                                      const QList<AssistantActionType>& allowed) = 0;
  virtual QCoro::Task<AssistantPlanResult> requestAssistantPlan(AssistantPlanRequest request) = 0;
  virtual void setTaToolsEnabled(bool enabled) = 0;

  // The agent loop; none when the turn went stale.
  virtual QCoro::Task<std::optional<AssistantAgentTurnResult>> runAgentTurn(AssistantController& controller,
                                                                             AssistantAgentTurnRequest request) = 0;

  // The reads of a turn.
  virtual QCoro::Task<QList<AssistantToolResult>> readAttachedMails(QList<AssistantMailReference> references) = 0;
  virtual QCoro::Task<AssistantCatalogSearch> searchCourseCatalog(QString question,
                                                                  AssistantCatalogObserver observer) = 0;
  virtual QCoro::Task<AssistantSnapshotCalendar> readCalendarContext() = 0;
  virtual QCoro::Task<AssistantLocationFix> readCurrentLocation() = 0;
  virtual QCoro::Task<AssistantFixedScheduleRead> fixedScheduleEntriesForTools() = 0;
  virtual QCoro::Task<void> refreshTimetable() = 0;
  // The session's timetable error text, when it has one.
  virtual std::optional<QString> timetableErrorText() = 0;
  virtual AssistantContextSnapshot buildContextSnapshot(const QList<AssistantContextSource>& sources,
                                                        const QString& contextProtocol,
                                                        const AssistantSnapshotReads& reads) = 0;
  // One text attachment holding every draft among the references, or none.
  virtual QCoro::Task<std::optional<AssistantOutgoingAttachment>> buildDraftAttachment(
      QList<AssistantMailReference> references) = 0;

  // Follow-ups and the binding of actions.
  virtual std::optional<QString> detectFollowUpReference(const AssistantFollowUpReference& reference,
                                                         const QString& question,
                                                         const AssistantMessage& lastMessage) = 0;
  virtual std::optional<AssistantFollowUpReference> collectModuleReceipts(const AssistantContextSnapshot& snapshot,
                                                                          const QString& replyText, Instant at) = 0;
  // Whether the snapshot carries course-platform tool results.
  virtual bool hasCoursePlatformToolResults(const AssistantContextSnapshot& snapshot) = 0;
  virtual QList<AssistantAction> buildMessageContext(const QList<AssistantAction>& actions,
                                                     const AssistantContextSnapshot& snapshot,
                                                     const QList<AssistantOutgoingAttachment>& submissionFiles) = 0;

  // Actions.
  // An unknown type raises "不支持的Kiwo动作：" and the wire name.
  virtual AssistantActionSpec actionSpecFor(AssistantActionType type) = 0;
  virtual QCoro::Task<void> executeConfirmedAction(AssistantAction action, bool declaredRequiresConfirmation) = 0;
};

}  // namespace zota
