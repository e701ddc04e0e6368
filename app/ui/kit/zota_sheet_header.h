// The header row of sheets and editors: a left slot (84 wide) with the close button at its left edge,
// the title centred in the middle (size titleSize, weight 500, 10 of vertical padding), a right slot
// (84 wide) with the trailing view at its right edge, the row at least 56 high (48 with compact
// chrome); below it an optional subtitle (centred, at most 2 lines, secondary text colour).
//
// The close button (close icon 24, 20 with compact chrome; tooltip "关闭"; object name closeKey) is
// always shown; with showClose it runs onClose, or when none is given asks the nearest navigator to pop
// (the route closes unless it refuses); without showClose it has no action and is shown disabled.
// Compact chrome draws every size at 0.65 (ZotaHeaderBar). Texts are source texts. UI thread only.
#pragma once

#include "app/ui/kit/zota_header_bar.h"

#include <functional>
#include <optional>

namespace zota {

class KitIconButton;
class ToneText;

struct ZotaSheetHeaderOptions {
  bool compactChrome = false;
  QString title;
  qreal titleSize = 17;
  std::optional<QString> subtitle;
  qreal subtitleSize = 12;
  QWidget* trailing = nullptr;
  bool showClose = false;
  std::function<void()> onClose;
  QString closeKey;
};

class ZotaSheetHeader : public ZotaHeaderBar {
  Q_OBJECT

 public:
  explicit ZotaSheetHeader(ZotaSheetHeaderOptions options, QWidget* parent = nullptr);

  KitIconButton* closeButton() const { return close_; }
  ToneText* titleText() const { return title_; }
  ToneText* subtitleText() const { return subtitle_; }
  QWidget* trailing() const { return trailing_; }
  // The height of the title row as drawn.
  int rowHeight() const;

 private:
  KitIconButton* close_;
  ToneText* title_;
  ToneText* subtitle_ = nullptr;
  QWidget* trailing_;
  QWidget* row_;
};

}  // namespace zota
