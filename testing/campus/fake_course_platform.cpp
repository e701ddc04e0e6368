#include "testing/campus/fake_course_platform.h"

#include <zip.h>

#include "testing/campus/fake_course_parameters.h"
#include "testing/campus/fake_course_quizzes.h"
#include "testing/campus/route_set_helpers.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QUrl>

#include <unicode/ucnv.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace zota::testing::campus {

namespace {

// A real ZIP of the entries, written in memory the way the site's folder download writes one.
QByteArray zipOf(const QList<std::pair<QString, QByteArray>>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (!target) return {};
  zip_source_keep(target);
  zip_t* archive = zip_open_from_source(target, ZIP_TRUNCATE, &error);
  if (!archive) {
    zip_source_free(target);
    return {};
  }
  for (const auto& [name, body] : entries) {
    zip_source_t* data = zip_source_buffer(archive, body.constData(), zip_uint64_t(body.size()), 0);
    if (data && zip_file_add(archive, name.toUtf8().constData(), data, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
      zip_source_free(data);
    }
  }
  QByteArray bytes;
  if (zip_close(archive) != 0) {
    zip_discard(archive);
  } else if (zip_source_open(target) == 0) {
    zip_source_seek(target, 0, SEEK_END);
    bytes.resize(qsizetype(zip_source_tell(target)));
    zip_source_seek(target, 0, SEEK_SET);
    zip_source_read(target, bytes.data(), zip_uint64_t(bytes.size()));
    zip_source_close(target);
  }
  zip_source_free(target);
  return bytes;
}

const QString kStateFileName = QStringLiteral("course_platform_state.json");
const QString kSiteInfoFunction = QStringLiteral("core_webservice_get_site_info");

QString qtext(const std::string& text) { return QString::fromStdString(text); }

QString randomHex(int length) {
  static constexpr char digits[] = "0123456789abcdef";
  QString text;
  for (int i = 0; i < length; ++i) text.append(QLatin1Char(digits[QRandomGenerator::global()->bounded(16)]));
  return text;
}

QByteArray encodeGbk(const QString& text) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, void (*)(UConverter*)> converter(ucnv_open("gbk", &status), ucnv_close);
  if (U_FAILURE(status)) throw std::runtime_error("ICU has no GBK converter");
  QByteArray out(text.size() * 4 + 4, Qt::Uninitialized);
  const int32_t length = ucnv_fromUChars(converter.get(), out.data(), int32_t(out.size()),
                                         reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()), &status);
  if (U_FAILURE(status)) throw std::runtime_error("GBK encoding failed");
  out.truncate(length);
  return out;
}

QString fieldValue(const FormFieldList& fields, const QString& name) {
  for (const auto& [key, value] : fields) {
    if (key == name) return value;
  }
  return QString();
}

// The demo data names the built-in site; answers name the host the request reached.
CampusJson rehosted(const CampusJson& value, const FakeHttpRequest& request) {
  std::string text = value.dump();
  const std::string builtIn = "https://lernio.zota.edu.cn";
  const std::string here = "https://" + request.host().toStdString();
  for (std::size_t at = text.find(builtIn); at != std::string::npos; at = text.find(builtIn, at + here.size())) {
    text.replace(at, builtIn.size(), here);
  }
  return CampusJson::parse(text);
}

}  // namespace

void CoursePlatformFaultScript::add(const QString& target, CoursePlatformFault fault, int times) {
  for (int i = 0; i < times; ++i) pending_[target].push_back(fault);
}

int CoursePlatformFaultScript::pendingCount(const QString& target) const {
  const auto it = pending_.find(target);
  return it == pending_.end() ? 0 : int(it->second.size());
}

std::optional<CoursePlatformFault> CoursePlatformFaultScript::take(const QString& target) {
  const auto it = pending_.find(target);
  if (it == pending_.end() || it->second.empty()) return std::nullopt;
  CoursePlatformFault fault = it->second.front();
  it->second.pop_front();
  return fault;
}

QString FakeCoursePlatform::defaultDemoDataFolder() {
  return QStringLiteral(ZOTA_CAMPUS_DEMO_DATA_DIR "/course_platform");
}

FakeCoursePlatform::FakeCoursePlatform(QString stateFolder, QString demoDataFolder)
    : demoDataFolder_(std::move(demoDataFolder)) {
  if (!QDir().mkpath(stateFolder)) throw std::runtime_error("cannot create " + stateFolder.toStdString());
  stateFile_ = QDir(stateFolder).filePath(kStateFileName);
  submissionFilesFolder_ = QDir(stateFolder).filePath(QStringLiteral("submission_files"));
  load();
}

FakeCoursePlatform::~FakeCoursePlatform() = default;

namespace {

// A 1 × 1 PNG: the demo user's picture.
const QByteArray kDemoPicture = QByteArray::fromBase64(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==");

}  // namespace

void FakeCoursePlatform::load() {
  answers_ = readJsonFile(QDir(demoDataFolder_).filePath(QStringLiteral("answers.json")));
  timelineEvents_ = readJsonFile(QDir(demoDataFolder_).filePath(QStringLiteral("timeline_events.json")));
  courseContents_ = readJsonFile(QDir(demoDataFolder_).filePath(QStringLiteral("course_contents.json")));
  activities_ = readJsonFile(QDir(demoDataFolder_).filePath(QStringLiteral("activities.json")));
  courseFiles_[QStringLiteral("/pluginfile.php/5/user/icon/boost/f1")] = CourseFile{kDemoPicture, "image/png", {}};
  loadDemoFiles();
  loadSubmissionFiles();
  quizzes_ = std::make_unique<FakeCourseQuizzes>(
      readJsonFile(QDir(demoDataFolder_).filePath(QStringLiteral("quizzes.json"))));
  if (QFile::exists(stateFile_)) {
    const CampusJson state = readJsonFile(stateFile_);
    site_ = state.at("site");
    users_ = state.at("users");
    tokens_ = state.at("tokens");
    // What the student changed (a choice, a completion, a submission) stands over the demo's entry.
    changes_ = state.value("changes", CampusJson::object());
    for (const auto& [group, entries] : changes_.items()) {
      for (const auto& [id, entry] : entries.items()) activities_[group][id] = entry;
    }
    draftAreas_ = state.value("draftareas", CampusJson::object());
    nextDraftItemId_ = state.value("nextdraftitemid", nextDraftItemId_);
    return;
  }
  site_ = readJsonFile(QDir(demoDataFolder_).filePath(QStringLiteral("site.json")));
  users_ = readJsonFile(QDir(demoDataFolder_).filePath(QStringLiteral("users.json")));
  tokens_ = CampusJson::array();
  save();
}

// The demo's "files" folder holds the files its course contents link to, each at its path below
// "/pluginfile.php/" (as "9345/mod_resource/content/1/lecture-01.pdf").
void FakeCoursePlatform::loadDemoFiles() {
  const QDir folder(QDir(demoDataFolder_).filePath(QStringLiteral("files")));
  if (!folder.exists()) return;
  const QMimeDatabase types;
  for (QDirIterator it(folder.path(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
    const QString path = it.next();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + path.toStdString());
    const QByteArray type = types.mimeTypeForFile(path, QMimeDatabase::MatchExtension).name().toUtf8();
    courseFiles_[QStringLiteral("/pluginfile.php/") + folder.relativeFilePath(path)] = CourseFile{file.readAll(), type, {}};
  }
}

// The files handed in: the demo's, as many bytes as the status lists (generated), and over them those a
// save stored in the state folder, each at its path below "/pluginfile.php/".
void FakeCoursePlatform::loadSubmissionFiles() {
  const CampusJson statuses = activities_.value("submissionstatus", CampusJson::object());
  for (const auto& [id, status] : statuses.items()) {
    const CampusJson submission = status.value("lastattempt", CampusJson::object()).value("submission", CampusJson::object());
    for (const CampusJson& plugin : submission.value("plugins", CampusJson::array())) {
      for (const CampusJson& area : plugin.value("fileareas", CampusJson::array())) {
        for (const CampusJson& file : area.value("files", CampusJson::array())) {
          const QString path = QUrl(qtext(file.value("fileurl", ""))).path(QUrl::FullyDecoded);
          if (!path.startsWith(u"/webservice/pluginfile.php/")) continue;
          courseFiles_[path.mid(11)] = CourseFile{{}, "application/octet-stream", {}, file.value("filesize", qint64(0)), 's'};
        }
      }
    }
  }
  const QDir folder(submissionFilesFolder_);
  if (!folder.exists()) return;
  for (QDirIterator it(folder.path(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
    const QString path = it.next();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + path.toStdString());
    courseFiles_[QStringLiteral("/pluginfile.php/") + folder.relativeFilePath(path)] =
        CourseFile{file.readAll(), "application/octet-stream", {}};
  }
}

void FakeCoursePlatform::keepSubmissionFile(const QString& path, const QByteArray& body) {
  courseFiles_[path] = CourseFile{body, "application/octet-stream", {}};
  const QString onDisk = QDir(submissionFilesFolder_).filePath(path.mid(QStringLiteral("/pluginfile.php/").size()));
  QDir().mkpath(QFileInfo(onDisk).path());
  QSaveFile file(onDisk);
  if (!file.open(QIODevice::WriteOnly) || file.write(body) != body.size() || !file.commit()) {
    throw std::runtime_error("cannot write " + onDisk.toStdString());
  }
}

bool FakeCoursePlatform::submissionTypeEnabled(qint64 assignmentId, const char* type) const {
  for (const CampusJson& course : activities_.value("assignments", CampusJson::array())) {
    for (const CampusJson& assignment : course.value("assignments", CampusJson::array())) {
      if (assignment.value("id", qint64(0)) != assignmentId) continue;
      for (const CampusJson& config : assignment.value("configs", CampusJson::array())) {
        if (config.value("plugin", "") == type && config.value("subtype", "") == "assignsubmission" &&
            config.value("name", "") == "enabled") {
          return config.value("value", "0") == "1";
        }
      }
    }
  }
  return false;
}

void FakeCoursePlatform::save() const {
  CampusJson state = CampusJson::object();
  state["site"] = site_;
  state["users"] = users_;
  state["tokens"] = tokens_;
  state["changes"] = changes_;
  state["draftareas"] = draftAreas_;
  state["nextdraftitemid"] = nextDraftItemId_;
  const std::string text = state.dump(2);
  QSaveFile file(stateFile_);
  if (!file.open(QIODevice::WriteOnly) || file.write(text.data(), qint64(text.size())) != qint64(text.size()) ||
      !file.commit()) {
    throw std::runtime_error("cannot write " + stateFile_.toStdString());
  }
}

void FakeCoursePlatform::keepChange(const char* group, const std::string& id) {
  changes_[group][id] = activities_[group][id];
  save();
}

void FakeCoursePlatform::mount(FakeHttpsServer& server, const QString& pathPrefix) {
  server.route("POST", pathPrefix + QStringLiteral("/login/token.php"))
      .handle([this](const FakeHttpRequest& request) { return answerTokenLogin(request); });
  server.route("POST", pathPrefix + QStringLiteral("/webservice/rest/server.php"))
      .handle([this](const FakeHttpRequest& request) { return answerWebService(request); });
  server.route("GET", pathPrefix + QStringLiteral("/login/index.php"))
      .handle([this](const FakeHttpRequest& request) { return answerLoginForm(request); });
  server.route("POST", pathPrefix + QStringLiteral("/login/index.php"))
      .handle([this](const FakeHttpRequest& request) { return answerLoginPost(request); });
  server.route("GET", pathPrefix + QStringLiteral("/my/"))
      .handle([this](const FakeHttpRequest& request) { return answerDashboard(request); });
  // The site pages the app shows in its web view: plain HTML to a signed-in web session.
  for (const char* page : {"/blog/index.php", "/badges/view.php", "/tag/search.php", "/course/view.php",
                           "/mod/resource/view.php", "/mod/url/view.php", "/mod/book/view.php"}) {
    const QString path = QString::fromLatin1(page);
    server.route("GET", pathPrefix + path).handle([this, path](const FakeHttpRequest& request) {
      return answerSitePage(request, path);
    });
  }
  server.route("GET", pathPrefix + QStringLiteral("/mod/page/view.php"))
      .handle([this](const FakeHttpRequest& request) { return answerPageModule(request); });
  server.route("GET", pathPrefix + QStringLiteral("/mod/quiz/view.php"))
      .handle([this](const FakeHttpRequest& request) { return answerQuizView(request); });
  server.route("GET", pathPrefix + QStringLiteral("/mod/folder/download_folder.php"))
      .handle([this](const FakeHttpRequest& request) { return answerFolderArchive(request); });
  server.routePrefix("GET", pathPrefix + QStringLiteral("/pluginfile.php/"))
      .handle([this](const FakeHttpRequest& request) { return answerCourseFile(request); });
  server.routePrefix("GET", pathPrefix + QStringLiteral("/webservice/pluginfile.php/"))
      .handle([this](const FakeHttpRequest& request) { return answerTokenFile(request); });
  server.route("POST", pathPrefix + QStringLiteral("/webservice/upload.php"))
      .handle([this](const FakeHttpRequest& request) { return answerUpload(request); });
  pathPrefix_ = pathPrefix;
}

void FakeCoursePlatform::putCourseFile(const QString& path, const QByteArray& body, const QByteArray& contentType,
                                       const QByteArray& contentDisposition) {
  courseFiles_[path] = CourseFile{body, contentType, contentDisposition};
}

void FakeCoursePlatform::setAnswer(const QString& function, const CampusJson& answer) {
  answers_[utf8(function)] = answer;
}

void FakeCoursePlatform::setChoiceOptions(qint64 choiceId, const CampusJson& options) {
  activities_["choices"][std::to_string(choiceId)] = options;
}

CampusJson FakeCoursePlatform::choiceOptions(qint64 choiceId) const {
  return activities_.value("choices", CampusJson::object()).value(std::to_string(choiceId), CampusJson::array());
}

void FakeCoursePlatform::setCompletionStatuses(qint64 courseId, const CampusJson& statuses) {
  activities_["completion"][std::to_string(courseId)] = statuses;
}

CampusJson FakeCoursePlatform::completionStatuses(qint64 courseId) const {
  return activities_.value("completion", CampusJson::object()).value(std::to_string(courseId), CampusJson::array());
}

namespace {

// The values of an indexed argument ("responses[0]", "responses[1]", ...) in the order sent.
QStringList indexedValues(const FormFieldList& fields, const QString& name) {
  QStringList values;
  for (const auto& field : fields) {
    if (field.first.startsWith(name + u'[') && field.first.endsWith(u']')) values.append(field.second);
  }
  return values;
}

qint64 fieldInt(const FormFieldList& fields, const QString& name) {
  for (const auto& field : fields) {
    if (field.first == name) return field.second.toLongLong();
  }
  return 0;
}

}  // namespace

std::optional<CampusJson> FakeCoursePlatform::activityAnswer(const QString& function, const FormFieldList& fields,
                                                            const CampusJson& user) {
  const CampusJson noWarnings = CampusJson::array();
  const qint64 userId = user.value("userid", qint64(0));
  if (std::optional<CampusJson> submission = submissionAnswer(function, fields, userId)) return submission;
  if (function == u"core_course_get_courses_by_field") {
    const QString field = fieldValue(fields, QStringLiteral("field"));
    const std::string value = utf8(fieldValue(fields, QStringLiteral("value")));
    CampusJson listed = CampusJson::array();
    for (const CampusJson& course : answers_.value("core_enrol_get_users_courses", CampusJson::array())) {
      if (field == u"id" && std::to_string(course.value("id", qint64(0))) != value) continue;
      CampusJson shown = course;
      shown["contacts"] = activities_.value("coursecontacts", CampusJson::object())
                              .value(std::to_string(course.value("id", qint64(0))), CampusJson::array());
      listed.push_back(shown);
    }
    return CampusJson{{"courses", listed}, {"warnings", noWarnings}};
  }
  if (function == u"gradereport_user_get_grade_items") {
    const qint64 courseId = fieldInt(fields, QStringLiteral("courseid"));
    if (fieldInt(fields, QStringLiteral("userid")) != userId) {
      throw FakeCoursePlatformError{"required_capability_exception", "nopermissions",
                                    "Sorry, but you do not currently have permissions to do that (View all grades)."};
    }
    CampusJson entry = {{"courseid", courseId},
                        {"courseidnumber", ""},
                        {"userid", userId},
                        {"userfullname", user.value("fullname", "")},
                        {"useridnumber", ""},
                        {"maxdepth", 2},
                        {"gradeitems", activities_.value("gradeitems", CampusJson::object())
                                           .value(std::to_string(courseId), CampusJson::array())}};
    return CampusJson{{"usergrades", CampusJson::array({entry})}, {"warnings", noWarnings}};
  }
  if (function == u"mod_page_get_pages_by_courses") {
    const QStringList courses = indexedValues(fields, QStringLiteral("courseids"));
    CampusJson listed = CampusJson::array();
    for (const CampusJson& page : activities_.value("pages", CampusJson::array())) {
      if (courses.isEmpty() || courses.contains(QString::number(page.value("course", qint64(0))))) listed.push_back(page);
    }
    return CampusJson{{"pages", listed}, {"warnings", noWarnings}};
  }
  if (function == u"mod_feedback_get_items") {
    const std::string id = std::to_string(fieldInt(fields, QStringLiteral("feedbackid")));
    const CampusJson items = activities_.value("feedbackitems", CampusJson::object());
    if (!items.contains(id)) throw FakeCoursePlatformError{"dml_missing_record_exception", "invalidrecord",
                                                           "Can't find data record in database table feedback."};
    return CampusJson{{"items", items.at(id)}, {"warnings", noWarnings}};
  }
  if (function == u"mod_lesson_get_pages" || function == u"mod_lesson_get_page_data") {
    const std::string id = std::to_string(fieldInt(fields, QStringLiteral("lessonid")));
    const CampusJson lessons = activities_.value("lessonpages", CampusJson::object());
    if (!lessons.contains(id)) throw FakeCoursePlatformError{"dml_missing_record_exception", "invalidrecord",
                                                             "Can't find data record in database table lesson."};
    if (function == u"mod_lesson_get_pages") return CampusJson{{"pages", lessons.at(id)}, {"warnings", noWarnings}};
    const qint64 pageId = fieldInt(fields, QStringLiteral("pageid"));
    for (const CampusJson& entry : lessons.at(id)) {
      const CampusJson page = entry.value("page", CampusJson::object());
      if (page.value("id", qint64(0)) != pageId) continue;
      const bool contents = fieldInt(fields, QStringLiteral("returncontents")) == 1;
      return CampusJson{{"page", page},          {"newpageid", pageId},   {"pagecontent", contents ? page.value("contents", "") : ""},
                        {"ongoingscore", ""},    {"progress", 0},         {"contentfiles", CampusJson::array()},
                        {"answers", CampusJson::array()}, {"messages", CampusJson::array()}, {"displaymenu", true},
                        {"warnings", noWarnings}};
    }
    throw FakeCoursePlatformError{"dml_missing_record_exception", "invalidrecord",
                                  "Can't find data record in database table lesson_pages."};
  }
  if (function == u"mod_forum_get_discussion_posts") {
    const std::string id = std::to_string(fieldInt(fields, QStringLiteral("discussionid")));
    const CampusJson posts = activities_.value("posts", CampusJson::object());
    if (!posts.contains(id)) throw FakeCoursePlatformError{"dml_missing_record_exception", "invalidrecord",
                                                           "Can't find data record in database table forum_discussions."};
    return CampusJson{{"posts", posts.at(id)}, {"forumid", 1}, {"courseid", 101}, {"ratinginfo", nullptr},
                      {"warnings", noWarnings}};
  }
  if (function == u"mod_choice_get_choice_options") {
    const std::string id = std::to_string(fieldInt(fields, QStringLiteral("choiceid")));
    const CampusJson choices = activities_.value("choices", CampusJson::object());
    if (!choices.contains(id)) throw FakeCoursePlatformError{"dml_missing_record_exception", "invalidrecord",
                                                             "Can't find data record in database table choice."};
    return CampusJson{{"options", choices.at(id)}, {"warnings", noWarnings}};
  }
  if (function == u"mod_choice_get_choices_by_courses") {
    QStringList courses = indexedValues(fields, QStringLiteral("courseids"));
    CampusJson listed = CampusJson::array();
    for (const CampusJson& choice : activities_.value("choicesettings", CampusJson::array())) {
      if (courses.isEmpty() || courses.contains(QString::number(choice.value("course", qint64(0))))) {
        listed.push_back(choice);
      }
    }
    return CampusJson{{"choices", listed}, {"warnings", noWarnings}};
  }
  if (function == u"mod_choice_submit_choice_response") {
    const qint64 choiceId = fieldInt(fields, QStringLiteral("choiceid"));
    CampusJson& options = activities_["choices"][std::to_string(choiceId)];
    bool allowUpdate = false;
    for (const CampusJson& choice : activities_.value("choicesettings", CampusJson::array())) {
      if (choice.value("id", qint64(0)) == choiceId) allowUpdate = choice.value("allowupdate", false);
    }
    bool answered = false;
    for (const CampusJson& option : options) answered = answered || option.value("checked", false);
    if (answered && !allowUpdate) throw FakeCoursePlatformError{"moodle_exception", "sorrynoupdate",
                                                                "Sorry, you are not allowed to update your choice."};
    const QStringList responses = indexedValues(fields, QStringLiteral("responses"));
    CampusJson answers = CampusJson::array();
    for (CampusJson& option : options) {
      const bool chosen = responses.contains(QString::number(option.value("id", qint64(0))));
      option["checked"] = chosen;
      if (chosen) answers.push_back(CampusJson{{"id", 9000 + answers.size()}, {"optionid", option["id"]}});
    }
    keepChange("choices", std::to_string(choiceId));
    return CampusJson{{"answers", answers}, {"warnings", noWarnings}};
  }
  if (function == u"core_course_get_course_module" || function == u"core_course_get_course_module_by_instance") {
    const bool byInstance = function.endsWith(u"_by_instance");
    const qint64 wanted = fieldInt(fields, byInstance ? QStringLiteral("instance") : QStringLiteral("cmid"));
    const std::string moduleName = utf8(fieldValue(fields, QStringLiteral("module")));
    for (const auto& [course, sections] : courseContents_.items()) {
      for (const CampusJson& section : sections) {
        for (const CampusJson& module : section.value("modules", CampusJson::array())) {
          const bool match = byInstance ? module.value("instance", qint64(0)) == wanted &&
                                              module.value("modname", std::string()) == moduleName
                                        : module.value("id", qint64(0)) == wanted;
          if (!match) continue;
          CampusJson cm = {{"id", module["id"]},          {"course", std::stoll(course)},
                           {"module", 1},                 {"name", module["name"]},
                           {"modname", module["modname"]}, {"instance", module["instance"]},
                           {"section", section.value("id", 0)}, {"sectionnum", section.value("section", 0)},
                           {"groupmode", 0},              {"groupingid", 0},
                           {"completion", module.value("completion", 0)}, {"visible", 1},
                           {"visibleoncoursepage", 1},    {"uservisible", true}};
          return CampusJson{{"cm", cm}, {"warnings", noWarnings}};
        }
      }
    }
    throw FakeCoursePlatformError{"dml_missing_record_exception", "invalidrecord",
                                  byInstance ? "Can't find data record in database table " + moduleName + "."
                                             : std::string("Can't find data record in database table course_modules.")};
  }
  if (function == u"mod_assign_get_assignments") {
    const QStringList courses = indexedValues(fields, QStringLiteral("courseids"));
    CampusJson listed = CampusJson::array();
    for (const CampusJson& course : activities_.value("assignments", CampusJson::array())) {
      if (courses.isEmpty() || courses.contains(QString::number(course.value("id", qint64(0))))) listed.push_back(course);
    }
    return CampusJson{{"courses", listed}, {"warnings", noWarnings}};
  }
  if (function == u"mod_assign_get_submission_status") {
    const std::string id = std::to_string(fieldInt(fields, QStringLiteral("assignid")));
    const CampusJson statuses = activities_.value("submissionstatus", CampusJson::object());
    if (!statuses.contains(id)) {
      throw FakeCoursePlatformError{"dml_missing_record_exception", "invalidrecord",
                                    utf8(localized(QStringLiteral("Can't find data record in database table assign."),
                                                   QStringLiteral("在数据库表 assign 中找不到数据记录。")))};
    }
    return statuses.at(id);
  }
  if (function == u"mod_forum_get_forums_by_courses") {
    const QStringList courses = indexedValues(fields, QStringLiteral("courseids"));
    CampusJson listed = CampusJson::array();
    for (const CampusJson& forum : activities_.value("forums", CampusJson::array())) {
      if (courses.isEmpty() || courses.contains(QString::number(forum.value("course", qint64(0))))) listed.push_back(forum);
    }
    return listed;
  }
  if (function == u"mod_forum_get_forum_access_information") {
    return CampusJson{{"canstartdiscussion", true}, {"canviewdiscussion", true}, {"warnings", noWarnings}};
  }
  if (function == u"mod_forum_get_forum_discussions" || function == u"mod_forum_get_forum_discussions_paginated") {
    const std::string id = std::to_string(fieldInt(fields, QStringLiteral("forumid")));
    CampusJson discussions = activities_.value("discussions", CampusJson::object()).value(id, CampusJson::array());
    // As the site lists them: pinned ones first, then by last change, newest first unless asked otherwise.
    const bool ascending = fieldValue(fields, QStringLiteral("sortdirection")).toUpper() == u"ASC";
    std::stable_sort(discussions.begin(), discussions.end(), [ascending](const CampusJson& a, const CampusJson& b) {
      const bool pinnedA = a.value("pinned", false), pinnedB = b.value("pinned", false);
      if (pinnedA != pinnedB) return pinnedA;
      const qint64 changedA = a.value("timemodified", qint64(0)), changedB = b.value("timemodified", qint64(0));
      return ascending ? changedA < changedB : changedA > changedB;
    });
    // Paged as the site pages them: "perpage" from "page" times "perpage"; page -1, none or perpage 0: all.
    const qint64 perPage = fieldInt(fields, QStringLiteral("perpage"));
    const QString pageText = fieldValue(fields, QStringLiteral("page"));
    const qint64 page = pageText.isEmpty() ? -1 : pageText.toLongLong();
    if (perPage > 0 && page >= 0) {
      CampusJson shown = CampusJson::array();
      for (qint64 i = page * perPage; i < (page + 1) * perPage && i < qint64(discussions.size()); ++i)
        shown.push_back(discussions[std::size_t(i)]);
      discussions = std::move(shown);
    }
    return CampusJson{{"discussions", discussions}, {"warnings", noWarnings}};
  }
  if (function == u"mod_feedback_get_feedback_access_information" ||
      function == u"mod_lesson_get_lesson_access_information") {
    const bool feedback = function.startsWith(u"mod_feedback");
    const std::string id = std::to_string(fieldInt(fields, feedback ? QStringLiteral("feedbackid") : QStringLiteral("lessonid")));
    const CampusJson listed = activities_.value(feedback ? "feedbacks" : "lessons", CampusJson::object());
    if (!listed.contains(id)) {
      throw FakeCoursePlatformError{"dml_missing_record_exception", "invalidrecord",
                                    feedback ? "Can't find data record in database table feedback."
                                             : "Can't find data record in database table lesson."};
    }
    CampusJson access = listed.at(id);
    access["warnings"] = noWarnings;
    return access;
  }
  if (function == u"core_completion_get_activities_completion_status") {
    return CampusJson{{"statuses", completionStatuses(fieldInt(fields, QStringLiteral("courseid")))},
                      {"warnings", noWarnings}};
  }
  if (function == u"core_completion_update_activity_completion_status_manually") {
    const qint64 moduleId = fieldInt(fields, QStringLiteral("cmid"));
    const bool completed = fieldValue(fields, QStringLiteral("completed")) == u"1";
    std::optional<std::string> changedCourse;
    for (auto& [course, statuses] : activities_["completion"].items()) {
      for (CampusJson& status : statuses) {
        if (status.value("cmid", qint64(0)) != moduleId) continue;
        if (status.value("tracking", 0) != 1) throw FakeCoursePlatformError{
            "moodle_exception", "cannotmanualctrack", "Activity does not have manual tracking"};
        status["state"] = completed ? 1 : 0;
        status["timecompleted"] = completed ? 1757100000 : 0;
        changedCourse = course;
      }
    }
    // A module outside the demo's completion states gets the canned answer.
    if (!changedCourse) return std::nullopt;
    keepChange("completion", *changedCourse);
    return CampusJson{{"status", true}, {"warnings", noWarnings}};
  }
  return std::nullopt;
}

void FakeCoursePlatform::setTimelineEvents(const CampusJson& events) { timelineEvents_ = events; }

void FakeCoursePlatform::setCourseContents(qint64 courseId, const CampusJson& sections) {
  courseContents_[std::to_string(courseId)] = sections;
}

CampusJson FakeCoursePlatform::courseContents(qint64 courseId) const {
  return courseContents_.value(std::to_string(courseId), CampusJson::array());
}

void FakeCoursePlatform::endWebSessions() {
  for (auto& [id, session] : webSessions_) session.userName.clear();
}

void FakeCoursePlatform::setLanguage(const QString& language) {
  site_["lang"] = utf8(language);
  save();
}

void FakeCoursePlatform::setSiteMember(const QString& key, const CampusJson& value) {
  if (value.is_null()) {
    site_.erase(utf8(key));
  } else {
    site_[utf8(key)] = value;
  }
  save();
}

void FakeCoursePlatform::putUser(const CampusJson& user) {
  const std::string name = user.value("username", std::string());
  for (CampusJson& existing : users_) {
    if (existing.value("username", std::string()) == name) {
      existing = user;
      save();
      return;
    }
  }
  users_.push_back(user);
  save();
}

void FakeCoursePlatform::setPassword(const QString& userName, const QString& password) {
  for (CampusJson& user : users_) {
    if (user.value("username", std::string()) == utf8(userName)) user["password"] = utf8(password);
  }
  save();
}

QStringList FakeCoursePlatform::issuedTokens() const {
  QStringList tokens;
  for (const CampusJson& token : tokens_) tokens.append(qtext(token.at("token").get<std::string>()));
  return tokens;
}

void FakeCoursePlatform::expireTokens() {
  for (CampusJson& token : tokens_) {
    if (token["state"] == "valid") token["state"] = "expired";
  }
  save();
}

void FakeCoursePlatform::revokeTokens() {
  for (CampusJson& token : tokens_) token["state"] = "revoked";
  save();
}

int FakeCoursePlatform::requestCount(const QString& target) const {
  const auto it = requestCounts_.find(target);
  return it == requestCounts_.end() ? 0 : it->second;
}

FormFieldList FakeCoursePlatform::lastFields(const QString& target) const {
  const auto it = lastFields_.find(target);
  return it == lastFields_.end() ? FormFieldList{} : it->second;
}

FormFieldList FakeCoursePlatform::decodeForm(const QByteArray& body) {
  FormFieldList fields;
  if (body.isEmpty()) return fields;
  for (QByteArray pair : body.split('&')) {
    pair.replace('+', ' ');
    const qsizetype equals = pair.indexOf('=');
    const QByteArray name = equals < 0 ? pair : pair.left(equals);
    const QByteArray value = equals < 0 ? QByteArray() : pair.mid(equals + 1);
    fields.append({QString::fromUtf8(QByteArray::fromPercentEncoding(name)),
                   QString::fromUtf8(QByteArray::fromPercentEncoding(value))});
  }
  return fields;
}

void FakeCoursePlatform::record(const QString& target, const FormFieldList& fields) {
  ++requestCounts_[target];
  lastFields_[target] = fields;
}

QString FakeCoursePlatform::localized(const QString& english, const QString& chinese) const {
  return site_.value("lang", std::string("en")) == "zh_cn" ? chinese : english;
}

const CampusJson* FakeCoursePlatform::findUser(const QString& userName) const {
  for (const CampusJson& user : users_) {
    if (user.value("username", std::string()) == utf8(userName)) return &user;
  }
  return nullptr;
}

FakeResponse FakeCoursePlatform::exceptionAnswer(const char* exception, const char* errorCode, const QString& english,
                                                 const QString& chinese) const {
  CampusJson answer = CampusJson::object();
  answer["exception"] = exception;
  answer["errorcode"] = errorCode;
  answer["message"] = utf8(localized(english, chinese));
  return jsonAnswer(answer);
}

FakeResponse FakeCoursePlatform::answerTokenLogin(const FakeHttpRequest& request) {
  const FormFieldList fields = decodeForm(request.body);
  const QString target = QString::fromLatin1(CoursePlatformFaultScript::tokenEndpoint);
  record(target, fields);

  auto tokenError = [this](const char* code, const QString& english, const QString& chinese) {
    CampusJson answer = CampusJson::object();
    answer["error"] = utf8(localized(english, chinese));
    answer["errorcode"] = code;
    answer["stacktrace"] = nullptr;
    answer["debuginfo"] = nullptr;
    answer["reproductionlink"] = nullptr;
    return jsonAnswer(answer);
  };

  if (const auto fault = faults_.take(target)) {
    if (fault->kind == CoursePlatformFault::Kind::delayed) return tokenAnswer(fields).withHeadersDelay(fault->delay);
    if (fault->kind == CoursePlatformFault::Kind::blankToken) {
      return jsonAnswer(CampusJson{{"token", "   "}, {"privatetoken", nullptr}});
    }
    if (fault->kind == CoursePlatformFault::Kind::requireCorrectAccess) {
      return tokenError("requirecorrectaccess", QStringLiteral("Invalid access, please use the correct URL"),
                        QStringLiteral("访问无效，请使用正确的网址"));
    }
    return applyFault(*fault, CampusJson::object());
  }
  return tokenAnswer(fields);
}

FakeResponse FakeCoursePlatform::tokenAnswer(const FormFieldList& fields) {
  auto tokenError = [this](const char* code, const QString& english, const QString& chinese) {
    CampusJson answer = CampusJson::object();
    answer["error"] = utf8(localized(english, chinese));
    answer["errorcode"] = code;
    answer["stacktrace"] = nullptr;
    answer["debuginfo"] = nullptr;
    answer["reproductionlink"] = nullptr;
    return jsonAnswer(answer);
  };
  if (fieldValue(fields, QStringLiteral("service")) != u"moodle_mobile_app") {
    return tokenError("servicenotavailable",
                      QStringLiteral("Web service is not available (it doesn't exist or might be disabled)"),
                      QStringLiteral("Web 服务不可用（不存在或已被禁用）"));
  }
  const QString userName = fieldValue(fields, QStringLiteral("username"));
  const CampusJson* user = findUser(userName);
  if (!user || user->value("password", std::string()) != utf8(fieldValue(fields, QStringLiteral("password")))) {
    return tokenError("invalidlogin", QStringLiteral("Invalid login, please try again"),
                      QStringLiteral("登录无效，请重试"));
  }
  CampusJson token = CampusJson::object();
  token["token"] = utf8(randomHex(32));
  token["privatetoken"] = utf8(randomHex(64));
  token["username"] = utf8(userName);
  token["state"] = "valid";
  tokens_.push_back(token);
  save();
  return jsonAnswer(CampusJson{{"token", token["token"]}, {"privatetoken", token["privatetoken"]}});
}

FakeResponse FakeCoursePlatform::answerWebService(const FakeHttpRequest& request) {
  const FormFieldList fields = decodeForm(request.body);
  const QString function = fieldValue(fields, QStringLiteral("wsfunction"));
  record(function, fields);

  const std::optional<CoursePlatformFault> fault = faults_.take(function);
  const bool needsNormalAnswer = fault && (fault->kind == CoursePlatformFault::Kind::emptyException ||
                                           fault->kind == CoursePlatformFault::Kind::warnings ||
                                           fault->kind == CoursePlatformFault::Kind::gbkCharset ||
                                           fault->kind == CoursePlatformFault::Kind::delayed);
  if (fault && !needsNormalAnswer) return applyFault(*fault, CampusJson::object());

  const QString sentToken = fieldValue(fields, QStringLiteral("wstoken"));
  const CampusJson* token = nullptr;
  for (const CampusJson& issued : tokens_) {
    if (issued.at("token").get<std::string>() == utf8(sentToken)) token = &issued;
  }
  if (!token || token->at("state") == "revoked") {
    return exceptionAnswer("moodle_exception", "invalidtoken", QStringLiteral("Invalid token - token not found"),
                           QStringLiteral("无效令牌 - 找不到令牌"));
  }
  if (token->at("state") == "expired") {
    return exceptionAnswer("webservice_access_exception", "accessexception", QStringLiteral("Access control exception"),
                           QStringLiteral("访问控制异常"));
  }
  bool offered = false;
  for (const CampusJson& entry : site_.value("functions", CampusJson::array())) {
    offered = offered || entry.value("name", std::string()) == utf8(function);
  }
  if (!offered) {
    return exceptionAnswer("webservice_access_exception", "accessexception", QStringLiteral("Access control exception"),
                           QStringLiteral("访问控制异常"));
  }
  const CampusJson* user = findUser(qtext(token->at("username").get<std::string>()));
  if (!user) {
    return exceptionAnswer("moodle_exception", "invaliduser", QStringLiteral("Invalid user"),
                           QStringLiteral("无效用户"));
  }

  // The site checks the arguments' types before any function (or a test's handler) sees them.
  if (firstInvalidMoodleParameter(function, fields)) {
    return exceptionAnswer("invalid_parameter_exception", "invalidparameter",
                           QStringLiteral("Invalid parameter value detected"), QStringLiteral("检测到无效参数值"));
  }

  CampusJson answer;
  std::optional<CampusJson> activity;
  const auto handler = handlers_.find(function);
  try {
    if (handler != handlers_.end()) {
      answer = handler->second(fields);
    } else {
      activity = quizzes_->answer(function, fields, user->value("userid", qint64(0)));
      if (!activity) activity = activityAnswer(function, fields, *user);
    }
  } catch (const FakeCoursePlatformError& error) {
    CampusJson refusal = CampusJson::object();
    refusal["exception"] = error.exception;
    refusal["errorcode"] = error.errorCode;
    refusal["message"] = error.message;
    return jsonAnswer(refusal);
  }
  if (handler != handlers_.end()) {
  } else if (function == kSiteInfoFunction) {
    answer = rehosted(siteInfoFor(*user), request);
    answer["siteurl"] = "https://" + request.host().toStdString();
  } else if (function == u"core_calendar_get_action_events_by_timesort") {
    answer = rehosted(timelinePage(fields), request);
  } else if (function == u"core_course_get_contents") {
    const std::string courseId = utf8(fieldValue(fields, QStringLiteral("courseid")));
    if (!courseContents_.contains(courseId)) {
      return exceptionAnswer("dml_missing_record_exception", "invalidrecord",
                             QStringLiteral("Can't find data record in database table course."),
                             QStringLiteral("在数据库表 course 中找不到数据记录。"));
    }
    answer = rehosted(courseContents_.at(courseId), request);
  } else if (activity) {
    answer = rehosted(*activity, request);
  } else if (answers_.contains(utf8(function))) {
    answer = answers_.at(utf8(function));
  } else {
    return exceptionAnswer("coding_exception", "codingerror",
                           QStringLiteral("Coding error detected, it must be fixed by a programmer: no demo answer"),
                           QStringLiteral("检测到代码错误，须由程序员修复：没有演示答复"));
  }
  if (fault && fault->kind == CoursePlatformFault::Kind::delayed) return jsonAnswer(answer).withHeadersDelay(fault->delay);
  if (fault) return applyFault(*fault, answer);
  return jsonAnswer(answer);
}

// Moodle lists only events with an action: an assignment's due event has none once the student's
// submission is submitted (a draft still has one).
bool FakeCoursePlatform::hasTimelineAction(const CampusJson& event) const {
  if (event.value("modulename", "") != "assign" || event.value("eventtype", "") != "due") return true;
  const CampusJson statuses = activities_.value("submissionstatus", CampusJson::object());
  const std::string id = std::to_string(event.value("instance", qint64(0)));
  if (!statuses.contains(id)) return true;
  const CampusJson attempt = statuses.at(id).value("lastattempt", CampusJson::object());
  const CampusJson submission = attempt.value("submission", CampusJson::object());
  return !submission.is_object() || submission.value("status", "") != "submitted";
}

CampusJson FakeCoursePlatform::timelinePage(const FormFieldList& fields) {
  const qint64 after = fieldValue(fields, QStringLiteral("aftereventid")).toLongLong();
  const qint64 limit = fieldValue(fields, QStringLiteral("limitnum")).toLongLong();
  if (timelinePager_) return timelinePager_(after, limit, timelinePageIndex_++);
  // Events in the site's order, starting after the event `after`; Moodle caps a page at 50.
  std::size_t start = 0;
  if (after > 0) {
    for (std::size_t i = 0; i < timelineEvents_.size(); ++i) {
      if (timelineEvents_[i].value("id", qint64(0)) == after) start = i + 1;
    }
  }
  const std::size_t count = std::size_t(std::clamp<qint64>(limit <= 0 ? 50 : limit, 1, 50));
  CampusJson events = CampusJson::array();
  for (std::size_t i = start; i < timelineEvents_.size() && events.size() < count; ++i) {
    if (!hasTimelineAction(timelineEvents_[i])) continue;
    events.push_back(timelineEvents_[i]);
  }
  CampusJson page = CampusJson::object();
  page["events"] = events;
  page["firstid"] = events.empty() ? 0 : events.front().value("id", qint64(0));
  page["lastid"] = events.empty() ? 0 : events.back().value("id", qint64(0));
  return page;
}

std::optional<FakeResponse> FakeCoursePlatform::webFault(const QString& target) {
  const std::optional<CoursePlatformFault> fault = faults_.take(target);
  if (!fault) return std::nullopt;
  if (fault->kind == CoursePlatformFault::Kind::status) return FakeResponse(fault->status).withBody("<html></html>");
  return applyFault(*fault, CampusJson::object());
}

QString FakeCoursePlatform::sessionOf(const FakeHttpRequest& request) const {
  for (const QByteArray& header : request.headerValues("Cookie")) {
    for (const QByteArray& pair : header.split(';')) {
      const QByteArray trimmedPair = pair.trimmed();
      if (!trimmedPair.startsWith("MoodleSession=")) continue;
      const QString id = QString::fromLatin1(trimmedPair.mid(14));
      if (webSessions_.count(id)) return id;
    }
  }
  return QString();
}

namespace {

FakeResponse withSessionCookie(FakeResponse response, const QString& id) {
  return response.withHeader("Set-Cookie", "MoodleSession=" + id.toLatin1() + "; path=/; secure; HttpOnly; SameSite=None");
}

QByteArray siteUrl(const FakeHttpRequest& request, const char* path) { return "https://" + request.host() + path; }

}  // namespace

FakeResponse FakeCoursePlatform::answerLoginForm(const FakeHttpRequest& request) {
  const QString target = QStringLiteral("GET /login/index.php");
  record(target, {});
  if (auto fault = webFault(target)) return *fault;
  QString id = sessionOf(request);
  const bool fresh = id.isEmpty();
  if (fresh) id = randomHex(26);
  WebSession& session = webSessions_[id];
  session.loginToken = randomHex(32);
  const QByteArray page =
      "<!DOCTYPE html><html><head><title>ZOTA Lernio: Log in to the site</title></head><body>"
      "<form class=\"login-form\" action=\"" + siteUrl(request, "/login/index.php") + "\" method=\"post\" id=\"login\">"
      "<input id=\"anchor\" type=\"hidden\" name=\"anchor\" value=\"\">"
      "<input type=\"hidden\" name=\"logintoken\" value=\"" + session.loginToken.toLatin1() + "\">"
      "<input type=\"text\" name=\"username\" id=\"username\" value=\"\">"
      "<input type=\"password\" name=\"password\" id=\"password\" value=\"\">"
      "<button type=\"submit\" id=\"loginbtn\">Log in</button></form></body></html>";
  FakeResponse response = FakeResponse::html(page);
  return fresh ? withSessionCookie(response, id) : response;
}

FakeResponse FakeCoursePlatform::answerLoginPost(const FakeHttpRequest& request) {
  const QString target = QStringLiteral("POST /login/index.php");
  const FormFieldList fields = decodeForm(request.body);
  record(target, fields);
  if (auto fault = webFault(target)) return *fault;
  const QString id = sessionOf(request);
  const CampusJson* user = findUser(fieldValue(fields, QStringLiteral("username")));
  const bool accepted = !id.isEmpty() && webSessions_[id].loginToken == fieldValue(fields, QStringLiteral("logintoken")) &&
                        user && user->value("password", std::string()) == utf8(fieldValue(fields, QStringLiteral("password")));
  if (!accepted) {
    return FakeResponse::redirect(303, siteUrl(request, "/login/index.php?errorcode=3"));
  }
  // Moodle starts a new session id at every login.
  webSessions_.erase(id);
  const QString fresh = randomHex(26);
  webSessions_[fresh] = WebSession{QString(), fieldValue(fields, QStringLiteral("username"))};
  return withSessionCookie(FakeResponse::redirect(303, siteUrl(request, "/my/")), fresh);
}

FakeResponse FakeCoursePlatform::answerDashboard(const FakeHttpRequest& request) {
  const QString target = QStringLiteral("GET /my/");
  record(target, {});
  if (auto fault = webFault(target)) return *fault;
  const QString id = sessionOf(request);
  if (id.isEmpty() || webSessions_[id].userName.isEmpty()) {
    return FakeResponse::redirect(303, siteUrl(request, "/login/index.php"));
  }
  return FakeResponse::html("<!DOCTYPE html><html><head><title>Dashboard</title></head><body><h1>Dashboard</h1>"
                            "<a href=\"/login/logout.php?sesskey=x\">Log out</a></body></html>");
}

std::optional<FakeResponse> FakeCoursePlatform::refusedWebRequest(const FakeHttpRequest& request, const QString& target) {
  record(target, {});
  if (auto fault = webFault(target)) return fault;
  const QString id = sessionOf(request);
  if (id.isEmpty() || webSessions_[id].userName.isEmpty()) {
    return FakeResponse::redirect(303, siteUrl(request, "/login/index.php"));
  }
  return std::nullopt;
}

FakeResponse FakeCoursePlatform::sitePage(const QByteArray& title, const QByteArray& body) {
  return FakeResponse::html(QByteArray("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>") + title +
                            "</title></head><body><h1>" + title + "</h1>" + body + "</body></html>");
}

FakeResponse FakeCoursePlatform::answerSitePage(const FakeHttpRequest& request, const QString& path) {
  if (auto refused = refusedWebRequest(request, QStringLiteral("GET ") + path)) return *refused;
  const std::map<QString, std::pair<const char*, const char*>> pages = {
      {QStringLiteral("/blog/index.php"),
       {"Site blog", "<article><h2>New lab hours</h2><p>The programming lab opens at 8:00 on weekdays.</p></article>"
                     "<article><h2>Library week</h2><p>Extended opening hours until Friday.</p></article>"}},
      {QStringLiteral("/badges/view.php"),
       {"Site badges", "<ul><li><b>First submission</b> — awarded for a first assignment handed in.</li>"
                       "<li><b>Quiz streak</b> — five quizzes in a row.</li></ul>"}},
      {QStringLiteral("/tag/search.php"),
       {"Tags", "<p><a href=\"/tag/index.php?tag=algebra\">algebra</a> · <a href=\"/tag/index.php?tag=programming\">"
                "programming</a> · <a href=\"/tag/index.php?tag=lab\">lab</a></p>"}},
      {QStringLiteral("/course/view.php"),
       {"Linear Algebra", "<section id=\"section-1\"><h2>Week 1 · Vectors</h2><ul>"
                          "<li><a id=\"module-link\" href=\"/mod/resource/view.php?id=9345\">Lecture 1 slides</a></li>"
                          "<li>Reading: chapter 1, sections 1.1 to 1.3</li></ul></section>"}},
      {QStringLiteral("/mod/url/view.php"),
       {"Python tutorial: defining functions",
        "<p>This link leads to <a id=\"external-link\" href=\"https://docs.python.org/3/tutorial/controlflow.html\">"
        "the Python tutorial</a>.</p>"}},
      {QStringLiteral("/mod/book/view.php"),
       {"Course handbook", "<h2>1. Assessment</h2><p>Labs count for half of the final mark.</p>"
                           "<h2>2. Deadlines</h2><p>Late work loses ten percent per day.</p>"}},
      {QStringLiteral("/mod/resource/view.php"),
       {"Lecture 1 slides", "<p>The slides of the first lecture.</p><p><a id=\"download-link\" "
                            "href=\"/pluginfile.php/9345/mod_resource/content/1/lecture-01.pdf?forcedownload=1\">"
                            "lecture-01.pdf</a></p>"}},
  };
  const auto& [title, body] = pages.at(path);
  return sitePage(title, body);
}

FakeResponse FakeCoursePlatform::answerPageModule(const FakeHttpRequest& request) {
  if (auto refused = refusedWebRequest(request, QStringLiteral("GET /mod/page/view.php"))) return *refused;
  const qint64 moduleId = request.queryItem(QStringLiteral("id")).toLongLong();
  for (const CampusJson& page : activities_.value("pages", CampusJson::array())) {
    if (page.value("coursemodule", qint64(0)) != moduleId) continue;
    const CampusJson shown = rehosted(page, request);
    return sitePage(QByteArray::fromStdString(shown.value("name", "")),
                    QByteArray::fromStdString(shown.value("content", "")));
  }
  return FakeResponse::text(404, "Not found");
}

// Moodle's quiz entry page: the quiz name, its access rules and the attempt button.
FakeResponse FakeCoursePlatform::answerQuizView(const FakeHttpRequest& request) {
  if (auto refused = refusedWebRequest(request, QStringLiteral("GET /mod/quiz/view.php"))) return *refused;
  const qint64 moduleId = request.queryItem(QStringLiteral("id")).toLongLong();
  const std::optional<CampusJson> quiz = quizzes_->quizOfModule(moduleId);
  if (!quiz) return FakeResponse::text(404, "Not found");
  std::string name = "Quiz";
  for (const auto& [course, sections] : courseContents_.items()) {
    for (const CampusJson& section : sections) {
      for (const CampusJson& module : section.value("modules", CampusJson::array())) {
        if (module.value("id", qint64(0)) == moduleId) name = module.value("name", "");
      }
    }
  }
  QByteArray body = "<div class=\"quizinfo\">";
  const CampusJson access = quiz->value("access", CampusJson::object());
  for (const CampusJson& rule : access.value("accessrules", CampusJson::array())) {
    if (rule.is_string()) body += "<p>" + htmlEscaped(rule.get<std::string>()) + "</p>";
  }
  body += "</div>";
  if (access.value("canattempt", false)) {
    body += "<form method=\"get\" action=\"/mod/quiz/startattempt.php\"><input type=\"hidden\" name=\"cmid\" value=\"" +
            QByteArray::number(moduleId) + "\"><button id=\"quiz-attempt\" type=\"submit\">Attempt quiz</button></form>";
  }
  return sitePage(htmlEscaped(name), body);
}

FakeResponse FakeCoursePlatform::answerFolderArchive(const FakeHttpRequest& request) {
  if (auto refused = refusedWebRequest(request, QStringLiteral("GET /mod/folder/download_folder.php"))) return *refused;
  const qint64 moduleId = request.queryItem(QStringLiteral("id")).toLongLong();
  for (const auto& [course, sections] : courseContents_.items()) {
    for (const CampusJson& section : sections) {
      for (const CampusJson& module : section.value("modules", CampusJson::array())) {
        if (module.value("id", qint64(0)) != moduleId || module.value("modname", "") != "folder") continue;
        QList<std::pair<QString, QByteArray>> entries;
        for (const CampusJson& file : module.value("contents", CampusJson::array())) {
          const QString name = QString::fromStdString(file.value("filename", ""));
          const QString path = QUrl(QString::fromStdString(file.value("fileurl", ""))).path();
          const QString stored = path.startsWith(u"/webservice/") ? path.mid(11) : path;
          const auto held = courseFiles_.find(stored);
          entries.append({name, held != courseFiles_.end() ? held->second.body : name.toUtf8() + "\n"});
        }
        const QString zipName = QString::fromStdString(module.value("name", "folder")) + QStringLiteral(".zip");
        FakeResponse response = folderArchiveFile_.isEmpty() ? FakeResponse::text(200, zipOf(entries), "application/zip")
                                                             : FakeResponse::file(folderArchiveFile_, "application/zip");
        response.headers.append({"Content-Disposition", folderArchiveDisposition_.isEmpty()
                                                            ? "attachment; filename*=UTF-8''" + QUrl::toPercentEncoding(zipName)
                                                            : folderArchiveDisposition_});
        return response;
      }
    }
  }
  return FakeResponse::html("<!DOCTYPE html><html><body><p>Invalid course module ID</p></body></html>", 404);
}

FakeResponse FakeCoursePlatform::answerCourseFile(const FakeHttpRequest& request) {
  const QString target = QStringLiteral("GET /pluginfile.php");
  record(target, {});
  const QString path = request.path.mid(pathPrefix_.size());
  const int hit = ++courseFileHits_[path];
  if (auto fault = webFault(target)) return *fault;
  const QString id = sessionOf(request);
  if (id.isEmpty() || webSessions_[id].userName.isEmpty()) {
    return FakeResponse::redirect(303, siteUrl(request, "/login/index.php"));
  }
  if (const auto script = courseFileScripts_.find(path); script != courseFileScripts_.end()) {
    if (std::optional<FakeResponse> scripted = script->second(request, hit)) return *scripted;
  }
  const auto file = courseFiles_.find(path);
  if (file == courseFiles_.end()) return FakeResponse::text(404, "Not found");
  FakeResponse response(200);
  response.withBody(file->second.body);
  response.generatedBodySize = file->second.generatedSize;
  response.fill = file->second.fill;
  QByteArray disposition = file->second.contentDisposition;
  if (request.queryItem(QStringLiteral("forcedownload")) == QLatin1String("1")) {
    // Moodle's send_file with forcedownload: a download type and an attachment disposition.
    response.withHeader("Content-Type", "application/x-forcedownload");
    if (disposition.isEmpty()) {
      const QString name = QUrl::fromPercentEncoding(path.section(QLatin1Char('/'), -1).toUtf8());
      disposition = "attachment; filename=\"" + name.toUtf8() + "\"";
    }
  } else {
    response.withHeader("Content-Type", file->second.contentType);
  }
  if (!disposition.isEmpty()) response.withHeader("Content-Disposition", disposition);
  return response;
}

void FakeCoursePlatform::putGeneratedCourseFile(const QString& path, qint64 size, const QByteArray& contentType,
                                                char fill) {
  courseFiles_[path] = CourseFile{{}, contentType, {}, size, fill};
}

void FakeCoursePlatform::setCourseFileScript(const QString& path, CourseFileScript script) {
  if (script) {
    courseFileScripts_[path] = std::move(script);
  } else {
    courseFileScripts_.erase(path);
  }
}

int FakeCoursePlatform::courseFileHits(const QString& path) const {
  const auto found = courseFileHits_.find(path);
  return found == courseFileHits_.end() ? 0 : found->second;
}

CampusJson FakeCoursePlatform::siteInfoFor(const CampusJson& user) const {
  CampusJson info = CampusJson::object();
  auto copy = [&info](const CampusJson& from, const char* key) {
    if (from.contains(key)) info[key] = from.at(key);
  };
  copy(site_, "sitename");
  for (const char* key : {"username", "firstname", "lastname", "fullname", "lang", "userid"}) copy(user, key);
  info["siteurl"] = "";
  info["userpictureurl"] = "";
  copy(user, "userpictureurl");
  copy(site_, "functions");
  for (const char* key : {"downloadfiles", "uploadfiles", "release", "version", "mobilecssurl", "advancedfeatures",
                          "usercanmanageownfiles", "userquota", "usermaxuploadfilesize"}) {
    copy(site_, key);
  }
  info["userhomepage"] = 1;
  info["userprivateaccesskey"] = utf8(randomHex(32));
  copy(site_, "siteid");
  copy(site_, "sitecalendartype");
  info["usercalendartype"] = site_.value("sitecalendartype", std::string("gregorian"));
  info["userissiteadmin"] = false;
  copy(site_, "theme");
  copy(site_, "limitconcurrentlogins");
  info["usersessionscount"] = 1;
  info["policyagreed"] = 1;
  return info;
}

FakeResponse FakeCoursePlatform::applyFault(const CoursePlatformFault& fault, const CampusJson& normalAnswer) {
  using Kind = CoursePlatformFault::Kind;
  switch (fault.kind) {
    case Kind::hang:
      return FakeResponse::hang();
    case Kind::status:
      return FakeResponse(fault.status);
    case Kind::dropConnection:
      return FakeResponse::droppedMidBody("{\"to", 64).withHeader("Content-Type", "application/json; charset=utf-8");
    case Kind::nonJson:
      return FakeResponse::html("<html><body><h1>Error</h1><p>Database connection failed</p></body></html>");
    case Kind::scalar:
      return FakeResponse::json("\"ok\"");
    case Kind::emptyException: {
      CampusJson answer = normalAnswer.is_object() ? normalAnswer : CampusJson::object();
      answer["exception"] = "";
      return jsonAnswer(answer);
    }
    case Kind::warnings: {
      CampusJson answer = normalAnswer.is_object() ? normalAnswer : CampusJson::object();
      answer["warnings"] = CampusJson::array(
          {{{"item", "course"}, {"itemid", 101}, {"warningcode", "1"},
            {"message", utf8(localized(QStringLiteral("<b>Course</b> is&nbsp;not visible"),
                                       QStringLiteral("<b>课程</b>&nbsp;不可见")))}},
           {{"item", "course"}, {"itemid", 102}, {"warningcode", "2"}, {"message", "   "}}});
      return jsonAnswer(answer);
    }
    case Kind::invalidToken:
      return exceptionAnswer("moodle_exception", "invalidtoken", QStringLiteral("Invalid token - token not found"),
                             QStringLiteral("无效令牌 - 找不到令牌"));
    case Kind::delayed:
      return FakeResponse(500);  // answered above with the normal answer
    case Kind::blankToken:
    case Kind::requireCorrectAccess:
      // Token-endpoint faults; elsewhere the request is answered as an internal error.
      return FakeResponse(500);
    case Kind::gbkCharset: {
      const std::string text = normalAnswer.dump();
      return FakeResponse::text(200, encodeGbk(qtext(text)), "application/json; charset=gbk");
    }
  }
  return FakeResponse(500);
}

}  // namespace zota::testing::campus

namespace zota::testing::campus {

const CampusJson* FakeCoursePlatform::validTokenOf(const QString& token) const {
  for (const CampusJson& issued : tokens_) {
    if (issued.at("token").get<std::string>() == utf8(token) && issued.at("state") == "valid") return &issued;
  }
  return nullptr;
}

CampusJson FakeCoursePlatform::draftFiles(qint64 itemId) const {
  return draftAreas_.value(std::to_string(itemId), CampusJson::object()).value("files", CampusJson::array());
}

namespace {

// upload.php's refusal: HTTP 200 with the members of Moodle's AJAX error answer, and no "exception".
FakeResponse uploadError(const char* errorCode, const char* text) {
  return jsonAnswer(CampusJson{{"error", text},
                               {"errorcode", errorCode},
                               {"stacktrace", nullptr},
                               {"debuginfo", nullptr},
                               {"reproductionlink", nullptr}});
}

QString queryValue(const QByteArray& rawQuery, const QString& name) {
  const FormFieldList fields = FakeCoursePlatform::decodeForm(rawQuery);
  for (const auto& [key, value] : fields) {
    if (key == name) return value;
  }
  return QString();
}

// The value of a parameter of a header like Content-Disposition; quotes removed.
QString headerParameter(const QByteArray& header, const QByteArray& name) {
  for (QByteArray piece : header.split(';')) {
    piece = piece.trimmed();
    if (!piece.startsWith(name + '=')) continue;
    QByteArray value = piece.mid(name.size() + 1);
    if (value.startsWith('"') && value.endsWith('"') && value.size() >= 2) value = value.mid(1, value.size() - 2);
    return QString::fromUtf8(value);
  }
  return QString();
}

}  // namespace

FakeResponse FakeCoursePlatform::answerTokenFile(const FakeHttpRequest& request) {
  const QString target = QStringLiteral("GET /webservice/pluginfile.php");
  record(target, decodeForm(request.rawQuery));
  if (auto fault = webFault(target)) return *fault;
  if (!validTokenOf(queryValue(request.rawQuery, QStringLiteral("token")))) {
    return FakeResponse::text(403, "Invalid token - token not found");
  }
  const QString path = request.path.mid(pathPrefix_.size() + QStringLiteral("/webservice").size());
  const auto file = courseFiles_.find(QUrl::fromPercentEncoding(path.toUtf8()));
  const auto raw = courseFiles_.find(path);
  const auto found = file != courseFiles_.end() ? file : raw;
  if (found == courseFiles_.end()) return FakeResponse::text(404, "Not found");
  FakeResponse response(200);
  response.withBody(found->second.body).withHeader("Content-Type", found->second.contentType);
  response.generatedBodySize = found->second.generatedSize;
  response.fill = found->second.fill;
  return response;
}

FakeResponse FakeCoursePlatform::answerUpload(const FakeHttpRequest& request) {
  const QString target = QStringLiteral("POST /webservice/upload.php");
  record(target, decodeForm(request.rawQuery));
  if (auto fault = webFault(target)) return *fault;
  const CampusJson* token = validTokenOf(queryValue(request.rawQuery, QStringLiteral("token")));
  if (!token) {
    return uploadError("invalidtoken", "Invalid token - token not found");
  }
  const CampusJson* user = findUser(qtext(token->at("username").get<std::string>()));
  const qint64 userId = user ? user->value("userid", qint64(0)) : 0;
  qint64 itemId = queryValue(request.rawQuery, QStringLiteral("itemid")).toLongLong();
  const QString filePath = queryValue(request.rawQuery, QStringLiteral("filepath"));
  if (itemId <= 0) itemId = nextDraftItemId_++;
  CampusJson& area = draftAreas_[std::to_string(itemId)];
  if (area.is_null()) area = CampusJson{{"userid", userId}, {"files", CampusJson::array()}};
  if (area.value("userid", qint64(0)) != userId) {
    return uploadError("invaliddraftitemid", "Invalid draft item");
  }
  const QByteArray boundary = headerParameter(request.header("Content-Type"), "boundary").toUtf8();
  if (boundary.isEmpty()) return FakeResponse::text(400, "No multipart body");
  const QByteArray delimiter = "--" + boundary;
  QString license;
  CampusJson stored = CampusJson::array();
  const qsizetype firstPart = uploadedParts_.size();
  qsizetype at = request.body.indexOf(delimiter);
  while (at >= 0) {
    at += delimiter.size();
    if (request.body.mid(at, 2) == "--") break;
    at += 2;  // CRLF after the delimiter
    const qsizetype headEnd = request.body.indexOf("\r\n\r\n", at);
    const qsizetype next = request.body.indexOf("\r\n" + delimiter, headEnd);
    if (headEnd < 0 || next < 0) return FakeResponse::text(400, "Broken multipart body");
    UploadedPart part;
    for (const QByteArray& line : request.body.mid(at, headEnd - at).split('\n')) {
      const QByteArray header = line.trimmed();
      if (header.toLower().startsWith("content-disposition:")) {
        part.name = headerParameter(header.mid(20), "name");
        part.fileName = headerParameter(header.mid(20), "filename");
      } else if (header.toLower().startsWith("content-type:")) {
        part.contentType = header.mid(13).trimmed();
      }
    }
    part.body = request.body.mid(headEnd + 4, next - headEnd - 4);
    if (part.name == u"license") license = QString::fromUtf8(part.body);
    uploadedParts_.append(part);
    at = next + 2;
  }
  // As upload.php does: a file over the largest upload is answered in the list with its error instead of its
  // record; the upload as a whole is refused when it would take the user's files over the quota.
  const qint64 maxFileSize = site_.value("usermaxuploadfilesize", qint64(0));
  const qint64 quota = site_.value("userquota", qint64(0));
  qint64 used = 0;
  for (const auto& [id, other] : draftAreas_.items()) {
    if (other.value("userid", qint64(-1)) != userId) continue;
    for (const CampusJson& file : other.value("files", CampusJson::array())) used += file.value("filesize", qint64(0));
  }
  for (const UploadedPart& part : uploadedParts_.mid(firstPart)) {
    if (!part.fileName.isEmpty() && (maxFileSize <= 0 || part.body.size() <= maxFileSize)) used += part.body.size();
  }
  if (quota > 0 && used > quota) return uploadError("userquotalimit", "You have reached your file quota limit.");
  for (const UploadedPart& part : uploadedParts_.mid(firstPart)) {
    if (part.fileName.isEmpty()) continue;
    if (maxFileSize > 0 && part.body.size() > maxFileSize) {
      stored.push_back({{"filename", utf8(part.fileName)},
                        {"errortype", "fileoversized"},
                        {"error", "This file is bigger than the maximum size"}});
      continue;
    }
    CampusJson file = {{"component", "user"},
                       {"contextid", 5},
                       {"userid", std::to_string(userId)},
                       {"filearea", "draft"},
                       {"filename", utf8(part.fileName)},
                       {"filepath", utf8(filePath)},
                       {"itemid", itemId},
                       {"license", utf8(license)},
                       {"author", user ? user->value("fullname", "") : ""},
                       {"source", "O:8:\"stdClass\":1:{s:6:\"source\";s:0:\"\";}"},
                       {"filesize", part.body.size()}};
    area["files"].push_back(file);
    draftBodies_[std::to_string(itemId)].push_back({part.contentType, part.body});
    stored.push_back(file);
  }
  save();
  return jsonAnswer(stored);
}

std::optional<CampusJson> FakeCoursePlatform::submissionAnswer(const QString& function, const FormFieldList& fields,
                                                              qint64 userId) {
  const CampusJson noWarnings = CampusJson::array();
  if (function == u"core_files_get_unused_draft_itemid") {
    const qint64 itemId = nextDraftItemId_++;
    draftAreas_[std::to_string(itemId)] = CampusJson{{"userid", userId}, {"files", CampusJson::array()}};
    save();
    return CampusJson{{"component", "user"}, {"contextid", 5}, {"itemid", itemId}, {"warnings", noWarnings}};
  }
  if (function == u"core_user_update_picture") {
    const qint64 target = fieldInt(fields, QStringLiteral("userid"));
    if (target != 0 && target != userId) {
      throw FakeCoursePlatformError{"required_capability_exception", "nopermissions",
                                    "Sorry, but you do not currently have permissions to do that (Update profile)."};
    }
    CampusJson* user = nullptr;
    for (CampusJson& held : users_) {
      if (held.value("userid", qint64(-1)) == userId) user = &held;
    }
    if (!user) throw FakeCoursePlatformError{"dml_missing_record_exception", "invaliduser", "Invalid user"};
    const QString picturePath = QStringLiteral("/pluginfile.php/5/user/icon/boost/f1");
    if (fieldValue(fields, QStringLiteral("delete")) == u"1") {
      courseFiles_.erase(picturePath);
      (*user)["userpictureurl"] = "";
      save();
      return CampusJson{{"success", true}, {"warnings", noWarnings}};
    }
    const std::string item = std::to_string(fieldInt(fields, QStringLiteral("draftitemid")));
    const CampusJson area = draftAreas_.value(item, CampusJson::object());
    const auto bodies = draftBodies_.find(item);
    if (area.value("userid", qint64(-1)) != userId || bodies == draftBodies_.end() || bodies->second.empty()) {
      throw FakeCoursePlatformError{"moodle_exception", "invaliddraftitemid", "Invalid draft item ID"};
    }
    // The site makes its own picture of the upload; only pictures are taken.
    const QByteArray& bytes = bodies->second.front().second;
    QByteArray type;
    if (bytes.startsWith("\xff\xd8\xff")) type = "image/jpeg";
    if (bytes.startsWith("\x89PNG\r\n\x1a\n")) type = "image/png";
    if (type.isEmpty()) throw FakeCoursePlatformError{"moodle_exception", "errorprocessingimage", "Error processing image"};
    courseFiles_[picturePath] = CourseFile{bytes, type, {}};
    const std::string url = "https://lernio.zota.edu.cn/webservice/pluginfile.php/5/user/icon/boost/f1?rev=" +
                            std::to_string(++pictureRevision_);
    (*user)["userpictureurl"] = url;
    save();
    return CampusJson{{"success", true}, {"profileimageurl", url}, {"warnings", noWarnings}};
  }
  if (function != u"mod_assign_save_submission" && function != u"mod_assign_submit_for_grading") return std::nullopt;
  const qint64 assignmentId = fieldInt(fields, QStringLiteral("assignmentid"));
  const std::string id = std::to_string(assignmentId);
  if (!activities_["submissionstatus"].contains(id)) {
    throw FakeCoursePlatformError{"dml_missing_record_exception", "invalidrecord",
                                  "Can't find data record in database table assign."};
  }
  bool drafts = false;
  bool statement = false;
  for (const CampusJson& course : activities_.value("assignments", CampusJson::array())) {
    for (const CampusJson& assignment : course.value("assignments", CampusJson::array())) {
      if (assignment.value("id", qint64(0)) != assignmentId) continue;
      drafts = assignment.value("submissiondrafts", 0) != 0;
      statement = assignment.value("requiresubmissionstatement", 0) != 0;
    }
  }
  CampusJson& attempt = activities_["submissionstatus"][id]["lastattempt"];
  CampusJson& submission = attempt["submission"];
  if (function == u"mod_assign_submit_for_grading") {
    const QString accepted = fieldValue(fields, QStringLiteral("acceptsubmissionstatement"));
    if (statement && accepted != u"1") {
      return CampusJson::array({{{"item", "assign"}, {"itemid", assignmentId}, {"warningcode", "couldnotsubmitforgrading"},
                                 {"message", "You must accept the submission statement."}}});
    }
    submission["status"] = "submitted";
    attempt["cansubmit"] = false;
    keepChange("submissionstatus", id);
    return noWarnings;
  }
  // As the site's save does: every enabled submission type runs its own save. The file type replaces the
  // submission's files with the draft area's when one is sent; the online-text type stores the text of
  // "onlinetext_editor" whether it was sent or not, so a save without it empties the text.
  CampusJson plugins = submission.value("plugins", CampusJson::array());
  const auto replacePlugin = [&plugins](const CampusJson& plugin) {
    CampusJson kept = CampusJson::array();
    for (const CampusJson& p : plugins) {
      if (p.value("type", "") != plugin.value("type", "")) kept.push_back(p);
    }
    kept.push_back(plugin);
    plugins = kept;
  };
  const qint64 draftItem = fieldInt(fields, QStringLiteral("plugindata[files_filemanager]"));
  if (submissionTypeEnabled(assignmentId, "file") && draftItem > 0) {
    const std::string item = std::to_string(draftItem);
    const CampusJson area = draftAreas_.value(item, CampusJson::object());
    if (area.value("userid", qint64(-1)) != userId) {
      throw FakeCoursePlatformError{"moodle_exception", "invaliddraftitemid", "Invalid draft item ID"};
    }
    const std::string submissionId = std::to_string(submission.value("id", 0));
    const auto bodies = draftBodies_.find(item);
    CampusJson files = CampusJson::array();
    std::size_t index = 0;
    for (const CampusJson& file : area.value("files", CampusJson::array())) {
      const QString name = qtext(file.value("filename", ""));
      const QString stored = QStringLiteral("/pluginfile.php/9345/assignsubmission_file/submission_files/") +
                             qtext(submissionId) + u'/' + name;
      const QByteArray body =
          bodies != draftBodies_.end() && index < bodies->second.size() ? bodies->second[index].second : QByteArray();
      ++index;
      keepSubmissionFile(stored, body);
      files.push_back({{"filename", file["filename"]}, {"filepath", "/"}, {"filesize", file["filesize"]},
                       {"fileurl", "https://lernio.zota.edu.cn/webservice/pluginfile.php/9345/assignsubmission_file/"
                                   "submission_files/" + submissionId + "/" + QUrl::toPercentEncoding(name).toStdString()},
                       {"timemodified", 1757100000}, {"mimetype", "application/octet-stream"}, {"isexternalfile", false}});
    }
    replacePlugin({{"type", "file"}, {"name", "File submissions"},
                   {"fileareas", CampusJson::array({{{"area", "submission_files"}, {"files", files}}})}});
  }
  if (submissionTypeEnabled(assignmentId, "onlinetext")) {
    const QString text = fieldValue(fields, QStringLiteral("plugindata[onlinetext_editor][text]"));
    const QString format = fieldValue(fields, QStringLiteral("plugindata[onlinetext_editor][format]"));
    replacePlugin({{"type", "onlinetext"}, {"name", "Online text"},
                   {"editorfields", CampusJson::array({{{"name", "onlinetext"}, {"description", "Online text"},
                                                        {"text", utf8(text)},
                                                        {"format", format.isEmpty() ? 1 : format.toInt()}}})}});
  }
  submission["plugins"] = plugins;
  submission["status"] = drafts ? "draft" : "submitted";
  submission["timemodified"] = 1757100000;
  keepChange("submissionstatus", id);
  return noWarnings;
}

}  // namespace zota::testing::campus
