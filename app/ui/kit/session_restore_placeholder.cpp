#include "app/ui/kit/session_restore_placeholder.h"

#include "app/ui/theme/app_theme.h"
#include "app/ui/notices/icon_notice.h"

#include <QPainter>
#include <QVBoxLayout>

namespace zota {

SessionRestorePlaceholder::SessionRestorePlaceholder(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("session-restore-placeholder"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 24, 24, 24);
  layout->addWidget(new LoadingStateView(QStringLiteral("Restoring previous session"), this), 0, Qt::AlignCenter);
}

void SessionRestorePlaceholder::paintEvent(QPaintEvent*) {
  QColor wash = appThemeTokensOf(this).textPrimary;
  wash.setAlphaF(0.24);
  QPainter(this).fillRect(rect(), wash);
}

}  // namespace zota
