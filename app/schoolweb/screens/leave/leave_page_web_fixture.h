// The leave page's web tests: a school session signed on through the fake campus over HTTPS on loopback,
// the page pushed on a navigator of the given width, and pictures into <build>/screenshots. UI thread only.
#pragma once

#include "app/schoolweb/screens/leave/leave_application_page.h"

#include "app/accounts/school_web/school_web_test_support.h"
#include "app/schoolweb/screens/school_sign_on_test_support.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/theme/app_theme.h"

#include "testing/school_session_fixture.h"
#include "testing/web_page_load.h"

#include <QCoreApplication>
#include <QDir>

#include <gtest/gtest.h>

namespace zota {

// A test calls openPage() with its scenario, drives the page it gets back and takes pictures by
// name. The prefix given to the constructor keeps the picture files of one suite apart from those
// of another.
class LeavePageWebFixture : public ::testing::Test {
 protected:
  explicit LeavePageWebFixture(QString shotPrefix) : shotPrefix_(std::move(shotPrefix)) {}

  void SetUp() override {
    SchoolSessionController::Services services;
    services.schoolWeb = std::make_unique<SchoolWebSession>(campus.options());
    controller = std::make_unique<testing::TestSessionController>(std::move(services));
    controller->setLoginRecord(testing::kSchoolUser, std::make_shared<const MoodleLoginResult>(),
                               testing::kSchoolPassword);
  }
  void TearDown() override {
    // The navigator goes first, while the controller and the campus its page was set up with still
    // exist. The theme belongs to the whole application, so it is put back for the next test even
    // when this one stopped halfway through the dark pictures.
    navigator.reset();
    applyApplicationTheme(lightThemeData());
  }

  SchoolSignOnSettings signOn() const { return testing::campusSignOnSettings(campus); }

  LeaveApplicationPage* openPage(testing::campus::LeaveWorkflowScenario scenario, int width,
                                 plugins::FileSelectorService* files = nullptr) {
    // Set before the page exists, so the scenario is in place for the page's first request.
    campus.portalFake.setLeaveWorkflowScenario(std::move(scenario));
    // A second call within one test replaces the navigator, and with it the stack the earlier page
    // stood on.
    navigator = std::make_unique<Navigator>();
    navigator->resize(width, 900);
    navigator->pushPage(new QWidget, QStringLiteral("home"));
    LeaveApplicationPage::Options options;
    options.session = controller.get();
    options.environment.extraAuthorities =
        QList<QSslCertificate>{testing::TestCertificateAuthority::shared().certificate()};
    options.environment.signOn = signOn();
    options.environment.workflowUrl = campus.portalBase() +
                                      QStringLiteral("/spa/workflow/static4form/index.html?_rdm=1700000000000"
                                                     "#/main/workflow/req?iscreate=1&workflowid=leave-demo&_key=b3e7a0");
    options.environment.fileSelector = files;
    auto* page = new LeaveApplicationPage(std::move(options));
    navigator->pushPage(page, QStringLiteral("leave"));
    navigator->show();
    return page;
  }

  // Into <build>/screenshots, the prefix + name, once the page has settled.
  void shoot(const QString& name) {
    // A fixed stretch of event handling, not a wait for a condition.
    testing::runEventsFor(600);
    // With ZOTA_BUILD_DIR=/b, prefix "leave-" and name "form-dark" the file is
    // /b/screenshots/leave-form-dark.png. The working directory stands in when the variable is not
    // set.
    const QString shots = QDir(qEnvironmentVariable("ZOTA_BUILD_DIR", QDir::currentPath())).filePath("screenshots");
    QDir().mkpath(shots);
    // A picture that can't be saved fails the test but lets it run on.
    EXPECT_TRUE(navigator->grab().save(QDir(shots).filePath(shotPrefix_ + name + QStringLiteral(".png"))));
  }

  void shootBothThemes(const QString& name) {
    for (const bool dark : {false, true}) {
      applyApplicationTheme(dark ? darkThemeData() : lightThemeData());
      // What the theme change retired outside any event loop would otherwise wait for the program's end.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      shoot(name + (dark ? QStringLiteral("-dark") : QStringLiteral("-light")));
    }
    applyApplicationTheme(lightThemeData());
  }

  // Declared first and so destroyed last: the controller's school web session is built from its
  // options.
  testing::SchoolCampus campus{testing::SchoolCampus::Hosts::loopback};
  std::unique_ptr<testing::TestSessionController> controller;
  std::unique_ptr<Navigator> navigator;

 private:
  QString shotPrefix_;
};

}  // namespace zota
