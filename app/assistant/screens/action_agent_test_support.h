// An agent that only has an action side: the guard looks up action kinds and runs actions; every other
// call answers nothing. For the tests of the page state and the conversation view.
#pragma once

#include "app/assistant/service/assistant_agent_services.h"
#include "app/assistant/service/assistant_service_errors.h"

namespace zota::testing {

class ActionAgent : public AssistantAgentServices {
 public:
  AssistantActionSpec spec;
  QList<AssistantAction> executed;
  std::optional<QString> failure;

  QList<AssistantContextSource> availableContextSources() override { return {}; }
  QList<AssistantContextSource> loadedContextSources() override { return {}; }
  QString negotiateContextProtocol(const AssistantCapabilities&) override { return QStringLiteral("5"); }
  bool chooseContextSourcesAsksLocation(const QString&, const QList<AssistantContextSource>&) override { return false; }
  std::optional<AssistantOpenPageIntent> detectOpenPageIntent(const QString&, const QList<AssistantActionType>&) override {
    return std::nullopt;
  }
  QCoro::Task<AssistantPlanResult> requestAssistantPlan(AssistantPlanRequest) override { co_return AssistantPlanResult{}; }
  void setTaToolsEnabled(bool) override {}
  QCoro::Task<std::optional<AssistantAgentTurnResult>> runAgentTurn(AssistantController&, AssistantAgentTurnRequest) override {
    co_return std::nullopt;
  }
  QCoro::Task<QList<AssistantToolResult>> readAttachedMails(QList<AssistantMailReference>) override { co_return {}; }
  QCoro::Task<AssistantCatalogSearch> searchCourseCatalog(QString, AssistantCatalogObserver) override {
    co_return AssistantCatalogSearch{};
  }
  QCoro::Task<AssistantSnapshotCalendar> readCalendarContext() override { co_return AssistantSnapshotCalendar{}; }
  QCoro::Task<AssistantLocationFix> readCurrentLocation() override { co_return AssistantLocationFix{}; }
  QCoro::Task<AssistantFixedScheduleRead> fixedScheduleEntriesForTools() override { co_return AssistantFixedScheduleRead{}; }
  QCoro::Task<void> refreshTimetable() override { co_return; }
  std::optional<QString> timetableErrorText() override { return std::nullopt; }
  AssistantContextSnapshot buildContextSnapshot(const QList<AssistantContextSource>&, const QString&,
                                                const AssistantSnapshotReads&) override {
    return {};
  }
  QCoro::Task<std::optional<AssistantOutgoingAttachment>> buildDraftAttachment(QList<AssistantMailReference>) override {
    co_return std::nullopt;
  }
  std::optional<QString> detectFollowUpReference(const AssistantFollowUpReference&, const QString&,
                                                 const AssistantMessage&) override {
    return std::nullopt;
  }
  std::optional<AssistantFollowUpReference> collectModuleReceipts(const AssistantContextSnapshot&, const QString&,
                                                                  Instant) override {
    return std::nullopt;
  }
  bool hasCoursePlatformToolResults(const AssistantContextSnapshot&) override { return false; }
  QList<AssistantAction> buildMessageContext(const QList<AssistantAction>& actions, const AssistantContextSnapshot&,
                                             const QList<AssistantOutgoingAttachment>&) override {
    return actions;
  }
  AssistantActionSpec actionSpecFor(AssistantActionType) override { return spec; }
  QCoro::Task<void> executeConfirmedAction(AssistantAction action, bool) override {
    executed.append(action);
    if (failure) throw AssistantServiceException(*failure);
    co_return;
  }
};

}  // namespace zota::testing
