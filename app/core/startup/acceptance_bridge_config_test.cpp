#include "app/core/startup/acceptance_bridge_config.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <optional>

namespace zota {
namespace {

const QString defaultFile = QStringLiteral("/run/user/1000/zota-kiwo-acceptance.json");

struct ConfigCase {
  const char* name;
  std::optional<QString> enabled;
  std::optional<QString> environmentPath;
  QStringList arguments;
  std::optional<QString> expected;
};

TEST(AcceptanceBridgeConfigTest, ReadsTheBridgeSettingsByTheirRules) {
  const QString arg = QString::fromLatin1(acceptanceBridgeArgumentPrefix);
  const std::vector<ConfigCase> cases{
      {"not enabled", std::nullopt, QStringLiteral("/a.json"), {arg + "/a.json"}, std::nullopt},
      {"the word true", QStringLiteral("true"), std::nullopt, {}, std::nullopt},
      {"a blank before the 1", QStringLiteral(" 1"), std::nullopt, {}, std::nullopt},
      {"01", QStringLiteral("01"), std::nullopt, {}, std::nullopt},
      {"empty value", QString(), std::nullopt, {}, std::nullopt},
      {"nothing named: the default", QStringLiteral("1"), std::nullopt, {}, defaultFile},
      {"blank environment path counts as none", QStringLiteral("1"), QStringLiteral("   "), {}, defaultFile},
      {"argument with blanks and the same environment path", QStringLiteral("1"), QStringLiteral("/srv/k.json"),
       {"--other", arg + "  /srv/k.json \t"}, QStringLiteral("/srv/k.json")},
      {"environment path alone, trimmed", QStringLiteral("1"), QStringLiteral(" /srv/e.json "), {},
       QStringLiteral("/srv/e.json")},
      {"the same argument twice", QStringLiteral("1"), std::nullopt, {arg + "/srv/k.json", arg + "/srv/k.json"},
       std::nullopt},
      {"argument and environment differ", QStringLiteral("1"), QStringLiteral("/srv/e.json"), {arg + "/srv/a.json"},
       std::nullopt},
      {"two different arguments", QStringLiteral("1"), std::nullopt, {arg + "/a.json", arg + "/b.json"}, std::nullopt},
      {"prefix with nothing behind it is ignored", QStringLiteral("1"), std::nullopt, {arg, arg + "   "}, defaultFile},
      {"an empty argument beside a real one", QStringLiteral("1"), std::nullopt, {arg + " ", arg + "/srv/k.json"},
       QStringLiteral("/srv/k.json")},
      {"a bare file name", QStringLiteral("1"), std::nullopt, {arg + "acceptance.json"}, std::nullopt},
      {"a relative environment path", QStringLiteral("1"), QStringLiteral("./acceptance.json"), {}, std::nullopt},
      {"a Windows drive path", QStringLiteral("1"), std::nullopt, {arg + "C:\\Users\\k\\a.json"},
       QStringLiteral("C:\\Users\\k\\a.json")},
      {"a Windows share path", QStringLiteral("1"), QStringLiteral("\\\\srv\\share\\a.json"), {},
       QStringLiteral("\\\\srv\\share\\a.json")},
      {"the prefix must start the argument", QStringLiteral("1"), std::nullopt, {"x" + arg + "/srv/k.json"},
       defaultFile},
  };
  for (const ConfigCase& c : cases) {
    QProcessEnvironment environment;
    if (c.enabled) environment.insert(QString::fromLatin1(acceptanceBridgeEnabledVariable), *c.enabled);
    if (c.environmentPath) environment.insert(QString::fromLatin1(acceptanceDiscoveryFileVariable), *c.environmentPath);
    int defaultAsked = 0;
    const auto config = readAcceptanceBridgeConfig(c.arguments, environment, [&] {
      ++defaultAsked;
      return defaultFile;
    });
    if (c.expected) {
      ASSERT_TRUE(config.has_value()) << c.name;
      EXPECT_EQ(config->discoveryFile, *c.expected) << c.name;
    } else {
      EXPECT_FALSE(config.has_value()) << c.name;
    }
    // The default (and its folder) is only looked at when nothing else names a path.
    if (!c.expected || *c.expected != defaultFile) {
      EXPECT_EQ(defaultAsked, 0) << c.name;
    }
  }
}

TEST(AcceptanceBridgeConfigTest, WithoutADefaultFolderTheBridgeStaysOff) {
  QProcessEnvironment environment;
  environment.insert(QString::fromLatin1(acceptanceBridgeEnabledVariable), QStringLiteral("1"));
  EXPECT_FALSE(readAcceptanceBridgeConfig({}, environment, [] { return QString(); }).has_value());
}

TEST(AcceptanceBridgeConfigTest, AbsolutePathForms) {
  for (const char* path : {"C:\\a.json", "c:/a.json", "\\\\srv\\a.json", "/tmp/a.json", "//a.json"}) {
    EXPECT_TRUE(isAbsoluteDiscoveryPath(QString::fromLatin1(path))) << path;
  }
  for (const char* path : {"", "a.json", "C:a.json", "1:\\a.json", "\\a.json", "./a.json", "~/a.json"}) {
    EXPECT_FALSE(isAbsoluteDiscoveryPath(QString::fromLatin1(path))) << path;
  }
}

TEST(AcceptanceBridgeConfigTest, TheDefaultFileLivesInTheUsersRuntimeFolder) {
  QTemporaryDir scratch;
  const QString runtime = scratch.filePath("runtime");
  ASSERT_EQ(::mkdir(QFile::encodeName(runtime).constData(), 0700), 0);
  const QByteArray old = qgetenv("XDG_RUNTIME_DIR");
  qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
  qputenv(acceptanceBridgeEnabledVariable, "1");
  const auto config = readAcceptanceBridgeConfig({});
  qunsetenv(acceptanceBridgeEnabledVariable);
  qputenv("XDG_RUNTIME_DIR", old);
  ASSERT_TRUE(config.has_value());
  EXPECT_EQ(config->discoveryFile, runtime + "/zota-kiwo-acceptance.json");
}

}  // namespace
}  // namespace zota
