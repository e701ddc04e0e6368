#include "app/ui/kit/page_header_layout.h"

#include <QApplication>
#include <gtest/gtest.h>

namespace zota {
namespace {

TEST(PageHeaderLayoutTest, PlacesTheBodyTheOverlapAboveTheHeadersLowerEdge) {
  struct Case {
    const char* name;
    QSize size;
    int header;
    qreal overlap;
    PageHeaderGeometry expected;
  };
  const Case cases[] = {
      {"floating header", {400, 600}, 100, 24, {QRect(0, 0, 400, 100), QRect(0, 76, 400, 524)}},
      {"wide layout without overlap", {400, 600}, 100, 0, {QRect(0, 0, 400, 100), QRect(0, 100, 400, 500)}},
      {"header lower than the overlap", {400, 600}, 10, 24, {QRect(0, 0, 400, 10), QRect(0, 0, 400, 600)}},
      {"header minus overlap reaches the bottom", {400, 600}, 700, 24, {QRect(0, 0, 400, 600), QRect(0, 576, 400, 24)}},
      {"header exactly overlap plus height", {400, 600}, 624, 24, {QRect(0, 0, 400, 600), QRect(0, 576, 400, 24)}},
      {"negative overlap pushes the body down", {400, 600}, 590, -24, {QRect(0, 0, 400, 590), QRect(0, 600, 400, 0)}},
      {"empty layout", {0, 0}, 100, 24, {QRect(0, 0, 0, 0), QRect(0, 0, 0, 0)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pageHeaderGeometry(c.size, c.header, c.overlap), c.expected);
  }
}

TEST(PageHeaderLayoutTest, LaysItsChildrenOutAndAgainOnlyForANewOverlap) {
  auto* header = new QWidget;
  header->setFixedHeight(100);
  auto* body = new QWidget;
  PageHeaderLayout layout(header, body, 24);
  layout.resize(400, 600);
  layout.show();
  QApplication::processEvents();
  QWidget* headerBox = layout.findChild<QWidget*>("header");
  QWidget* bodyBox = layout.findChild<QWidget*>("body");
  ASSERT_TRUE(headerBox && bodyBox);
  EXPECT_EQ(headerBox->geometry(), QRect(0, 0, 400, 100));
  EXPECT_EQ(bodyBox->geometry(), QRect(0, 76, 400, 524));
  EXPECT_EQ(header->parentWidget(), headerBox);
  // The header is painted over the body.
  EXPECT_EQ(layout.childAt(200, 90), header);

  const int passes = layout.layoutPasses();
  layout.setOverlap(24);
  EXPECT_EQ(layout.layoutPasses(), passes);
  layout.setOverlap(0);
  EXPECT_EQ(bodyBox->geometry(), QRect(0, 100, 400, 500));

  // A header that grows moves the body with it.
  header->setFixedHeight(150);
  QApplication::processEvents();
  QApplication::processEvents();
  EXPECT_EQ(bodyBox->geometry(), QRect(0, 150, 400, 450));
}

}  // namespace
}  // namespace zota
