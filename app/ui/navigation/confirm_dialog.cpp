#include "app/ui/navigation/confirm_dialog.h"

#include "app/base/errors.h"
#include "app/ui/kit/zota_button.h"
#include "app/ui/navigation/adaptive_modal.h"
#include "app/ui/navigation/route.h"
#include "app/ui/text/translated_text.h"
#include "app/ui/theme/app_theme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <memory>

namespace zota {

namespace {

// Made outside the coroutine: g++ 12 destroys the captures of a lambda made inside one twice.
Route* showQuestion(QWidget* context, const ConfirmQuestion& question) {
  auto route = std::make_shared<QPointer<Route>>();
  QWidget* content = confirmDialog(question, [route](bool accepted) {
    if (*route) (*route)->close(accepted);
  });
  *route = showZotaDialogRoute(content, context);
  return *route;
}

}  // namespace

void DialogSurface::paintEvent(QPaintEvent*) {
  const AppThemeTokens tokens = appThemeTokensOf(this);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(tokens.border, 1));
  painter.setBrush(tokens.surface);
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 20, 20);
}

QWidget* confirmDialog(const ConfirmQuestion& question, std::function<void(bool)> answer) {
  const QString& prefix = question.objectPrefix;
  auto* dialog = new DialogSurface;
  dialog->setObjectName(prefix + QStringLiteral("-dialog"));
  dialog->setFixedWidth(question.width);
  auto* layout = new QVBoxLayout(dialog);
  layout->setContentsMargins(24, 22, 24, 16);
  layout->setSpacing(12);
  auto* title = new TranslatedText(question.title, dialog);
  title->setObjectName(prefix + QStringLiteral("-title"));
  QFont font = title->font();
  font.setPixelSize(18);
  font.setWeight(QFont::DemiBold);
  title->setFont(font);
  title->setWordWrap(true);
  layout->addWidget(title);
  auto* body = new TranslatedText(question.body, dialog);
  body->setObjectName(prefix + QStringLiteral("-body"));
  body->setWordWrap(true);
  layout->addWidget(body);
  for (const QString& paragraph : question.moreParagraphs) {
    auto* more = new TranslatedText(paragraph, dialog);
    more->setWordWrap(true);
    layout->addWidget(more);
  }
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* cancel = new ZotaButton(ZotaButtonStyle::text, QStringLiteral("取消"), [answer] { answer(false); }, dialog);
  cancel->setObjectName(prefix + QStringLiteral("-cancel"));
  auto* accept = new ZotaButton(question.accent ? ZotaButtonStyle::filled : ZotaButtonStyle::destructiveFilled,
                                question.confirmLabel, [answer] { answer(true); }, dialog);
  accept->setObjectName(prefix + QStringLiteral("-accept"));
  buttons->addWidget(cancel);
  buttons->addWidget(accept);
  layout->addLayout(buttons);
  return dialog;
}

QCoro::Task<bool> askConfirmation(QPointer<QWidget> context, ConfirmQuestion question) {
  if (!context) co_return false;
  Route* route = nullptr;
  try {
    route = showQuestion(context, question);
  } catch (const StateError&) {
    co_return false;
  }
  QPointer<Route> guarded(route);
  if (!guarded) co_return false;
  QCoro::Task<QVariant> waiting = guarded->result();
  const QVariant answer = co_await std::move(waiting);
  co_return answer.toBool();
}

}  // namespace zota

#include "moc_confirm_dialog.cpp"
