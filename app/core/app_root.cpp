#include "app/core/app_root.h"

#include "app/core/first_frame_report.h"
#include "app/ui/app_theme.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace zota {

AppRoot::AppRoot(std::optional<AcceptanceBridgeConfig> acceptanceBridgeConfig, AppRootEnvironment environment,
                 QWidget* parent)
    : QWidget(parent), state_(new AppRootState(std::move(acceptanceBridgeConfig), environment, this)) {
  setObjectName(QStringLiteral("app-root"));
  auto* layout = new QVBoxLayout(this);
  auto* title = new QLabel(QStringLiteral("ZOTA.QX"), this);
  title->setObjectName(QStringLiteral("app-root-title"));
  title->setAlignment(Qt::AlignCenter);
  layout->addWidget(title, 1, Qt::AlignCenter);
  applyTokens();
}

AppRoot::~AppRoot() { state_->dispose(); }

void AppRoot::start() { state_->start(); }

void AppRoot::applyTokens() {
  const AppThemeTokens tokens = appThemeTokensOf(this);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, tokens.background);
  setPalette(palette);
  setAutoFillBackground(true);
  if (auto* title = findChild<QLabel*>(QStringLiteral("app-root-title"))) {
    title->setFont(appTextStyleFont(AppTextStyle::headlineSmall, font()));
    QPalette titlePalette = title->palette();
    titlePalette.setColor(QPalette::WindowText, tokens.textPrimary);
    title->setPalette(titlePalette);
  }
}

void AppRoot::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // A theme installed later reaches us as a style change; follow its tokens.
  if (event->type() == QEvent::StyleChange) applyTokens();
}

void AppRoot::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  if (firstFrameSeen_) return;
  firstFrameSeen_ = true;
  // Queued: the frame is complete once the children have painted too.
  QMetaObject::invokeMethod(
      this,
      [this] {
        reportFirstFrameIfAsked();
        emit firstFrameRendered();
      },
      Qt::QueuedConnection);
}

}  // namespace zota
