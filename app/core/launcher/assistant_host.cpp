#include "app/core/launcher/assistant_host.h"

#include "app/accounts/session/school_session_controller.h"
#include "app/assistant/service/assistant_controller.h"
#include "app/base/account_id.h"
#include "app/core/launcher/assistant_launcher_state.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/navigation/route.h"

namespace zota {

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
  // The conversation is current before the first wait of the save.
  QCoro::Task<void> starting = controller->startNewConversation();
  Q_UNUSED(starting);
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
