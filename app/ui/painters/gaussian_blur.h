// A true Gaussian blur of an image: the profile card's frosted glass (Qt Widgets has no backdrop filter:
// the card grabs the pixels behind it and blurs them) and the catalog entry page's blurred cover.
//
// Separable: one horizontal pass and one vertical pass with a kernel of radius ceil(3 sigma), weights in
// 16-bit fixed point summing exactly to one, edges clamped (the pixels beyond the border repeat it), so a
// flat image stays flat. Works on premultiplied ARGB; sigma is in device pixels. A sigma of 0 or less, or
// an empty image, gives the image unchanged (converted). Thread-safe: pure function of its input.
#pragma once

#include <QImage>

namespace zota {

QImage gaussianBlur(const QImage& source, qreal sigma);

}  // namespace zota
