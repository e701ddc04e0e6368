// AssistantAutomationHost: what the acceptance bridge runs against. It reports the assistant's state, runs
// one assistant turn as a user would send it and exports the final reply, and assembles an audit of what
// the course platform offers the signed-in account. It works only through the public operations of the
// assistant controller and the school session.
//
// Turns: the start steps (load, thinking level, new conversation, opening the panel, starting the send)
// run one at a time in arrival order on the start chain; the sends they start, and the waits for them,
// overlap. Failures are AcceptanceBridgeErrors; a controller or session gone meanwhile is a StateError
// (the bridge's own failure). UI thread only.
#pragma once

#include "app/assistant/bridge/acceptance_turn_request.h"
#include "app/assistant/resources/assistant_enumerations.h"
#include "app/base/async_latch.h"
#include "app/base/json_helpers.h"
#include "app/base/serial_chain.h"
#include "app/lernio/client/moodle_course_records.h"
#include "app/lernio/client/moodle_site_info.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace zota {

class AssistantController;
struct AssistantConversation;
class Clock;
class SchoolSessionController;

// Handed from a turn's start step to the rest of the turn.
struct AcceptanceTurnStart {
  QString conversationId;
  qsizetype messageCount = 0;  // of that conversation before the send
  AssistantThinkingMode thinkingMode = AssistantThinkingMode::low;
  std::shared_ptr<detail::AsyncLatch> sendEnded;  // opens when the running send has ended, however
};

// What the controller holds for a conversation's last turn: its course-catalog diagnostics (none when there
// were none) and the tool traces of its last agent reply (empty when none).
std::optional<Json> catalogDiagnosticsFor(const AssistantController& controller, const QString& conversationId);
QList<Json> publicToolReceiptsFor(const AssistantController& controller, const QString& conversationId);

// The turn result object from the conversation as it is after the send; raises "turn_incomplete" when no
// assistant message came after the captured count.
Json acceptanceTurnResult(const AssistantController& controller, const AssistantConversation& conversation,
                          qsizetype messageCount, AssistantThinkingMode thinkingMode);

// The capabilities the site supports, in the enum's order.
QList<MoodleNormalizedCapability> lernioCapabilitySet(const MoodleSiteInfo& info);

// Audit pieces. Unix seconds above 0 become UTC text, others null.
Json auditCourseJson(int courseIndex, const MoodleCourse& course, const QList<MoodleSection>& sections);
Json auditTimelineJson(const LernioActivityItem& item);
Json auditProfileJson(const MoodleSiteInfo& info);

class AssistantAutomationHost {
 public:
  // The controller and the session are not owned. openPanel opens the assistant panel without an
  // attachment; panelOpen tells whether it is open.
  AssistantAutomationHost(AssistantController* controller, SchoolSessionController* session,
                          std::function<void()> openPanel, std::function<bool()> panelOpen, Clock* clock = nullptr);

  Json assistantStateSnapshot() const;
  QCoro::Task<Json> runAcceptanceTurn(AcceptanceTurnRequest request);
  QCoro::Task<AcceptanceTurnStart> startAcceptanceTurn(AcceptanceTurnRequest request);
  QCoro::Task<AcceptanceTurnStart> runTurnStartSerialized(std::function<QCoro::Task<AcceptanceTurnStart>()> step);
  QCoro::Task<Json> captureAuditSnapshot();

 private:
  void requireSignedIn() const;
  AssistantController& controller() const;
  SchoolSessionController& session() const;

  QPointer<AssistantController> controller_;
  QPointer<SchoolSessionController> session_;
  std::function<void()> openPanel_;
  std::function<bool()> panelOpen_;
  Clock* clock_;
  SerialChain startChain_;
};

}  // namespace zota
