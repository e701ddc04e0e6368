#include "app/ui/kit/editor_sheet.h"

#include "app/ui/navigation/adaptive_modal.h"
#include "app/ui/kit/primary_action_button.h"
#include "app/ui/kit/zota_sheet_header.h"
#include "app/ui/theme/app_theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace zota {

namespace {
constexpr int kHeaderGap = 12;
}  // namespace

EditorSheet::EditorSheet(EditorSheetOptions options, QWidget* parent)
    : QWidget(parent), action_(options.action), body_(options.body), avoidKeyboard_(options.avoidKeyboard) {
  if (!options.key.isEmpty()) setObjectName(options.key);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 4, 16, 0);
  column->setSpacing(0);
  header_ = new ZotaSheetHeader({.compactChrome = options.compactChrome,
                                 .title = options.title,
                                 .trailing = options.action,
                                 .showClose = options.showClose},
                                this);
  column->addWidget(header_);
  column->addSpacing(kHeaderGap);
  scroll_ = new QScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->viewport()->setAutoFillBackground(false);
  scroll_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  auto* content = new QWidget;
  content->setAutoFillBackground(false);
  auto* contentLayout = new QVBoxLayout(content);
  contentLayout->setContentsMargins(0, 0, 0, 24);
  if (options.body) contentLayout->addWidget(options.body);
  scroll_->setWidget(content);
  // QScrollArea makes its widget fill its background; the sheet's colour should show through.
  content->setAutoFillBackground(false);
  column->addWidget(scroll_, 1);
}

QSize EditorSheet::sizeHint() const {
  const QSize base = QWidget::sizeHint();
  const QMargins padding = layout()->contentsMargins();
  // The scrolled widget carries the body and its bottom padding.
  const int whole = padding.top() + header_->sizeHint().height() + kHeaderGap + scroll_->widget()->sizeHint().height() +
                    padding.bottom();
  return {base.width(), std::max(base.height(), whole)};
}

void EditorSheet::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Inside a modal the sheet keeps the modal's shape: the dialog's rounded corners and its border line
  // inside them, or the sheet form's rounded top corners.
  bool dialog = false, sheet = false;
  for (QWidget* up = parentWidget(); up && !dialog && !sheet; up = up->parentWidget()) {
    dialog = up->objectName() == QStringLiteral("zota-adaptive-modal-dialog");
    sheet = up->objectName() == QStringLiteral("zota-adaptive-modal-sheet");
  }
  if (!dialog && !sheet) {
    painter.fillRect(rect(), appSheetColor(this));
    return;
  }
  const qreal radius = appThemeTokensOf(this).radiusL;
  const QRectF area = dialog ? QRectF(rect()).adjusted(1, 1, -1, -1) : QRectF(rect()).adjusted(0, 0, 0, radius);
  QPainterPath shape;
  shape.addRoundedRect(area, dialog ? radius - 1 : radius, dialog ? radius - 1 : radius);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setClipRect(rect());
  painter.fillPath(shape, appSheetColor(this));
}

}  // namespace zota

#include "moc_editor_sheet.cpp"
