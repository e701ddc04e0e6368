/*
 * Checks the catalog's small display widgets through their accessors, sizes and geometry rather
 * than by comparing pixels. Tags, tag wraps, chips, icon rows and facts are built from records
 * made in memory, while the picture tests load theirs over a loopback HTTPS server owned by their
 * fixture. Work that ends later has to be driven by the test: settle() runs the event loop and the
 * post-frame callbacks of a tag wrap, and waitUntil polls a widget until its photo has arrived or
 * failed. The expected numbers follow from the sizes given in each test, so changing a tag size, a
 * spacing or a style measure means working them out again.
 */
#include "app/campus/catalog/screens/catalog_display_pieces.h"

#include "app/campus/catalog/screens/catalog_screens_test_support.h"
#include "app/campus/catalog/screens/expandable_tag_wrap.h"
#include "app/campus/catalog/screens/landmark_photo_image.h"
#include "app/campus/catalog/screens/landmark_tag_chips.h"
#include "app/campus/catalog/screens/life_style_tag.h"
#include "app/ui/kit/kit_icon_button.h"
#include "app/ui/navigation/post_frame.h"
#include "app/ui/text/app_text.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>

#include <functional>
#include <memory>
#include <gtest/gtest.h>

namespace zota {
namespace {

using testing::landmarkFor;
using testing::waitUntil;
using testing::zhTexts;

// The id and the template name are the same string, so a TagSlot below can name a style by its
// template. Accent and background differ in green and blue, which lets the blend in the flame test
// show up there.
LandmarkStyle styleOf(const QString& templateName) {
  LandmarkStyle style;
  style.id = templateName;
  style.templateName = templateName;
  style.accent = QColor(0xFF, 0x7A, 0x45);
  style.background = QColor(0xFF, 0xF1, 0xE6);
  return style;
}

TEST(LifeStyleTag, EachTemplateHasItsMeasuresTimesTheScale) {
  const struct {
    QString templateName;
    qreal radius, paddingX, paddingY;
    bool border, semibold, rank;
  } cases[] = {
      {"plain", 1.7, 5, 0.8, true, false, false},
      {"brand", 4, 4.3, 1.5, false, true, false},
      {"flame", 4, 5, 2, true, false, false},
      {"rank", 2.3, 0, 0, false, false, true},
      {"sparkle", 1.7, 5, 0.8, true, false, false},  // unknown: plain
  };
  // The last case has a template name without measures of its own and must get those of "plain",
  // yet the object name checked below still carries the name as given.
  for (const auto& item : cases) {
    const LifeStyleTagMetrics metrics = lifeStyleTagMetrics(item.templateName);
    EXPECT_DOUBLE_EQ(metrics.radius, item.radius) << item.templateName.toStdString();
    EXPECT_DOUBLE_EQ(metrics.paddingX, item.paddingX) << item.templateName.toStdString();
    EXPECT_DOUBLE_EQ(metrics.paddingY, item.paddingY) << item.templateName.toStdString();
    EXPECT_EQ(metrics.border, item.border);
    EXPECT_EQ(metrics.semibold, item.semibold);
    EXPECT_EQ(metrics.rankExtras, item.rank);
    for (const qreal scale : {0.75, 1.0, 1.1}) {
      const LifeStyleTag tag(QStringLiteral("人气榜"), styleOf(item.templateName), scale, true);
      EXPECT_EQ(tag.objectName(), QStringLiteral("life-style-") + item.templateName);
      // An empty text takes the glyph widths, which depend on the installed font, out of the sum.
      // What is left can be worked out exactly: 2 × 5 = 10 for "plain" and 25.3 + 4 + 6 + 15 + 5 =
      // 55.3 for "rank", so 7.5 and 41.475 at scale 0.75.
      const LifeStyleTag bare(QString(), styleOf(item.templateName), scale, true);
      // Without text the box is the padding and, for "rank", the badge, chevron and their gaps.
      const qreal extras = item.rank ? (25.3 + 4 + 6 + 15 + 5) : 2 * item.paddingX;
      EXPECT_NEAR(bare.naturalBoxSize().width(), extras * scale, 1e-9) << item.templateName.toStdString() << scale;
      // Only a lower bound, as a font may need a taller line. For "plain" at scale 1 it is 12 ×
      // 1.18 + 2 × 0.8 = 15.76; "rank" has no padding and is held open by 17.3 instead. The 1e-9
      // absorbs floating-point error.
      EXPECT_GE(bare.naturalBoxSize().height(), (item.rank ? 17.3 : 12 * 1.18 + 2 * item.paddingY) * scale - 1e-9);
      EXPECT_GT(tag.naturalBoxSize().width(), bare.naturalBoxSize().width());
    }
  }
}

TEST(LifeStyleTag, FlameLaysItsAccentOverTheBackgroundAndBrandLeavesRoomForItsTail) {
  const LifeStyleTag flame(QStringLiteral("新评价"), styleOf("flame"), 1, true);
  const QColor fill = flame.boxFill();
  // 12 % of #FF7A45 over #FFF1E6.
  EXPECT_EQ(fill.red(), 255);
  // Green is 241 × 0.88 + 122 × 0.12 = 226.72, so 227, and blue is 230 × 0.88 + 69 × 0.12 =
  // 210.68, so 211. One step either way is allowed for rounding in the blend. Red is 255 in both
  // colours, so no mix can change it.
  EXPECT_NEAR(fill.green(), int(0xF1 * 0.88 + 0x7A * 0.12 + 0.5), 1);
  EXPECT_NEAR(fill.blue(), int(0xE6 * 0.88 + 0x45 * 0.12 + 0.5), 1);
  const LifeStyleTag brand(QStringLiteral("官方"), styleOf("brand"), 1, true);
  // The tail hangs below the box, so the size hint has to be at least 2.3 taller than the box
  // itself; a layout that gave only the box height would cut the tail off.
  EXPECT_GE(brand.sizeHint().height(), brand.naturalBoxSize().height() + 2.3);
  // The counterpart to flame: a plain tag fills its box with the style's background and mixes no
  // accent into it.
  EXPECT_EQ(LifeStyleTag(QStringLiteral("官方"), styleOf("plain"), 1, true).boxFill(), styleOf("plain").background);
}

TEST(LifeStyleTag, ASingleLineTagShortOfRoomIsElidedAndAWrappingOneGrows) {
  const QString text = QStringLiteral("营业到深夜，周末也开门");
  LifeStyleTag single(text, styleOf("plain"), 1, true);
  // Half of the hinted width cannot hold the whole text in any font, so the ellipsis does not
  // depend on real glyph widths.
  single.resize(single.sizeHint().width() / 2, single.sizeHint().height());
  EXPECT_TRUE(single.shownText().endsWith(QStringLiteral("…")));
  LifeStyleTag wrapping(text, styleOf("plain"), 1, false);
  EXPECT_TRUE(wrapping.hasHeightForWidth());
  // Compares two heights of the same tag instead of fixed numbers: at a third of its natural width
  // the text needs more lines than at the full width, whatever the font.
  EXPECT_GT(wrapping.heightForWidth(wrapping.sizeHint().width() / 3), wrapping.heightForWidth(wrapping.sizeHint().width()));
}

// The tags are made without a parent; the ExpandableTagWrap they are handed to becomes their
// parent and deletes them. A bare QWidget has no valid size hint, so the fixed size is what the
// wrap measures.
QList<QWidget*> fixedTags(const QList<QSize>& sizes) {
  QList<QWidget*> tags;
  for (const QSize& size : sizes) {
    auto* tag = new QWidget;
    tag->setFixedSize(size);
    tags << tag;
  }
  return tags;
}

class ExpandableTagWrapTest : public ::testing::Test {
 protected:
  // Three tags 40, 50 and 30 wide with 4 between them: exactly 128.
  static QList<QWidget*> threeTags() { return fixedTags({{40, 20}, {50, 24}, {30, 18}}); }
  // isHidden() tells whether the tag itself was hidden. isVisible() would also depend on the wrap
  // and its window being on screen.
  static int shownCount(const ExpandableTagWrap& wrap) {
    int shown = 0;
    for (QWidget* tag : wrap.tags()) shown += tag->isHidden() ? 0 : 1;
    return shown;
  }
  // The order matters. The resize lays out the tags and may queue an overflow update, the flush
  // runs that update, which creates or removes the toggle button, and the second processEvents
  // delivers the layout events this causes. Reading toggleButton() without the flush would see the
  // state before the resize.
  static void settle(ExpandableTagWrap& wrap, int width) {
    wrap.resize(width, wrap.heightForWidth(width));
    QApplication::processEvents();
    flushPostFrameCallbacks();
    QApplication::processEvents();
  }
};

// Guards the strict comparison in the overflow check: 40 + 4 + 50 + 4 + 30 = 128 fits in 128 and
// not in 127.
TEST_F(ExpandableTagWrapTest, TagsThatFillTheWidthExactlyDoNotOverflowAndOneMorePixelDoes) {
  ExpandableTagWrap wrap(threeTags(), true, 4);
  wrap.show();
  settle(wrap, 128);
  EXPECT_FALSE(wrap.isOverflowing());
  EXPECT_EQ(shownCount(wrap), 3);
  EXPECT_EQ(wrap.toggleButton(), nullptr);
  EXPECT_EQ(wrap.height(), 24);  // the tallest tag, no toggle box
  EXPECT_TRUE(wrap.toggleBox()->isHidden());

  // The toggle takes 44 + 4, which leaves 127 - 48 = 79. The first tag ends at 40 and the second
  // would end at 94, so it is cut. The third would end at 74 in its place, but a tag after a cut
  // one stays out too.
  settle(wrap, 127);
  EXPECT_TRUE(wrap.isOverflowing());
  ASSERT_NE(wrap.toggleButton(), nullptr);
  EXPECT_EQ(wrap.toggleButton()->tooltipSource(), QStringLiteral("展开标签"));
  // The 44 px toggle and its spacing leave room for the first tag only.
  EXPECT_EQ(shownCount(wrap), 1);
  EXPECT_EQ(wrap.toggleBox()->geometry().left(), 127 - 44);
  // The toggle box is now the tallest child on the line, so the height goes from 24 to 44.
  EXPECT_EQ(wrap.height(), 44);
}

TEST_F(ExpandableTagWrapTest, ExpandingWrapsEveryTagAndTheToggleOverLines) {
  ExpandableTagWrap wrap(threeTags(), true, 4);
  wrap.show();
  settle(wrap, 100);
  ASSERT_NE(wrap.toggleButton(), nullptr);
  // The click runs the button's own action, so this covers the way from the button to
  // setExpanded() as well. The button is asked for again after each click, because every change of
  // state makes a new one.
  wrap.toggleButton()->click();
  settle(wrap, 100);
  EXPECT_TRUE(wrap.isExpanded());
  EXPECT_EQ(shownCount(wrap), 3);
  EXPECT_EQ(wrap.toggleButton()->tooltipSource(), QStringLiteral("收起标签"));
  // 40 + 4 + 50 on the first line; 30 and the toggle on the second.
  EXPECT_EQ(wrap.tags()[2]->geometry().left(), 0);
  // The second line starts at 24 + 4 = 28, and the 18 high tag is centred in its 44, so its top is
  // 41. The test asks only that it has left the first line.
  EXPECT_GT(wrap.tags()[2]->geometry().top(), 0);
  EXPECT_EQ(wrap.heightForWidth(100), 24 + 4 + 44);
  wrap.toggleButton()->click();
  settle(wrap, 100);
  EXPECT_EQ(shownCount(wrap), 1);
}

TEST_F(ExpandableTagWrapTest, ANonCollapsibleWrapNeverWrapsAndHasNoToggle) {
  // Without a toggle nothing is reserved, so at 127 the second tag still fits, ending at 94; the
  // collapsible wrap above shows one tag at the same width.
  ExpandableTagWrap wrap(threeTags(), false, 4);
  wrap.show();
  settle(wrap, 127);
  EXPECT_EQ(wrap.toggleBox(), nullptr);
  EXPECT_EQ(shownCount(wrap), 2);  // 40 + 4 + 50 fit; the 30 does not
  EXPECT_EQ(wrap.height(), 24);
  settle(wrap, 60);
  EXPECT_EQ(shownCount(wrap), 1);
}

// The catalog behind the chip tests. "brand" is barred from detail pages, and "official" has no
// English text. The ids "unknown" and "no-such-style" used below are left out on purpose, one as a
// tag and one as a style.
CampusCatalog tagCatalog() {
  CampusCatalog catalog;
  catalog.defaultLanguage = QStringLiteral("zh-Hans");
  LandmarkStyle brand = styleOf("brand");
  brand.detailAllowed = false;
  catalog.styles = {styleOf("rank"), brand, styleOf("flame")};
  catalog.tagDefinitions = {{QStringLiteral("popular"), zhTexts("人气榜", "Popular")},
                            {QStringLiteral("late"), zhTexts("营业到深夜", "Open late")},
                            {QStringLiteral("official"), zhTexts("官方")}};
  return catalog;
}

QStringList keysOf(const QList<LandmarkTagChip>& chips) {
  QStringList keys;
  for (const LandmarkTagChip& chip : chips) keys << chip.key;
  return keys;
}

// The entry packs the rules into one record: "popular" and "late" are each referenced twice with
// different styles, "official" uses the style barred from detail pages, one bottom tag is
// undefined and one names an undefined style. The plain tag must not appear as long as slot
// references supply the chips.
TEST(LandmarkTagChips, SlotsInOrderWithoutHiddenRepeatedUnknownOrDetailForbiddenTags) {
  const CampusCatalog catalog = tagCatalog();
  CampusLandmark entry = landmarkFor("cafe", "cafes");
  entry.tagSlots.imageTopLeft = TagSlot{QStringLiteral("popular"), QStringLiteral("rank")};
  entry.tagSlots.imageBottomLeft = TagSlot{QStringLiteral("official"), QStringLiteral("brand")};
  entry.tagSlots.scoreAfter = TagSlot{QStringLiteral("late"), QStringLiteral("flame")};
  entry.tagSlots.bottom = {{QStringLiteral("popular"), QStringLiteral("flame")},
                           {QStringLiteral("unknown"), QStringLiteral("flame")},
                           {QStringLiteral("late"), QStringLiteral("no-such-style")}};
  entry.tags = {QStringLiteral("咖啡")};
  const AppText chinese;
  // A list card shows its bottom slots only: the image and score slots have their own places on it.
  EXPECT_EQ(keysOf(landmarkTagChips(entry, catalog, chinese)), (QStringList{"unit-tag-popular", "unit-tag-late"}));
  const QList<LandmarkTagChip> detail = landmarkTagChips(entry, catalog, chinese, true);
  EXPECT_EQ(keysOf(detail), (QStringList{"unit-tag-popular", "unit-tag-late"}));  // brand is not for detail pages
  EXPECT_EQ(detail[0].style.templateName, QStringLiteral("rank"));                // the first reference wins
  EXPECT_EQ(detail[1].style.templateName, QStringLiteral("flame"));               // the score_after slot's style
  // Hiding goes by tag id, so the "popular" reference is dropped whatever style it carries, and
  // "late" moves up to index 0.
  entry.tagSlots.hidden = QStringLiteral("popular");
  const QList<LandmarkTagChip> hidden = landmarkTagChips(entry, catalog, chinese);
  EXPECT_EQ(keysOf(hidden), (QStringList{"unit-tag-late"}));
  // An unknown style does not drop the chip the way an unknown tag does; the chip is kept with the
  // fallback style.
  EXPECT_EQ(hidden[0].style, fallbackLandmarkStyle());  // an unknown style id
  EXPECT_EQ(landmarkTagChips(entry, catalog, AppText(AppLocale{"en", {}, {}}))[0].text, QStringLiteral("Open late"));

  // Which references there are decides between slot chips and the plain tags.
  struct Case {
    const char* name;
    bool imageSlot;
    QList<TagSlot> bottom;
    bool detail;
    QStringList keys;
  };
  const Case cases[] = {
      {"image slot only, list card: plain tags", true, {}, false, {"unit-tag-咖啡"}},
      {"image slot only, detail page: the slot", true, {}, true, {"unit-tag-popular"}},
      {"only unknown tags: nothing", false, {{QStringLiteral("unknown"), QStringLiteral("flame")}}, false, {}},
      {"no references: plain tags", false, {}, true, {"unit-tag-咖啡"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh entry for each case, so no slot is carried over from the case before.
    CampusLandmark one = landmarkFor("cafe", "cafes");
    one.tags = {QStringLiteral("咖啡")};
    if (c.imageSlot) one.tagSlots.imageTopLeft = TagSlot{QStringLiteral("popular"), QStringLiteral("rank")};
    one.tagSlots.bottom = c.bottom;
    EXPECT_EQ(keysOf(landmarkTagChips(one, catalog, chinese, c.detail)), c.keys);
  }

  // Plain tags keep their order and text as written and get the fallback style, having no style
  // reference of their own.
  CampusLandmark plain = landmarkFor("shop", "shops");
  plain.tags = {QStringLiteral("打印"), QStringLiteral("复印")};
  const QList<LandmarkTagChip> chips = landmarkTagChips(plain, catalog, chinese);
  ASSERT_EQ(chips.size(), 2);
  EXPECT_EQ(chips[0].text, QStringLiteral("打印"));
  EXPECT_EQ(chips[0].style, fallbackLandmarkStyle());
}

TEST(LandmarkIconRows, RowsPickTheirTextsAndEmptyOnesAreDropped) {
  CampusLandmark entry = landmarkFor("library", "study");
  entry.locations = zhTexts("中心路 1 号", "1 Central Road");
  // Left at its defaults, which must mean the location row with the pin: the first expected row is
  // the address in English.
  IconRowItem where;
  IconRowItem hours;
  hours.icon = QStringLiteral("clock");
  hours.source = QStringLiteral("hours");
  IconRowItem phone;
  phone.icon = QStringLiteral("phone");
  phone.source = QStringLiteral("text");
  phone.texts = zhTexts("0571-1234");
  IconRowItem odd;
  odd.icon = QStringLiteral("rocket");
  odd.source = QStringLiteral("text");
  odd.texts = zhTexts("其他");
  entry.iconRow = {where, hours, phone, odd};
  const QList<LandmarkIconRow> rows = landmarkIconRows(entry, AppText(AppLocale{"en", {}, {}}), QStringLiteral("zh-Hans"));
  ASSERT_EQ(rows.size(), 3);  // no opening hours: the clock row goes
  EXPECT_EQ(rows[0], (LandmarkIconRow{landmarkRowIcon(QStringLiteral("location")), QStringLiteral("1 Central Road")}));
  // The phone text exists in Chinese only. The English reader gets it through the default language
  // passed in, so a missing translation does not drop the row.
  EXPECT_EQ(rows[1].text, QStringLiteral("0571-1234"));
  EXPECT_NE(rows[1].icon, rows[0].icon);
  EXPECT_EQ(rows[2].icon, rows[0].icon);  // an unknown icon name: the default pin

  // An item is configured here, but its text is empty. Whether the list has anything to show is
  // decided by the rows that are left, not by the number of items.
  CampusLandmark onlyHours = landmarkFor("gym", "sports");
  onlyHours.iconRow = {hours};
  LandmarkIconRowList list(onlyHours, QStringLiteral("zh-Hans"), 1, false);
  EXPECT_TRUE(list.rows().isEmpty());
  EXPECT_TRUE(list.isHidden());
}

TEST(LandmarkFacts, SourcesAreNumberedInListOrderAndAnEmptyPeriodAddsNothing) {
  CampusLandmark entry = landmarkFor("canteen", "canteens");
  // Three sources, each with different details: "a" gets a publisher, "c" a check date and "b"
  // neither, so the source lines below cover each optional part alone and both absent.
  for (const char* id : {"a", "b", "c"}) {
    LandmarkSource source;
    source.id = QString::fromLatin1(id);
    source.title = zhTexts(QStringLiteral("来源 ") + QString::fromLatin1(id));
    entry.sources << source;
  }
  entry.sources[0].publisher = zhTexts("后勤服务中心");
  entry.sources[2].checkedOn = QDate(2026, 9, 1);
  LandmarkFact seats;
  seats.label = zhTexts("座位数");
  seats.value = zhTexts("约 800 个");
  seats.period = QStringLiteral("2026");
  // The source between them is not cited. "c" must still be [3], as numbers follow the place in
  // the source list and not the order of citing; otherwise the value would point at the wrong line
  // below the facts.
  seats.sourceIds = {QStringLiteral("a"), QStringLiteral("c")};
  LandmarkFact floors;
  floors.label = zhTexts("楼层");
  floors.value = zhTexts("三层");
  floors.period = QString();
  entry.facts = {seats, floors};
  const QList<LandmarkFactLine> lines = landmarkFactLines(entry, AppText(), QStringLiteral("zh-Hans"));
  ASSERT_EQ(lines.size(), 2);
  EXPECT_EQ(lines[0], (LandmarkFactLine{QStringLiteral("座位数 · 2026"), QStringLiteral("约 800 个 [1] [3]")}));
  EXPECT_EQ(lines[1], (LandmarkFactLine{QStringLiteral("楼层"), QStringLiteral("三层")}));
  // The numbers point at sources the page lists below the facts.
  EXPECT_EQ(landmarkSourceLines(entry, AppText(), QStringLiteral("zh-Hans")),
            QStringList({QStringLiteral("[1] 来源 a · 后勤服务中心"), QStringLiteral("[2] 来源 b"),
                         QStringLiteral("[3] 来源 c · 2026-09-01")}));
  // The widget must show a line for all three sources, the uncited "b" included, or the numbers
  // would have a gap.
  LandmarkFactList shown(entry, QStringLiteral("zh-Hans"));
  QStringList sourceTexts;
  for (QLabel* label : shown.findChildren<QLabel*>(QStringLiteral("landmark-fact-source"))) sourceTexts << label->text();
  EXPECT_EQ(sourceTexts.size(), 3);
  EXPECT_TRUE(LandmarkFactList(landmarkFor("none", "x"), QStringLiteral("zh-Hans")).isHidden());
}

// Inside zota, "testing" means zota::testing, so GoogleTest's own base class needs the leading
// colons. Each test gets its own server, folder and services, and the fixture waits for the
// requests to die down before it destroys the services.
class CatalogPicturesTest : public ::testing::Test, public testing::CatalogScreensFixture {};

// A page builds its lists before it places them: a list with something to show opens no window of its own
// on the way (one would take the keyboard from the app's window), shows in the page, and an empty one stays
// hidden there.
TEST(LandmarkLists, AListMadeBeforeItsPageOpensNoWindowAndShowsInThePage) {
  CampusLandmark entry = landmarkFor("canteen", "canteens");
  LandmarkFact seats;
  seats.label = zhTexts("座位数");
  seats.value = zhTexts("约 800 个");
  entry.facts = {seats};
  IconRowItem where;
  where.source = QStringLiteral("location");
  entry.locations = zhTexts("中心路 1 号");
  entry.iconRow = {where};
  const CampusLandmark empty = landmarkFor("none", "x");
  // Holds a factory rather than a widget, so that each list is built only after its page is on
  // screen, one at a time.
  struct Case {
    const char* name;
    std::function<QWidget*()> make;
    bool shown;
  };
  const QString zh = QStringLiteral("zh-Hans");
  const Case cases[] = {
      {"icon rows", [&] { return new LandmarkIconRowList(entry, zh, 1, true); }, true},
      {"facts", [&] { return new LandmarkFactList(entry, zh); }, true},
      {"no icon rows", [&] { return new LandmarkIconRowList(empty, zh, 1, true); }, false},
      {"no facts", [&] { return new LandmarkFactList(empty, zh); }, false},
  };
  for (const Case& c : cases) {
    QWidget page;
    page.resize(400, 400);
    page.show();
    // The list has no parent yet, so the test owns it; release() hands it over once the layout has
    // made it a child of the page, which then deletes it.
    std::unique_ptr<QWidget> list(c.make());
    int shownWindows = 0;
    // A parentless list is itself a top-level widget, so one that showed itself while being built
    // would make this count 2.
    for (QWidget* window : QApplication::topLevelWidgets()) shownWindows += window->isVisible() ? 1 : 0;
    EXPECT_FALSE(list->isVisible()) << c.name;
    EXPECT_EQ(shownWindows, 1) << c.name;  // the page alone
    auto* column = new QVBoxLayout(&page);
    column->addWidget(list.release());
    QApplication::processEvents();
    // Looks at direct children only, because a list has child widgets of its own. The layout is
    // not a widget, which leaves the list as the only match.
    QWidget* placed = page.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).value(0);
    ASSERT_TRUE(placed) << c.name;
    EXPECT_EQ(placed->isVisible(), c.shown) << c.name;
  }
}

TEST_F(CatalogPicturesTest, CategoryPicturesComeFromTheCatalogTheAssetsOrTheGenericGlyph) {
  const QString assets = QStringLiteral(ZOTA_SOURCE_DIR "/assets");
  auto service = loadedService();
  // An id with a built-in picture for both states, whereas "sports" has none and falls through to
  // the glyph.
  LandmarkCategory food = testing::categoryFor("food-and-shops");
  EXPECT_EQ(LifeCategoryIcon(food, true, service, assets).source(), LifeCategoryIcon::Source::builtIn);
  EXPECT_EQ(LifeCategoryIcon(food, false, service, assets).source(), LifeCategoryIcon::Source::builtIn);
  EXPECT_EQ(LifeCategoryIcon(testing::categoryFor("sports"), true, service, assets).source(),
            LifeCategoryIcon::Source::generic);

  LandmarkPhoto photo = service->catalog()->landmarks.front().photos.front();
  LandmarkCategory pictured = food;
  pictured.iconAfter = photo;
  LifeCategoryIcon shown(pictured, true, service, assets);
  // The thumbnail arrives asynchronously, so the icon turns to the catalog's picture only after
  // the event loop has run for a while.
  EXPECT_TRUE(waitUntil([&] { return shown.source() == LifeCategoryIcon::Source::catalog; }));

  LandmarkPhoto missing = photo;
  missing.id = QString(64, u'0');
  pictured.iconBefore = missing;  // the fake has no such photo
  LifeCategoryIcon failing(pictured, false, service, assets);
  // The source is builtIn both before and after the failed load, so there is no change to wait
  // for. The fixed pause gives the request time to come back and would expose a switch to a
  // picture that never loaded.
  QTest::qWait(300);
  EXPECT_EQ(failing.source(), LifeCategoryIcon::Source::builtIn);
}

TEST_F(CatalogPicturesTest, APhotoLoadsShowsItsRetryOnFailureAndLoadsAgainForAnotherPhoto) {
  auto service = loadedService();
  const LandmarkPhoto photo = service->catalog()->landmarks.front().photos.front();
  LandmarkPhotoImage image({service, photo, false, LandmarkPhotoFit::cover, QStringLiteral("图书馆")});
  // Checked before the event loop runs, so the answer cannot have been handled yet.
  EXPECT_EQ(image.state(), LandmarkPhotoState::loading);
  EXPECT_TRUE(waitUntil([&] { return image.state() == LandmarkPhotoState::shown; }));
  EXPECT_FALSE(image.image().isNull());
  EXPECT_EQ(image.accessibleName(), QStringLiteral("图书馆"));

  LandmarkPhoto missing = photo;
  missing.id = QString(64, u'f');
  image.setOptions({service, missing, false, LandmarkPhotoFit::cover, {}});
  EXPECT_TRUE(waitUntil([&] { return image.state() == LandmarkPhotoState::failed; }));
  EXPECT_FALSE(image.retryButton()->isHidden());
  EXPECT_EQ(image.retryButton()->tooltipSource(), QStringLiteral("重试"));
  const int loads = image.loadCount();
  // Only the fit and the accessible name change. They affect how the photo is drawn and announced,
  // not which bytes are needed, so the failed photo is not requested again on its own; the click
  // on retry does that.
  image.setOptions({service, missing, false, LandmarkPhotoFit::contain, QStringLiteral("x")});
  EXPECT_EQ(image.loadCount(), loads);  // the same photo and size: no new load
  image.retryButton()->click();
  EXPECT_EQ(image.loadCount(), loads + 1);

  // Having no photo at all is a state of its own, apart from a load that failed.
  LandmarkPhotoImage none({service, std::nullopt, false, LandmarkPhotoFit::cover, {}});
  EXPECT_EQ(none.state(), LandmarkPhotoState::missing);
}

// Covering scales by the larger ratio, max(100 / 200, 100 / 100) = 1, and moves the picture left
// by overflow × focus: 0, 50 or 100. Containing scales by the smaller one, 0.5, which gives 100 ×
// 50 with (100 - 50) / 2 = 25 above it. An empty picture gives an empty rectangle.
TEST(LandmarkPhotoRect, TheFocusPointStaysInViewWhenCropped) {
  const QRectF box(0, 0, 100, 100);
  // A 200 × 100 picture covering a square: 100 of overflow, shifted by the focus.
  EXPECT_EQ(landmarkPhotoRect({200, 100}, box, LandmarkPhotoFit::cover, 0.5, 0.5), QRectF(-50, 0, 200, 100));
  EXPECT_EQ(landmarkPhotoRect({200, 100}, box, LandmarkPhotoFit::cover, 0, 0.5), QRectF(0, 0, 200, 100));
  EXPECT_EQ(landmarkPhotoRect({200, 100}, box, LandmarkPhotoFit::cover, 1, 0.5), QRectF(-100, 0, 200, 100));
  EXPECT_EQ(landmarkPhotoRect({200, 100}, box, LandmarkPhotoFit::contain, 0.5, 0.5), QRectF(0, 25, 100, 50));
  EXPECT_TRUE(landmarkPhotoRect({}, box, LandmarkPhotoFit::cover, 0.5, 0.5).isEmpty());
}

}  // namespace
}  // namespace zota
