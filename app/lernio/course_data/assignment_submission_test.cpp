#include "app/lernio/course_data/assignment_submission.h"
#include "app/lernio/course_data/submission_panel.h"

#include "app/lernio/activities/activity_detail.h"

#include "testing/school_session_fixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

namespace zota {
namespace {

using testing::campus::CampusJson;
using testing::campus::CoursePlatformFault;
using testing::campus::FormFieldList;

const QString kUpload = QStringLiteral("POST /webservice/upload.php");
const QString kSave = QStringLiteral("mod_assign_save_submission");
const QString kFinal = QStringLiteral("mod_assign_submit_for_grading");
const QString kUnconfirmed = QStringLiteral("操作结果尚未确认，请先刷新 Lernio 状态，核对后再决定是否重新操作。");

class AssignmentSubmissionTest : public testing::SchoolSessionFixture {
 protected:
  void SetUp() override {
    SchoolSessionFixture::SetUp();
    signIn();
  }

  PickedUploadFile fileOf(const QString& name, qint64 size, char fill = 'a') {
    const QString path = folder.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(size, fill));
    file.close();
    return PickedUploadFile{name, path, std::nullopt};
  }

  // The demo assignment 11 (drafts, file submissions, statement) with a changed setting.
  CampusJson& assignment11() { return platform.activityData()["assignments"][0]["assignments"][0]; }
  void setConfig(const std::string& name, const std::string& value) {
    for (CampusJson& config : assignment11()["configs"]) {
      if (config["plugin"] == "file" && config["name"] == name) config["value"] = value;
    }
  }

  std::optional<AssignmentSubmissionOutcome> submit(QList<PickedUploadFile> files, QString& error, qint64 id = 11,
                                                    QStringList removed = {}) {
    std::exception_ptr failure;
    auto result = runWithClock(submitAssignmentFiles(*controller, id, std::move(files), std::move(removed)), failure);
    error = failureText(failure);
    return result;
  }
  std::optional<AssignmentSubmissionOutcome> saveText(const QString& text, QString& error) {
    std::exception_ptr failure;
    auto result = runWithClock(saveAssignmentOnlineText(*controller, 11, text), failure);
    error = failureText(failure);
    return result;
  }
  void enableOnlineText() {
    for (CampusJson& config : assignment11()["configs"]) {
      if (config["plugin"] == "onlinetext" && config["name"] == "enabled") config["value"] = "1";
    }
  }
  // What the site holds for assignment 11 now: the file names and the online text.
  QStringList heldFiles() {
    QStringList names;
    for (const MoodleAssignmentFile& file : readSubmissionFiles(heldSubmission())) names << file.fileName;
    return names;
  }
  QString heldText() {
    const std::optional<SubmissionOnlineText> text = readSubmissionOnlineText(heldSubmission());
    return text ? text->text : QStringLiteral("<none>");
  }
  Json heldSubmission() {
    return Json::parse(platform.activityData()["submissionstatus"]["11"]["lastattempt"]["submission"].dump());
  }

  QTemporaryDir folder;
};

TEST_F(AssignmentSubmissionTest, FilesUploadedIntoADraftAndConfirmed) {
  const int revision = controller->dataRevision();
  QString error;
  PickedUploadFile named = fileOf(QStringLiteral("报告 \"final\".pdf"), 3000, 'r');
  PickedUploadFile fromMemory{QStringLiteral("notes.txt"), std::nullopt, QByteArray("in memory")};
  const std::optional<AssignmentSubmissionOutcome> outcome = submit({named, fromMemory}, error);
  ASSERT_TRUE(outcome) << error.toStdString();
  EXPECT_TRUE(outcome->draftSaved);
  EXPECT_FALSE(outcome->submitted);
  EXPECT_EQ(outcome->toastText(), u"草稿已保存，尚未最终提交");
  EXPECT_EQ(outcome->eventName(), u"assignment_draft_saved");
  EXPECT_EQ(controller->dataRevision(), revision + 1);

  // Captured upload bodies: the license field, then "file_1" with its name, type and bytes. The file the
  // draft already held goes into the draft area first, as the site gave it back.
  const auto& parts = platform.uploadedParts();
  ASSERT_EQ(parts.size(), 6);
  EXPECT_EQ(parts[0].name, u"license");
  EXPECT_EQ(parts[0].body, "unknown");
  EXPECT_EQ(parts[1].fileName, u"loops.zip");
  EXPECT_EQ(parts[1].body, QByteArray(2048, 's'));
  EXPECT_EQ(parts[3].name, u"file_1");
  EXPECT_EQ(parts[3].fileName, u"报告 %22final%22.pdf");
  EXPECT_EQ(parts[3].contentType, "application/octet-stream");
  EXPECT_EQ(parts[3].body, QByteArray(3000, 'r'));
  EXPECT_EQ(parts[5].body, "in memory");
  const FormFieldList query = platform.lastFields(kUpload);
  ASSERT_EQ(query.size(), 3);
  EXPECT_EQ(query[0].first, u"token");
  EXPECT_EQ(query[2], (QPair<QString, QString>(QStringLiteral("filepath"), QStringLiteral("/"))));
  const qint64 item = query[1].second.toLongLong();
  EXPECT_EQ(platform.draftFiles(item).size(), 3u);
  EXPECT_EQ(platform.lastFields(kSave).mid(3),
            (FormFieldList{{QStringLiteral("assignmentid"), QStringLiteral("11")},
                           {QStringLiteral("plugindata[files_filemanager]"), QString::number(item)}}));

  // Without drafts the same "draft" answer is not a confirmation.
  assignment11()["submissiondrafts"] = 0;
  setConfig("maxfilesubmissions", "0");
  platform.setHandler(kSave, [](const FormFieldList&) { return CampusJson::array(); });
  EXPECT_FALSE(submit({fromMemory}, error));
  EXPECT_EQ(error, u"存在同名文件，请先移除旧文件或重命名后添加。");
  EXPECT_FALSE(submit({fileOf(QStringLiteral("other.txt"), 5)}, error));
  EXPECT_EQ(error, u"作业保存请求已返回，但尚未确认提交状态。");
  EXPECT_EQ(controller->dataRevision(), revision + 1);
}

// The site replaces the files with the draft area's and stores the online text of every save: a file save
// keeps the files handed in and the saved text, a text save keeps the files, and a file goes only when the
// student took it off.
TEST_F(AssignmentSubmissionTest, EverySaveKeepsWhatItDoesNotChange) {
  enableOnlineText();
  QString error;
  ASSERT_TRUE(saveText(QStringLiteral("  A = LU  "), error)) << error.toStdString();
  EXPECT_EQ(heldText(), u"A = LU");
  EXPECT_EQ(heldFiles(), QStringList{QStringLiteral("loops.zip")});

  ASSERT_TRUE(submit({fileOf(QStringLiteral("notes.txt"), 40, 'n')}, error)) << error.toStdString();
  EXPECT_EQ(heldFiles(), (QStringList{QStringLiteral("loops.zip"), QStringLiteral("notes.txt")}));
  EXPECT_EQ(heldText(), u"A = LU");
  ASSERT_TRUE(saveText(QStringLiteral("A = LU, L lower"), error)) << error.toStdString();
  EXPECT_EQ(heldFiles(), (QStringList{QStringLiteral("loops.zip"), QStringLiteral("notes.txt")}));
  // The bytes went round intact.
  const qint64 item = platform.lastFields(kUpload)[1].second.toLongLong();
  EXPECT_EQ(platform.draftFiles(item).size(), 2u);
  EXPECT_EQ(platform.uploadedParts().last().body, QByteArray(40, 'n'));

  // Taking a file off: named by its address, it is not carried.
  const QList<MoodleAssignmentFile> held = readSubmissionFiles(heldSubmission());
  ASSERT_EQ(held.size(), 2);
  ASSERT_TRUE(submit({}, error, 11, {submittedFileKey(held[0])})) << error.toStdString();
  EXPECT_EQ(heldFiles(), QStringList{QStringLiteral("notes.txt")});
  EXPECT_EQ(heldText(), u"A = LU, L lower");
  // Taking off the last one with nothing new leaves no file to hand in.
  EXPECT_FALSE(submit({}, error, 11, {submittedFileKey(readSubmissionFiles(heldSubmission()).at(0))}));
  EXPECT_EQ(error, u"请至少选择一个有效文件再提交。");
  EXPECT_FALSE(submit({}, error));
  EXPECT_EQ(error, u"请至少选择一个有效文件再提交。");
}

// A handed-in file that cannot be fetched back stops the save before anything changes.
TEST_F(AssignmentSubmissionTest, AHandedInFileThatCannotBeFetchedStopsTheSave) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
  };
  const QString fetch = QStringLiteral("GET /webservice/pluginfile.php");
  CampusJson& file = platform.activityData()["submissionstatus"]["11"]["lastattempt"]["submission"]["plugins"][0]
                                            ["fileareas"][0]["files"][0];
  const CampusJson demoFile = file;
  const Case cases[] = {
      {"the site answers 404", [&] { platform.faults().add(fetch, CoursePlatformFault::httpStatus(404)); }},
      {"the body is cut short", [&] { file["filesize"] = 4096; }},
      {"an address on another host", [&] { file["fileurl"] = "https://elsewhere.test/webservice/pluginfile.php/1/loops.zip"; }},
      {"outside the file area", [&] { file["fileurl"] = "https://lernio.zota.edu.cn/login/index.php"; }},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    row.arrange();
    const int uploads = platform.requestCount(kUpload);
    QString error;
    EXPECT_FALSE(submit({fileOf(QStringLiteral("a.pdf"), 10)}, error));
    EXPECT_EQ(error, u"已提交文件 loops.zip 无法取回，请稍后重试。");
    EXPECT_EQ(platform.requestCount(kUpload), uploads);
    EXPECT_EQ(platform.requestCount(kSave), 0);
    file = demoFile;
    platform.faults().clear();
  }
  EXPECT_EQ(heldFiles(), QStringList{QStringLiteral("loops.zip")});
}

// An upload to a peer that takes the body and never answers ends at the wait after sending, with the upload's
// own time-limit text: nothing was saved, so it is not an unconfirmed write.
TEST_F(AssignmentSubmissionTest, AnUploadThatIsNeverAnsweredEndsWithItsTimeLimit) {
  headAfterSendLimit = std::chrono::milliseconds(600);
  controller = makeController();
  signIn();
  platform.activityData()["submissionstatus"]["11"]["lastattempt"]["submission"]["plugins"][0]["fileareas"][0]["files"] =
      CampusJson::array();
  platform.faults().add(kUpload, CoursePlatformFault::hang());
  QString error;
  EXPECT_FALSE(submit({fileOf(QStringLiteral("a.pdf"), 200000)}, error));
  EXPECT_EQ(error, u"文件上传请求超时，请稍后重试。");
  EXPECT_EQ(platform.requestCount(kSave), 0);
}

// upload.php's answer is a short list; one over the client's cap is not read to its end.
TEST_F(AssignmentSubmissionTest, AnUploadAnswerOverItsCapIsRefused) {
  uploadAnswerLimit = 64;
  controller = makeController();
  signIn();
  platform.activityData()["submissionstatus"]["11"]["lastattempt"]["submission"]["plugins"][0]["fileareas"][0]["files"] =
      CampusJson::array();
  QString error;
  EXPECT_FALSE(submit({fileOf(QStringLiteral("a.pdf"), 10)}, error));
  EXPECT_EQ(error, u"文件上传返回格式异常。");
  EXPECT_EQ(platform.requestCount(kSave), 0);
}

TEST_F(AssignmentSubmissionTest, LimitsHoldBeforeAnyUpload) {
  QString error;
  setConfig("maxfilesubmissions", "2");
  setConfig("maxsubmissionsizebytes", "1048576");
  const PickedUploadFile a = fileOf(QStringLiteral("a.pdf"), 10);
  const PickedUploadFile b = fileOf(QStringLiteral("b.pdf"), 1048576);
  const PickedUploadFile c = fileOf(QStringLiteral("c.pdf"), 1048577);
  struct Case {
    const char* name;
    QList<PickedUploadFile> files;
    QString error;
  };
  const Case cases[] = {
      {"three files for two", {a, b, a}, QStringLiteral("所选文件数量超过该作业允许的上限。")},
      {"the handed-in file counts", {a, b}, QStringLiteral("所选文件数量超过该作业允许的上限。")},
      {"the name of a handed-in file", {fileOf(QStringLiteral("LOOPS.zip"), 1)},
       QStringLiteral("存在同名文件，请先移除旧文件或重命名后添加。")},
      {"one byte over", {c}, QStringLiteral("所选文件大小超过该作业允许的上限。")},
      {"nothing usable", {PickedUploadFile{QStringLiteral("x"), QStringLiteral("  "), QByteArray()}},
       QStringLiteral("请至少选择一个有效文件再提交。")},
      {"gone from disk", {PickedUploadFile{QStringLiteral("x"), folder.filePath(QStringLiteral("gone")), std::nullopt}},
       QStringLiteral("所选文件已无法读取，请重新选择。")},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_FALSE(submit(row.files, error));
    EXPECT_EQ(error, row.error);
  }
  EXPECT_EQ(platform.requestCount(kUpload), 0);
  EXPECT_EQ(platform.requestCount(QStringLiteral("core_files_get_unused_draft_itemid")), 0);

  // Exactly the size limit passes; 0 files allows any number. Each save carries the files handed in before.
  setConfig("maxfilesubmissions", "3");
  EXPECT_TRUE(submit({a, b}, error)) << error.toStdString();
  setConfig("maxfilesubmissions", "0");
  EXPECT_TRUE(submit({fileOf(QStringLiteral("d.pdf"), 1), fileOf(QStringLiteral("e.pdf"), 1)}, error))
      << error.toStdString();
  EXPECT_EQ(platform.requestCount(kUpload), 3 + 5);
  EXPECT_EQ(platform.draftFiles(platform.lastFields(kUpload)[1].second.toLongLong()).size(), 5u);
}

TEST_F(AssignmentSubmissionTest, UploadAndSaveFailures) {
  QString error;
  const PickedUploadFile a = fileOf(QStringLiteral("a.pdf"), 10);
  platform.faults().add(kUpload, CoursePlatformFault::httpStatus(413));
  EXPECT_FALSE(submit({a}, error));
  EXPECT_EQ(error, u"文件上传失败（HTTP 413）。");
  EXPECT_EQ(platform.requestCount(kSave), 0);

  // The site saved but warned (the fake keeps the save): the draft goes back to the demo's for what follows.
  const CampusJson demoStatus = platform.activityData()["submissionstatus"]["11"];
  platform.faults().add(kSave, CoursePlatformFault::of(CoursePlatformFault::Kind::warnings));
  EXPECT_FALSE(submit({a}, error));
  EXPECT_EQ(error, u"保存作业文件未被 Lernio 接受，请刷新状态后重试。");
  platform.activityData()["submissionstatus"]["11"] = demoStatus;

  // The login page in place of upload.php's list: not an upload, nothing saved.
  const int saves = platform.requestCount(kSave);
  platform.faults().add(kUpload, CoursePlatformFault::of(CoursePlatformFault::Kind::nonJson));
  EXPECT_FALSE(submit({a}, error));
  EXPECT_EQ(error, u"文件上传返回格式异常。");
  EXPECT_EQ(platform.requestCount(kSave), saves);

  // The save answered with the site's exception object: its own message.
  platform.setHandler(kSave, [](const FormFieldList&) -> CampusJson {
    throw testing::campus::FakeCoursePlatformError{"required_capability_exception", "nopermissions",
                                                   "Sorry, but you do not currently have permissions to do that."};
  });
  EXPECT_FALSE(submit({a}, error));
  EXPECT_EQ(error, u"Sorry, but you do not currently have permissions to do that.");
  platform.setHandler(kSave, nullptr);

  platform.setHandler(QStringLiteral("core_files_get_unused_draft_itemid"),
                      [](const FormFieldList&) { return CampusJson{{"itemid", 0}}; });
  EXPECT_FALSE(submit({a}, error));
  EXPECT_EQ(error, u"未能创建文件草稿空间，请稍后重试。");
  platform.setHandler(QStringLiteral("core_files_get_unused_draft_itemid"), nullptr);

  // Editing refused by the status; an assignment for the site's own page.
  platform.activityData()["submissionstatus"]["11"]["lastattempt"]["locked"] = true;
  EXPECT_FALSE(submit({a}, error));
  EXPECT_EQ(error, u"该作业当前不允许编辑提交内容。");
  platform.activityData()["submissionstatus"]["11"]["lastattempt"]["locked"] = false;
  assignment11()["timelimit"] = 1;
  EXPECT_FALSE(submit({a}, error));
  EXPECT_EQ(error, u"该作业需要在 Lernio 页面完成当前提交流程。");
  assignment11()["timelimit"] = 0;
  assignment11()["nosubmissions"] = 1;
  EXPECT_FALSE(submit({a}, error));
  EXPECT_EQ(error, u"该作业当前不接受学生提交。");
  EXPECT_FALSE(submit({a}, error, 0));
  EXPECT_EQ(error, u"作业缺少有效的实例标识。");
}

// upload.php refuses with HTTP 200 and an "error" object (no "exception"), or lists an oversized file with its
// error: each is the site's refusal, shown in its own words, and nothing is saved.
TEST_F(AssignmentSubmissionTest, UploadRefusalsShowTheSitesText) {
  // Nothing handed in yet, so the first upload is the new file's.
  platform.activityData()["submissionstatus"]["11"]["lastattempt"]["submission"]["plugins"][0]["fileareas"][0]["files"] =
      CampusJson::array();
  const PickedUploadFile a = fileOf(QStringLiteral("a.pdf"), 10);
  const QString draftArea = QStringLiteral("core_files_get_unused_draft_itemid");
  struct Case {
    const char* name;
    std::function<void()> arrange;
    QString error;
  };
  const Case cases[] = {
      {"quota full", [&] { platform.setSiteMember("userquota", 5); }, QStringLiteral("You have reached your file quota limit.")},
      {"file too large", [&] { platform.setSiteMember("usermaxuploadfilesize", 5); },
       QStringLiteral("This file is bigger than the maximum size")},
      {"token gone after the draft area",
       [&] {
         platform.setHandler(draftArea, [this](const FormFieldList&) {
           platform.revokeTokens();
           return CampusJson{{"itemid", 990001}, {"warnings", CampusJson::array()}};
         });
       },
       QStringLiteral("Invalid token - token not found")},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    row.arrange();
    const int uploads = platform.requestCount(kUpload);
    QString error;
    EXPECT_FALSE(submit({a}, error));
    EXPECT_EQ(error, row.error);
    EXPECT_EQ(platform.requestCount(kUpload), uploads + 1);
    EXPECT_EQ(platform.requestCount(kSave), 0);
    platform.setSiteMember("userquota", 104857600);
    platform.setSiteMember("usermaxuploadfilesize", 20971520);
  }

  // The refusal keeps the site's code, so a dead token is known as one.
  std::exception_ptr failure;
  auto upload = [&]() -> QCoro::Task<int> {
    QCoro::Task<void> uploading = uploadDraftFile(controller->moodleClient(), 990002, a, QStringLiteral("no-such-token"));
    co_await std::move(uploading);
    co_return 0;
  };
  runWithClock(upload(), failure);
  ASSERT_TRUE(failure);
  try {
    std::rethrow_exception(failure);
  } catch (const MoodleApiException& error) {
    EXPECT_EQ(error.text(), u"Invalid token - token not found");
    EXPECT_EQ(error.errorCode(), u"invalidtoken");
    EXPECT_FALSE(error.retryable());
  }
}

TEST_F(AssignmentSubmissionTest, ATimedOutSaveIsSentOnceAndUnconfirmed) {
  exchangeLimit = std::chrono::milliseconds(800);
  controller = makeController();
  signIn();
  platform.faults().add(kSave, CoursePlatformFault::hang());
  QString error;
  EXPECT_FALSE(submit({fileOf(QStringLiteral("a.pdf"), 10)}, error));
  EXPECT_EQ(error, kUnconfirmed);
  EXPECT_EQ(platform.requestCount(kSave), 1);
}

TEST_F(AssignmentSubmissionTest, OnlineTextAndTheFinalSubmission) {
  // Online text on assignment 11 (drafts): enable the plugin.
  for (CampusJson& config : assignment11()["configs"]) {
    if (config["plugin"] == "onlinetext") config["value"] = "1";
  }
  std::exception_ptr failure;
  std::optional<AssignmentSubmissionOutcome> outcome =
      runWithClock(saveAssignmentOnlineText(*controller, 11, QStringLiteral("  \n ")), failure);
  EXPECT_FALSE(outcome);
  EXPECT_EQ(failureText(failure), u"提交内容不能为空。");
  EXPECT_EQ(platform.requestCount(kSave), 0);
  outcome = runWithClock(saveAssignmentOnlineText(*controller, 11, QStringLiteral("  My answer  ")), failure);
  ASSERT_TRUE(outcome) << failureText(failure).toStdString();
  EXPECT_TRUE(outcome->draftSaved);
  EXPECT_EQ(platform.lastFields(kSave).mid(4, 3),
            (FormFieldList{{QStringLiteral("plugindata[onlinetext_editor][text]"), QStringLiteral("My answer")},
                           {QStringLiteral("plugindata[onlinetext_editor][format]"), QStringLiteral("1")},
                           {QStringLiteral("plugindata[onlinetext_editor][itemid]"), QStringLiteral("0")}}));
  // The draft's file goes along in a draft area of its own.
  EXPECT_EQ(platform.lastFields(kSave).value(7).first, u"plugindata[files_filemanager]");

  // The statement is required: not accepted, nothing is sent.
  outcome = runWithClock(submitAssignmentForGrading(*controller, false, 11), failure);
  EXPECT_FALSE(outcome);
  EXPECT_EQ(failureText(failure), u"最终提交前必须接受学校显示的作业提交声明。");
  EXPECT_EQ(platform.requestCount(kFinal), 0);
  const int revision = controller->dataRevision();
  outcome = runWithClock(submitAssignmentForGrading(*controller, true, 11), failure);
  ASSERT_TRUE(outcome) << failureText(failure).toStdString();
  EXPECT_TRUE(outcome->submitted);
  EXPECT_EQ(outcome->toastText(), u"作业已提交");
  EXPECT_EQ(platform.lastFields(kFinal).mid(4).value(0).second, u"1");
  EXPECT_EQ(controller->dataRevision(), revision + 1);
  // Submitted now: no draft left to submit.
  outcome = runWithClock(submitAssignmentForGrading(*controller, true, 11), failure);
  EXPECT_EQ(failureText(failure), u"该作业当前没有可最终提交的草稿。");

  // A final submission the site answers but does not record.
  platform.activityData()["submissionstatus"]["11"]["lastattempt"]["submission"]["status"] = "draft";
  platform.activityData()["submissionstatus"]["11"]["lastattempt"]["cansubmit"] = true;
  platform.setHandler(kFinal, [](const FormFieldList&) { return CampusJson::array(); });
  outcome = runWithClock(submitAssignmentForGrading(*controller, true, 11), failure);
  EXPECT_EQ(failureText(failure), u"作业提交请求已返回，但尚未确认最终提交状态。");

  controller->beginSignOut();
  controller->endSignOut();
  outcome = runWithClock(submitAssignmentForGrading(*controller, true, 11), failure);
  EXPECT_EQ(failureText(failure), u"请先登录后最终提交作业。");
  outcome = runWithClock(saveAssignmentOnlineText(*controller, 11, QStringLiteral("x")), failure);
  EXPECT_EQ(failureText(failure), u"请先登录后提交作业。");
}

TEST_F(AssignmentSubmissionTest, PanelRules) {
  SubmissionFileList panel;
  const PickedUploadFile a = fileOf(QStringLiteral("Report.pdf"), 10);
  const PickedUploadFile big = fileOf(QStringLiteral("big.bin"), 1048577);
  const auto always = [] { return true; };
  panel.addPickedFiles({a}, always, 1048576, 2);
  ASSERT_EQ(panel.files().size(), 1);

  auto refusal = [&](QList<PickedUploadFile> files, qint64 maxBytes, qint64 maxFiles) -> QString {
    try {
      panel.addPickedFiles(files, always, maxBytes, maxFiles);
    } catch (const PickedFileError& error) {
      return error.text();
    }
    return QStringLiteral("<accepted>");
  };
  // The same path again: nothing, no message.
  EXPECT_EQ(refusal({a}, 0, 0), u"<accepted>");
  EXPECT_EQ(panel.files().size(), 1);
  // The same name in other letters, from another folder: refused.
  QDir(folder.path()).mkdir(QStringLiteral("other"));
  const PickedUploadFile clash = fileOf(QStringLiteral("other/REPORT.PDF"), 1);
  PickedUploadFile renamed = clash;
  renamed.fileName = QStringLiteral("REPORT.PDF");
  EXPECT_EQ(refusal({renamed}, 0, 0), u"存在同名文件，请先移除旧文件或重命名后添加。");
  EXPECT_EQ(refusal({big}, 1048576, 0), u"所选文件大小超过该作业允许的上限。");
  EXPECT_EQ(refusal({fileOf(QStringLiteral("b.pdf"), 1), fileOf(QStringLiteral("c.pdf"), 1)}, 0, 2),
            u"所选文件数量超过该作业允许的上限。");
  EXPECT_EQ(panel.files().size(), 1);  // all or none

  // A folder, a link and a shortcut are not files.
  const QString linked = folder.filePath(QStringLiteral("link.pdf"));
  ASSERT_TRUE(QFile::link(a.path.value(), linked));
  for (const QString& path : {folder.filePath(QStringLiteral("other")), linked, fileOf(QStringLiteral("x.lnk"), 3).path.value()}) {
    try {
      droppedSubmissionFile(path);
      ADD_FAILURE() << path.toStdString();
    } catch (const PickedFileError& error) {
      EXPECT_EQ(error.text(), u"请添加文件，不支持文件夹或快捷方式。");
    }
    EXPECT_EQ(refusal({PickedUploadFile{QStringLiteral("n") + QFileInfo(path).fileName(), path, std::nullopt}}, 0, 0),
              u"请添加文件，不支持文件夹或快捷方式。");
  }
  EXPECT_EQ(droppedSubmissionFile(a.path.value()).fileName, u"Report.pdf");
  EXPECT_EQ(refusal({PickedUploadFile{QStringLiteral("none"), std::nullopt, std::nullopt}}, 0, 0),
            u"选择的文件不可读取，请重试。");

  // A pick that is no longer current adds nothing.
  panel.addPickedFiles({fileOf(QStringLiteral("late.pdf"), 1)}, [] { return false; }, 0, 0);
  EXPECT_EQ(panel.files().size(), 1);
  panel.reset();
  EXPECT_TRUE(panel.files().isEmpty());
}

}  // namespace
}  // namespace zota
