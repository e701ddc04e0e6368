/*
 * Opens modals as routes on a navigator found from the caller's widget. The adaptive path picks a
 * form from the window width, builds the content inside a frame, wraps the frame in a painted
 * surface and pushes a dialog or bottom sheet route around it. The two adaptive entry points share
 * showModal() and differ in their options and in the theme colour they name. The plain dialog
 * route skips the frame, the surface and the toast removal and pushes the content as it is.
 */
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
// all for dialogs, the top two for sheets. Without a fixed colour it paints the theme's at paint time, so
// a theme change while the modal is open recolours it with its content.
class ModalSurface : public QWidget {
 public:
  // The theme colour comes as a pointer to a member of the tokens, not as a colour, so
  // paintEvent() can look it up afresh in the current theme.
  ModalSurface(std::optional<QColor> fixedBackground, QColor AppThemeTokens::*themeBackground, qreal radius,
               bool bordered, bool topCornersOnly, QWidget* parent)
      : QWidget(parent),
        fixedBackground_(fixedBackground),
        themeBackground_(themeBackground),
        radius_(radius),
        bordered_(bordered),
        topOnly_(topCornersOnly) {
    setAttribute(Qt::WA_NoSystemBackground);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
  }
  QVBoxLayout* box() const { return layout_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    const AppThemeTokens tokens = appThemeTokensOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half pixel inset puts the 1 px border line inside the widget. For a sheet the shape runs
    // one radius past the bottom: at height 300 and radius 20 it ends at 320, so the lower curves
    // start at 300 and the clip cuts them off, leaving square bottom corners.
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, topOnly_ ? radius_ : -0.5);
    QPainterPath shape;
    shape.addRoundedRect(area, radius_, radius_);
    painter.setClipRect(rect());
    painter.fillPath(shape, fixedBackground_.value_or(tokens.*themeBackground_));
    if (bordered_) {
      painter.setPen(QPen(tokens.border, 1));
      painter.drawPath(shape);
    }
  }

 private:
  std::optional<QColor> fixedBackground_;
  QColor AppThemeTokens::*themeBackground_;
  qreal radius_;
  bool bordered_;
  bool topOnly_;
  QVBoxLayout* layout_;
};

// Turns a missing navigator into a StateError, so callers can use the result without a null check.
Navigator* navigatorFor(QWidget* context, bool root) {
  Navigator* navigator = Navigator::of(context, root);
  if (!navigator) throw StateError(QStringLiteral("No navigator above the widget"));
  return navigator;
}

// Content that wraps needs its height worked out for the width it will get; other content reports
// its size hint.
int heightFor(QWidget* widget, int width) {
  return widget->hasHeightForWidth() ? widget->heightForWidth(width) : widget->sizeHint().height();
}

}  // namespace

// The limit itself still counts as compact: 699 gives a sheet, 700 a dialog.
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
  // Setting the same widget again must stop here, or the delete below would destroy the content
  // being set.
  if (content_ == content) return;
  // The frame owns its content: the old widget is destroyed at once, so pointers to it end here.
  // Passing null just empties the frame.
  delete content_;
  content_ = content;
  if (content) layout()->addWidget(content);
}

namespace {

// The modal with the theme colour its surface takes when the options fix none.
Route* showModal(const ZotaModalContentBuilder& builder, QWidget* context, const ZotaAdaptiveModalOptions& options,
                 QColor AppThemeTokens::*themeBackground) {
  hideCurrentToast(context, true);
  Navigator* navigator = navigatorFor(context, options.useRootNavigator);
  // The form is decided once, at opening. The builder is told this form, so it does not change
  // while the modal is open.
  const int windowWidth = context->window()->width();
  const ZotaAdaptiveModalPresentation presentation = zotaAdaptiveModalPresentationForWidth(windowWidth);
  // This copy supplies the default corner radius only. Colours are read at paint time, so a theme
  // change recolours an open modal but leaves its corners.
  const AppThemeTokens tokens = appThemeTokensOf(context);

  auto* frame = new AdaptiveModalFrame(options.frameKey, options.semanticTitle);
  // The frame sits inside the navigator while the content is built, so scope lookups see the caller's.
  frame->setParent(navigator);
  // An explicitly hidden child stays hidden when its parent is shown, so both branches below call
  // show() once the frame has moved into its surface.
  frame->hide();
  if (builder) frame->setContent(builder(frame, presentation));

  if (presentation == ZotaAdaptiveModalPresentation::dialog) {
    const qreal radius = options.dialogBorderRadius.value_or(tokens.radiusL);
    // A transparent surface leaves the drawing to the content: no border line around nothing.
    const bool bordered = !(options.dialogBackgroundColor && options.dialogBackgroundColor->alpha() == 0);
    auto* surface = new ModalSurface(options.dialogBackgroundColor, themeBackground, radius, bordered, false, nullptr);
    surface->setObjectName(QStringLiteral("zota-adaptive-modal-dialog"));
    // Adding the frame to the layout moves it from the navigator to the surface.
    surface->box()->addWidget(frame);
    frame->show();
    auto* route = new Route(RouteKind::dialog, RouteSettings{}, surface);
    route->setBarrierDismissible(options.dismissible);
    const qreal maxWidth = options.maxWidth;
    const qreal maxHeight = options.maxHeight;
    // The limits are captured by value, as the options may be gone when the route asks for a
    // placement. An area of 700 × 500 leaves 652 × 452 of room; with the default limits the box is
    // 640 wide and at most 452 high, at x = 24 + (652 - 640) / 2 = 30.
    route->setPlacement([maxWidth, maxHeight](const QRect& area, QWidget* content) {
      const QRect room = area.adjusted(kDialogInset, kDialogInset, -kDialogInset, -kDialogInset);
      const int width = std::max(0, std::min(static_cast<int>(maxWidth), room.width()));
      // Never below zero: in an area under 48 px high the room is negative, and std::clamp needs
      // an upper bound no lower than its lower one.
      const int limit = std::max(0, std::min(static_cast<int>(maxHeight), room.height()));
      const int height = std::clamp(heightFor(content, width), 0, limit);
      return QRect(room.x() + (room.width() - width) / 2, room.y() + (room.height() - height) / 2, width, height);
    });
    return navigator->push(route);
  }

  // A caller that sets only the dialog radius gets it on the sheet too: 12 there means 12 here.
  const std::optional<qreal> sheetRadius =
      options.sheetBorderRadius ? options.sheetBorderRadius : options.dialogBorderRadius;
  // No colour or shape given: the sheet theme's, the surface colour with the large radius.
  auto* surface = new ModalSurface(options.sheetBackgroundColor, themeBackground, sheetRadius.value_or(tokens.radiusL),
                                   false, true, nullptr);
  surface->setObjectName(QStringLiteral("zota-adaptive-modal-sheet"));
  surface->box()->addWidget(frame);
  frame->show();
  auto* route = new Route(RouteKind::bottomSheet, RouteSettings{}, surface);
  route->setBarrierDismissible(options.dismissible);
  route->setDragToCloseEnabled(options.enableDrag);
  return navigator->push(route);
}

}  // namespace

Route* showZotaAdaptiveModal(const ZotaModalContentBuilder& builder, QWidget* context,
                             const ZotaAdaptiveModalOptions& options) {
  return showModal(builder, context, options, &AppThemeTokens::surface);
}

Route* showZotaTitledSheet(const ZotaModalContentBuilder& builder, QWidget* context, const QString& title,
                           const ZotaTitledSheetOptions& options) {
  // Options not copied here keep their defaults, so titled sheets open on the nearest navigator,
  // can be dismissed and can be dragged closed.
  ZotaAdaptiveModalOptions modal;
  modal.maxWidth = options.maxWidth;
  modal.maxHeight = options.maxHeight;
  modal.sheetBorderRadius = options.sheetBorderRadius;
  modal.frameKey = options.frameKey;
  modal.semanticTitle = title;
  // Also rounds the sheet form when sheetBorderRadius is empty, through the fallback in
  // showModal().
  modal.dialogBorderRadius = 20;
  // The sheet colour (appSheetColor), read when painted.
  return showModal(builder, context, modal, &AppThemeTokens::background);
}

// Returns the colour as it is at the call; a caller that keeps it has to ask again after a theme
// change.
QColor appSheetColor(const QWidget* context) { return appThemeTokensOf(context).background; }

Route* showZotaDialogRoute(QWidget* content, QWidget* context, const ZotaDialogRouteOptions& options) {
  // Looked up before the route is made, so on a StateError the content has not been handed over.
  Navigator* navigator = navigatorFor(context, options.useRootNavigator);
  auto* route = new Route(RouteKind::dialog, RouteSettings{}, content);
  route->setBarrierDismissible(options.barrierDismissible);
  return navigator->push(route);
}

}  // namespace zota

#include "moc_adaptive_modal.cpp"
