/*
 * Builds a dialog's content from a spec, top to bottom: a title, the lines, then a right-aligned
 * row with an optional cancel button and the confirm button. Both buttons only pass their result
 * to the shared callback, so closing the dialog is left to the caller.
 */
#include "app/schoolweb/screens/leave/leave_dialogs.h"

#include "app/ui/kit/tone_text.h"
#include "app/ui/kit/zota_button.h"
#include "app/ui/navigation/confirm_dialog.h"
#include "app/ui/theme/app_theme.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

namespace zota {

// The surface is returned without a parent, so the caller has to take ownership. Each button keeps
// its own copy of `answer`, which may therefore outlive this call.
QWidget* leaveDialog(const LeaveDialogSpec& spec, std::function<void(bool)> answer) {
  auto* dialog = new DialogSurface;
  dialog->setObjectName(spec.key);
  dialog->setFixedWidth(spec.width);
  auto* layout = new QVBoxLayout(dialog);
  layout->setContentsMargins(24, 22, 24, 16);
  layout->setSpacing(12);
  auto* title = new ToneText(spec.title.text, 18, 600, tone::of(&AppThemeTokens::textPrimary), dialog);
  title->setTranslated(spec.title.translated);
  title->setWordWrap(true);
  title->setObjectName(spec.key + QStringLiteral("-title"));
  layout->addWidget(title);
  // Created without a parent: the scroll area or the layout below adopts it.
  auto* body = new QWidget;
  auto* lines = new QVBoxLayout(body);
  lines->setContentsMargins(0, 0, 0, 0);
  lines->setSpacing(6);
  for (const LeaveDialogText& line : spec.lines) {
    auto* text = new ToneText(line.text, 15, 400, tone::of(&AppThemeTokens::textSecondary), body);
    text->setTranslated(line.translated);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lines->addWidget(text);
  }
  if (spec.scrollingLines) {
    auto* scroll = new QScrollArea(dialog);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Caps a long list at 360 px, so that the lines scroll while title and buttons stay in view.
    scroll->setMaximumHeight(360);
    scroll->setWidget(body);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    layout->addWidget(scroll);
  } else {
    layout->addWidget(body);
  }
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  // With no cancel text the confirm button stands alone, and `answer` can only be called with
  // true.
  if (!spec.cancel.text.isEmpty()) {
    auto* cancel = new ZotaButton(ZotaButtonStyle::text, spec.cancel.text, [answer] { answer(false); }, dialog);
    cancel->setObjectName(spec.key + QStringLiteral("-cancel"));
    buttons->addWidget(cancel);
  }
  auto* confirm = new ZotaButton(ZotaButtonStyle::filled, spec.confirm.text, [answer] { answer(true); }, dialog);
  confirm->setObjectName(spec.key + QStringLiteral("-accept"));
  buttons->addWidget(confirm);
  layout->addLayout(buttons);
  return dialog;
}

}  // namespace zota
