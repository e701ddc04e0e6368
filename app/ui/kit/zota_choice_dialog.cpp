#include "app/ui/kit/zota_choice_dialog.h"

#include "app/ui/kit/tone_text.h"
#include "app/ui/navigation/adaptive_modal.h"
#include "app/ui/navigation/route.h"
#include "app/ui/theme/app_theme.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

namespace zota {
namespace {

constexpr int kButtonGap = 8;

}  // namespace

QWidget* makeZotaChoiceDialog(const ZotaChoiceDialogSpec& spec, const QWidget* context) {
  const AppThemeTokens tokens = appThemeTokensOf(context);
  auto* dialog = new QWidget;
  dialog->setObjectName(spec.key);
  dialog->setAttribute(Qt::WA_StyledBackground);
  dialog->setStyleSheet(QStringLiteral("#%1 { background: %2; border: 1px solid %3; border-radius: %4px; }")
                            .arg(spec.key, tokens.surface.name(), tokens.border.name())
                            .arg(tokens.radiusL));
  const QWidget* window = context ? context->window() : nullptr;
  const int room = window ? window->width() - 48 : spec.maxWidth;
  dialog->setFixedWidth(std::max(260, std::min(spec.maxWidth, room)));
  auto* column = new QVBoxLayout(dialog);
  column->setContentsMargins(24, 22, 24, 16);
  column->setSpacing(12);
  auto* title = new ToneText(spec.title, 18, 600, tone::of(&AppThemeTokens::textPrimary));
  title->setObjectName(spec.key + QStringLiteral("-title"));
  title->setWordWrap(true);
  column->addWidget(title);
  if (spec.message) {
    auto* message = new ToneText(*spec.message, 14, 400, tone::of(&AppThemeTokens::textSecondary));
    message->setObjectName(spec.key + QStringLiteral("-message"));
    message->setWordWrap(true);
    column->addWidget(message);
  }
  QPointer<QWidget> guarded(dialog);
  QList<ZotaButton*> buttons;
  int needed = 0;
  for (int i = 0; i < spec.buttons.size(); ++i) {
    const ZotaChoiceButton& choice = spec.buttons[i];
    auto* button = new ZotaButton(choice.style, choice.label, nullptr, dialog);
    button->setObjectName(spec.key + QStringLiteral("-") + (choice.key.isEmpty() ? QString::number(i) : choice.key));
    button->setEnabled(choice.enabled);
    button->setOnPressed([guarded, answer = choice.answer] {
      if (!guarded) return;
      if (Route* route = Route::of(guarded)) route->close(answer);
    });
    buttons << button;
    needed += button->sizeHint().width() + (i > 0 ? kButtonGap : 0);
  }
  // Buttons whose texts do not fit side by side (long translations) stand one above the other, each whole.
  const QMargins margins = column->contentsMargins();
  const bool stacked = needed > dialog->width() - margins.left() - margins.right();
  QBoxLayout* actions = stacked ? static_cast<QBoxLayout*>(new QVBoxLayout) : new QHBoxLayout;
  actions->setContentsMargins(0, 8, 0, 0);
  actions->setSpacing(kButtonGap);
  if (!stacked) actions->addStretch(1);
  for (ZotaButton* button : buttons) actions->addWidget(button);
  column->addLayout(actions);
  return dialog;
}

Route* showZotaChoiceDialog(const ZotaChoiceDialogSpec& spec, QWidget* context) {
  return showZotaDialogRoute(makeZotaChoiceDialog(spec, context), context, {.useRootNavigator = true});
}

QCoro::Task<QVariant> askZotaChoice(ZotaChoiceDialogSpec spec, QWidget* context) {
  Route* route = showZotaChoiceDialog(spec, context);
  QCoro::Task<QVariant> waiting = route->result();
  const QVariant answer = co_await std::move(waiting);
  co_return answer;
}

}  // namespace zota
