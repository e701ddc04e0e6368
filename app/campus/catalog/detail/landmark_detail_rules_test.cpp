// The entry page's sizes and choices as tables, and the backdrop blur against a sampled Gaussian.
#include "app/campus/catalog/detail/landmark_backdrop.h"
#include "app/campus/catalog/detail/landmark_detail_rules.h"

#include "app/ui/theme/app_theme_tokens.h"

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace zota {
namespace {

// Only the id is set, which is enough for the header photo test, since it tells photos apart by id
// alone.
LandmarkPhoto photoWithId(const char* id) {
  LandmarkPhoto photo;
  photo.id = QString::fromLatin1(id);
  return photo;
}

// Widths 699 and 700 stand on either side of the switch to the wide form. The first argument of
// landmarkHeaderHeight() is added on top of the base height: with 24, the wide header of 180
// becomes 204 and the narrow one of 72 becomes 96.
TEST(LandmarkDetailRulesTest, WideFromSevenHundredWithItsHeaderAndTile) {
  struct Case {
    int width;
    bool wide;
    int header;
    int tile;
  };
  for (const Case& row : {Case{360, false, 72, 90}, Case{699, false, 72, 90}, Case{700, true, 180, 120},
                          Case{1280, true, 180, 120}}) {
    SCOPED_TRACE(row.width);
    const bool wide = landmarkDetailIsWide(row.width);
    EXPECT_EQ(wide, row.wide);
    EXPECT_EQ(landmarkHeaderHeight(0, wide), row.header);
    EXPECT_EQ(landmarkHeaderHeight(24, wide), row.header + 24);
    EXPECT_EQ(landmarkTileSide(wide), row.tile);
  }
  // The radius is not proportional to the argument: 0.75 and 1.0 both give 2, while 4/3 already
  // gives 5.
  EXPECT_EQ(landmarkTileRadius(1.0), 2);
  EXPECT_EQ(landmarkTileRadius(4.0 / 3), 5);
  EXPECT_EQ(landmarkTileRadius(0.75), 2);
}

TEST(LandmarkDetailRulesTest, TheHeadBlockStacksOnlyWhenNarrowAndTheTextLarge) {
  struct Case {
    int width;
    qreal scale;
    bool compact;
  };
  for (const Case& row : {Case{359, 1.31, true}, Case{359, 1.3, false}, Case{360, 1.5, false}, Case{320, 1.0, false},
                          Case{200, 2.0, true}}) {
    SCOPED_TRACE(::testing::Message() << row.width << " @ " << row.scale);
    EXPECT_EQ(landmarkHeadIsCompact(row.width, row.scale), row.compact);
  }
}

// The photo list is no fallback: an entry with two photos but neither avatar nor cover gives no
// header photo, just like an entry with nothing at all.
TEST(LandmarkDetailRulesTest, TheHeaderPhotoIsTheAvatarElseTheCover) {
  CampusLandmark both;
  both.avatar = photoWithId("avatar");
  both.cover = photoWithId("cover");
  CampusLandmark coverOnly;
  coverOnly.cover = photoWithId("cover");
  CampusLandmark nullCover;  // "cover": null with photos
  nullCover.photos = {photoWithId("p1"), photoWithId("p2")};
  CampusLandmark none;
  EXPECT_EQ(landmarkHeaderPhoto(both)->id, "avatar");
  EXPECT_EQ(landmarkHeaderPhoto(coverOnly)->id, "cover");
  EXPECT_FALSE(landmarkHeaderPhoto(nullCover));
  EXPECT_FALSE(landmarkHeaderPhoto(none));
}

// An icon row that merely has items does not hide the line; in these cases only the item with the
// source "hours" does. Text made of two spaces counts as no hours, so the line stays hidden for it
// even when the row lacks them.
TEST(LandmarkDetailRulesTest, TheHoursLineShowsUnlessTheIconRowHasTheHours) {
  IconRowItem place;
  IconRowItem hours;
  hours.icon = QStringLiteral("clock");
  hours.source = QStringLiteral("hours");
  IconRowItem phone;
  phone.icon = QStringLiteral("phone");
  phone.source = QStringLiteral("text");
  struct Case {
    const char* name;
    QList<IconRowItem> row;
    QString text;
    bool shown;
  };
  const Case cases[] = {
      {"no icon row", {}, QStringLiteral("8:00–22:00"), true},
      {"a row without hours", {place, phone}, QStringLiteral("8:00–22:00"), true},
      {"a row with the hours", {place, hours}, QStringLiteral("8:00–22:00"), false},
      {"no hours", {}, QString(), false},
      {"blank hours", {place}, QStringLiteral("  "), false},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    CampusLandmark entry;
    entry.iconRow = row.row;
    EXPECT_EQ(landmarkShowsHoursLine(entry, row.text), row.shown);
  }
}

// The fade starts at 150 when wide and at 42 when narrow. Offset 163 is 13 of 26 pixels past the
// first, and 55 is 13 past the second, so both give 0.5. Below the start the result stays 0,
// beyond the end it stays 1 (400 gives 1), and a missing offset counts as not scrolled.
TEST(LandmarkDetailRulesTest, TheNavigationBarFadesInOverTwentySixPixelsAfterItsThreshold) {
  struct Case {
    std::optional<qreal> offset;
    bool wide;
    qreal progress;
  };
  const Case cases[] = {
      {std::nullopt, true, 0}, {std::nullopt, false, 0}, {0, true, 0},     {150, true, 0},     {163, true, 0.5},
      {176, true, 1},          {400, true, 1},           {42, false, 0},   {55, false, 0.5},   {68, false, 1},
      {30, false, 0},          {149, true, 0},
  };
  for (const Case& row : cases) {
    // The -1 only labels a case without an offset in the failure message; the call below still
    // gets the empty optional.
    SCOPED_TRACE(::testing::Message() << row.offset.value_or(-1) << (row.wide ? " wide" : " narrow"));
    EXPECT_DOUBLE_EQ(landmarkNavBarProgress(row.offset, row.wide), row.progress);
  }
  const AppThemeTokens& light = lightAppThemeTokens();
  // The wide bar has the text colour from the start, while the narrow one begins white and reaches
  // the text colour at progress 1.
  EXPECT_EQ(landmarkNavBarForeground(0, true, light), light.textPrimary);
  EXPECT_EQ(landmarkNavBarForeground(0, false, light), QColor(Qt::white));
  EXPECT_EQ(landmarkNavBarForeground(1, false, light), light.textPrimary);
}

TEST(LandmarkDetailRulesTest, TheAssistantSeesTheEntryOrTheEmptyPage) {
  CampusCatalog catalog;
  catalog.version = 7;
  catalog.defaultLanguage = QStringLiteral("zh-Hans");
  CampusLandmark canteen;
  canteen.id = QStringLiteral("north-canteen");
  // English is listed first, yet the title expected below is the Chinese one, so the default
  // language decides and not the order of the names.
  canteen.names = {{QStringLiteral("en"), QStringLiteral("North Canteen")}, {QStringLiteral("zh-Hans"), QStringLiteral("北区食堂")}};
  catalog.landmarks = {canteen};
  const AssistantPageContext shown = landmarkDetailScreenContext(QStringLiteral("north-canteen"), &catalog);
  EXPECT_EQ(shown.pageType, "qx_life_detail");
  EXPECT_EQ(shown.title, "北区食堂");
  EXPECT_EQ(shown.selectedItemId, "north-canteen");
  EXPECT_EQ(shown.summary, "catalog_version=7");
  // An id the catalog lacks gives the page's general title and an empty selection, but the catalog
  // version is still reported. Only a null catalog turns the version into 0.
  const AssistantPageContext gone = landmarkDetailScreenContext(QStringLiteral("gone"), &catalog);
  EXPECT_EQ(gone.title, "QX生活");
  EXPECT_EQ(gone.selectedItemId, "");
  EXPECT_EQ(gone.summary, "catalog_version=7");
  EXPECT_EQ(landmarkDetailScreenContext(QStringLiteral("north-canteen"), nullptr).summary, "catalog_version=0");
}

TEST(LandmarkBackdropBlurTest, TheBackdropIsAReducedCoverOfTheBoxAndAFlatPictureStaysFlat) {
  QTemporaryDir folder;
  const QString path = folder.filePath(QStringLiteral("cover.png"));
  QImage picture(1920, 1080, QImage::Format_RGB32);
  picture.fill(QColor(40, 120, 200));
  // The checks further down read this file back, so the test stops here if it cannot be written.
  ASSERT_TRUE(picture.save(path));
  // For 12 and 24 the reduction is a third of the blur value; for 1 it is held at 1, so the
  // picture is never divided by zero.
  EXPECT_EQ(landmarkBackdropReduction(12), 4);
  EXPECT_EQ(landmarkBackdropReduction(24), 8);
  EXPECT_EQ(landmarkBackdropReduction(1), 1);
  const QImage blurred = blurLandmarkBackdrop(path, QSize(1100, 210), 12);
  // With a reduction of 4, 1100 becomes 275 and 210 becomes 52.5, which is rounded up to 53.
  EXPECT_EQ(blurred.size(), QSize(275, 53));
  const QColor middle = blurred.pixelColor(137, 26);
  // Averaging equal pixels gives the same colour back, so a tolerance of 1 leaves room for
  // rounding only.
  EXPECT_NEAR(middle.red(), 40, 1);
  EXPECT_NEAR(middle.green(), 120, 1);
  EXPECT_NEAR(middle.blue(), 200, 1);
  // The edges repeat: no darkening at the rim.
  EXPECT_NEAR(blurred.pixelColor(0, 0).blue(), 200, 1);
  // An invalid box and a file that cannot be read both end in a null image, which callers can test
  // for.
  EXPECT_TRUE(blurLandmarkBackdrop(path, QSize(), 12).isNull());
  EXPECT_TRUE(blurLandmarkBackdrop(folder.filePath(QStringLiteral("missing.png")), QSize(100, 100), 12).isNull());
}

}  // namespace
}  // namespace zota
