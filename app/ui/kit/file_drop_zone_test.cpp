#include "app/ui/kit/file_drop_zone.h"

#include "app/ui/navigation/navigator.h"
#include "app/ui/kit/tone_text.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

namespace zota {
namespace {

// Sends the desktop's drag events for local files straight to the zone.
struct Drag {
  explicit Drag(QStringList paths) {
    QList<QUrl> urls;
    for (const QString& path : paths) urls.append(QUrl::fromLocalFile(path));
    mime.setUrls(urls);
  }
  void enter(QWidget* target) {
    QDragEnterEvent event(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
  }
  void leave(QWidget* target) {
    QDragLeaveEvent event;
    QApplication::sendEvent(target, &event);
  }
  void drop(QWidget* target) {
    QDropEvent event(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
  }
  QMimeData mime;
};

struct Page {
  Page() {
    navigator.resize(700, 500);
    auto* page = new QWidget;
    zone = new FileDropZone(
        true, [this](const QList<DroppedFile>& files) { drops.append(files); }, [this] { ++taps; }, nullptr, page);
    zone->setGeometry(20, 20, 400, 200);
    route = navigator.pushPage(page, QStringLiteral("assignment"));
    navigator.show();
    QApplication::processEvents();
  }
  Navigator navigator;
  FileDropZone* zone;
  Route* route;
  QList<QList<DroppedFile>> drops;
  int taps = 0;
};

TEST(FileDropZoneTest, TakesDropsOnlyWhileItsPageIsTheCurrentRoute) {
  Page page;
  ASSERT_TRUE(page.zone->isDropEnabled());
  auto* cover = page.navigator.pushPage(new QWidget, QStringLiteral("other"));
  QApplication::processEvents();
  EXPECT_FALSE(page.zone->isDropEnabled());
  Drag drag({QStringLiteral("/tmp/report.pdf")});
  drag.enter(page.zone);
  EXPECT_FALSE(page.zone->isHighlighted());
  drag.drop(page.zone);
  EXPECT_TRUE(page.drops.isEmpty());

  page.navigator.pop();
  QApplication::processEvents();
  (void)cover;
  ASSERT_TRUE(page.zone->isDropEnabled());
  drag.enter(page.zone);
  EXPECT_TRUE(page.zone->isHighlighted());
  EXPECT_TRUE(page.zone->releaseText()->isVisibleTo(page.zone));
  EXPECT_FALSE(page.zone->idleText()->isVisibleTo(page.zone));
  drag.drop(page.zone);
  EXPECT_FALSE(page.zone->isHighlighted());
  ASSERT_EQ(page.drops.size(), 1);
  EXPECT_EQ(page.drops[0], (QList<DroppedFile>{{QStringLiteral("/tmp/report.pdf"), QStringLiteral("report.pdf")}}));
}

TEST(FileDropZoneTest, ALeavingDragRemovesTheHighlightAndSeveralFilesArriveInOneCall) {
  Page page;
  Drag one({QStringLiteral("/tmp/a.txt")});
  one.enter(page.zone);
  ASSERT_TRUE(page.zone->isHighlighted());
  one.leave(page.zone);
  EXPECT_FALSE(page.zone->isHighlighted());
  EXPECT_TRUE(page.drops.isEmpty());

  Drag three({QStringLiteral("/tmp/3.png"), QStringLiteral("/tmp/1.doc"), QStringLiteral("/tmp/2.zip")});
  three.enter(page.zone);
  three.drop(page.zone);
  ASSERT_EQ(page.drops.size(), 1);
  ASSERT_EQ(page.drops[0].size(), 3);
  EXPECT_EQ(page.drops[0][0].name, QStringLiteral("3.png"));
  EXPECT_EQ(page.drops[0][2].name, QStringLiteral("2.zip"));
}

TEST(FileDropZoneTest, ADisabledZoneNeitherHighlightsNorTakesTapsAndMutesItsTexts) {
  Page page;
  QTest::mouseClick(page.zone->zone(), Qt::LeftButton);
  EXPECT_EQ(page.taps, 1);
  const QColor accent = page.zone->idleText()->shownColor();

  page.zone->setZoneEnabled(false);
  EXPECT_FALSE(page.zone->acceptDrops());
  QTest::mouseClick(page.zone->zone(), Qt::LeftButton);
  EXPECT_EQ(page.taps, 1);
  Drag drag({QStringLiteral("/tmp/a.txt")});
  drag.enter(page.zone);
  EXPECT_FALSE(page.zone->isHighlighted());
  drag.drop(page.zone);
  EXPECT_TRUE(page.drops.isEmpty());
  EXPECT_NE(page.zone->idleText()->shownColor(), accent);
}

}  // namespace
}  // namespace zota
