/*
 * Blurs an image by running the same row pass twice. kernelFor() turns sigma into fixed-point
 * weights, and blurRowsTransposed() applies them to the rows while swapping the axes. The second
 * call therefore works on the former columns and also turns the picture upright again. Two tightly
 * packed buffers trade places as source and target between the passes.
 */
#include "app/ui/painters/gaussian_blur.h"

#include <QtMath>

#include <algorithm>
#include <cmath>
#include <vector>

namespace zota {

namespace {

constexpr int kWeightBits = 16;

std::vector<quint32> kernelFor(qreal sigma) {
  // At least 1, so a tiny sigma still has a neighbour on each side; sigma 2 gives radius 6 and 13
  // weights.
  const int radius = std::max(1, int(std::ceil(3 * sigma)));
  std::vector<double> exact(2 * radius + 1);
  double sum = 0;
  for (int i = -radius; i <= radius; ++i) {
    exact[i + radius] = std::exp(-(double(i) * i) / (2 * sigma * sigma));
    sum += exact[i + radius];
  }
  std::vector<quint32> weights(exact.size());
  // Unsigned on purpose: if the rounded weights add up to more than 65536, the difference below
  // wraps around and still lowers the centre weight correctly.
  quint32 total = 0;
  for (size_t i = 0; i < exact.size(); ++i) {
    weights[i] = quint32(std::lround(exact[i] / sum * (1 << kWeightBits)));
    total += weights[i];
  }
  // Rounding leaves the sum a little off one; the centre takes the difference so flat areas stay flat.
  weights[radius] += (1u << kWeightBits) - total;
  return weights;
}

// Blurs each row of `in` (width × height, tightly packed) and writes it transposed into `out`
// (height × width), so the same routine does the vertical pass.
void blurRowsTransposed(const quint32* in, int width, int height, const std::vector<quint32>& weights, quint32* out) {
  // Needs a width of at least 1, since the first and last pixel of a row fill the padding.
  const int radius = int(weights.size() / 2);
  std::vector<quint32> padded(size_t(width) + 2 * radius);
  for (int y = 0; y < height; ++y) {
    const quint32* row = in + size_t(y) * width;
    std::fill(padded.begin(), padded.begin() + radius, row[0]);
    std::copy(row, row + width, padded.begin() + radius);
    std::fill(padded.begin() + radius + width, padded.end(), row[width - 1]);
    for (int x = 0; x < width; ++x) {
      // The padding shifts the row by radius, so window[radius] is the pixel at x itself.
      const quint32* window = padded.data() + x;
      const quint32 centre = window[radius];
      const quint32 wc = weights[radius];
      quint32 a = (centre >> 24) * wc, r = ((centre >> 16) & 0xff) * wc, g = ((centre >> 8) & 0xff) * wc,
              b = (centre & 0xff) * wc;
      // The kernel is symmetric: the two pixels at the same distance share one weight.
      for (int k = 0; k < radius; ++k) {
        const quint32 left = window[k];
        const quint32 right = window[2 * radius - k];
        const quint32 w = weights[k];
        a += ((left >> 24) + (right >> 24)) * w;
        r += (((left >> 16) & 0xff) + ((right >> 16) & 0xff)) * w;
        g += (((left >> 8) & 0xff) + ((right >> 8) & 0xff)) * w;
        b += ((left & 0xff) + (right & 0xff)) * w;
      }
      // Adding half before the shift rounds to nearest. The weights sum to 65536, so a channel
      // peaks at 255 × 65536 + 32768, which fits 32 bits and shifts down to 255 without spilling
      // into the next channel.
      constexpr quint32 half = 1u << (kWeightBits - 1);
      out[size_t(x) * height + y] = (((a + half) >> kWeightBits) << 24) | (((r + half) >> kWeightBits) << 16) |
                                    (((g + half) >> kWeightBits) << 8) | ((b + half) >> kWeightBits);
    }
  }
}

}  // namespace

QImage gaussianBlur(const QImage& source, qreal sigma) {
  // Premultiplied pixels keep the colour of transparent areas from bleeding into their
  // surroundings.
  QImage image = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  if (image.isNull() || sigma <= 0) return image;
  const int width = image.width();
  const int height = image.height();
  const std::vector<quint32> weights = kernelFor(sigma);
  std::vector<quint32> pixels(size_t(width) * height);
  for (int y = 0; y < height; ++y) {
    const auto* line = reinterpret_cast<const quint32*>(image.constScanLine(y));
    std::copy(line, line + width, pixels.begin() + size_t(y) * width);
  }
  std::vector<quint32> transposed(pixels.size());
  blurRowsTransposed(pixels.data(), width, height, weights, transposed.data());
  // Width and height change places because the rows are now the original columns.
  blurRowsTransposed(transposed.data(), height, width, weights, pixels.data());
  QImage result(width, height, QImage::Format_ARGB32_Premultiplied);
  // A new QImage starts at ratio 1, so the source's ratio is carried over to keep its logical
  // size.
  result.setDevicePixelRatio(image.devicePixelRatio());
  for (int y = 0; y < height; ++y) {
    auto* line = reinterpret_cast<quint32*>(result.scanLine(y));
    std::copy(pixels.begin() + size_t(y) * width, pixels.begin() + size_t(y + 1) * width, line);
  }
  return result;
}

}  // namespace zota
