// The hand-drawn painters and the two render controls: repaint rules and the geometry they promise.
#include "app/ui/painters/brand_tag_tail_painter.h"
#include "app/ui/painters/gradient_border_painter.h"
#include "app/ui/kit/overflow_row.h"
#include "app/ui/navigation/post_frame.h"
#include "app/ui/painters/rank_badge_painter.h"
#include "app/ui/painters/ruled_background.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zota {
namespace {

QImage paintBorder(qreal rotation, QSize size) {
  QImage image(size, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  GradientBorderPainter(rotation).paint(painter, size);
  return image;
}

int colorDistance(QColor a, QColor b) {
  return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

TEST(GradientBorderPainterTest, RepaintsForANewValueAndAlwaysForNaN) {
  EXPECT_FALSE(GradientBorderPainter(0.25).shouldRepaint(GradientBorderPainter(0.25)));
  EXPECT_TRUE(GradientBorderPainter(0.5).shouldRepaint(GradientBorderPainter(0.25)));
  const qreal nan = std::numeric_limits<qreal>::quiet_NaN();
  EXPECT_TRUE(GradientBorderPainter(nan).shouldRepaint(GradientBorderPainter(nan)));
}

TEST(GradientBorderPainterTest, StrokeHugsTheEdgeAndHalfATurnMirrorsTheColours) {
  const QSize size(120, 120);
  const QImage still = paintBorder(0, size);
  const QImage turned = paintBorder(0.5, size);
  // The 3 px stroke lies on the edge; the inside stays empty.
  EXPECT_GT(qAlpha(still.pixel(1, 60)), 200);
  EXPECT_EQ(qAlpha(still.pixel(6, 60)), 0);
  EXPECT_EQ(qAlpha(still.pixel(60, 60)), 0);
  // Half a turn about the centre carries each point's colour to the opposite point.
  const QPoint points[] = {{1, 60}, {60, 1}, {1, 20}, {100, 1}, {118, 90}};
  for (QPoint point : points) {
    const QPoint opposite(size.width() - 1 - point.x(), size.height() - 1 - point.y());
    EXPECT_LT(colorDistance(still.pixelColor(point), turned.pixelColor(opposite)), 40)
        << point.x() << "," << point.y();
  }
  // At rotation 0 the sweep starts at three o'clock in the first colour and runs clockwise: a quarter
  // turn on (six o'clock) it is already on its way to the second colour.
  EXPECT_LT(colorDistance(still.pixelColor(118, 61), QColor(0x23, 0x78, 0xFF)), 40);
  EXPECT_GT(colorDistance(still.pixelColor(60, 118), QColor(0x23, 0x78, 0xFF)), 40);
}

TEST(BrandTagTailPainterTest, TailHangsBelowTheLowerLeftCorner) {
  EXPECT_FALSE(BrandTagTailPainter(Qt::red).shouldRepaint(BrandTagTailPainter(Qt::red)));
  EXPECT_TRUE(BrandTagTailPainter(Qt::blue).shouldRepaint(BrandTagTailPainter(Qt::red)));
  const QRectF bounds = BrandTagTailPainter::tailPath(QSizeF(40, 20)).boundingRect();
  EXPECT_DOUBLE_EQ(bounds.left(), 0);
  EXPECT_DOUBLE_EQ(bounds.right(), 2.3);
  EXPECT_DOUBLE_EQ(bounds.top(), 17);
  EXPECT_DOUBLE_EQ(bounds.bottom(), 22.3);
}

TEST(RankBadgePainterTest, RepaintsWhenAnyFieldChangesAndStaysInsideItsHeight) {
  const RankBadgePainter base("hot", Qt::red, "Noto Sans CJK SC");
  EXPECT_FALSE(base.shouldRepaint(RankBadgePainter("hot", Qt::red, "Noto Sans CJK SC")));
  EXPECT_TRUE(base.shouldRepaint(RankBadgePainter("new", Qt::red, "Noto Sans CJK SC")));
  EXPECT_TRUE(base.shouldRepaint(RankBadgePainter("hot", Qt::blue, "Noto Sans CJK SC")));
  EXPECT_TRUE(base.shouldRepaint(RankBadgePainter("hot", Qt::red, "Sans")));
  // A 72 × 24 size: the 24-unit grid sits in the middle third; the sprays reach 2 units beyond it.
  QImage image(72, 24, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  base.paint(painter, image.size());
  painter.end();
  int left = image.width(), right = -1;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (qAlpha(image.pixel(x, y)) > 0) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
    }
  }
  EXPECT_GE(left, 24 - 5);
  EXPECT_LE(right, 48 + 5);
  EXPECT_LT(left, 24);  // the leaves lie outside the grid
}

QWidget* fixedBox(QWidget* parent, int width, int height) {
  auto* box = new QWidget(parent);
  box->setFixedSize(width, height);
  return box;
}

TEST(OverflowRowTest, PlacesWhatFitsBeforeTheTrailingControlAndReportsOverflowAfterTheFrame) {
  OverflowRow row;
  row.setGap(10);
  row.setLastChildTrailing(true);
  QWidget* a = fixedBox(nullptr, 100, 20);
  QWidget* b = fixedBox(nullptr, 100, 40);
  QWidget* c = fixedBox(nullptr, 100, 30);
  QWidget* trailing = fixedBox(nullptr, 50, 24);
  for (QWidget* child : {a, b, c, trailing}) row.addChild(child);
  QSignalSpy spy(&row, &OverflowRow::overflowChanged);

  row.resize(400, 60);
  row.show();
  EXPECT_FALSE(row.isOverflowing());  // 320 of 400
  EXPECT_EQ(a->geometry(), QRect(0, 10, 100, 20));
  EXPECT_EQ(b->geometry(), QRect(110, 0, 100, 40));
  EXPECT_EQ(trailing->geometry(), QRect(350, 8, 50, 24));

  row.resize(300, 60);
  EXPECT_TRUE(row.isOverflowing());
  EXPECT_TRUE(spy.isEmpty());  // not before the frame ends
  // Only a and b fit into 300 - 50 - 10.
  EXPECT_FALSE(a->isHidden());
  EXPECT_FALSE(b->isHidden());
  EXPECT_TRUE(c->isHidden());
  EXPECT_TRUE(row.isCutOff(c));
  flushPostFrameCallbacks();
  ASSERT_EQ(spy.size(), 1);
  EXPECT_TRUE(spy[0][0].toBool());

  // Back and forth within one frame: no report, the state at the end is what was reported last.
  row.resize(400, 60);
  row.resize(300, 60);
  flushPostFrameCallbacks();
  EXPECT_EQ(spy.size(), 1);

  row.resize(400, 60);
  EXPECT_FALSE(c->isHidden());
  flushPostFrameCallbacks();
  ASSERT_EQ(spy.size(), 2);
  EXPECT_FALSE(spy[1][0].toBool());
}

TEST(OverflowRowTest, CallerHiddenChildrenDoNotCountAndWrappingFlowsOntoLines) {
  OverflowRow row;
  row.setGap(10);
  QWidget* a = fixedBox(nullptr, 100, 20);
  QWidget* b = fixedBox(nullptr, 100, 20);
  QWidget* c = fixedBox(nullptr, 100, 20);
  for (QWidget* child : {a, b, c}) row.addChild(child);
  c->hide();
  row.resize(250, 40);
  row.show();
  EXPECT_FALSE(row.isOverflowing());  // 210 of 250 without c
  EXPECT_TRUE(c->isHidden());
  EXPECT_FALSE(row.isCutOff(c));

  c->show();
  row.setWrapAllowed(true);
  row.resize(250, 80);
  EXPECT_TRUE(row.isOverflowing());
  EXPECT_FALSE(c->isHidden());
  EXPECT_EQ(c->geometry(), QRect(0, 30, 100, 20));
  EXPECT_EQ(row.heightForWidth(250), 50);
}

TEST(RuledBackgroundTest, BandStartsBelowTheTopOffsetAndLinesScrollWithTheContent) {
  RuledBackground ruled;
  // A scroll area scrolls by pixels (a plain text edit would scroll by lines).
  auto* editor = new QScrollArea;
  auto* page = new QWidget;
  page->setFixedSize(280, 2000);
  editor->setWidget(page);
  ruled.setChild(editor);
  ruled.setTopOffset(40);
  ruled.setLineSpacing(24);
  ruled.resize(300, 200);
  ruled.show();
  QApplication::processEvents();
  ASSERT_EQ(ruled.followedScrollBar(), editor->verticalScrollBar());
  EXPECT_EQ(editor->geometry(), ruled.rect());

  EXPECT_EQ(ruled.bandRect(), QRectF(0, 40, 300, 160));
  EXPECT_EQ(ruled.ruledLines(), (QList<qreal>{48, 72, 96, 120, 144, 168, 192}));

  editor->verticalScrollBar()->setValue(30);
  const int scroll = editor->verticalScrollBar()->value();
  ASSERT_GT(scroll, 0);
  const QRectF band = ruled.bandRect();
  EXPECT_EQ(band.top(), std::max(0, 40 - scroll));
  EXPECT_EQ(band.bottom(), 200);
  for (qreal y : ruled.ruledLines()) {
    EXPECT_GE(y, band.top());
    EXPECT_EQ(std::fmod(y + scroll, 24.0), 0.0);
  }

  ruled.setLinePositions(QList<qreal>{10, 50, 500});
  editor->verticalScrollBar()->setValue(0);
  EXPECT_EQ(ruled.ruledLines(), (QList<qreal>{50}));
}

}  // namespace
}  // namespace zota
