// AssistantAgent: the assistant's agent as the controller's send sees it (AssistantAgentServices). It
// chooses the sources this device can serve, runs the agent rounds with the client tool runner over the
// local tools, and builds the plain chat path's snapshot. The root state creates it beside the controller
// and hands it in, so the controller never holds the local tools itself.
//
// A reply's actions are bound to what the turn read (bindActionsToContext) and the kinds are described by
// their fixed table; running a confirmed action is not on this device yet and is refused with the kind's
// text. Without mail tools an attached mail cannot be read. UI thread only.
#pragma once

#include "app/assistant/agent/client_tool_runner.h"
#include "app/assistant/service/assistant_agent_services.h"

namespace zota {

class AssistantServiceClient;
class SchoolSessionController;

class AssistantAgent final : public AssistantAgentServices {
 public:
  // mail null and radar empty: no mail tools (their source is not offered).
  AssistantAgent(AssistantLocalTools& tools, SchoolSessionController* session, AssistantServiceClient* client,
                 const Clock& clock = systemClock(), PositionSourceFactory positions = defaultPositionSource(),
                 AssistantMailTools* mail = nullptr, MailRadarReader radar = {});

  QList<AssistantContextSource> availableContextSources() override;
  QList<AssistantContextSource> loadedContextSources() override;
  QString negotiateContextProtocol(const AssistantCapabilities& capabilities) override;
  bool chooseContextSourcesAsksLocation(const QString& question, const QList<AssistantContextSource>& offered) override;
  std::optional<AssistantOpenPageIntent> detectOpenPageIntent(const QString& question,
                                                              const QList<AssistantActionType>& allowed) override;
  QCoro::Task<AssistantPlanResult> requestAssistantPlan(AssistantPlanRequest request) override;
  void setTaToolsEnabled(bool enabled) override;

  QCoro::Task<std::optional<AssistantAgentTurnResult>> runAgentTurn(AssistantController& controller,
                                                                     AssistantAgentTurnRequest request) override;

  QCoro::Task<QList<AssistantToolResult>> readAttachedMails(QList<AssistantMailReference> references) override;
  QCoro::Task<AssistantCatalogSearch> searchCourseCatalog(QString question, AssistantCatalogObserver observer) override;
  QCoro::Task<AssistantSnapshotCalendar> readCalendarContext() override;
  QCoro::Task<AssistantLocationFix> readCurrentLocation() override;
  QCoro::Task<AssistantFixedScheduleRead> fixedScheduleEntriesForTools() override;
  QCoro::Task<void> refreshTimetable() override;
  std::optional<QString> timetableErrorText() override;
  AssistantContextSnapshot buildContextSnapshot(const QList<AssistantContextSource>& sources, const QString& contextProtocol,
                                                const AssistantSnapshotReads& reads) override;
  QCoro::Task<std::optional<AssistantOutgoingAttachment>> buildDraftAttachment(
      QList<AssistantMailReference> references) override;

  std::optional<QString> detectFollowUpReference(const AssistantFollowUpReference& reference, const QString& question,
                                                 const AssistantMessage& lastMessage) override;
  std::optional<AssistantFollowUpReference> collectModuleReceipts(const AssistantContextSnapshot& snapshot,
                                                                  const QString& replyText, Instant at) override;
  bool hasCoursePlatformToolResults(const AssistantContextSnapshot& snapshot) override;
  QList<AssistantAction> buildMessageContext(const QList<AssistantAction>& actions, const AssistantContextSnapshot& snapshot,
                                             const QList<AssistantOutgoingAttachment>& submissionFiles) override;

  AssistantActionSpec actionSpecFor(AssistantActionType type) override;
  QCoro::Task<void> executeConfirmedAction(AssistantAction action, bool declaredRequiresConfirmation) override;

 private:
  AssistantLocalTools& tools_;
  QPointer<SchoolSessionController> session_;
  AssistantMailTools* mail_;
  AssistantServiceClient* client_;
  const Clock& clock_;
  AssistantToolRunner runner_;
};

}  // namespace zota
