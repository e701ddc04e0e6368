// The body of a titled modal: a header (44 high; with compact chrome 52 in the dialog form, 56 in the
// sheet form; padding 16 left, 8 right) with the optional icon (18) and 8, the title (at most 2 lines)
// with 8 and the trailing view, the header actions and, with showClose, a close button ("关闭", icon 24,
// 18 with compact chrome) that pops the current route; with dividers a 1 px border-coloured line below
// it; the body with its padding (16 by default); and an optional footer (a divider above it with
// dividers, padding 8). In the dialog form it has no surface of its own (the dialog provides one); in the
// sheet form it paints the surface colour with only its top corners rounded (large radius). Compact
// chrome draws the header at 0.65 (ZotaHeaderBar). The title is a source text. UI thread only.
#pragma once

#include "app/ui/text/app_enumerations.h"

#include <QFont>
#include <QList>
#include <QMargins>
#include <QWidget>

#include <optional>

namespace zota {

class KitIconButton;
class ToneText;
class ZotaHeaderBar;

struct TitledModalBodyOptions {
  bool compactChrome = false;
  ZotaAdaptiveModalPresentation presentation = ZotaAdaptiveModalPresentation::dialog;
  QString title;
  std::optional<char32_t> icon;
  QWidget* trailing = nullptr;
  QList<QWidget*> headerActions;
  QWidget* body = nullptr;
  QWidget* footer = nullptr;
  QMargins bodyPadding{16, 16, 16, 16};
  bool dividers = false;
  bool showClose = false;
  // Pixel size and weight of the title; none: 17 / 500 (compact chrome: the small title style, bold).
  std::optional<QPair<qreal, int>> titleStyle;
};

class TitledModalBody : public QWidget {
  Q_OBJECT

 public:
  explicit TitledModalBody(TitledModalBodyOptions options, QWidget* parent = nullptr);

  ZotaAdaptiveModalPresentation presentation() const { return presentation_; }
  bool hasOwnSurface() const { return presentation_ == ZotaAdaptiveModalPresentation::bottomSheet; }
  ZotaHeaderBar* header() const { return header_; }
  ToneText* titleText() const { return title_; }
  KitIconButton* closeButton() const { return close_; }
  int dividerCount() const { return dividers_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ZotaAdaptiveModalPresentation presentation_;
  ZotaHeaderBar* header_;
  ToneText* title_;
  KitIconButton* close_ = nullptr;
  int dividers_ = 0;
};

}  // namespace zota
