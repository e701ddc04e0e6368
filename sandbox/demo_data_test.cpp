// The demo data's time marks and mbox files, and the address table's refusals.
#include "sandbox/address_table.h"
#include "sandbox/demo_data.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zota::sandbox {
namespace {

constexpr qint64 kStart = 1'800'000'000;  // 2027-01-15 16:00 in campus time (UTC+8)

TEST(DemoDataTest, TimeMarksResolveAgainstTheStart) {
  const struct {
    const char* text;
    std::optional<qint64> seconds;
  } cases[] = {
      {"{{start}}", kStart},
      {"{{start+1d}}", kStart + 86400},
      {"{{start-3d4h}}", kStart - 3 * 86400 - 4 * 3600},  // the sign holds for the parts after it
      {"{{start-100d+44000s}}", kStart - 100 * 86400 + 44000},
      {"{{start+90m}}", kStart + 90 * 60},
      {"due {{start+1d}}", std::nullopt},  // not a whole mark
      {"{{start+1w}}", std::nullopt},
      {"{{now+1d}}", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(resolveTimeMark(QString::fromUtf8(c.text), kStart), c.seconds) << c.text;

  EXPECT_EQ(resolveTimeMarksInText(QStringLiteral("截止 {{start+1d}}，补交 {{start+2d}}"), kStart),
            QStringLiteral("截止 2027-01-16 16:00，补交 2027-01-17 16:00"));
  nlohmann::ordered_json document = nlohmann::ordered_json::parse(
      R"({"duedate": "{{start+1d}}", "list": [{"t": "{{start-1h}}"}], "text": "到 {{start}} 为止", "n": 5, "s": "{{x}}"})");
  resolveTimeMarks(document, kStart);
  EXPECT_EQ(document.dump(),
            nlohmann::ordered_json::parse(R"({"duedate": 1800086400, "list": [{"t": 1799996400}],
              "text": "到 2027-01-15 16:00 为止", "n": 5, "s": "{{x}}"})")
                .dump());
}

TEST(DemoDataTest, MailboxFilesSplitIntoMessagesWithTheirFlagsAndDates) {
  QTemporaryDir folder;
  const QString path = QDir(folder.path()).filePath(QStringLiteral("INBOX.mbox"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("From sandbox@mail.campus.test\n"
             "Subject: one\nDate: {{start-1d}}\nX-Sandbox-Flags: \\Seen \\Answered\n\nbody\n>From the start\n\n"
             "From sandbox@mail.campus.test\n"
             "Subject: two\nDate: Fri, 1 Jan 2027 10:00:00 +0800\n\nsecond\n");
  file.close();
  const QList<DemoMessage> messages = readMailbox(path, kStart);
  ASSERT_EQ(messages.size(), 2);
  EXPECT_EQ(messages[0].flags, (QStringList{QStringLiteral("\\Seen"), QStringLiteral("\\Answered")}));
  EXPECT_EQ(messages[0].date, kStart - 86400);
  EXPECT_EQ(messages[0].raw, QByteArray("Subject: one\r\nDate: 14 Jan 2027 16:00:00 +0800\r\n\r\nbody\r\nFrom the start\r\n"));
  EXPECT_TRUE(messages[1].flags.isEmpty());
  EXPECT_EQ(messages[1].date, 0);  // a real date stays as written
  EXPECT_TRUE(messages[1].raw.contains("Date: Fri, 1 Jan 2027 10:00:00 +0800\r\n"));
}

TEST(DemoDataTest, TheSourceTreesDataHasItsStudentAndEveryMarkResolves) {
  QTemporaryDir target;
  prepareDemoData(defaultDemoDataFolder(), target.path(), kStart);
  EXPECT_TRUE(QFile::exists(QDir(target.path()).filePath(QStringLiteral("student.json"))));
  QFile timeline(QDir(target.path()).filePath(QStringLiteral("course_platform/timeline_events.json")));
  ASSERT_TRUE(timeline.open(QIODevice::ReadOnly));
  EXPECT_FALSE(timeline.readAll().contains("{{start"));
}

TEST(AddressTableTest, TheTableNamesLoopbackAddressesOnlyAndEachOnce) {
  const AddressTable table = AddressTable::read();
  EXPECT_EQ(table.baseUrl(QStringLiteral("lernio")), QStringLiteral("https://127.0.42.4"));
  EXPECT_EQ(table.mailDomain(), QStringLiteral("mail.campus.test"));
  // The update policy on the back end's address, with its path; the update site hosts manifest and downloads.
  for (const SandboxSystem& system : table.systems()) {
    if (system.name == QLatin1String("back-end"))
      EXPECT_TRUE(system.settings.contains(QStringLiteral("ZOTA_UPDATE_POLICY_URL:/v1/public/app-updates")));
    if (system.name == QLatin1String("update-site"))
      EXPECT_EQ(system.settings, (QStringList{"UPDATE_BASE_URL:/updates", "ZOTA_UPDATE_DOWNLOAD_HOST"}));
  }
  for (const SandboxSystem& system : table.systems()) {
    if (system.name == QLatin1String("domain")) continue;
    EXPECT_FALSE(system.address.startsWith(QLatin1String("127.0.0."))) << system.name.toStdString();
  }

  QTemporaryDir folder;
  const QString path = QDir(folder.path()).filePath(QStringLiteral("addresses.txt"));
  for (const char* bad : {"sso 10.0.0.1 ZOTA_SSO_BASE_URL\n", "sso 127.0.42.1 x\n",
                          "sso 127.0.42.1\nportal 127.0.42.1\n", "domain not_a_host\n", "sso\n",
                          "back-end 127.0.42.5 ZOTA_UPDATE_POLICY_URL:v1\n", "back-end 127.0.42.5 X:/a?b\n"}) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bad);
    file.close();
    EXPECT_THROW(AddressTable::read(path), std::runtime_error) << bad;
  }
}

}  // namespace
}  // namespace zota::sandbox
