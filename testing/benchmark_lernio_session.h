// A school session signed in as the course platform's demo student, for benchmarks against a
// FakeCoursePlatform mounted on `server`.
#pragma once

#include "app/accounts/session/lernio_session_runner.h"
#include "app/accounts/session/school_session_controller.h"
#include "testing/benchmark_runner.h"
#include "testing/fake_https_server.h"
#include "testing/test_certificate_authority.h"

#include <memory>

namespace zota::testing {

// None when the sign-in failed; `loadCourses` also loads the enrolled courses.
inline std::unique_ptr<SchoolSessionController> signedInBenchmarkSession(const FakeHttpsServer& server,
                                                                         bool loadCourses) {
  MoodleClient::Options options;
  options.baseUrl = server.baseUrl().toString();
  options.tls = testTlsConfiguration();
  SchoolSessionController::Services services;
  services.moodle = std::make_unique<MoodleClient>(options);
  auto controller = std::make_unique<SchoolSessionController>(std::move(services));
  try {
    MoodleLoginResult login = runToEnd(
        loginWithRetry(*controller, controller->generation(), QStringLiteral("Lernio-demo-1"), QStringLiteral("2023010001")));
    controller->setLoginRecord(QStringLiteral("2023010001"), std::make_shared<const MoodleLoginResult>(login),
                               QStringLiteral("Lernio-demo-1"));
    if (loadCourses) runToEnd(controller->loadEnrolledCourses());
  } catch (...) {
    return nullptr;
  }
  return controller;
}

}  // namespace zota::testing
