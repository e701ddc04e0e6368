// The accounts tests' session: a real controller with a course platform client on the fake course platform
// (real HTTPS on loopback), a credential store over the scripted secure store, and a fake clock for the
// runner's waits.
#pragma once

#include "app/accounts/session/credential_storage_test_support.h"
#include "app/accounts/session/lernio_session_runner.h"
#include "app/accounts/session/school_session_controller.h"
#include "app/base/clock.h"
#include "testing/campus/fake_course_platform.h"
#include "testing/campus/fake_qvs.h"
#include "testing/coroutine_runner.h"
#include "testing/fake_https_server.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <vector>

namespace zota::testing {

// The controller with the sign-out steps the login flows use, so tests can start and end one.
class TestSessionController : public SchoolSessionController {
 public:
  using SchoolSessionController::SchoolSessionController;

  void beginSignOut() {
    advanceGeneration();
    setSigningOut(true);
    clearSessionState();
    notifyChanged();
  }
  void endSignOut() {
    setSigningOut(false);
    notifyChanged();
  }
  void moveGeneration() { advanceGeneration(); }
  using SchoolSessionController::resetCachesForSignIn;
  using SchoolSessionController::credentialOperationsPending;
};

inline const QString kDemoUser = QStringLiteral("2023010001");
inline const QString kDemoPassword = QStringLiteral("Lernio-demo-1");
inline const QString kCoursesFunction = QStringLiteral("core_enrol_get_users_courses");

// A timeline item of the demo course 101's activity (kind "assign" or "forum", its instance), as a test
// opens it: the module name and the kind are the same word.
inline LernioActivityItem demoCourseActivity(qint64 id, qint64 instance, const QString& kind, const QString& name) {
  LernioActivityItem item;
  item.id = id;
  item.name = name;
  item.activityKind = kind;
  item.moduleName = kind;
  item.courseId = 101;
  item.instance = instance;
  return item;
}

class SchoolSessionFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    platform.mount(server);
    qvs.mount(server);
    controller = makeController();
  }

  std::unique_ptr<TestSessionController> makeController(bool withStore = true) {
    MoodleClient::Options options;
    options.baseUrl = server.baseUrl().toString();
    options.tls = testTlsConfiguration();
    options.exchangeLimit = exchangeLimit;
    options.transferStallLimit = transferStallLimit;
    options.headAfterSendLimit = headAfterSendLimit;
    options.uploadAnswerLimit = uploadAnswerLimit;
    SchoolSessionController::Services services;
    services.moodle = std::make_unique<MoodleClient>(options);
    if (withStore) services.credentials = std::make_shared<SchoolCredentialStore>(storage);
    services.sleeper = &clock;
    services.mailVerifier = mailVerifier;
    services.clock = &clock;
    services.checkin = std::make_unique<QvsCheckinClient>(
        QvsCheckinClient::Options{server.baseUrl().toString(), testTlsConfiguration(), &clock, &clock});
    services.assistantReminder = assistantReminder;
    return std::make_unique<TestSessionController>(std::move(services));
  }

  // What a login does once the token login has returned.
  // The clock is driven so that a login repeated after a slow exchange cannot wait for ever; its waits are not
  // kept in `sleeps`.
  MoodleLoginRecord signIn(const QString& user = kDemoUser, const QString& password = kDemoPassword) {
    std::exception_ptr failure;
    const std::size_t sleepsBefore = sleeps.size();
    std::optional<MoodleLoginResult> result =
        runWithClock(loginWithRetry(*controller, controller->generation(), password, user), failure);
    sleeps.resize(sleepsBefore);
    if (!result) {
      ADD_FAILURE() << "sign-in failed: " << failureText(failure).toStdString();
      throw std::runtime_error("sign-in failed");
    }
    auto record = std::make_shared<const MoodleLoginResult>(std::move(*result));
    controller->setLoginRecord(user, record, password);
    return record;
  }

  // A call of the courses function with the record's token.
  static QCoro::Task<Json> callCourses(SchoolSessionController& session, MoodleLoginRecord record) {
    Json answer = co_await session.moodleClient().callWebService(kCoursesFunction, Json::object(), record->token);
    co_return answer;
  }

  // Runs the task to its end, moving the fake clock over every sleep it starts; the sleeps are recorded.
  template <typename T>
  std::optional<T> runWithClock(QCoro::Task<T> task, std::exception_ptr& failure) {
    bool done = false;
    std::optional<T> value;
    auto wrapper = [&]() -> QCoro::Task<void> {
      try {
        value = co_await std::move(task);
      } catch (...) {
        failure = std::current_exception();
      }
      done = true;
    };
    QCoro::Task<void> running = wrapper();
    while (!done) {
      if (!waitUntil([&] { return done || clock.pendingSleepCount() > 0; }, std::chrono::seconds(20))) {
        ADD_FAILURE() << "the task neither finished nor slept";
        break;
      }
      if (done) break;
      const std::chrono::microseconds next = *clock.nextWakeIn();
      sleeps.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(next));
      clock.advance(next);
    }
    return value;
  }

  // The text of a MoodleApiException, or of another failure's what().
  static QString failureText(const std::exception_ptr& failure) {
    if (!failure) return QStringLiteral("<none>");
    try {
      std::rethrow_exception(failure);
    } catch (const MoodleApiException& error) {
      return error.text();
    } catch (const std::exception& error) {
      return QStringLiteral("other: ") + QString::fromUtf8(error.what());
    }
    return QString();
  }

  std::chrono::milliseconds exchangeLimit{std::chrono::seconds(20)};
  // The upload limits of the client (its own defaults unless a test shortens them before makeController).
  std::chrono::milliseconds transferStallLimit{MoodleClient::Options{}.transferStallLimit};
  std::chrono::milliseconds headAfterSendLimit{MoodleClient::Options{}.headAfterSendLimit};
  qint64 uploadAnswerLimit = MoodleClient::Options{}.uploadAnswerLimit;
  QTemporaryDir state;
  FakeHttpsServer server;
  campus::FakeCoursePlatform platform{state.path()};
  campus::FakeQvs qvs;
  ScriptedSecureStorage storage;
  FakeClock clock;
  std::vector<std::chrono::milliseconds> sleeps;
  MailAccessController::Verifier mailVerifier;  // none: the controller's stand-in, which always fails
  // The session's reminder entry (set before SetUp makes the controller); none: every reminder fails.
  std::function<QCoro::Task<std::optional<QString>>(QString, Instant, QString, std::function<bool()>)> assistantReminder;
  std::unique_ptr<TestSessionController> controller;
};

}  // namespace zota::testing
