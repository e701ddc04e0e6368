/*
 * Builds the whole header in the constructor: a column holding the title row and, if given, a
 * subtitle, which is then handed to the base bar as its child. Every nominal size is multiplied by
 * the base's scale, fixed at construction from the compact flag. After that the widgets are
 * reached through the accessors, and closing runs through the action set on the close button.
 */
#include "app/ui/kit/zota_sheet_header.h"

#include "app/ui/kit/kit_icon_button.h"
#include "app/ui/icons/lucide_icon_view.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/kit/tone_text.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace zota {

ZotaSheetHeader::ZotaSheetHeader(ZotaSheetHeaderOptions options, QWidget* parent)
    : ZotaHeaderBar(options.compactChrome ? compactScale : 1.0, parent), trailing_(options.trailing) {
  const qreal s = scale();
  // Layout sizes become whole pixels: at 0.65 a slot of 84 gives 54.6 and so 55. Font sizes skip
  // this and stay fractional, 17 giving 11.05.
  auto px = [s](qreal nominal) { return qRound(nominal * s); };
  auto* column = new QWidget(this);
  auto* columnLayout = new QVBoxLayout(column);
  columnLayout->setContentsMargins(0, 0, 0, 0);
  columnLayout->setSpacing(0);

  row_ = new QWidget(column);
  row_->setMinimumHeight(px(options.compactChrome ? 48 : 56));
  auto* row = new QHBoxLayout(row_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);

  auto* left = new QWidget(row_);
  left->setFixedWidth(px(84));
  auto* leftLayout = new QHBoxLayout(left);
  leftLayout->setContentsMargins(0, 0, 0, 0);
  close_ = new KitIconButton(lucide::close, px(options.compactChrome ? 20 : 24), QStringLiteral("关闭"), left);
  if (!options.closeKey.isEmpty()) close_->setObjectName(options.closeKey);
  if (options.showClose) {
    // The lambda keeps its own copy of the handler, because options ends with the constructor.
    std::function<void()> onClose = options.onClose;
    close_->setAction([this, onClose] {
      // A given handler replaces the pop, so it must close the sheet itself. The navigator is
      // looked up at the click, which lets the header be built before it is placed under one.
      if (onClose) return onClose();
      if (Navigator* navigator = Navigator::of(this)) navigator->maybePop();
    });
  }
  leftLayout->addWidget(close_, 0, Qt::AlignLeft | Qt::AlignVCenter);
  leftLayout->addStretch();
  row->addWidget(left);

  title_ = new ToneText(options.title, options.titleSize * s, 500, tone::of(&AppThemeTokens::textPrimary), row_);
  title_->setAlignment(Qt::AlignCenter);
  title_->setElideMode(Qt::ElideRight);
  title_->setMaximumLines(1);
  title_->setContentsMargins(0, px(10), 0, px(10));
  row->addWidget(title_, 1);

  // The right slot exists even without a trailing widget: equal widths on both sides keep the
  // title centred in the row.
  auto* right = new QWidget(row_);
  right->setFixedWidth(px(84));
  auto* rightLayout = new QHBoxLayout(right);
  rightLayout->setContentsMargins(0, 0, 0, 0);
  rightLayout->addStretch();
  if (options.trailing) rightLayout->addWidget(options.trailing, 0, Qt::AlignRight | Qt::AlignVCenter);
  row->addWidget(right);
  columnLayout->addWidget(row_);

  if (options.subtitle) {
    subtitle_ = new ToneText(*options.subtitle, options.subtitleSize * s, 400,
                             tone::of(&AppThemeTokens::textSecondary), column);
    subtitle_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    subtitle_->setWordWrap(true);
    subtitle_->setMaximumLines(2);
    subtitle_->setElideMode(Qt::ElideRight);
    columnLayout->addWidget(subtitle_);
  }
  setChild(column);
}

int ZotaSheetHeader::rowHeight() const { return row_->height(); }

}  // namespace zota

#include "moc_zota_sheet_header.cpp"
