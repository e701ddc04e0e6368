#include "app/ui/kit/expandable_tile.h"

#include "app/ui/text/mail_date_format.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMouseEvent>
#include <gtest/gtest.h>

#include <memory>

namespace zota {
namespace {

std::unique_ptr<ExpandableTile> tile(PageStorage* storage, const QString& key) {
  auto made = std::make_unique<ExpandableTile>(new QLabel("header"), new QLabel("content"));
  if (storage) made->setStorage(storage, key);
  made->show();
  return made;
}

TEST(ExpandableTileTest, AClickOnTheHeaderTogglesAndTheStorageKeepsTheStateForTheNextTileOfTheKey) {
  PageStorage storage;
  auto first = tile(&storage, "qvs-record-1");
  EXPECT_FALSE(first->isExpanded());
  EXPECT_FALSE(first->content()->isVisible());
  QWidget* header = first->findChildren<QWidget*>().value(0);
  ASSERT_TRUE(header);
  const QPointF inside(4, 4);
  QMouseEvent release(QEvent::MouseButtonRelease, inside, header->mapToGlobal(inside), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QCoreApplication::sendEvent(header, &release);
  EXPECT_TRUE(first->isExpanded());
  EXPECT_TRUE(first->content()->isVisible());

  first.reset();
  EXPECT_TRUE(tile(&storage, "qvs-record-1")->isExpanded());
  EXPECT_FALSE(tile(&storage, "qvs-record-2")->isExpanded());
  EXPECT_FALSE(tile(nullptr, QString())->isExpanded());
}

TEST(MailDateFormatTest, EnglishAndChinesePatterns) {
  const CampusTime time = toCampusTime(parseIsoInstant(u"2025-10-09T11:05:00Z"));
  EXPECT_EQ(mailDateFormat(AppText(AppLocale{"en", {}, {}})).format(time), "Oct 9, 2025, 19:05");
  EXPECT_EQ(mailDateFormat(AppText::chinese()).format(time), "2025年10月9日 19:05");
  EXPECT_EQ(mailDateFormat(AppText(AppLocale{"zh", "Hant", "TW"})).pattern, "yyyy年M月d日 HH:mm");
}

}  // namespace
}  // namespace zota
