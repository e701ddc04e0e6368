/*
 * Assembles a modal's header, body and footer into one column from the views passed in the
 * options. The constructor does all the layout, and the presentation form affects the compact
 * header's height and whether paintEvent draws a background. Header sizes are multiplied by the
 * header bar's scale, while the padding of body and footer isn't. The close button looks up its
 * navigator when it's clicked, not when it's built.
 */
#include "app/ui/kit/titled_modal_body.h"

#include "app/ui/theme/app_theme.h"
#include "app/ui/kit/kit_icon_button.h"
#include "app/ui/icons/lucide_icon_view.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/kit/zota_header_bar.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace zota {
namespace {

// A 1 px line in the border colour of the tokens in force.
class Divider : public QWidget {
 public:
  explicit Divider(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

 protected:
  // The colour is read at paint time, so a repaint after a theme change is enough to update the
  // line.
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), appThemeTokensOf(this).border); }
};

}  // namespace

TitledModalBody::TitledModalBody(TitledModalBodyOptions options, QWidget* parent)
    : QWidget(parent), presentation_(options.presentation) {
  const bool dialog = options.presentation == ZotaAdaptiveModalPresentation::dialog;
  header_ = new ZotaHeaderBar(options.compactChrome ? ZotaHeaderBar::compactScale : 1.0, this);
  const qreal s = header_->scale();
  // Scales a nominal size and rounds it to whole pixels: at the compact scale of 0.65, a height of
  // 56 becomes 36.4, then 36, and an icon of 18 becomes 11.7, then 12.
  auto px = [s](qreal nominal) { return qRound(nominal * s); };

  auto* box = new QWidget(header_);
  // The form matters only with compact chrome; otherwise the height is 44 in both.
  box->setFixedHeight(px(options.compactChrome ? (dialog ? 52 : 56) : 44));
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(px(16), 0, px(8), 0);
  row->setSpacing(0);
  if (options.icon) {
    row->addWidget(new LucideIconView(*options.icon, px(18), tone::of(&AppThemeTokens::textPrimary), box));
    row->addSpacing(px(8));
  }
  qreal titleSize = 17;
  int titleWeight = 500;
  // An explicit title style wins over compact chrome, but its size is still multiplied by the
  // header's scale below.
  if (options.titleStyle) {
    titleSize = options.titleStyle->first;
    titleWeight = options.titleStyle->second;
  } else if (options.compactChrome) {
    titleSize = appTextStyleSpec(AppTextStyle::titleSmall).pixelSize;
    titleWeight = 700;
  }
  title_ = new ToneText(options.title, titleSize * s, titleWeight, tone::of(&AppThemeTokens::textPrimary), box);
  title_->setWordWrap(true);
  title_->setMaximumLines(2);
  title_->setElideMode(Qt::ElideRight);
  auto* titleRow = new QHBoxLayout;
  titleRow->setSpacing(px(8));
  // Alone, the title takes the row: at its size hint a wrapping label breaks even a short title in two.
  titleRow->addWidget(title_, options.trailing ? 0 : 1);
  if (options.trailing) {
    titleRow->addWidget(options.trailing);
    // The stretch takes up the spare width, which keeps the trailing view beside the title instead
    // of at the far edge.
    titleRow->addStretch(1);
  }
  row->addLayout(titleRow, 1);
  for (QWidget* action : options.headerActions) row->addWidget(action);
  if (options.showClose) {
    close_ = new KitIconButton(lucide::close, px(options.compactChrome ? 18 : 24), QStringLiteral("关闭"), box);
    close_->setObjectName(QStringLiteral("titled-modal-close"));
    close_->setAction([this] {
      // Pops without a value, so whoever waits on the route gets no result. Without a navigator
      // the click does nothing.
      if (Navigator* navigator = Navigator::of(this)) navigator->pop();
    });
    row->addWidget(close_);
  }
  header_->setChild(box);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(header_);
  if (options.dividers) {
    column->addWidget(new Divider(this));
    // Ends at 0, 1 or 2: the second divider is added only if there is a footer too.
    ++dividers_;
  }
  if (options.body) {
    auto* bodyBox = new QVBoxLayout;
    bodyBox->setContentsMargins(options.bodyPadding);
    bodyBox->addWidget(options.body);
    // With stretch 1, the body takes extra height before the footer does.
    column->addLayout(bodyBox, 1);
  }
  if (options.footer) {
    if (options.dividers) {
      column->addWidget(new Divider(this));
      ++dividers_;
    }
    auto* footerBox = new QVBoxLayout;
    footerBox->setContentsMargins(8, 8, 8, 8);
    footerBox->addWidget(options.footer);
    column->addLayout(footerBox);
  }
  // The column takes its minimum height.
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
}

void TitledModalBody::paintEvent(QPaintEvent*) {
  // In the dialog form nothing is painted here, so what lies behind shows through.
  if (!hasOwnSurface()) return;
  const AppThemeTokens tokens = appThemeTokensOf(this);
  const qreal r = tokens.radiusL;
  const QRectF area(rect());
  // Top corners rounded, bottom corners square.
  QPainterPath path;
  path.moveTo(area.left(), area.bottom());
  path.lineTo(area.left(), area.top() + r);
  // Qt measures arc angles counterclockwise from three o'clock, so 180 starts at the left and -90
  // sweeps clockwise to the top. With r = 16 in a widget at the origin, this corner runs from (0,
  // 16) to (16, 0).
  path.arcTo(QRectF(area.left(), area.top(), 2 * r, 2 * r), 180, -90);
  path.lineTo(area.right() - r, area.top());
  // Starts at the top and ends at the right edge, where the straight side continues down to the
  // square bottom corner.
  path.arcTo(QRectF(area.right() - 2 * r, area.top(), 2 * r, 2 * r), 90, -90);
  path.lineTo(area.right(), area.bottom());
  path.closeSubpath();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillPath(path, tokens.surface);
}

}  // namespace zota

#include "moc_titled_modal_body.cpp"
