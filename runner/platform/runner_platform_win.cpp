// The runner's Windows calls. Built only for Windows; the Linux build uses runner_platform_linux.cpp.
#include "runner/platform/runner_platform.h"

#include "runner/window_message.h"
#include "runner/window_metrics.h"

#include <QByteArray>
#include <QScreen>
#include <QWidget>

#include <windows.h>
#include <dwmapi.h>
#include <objbase.h>
#include <shellapi.h>
#include <shellscalingapi.h>

#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <iostream>

namespace zota::runner {
namespace {

constexpr DWORD darkModeAttribute = 20;  // DWMWA_USE_IMMERSIVE_DARK_MODE
constexpr const wchar_t* personalizeKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr const wchar_t* lightThemeValue = L"AppsUseLightTheme";

// The record RtlGetVersion fills, declared here because its header belongs to the driver kit.
struct VersionRecord {
  ULONG size;
  ULONG major;
  ULONG minor;
  ULONG build;
  ULONG platform;
  WCHAR servicePack[128];
};
static_assert(sizeof(VersionRecord) == 276);
using RtlGetVersionFunction = LONG(WINAPI*)(VersionRecord*);
using EnableNonClientDpiScalingFunction = BOOL(WINAPI*)(HWND);
using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);

HWND windowHandle(QWidget* window) { return window ? reinterpret_cast<HWND>(window->winId()) : nullptr; }

double ratioOf(QWidget* window) {
  const QScreen* screen = window ? window->screen() : nullptr;
  return screen ? screen->devicePixelRatio() : 1.0;
}

class WindowsRunnerPlatform final : public RunnerPlatform {
 public:
  bool attachParentConsole() override { return ::AttachConsole(ATTACH_PARENT_PROCESS) != 0; }

  bool isDebuggerPresent() override { return ::IsDebuggerPresent() != 0; }

  void openDebugConsole() override {
    if (!::AllocConsole()) return;
    FILE* unused = nullptr;
    if (freopen_s(&unused, "CONOUT$", "w", stdout)) _dup2(_fileno(stdout), 1);
    if (freopen_s(&unused, "CONOUT$", "w", stderr)) _dup2(_fileno(stdout), 2);
    std::ios::sync_with_stdio();
    // The embedding writes through C stdio, so the reopened streams already reach it.
  }

  void initializeCom() override { ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }

  void uninitializeCom() override { ::CoUninitialize(); }

  std::optional<std::vector<std::u16string>> commandLineArguments() override {
    int count = 0;
    LPWSTR* arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!arguments) return std::nullopt;
    std::vector<std::u16string> result;
    result.reserve(static_cast<std::size_t>(count));
    // wchar_t is UTF-16 on Windows.
    for (int i = 0; i < count; ++i) result.emplace_back(reinterpret_cast<const char16_t*>(arguments[i]));
    ::LocalFree(arguments);
    return result;
  }

  int monitorDpiAt(QPoint point) override {
    HMONITOR monitor = ::MonitorFromPoint(POINT{point.x(), point.y()}, MONITOR_DEFAULTTONEAREST);
    UINT dpiX = baseDpi, dpiY = baseDpi;
    if (!monitor || FAILED(::GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpiX, &dpiY))) return baseDpi;
    return static_cast<int>(dpiX);
  }

  int dpiForWindow(QWidget* window) override {
    HWND handle = windowHandle(window);
    HMODULE user32 = ::GetModuleHandleW(L"user32.dll");
    auto getDpiForWindow =
        user32 ? reinterpret_cast<GetDpiForWindowFunction>(::GetProcAddress(user32, "GetDpiForWindow")) : nullptr;
    if (handle && getDpiForWindow) {
      if (UINT dpi = getDpiForWindow(handle)) return static_cast<int>(dpi);
    }
    HMONITOR monitor = ::MonitorFromWindow(handle, MONITOR_DEFAULTTONEAREST);
    UINT dpiX = baseDpi, dpiY = baseDpi;
    if (!monitor || FAILED(::GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpiX, &dpiY))) return baseDpi;
    return static_cast<int>(dpiX);
  }

  void enableNonClientDpiScaling(QWidget* window) override {
    // Older systems lack the function; the window then goes without it.
    HMODULE user32 = ::LoadLibraryA("User32.dll");
    if (!user32) return;
    auto enable = reinterpret_cast<EnableNonClientDpiScalingFunction>(
        ::GetProcAddress(user32, "EnableNonClientDpiScaling"));
    if (enable) enable(windowHandle(window));
    ::FreeLibrary(user32);
  }

  void setPhysicalGeometry(QWidget* window, QRect geometry) override {
    // Qt learns the new geometry from the window's own move and size messages.
    ::SetWindowPos(windowHandle(window), nullptr, geometry.x(), geometry.y(), geometry.width(), geometry.height(),
                   SWP_NOZORDER | SWP_NOACTIVATE);
  }

  void setMinimumPhysicalSize(QWidget* window, QSize size) override {
    // Qt answers WM_GETMINMAXINFO from the widget's minimum size.
    window->setMinimumSize(logicalMinimumSize(size, ratioOf(window)));
  }

  std::optional<std::uint32_t> appsUseLightTheme() override {
    DWORD value = 0;
    DWORD size = sizeof(value);
    const LSTATUS status = ::RegGetValueW(HKEY_CURRENT_USER, personalizeKey, lightThemeValue, RRF_RT_REG_DWORD,
                                          nullptr, &value, &size);
    if (status != ERROR_SUCCESS) return std::nullopt;
    return static_cast<std::uint32_t>(value);
  }

  void setDarkTitleBar(QWidget* window, bool dark) override {
    const BOOL enabled = dark ? TRUE : FALSE;
    ::DwmSetWindowAttribute(windowHandle(window), darkModeAttribute, &enabled, sizeof(enabled));
  }

  // WM_DWMCOLORIZATIONCOLORCHANGED reaches the window itself (translateNativeMessage).
  void watchColorScheme(QObject*, std::function<void()>) override {}

  bool translateNativeMessage(const QByteArray& eventType, void* message, WindowMessage& out) override {
    if (eventType != "windows_generic_MSG" || !message) return false;
    const MSG* msg = static_cast<const MSG*>(message);
    switch (msg->message) {
      case WM_DWMCOLORIZATIONCOLORCHANGED:
        out = WindowMessage{WindowMessage::Kind::colorizationColorChanged};
        return true;
      case WM_FONTCHANGE:
        out = WindowMessage{WindowMessage::Kind::fontChange};
        return true;
      default:
        // WM_DPICHANGED, WM_GETMINMAXINFO, WM_SIZE and WM_ACTIVATE are Qt's: they arrive as events or
        // screen changes, so handling them here as well would act on them twice.
        return false;
    }
  }

  // WM_CLOSE and WM_ENDSESSION reach the window itself as close requests.
  void watchTerminationRequests(std::function<void()>) override {}

  std::optional<SystemVersion> querySystemVersion() override {
    // ntdll.dll is always mapped; it is never loaded here.
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    if (!ntdll) return std::nullopt;
    auto getVersion = reinterpret_cast<RtlGetVersionFunction>(::GetProcAddress(ntdll, "RtlGetVersion"));
    if (!getVersion) return std::nullopt;
    VersionRecord record{};
    record.size = sizeof(record);
    if (getVersion(&record) != 0) return std::nullopt;
    return SystemVersion{record.major, record.minor, record.build};
  }
};

}  // namespace

std::unique_ptr<RunnerPlatform> createRunnerPlatform(int, char**) {
  return std::make_unique<WindowsRunnerPlatform>();
}

}  // namespace zota::runner
