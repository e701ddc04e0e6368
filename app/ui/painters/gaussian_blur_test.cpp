#include "app/ui/painters/gaussian_blur.h"

#include <QImage>
#include <gtest/gtest.h>

#include <cmath>

namespace zota {
namespace {

TEST(GaussianBlurTest, KeepsFlatAreasAndSpreadsAnEdgeSymmetrically) {
  QImage flat(40, 30, QImage::Format_ARGB32_Premultiplied);
  flat.fill(QColor(10, 120, 200));
  EXPECT_EQ(gaussianBlur(flat, 6), flat);

  // A white half and a black half: the blur is symmetric about the edge and keeps the far sides.
  QImage edge(120, 4, QImage::Format_ARGB32_Premultiplied);
  edge.fill(Qt::black);
  for (int y = 0; y < edge.height(); ++y) {
    for (int x = 60; x < 120; ++x) edge.setPixel(x, y, qRgb(255, 255, 255));
  }
  const QImage blurred = gaussianBlur(edge, 6);
  EXPECT_EQ(qRed(blurred.pixel(0, 1)), 0);
  EXPECT_EQ(qRed(blurred.pixel(119, 1)), 255);
  for (int d = 0; d < 18; ++d) {
    EXPECT_NEAR(qRed(blurred.pixel(59 - d, 2)) + qRed(blurred.pixel(60 + d, 2)), 255, 1) << d;
  }
  // sigma 6: the tail of the Gaussian beyond the edge, 0.5 and 5.5 pixels away (18 % and 47 % of white).
  EXPECT_NEAR(qRed(blurred.pixel(59, 0)), 119, 2);
  EXPECT_NEAR(qRed(blurred.pixel(54, 0)), 46, 2);
  EXPECT_EQ(gaussianBlur(edge, 0), edge);
  EXPECT_TRUE(gaussianBlur(QImage(), 6).isNull());
}

// The spread across of a blurred vertical line, as a standard deviation.
double spreadAcross(const QImage& image, int row) {
  double total = 0;
  double mean = 0;
  for (int x = 0; x < image.width(); ++x) {
    total += qAlpha(image.pixel(x, row));
    mean += qAlpha(image.pixel(x, row)) * x;
  }
  mean /= total;
  double variance = 0;
  for (int x = 0; x < image.width(); ++x) variance += qAlpha(image.pixel(x, row)) * (x - mean) * (x - mean);
  return std::sqrt(variance / total);
}

TEST(GaussianBlurTest, ALineSpreadsByItsSigmaAndStaysPut) {
  // The catalog backdrop's reduced sigma and the card's.
  for (qreal sigma : {2.0, 3.0, 4.5, 6.0}) {
    SCOPED_TRACE(sigma);
    QImage line(161, 9, QImage::Format_ARGB32_Premultiplied);
    line.fill(Qt::transparent);
    for (int y = 0; y < line.height(); ++y) line.setPixel(80, y, qRgba(255, 255, 255, 255));
    const QImage blurred = gaussianBlur(line, sigma);
    ASSERT_EQ(blurred.size(), line.size());
    // Within 5 %: the 8-bit result rounds the far tails to nothing, which narrows a wide blur a little.
    EXPECT_NEAR(spreadAcross(blurred, 4), sigma, 0.05 * sigma);
    EXPECT_GT(qAlpha(blurred.pixel(80, 4)), qAlpha(blurred.pixel(80 + int(2 * sigma), 4)));
    EXPECT_EQ(qAlpha(blurred.pixel(0, 4)), 0);
  }
}

}  // namespace
}  // namespace zota
