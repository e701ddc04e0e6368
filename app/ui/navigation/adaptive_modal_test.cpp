/*
 * Opens real modals in a shown window and checks the form chosen, the geometry, the result and the
 * colours, along with the window width classes behind that choice. Shell supplies the window with
 * a navigator and a root page, and the page serves as the caller's context. contentBuilder() makes
 * content of a known minimum height and records in a Built what the builder was given, so a test
 * can later act from inside the modal.
 */
#include "app/ui/navigation/adaptive_modal.h"

#include "app/base/errors.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/navigation/overlay.h"
#include "app/ui/notices/toast.h"
#include "app/ui/navigation/zota_window_class.h"
#include "app/ui/theme/app_theme.h"
#include "testing/coroutine_runner.h"

#include <QLabel>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace zota {
namespace {

// A window whose root page stack fills it.
struct Shell {
  // The page is pushed before the window is shown, so the navigator already has its real size when
  // a modal is placed over it.
  explicit Shell(int width, int height = 900) {
    window.resize(width, height);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    navigator = new Navigator;
    layout->addWidget(navigator);
    page = new QLabel(QStringLiteral("page"));
    navigator->pushPage(page);
    window.show();
  }
  QWidget window;
  Navigator* navigator;
  QWidget* page;
};

// Filled when the builder runs; until then the presentation is empty and the context null. The
// context points into the open modal, so it is of use only while that modal lives.
struct Built {
  std::optional<ZotaAdaptiveModalPresentation> presentation;
  QWidget* context = nullptr;
};

ZotaModalContentBuilder contentBuilder(Built& built, int height = 300) {
  // Holds built by reference, so the Built must outlive the builder.
  return [&built, height](QWidget* context, ZotaAdaptiveModalPresentation presentation) {
    built.presentation = presentation;
    built.context = context;
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("modal-content"));
    // A plain QWidget has no size hint of its own. The minimum height is what passes through the
    // frame and surface layouts, which have no margins, and sets the modal's height.
    content->setMinimumHeight(height);
    return content;
  };
}

TEST(ZotaWindowClassTest, WidthsFallIntoTheirClasses) {
  EXPECT_EQ(zotaWindowClassForWidth(0), ZotaWindowClass::compact);
  EXPECT_EQ(zotaWindowClassForWidth(699), ZotaWindowClass::compact);
  // Fractions above the limit already belong to the next class; there is no gap between 699 and
  // 700.
  EXPECT_EQ(zotaWindowClassForWidth(699.5), ZotaWindowClass::medium);
  EXPECT_EQ(zotaWindowClassForWidth(1099), ZotaWindowClass::medium);
  EXPECT_EQ(zotaWindowClassForWidth(1100), ZotaWindowClass::expanded);
  // NaN compares false with every bound, so it needs an expected class of its own: the widest.
  EXPECT_EQ(zotaWindowClassForWidth(std::nan("")), ZotaWindowClass::expanded);
}

TEST(AdaptiveModalTest, A699PixelWindowGetsASheetAnd700ADialog) {
  for (const int width : {699, 700}) {
    Shell shell(width);
    Built built;
    Route* route = showZotaAdaptiveModal(contentBuilder(built), shell.page, {.frameKey = QStringLiteral("frame")});
    const bool dialog = width == 700;
    EXPECT_EQ(built.presentation, dialog ? ZotaAdaptiveModalPresentation::dialog
                                         : ZotaAdaptiveModalPresentation::bottomSheet)
        << width;
    EXPECT_EQ(route->kind(), dialog ? RouteKind::dialog : RouteKind::bottomSheet);
    EXPECT_EQ(Navigator::of(built.context), shell.navigator);  // the builder's context sees the caller's scopes
    auto* frame = shell.window.findChild<AdaptiveModalFrame*>(QStringLiteral("frame"));
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->isVisible());
    EXPECT_EQ(shell.window.findChild<QWidget*>(QStringLiteral("zota-adaptive-modal-dialog")) != nullptr, dialog);
    if (!dialog) {
      // The sheet sits at the bottom, its height following the content.
      const QRect sheet = route->content()->geometry();
      // QRect::bottom() is the last row inside the rectangle, one less than top plus height, hence
      // the - 1.
      EXPECT_EQ(sheet.bottom(), shell.navigator->height() - 1);
      EXPECT_EQ(sheet.height(), 300);
    }
  }
}

TEST(AdaptiveModalTest, TheDialogIs640WideAtMost720HighAndKeeps24PixelsFromTheEdges) {
  Shell wide(1400, 1000);
  Built built;
  // Content of 2000 is taller than either window, so the limits decide the height. Here the room
  // is 1000 - 48 = 952 and the maximum of 720 wins; in the 500 px window below the room wins.
  Route* route = showZotaAdaptiveModal(contentBuilder(built, 2000), wide.page);
  const QRect box = route->content()->geometry();
  EXPECT_EQ(route->content()->objectName(), QStringLiteral("zota-adaptive-modal-dialog"));
  EXPECT_EQ(box.width(), 640);
  EXPECT_EQ(box.height(), 720);
  // The box covers x from 380 to 1019, and QRect's whole-number centre rounds 699.5 down to 699.
  EXPECT_EQ(box.center().x(), 700 - 1);

  Shell medium(700, 500);
  Route* narrow = showZotaAdaptiveModal(contentBuilder(built, 2000), medium.page);
  // 652 px of room: still 640 wide; the height stops 24 px from the top and the bottom.
  EXPECT_EQ(narrow->content()->geometry(), QRect(30, 24, 640, 500 - 48));
}

TEST(AdaptiveModalTest, AShownToastGoesAtOnceAndTheResultComesBack) {
  Shell shell(1000);
  showToast(shell.page, QStringLiteral("已保存"));
  Overlay* overlay = Overlay::rootOf(shell.page);
  // Proves the toast was up; without this the check after opening would pass even if no toast had
  // ever been shown.
  ASSERT_TRUE(activeToastOf(overlay));
  Built built;
  Route* route = showZotaAdaptiveModal(contentBuilder(built), shell.page);
  EXPECT_FALSE(activeToastOf(overlay));
  // The result is taken before the close and run after it, so the value has to reach a task
  // obtained while the modal was still open.
  auto result = route->result();
  // Closes from the frame the builder received, the way content finds its own route.
  Route::of(built.context)->close(QStringLiteral("chosen"));
  EXPECT_EQ(testing::runTask(std::move(result)).toString(), QStringLiteral("chosen"));
}

TEST(AdaptiveModalTest, DismissibleAndDragFlagsReachTheRoute) {
  Shell shell(600);
  Built built;
  // At 600 px the modal is a sheet, the form for which the drag flag is passed on.
  Route* locked = showZotaAdaptiveModal(contentBuilder(built), shell.page, {.dismissible = false, .enableDrag = false});
  EXPECT_FALSE(locked->isBarrierDismissible());
  EXPECT_FALSE(locked->isDragToCloseEnabled());
  auto* bare = new QLabel(QStringLiteral("plain"));
  QWidget orphan;
  // A lone widget has no navigator above it, so opening must raise and not return a null route.
  EXPECT_THROW(showZotaAdaptiveModal(contentBuilder(built), &orphan), StateError);
  delete bare;
}

// A theme change while the modal is open recolours its surface, dialog and sheet, as it does the content.
TEST(AdaptiveModalTest, AnOpenModalFollowsAThemeChange) {
  // One width for each form, as the dialog and the sheet make their surfaces separately.
  for (const int width : {1200, 600}) {
    Shell shell(width);
    applyAppTheme(&shell.window, lightThemeData());
    Built built;
    Route* route = showZotaAdaptiveModal(contentBuilder(built), shell.page);
    QWidget* surface = route->content();
    // The middle is clear of the border and the rounded corners, and the plain content paints
    // nothing over it, so the pixel shows the surface's fill.
    const QPoint inside(surface->width() / 2, surface->height() / 2);
    EXPECT_EQ(surface->grab().toImage().pixelColor(inside), lightAppThemeTokens().surface) << width;
    applyAppTheme(&shell.window, darkThemeData());
    // The same surface is grabbed again without reopening, so this holds only if the colour is
    // looked up at paint time.
    EXPECT_EQ(surface->grab().toImage().pixelColor(inside), darkAppThemeTokens().surface) << width;
  }
}

}  // namespace
}  // namespace zota
