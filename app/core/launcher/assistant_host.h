// AssistantHost: connects the assistant to the rest of the app for the life of the root state. It follows
// the signed-in account and the assistant's running replies, turns a reply that finished while the user
// was elsewhere into the launcher's new-reply mark, and opens and closes the assistant panel on the root
// navigator.
//
// Replies: the host watches the in-flight send of the current conversation; when it ends with more
// assistant messages than the conversation had when the watch began, unreadReplies grows by one (it only
// grows; the launcher state turns each increase into its one-shot new-reply flag). The panel closes when
// the user signs out, the account changes, or the assistant is switched off for a bound account.
//
// The panel is a page route named "ai-assistant" whose page the injected factory builds. A pressed action
// runs through the host's action runner (initAssistantActionRunner), which opens the pages of the host's
// destination table; each outcome is written once into the conversation that holds the action. Not a
// notifier; listeners are removed by dispose() or destruction. UI thread only.
#pragma once

#include "app/assistant/agent/actions/action_runner.h"
#include "app/assistant/service/assistant_references.h"
#include "app/ui/app_state/assistant_item_reference.h"
#include "app/ui/app_state/assistant_panel_host.h"
#include "app/ui/navigation/navigator.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace zota {

class AssistantController;
class AssistantLauncherState;
class SchoolSessionController;

inline constexpr const char* kAssistantPanelRouteName = "ai-assistant";

class AssistantHost : public AssistantPanelHost {
  Q_OBJECT

 public:
  // The root navigator, or null while there is none yet.
  using NavigatorProvider = std::function<Navigator*()>;
  // Builds the assistant page for the panel route, starting with the items and the composer's attachments.
  using PanelPageFactory = std::function<QWidget*(const AssistantAttachments& attachments,
                                                  const QList<AssistantOutgoingAttachment>& composer)>;

  // None of the services is owned; all must outlive the host (or its dispose()).
  AssistantHost(NavigatorProvider rootNavigator, SchoolSessionController* session, AssistantController* controller,
                AssistantLauncherState* launcher, PanelPageFactory panelPage, QObject* parent = nullptr);
  ~AssistantHost() override;

  // The session's user id trimmed and lower-cased; none when missing or empty.
  std::optional<QString> currentAssistantAccount() const;
  const std::optional<QString>& account() const { return account_; }
  int unreadReplies() const { return unreadReplies_; }
  const std::optional<QString>& trackedRequest() const { return trackedRequest_; }

  // Brings the reply watch and the launcher's status up to date (runs on every notification).
  void syncAssistantHost();

  // Opens the panel without attachments.
  void openAssistant() override;
  // Opens the panel route with the attachments, when the root navigator exists; joins an open panel.
  void presentAssistantPanel(AssistantAttachments attachments = {}, QList<AssistantOutgoingAttachment> composer = {});
  // When signed in: waits until the assistant is loaded, and when the account is still the same, starts a
  // new conversation and opens the panel with the item as its only attachment. Never raises.
  QCoro::Task<void> askAssistantAboutItem(AssistantItemReference item) override;
  // The same for a mail or a draft: the panel opens with the mail's reference in the composer.
  QCoro::Task<void> askAssistantAboutMail(AssistantMailReference reference);
  bool isAssistantPanelOpen() const override;

  // Actions. The pages actions open: every page registers its factory here (a later one adds its own).
  AssistantActionDestinations& actionDestinations() { return *destinations_; }
  // Makes the runner once (later calls do nothing). The host fills in the navigator, the panel's close, the
  // toasts, the outcome recorder and its destination table; `services` brings the rest.
  void initAssistantActionRunner(AssistantActionRunnerServices services);
  AssistantActionRunner* actionRunner() const { return runner_.get(); }
  // The assistant page's action callback: remembers the action's conversation and run, then runs it.
  // Raises the run's error (the page shows it); "当前页面暂时无法执行该操作。" without a runner.
  QCoro::Task<void> executeConfirmedAction(AssistantAction action, bool confirmed);
  // Adds the outcome's text once to the one conversation holding the action, for the bound account that
  // owns it; a repeated report of one run adds nothing. Never raises.
  void recordActionOutcome(const AssistantAction& action, const QString& code, const QString& detail = {});
  // The message id of an outcome: lower-case hex SHA-256 of conversation id, action id, expiry, run id and
  // code, joined by ":".
  static QString actionOutcomeMessageId(const QString& conversationId, const AssistantAction& action,
                                        const QString& runId, const QString& code);
  // A new current conversation, first in the list, saved with its first message.
  void startFreshConversation();

  void dispose();
  bool isDisposed() const { return disposed_; }

 private:
  void showFailureToast(const QString& text);
  void onSessionChanged();
  void onControllerChanged();
  void closePanel();
  // The steps before the panel opens for one asked-about item: signed in, loaded, same account, new
  // conversation. False when the panel must not open.
  QCoro::Task<bool> prepareAskAbout();

  NavigatorProvider rootNavigator_;
  QPointer<SchoolSessionController> session_;
  QPointer<AssistantController> controller_;
  QPointer<AssistantLauncherState> launcher_;
  PanelPageFactory panelPage_;
  std::optional<QString> account_;
  std::optional<QString> trackedRequest_;
  std::optional<QString> trackedConversation_;
  int replyBaseline_ = 0;
  int unreadReplies_ = 0;
  std::shared_ptr<AssistantActionDestinations> destinations_ = std::make_shared<AssistantActionDestinations>();
  std::unique_ptr<AssistantActionRunner> runner_;
  bool disposed_ = false;
};

}  // namespace zota
