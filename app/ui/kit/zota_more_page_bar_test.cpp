#include "app/ui/kit/zota_more_page_bar.h"

#include "app/ui/kit/tone_text.h"
#include "app/ui/kit/zota_app_bar.h"
#include "app/ui/theme/app_theme.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace zota {
namespace {

// The entries as (value, label, enabled).
QStringList describe(const QList<ZotaMenuEntry>& entries) {
  QStringList lines;
  for (const ZotaMenuEntry& entry : entries) {
    const auto* item = std::get_if<MenuActionItemSpec>(&entry);
    if (!item) {
      lines << "other";
      continue;
    }
    lines << item->value.toString() + "|" + item->label + "|" + (item->enabled ? "on" : "off");
  }
  return lines;
}

TEST(ZotaMorePageBarTest, TheMenuHoldsTheHeaderAndTheGivenCallbacksOnly) {
  int shares = 0;
  int reloads = 0;
  const struct {
    bool share;
    bool reload;
    QStringList expected;  // empty: no menu
  } cases[] = {
      {false, false, {}},
      {false, true, {QStringLiteral("|校历|off"), QStringLiteral("reload|刷新|on")}},
      {true, false, {QStringLiteral("|校历|off"), QStringLiteral("share|保存或分享|on")}},
      {true, true, {QStringLiteral("|校历|off"), QStringLiteral("share|保存或分享|on"), QStringLiteral("reload|刷新|on")}},
  };
  for (const auto& c : cases) {
    ZotaMorePageBarOptions options;
    options.title = QStringLiteral("校历");
    if (c.share) options.onSaveOrShare = [&] { ++shares; };
    if (c.reload) options.onReload = [&] { ++reloads; };
    ZotaMorePageBar bar(options);
    if (c.expected.isEmpty()) {
      EXPECT_EQ(bar.moreButton(), nullptr);
      continue;
    }
    ASSERT_NE(bar.moreButton(), nullptr);
    EXPECT_EQ(bar.moreButton()->toolTip(), QStringLiteral("更多"));
    EXPECT_EQ(bar.moreButton()->iconSize(), QSize(24, 24));
    // What the menu shows after the button's own rewriting.
    EXPECT_EQ(describe(bar.moreButton()->entries()), c.expected);
    emit bar.moreButton()->selected(QStringLiteral("share"));
    emit bar.moreButton()->selected(QStringLiteral("reload"));
    emit bar.moreButton()->selected(QVariant());
  }
  EXPECT_EQ(shares, 2);
  EXPECT_EQ(reloads, 2);
}

TEST(ZotaMorePageBarTest, BarMeasuresAndExtraActionsComeBeforeTheMenu) {
  auto* extra = new QLabel(QStringLiteral("x"));
  ZotaMorePageBarOptions options;
  options.title = QStringLiteral("一个很长很长的页面标题");
  options.onReload = [] {};
  options.actions = {extra};
  ZotaMorePageBar bar(options);
  EXPECT_EQ(bar.height(), 44);
  EXPECT_EQ(bar.appBar()->titleText()->maximumLines(), 2);
  EXPECT_EQ(extra->parentWidget(), bar.moreButton()->parentWidget());
  bar.resize(400, 44);
  bar.show();
  QApplication::processEvents();
  EXPECT_LT(extra->geometry().x(), bar.moreButton()->geometry().x());
}

TEST(ZotaPagePaddingTest, SidesFollowTheWidth) {
  EXPECT_EQ(ZotaPagePadding::sidePaddingFor(699), 16);
  EXPECT_EQ(ZotaPagePadding::sidePaddingFor(700), 24);
  EXPECT_EQ(ZotaPagePadding::sidePaddingFor(320), 16);
  EXPECT_EQ(ZotaPagePadding::sidePaddingFor(-1), 24);
  auto* child = new QWidget;
  ZotaPagePadding padding(child, 8, 20);
  for (const auto& [width, side] : {std::pair{699, 16}, std::pair{700, 24}, std::pair{1280, 24}, std::pair{600, 16}}) {
    padding.resize(width, 300);
    padding.show();
    QApplication::processEvents();
    EXPECT_EQ(padding.layout()->contentsMargins(), QMargins(side, 8, side, 20)) << width;
    EXPECT_EQ(child->geometry().left(), side) << width;
  }
}

TEST(ZotaMorePageBarTest, Screenshots) {
  const QString shots = QDir(qEnvironmentVariable("ZOTA_BUILD_DIR", QDir::currentPath())).filePath("screenshots");
  QDir().mkpath(shots);
  for (const bool dark : {false, true}) {
    for (const int width : {600, 1280}) {
      applyApplicationTheme(dark ? darkThemeData() : lightThemeData());
      QWidget page;
      page.setAutoFillBackground(true);
      auto* column = new QVBoxLayout(&page);
      column->setContentsMargins(0, 0, 0, 0);
      ZotaMorePageBarOptions options;
      options.title = QStringLiteral("2025-2026 学年校历（本科生与研究生通用版）");
      options.onSaveOrShare = [] {};
      options.onReload = [] {};
      auto* bar = new ZotaMorePageBar(options);
      column->addWidget(bar);
      auto* body = new QLabel(QStringLiteral("页面内容"));
      column->addWidget(new ZotaPagePadding(body, 16, 16), 1);
      page.resize(width, 320);
      page.show();
      QApplication::processEvents();
      // The menu blocks while open: picture the page with it from inside, then close it.
      QImage shot;
      QTimer::singleShot(50, [&] {
        QMenu* menu = bar->moreButton()->shownMenu();
        if (menu) {
          QImage picture = page.grab().toImage();
          QPainter painter(&picture);
          // Where the menu opens beside a window of this size: the offscreen screen is narrower than the
          // 1280 px page, and Qt would push the menu inside the screen instead.
          const QPoint at = page.mapFromGlobal(bar->moreButton()->menuPosition(menu->width()));
          EXPECT_EQ(at.x() + menu->width(), bar->moreButton()->mapTo(&page, QPoint(bar->moreButton()->width(), 0)).x());
          EXPECT_EQ(at.y(), bar->moreButton()->mapTo(&page, QPoint(0, bar->moreButton()->height())).y());
          painter.drawImage(at, menu->grab().toImage());
          painter.end();
          shot = picture;
          menu->close();
        }
      });
      bar->moreButton()->openMenu();
      ASSERT_FALSE(shot.isNull());
      const QString name = QStringLiteral("more-page-bar-%1-%2.png").arg(width).arg(dark ? "dark" : "light");
      EXPECT_TRUE(shot.save(QDir(shots).filePath(name)));
    }
  }
  applyApplicationTheme(lightThemeData());
}

}  // namespace
}  // namespace zota
