// Linux counterparts of the runner's Windows calls:
// - console: output already goes to the terminal that started us; there is nothing to attach or open;
// - COM: none, the calls do nothing;
// - DPI: 96 × the screen's device pixel ratio (Qt derives that ratio from Xft.dpi or the screen's
//   scale), so that physical = logical × DPI / 96 agrees with Qt's own scaling;
// - "AppsUseLightTheme": the desktop portal's "org.freedesktop.appearance" "color-scheme" over the
//   session bus, and its SettingChanged signal stands for the colourisation-change message;
// - dark title bar: the _GTK_THEME_VARIANT property ("dark"/"light") that X11 window managers read,
//   only on the xcb platform;
// - system version: none, so "systemVersion" answers "system_version_unavailable";
// - arguments: argv, decoded from UTF-8 with undecodable bytes kept as lone surrogates (so such an
//   argument later converts to an empty text, as an unconvertible wide argument does on Windows);
// - termination: SIGTERM becomes an orderly close of the windows.
#include "runner/platform/runner_platform_linux.h"

#include "runner/platform/runner_platform.h"
#include "runner/utf_conversion.h"
#include "runner/window_message.h"
#include "runner/window_metrics.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QObject>
#include <QPointer>
#include <QScreen>
#include <QSocketNotifier>
#include <QWidget>

#ifdef ZOTA_RUNNER_HAVE_XCB
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#endif

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sys/socket.h>
#include <unistd.h>

namespace zota::runner {
namespace {

constexpr const char* portalService = "org.freedesktop.portal.Desktop";
constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
constexpr const char* portalSettings = "org.freedesktop.portal.Settings";
constexpr const char* appearanceNamespace = "org.freedesktop.appearance";
constexpr const char* colorSchemeKey = "color-scheme";
// Window creation waits on this answer; a portal slower than this counts as unreadable.
constexpr int portalTimeoutMs = 500;

int dpiOfScreen(const QScreen* screen) {
  const double ratio = screen ? screen->devicePixelRatio() : 1.0;
  return static_cast<int>(std::lround(baseDpi * ratio));
}

// Read answers a variant, which older portals wrap in a second variant.
std::optional<std::uint32_t> unsignedFromVariant(QVariant value) {
  while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>()) {
    value = qvariant_cast<QDBusVariant>(value).variant();
  }
  if (value.typeId() != QMetaType::UInt && value.typeId() != QMetaType::Int) return std::nullopt;
  bool ok = false;
  const uint number = value.toUInt(&ok);
  if (!ok) return std::nullopt;
  return number;
}

#ifdef ZOTA_RUNNER_HAVE_XCB
xcb_atom_t internAtom(xcb_connection_t* connection, const char* name) {
  auto cookie = xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
  if (!reply) return XCB_ATOM_NONE;
  const xcb_atom_t atom = reply->atom;
  std::free(reply);
  return atom;
}
#endif

// Receives the portal's SettingChanged signal; QtDBus delivers signals only to slots.
class ColorSchemeWatcher final : public QObject {
  Q_OBJECT
 public:
  ColorSchemeWatcher(QObject* context, std::function<void()> changed)
      : QObject(context), changed_(std::move(changed)) {}

 public Q_SLOTS:
  void settingChanged(const QString& settingNamespace, const QString& key, const QDBusVariant& value) {
    Q_UNUSED(value);
    if (settingNamespace == QLatin1String(appearanceNamespace) && key == QLatin1String(colorSchemeKey)) changed_();
  }

 private:
  std::function<void()> changed_;
};

int terminationPipe[2] = {-1, -1};

void onTerminationSignal(int) {
  const char byte = 1;
  // Nothing else is safe in a signal handler; the event loop reads the byte.
  [[maybe_unused]] auto written = ::write(terminationPipe[1], &byte, 1);
}

class LinuxRunnerPlatform final : public RunnerPlatform {
 public:
  LinuxRunnerPlatform(int argc, char** argv) {
    if (argc < 0 || !argv) return;
    std::vector<std::u16string> arguments;
    for (int i = 0; i < argc && argv[i]; ++i) arguments.push_back(utf16FromUtf8Bytes(argv[i]));
    arguments_ = std::move(arguments);
  }

  bool attachParentConsole() override { return true; }
  bool isDebuggerPresent() override { return false; }
  void openDebugConsole() override {}
  void initializeCom() override {}
  void uninitializeCom() override {}

  std::optional<std::vector<std::u16string>> commandLineArguments() override { return arguments_; }

  int monitorDpiAt(QPoint point) override {
    const QScreen* screen = QGuiApplication::screenAt(point);
    if (!screen) screen = nearestScreen(point);
    return dpiOfScreen(screen);
  }

  int dpiForWindow(QWidget* window) override { return dpiOfScreen(window ? window->screen() : nullptr); }

  // Non-client areas are the window manager's; Qt scales everything else.
  void enableNonClientDpiScaling(QWidget*) override {}

  void setPhysicalGeometry(QWidget* window, QRect geometry) override {
    const QRect logical = logicalGeometry(geometry, ratioOf(window));
    window->move(logical.topLeft());
    window->resize(logical.size());
  }

  void setMinimumPhysicalSize(QWidget* window, QSize size) override {
    window->setMinimumSize(logicalMinimumSize(size, ratioOf(window)));
  }

  std::optional<std::uint32_t> appsUseLightTheme() override {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, portalSettings, "Read");
    call << QString::fromLatin1(appearanceNamespace) << QString::fromLatin1(colorSchemeKey);
    const QDBusMessage reply = bus.call(call, QDBus::Block, portalTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    const auto scheme = unsignedFromVariant(reply.arguments().first());
    if (!scheme) return std::nullopt;
    return appsUseLightThemeForColorScheme(*scheme);
  }

  void setDarkTitleBar(QWidget* window, bool dark) override {
#ifdef ZOTA_RUNNER_HAVE_XCB
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection() || !window) return;
    xcb_connection_t* connection = x11->connection();
    const xcb_atom_t property = internAtom(connection, "_GTK_THEME_VARIANT");
    const xcb_atom_t type = internAtom(connection, "UTF8_STRING");
    if (property == XCB_ATOM_NONE || type == XCB_ATOM_NONE) return;
    const char* variant = dark ? "dark" : "light";
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window->winId()), property,
                        type, 8, static_cast<uint32_t>(std::strlen(variant)), variant);
    xcb_flush(connection);
#else
    Q_UNUSED(window);
    Q_UNUSED(dark);
#endif
  }

  void watchColorScheme(QObject* context, std::function<void()> changed) override {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !context) return;
    auto* watcher = new ColorSchemeWatcher(context, std::move(changed));
    bus.connect(portalService, portalPath, portalSettings, "SettingChanged", watcher,
                SLOT(settingChanged(QString, QString, QDBusVariant)));
  }

  bool translateNativeMessage(const QByteArray&, void*, WindowMessage&) override { return false; }

  void watchTerminationRequests(std::function<void()> requested) override {
    terminationRequested_ = std::move(requested);
    if (terminationNotifier_) return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, terminationPipe) != 0) return;
    terminationNotifier_ = std::make_unique<QSocketNotifier>(terminationPipe[0], QSocketNotifier::Read);
    QObject::connect(terminationNotifier_.get(), &QSocketNotifier::activated, [this] {
      char byte;
      [[maybe_unused]] auto read = ::read(terminationPipe[0], &byte, 1);
      if (terminationRequested_) terminationRequested_();
    });
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
  }

  std::optional<SystemVersion> querySystemVersion() override { return std::nullopt; }

 private:
  static double ratioOf(QWidget* window) {
    const QScreen* screen = window ? window->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 1.0;
  }

  static const QScreen* nearestScreen(QPoint point) {
    const QScreen* nearest = QGuiApplication::primaryScreen();
    long long best = std::numeric_limits<long long>::max();
    for (const QScreen* screen : QGuiApplication::screens()) {
      const QRect area = screen->geometry();
      const long long dx = point.x() < area.left() ? area.left() - point.x()
                           : point.x() > area.right() ? point.x() - area.right() : 0;
      const long long dy = point.y() < area.top() ? area.top() - point.y()
                           : point.y() > area.bottom() ? point.y() - area.bottom() : 0;
      if (dx * dx + dy * dy < best) {
        best = dx * dx + dy * dy;
        nearest = screen;
      }
    }
    return nearest;
  }

  std::optional<std::vector<std::u16string>> arguments_;
  std::function<void()> terminationRequested_;
  std::unique_ptr<QSocketNotifier> terminationNotifier_;
};

}  // namespace

std::optional<std::uint32_t> appsUseLightThemeForColorScheme(std::uint32_t colorScheme) {
  switch (colorScheme) {
    case 1: return 0u;
    case 2: return 1u;
    default: return std::nullopt;
  }
}

std::unique_ptr<RunnerPlatform> createRunnerPlatform(int argc, char** argv) {
  return std::make_unique<LinuxRunnerPlatform>(argc, argv);
}

}  // namespace zota::runner

#include "runner_platform_linux.moc"
