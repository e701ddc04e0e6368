// The sign-in tests' session: the accounts fixture's controller (fake course platform, scripted secure
// store, fake clock) with the fake SSO and portal on their loopback addresses, a portrait cache over a
// data key store of its own, a reminder shutdown the test can make fail, and reminder hooks that record.
#pragma once

#include "testing/school_session_fixture.h"
#include "app/accounts/school_web/private_portrait_cache.h"
#include "app/accounts/school_web/school_web_test_support.h"
#include "app/base/preferences_store.h"
#include "app/settings/data_key_store.h"
#include "plugins/secure_storage/in_memory_secure_storage.h"

#include <stdexcept>

namespace zota::testing {

inline const QString kOtherUser = QStringLiteral("2023010002");
inline const QString kOtherPassword = QStringLiteral("Lernio-demo-2");

// A stored credentials record as the store writes it.
inline QString storedRecord(const QString& user, const QString& password, const char* mail = nullptr) {
  QString record = QStringLiteral(R"({"username":"%1","password":"%2")").arg(user, password);
  if (mail) record += QStringLiteral(R"(,"mail":)") + QString::fromUtf8(mail);
  return record + u'}';
}

class SchoolLoginFixture : public SchoolSessionFixture {
 protected:
  void SetUp() override {
    SchoolSessionFixture::SetUp();
    // One school password for the course platform and the SSO, as for a real student.
    campus.ssoFake.setPassword(kDemoUser, kDemoPassword);
    campus.ssoFake.setPassword(kOtherUser, kOtherPassword);
    controller = makeLoginController();
  }

  std::unique_ptr<TestSessionController> makeLoginController() {
    MoodleClient::Options options;
    options.baseUrl = server.baseUrl().toString();
    options.tls = testTlsConfiguration();
    options.exchangeLimit = exchangeLimit;
    SchoolSessionController::Services services;
    services.moodle = std::make_unique<MoodleClient>(options);
    services.credentials = std::make_shared<SchoolCredentialStore>(storage);
    services.sleeper = &clock;
    services.clock = &clock;
    services.mailVerifier = [](MailCredentials) -> QCoro::Task<void> { co_return; };
    services.checkin = std::make_unique<QvsCheckinClient>(
        QvsCheckinClient::Options{server.baseUrl().toString(), testTlsConfiguration(), &clock, &clock});
    services.schoolWeb = std::make_unique<SchoolWebSession>(campus.options(nullptr, schoolWebStep));
    services.portraitCache = &portraits;
    services.reminderShutdown = [this]() -> QCoro::Task<void> { return shutDownReminders(this); };
    services.preferences = &preferences;
    services.timetableCacheKey = [this]() -> QCoro::Task<DataKey> { return currentTimetableKey(this); };
    services.courseReminders = [this](const TimetableSnapshot* timetable, const QList<FixedScheduleEntry>& entries) {
      ++courseReminderRuns;
      lastCourseReminderTimetable = timetable != nullptr;
      lastCourseReminderEntries = entries;
    };
    services.assistantReminder = [this](QString body, Instant time, QString title, std::function<bool()> keep) {
      return scheduleAssistantReminder(this, std::move(body), time, std::move(title), std::move(keep));
    };
    return std::make_unique<TestSessionController>(std::move(services));
  }

  static QCoro::Task<void> shutDownReminders(SchoolLoginFixture* test) {
    ++test->reminderShutdowns;
    if (test->reminderShutdownFails) throw std::runtime_error("reminders");
    co_return;
  }

  // Schedules by recording, and takes the reminder back as the service does when keep answers false.
  static QCoro::Task<std::optional<QString>> scheduleAssistantReminder(SchoolLoginFixture* test, QString body, Instant,
                                                                       QString title, std::function<bool()> keep) {
    test->assistantReminders.append(title + u':' + body);
    if (test->duringAssistantReminder) test->duringAssistantReminder();
    if (test->assistantReminderFails) throw std::runtime_error("platform");
    if (keep && !keep()) {
      test->assistantReminders.removeLast();
      co_return QStringLiteral("登录状态已变化，请重新设置提醒。");
    }
    std::optional<QString> answer = test->assistantReminderAnswer;  // a copy: co_return moves from an lvalue
    co_return answer;
  }

  static QCoro::Task<DataKey> currentTimetableKey(SchoolLoginFixture* test) { co_return DataKey(test->timetableKey); }

  bool portalSettled() const {
    return !controller->isPortalProfileLoading() && !controller->isStudentPhotoLoading();
  }

  SchoolCampus campus{SchoolCampus::Hosts::loopback};
  // The school web session's wait per step (connection, head, body); a test of slow peers shortens it.
  std::chrono::milliseconds schoolWebStep = std::chrono::seconds(20);
  plugins::InMemorySecureStorage keysStorage;
  DataKeyStore keys{keysStorage, state.path()};
  PrivatePortraitCache portraits{keys, state.path() + QStringLiteral("/private-portrait-v1")};
  PreferencesStore preferences{state.path() + QStringLiteral("/preferences.json")};
  QByteArray timetableKey = QByteArray(32, 'k');  // the timetable cache's data key
  int courseReminderRuns = 0;
  bool lastCourseReminderTimetable = false;
  QList<FixedScheduleEntry> lastCourseReminderEntries;
  QStringList assistantReminders;
  std::optional<QString> assistantReminderAnswer;
  bool assistantReminderFails = false;
  std::function<void()> duringAssistantReminder;
  int reminderShutdowns = 0;
  bool reminderShutdownFails = false;
};

}  // namespace zota::testing
