// AssistantActionRunner: what pressing a confirmed action of an assistant reply does. The action passes the
// runner's checks, is prepared (prepareAction) and then carried out: a page of the app opens with the
// prepared values, a change goes to the screen that owns it (mailbox, compose page, assignment page,
// fixed-schedule manager), or the runner itself writes a quiz, completion or choice change or schedules a
// local reminder. What became of it is an outcome code, which the outcome recorder writes once into the
// conversation holding the action.
//
// The panel is closed before every page, tab and mail-mutation hand-off; reminders and course-platform
// writes run with it open. After every wait the run checks that its school session ticket is still current
// and, before it pushes a page or shows a toast, that the navigator it started on still exists; when a
// check fails it stops silently: no page, no toast, no outcome. Every error of a run reports "failed" and is
// raised to the caller. The runner keeps no state between runs; runs may overlap. UI thread only.
#pragma once

#include "app/assistant/agent/actions/action_destinations.h"
#include "app/assistant/agent/actions/action_preparation.h"

#include <QCoroTask>
#include <QPointer>

#include <functional>
#include <memory>

class QWidget;

namespace zota {

class Navigator;
class PendingMailMutation;
class ShellNavigationState;

// The text an outcome code adds to the conversation (simplified Chinese); empty for any other code.
QString actionOutcomeText(const QString& code);

struct AssistantActionRunnerServices {
  // The navigator pages are pushed on; null while there is none.
  std::function<Navigator*()> navigator;
  // Closes the assistant panel and completes once it is gone.
  std::function<QCoro::Task<void>()> closePanel;
  // Shows a toast over the navigator's window.
  // detail: data the toast names after its text (a module, options, a time), shown as it stands; may be empty.
  std::function<void(QWidget* context, const QString& text, const QString& detail)> showToast;
  // Fire and forget; never raises to the runner.
  // detail: what the run wrote, added after the code's text; empty for most codes.
  std::function<void(const AssistantAction& action, const QString& code, const QString& detail)> recordOutcome;
  // Shared with whoever registers pages; a run holds it while it runs.
  std::shared_ptr<const AssistantActionDestinations> destinations;
  QPointer<PendingMailMutation> pendingMailMutation;
  QPointer<ShellNavigationState> shellNavigation;
  // What the preparation reads: the session, the fixed schedule, the mail services and credentials, ...
  AssistantActionRunnerContext preparation;
};

class AssistantActionRunner {
 public:
  explicit AssistantActionRunner(AssistantActionRunnerServices services);

  const AssistantActionRunnerServices& services() const { return services_; }

  // The checks, the preparation and the hand-off. AssistantActionException for a refusal; the error of the
  // run otherwise, after "failed" was reported for it.
  QCoro::Task<void> executeAction(AssistantAction action, bool confirmed);
  // The hand-off of a ready preparation on the navigator; nothing without a ticket, with a ticket that is
  // no longer current or once the navigator is gone.
  QCoro::Task<void> carryOutPreparation(QPointer<Navigator> context, AssistantActionPreparation preparation);
  // Closes the panel and waits for it.
  QCoro::Task<void> dismissAssistantPanel();

 private:
  AssistantActionRunnerServices services_;
};

}  // namespace zota
