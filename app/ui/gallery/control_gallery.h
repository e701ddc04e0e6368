// The control kit's gallery: one page that shows every shared control in the theme given, laid out for
// the width given (two columns from 1100 px up). Test-only: the screenshot test renders it, and the
// zota_ui_gallery program shows it in a window for a look by hand.
#pragma once

#include "app/ui/theme/app_theme_tokens.h"

#include <QWidget>

#include <memory>

namespace zota {

std::unique_ptr<QWidget> buildControlGallery(AppBrightness brightness, int width);

}  // namespace zota
