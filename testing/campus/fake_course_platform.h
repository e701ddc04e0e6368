// FakeCoursePlatform: the course platform Lernio (a Moodle site) as a route set for a FakeHttpsServer,
// shared by the tests and the sandbox.
//
// It speaks Moodle's wire format: POST "/login/token.php" (username, password, service) answers
// {"token", "privatetoken"} or an error object with "error", "errorcode", "stacktrace", "debuginfo",
// "reproductionlink"; POST "/webservice/rest/server.php" (wstoken, moodlewsrestformat, wsfunction and the
// flattened arguments) answers the function's JSON, or an exception as HTTP 200 with "exception",
// "errorcode" and "message". Answers are "application/json; charset=utf-8". Boolean and integer arguments
// are checked as strictly as the site does (fake_course_parameters.h): a boolean "true" answers
// "invalidparameter".
//
// Dashboard functions answer as Moodle does: "core_calendar_get_action_events_by_timesort" pages through
// the timeline (demo "timeline_events.json", full event objects) by "aftereventid" and "limitnum" with
// {"events", "firstid", "lastid"}; "core_course_get_contents" answers the sections of "courseid" (demo
// "course_contents.json", keyed by course id) or Moodle's "invalidrecord" exception. Links in the demo data
// name the built-in site; they are answered with the host the request reached.
//
// The web side: GET "/login/index.php" answers the login form with a hidden "logintoken" and starts a
// "MoodleSession" (a host-only cookie); POST "/login/index.php" with that token and the right credentials
// starts a fresh signed-in session and answers 303 to "/my/", anything else 303 back to the form; GET
// "/my/" answers the dashboard to a signed-in session and 303 to the form otherwise. Web sessions live in
// memory only. Web targets for counts and faults: "GET /login/index.php", "POST /login/index.php",
// "GET /my/". The site pages "/blog/index.php", "/badges/view.php" (any query), "/tag/search.php",
// "/course/view.php" (a course with a link to its module page) and "/mod/resource/view.php" (a module page
// whose link downloads a course file with "forcedownload=1"), "/mod/url/view.php" (a link to another site)
// and "/mod/book/view.php" (two chapters), "/mod/page/view.php?id=" (the page module's content, target
// "GET /mod/page/view.php"; 404 for another id) answer plain HTML to a signed-in session and
// "/mod/folder/download_folder.php?id=" the folder's files as a real ZIP named by Content-Disposition
// filename* (target "GET /mod/folder/download_folder.php"), a stored course file's body where there is one;
// 303 to the form otherwise (targets "GET " + path).
//
// Files and uploads: GET "/webservice/pluginfile.php/..." serves the course files below (the demo user
// picture and the demo's "files" folder, each file at its path there below "/pluginfile.php/") to a valid
// token in the query, 403 otherwise; POST "/webservice/upload.php?token&itemid&filepath"
// parses the multipart form into the user's draft area and answers the file list as Moodle does.
// "core_files_get_unused_draft_itemid" hands out draft areas; "mod_assign_save_submission" runs the save
// of every submission type the assignment has switched on, as the site does: the file type replaces the
// submission's files with those of the draft area "files_filemanager" when one is sent (the files are then
// served to the token below "/webservice/pluginfile.php/", as the demo's handed-in files are), the
// online-text type stores "onlinetext_editor" whether it was sent or not (a save without it empties the
// text); the status becomes "draft" with drafts, else "submitted";
// "mod_assign_submit_for_grading" marks it "submitted". "core_user_update_picture" (draftitemid, delete,
// userid 0 for oneself) makes the first file of the user's draft area the user's picture: served at a new
// "userpictureurl" (its rev counts up), {"success": true, "profileimageurl", "warnings": []}; delete=1
// removes it. Web targets: "GET /webservice/pluginfile.php", "POST /webservice/upload.php".
//
// State: the site (demo "site.json"), the accounts (demo "users.json"), the canned answers of functions
// other than the site information (demo "answers.json") and the tokens issued. Everything that changes is
// kept in "course_platform_state.json" in the state folder it is given, so a sandbox restarted on the same
// folder keeps its sessions, the draft areas and what the student changed (choice answers, completions,
// submissions: each changed entry stands over the demo's, whose times are those of this start); a fresh
// folder starts from the demo data.
//
// Tests steer it through the state (expire or revoke tokens, change a password, switch the site language,
// change site members) and through the fault script, which answers the next requests of a target (the
// token endpoint or a web-service function) with a scripted fault instead. Nothing here depends on a test
// framework. UI thread only; the platform must outlive the routes it mounted.
#pragma once

#include "testing/fake_https_server.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace zota::testing::campus {

class FakeCourseQuizzes;

using CampusJson = nlohmann::ordered_json;
using FormFieldList = QList<QPair<QString, QString>>;

// One scripted answer in place of the real one.
struct CoursePlatformFault {
  enum class Kind {
    hang,                  // reads the request and never answers (the client's time-out)
    status,                // an empty answer with `status` (204, 408, 425, 429, 5xx …)
    dropConnection,        // announces a body, sends part of it and drops the connection
    nonJson,               // 200 with an HTML error page
    scalar,                // 200 with a JSON scalar
    emptyException,        // the normal answer, with an "exception" member that is an empty text
    warnings,              // the normal answer, with a "warnings" list
    invalidToken,          // the invalid-token exception, whatever token was sent
    blankToken,            // token endpoint: a token of spaces
    requireCorrectAccess,  // token endpoint: the site refuses the address it was reached at
    gbkCharset,            // the normal answer encoded in GBK, labelled "charset=gbk"
    delayed,               // the normal answer (token endpoint or a function), its head sent after `delay`
  };

  Kind kind = Kind::hang;
  int status = 0;
  std::chrono::milliseconds delay{0};

  static CoursePlatformFault hang() { return {Kind::hang}; }
  static CoursePlatformFault httpStatus(int code) { return {Kind::status, code}; }
  static CoursePlatformFault of(Kind kind) { return {kind}; }
  static CoursePlatformFault delayed(std::chrono::milliseconds by) { return {Kind::delayed, 0, by}; }
};

// The faults waiting for their requests, per target: "token" for the token endpoint, else a web-service
// function name. Each entry answers one request, in the order they were added.
class CoursePlatformFaultScript {
 public:
  static constexpr const char* tokenEndpoint = "token";

  void add(const QString& target, CoursePlatformFault fault, int times = 1);
  void clear() { pending_.clear(); }
  int pendingCount(const QString& target) const;
  std::optional<CoursePlatformFault> take(const QString& target);

 private:
  std::map<QString, std::deque<CoursePlatformFault>> pending_;
};

// Thrown by a function handler: the site answers a Moodle exception with these members.
struct FakeCoursePlatformError {
  std::string exception = "moodle_exception";
  std::string errorCode;
  std::string message;
};

class FakeCoursePlatform {
 public:
  // The demo data of the source tree (testing/campus/demo_data/course_platform).
  static QString defaultDemoDataFolder();

  // Throws std::runtime_error when the state folder cannot be made or a data file does not read.
  explicit FakeCoursePlatform(QString stateFolder, QString demoDataFolder = defaultDemoDataFolder());
  ~FakeCoursePlatform();

  // Adds the two endpoints below `pathPrefix` ("" or e.g. "/lernio", for a host shared with other sites).
  // The client's base URL is then server.baseUrl() + pathPrefix.
  void mount(FakeHttpsServer& server, const QString& pathPrefix = QString());

  CoursePlatformFaultScript& faults() { return faults_; }

  // --- State ---
  // "en" or "zh_cn": the language of the site's messages.
  void setLanguage(const QString& language);
  // Replaces a member of the site information ("downloadfiles", "release", …); null removes it.
  void setSiteMember(const QString& key, const CampusJson& value);
  // Adds or replaces an account; a member missing from `user` is missing from its site information.
  void putUser(const CampusJson& user);
  void setPassword(const QString& userName, const QString& password);
  // Every token issued so far, in order.
  QStringList issuedTokens() const;
  // Issued tokens stop working: expired ones answer the access exception, revoked ones are unknown.
  void expireTokens();
  void revokeTokens();
  // Replaces the canned answer of a function (for the life of this object).
  void setAnswer(const QString& function, const CampusJson& answer);
  // The action events the timeline pages through, in the site's order.
  void setTimelineEvents(const CampusJson& events);
  // Answers every timeline page instead (arguments: "aftereventid", "limitnum", the page's index from 0,
  // counted from this call).
  void setTimelinePager(std::function<CampusJson(qint64, qint64, int)> pager) {
    timelinePager_ = std::move(pager);
    timelinePageIndex_ = 0;
  }
  void setCourseContents(qint64 courseId, const CampusJson& sections);
  CampusJson courseContents(qint64 courseId) const;
  // A course file, served as Moodle serves "/pluginfile.php/...": to a signed-in web session only (others
  // get 303 to the login form), with the given type and Content-Disposition (empty: none). `path` starts
  // with "/pluginfile.php/". Web target for counts and faults: "GET /pluginfile.php".
  // The Content-Disposition of every folder ZIP from now on (empty: the folder's name as filename*).
  void setFolderArchiveDisposition(const QByteArray& value) { folderArchiveDisposition_ = value; }
  // Every folder ZIP from now on is this file, read from disk as the client takes it (empty: built from
  // the folder's files).
  void setFolderArchiveFile(const QString& path) { folderArchiveFile_ = path; }
  void putCourseFile(const QString& path, const QByteArray& body, const QByteArray& contentType,
                     const QByteArray& contentDisposition = {});
  // A course file of `size` bytes of `fill`, streamed as the client reads (never held in memory).
  void putGeneratedCourseFile(const QString& path, qint64 size, const QByteArray& contentType,
                              char fill = 'x');
  // A course file's own script: asked for every request to `path` from a signed-in web session, with the
  // number of that path's hits so far (1 for the first); its answer replaces the file's, none keeps it.
  // With "forcedownload=1" in the query a file is answered as Moodle does, "application/x-forcedownload"
  // with an attachment Content-Disposition.
  using CourseFileScript = std::function<std::optional<FakeResponse>(const FakeHttpRequest& request, int hit)>;
  void setCourseFileScript(const QString& path, CourseFileScript script);
  // Requests that reached a course file's path, signed in or not.
  int courseFileHits(const QString& path) const;
  // Answers a function from its form fields instead of the canned or built-in answer (a test's script).
  // The handler may throw FakeCoursePlatformError to answer a Moodle exception.
  using FunctionHandler = std::function<CampusJson(const FormFieldList&)>;
  // A null handler removes the function's handler.
  void setHandler(const QString& function, FunctionHandler handler) {
    if (handler) {
      handlers_[function] = std::move(handler);
    } else {
      handlers_.erase(function);
    }
  }
  // Activities (demo "activities.json"): a choice's options by choice id ({"id", "text", "maxanswers",
  // "displaylayout", "countanswers", "checked", "disabled"}), the choice settings that
  // "mod_choice_get_choices_by_courses" lists, and the completion states by course id. A choice response
  // checks the chosen options (and, without "allowupdate", refuses a second one); a manual completion
  // update sets the state of a module listed there (others get the canned answer). The access information of
  // feedback and lesson activities by id ("feedbacks", "lessons"). Changes live in memory only.
  void setChoiceOptions(qint64 choiceId, const CampusJson& options);
  CampusJson choiceOptions(qint64 choiceId) const;
  void setCompletionStatuses(qint64 courseId, const CampusJson& statuses);
  CampusJson completionStatuses(qint64 courseId) const;
  // The activities as loaded from the demo data (assignments, "submissionstatus", "pages", "posts", …);
  // tests may change them. Changes live in memory only.
  CampusJson& activityData() { return activities_; }
  // One multipart part as "/webservice/upload.php" received it.
  struct UploadedPart {
    QString name;
    QString fileName;  // empty for a plain field
    QByteArray contentType;
    QByteArray body;
  };
  // Every part of every upload, in arrival order.
  const QList<UploadedPart>& uploadedParts() const { return uploadedParts_; }
  // The files in a draft area ({"filename", "filepath", "filesize", …}).
  CampusJson draftFiles(qint64 itemId) const;
  // The quizzes (demo "quizzes.json") and their attempts; see fake_course_quizzes.h.
  FakeCourseQuizzes& quizzes() { return *quizzes_; }
  // Every web session ends: "/my/" sends everyone to the login form.
  void endWebSessions();
  int webSessionCount() const { return int(webSessions_.size()); }

  // --- What arrived ---
  // Requests that reached a target ("token" or a function name), faults included.
  int requestCount(const QString& target) const;
  // The decoded form fields of the last request to a target.
  FormFieldList lastFields(const QString& target) const;

  // The form decoding of a request body ("+" as space, percent escapes as UTF-8), for tests.
  static FormFieldList decodeForm(const QByteArray& body);

 private:
  FakeResponse answerTokenLogin(const FakeHttpRequest& request);
  FakeResponse tokenAnswer(const FormFieldList& fields);
  std::optional<CampusJson> activityAnswer(const QString& function, const FormFieldList& fields, const CampusJson& user);
  std::optional<CampusJson> submissionAnswer(const QString& function, const FormFieldList& fields, qint64 userId);
  FakeResponse answerUpload(const FakeHttpRequest& request);
  FakeResponse answerTokenFile(const FakeHttpRequest& request);
  const CampusJson* validTokenOf(const QString& token) const;
  FakeResponse answerWebService(const FakeHttpRequest& request);
  CampusJson timelinePage(const FormFieldList& fields);
  bool hasTimelineAction(const CampusJson& event) const;
  FakeResponse answerLoginForm(const FakeHttpRequest& request);
  FakeResponse answerLoginPost(const FakeHttpRequest& request);
  FakeResponse answerDashboard(const FakeHttpRequest& request);
  FakeResponse answerSitePage(const FakeHttpRequest& request, const QString& path);
  FakeResponse answerCourseFile(const FakeHttpRequest& request);
  FakeResponse answerFolderArchive(const FakeHttpRequest& request);
  FakeResponse answerPageModule(const FakeHttpRequest& request);
  FakeResponse answerQuizView(const FakeHttpRequest& request);
  // A web request recorded under `target`: its scripted fault, or the login form for a session that is not
  // signed in; none when the page may answer.
  std::optional<FakeResponse> refusedWebRequest(const FakeHttpRequest& request, const QString& target);
  static FakeResponse sitePage(const QByteArray& title, const QByteArray& body);
  std::optional<FakeResponse> webFault(const QString& target);
  QString sessionOf(const FakeHttpRequest& request) const;
  CampusJson siteInfoFor(const CampusJson& user) const;
  const CampusJson* findUser(const QString& userName) const;
  FakeResponse applyFault(const CoursePlatformFault& fault, const CampusJson& normalAnswer);
  FakeResponse exceptionAnswer(const char* exception, const char* errorCode, const QString& english,
                               const QString& chinese) const;
  QString localized(const QString& english, const QString& chinese) const;
  void record(const QString& target, const FormFieldList& fields);
  void load();
  void loadDemoFiles();
  void loadSubmissionFiles();
  // A handed-in file's body, served at `path` and kept in the state folder.
  void keepSubmissionFile(const QString& path, const QByteArray& body);
  // The assignment's submission type ("file", "onlinetext") is switched on in its settings.
  bool submissionTypeEnabled(qint64 assignmentId, const char* type) const;
  void save() const;
  // Keeps the activity entry (activities_[group][id]) as changed, over the demo's at the next start.
  void keepChange(const char* group, const std::string& id);

  QString stateFile_;
  QString submissionFilesFolder_;
  QString demoDataFolder_;
  CampusJson site_;
  CampusJson users_;
  CampusJson answers_;
  CampusJson timelineEvents_;
  CampusJson courseContents_;
  CampusJson activities_;  // {"choices": {id: options}, "choicesettings": [...], "completion": {course id: [...]}}
  std::unique_ptr<FakeCourseQuizzes> quizzes_;
  CampusJson changes_ = CampusJson::object();      // group → id → the changed activity entry
  CampusJson draftAreas_ = CampusJson::object();  // item id → {"userid", "files"}
  std::map<std::string, std::vector<std::pair<QByteArray, QByteArray>>> draftBodies_;  // item id → (type, bytes); memory only
  int pictureRevision_ = 1;
  qint64 nextDraftItemId_ = 880001;
  QList<UploadedPart> uploadedParts_;
  std::map<QString, FunctionHandler> handlers_;
  std::function<CampusJson(qint64, qint64, int)> timelinePager_;
  int timelinePageIndex_ = 0;
  struct WebSession {
    QString loginToken;
    QString userName;  // empty: not signed in
  };
  std::map<QString, WebSession> webSessions_;
  struct CourseFile {
    QByteArray body;
    QByteArray contentType;
    QByteArray contentDisposition;
    qint64 generatedSize = 0;
    char fill = 'x';
  };
  std::map<QString, CourseFile> courseFiles_;
  std::map<QString, CourseFileScript> courseFileScripts_;
  std::map<QString, int> courseFileHits_;
  QString pathPrefix_;
  QByteArray folderArchiveDisposition_;
  QString folderArchiveFile_;
  CampusJson tokens_;  // [{"token", "privatetoken", "username", "state": "valid"|"expired"|"revoked"}]
  CoursePlatformFaultScript faults_;
  std::map<QString, int> requestCounts_;
  std::map<QString, FormFieldList> lastFields_;
};

}  // namespace zota::testing::campus
