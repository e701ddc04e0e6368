// One switch between the light and the dark theme with the campus-life hub open on the back end's demo
// catalog (every card's spotlight answered), wide (1280 px) and compact (400 px), in an offscreen window:
// applyApplicationTheme and the events it leaves queued, until the next painted frame.
// Baseline: one style change per widget of the page, which is all a theme switch needs. Targets:
// style_changes_per_widget at most 1, ms_per_switch at most 33 (two frames).
// Not profiled yet. On 2 cores under load (2026-12-29): 7.3 style changes a widget at 1280 px and 7.8 at
// 400 px, 235 and 579 ms a switch.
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

// StyleChange events delivered during one switch: each widget needs one.
class StyleChangeCount final : public QObject {
 public:
  int count = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::StyleChange) ++count;
    return false;
  }
};

bool hubSettled(const CampusLandmarksPage& page) {
  const LifeUnitCardGrid* grid = page.isWideLayout() ? page.grid() : page.compactView()->grid();
  if (!grid || grid->cards().isEmpty()) return false;
  for (const LifeUnitCard* card : grid->cards()) {
    if (!card->state()->spotlight() && !card->state()->policy()) return false;
    if (card->cover()->state() == LandmarkPhotoState::loading) return false;
  }
  return true;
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
  int widgets = 0;
  bool dark = false;
  StyleChangeCount styleChanges;
  qApp->installEventFilter(&styleChanges);
  double seconds = 0;
  for (auto _ : state) {
    dark = !dark;
    const auto started = std::chrono::steady_clock::now();
    applyApplicationTheme(dark ? darkThemeData() : lightThemeData());
    QCoreApplication::processEvents();
    page->repaint();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    widgets = int(page->findChildren<QWidget*>().size());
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
