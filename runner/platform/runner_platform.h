// The Windows-only services the runner needs, behind one interface so the window logic above it is
// the same everywhere. runner_platform_win.cpp holds the real Win32 calls; runner_platform_linux.cpp
// the counterparts used where we build and test.
//
// Thread: the UI (main) thread only. Window arguments are the top-level QWidget of a Win32Window;
// geometry arguments are physical pixels, which each implementation turns into what Qt expects.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QByteArray;
class QObject;
class QWidget;

namespace zota::runner {

struct WindowMessage;  // runner/window_message.h

// What RtlGetVersion reports.
struct SystemVersion {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t build = 0;
  friend bool operator==(const SystemVersion&, const SystemVersion&) = default;
};

class RunnerPlatform {
 public:
  virtual ~RunnerPlatform() = default;

  // Process set-up.
  // True when output now goes to the console of the process that started us.
  virtual bool attachParentConsole() = 0;
  virtual bool isDebuggerPresent() = 0;
  // Allocates a console and points the standard streams at it; does nothing when that fails.
  virtual void openDebugConsole() = 0;
  // Single-threaded apartment for the calling thread.
  virtual void initializeCom() = 0;
  virtual void uninitializeCom() = 0;
  // The process's arguments as wide texts, the program name first; none when they cannot be split.
  virtual std::optional<std::vector<std::u16string>> commandLineArguments() = 0;

  // Display.
  // DPI of the monitor nearest to the point (physical coordinates); 96 means a scale of 1.
  virtual int monitorDpiAt(QPoint point) = 0;
  virtual int dpiForWindow(QWidget* window) = 0;
  virtual void enableNonClientDpiScaling(QWidget* window) = 0;
  virtual void setPhysicalGeometry(QWidget* window, QRect geometry) = 0;
  // The size the user cannot drag the window below.
  virtual void setMinimumPhysicalSize(QWidget* window, QSize size) = 0;

  // Theme.
  // The current user's "AppsUseLightTheme" value; none when it cannot be read.
  virtual std::optional<std::uint32_t> appsUseLightTheme() = 0;
  virtual void setDarkTitleBar(QWidget* window, bool dark) = 0;
  // Where the desktop announces colour-scheme changes outside the window's own messages, calls
  // changed for each one until context is destroyed.
  virtual void watchColorScheme(QObject* context, std::function<void()> changed) = 0;

  // Translates a native window message Qt does not turn into an event; false when there is none.
  virtual bool translateNativeMessage(const QByteArray& eventType, void* message, WindowMessage& out) = 0;

  // Asks for an orderly close of the program's windows when the system asks the process to end
  // (on Linux: SIGTERM). Windows sends such requests to the windows themselves.
  virtual void watchTerminationRequests(std::function<void()> requested) = 0;

  // RtlGetVersion; none when it is missing or fails.
  virtual std::optional<SystemVersion> querySystemVersion() = 0;
};

// The implementation for the platform being built. argv is what main received (Windows reads its
// own command line instead).
std::unique_ptr<RunnerPlatform> createRunnerPlatform(int argc, char** argv);

// Physical to logical for Qt, never rounding a minimum below the physical value asked for.
QSize logicalMinimumSize(QSize physical, double devicePixelRatio);
QRect logicalGeometry(QRect physical, double devicePixelRatio);

}  // namespace zota::runner
