// A true Gaussian blur of an image, for the frosted glass of the profile card (Qt Widgets has no
// backdrop filter: the card grabs the pixels behind it and blurs them).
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
