/*
 * Lays out a leading slot, a title and the actions in one row of fixed height. The constructor
 * creates the back button hidden, and showEvent decides whether it appears, since that depends on
 * the route the bar is in. Title and back button share one foreground picker.
 */
#include "app/ui/kit/zota_app_bar.h"

#include "app/ui/theme/app_theme.h"
#include "app/ui/kit/kit_icon_button.h"
#include "app/ui/icons/lucide_icon_view.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/kit/tone_text.h"

#include <QHBoxLayout>
#include <QPainter>

namespace zota {

int ZotaAppBar::normalizedToolbarHeight(std::optional<int> requested) {
  // The limit is exclusive: 57 stays 57, but 56, smaller values and no request all give 44.
  return requested && *requested > 56 ? *requested : 44;
}

ZotaAppBar::ZotaAppBar(ZotaAppBarOptions options, QWidget* parent) : QWidget(parent), options_(std::move(options)) {
  setFixedHeight(normalizedToolbarHeight(options_.toolbarHeight));
  auto foreground = options_.foreground ? options_.foreground : tone::of(&AppThemeTokens::textPrimary);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 8, 0);
  row->setSpacing(0);
  auto* leading = new QWidget(this);
  // The slot keeps its width even when it's empty or the back button is hidden, so the title
  // starts at the same place.
  leading->setFixedWidth(options_.leadingWidth.value_or(48));
  auto* leadingLayout = new QHBoxLayout(leading);
  leadingLayout->setContentsMargins(0, 0, 0, 0);
  if (options_.leading) {
    leadingLayout->addWidget(options_.leading, 0, Qt::AlignCenter);
  } else if (options_.automaticallyImplyLeading) {
    back_ = new KitIconButton(lucide::back, 24, QStringLiteral("返回"), leading);
    back_->setObjectName(QStringLiteral("zota-app-bar-back"));
    back_->setColorPicker(foreground);
    back_->setAction([this] {
      if (Navigator* navigator = Navigator::of(this)) navigator->maybePop();
    });
    back_->hide();
    leadingLayout->addWidget(back_, 0, Qt::AlignCenter);
  }
  row->addWidget(leading);
  title_ = new ToneText(options_.title, 17, 500, foreground, this);
  title_->setElideMode(Qt::ElideRight);
  title_->setMaximumLines(1);
  row->addWidget(title_, 1);
  for (QWidget* action : options_.actions) {
    // Only kit icon buttons are brought to the bar's icon size; other actions go in as they are.
    if (auto* button = qobject_cast<KitIconButton*>(action)) button->setIconPixelSize(24);
    row->addWidget(action);
  }
}

void ZotaAppBar::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (back_) {
    Navigator* navigator = Navigator::of(this);
    Route* route = Route::of(this);
    // Worked out on every show. The button stays hidden without a navigator or a route, and on the
    // first route, where there is nothing to go back to.
    back_->setVisible(navigator && route && !route->isFirst());
  }
}

void ZotaAppBar::paintEvent(QPaintEvent*) {
  if (!options_.background) return;
  QPainter(this).fillRect(rect(), options_.background(appThemeTokensOf(this)));
}

}  // namespace zota

#include "moc_zota_app_bar.cpp"
