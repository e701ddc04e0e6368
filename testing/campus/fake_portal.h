// FakePortal: the school portal as a route set for a FakeHttpsServer, shared by the tests and the sandbox.
// Demo accounts: "portal/accounts.json", keyed by user id, each with the account-list "account" object, the
// "resourceCard" answer and an optional "photo" (a file name beside it, served as image/jpeg).
//
// - GET "/" and "/wui/index.html": with a portal session cookie "ecology_JSessionid" the portal's home (six
//   labelled blocks, links to the MIS, the course platform and an outside site, a scripted window);
//   without one (or once a session's one load is used, see setSessionsLastOneLoad) a 302 to the SSO's "/auth/sso/ssoLogin?service=<appId>".
// - GET "/sso/callback?ticket=...": redeems the ticket at the SSO, starts a session (host-only cookie) and
//   answers 302 to "/wui/index.html"; a bad ticket goes back to the SSO.
// - GET "/api/hrm/login/getAccountList": {"status": "1", "data": <account>} for a session, else
//   {"status": "0", "data": {}}; setAccountListAnswersLoginPage makes it answer a page with "请先登录".
// - GET "/api/hrm/resource/getResourceCard?operation=getResourceBaseView&id=<userid>&cmd=getResourceBaseData":
//   the account's card for a session.
// - Photos: GET of a path set with setPhoto (a session is needed), e.g. the demo "/messager/usericon/<file>".
// - GET "/spa/workflow/static4form/index.html": the leave workflow form (for a session; else the SSO), filled
//   from "portal/leave_workflow.json" by user id and shaped by the LeaveWorkflowScenario; its scripts POST
//   "/api/workflow/leave/upload?name=<file>" (the file's bytes) and "/api/workflow/leave/submit" (the form's
//   values as JSON), both recorded, and POST "/api/workflow/leave/log?event=<change>" for each change it makes.
// The campus-wide SSO cookie, when the browser sends one, is recorded (campusCookieSeen).
// Nothing here depends on a test framework. UI thread only; the fake must outlive the routes it mounted.
#pragma once

#include "testing/campus/fake_single_sign_on.h"
#include "testing/fake_https_server.h"

#include <QString>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <map>
#include <set>
#include <vector>

namespace zota::testing::campus {

// How the leave workflow page behaves: its phases, and the tricks a test asks of it.
struct LeaveWorkflowScenario {
  int loadingMs = 300;          // before the form shows
  int busyMs = 150;             // after each change the page works on
  bool stallForever = false;    // busy from the start, for ever
  QString conflictField;        // a write to this field reads back with a "0" appended
  bool uploadStaysUnconfirmed = false;  // an upload reaches the server but never shows in the list
  bool choiceNeverShows = false;        // a chosen course never appears among the form's rows
  bool pickerGoneAfterChoice = false;   // after the first choice the picker no longer opens
  bool removalStays = false;            // a removed file stays in the list
  int confirmations = 0;        // questions before the submission is sent (0 to 2)
  bool forgedMessage = false;   // the page's own script keeps posting a forged result
  QString submitStatus = QStringLiteral("succeeded");  // "succeeded", "failed" or "pending"
  QString submitMessage = QStringLiteral("申请已提交，等待辅导员审批。");
};

struct LeaveWorkflowUpload {
  QString name;
  QByteArray bytes;
};

class FakePortal {
 public:
  static QString defaultDemoDataFolder();

  FakePortal(FakeSingleSignOn& sso, QString appId, QString demoDataFolder = defaultDemoDataFolder());

  // ssoBaseUrl: where the portal sends browsers without a session.
  void mount(FakeHttpsServer& server, const QUrl& ssoBaseUrl);

  void setPhoto(const QString& path, QByteArray bytes, QByteArray contentType = "image/jpeg");
  void setAccountListAnswersLoginPage(bool value) { accountListLoginPage_ = value; }
  void setAccount(const QString& user, nlohmann::ordered_json account);
  void setResourceCard(const QString& user, nlohmann::ordered_json card);
  void expireSessions() { sessions_.clear(); }
  // The home's links to the MIS and the course platform (none while empty).
  void setLinks(QString misUrl, QString lernioUrl) {
    misUrl_ = std::move(misUrl);
    lernioUrl_ = std::move(lernioUrl);
  }
  // Each session answers one home load; the next one ends it and goes to the SSO.
  void setSessionsLastOneLoad(bool value) { sessionsLastOneLoad_ = value; }

  void setLeaveWorkflowScenario(LeaveWorkflowScenario scenario) { leaveScenario_ = std::move(scenario); }
  const LeaveWorkflowScenario& leaveWorkflowScenario() const { return leaveScenario_; }
  // The user's form as the page starts with it (a "leave_workflow.json" entry).
  void setLeaveWorkflowForm(const QString& user, nlohmann::ordered_json form);
  const std::vector<LeaveWorkflowUpload>& leaveUploads() const { return leaveUploads_; }
  // The submitted forms, in order.
  const std::vector<nlohmann::ordered_json>& leaveSubmissions() const { return leaveSubmissions_; }
  // The changes the workflow page made ("write:<field>", "course_choose:<key>", "course_remove:<index>",
  // "attachment_remove:<key>", "confirmation_ok:<n>", "confirmation_cancel:<n>"), as they arrived.
  const std::vector<QString>& leaveChanges() const { return leaveChanges_; }
  int leaveChangeCount(const QString& prefix) const;

  int requestCount(const QString& path) const;
  bool campusCookieSeen() const { return campusCookieSeen_; }

 private:
  std::optional<QString> sessionUser(const FakeHttpRequest& request);
  FakeResponse toSso() const;
  FakeResponse count(const QString& path, FakeResponse response);

  FakeSingleSignOn& sso_;
  QString appId_;
  QUrl ssoBaseUrl_;
  std::map<QString, nlohmann::ordered_json> accounts_;
  std::map<QString, nlohmann::ordered_json> cards_;
  std::map<QString, std::pair<QByteArray, QByteArray>> photos_;
  std::map<QString, QString> sessions_;
  std::map<QString, int> counts_;
  std::map<QString, nlohmann::ordered_json> leaveForms_;
  LeaveWorkflowScenario leaveScenario_;
  std::vector<LeaveWorkflowUpload> leaveUploads_;
  std::vector<nlohmann::ordered_json> leaveSubmissions_;
  std::vector<QString> leaveChanges_;
  bool accountListLoginPage_ = false;
  bool campusCookieSeen_ = false;
  bool sessionsLastOneLoad_ = false;
  std::set<QString> loadedSessions_;
  QString misUrl_;
  QString lernioUrl_;
  int serial_ = 0;
};

}  // namespace zota::testing::campus
