/*
 * Covers its area with a translucent wash and a centred loading notice while swallowing mouse and
 * wheel input. The layout places the notice, paintEvent draws the wash beneath it, and the input
 * handlers do nothing but accept.
 */
#include "app/ui/kit/session_restore_placeholder.h"

#include "app/ui/theme/app_theme.h"
#include "app/ui/notices/icon_notice.h"
#include "app/ui/text/translated_text.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <QVBoxLayout>

namespace zota {

SessionRestorePlaceholder::SessionRestorePlaceholder(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("session-restore-placeholder"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 24, 24, 24);
  auto* notice = new LoadingStateView(QStringLiteral("Restoring previous session"), this);
  // One line in either language, not a narrow column.
  if (QWidget* title = notice->titleText()) title->setMinimumWidth(240);
  layout->addWidget(notice, 0, Qt::AlignCenter);
}

void SessionRestorePlaceholder::paintEvent(QPaintEvent*) {
  // The colour is read at each paint, so a repaint after a theme change picks up the new one.
  QColor wash = appThemeTokensOf(this).textPrimary;
  wash.setAlphaF(0.24);
  QPainter(this).fillRect(rect(), wash);
}

// QWidget's default handlers ignore these events, which would pass them on to the parent widget.
void SessionRestorePlaceholder::mousePressEvent(QMouseEvent* event) { event->accept(); }
void SessionRestorePlaceholder::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }
void SessionRestorePlaceholder::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }
void SessionRestorePlaceholder::wheelEvent(QWheelEvent* event) { event->accept(); }

}  // namespace zota

#include "moc_session_restore_placeholder.cpp"
