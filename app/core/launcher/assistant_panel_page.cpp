/*
 * Builds the callbacks that let an assistant page load, store and clear its draft in the launcher
 * state and go back on a navigator. They capture guarded pointers, so a call after the target is
 * destroyed gives an empty value or does nothing.
 */
#include "app/core/launcher/assistant_panel_page.h"

#include "app/core/launcher/assistant_launcher_state.h"
#include "app/ui/navigation/navigator.h"

namespace zota {

AssistantPage::Links launcherPageLinks(AssistantLauncherState* launcher, QPointer<Navigator> navigator) {
  AssistantPage::Links links;
  const QPointer<AssistantLauncherState> state(launcher);
  links.cover = launcher;
  links.draftKey = [state]() -> std::optional<quint64> {
    if (!state) return std::nullopt;
    return state->identity();
  };
  links.draftText = [state] { return state ? state->panelDraftText() : QString(); };
  links.draftAttachments = [state] {
    return state ? state->panelDraftAttachments() : QList<AssistantOutgoingAttachment>{};
  };
  // The key comes from the page, not from identity() at call time, so a page of an earlier account
  // cannot write into the new one's draft.
  links.storeDraft = [state](const QList<AssistantOutgoingAttachment>& attachments, quint64 key, const QString& text) {
    if (state) state->storeComposerDraft(attachments, key, text);
  };
  links.clearDraft = [state](quint64 key) {
    if (state) state->clearComposerDraft(key);
  };
  links.canGoBack = [navigator] { return navigator && navigator->canPop(); };
  links.goBack = [navigator] {
    if (navigator) navigator->maybePop();
  };
  return links;
}

}  // namespace zota
