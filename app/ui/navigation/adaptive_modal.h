// The adaptive modal: every modal of the app's own (pickers, editors, detail sheets, confirmations) opens
// through showZotaAdaptiveModal, which picks the form from the window's width — a centred dialog when the
// window is wider than 699 logical pixels, else a bottom sheet whose height follows its content up to the
// window's height — and tells the content builder which form it gets.
//
// Any toast shown in the context's root overlay is removed at once first. The modal is a route on the
// context's nearest navigator (the outermost with useRootNavigator); its result is the value the content
// closes it with (Route::close, or Route::of(widget)->close(value)), an invalid QVariant when dismissed.
//
// Dialog form: a surface (background dialogBackgroundColor, corners dialogBorderRadius, a 1 px border
// line inside unless the background is fully transparent) kept 24 px from every window edge; the box "zota-adaptive-modal-dialog" inside is
// limited to maxWidth x maxHeight and is maxWidth wide (narrower when the window leaves less room).
// Sheet form: at the bottom, corners sheetBorderRadius, else dialogBorderRadius, else the top corners of
// the sheet theme; no drag handle; dragging it down closes it when enableDrag.
// Both forms host the content in an AdaptiveModalFrame (object name frameKey, accessible name the
// semanticTitle). UI thread only.
#pragma once

#include "app/ui/text/app_enumerations.h"
#include "app/ui/navigation/route.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace zota {

struct ZotaAdaptiveModalOptions {
  bool useRootNavigator = false;
  qreal maxWidth = 640;
  qreal maxHeight = 720;
  std::optional<QColor> dialogBackgroundColor;  // none: the surface colour of the tokens
  std::optional<qreal> dialogBorderRadius;      // none: the large radius of the tokens (20)
  std::optional<QColor> sheetBackgroundColor;   // none: the sheet theme's colour
  std::optional<qreal> sheetBorderRadius;       // none: see above
  bool dismissible = true;
  bool enableDrag = true;
  QString semanticTitle;
  QString frameKey;
};

// Builds the content; `modalContext` is the frame that will hold it (use it for scope lookups).
using ZotaModalContentBuilder =
    std::function<QWidget*(QWidget* modalContext, ZotaAdaptiveModalPresentation presentation)>;

// The form the modal takes in a window of the given width.
ZotaAdaptiveModalPresentation zotaAdaptiveModalPresentationForWidth(int windowWidth);

// Opens the modal; returns its route (await route->result() or use onCompleted). Raises StateError when
// the context has no navigator above it.
Route* showZotaAdaptiveModal(const ZotaModalContentBuilder& builder, QWidget* context,
                             const ZotaAdaptiveModalOptions& options = {});

struct ZotaTitledSheetOptions {
  qreal maxWidth = 640;
  qreal maxHeight = 720;
  std::optional<qreal> sheetBorderRadius;
  QString frameKey;
};
// The adaptive modal with the app's sheet colour for both forms, 20 px dialog corners and the title as its
// accessible name (the content draws its own header).
Route* showZotaTitledSheet(const ZotaModalContentBuilder& builder, QWidget* context, const QString& title,
                           const ZotaTitledSheetOptions& options = {});

// The page background colour of the tokens in force: the sheet and dialog background of titled sheets.
QColor appSheetColor(const QWidget* context);

struct ZotaDialogRouteOptions {
  bool useRootNavigator = true;
  bool barrierDismissible = true;
};
// The standard dialog route: the content centred over a barrier on the (root) navigator; its result is
// the value it is closed with. Raises StateError when the context has no navigator above it.
Route* showZotaDialogRoute(QWidget* content, QWidget* context, const ZotaDialogRouteOptions& options = {});

// The view hosting a modal's content in both forms.
class AdaptiveModalFrame : public QWidget {
  Q_OBJECT

 public:
  AdaptiveModalFrame(const QString& key, const QString& title, QWidget* parent = nullptr);
  void setContent(QWidget* content);
  QWidget* content() const { return content_; }
  const QString& title() const { return title_; }

 private:
  QWidget* content_ = nullptr;
  QString title_;
};

}  // namespace zota
