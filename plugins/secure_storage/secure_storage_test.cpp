#include "embedding/messenger_pair.h"
#include "plugins/secure_storage/in_memory_secure_storage.h"
#include "plugins/secure_storage/keychain_secure_storage.h"
#include "plugins/secure_storage/secure_storage_plugin.h"
#include "testing/coroutine_runner.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace zota::plugins {
namespace {

using zota::testing::runTask;

const SecureStorageOptions device{QStringLiteral("zota.device")};
const SecureStorageOptions install{QStringLiteral("zota.install")};

TEST(InMemorySecureStorage, KeepsTextsPerServiceAndKey) {
  InMemorySecureStorage storage;
  EXPECT_EQ(runTask(storage.read(device, "k")), std::nullopt);
  runTask(storage.write(device, "k", "密钥"));
  runTask(storage.write(install, "k", ""));
  EXPECT_EQ(runTask(storage.read(device, "k")), QString("密钥"));
  // Reading leaves the value in place.
  EXPECT_EQ(runTask(storage.read(device, "k")), QString("密钥"));
  // An empty text is a value, not "no value".
  EXPECT_EQ(runTask(storage.read(install, "k")), QString(""));
  runTask(storage.remove(device, "k"));
  runTask(storage.remove(device, "never-written"));
  EXPECT_EQ(runTask(storage.read(device, "k")), std::nullopt);
  EXPECT_EQ(storage.entries().size(), 1u);
}

TEST(InMemorySecureStorage, CallsPendingWhenTheStoreGoesFailAsUnavailable) {
  auto storage = std::make_unique<InMemorySecureStorage>();
  runTask(storage->write(device, "k", "v"));
  QCoro::Task<std::optional<QString>> reading = storage->read(device, "k");
  QCoro::Task<void> writing = storage->write(device, "k", "w");
  QCoro::Task<void> removing = storage->remove(device, "k");
  storage.reset();
  for (int operation = 0; operation < 3; ++operation) {
    try {
      if (operation == 0) runTask(std::move(reading));
      if (operation == 1) runTask(std::move(writing));
      if (operation == 2) runTask(std::move(removing));
      ADD_FAILURE() << "operation " << operation << " did not raise";
    } catch (const SecureStorageError& error) {
      EXPECT_EQ(error.kind(), SecureStorageError::Kind::unavailable) << operation;
    }
  }
}

TEST(InMemorySecureStorage, LockedOrUnavailableStoresRaise) {
  struct Case {
    bool locked;
    bool unavailable;
    SecureStorageError::Kind kind;
  };
  for (const Case& c : {Case{true, false, SecureStorageError::Kind::denied},
                        Case{false, true, SecureStorageError::Kind::unavailable}}) {
    InMemorySecureStorage storage;
    runTask(storage.write(device, "k", "v"));
    storage.setLocked(c.locked);
    storage.setUnavailable(c.unavailable);
    for (int operation = 0; operation < 3; ++operation) {
      try {
        if (operation == 0) runTask(storage.read(device, "k"));
        if (operation == 1) runTask(storage.write(device, "k", "w"));
        if (operation == 2) runTask(storage.remove(device, "k"));
        ADD_FAILURE() << "operation " << operation << " did not raise";
      } catch (const SecureStorageError& error) {
        EXPECT_EQ(error.kind(), c.kind) << operation;
      }
    }
    storage.setLocked(false);
    storage.setUnavailable(false);
    EXPECT_EQ(runTask(storage.read(device, "k")), QString("v"));  // nothing changed while locked
  }
}

TEST(SecureStoragePlugin, PublishesTheKeychainStore) {
  embedding::MessengerPair pair;
  embedding::PluginServices services;
  embedding::PluginRegistrar registrar("SecureStoragePlugin", pair.nativeEnd(), &services);
  registerSecureStoragePlugin(&registrar);
  auto service = services.get<SecureStorageService>();
  ASSERT_NE(service, nullptr);
  EXPECT_NE(dynamic_cast<KeychainSecureStorage*>(service.get()), nullptr);
}

TEST(KeychainSecureStorage, WithoutASessionBusReadsRaiseInsteadOfAnsweringNone) {
  QTemporaryDir runtime;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.remove("DBUS_SESSION_BUS_ADDRESS");
  environment.remove("DISPLAY");  // no X11 autolaunch of a bus either
  environment.remove("WAYLAND_DISPLAY");
  environment.insert("XDG_RUNTIME_DIR", runtime.path());
  QProcess probe;
  probe.setProcessEnvironment(environment);
  probe.start(QStringLiteral(ZOTA_SECURE_STORAGE_PROBE), {"read", "write", "x", "remove"});
  ASSERT_TRUE(probe.waitForFinished(30000)) << "probe hung";
  const QStringList outcome = QString::fromUtf8(probe.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
  EXPECT_EQ(outcome.size(), 3) << probe.readAllStandardError().toStdString();
  for (const QString& line : outcome) EXPECT_TRUE(line.startsWith("error unavailable")) << line.toStdString();
}

}  // namespace
}  // namespace zota::plugins
