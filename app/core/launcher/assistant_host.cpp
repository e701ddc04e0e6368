#include "app/core/launcher/assistant_host.h"

#include "app/accounts/session/school_session_controller.h"
#include "app/assistant/service/assistant_controller.h"
#include "app/assistant/service/mail_reference.h"
#include "app/base/account_id.h"
#include "app/base/iso_time.h"
#include "app/base/sha256.h"
#include "app/ui/notices/toast.h"
#include "app/ui/notices/toast_messenger.h"
#include "app/ui/text/app_text_scope.h"
#include "app/core/launcher/assistant_launcher_state.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/navigation/route.h"

namespace zota {

namespace {

// The history save of an outcome runs on by itself; a failed save keeps the message in memory and the
// controller's next save writes it.
QCoro::Task<void> storeOutcomeQuietly(QPointer<AssistantController> controller, AssistantConversation conversation) {
  if (!controller) co_return;
  try {
    QCoro::Task<void> storing = controller->storeChangedConversation(std::move(conversation));
    co_await std::move(storing);
  } catch (...) {
  }
}

}  // namespace

AssistantHost::AssistantHost(NavigatorProvider rootNavigator, SchoolSessionController* session,
                             AssistantController* controller, AssistantLauncherState* launcher,
                             PanelPageFactory panelPage, QObject* parent)
    : AssistantPanelHost(parent),
      rootNavigator_(std::move(rootNavigator)),
      session_(session),
      controller_(controller),
      launcher_(launcher),
      panelPage_(std::move(panelPage)) {
  account_ = currentAssistantAccount();
  if (session_) connect(session_, &SchoolSessionController::changed, this, &AssistantHost::onSessionChanged);
  if (controller_) connect(controller_, &AssistantController::changed, this, &AssistantHost::onControllerChanged);
  syncAssistantHost();
}

AssistantHost::~AssistantHost() = default;

std::optional<QString> AssistantHost::currentAssistantAccount() const {
  if (!session_) return std::nullopt;
  return accountKeyOf(session_->userId());
}

void AssistantHost::syncAssistantHost() {
  if (disposed_ || !controller_ || !launcher_) return;
  const AssistantPendingTurn* pending = controller_->currentPendingTurn();
  if (pending && pending->requestId != trackedRequest_) {
    trackedRequest_ = pending->requestId;
    trackedConversation_ = pending->conversationId;
    const AssistantConversation* conversation = controller_->conversationById(pending->conversationId);
    replyBaseline_ = conversation ? conversation->assistantMessageCount() : 0;
  } else if (!pending && trackedRequest_) {
    if (trackedConversation_) {
      const AssistantConversation* conversation = controller_->conversationById(*trackedConversation_);
      if (conversation && conversation->assistantMessageCount() > replyBaseline_) ++unreadReplies_;
    }
    trackedRequest_.reset();
    trackedConversation_.reset();
    replyBaseline_ = 0;
  }
  launcher_->updateLauncherStatus(session_ && session_->isSignedIn(), !controller_->pendingTurns().isEmpty(), account_,
                                  unreadReplies_);
}

void AssistantHost::onControllerChanged() {
  if (disposed_) return;
  syncAssistantHost();
  if (controller_ && !controller_->isEnabled() && controller_->isAccountBoundToQx()) closePanel();
}

void AssistantHost::onSessionChanged() {
  if (disposed_) return;
  const std::optional<QString> current = currentAssistantAccount();
  const bool accountChanged = current != account_;
  account_ = current;
  syncAssistantHost();
  if (!session_ || !session_->isSignedIn() || accountChanged) closePanel();
}

void AssistantHost::closePanel() {
  if (launcher_) launcher_->closeAssistantPanel();
}

void AssistantHost::openAssistant() { presentAssistantPanel(); }

void AssistantHost::presentAssistantPanel(AssistantAttachments attachments, QList<AssistantOutgoingAttachment> composer) {
  if (disposed_ || !launcher_ || !panelPage_) return;
  Navigator* navigator = rootNavigator_ ? rootNavigator_() : nullptr;
  if (!navigator) return;
  PanelPageFactory page = panelPage_;
  launcher_->openAssistantPanel(
      navigator, [page, attachments = std::move(attachments), composer = std::move(composer)]() -> Route* {
        QWidget* content = page(attachments, composer);
        if (!content) return nullptr;
        return new Route(RouteKind::page, RouteSettings{QString::fromLatin1(kAssistantPanelRouteName), {}}, content);
      });
}

void AssistantHost::initAssistantActionRunner(AssistantActionRunnerServices services) {
  if (runner_) return;
  const QPointer<AssistantHost> self(this);
  services.navigator = [self]() -> Navigator* {
    return self && !self->disposed_ && self->rootNavigator_ ? self->rootNavigator_() : nullptr;
  };
  const QPointer<AssistantLauncherState> launcher = launcher_;
  services.closePanel = [launcher]() -> QCoro::Task<void> {
    if (!launcher) return []() -> QCoro::Task<void> { co_return; }();
    return launcher->closeAssistantPanel();
  };
  services.showToast = [](QWidget* context, const QString& text, const QString& detail) {
    const QString shown = translateAppText(context, text);
    ToastMessenger(context).showText(detail.isEmpty() ? shown : shown + QStringLiteral(" · ") + detail);
  };
  services.recordOutcome = [self](const AssistantAction& action, const QString& code, const QString& detail) {
    if (self) self->recordActionOutcome(action, code, detail);
  };
  services.destinations = destinations_;
  if (!services.preparation.session) services.preparation.session = session_.data();
  runner_ = std::make_unique<AssistantActionRunner>(std::move(services));
}

QCoro::Task<void> AssistantHost::executeConfirmedAction(AssistantAction action, bool confirmed) {
  if (disposed_ || !runner_) throw AssistantActionException(QStringLiteral("当前页面暂时无法执行该操作。"));
  if (controller_) controller_->rememberActionConversation(action);
  const QPointer<AssistantHost> self(this);
  const bool fromPanel = isAssistantPanelOpen();
  QCoro::Task<void> running = runner_->executeAction(std::move(action), confirmed);
  try {
    co_await std::move(running);
  } catch (const std::exception& error) {
    // A hand-off closes the panel first: the chat page that shows the error is gone, so the student learns
    // it where they now are. The full assistant page stays and shows it itself.
    if (self && !self->disposed_ && fromPanel && !self->isAssistantPanelOpen())
      self->showFailureToast(AssistantController::assistantErrorText(error));
    throw;
  }
}

void AssistantHost::showFailureToast(const QString& text) {
  Navigator* navigator = rootNavigator_ ? rootNavigator_() : nullptr;
  if (!navigator || text.trimmed().isEmpty()) return;
  showToast(navigator, translateAppText(navigator, text), ZotaToastKind::danger);
}

QString AssistantHost::actionOutcomeMessageId(const QString& conversationId, const AssistantAction& action,
                                              const QString& runId, const QString& code) {
  const QString expiry = action.expiresAt ? formatIsoInstant(*action.expiresAt) : QString();
  const QString joined = conversationId + u':' + action.actionId + u':' + expiry + u':' + runId + u':' + code;
  return sha256Hex(joined.toUtf8());
}

void AssistantHost::recordActionOutcome(const AssistantAction& action, const QString& code, const QString& detail) {
  if (disposed_ || !controller_) return;
  AssistantController& controller = *controller_;
  const std::optional<QString>& account = controller.boundAccount();
  if (!account || accountKeyOf(action.sessionOwner) != account) return;
  const QString text = actionOutcomeText(code);
  if (text.isEmpty()) return;
  const std::optional<AssistantActionRun> run = controller.rememberedActionRun(action);
  const AssistantConversation* holding = nullptr;
  int found = 0;
  for (const AssistantConversation& conversation : controller.conversations()) {
    if (!controller.conversationHoldsAction(conversation, action)) continue;
    holding = &conversation;
    ++found;
  }
  if (found != 1) return;
  const QString id = actionOutcomeMessageId(holding->id, action, run ? run->runId : QString(), code);
  if (AssistantController::outcomeRecorded(*holding, id)) return;
  const Instant now = systemClock().now();
  AssistantMessage message;
  message.receiptKey = id;
  message.role = QString::fromUtf16(kAssistantRole);
  message.content = translateAppText(AppTextScope::instance()->applicationAppText().value_or(AppText::chinese()), text);
  // What was written goes on a line of its own, as data.
  if (!detail.isEmpty()) message.content += QStringLiteral("\n\n") + detail;
  message.createdAt = now;
  QList<AssistantMessagePtr> messages = holding->messages;
  messages.append(makeMessage(std::move(message)));
  QCoro::Task<void> storing = storeOutcomeQuietly(controller_, copyConversation(*holding, std::nullopt, now, messages));
  Q_UNUSED(storing);
}

void AssistantHost::startFreshConversation() {
  if (disposed_ || !controller_) return;
  controller_->startFreshConversation();
}

QCoro::Task<bool> AssistantHost::prepareAskAbout() {
  const std::optional<QString> account = currentAssistantAccount();
  if (disposed_ || !session_ || !session_->isSignedIn() || !account || !controller_) co_return false;
  QPointer<AssistantHost> self(this);
  QPointer<AssistantController> controller = controller_;
  try {
    auto loading = controller->ensureAssistantLoaded();
    co_await std::move(loading);
  } catch (...) {
    // The controller reports its own load failures in its notice.
    co_return false;
  }
  if (!self || self->disposed_ || !controller || self->currentAssistantAccount() != account) co_return false;
  self->startFreshConversation();
  co_return true;
}

QCoro::Task<void> AssistantHost::askAssistantAboutItem(AssistantItemReference item) {
  QPointer<AssistantHost> self(this);
  QCoro::Task<bool> preparing = prepareAskAbout();
  const bool ready = co_await std::move(preparing);
  if (ready && self) self->presentAssistantPanel(AssistantAttachments{item});
}

QCoro::Task<void> AssistantHost::askAssistantAboutMail(AssistantMailReference reference) {
  QPointer<AssistantHost> self(this);
  QCoro::Task<bool> preparing = prepareAskAbout();
  const bool ready = co_await std::move(preparing);
  if (ready && self) self->presentAssistantPanel({}, {AssistantController::mailReferenceAttachment(reference)});
}

bool AssistantHost::isAssistantPanelOpen() const { return launcher_ && launcher_->isPanelOpen(); }

void AssistantHost::dispose() {
  if (disposed_) return;
  disposed_ = true;
  if (session_) disconnect(session_, nullptr, this, nullptr);
  if (controller_) disconnect(controller_, nullptr, this, nullptr);
}

}  // namespace zota

#include "moc_assistant_host.cpp"
