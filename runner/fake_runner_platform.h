// A RunnerPlatform for tests: DPI, theme value, arguments and system version are set by the test,
// and every call that changes a window is recorded. Geometry is applied 1:1 (tests run at ratio 1).
#pragma once

#include "runner/platform/runner_platform.h"
#include "runner/window_message.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace zota::runner::testing {

class FakeRunnerPlatform : public RunnerPlatform {
 public:
  int dpi = 96;
  std::optional<std::uint32_t> lightTheme;
  std::optional<SystemVersion> systemVersion;
  std::optional<std::vector<std::u16string>> arguments;

  std::vector<QPoint> dpiQueries;
  std::vector<QRect> geometries;
  std::vector<QSize> minimumSizes;
  std::vector<bool> darkTitleBars;
  int nonClientScalingCalls = 0;

  // Fires the colour-scheme watchers, as the desktop does after a theme switch.
  void announceColorSchemeChange() {
    for (auto& [context, changed] : colorSchemeWatchers_) {
      if (context) changed();
    }
  }

  bool attachParentConsole() override { return true; }
  bool isDebuggerPresent() override { return false; }
  void openDebugConsole() override {}
  void initializeCom() override {}
  void uninitializeCom() override {}
  std::optional<std::vector<std::u16string>> commandLineArguments() override { return arguments; }

  int monitorDpiAt(QPoint point) override {
    dpiQueries.push_back(point);
    return dpi;
  }
  int dpiForWindow(QWidget*) override { return dpi; }
  void enableNonClientDpiScaling(QWidget*) override { ++nonClientScalingCalls; }
  void setPhysicalGeometry(QWidget* window, QRect geometry) override {
    geometries.push_back(geometry);
    window->move(geometry.topLeft());
    window->resize(geometry.size());
  }
  void setMinimumPhysicalSize(QWidget* window, QSize size) override {
    minimumSizes.push_back(size);
    window->setMinimumSize(size);
  }
  std::optional<std::uint32_t> appsUseLightTheme() override { return lightTheme; }
  void setDarkTitleBar(QWidget*, bool dark) override { darkTitleBars.push_back(dark); }
  void watchColorScheme(QObject* context, std::function<void()> changed) override {
    colorSchemeWatchers_.emplace_back(context, std::move(changed));
  }
  bool translateNativeMessage(const QByteArray&, void*, WindowMessage&) override { return false; }
  void watchTerminationRequests(std::function<void()>) override {}
  std::optional<SystemVersion> querySystemVersion() override { return systemVersion; }

 private:
  std::vector<std::pair<QPointer<QObject>, std::function<void()>>> colorSchemeWatchers_;
};

}  // namespace zota::runner::testing
