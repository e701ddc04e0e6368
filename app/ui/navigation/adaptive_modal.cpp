#include "app/ui/navigation/adaptive_modal.h"

#include "app/base/errors.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/notices/toast.h"
#include "app/ui/navigation/zota_window_class.h"

#include <QAccessible>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

namespace zota {
namespace {

// The dialog surface keeps this far from every window edge.
constexpr int kDialogInset = 24;

// A rounded surface with an optional 1 px border drawn inside the shape. Which corners are rounded:
// all for dialogs, the top two for sheets.
class ModalSurface : public QWidget {
 public:
  ModalSurface(QColor background, qreal radius, std::optional<QColor> border, bool topCornersOnly, QWidget* parent)
      : QWidget(parent), background_(background), radius_(radius), border_(border), topOnly_(topCornersOnly) {
    setAttribute(Qt::WA_NoSystemBackground);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
  }
  QVBoxLayout* box() const { return layout_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, topOnly_ ? radius_ : -0.5);
    QPainterPath shape;
    shape.addRoundedRect(area, radius_, radius_);
    painter.setClipRect(rect());
    painter.fillPath(shape, background_);
    if (border_) {
      painter.setPen(QPen(*border_, 1));
      painter.drawPath(shape);
    }
  }

 private:
  QColor background_;
  qreal radius_;
  std::optional<QColor> border_;
  bool topOnly_;
  QVBoxLayout* layout_;
};

Navigator* navigatorFor(QWidget* context, bool root) {
  Navigator* navigator = Navigator::of(context, root);
  if (!navigator) throw StateError(QStringLiteral("No navigator above the widget"));
  return navigator;
}

int heightFor(QWidget* widget, int width) {
  return widget->hasHeightForWidth() ? widget->heightForWidth(width) : widget->sizeHint().height();
}

}  // namespace

ZotaAdaptiveModalPresentation zotaAdaptiveModalPresentationForWidth(int windowWidth) {
  return windowWidth > kZotaCompactMaxWidth ? ZotaAdaptiveModalPresentation::dialog
                                            : ZotaAdaptiveModalPresentation::bottomSheet;
}

AdaptiveModalFrame::AdaptiveModalFrame(const QString& key, const QString& title, QWidget* parent)
    : QWidget(parent), title_(title) {
  if (!key.isEmpty()) setObjectName(key);
  if (!title.isEmpty()) setAccessibleName(title);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
}

void AdaptiveModalFrame::setContent(QWidget* content) {
  if (content_ == content) return;
  delete content_;
  content_ = content;
  if (content) layout()->addWidget(content);
}

Route* showZotaAdaptiveModal(const ZotaModalContentBuilder& builder, QWidget* context,
                             const ZotaAdaptiveModalOptions& options) {
  hideCurrentToast(context, true);
  Navigator* navigator = navigatorFor(context, options.useRootNavigator);
  const int windowWidth = context->window()->width();
  const ZotaAdaptiveModalPresentation presentation = zotaAdaptiveModalPresentationForWidth(windowWidth);
  const AppThemeTokens tokens = appThemeTokensOf(context);

  auto* frame = new AdaptiveModalFrame(options.frameKey, options.semanticTitle);
  // The frame sits inside the navigator while the content is built, so scope lookups see the caller's.
  frame->setParent(navigator);
  frame->hide();
  if (builder) frame->setContent(builder(frame, presentation));

  if (presentation == ZotaAdaptiveModalPresentation::dialog) {
    const qreal radius = options.dialogBorderRadius.value_or(tokens.radiusL);
    auto* surface = new ModalSurface(options.dialogBackgroundColor.value_or(tokens.surface), radius, tokens.border,
                                     false, nullptr);
    surface->setObjectName(QStringLiteral("zota-adaptive-modal-dialog"));
    surface->box()->addWidget(frame);
    frame->show();
    auto* route = new Route(RouteKind::dialog, RouteSettings{}, surface);
    route->setBarrierDismissible(options.dismissible);
    const qreal maxWidth = options.maxWidth;
    const qreal maxHeight = options.maxHeight;
    route->setPlacement([maxWidth, maxHeight](const QRect& area, QWidget* content) {
      const QRect room = area.adjusted(kDialogInset, kDialogInset, -kDialogInset, -kDialogInset);
      const int width = std::max(0, std::min(static_cast<int>(maxWidth), room.width()));
      const int limit = std::max(0, std::min(static_cast<int>(maxHeight), room.height()));
      const int height = std::clamp(heightFor(content, width), 0, limit);
      return QRect(room.x() + (room.width() - width) / 2, room.y() + (room.height() - height) / 2, width, height);
    });
    return navigator->push(route);
  }

  const std::optional<qreal> sheetRadius =
      options.sheetBorderRadius ? options.sheetBorderRadius : options.dialogBorderRadius;
  // No colour or shape given: the sheet theme's, the surface colour with the large radius.
  auto* surface = new ModalSurface(options.sheetBackgroundColor.value_or(tokens.surface),
                                   sheetRadius.value_or(tokens.radiusL), std::nullopt, true, nullptr);
  surface->setObjectName(QStringLiteral("zota-adaptive-modal-sheet"));
  surface->box()->addWidget(frame);
  frame->show();
  auto* route = new Route(RouteKind::bottomSheet, RouteSettings{}, surface);
  route->setBarrierDismissible(options.dismissible);
  route->setDragToCloseEnabled(options.enableDrag);
  return navigator->push(route);
}

Route* showZotaTitledSheet(const ZotaModalContentBuilder& builder, QWidget* context, const QString& title,
                           const ZotaTitledSheetOptions& options) {
  ZotaAdaptiveModalOptions modal;
  modal.maxWidth = options.maxWidth;
  modal.maxHeight = options.maxHeight;
  modal.sheetBorderRadius = options.sheetBorderRadius;
  modal.frameKey = options.frameKey;
  modal.semanticTitle = title;
  modal.dialogBorderRadius = 20;
  const QColor sheet = appSheetColor(context);
  modal.dialogBackgroundColor = sheet;
  modal.sheetBackgroundColor = sheet;
  return showZotaAdaptiveModal(builder, context, modal);
}

QColor appSheetColor(const QWidget* context) { return appThemeTokensOf(context).background; }

Route* showZotaDialogRoute(QWidget* content, QWidget* context, const ZotaDialogRouteOptions& options) {
  Navigator* navigator = navigatorFor(context, options.useRootNavigator);
  auto* route = new Route(RouteKind::dialog, RouteSettings{}, content);
  route->setBarrierDismissible(options.barrierDismissible);
  return navigator->push(route);
}

}  // namespace zota
