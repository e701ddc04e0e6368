// The desktop settings against a portal on a bus of the test's own: the first answers, the changes that
// follow, and the defaults kept where the portal (or one of its keys) is missing.
#include "app/core/root/desktop_settings.h"

#include "testing/coroutine_runner.h"
#include "testing/test_programs.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QProcess>
#include <gtest/gtest.h>

#include <map>

namespace zota {
namespace {

constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kInterface = "org.freedesktop.portal.Settings";
constexpr const char* kAppearance = "org.freedesktop.appearance";

// The portal's Settings interface with the keys it is given; answers the way older portals do, with the
// value wrapped in a second variant, and an unknown key with the portal's NotFound error.
class FakePortalSettings : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

 public:
  explicit FakePortalSettings(std::map<QString, uint> values) : values_(std::move(values)) {}

  void change(QDBusConnection& bus, const QString& key, uint value) {
    values_[key] = value;
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("SettingChanged"));
    signal << QString::fromLatin1(kAppearance) << key << QVariant::fromValue(QDBusVariant(value));
    bus.send(signal);
  }

 public Q_SLOTS:
  QDBusVariant Read(const QString& settingNamespace, const QString& key) {
    const auto found = values_.find(key);
    if (settingNamespace != QLatin1String(kAppearance) || found == values_.end()) {
      sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("Requested setting not found"));
      return {};
    }
    return QDBusVariant(QVariant::fromValue(QDBusVariant(found->second)));
  }

 private:
  std::map<QString, uint> values_;
};

class DesktopSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    daemon_.start(zota::testing::testProgram(QStringLiteral("dbus-daemon")), {"--session", "--nofork", "--print-address=1"});
    ASSERT_TRUE(daemon_.waitForStarted(10000)) << "dbus-daemon could not be started";
    ASSERT_TRUE(daemon_.waitForReadyRead(10000));
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    ASSERT_FALSE(address_.isEmpty());
  }
  void TearDown() override {
    for (const QString& name : names_) QDBusConnection::disconnectFromBus(name);
    daemon_.kill();
    daemon_.waitForFinished(5000);
  }

  QDBusConnection connect(const QString& name) {
    names_.append(name);
    return QDBusConnection::connectToBus(address_, name);
  }
  // Publishes the portal on a connection of its own, as a separate process would.
  QDBusConnection publish(FakePortalSettings& portal) {
    QDBusConnection bus = connect(QStringLiteral("portal"));
    EXPECT_TRUE(bus.isConnected());
    EXPECT_TRUE(bus.registerObject(kPath, &portal, QDBusConnection::ExportAllSlots));
    EXPECT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
    return bus;
  }

  // A read sent now is answered after the settings' own reads (the bus keeps their order): once its
  // answer is in and the events are processed, so are theirs.
  void awaitPortalRound() {
    QDBusConnection probe = connect(QStringLiteral("probe"));
    QDBusMessage read = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"), kPath,
                                                       kInterface, QStringLiteral("Read"));
    read << QString::fromLatin1(kAppearance) << QStringLiteral("reduced-motion");
    QDBusPendingCall call = probe.asyncCall(read);
    ASSERT_TRUE(testing::waitUntil([&] { return call.isFinished(); }));
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
  }

  QProcess daemon_;
  QString address_;
  QStringList names_;
};

TEST_F(DesktopSettingsTest, ReadsTheSchemeAndTheMotionRequestThenFollowsTheirChanges) {
  FakePortalSettings portal({{"color-scheme", 1}, {"reduced-motion", 1}});
  QDBusConnection portalBus = publish(portal);
  DesktopSettings settings;
  settings.watchPortal(connect(QStringLiteral("app")));
  EXPECT_TRUE(testing::waitUntil([&] { return settings.reducedMotion() && settings.brightness() == AppBrightness::dark; }));

  portal.change(portalBus, QStringLiteral("reduced-motion"), 0);
  EXPECT_TRUE(testing::waitUntil([&] { return !settings.reducedMotion(); }));
  portal.change(portalBus, QStringLiteral("color-scheme"), 2);
  EXPECT_TRUE(testing::waitUntil([&] { return settings.brightness() == AppBrightness::light; }));
  portal.change(portalBus, QStringLiteral("reduced-motion"), 1);
  EXPECT_TRUE(testing::waitUntil([&] { return settings.reducedMotion(); }));
}

TEST_F(DesktopSettingsTest, APortalWithoutTheMotionKeyKeepsMotionAndStillGivesTheScheme) {
  FakePortalSettings portal({{"color-scheme", 1}});
  publish(portal);
  DesktopSettings settings;
  int changes = 0;
  QObject::connect(&settings, &DesktopSettings::changed, [&] { ++changes; });
  settings.watchPortal(connect(QStringLiteral("app")));
  EXPECT_TRUE(testing::waitUntil([&] { return settings.brightness() == AppBrightness::dark; }));
  ASSERT_NO_FATAL_FAILURE(awaitPortalRound());
  EXPECT_FALSE(settings.reducedMotion());
  EXPECT_EQ(changes, 1);
}

TEST_F(DesktopSettingsTest, WithoutAPortalTheDefaultsStay) {
  DesktopSettings settings;
  int changes = 0;
  QObject::connect(&settings, &DesktopSettings::changed, [&] { ++changes; });
  settings.watchPortal(connect(QStringLiteral("app")));
  ASSERT_NO_FATAL_FAILURE(awaitPortalRound());
  EXPECT_FALSE(settings.reducedMotion());
  EXPECT_EQ(settings.brightness(), AppBrightness::light);
  EXPECT_EQ(changes, 0);
}

TEST(DesktopSettingsValuesTest, OnlyOneAsksForDarkOrReducedMotion) {
  for (uint value : {0u, 2u, 3u, 100u}) {
    EXPECT_EQ(DesktopSettings::brightnessForColorScheme(value), AppBrightness::light) << value;
    EXPECT_FALSE(DesktopSettings::reducedMotionForValue(value)) << value;
  }
  EXPECT_EQ(DesktopSettings::brightnessForColorScheme(1), AppBrightness::dark);
  EXPECT_TRUE(DesktopSettings::reducedMotionForValue(1));
}

}  // namespace
}  // namespace zota

#include "desktop_settings_test.moc"
