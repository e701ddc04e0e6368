#include "runner/window_metrics.h"

#include <gtest/gtest.h>

namespace zota::runner {
namespace {

struct SizeCase {
  int dpi;
  QPoint origin;
  QSize size;
  QSize minimum;
};

TEST(WindowMetrics, MainWindowSizesAtEachDpi) {
  const SizeCase cases[] = {
      {96, {10, 10}, {1280, 800}, {720, 600}},
      // 687.5 and 916.6… are truncated, 825 must not fall to 824 through floating point.
      {110, {11, 11}, {1466, 916}, {825, 687}},
      {144, {15, 15}, {1920, 1200}, {1080, 900}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dpi);
    EXPECT_EQ(toPhysical(QPoint(10, 10), c.dpi), c.origin);
    EXPECT_EQ(toPhysical(QSize(1280, 800), c.dpi), c.size);
    EXPECT_EQ(minimumPhysicalSize(c.dpi), c.minimum);
  }
  EXPECT_DOUBLE_EQ(scaleForDpi(144), 1.5);
}

TEST(WindowMetrics, NegativeCoordinatesTruncateTowardsZero) {
  // A monitor left of the primary one has negative coordinates.
  EXPECT_EQ(toPhysical(-10, 110), -11);  // -11.46
  EXPECT_EQ(toPhysical(-1, 120), -1);    // -1.25
}

}  // namespace
}  // namespace zota::runner
