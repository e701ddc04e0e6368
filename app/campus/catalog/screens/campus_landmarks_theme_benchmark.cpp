// One switch between the light and the dark theme with the campus-life hub open on the back end's demo
// catalog (every card's spotlight answered), wide (1280 px) and compact (400 px), in an offscreen window:
// applyApplicationTheme and the events it leaves queued, until the next painted frame.
// Baseline: one style change per widget of the page, which is all a theme switch needs. Targets:
// style_changes_per_widget at most 1, ms_per_switch at most 33 (two frames).
// Where the style changes came from (each StyleChange traced to its sender): every switch set the Fusion
// style again, since with a style sheet in force the application's style is Qt's nameless style-sheet
// proxy, and that re-polished every widget; widgets that restyle themselves on the change (labels with
// their own colour sheet) made Qt tell their subtree again; and widgets a rebuild had discarded stayed in
// the tree until deleted and were told too. Now the Fusion style under the proxy is recognised, Qt's own
// StyleChange events are held back while the change is told, and discarded widgets leave the tree at once:
// one style change per widget (the page counted). Side by side on 2 cores at load 27-58: 7.3 -> 1.0 style
// changes a widget and about 196-334 -> 93-153 ms a switch at 1280 px (7.8 -> 1.0 and 590 -> 171-331 ms
// at 400 px); the time left is the cards rebuilding and repainting (the repaint is another change's).
// Where a switch then went (perf, 4,000 samples a second with call stacks, the 1280 px case, samples of
// the timed loop only, 2 cores at load 14-20): Qt's re-polish of every widget for the new application
// style sheet 57 % (the sheet's rules matched again per widget, its properties looked up by name, each
// widget's palette reset and passed down), the cards made again 11 % (every card rendered its whole face
// on the theme's StyleChange although each of its widgets takes its colours itself), the icon rows and
// the top categories made again and the discarded widgets deleted 17 %, the repaint 9 % (each icon parsed
// and drawn from its SVG on every paint). Now the cards, the icon rows and the compact layout's tiles
// keep their widgets on a theme change (the icon rows' texts and the top categories are recoloured; the
// compact tiles no longer decode their pictures again), and icons are drawn from a raster kept per glyph,
// size, colour and pixel ratio. Side by side on 2 cores (load 13-20, four runs each): 76-144 (three of four
// 112-144) -> 50-59 ms a switch at 1280 px (one more run 76 under a load spike), 144-248 -> 100-115 ms at
// 400 px; one style change per widget.
// What was left was Qt's own work for a new application style sheet: its re-polish of every widget was 80 %
// of a switch (in it, property look-ups by name 24 %, rule matching 10 %, palettes set and passed down 10 %),
// then the repaint 13 %. Colours taken from palette roles in the sheet would not have spared it: Qt resolves
// palette() once per widget and rule, and under a sheet every polished widget gets its whole palette set, so
// no widget follows a new application palette unless re-polished. Now the application sheet of the light and
// the dark theme holds both themes' rules, the dark ones for widgets marked "zotaDark" (the Fusion style
// under the sheet marks a widget as it polishes it), and palettes pass down under the sheet as without one: a
// switch sets the palette and hands it down at once (Qt only posts it to the windows), re-polishes only the
// widgets the sheet styles (buttons, fields, cards, dividers, scroll bars, dialogs, menus, tooltips) and
// tells every widget once. The loop also painted every switch twice: processEvents painted the update the
// switch asked for, then repaint() painted again; it repaints now only when nothing painted. Side by side on
// cores 4 and 5 (load 5.8-11.0, three runs each; the middle run first): before 57.3 (51.5-61.8) ms a switch
// at 1280 px and 114.5 (108.4-129.9) ms at 400 px; after 23.7 (20.9-29.9) and 22.8 (19.5-23.9); timed with
// the old loop, the switch without the palette handed down at once gave 29.3 (13.1-33.7) and 31.2 (20.9-33.1)
// (an earlier side-by-side at load 9.6-9.9: before 45.8 and 91.9, after 15.2 and 19.6); one style change per
// widget. Where a switch goes now (perf, 1280 px, samples of the timed loop): the paint 46 %, the layout that
// the recoloured texts ask for 20 %, the change told to the widgets 19 %, the palette and the re-polish of
// the styled widgets 13 %.
#include "app/campus/catalog/screens/campus_landmarks_page.h"

#include "app/campus/catalog/screens/campus_landmarks_compact_view.h"
#include "app/campus/catalog/screens/catalog_screens_test_support.h"
#include "app/campus/catalog/screens/landmark_photo_image.h"
#include "app/campus/catalog/screens/life_unit_card_grid.h"
#include "app/ui/theme/app_theme.h"
#include "testing/benchmark_target.h"
#include "testing/benchmark_widget_application.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <algorithm>
#include <chrono>

namespace zota {
namespace {

// StyleChange events delivered during one switch (each widget needs one), and whether the page painted.
class StyleChangeCount final : public QObject {
 public:
  explicit StyleChangeCount(const QWidget* page) : page_(page) {}
  int count = 0;
  bool painted = false;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::StyleChange) ++count;
    if (event->type() == QEvent::Paint && watched == page_) painted = true;
    return false;
  }

 private:
  const QWidget* page_;
};

bool hubSettled(const CampusLandmarksPage& page) {
  const LifeUnitCardGrid* grid = page.isWideLayout() ? page.grid() : page.compactView()->grid();
  return grid && !grid->cards().isEmpty() && testing::lifeUnitCardsSettled(grid);
}

void ThemeSwitchWithTheHubOpen(benchmark::State& state) {
  testing::benchmarkWidgetApplication();
  applyApplicationTheme(lightThemeData());
  testing::CatalogScreensFixture fixture;
  CampusCatalogService* service = fixture.loadedService();
  CampusLandmarksPage::Options options;
  options.service = service;
  options.ticker = &fixture.ticker;
  options.assetsFolder = QStringLiteral(ZOTA_SOURCE_DIR "/assets");
  auto page = std::make_unique<CampusLandmarksPage>(std::move(options));
  page->resize(int(state.range(0)), 860);
  page->show();
  if (!testing::waitUntil([&] { return !service->isLoading() && hubSettled(*page); })) {
    state.SkipWithError("the hub did not settle");
    return;
  }
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // what settling discarded
  int widgets = 0;
  bool dark = false;
  StyleChangeCount styleChanges(page.get());
  qApp->installEventFilter(&styleChanges);
  double seconds = 0;
  for (auto _ : state) {
    dark = !dark;
    styleChanges.painted = false;
    const auto started = std::chrono::steady_clock::now();
    applyApplicationTheme(dark ? darkThemeData() : lightThemeData());
    QCoreApplication::processEvents();
    // What the event loop does before the next frame: widgets a rebuild discarded are deleted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The update the switch asked for has painted the frame already unless nothing asked: painting it
    // again would time two frames.
    if (!styleChanges.painted) page->repaint();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    widgets = int(page->findChildren<QWidget*>().size()) + 1;  // the page itself too
  }
  qApp->removeEventFilter(&styleChanges);
  const double switches = double(state.iterations());
  state.counters["widgets"] = widgets;
  state.counters["style_changes"] = double(styleChanges.count) / switches;
  zota::testing::reportWithTarget(state, "style_changes_per_widget",
                                  double(styleChanges.count) / switches / std::max(widgets, 1), 1.0);
  zota::testing::reportWithTarget(state, "ms_per_switch", 1000 * seconds / switches, 33.0);
  page.reset();
  applyApplicationTheme(lightThemeData());
}
BENCHMARK(ThemeSwitchWithTheHubOpen)->Arg(1280)->Arg(400)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);

}  // namespace
}  // namespace zota
