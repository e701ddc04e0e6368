/*
 * Drives the hub page against a catalog service fed by a fake, at window widths on both sides of
 * the 700 px limit between its layouts. Each test gets a service from the fixture, opens a page on
 * it with openPage, then clicks, types, resizes or switches the theme. Since the page updates
 * through the event loop, tests process events or wait for a condition before they read the cards,
 * the selection or the widgets found by object name. Several resize one page to see what survives
 * a change of layout.
 */
#include "app/campus/catalog/screens/campus_landmarks_page.h"

#include "app/campus/catalog/screens/campus_landmarks_compact_view.h"
#include "app/campus/catalog/screens/catalog_screens_test_support.h"
#include "app/campus/catalog/screens/life_unit_card_grid.h"
#include "app/ui/app_state/assistant_screen_context_registry.h"
#include "app/ui/kit/kit_icon_button.h"
#include "app/ui/kit/loading_bar.h"
#include "app/ui/kit/search_dismiss_barrier.h"
#include "app/ui/kit/tap_surface.h"
#include "app/ui/kit/zota_button.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/kit/zota_reveal_search_field.h"
#include "app/ui/text/translated_text.h"
#include "app/ui/theme/app_theme.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <gtest/gtest.h>

namespace zota {
namespace {

using namespace std::chrono_literals;
using testing::waitUntil;
using CatalogJson = nlohmann::ordered_json;

// openPage records opened entries through a callback that captures the fixture, so a page must not
// outlive it; the tests hold theirs in a local unique_ptr.
class CampusLandmarksPageTest : public ::testing::Test, public testing::CatalogScreensFixture {
 protected:
  std::unique_ptr<CampusLandmarksPage> openPage(CampusCatalogService* held, int width, int height = 800) {
    CampusLandmarksPage::Options options;
    options.service = held;
    options.ticker = &ticker;
    options.assetsFolder = QStringLiteral(ZOTA_SOURCE_DIR "/assets");
    options.openEntry = [this](QWidget*, const CampusLandmark& entry) { opened << entry.id; };
    auto page = std::make_unique<CampusLandmarksPage>(std::move(options));
    // Sized before it is shown, so the page first appears at the width the test asks for and not
    // at a default one.
    page->resize(width, height);
    page->show();
    QApplication::processEvents();
    return page;
  }

  // Ids come in card order, so comparing whole lists checks the ranking as well as which entries
  // show.
  static QStringList cardIds(const LifeUnitCardGrid* grid) {
    QStringList ids;
    for (const LifeUnitCard* card : grid->cards()) ids << card->config().entry.id;
    return ids;
  }

  // QLineEdit::setText does not emit textEdited, so the field's own textChanged is emitted by hand
  // to make the search run as it would for typed text. Events are processed before returning, so
  // callers can read the new cards at once.
  static void type(ZotaRevealSearchField* field, const QString& text) {
    field->lineEdit()->setFocus();
    field->lineEdit()->setText(text);
    Q_EMIT field->textChanged(text);
    QApplication::processEvents();
  }

  // Ids passed to openEntry, in tap order. GoogleTest builds a new fixture for each test, so the
  // list starts empty.
  QStringList opened;
};

TEST_F(CampusLandmarksPageTest, TheHubShowsTheDemoCampusByCategoryInRankingOrder) {
  auto service = loadedService();
  auto page = openPage(service, 1280);
  ASSERT_TRUE(page->isWideLayout());
  EXPECT_EQ(page->findChild<QWidget*>(QStringLiteral("campus-landmark-list"))->isVisible(), true);
  // The first top category with its subcategories; the fake ranks the canteens first.
  const QStringList ids = cardIds(page->grid());
  // An assertion and not an expectation, because first() on an empty QList is invalid.
  ASSERT_FALSE(ids.isEmpty());
  EXPECT_EQ(ids.first(), QStringLiteral("north-canteen"));
  EXPECT_TRUE(ids.contains(QStringLiteral("lakeside-cafe")));
  EXPECT_FALSE(ids.contains(QStringLiteral("central-library")));
  EXPECT_NE(page->findChild<QWidget*>(QStringLiteral("life-unit-north-canteen")), nullptr);

  // Choosing a subcategory narrows the list to its own entries. The full list is compared, so an
  // entry from a sibling subcategory or a changed order fails here.
  page->findChild<ZotaButton*>(QStringLiteral("campus-landmarks-subcategory-cafes"))->click();
  QApplication::processEvents();
  EXPECT_EQ(cardIds(page->grid()), (QStringList{"lakeside-cafe", "library-cafe", "night-kitchen"}));
  // Another top category must drop the chosen subcategory, since "cafes" means nothing under
  // "study"; the assistant's context follows the same selection.
  page->findChild<ZotaButton*>(QStringLiteral("campus-landmarks-category-study"))->click();
  QApplication::processEvents();
  EXPECT_EQ(page->selection().subcategory, std::nullopt);
  EXPECT_TRUE(cardIds(page->grid()).contains(QStringLiteral("central-library")));
  EXPECT_EQ(page->pageContext()->selectedItemId, QStringLiteral("study"));
  EXPECT_EQ(page->pageContext()->pageType, QStringLiteral("qx_life"));
  EXPECT_EQ(page->pageContext()->summary, QStringLiteral("catalog_version=4"));

  // The signal is emitted directly, without a mouse event. The comparison with a one-element list
  // also proves that one tap opens one entry.
  page->grid()->cards().first()->face()->tapped();
  EXPECT_EQ(opened, QStringList{cardIds(page->grid()).first()});
}

// The widgets are captured once and held in QPointers, which turn null when their widget is
// destroyed. A theme switch that rebuilt the hub would therefore fail the null checks, even if the
// new widgets had the right colours.
TEST_F(CampusLandmarksPageTest, ASwitchedThemeRecoloursTheShownHubInPlace) {
  // What a theme gives the hub's texts, read back from the widgets shown before the switch.
  struct Shown {
    QPointer<ToneText> cardName;
    QPointer<TranslatedText> iconRowText;
    QPointer<ZotaButton> currentCategory;  // wide only
  };
  // Reads the value of the first style sheet declaration, so the text colour has to come first:
  // "color: #ff102030; x: y" gives "#ff102030". That is the form QColor::HexArgb names have, so
  // the two compare as strings.
  const auto nameColour = [](const ToneText* text) {
    return text->styleSheet().section(u';', 0, 0).section(u':', 1).trimmed();
  };
  for (const int width : {1280, 400}) {
    SCOPED_TRACE(width);
    // The widgets must be built in the light theme, so that the first pass of the loop below is a
    // real switch to dark and the second a real switch back.
    applyApplicationTheme(lightThemeData());
    auto service = loadedService();
    auto page = openPage(service, width);
    const LifeUnitCardGrid* grid = page->isWideLayout() ? page->grid() : page->compactView()->grid();
    // Opening the page starts a refresh. It has to end, and the cards have to settle, before
    // widgets are captured, or a late update could change them for reasons other than the theme.
    ASSERT_TRUE(waitUntil([&] { return !service->isLoading() && testing::lifeUnitCardsSettled(grid); }));
    Shown shown{page->findChild<ToneText*>(QStringLiteral("life-unit-name")),
                page->findChild<TranslatedText*>(QStringLiteral("landmark-icon-row-text")), nullptr};
    if (width == 1280) {
      for (ZotaButton* button : page->findChild<QWidget*>(QStringLiteral("campus-landmarks-categories"))->findChildren<ZotaButton*>()) {
        if (button->property("selected").toBool()) shown.currentCategory = button;
      }
      ASSERT_TRUE(shown.currentCategory);
    }
    ASSERT_TRUE(shown.cardName);
    for (const bool dark : {true, false}) {
      SCOPED_TRACE(dark ? "dark" : "light");
      applyApplicationTheme(dark ? darkThemeData() : lightThemeData());
      QApplication::processEvents();
      const AppThemeTokens tokens = dark ? darkAppThemeTokens() : lightAppThemeTokens();
      ASSERT_TRUE(shown.cardName && shown.iconRowText);
      EXPECT_EQ(nameColour(shown.cardName), tokens.textPrimary.name(QColor::HexArgb));
      EXPECT_EQ(shown.iconRowText->palette().color(QPalette::WindowText), tokens.textSecondary);
      if (width == 1280) {
        ASSERT_TRUE(shown.currentCategory);
        EXPECT_EQ(shown.currentCategory->palette().color(QPalette::ButtonText), tokens.primary);
        EXPECT_TRUE(shown.currentCategory->styleSheet().contains(tokens.primary.name(QColor::HexArgb)));
      }
      // The hub as the switch leaves it, to be looked at beside the hub opened in that theme.
      const QString shots = QDir(QStringLiteral(ZOTA_BUILD_DIR)).filePath(QStringLiteral("screenshots"));
      // Four pictures come out, one for each width and theme, such as
      // "qx-life-hub-switched-dark-1280.png". The results of mkpath and save are not checked, so a
      // picture that can't be written does not fail the test.
      QDir().mkpath(shots);
      page->grab().save(QDir(shots).filePath(
          QStringLiteral("qx-life-hub-switched-%1-%2.png").arg(dark ? "dark" : "light").arg(width)));
    }
  }
  // The theme belongs to the whole application, so later tests in the same process would otherwise
  // inherit it.
  applyApplicationTheme(lightThemeData());
}

TEST_F(CampusLandmarksPageTest, SearchingLibraryFindsItByEnglishNameAndAliasAndHidesTheCategories) {
  auto service = loadedService();
  auto page = openPage(service, 1280);
  // The blanks and the capital are deliberate: the query is trimmed and lower-cased to "library"
  // before it is compared.
  type(page->searchField(), QStringLiteral("  Library "));
  const QStringList ids = cardIds(page->grid());
  EXPECT_TRUE(ids.contains(QStringLiteral("central-library")));
  EXPECT_TRUE(ids.contains(QStringLiteral("library-cafe")));  // outside the shown category
  EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("campus-landmarks-categories"))->isHidden());
  type(page->searchField(), QStringLiteral("总馆"));  // an alias
  EXPECT_EQ(cardIds(page->grid()), QStringList{QStringLiteral("central-library")});
  // A query without matches has to show the empty notice, not just a blank grid.
  type(page->searchField(), QStringLiteral("no such place"));
  EXPECT_TRUE(page->grid()->cards().isEmpty());
  EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("campus-landmarks-empty"))->isVisible());
}

// Tests both sides of the limit: 699 is the last compact width and 700 the first wide one.
TEST_F(CampusLandmarksPageTest, TheWindowWidthChoosesTheLayoutAndTheListWidthTheColumns) {
  auto service = loadedService();
  auto page = openPage(service, 699);
  EXPECT_FALSE(page->isWideLayout());
  ASSERT_NE(page->compactView(), nullptr);
  // 699 / 402 is about 1.74, which the scale's upper bound cuts to 1.15.
  EXPECT_DOUBLE_EQ(page->compactView()->scale(), 1.15);
  EXPECT_NE(page->findChild<QWidget*>(QStringLiteral("life-category-food-and-shops")), nullptr);
  EXPECT_NE(page->findChild<QWidget*>(QStringLiteral("qx-life-unit-list")), nullptr);
  page->resize(700, 800);
  QApplication::processEvents();
  EXPECT_TRUE(page->isWideLayout());
  EXPECT_EQ(page->compactView(), nullptr);
  // A 700 px window can't give the list the 1000 px that two columns need; at 1280 it can.
  EXPECT_EQ(page->grid()->columns(), 1);
  page->resize(1280, 800);
  QApplication::processEvents();
  EXPECT_EQ(page->grid()->columns(), 2);
}

TEST_F(CampusLandmarksPageTest, TwoColumnsWithFiveEntriesLeaveOneEmptyCell) {
  CatalogJson document = catalog.catalogDocument();
  CatalogJson kept = CatalogJson::array();
  for (const CatalogJson& entry : document["catalog"]["landmarks"]) {
    if (entry["category_id"] == "canteens") kept.push_back(entry);
  }
  document["catalog"]["landmarks"] = kept;
  // The reduced document has to be in place before loadedService fetches it.
  catalog.setCatalogDocument(document);
  auto service = loadedService();
  auto page = openPage(service, 1280);
  ASSERT_EQ(page->grid()->cards().size(), 5);
  EXPECT_EQ(page->grid()->columns(), 2);
  // Five cards in two columns fill two rows and start a third. The last card, index 4, sits in the
  // left column and keeps its column's width instead of stretching over the empty cell; the 1 px
  // allows for rounding.
  EXPECT_EQ(page->grid()->rowCount(), 3);
  const QList<LifeUnitCard*> cards = page->grid()->cards();
  EXPECT_EQ(cards[4]->geometry().left(), cards[0]->geometry().left());
  EXPECT_LT(cards[4]->width(), page->grid()->width() / 2 + 1);
}

TEST_F(CampusLandmarksPageTest, AFailedRefreshKeepsTheCatalogAndOffersRetryOnlyInTheWideLayout) {
  auto service = loadedService();
  // The 503 is queued after the first load succeeded, so the service holds a catalog when this
  // refresh fails.
  catalog.queueAnswer(testing::campus::FakeCampusCatalog::catalogPath, testing::FakeResponse(503));
  testing::runTask(service->loadCampusCatalog());
  ASSERT_TRUE(service->lastRefreshFailed());
  auto page = openPage(service, 1280);  // opening refreshes again: make that one fail too
  catalog.queueAnswer(testing::campus::FakeCampusCatalog::catalogPath, testing::FakeResponse(503));
  ASSERT_TRUE(waitUntil([&] { return !service->isLoading(); }));
  EXPECT_FALSE(page->grid()->cards().isEmpty());
  auto* retry = page->findChild<ZotaButton*>(QStringLiteral("campus-landmarks-list-retry"));
  ASSERT_NE(retry, nullptr);
  EXPECT_TRUE(retry->isVisible());

  page->resize(500, 800);
  QApplication::processEvents();
  ASSERT_FALSE(page->isWideLayout());
  auto* compactRetry = page->compactView()->findChild<ZotaButton*>(QStringLiteral("campus-landmarks-retry"));
  // Passes both when the compact layout has no retry button and when it has a hidden one.
  EXPECT_TRUE(!compactRetry || !compactRetry->isVisible());
  EXPECT_FALSE(page->compactView()->grid()->cards().isEmpty());
}

TEST_F(CampusLandmarksPageTest, WithoutACatalogAndOfflineOnlyRetryShowsAndTheRefreshButtonFollowsTheLoad) {
  // Nothing is expected to answer at this address, so loads fail and the service never gets a
  // catalog. Both pages share the service, and each starts a refresh of its own.
  auto offline = makeService(QStringLiteral("https://127.0.0.1:1"));
  for (const int width : {1280, 500}) {
    auto page = openPage(offline, width);
    if (width > 700) {
      EXPECT_FALSE(page->refreshButton()->isEnabled());  // the page's own refresh is running
    }
    ASSERT_TRUE(waitUntil([&] { return !offline->isLoading(); }));
    QApplication::processEvents();
    // Two buttons are told apart here: this one stands in for a missing catalog, while
    // "campus-landmarks-list-retry" goes with a catalog that is still shown. The latter is looked
    // up at 500 px too, so the wide layout's widgets must exist, hidden, while the compact one
    // shows.
    auto* retry = page->findChild<ZotaButton*>(QStringLiteral("campus-landmarks-retry"));
    ASSERT_NE(retry, nullptr) << width;
    EXPECT_TRUE(retry->isVisible()) << width;
    if (width > 700) {
      EXPECT_TRUE(page->refreshButton()->isEnabled());
    }
    EXPECT_EQ(page->findChildren<LifeUnitCard*>().size(), 0);
    EXPECT_EQ(page->findChild<ZotaButton*>(QStringLiteral("campus-landmarks-list-retry"))->isVisible(), false);
  }
}

TEST_F(CampusLandmarksPageTest, CompactTilesSelectClearTheSearchAndRefresh) {
  auto service = loadedService();
  auto page = openPage(service, 450);
  CampusLandmarksCompactView* compact = page->compactView();
  ASSERT_NE(compact, nullptr);
  // About 1.119, inside the bounds of 0.75 and 1.15, so the plain ratio comes through.
  EXPECT_NEAR(compact->scale(), 450 / 402.0, 1e-9);
  type(compact->searchField(), QStringLiteral("library"));
  EXPECT_TRUE(cardIds(compact->grid()).contains(QStringLiteral("central-library")));
  // Counted before the tap, so that exactly one further request can be put down to it.
  const int before = requestsTo(testing::campus::FakeCampusCatalog::catalogPath);
  auto* tile = compact->findChild<TapSurface*>(QStringLiteral("life-category-food-and-shops"));
  ASSERT_NE(tile, nullptr);
  tile->tapped();  // already the effective category: still clears and refreshes
  EXPECT_TRUE(compact->searchField()->lineEdit()->text().isEmpty());
  EXPECT_TRUE(waitUntil([&] { return requestsTo(testing::campus::FakeCampusCatalog::catalogPath) == before + 1; }));
  // With the search cleared, entries are chosen by category again, and the library is outside this
  // one.
  EXPECT_FALSE(cardIds(compact->grid()).contains(QStringLiteral("central-library")));

  // Seven top categories: five tiles and a scrolling row for the other two.
  EXPECT_NE(compact->findChild<QWidget*>(QStringLiteral("qx-life-more-categories")), nullptr);
  type(compact->searchField(), QStringLiteral("nothing matches this"));
  EXPECT_TRUE(compact->findChild<QWidget*>(QStringLiteral("qx-life-empty"))->isVisible());
  EXPECT_FALSE(compact->barrier()->isActive());  // the field holds text
}

TEST_F(CampusLandmarksPageTest, TheCompactLayoutStartsWithItsOwnEmptySearchAndSelection) {
  auto service = loadedService();
  auto page = openPage(service, 1280);
  page->selectTopCategory(QStringLiteral("study"));
  page->resize(600, 800);
  QApplication::processEvents();
  ASSERT_NE(page->compactView(), nullptr);
  EXPECT_FALSE(page->compactView()->selection().topCategory);
  EXPECT_EQ(cardIds(page->compactView()->grid()).first(), QStringLiteral("north-canteen"));
  // Makes a compact selection that differs from both the default and the wide one, so the checks
  // below can tell a new compact view from a kept one. The wide selection lives in the page and
  // survives both changes.
  page->compactView()->chooseTile(QStringLiteral("off-campus"));
  page->resize(1280, 800);
  QApplication::processEvents();
  page->resize(600, 800);
  QApplication::processEvents();
  EXPECT_FALSE(page->compactView()->selection().topCategory);  // lost with the wide layout
  EXPECT_EQ(page->selection().topCategory, QStringLiteral("study"));
}

}  // namespace
}  // namespace zota
