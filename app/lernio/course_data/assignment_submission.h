// Handing in an assignment: files uploaded into a draft area and saved, online text, and the final
// submission of a draft, each confirmed by reading the submission status back.
//
// The three operations run through runLernioWrite (never repeated, never followed by a silent re-login; a
// transport failure leaves the outcome unknown and says so) and raise the controller's data revision only
// once the site's status confirms the write. Uploads stream from disk; the upload URL carries the token in
// its query as the site's upload endpoint takes it, so it is never logged.
#pragma once

#include "app/accounts/session/school_session_controller.h"
#include "app/lernio/activities/activity_detail.h"
#include "app/lernio/client/moodle_client.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace zota {

// A file handed in for an upload: a path on the desktop, bytes when another part of the app holds it.
struct PickedUploadFile {
  QString fileName;
  std::optional<QString> path;
  std::optional<QByteArray> bytes;
};

struct AssignmentSubmissionOutcome {
  bool draftSaved = false;
  bool submitted = false;

  // "assignment_submitted", "assignment_draft_saved" or "assignment_updated".
  QString eventName() const;
  // "作业已提交", "草稿已保存，尚未最终提交" or "Lernio 已接受作业更新".
  QString toastText() const;
};

struct SubmissionContext {
  Json lastAttempt = Json::object();
  Json submission = Json::object();
  Json assignment = Json::object();
};

QCoro::Task<SubmissionContext> loadSubmissionContext(MoodleClient& client, qint64 assignmentId, QString token);
// Team, group-only and timed assignments are for the site's own page; the submission must be enabled,
// unlocked and editable. Raises MoodleApiException.
void ensureSubmissionEditable(const SubmissionContext& context);
// The answer's warnings ("warnings", or the answer itself when it is a list) must be empty, else
// MoodleApiException what + "未被 Lernio 接受，请刷新状态后重试。".
void ensureNoWarnings(const Json& answer, const QString& what);
// The largest handed-in file fetched back when neither the file nor the assignment states a size.
inline constexpr qint64 kSubmittedFileFetchLimit = 256LL * 1024 * 1024;
// The key removedFiles names a handed-in file by: its address, else its name.
QString submittedFileKey(const MoodleAssignmentFile& file);
// The bytes' length, else the length of the file at the path (0 for a blank path).
qint64 pickedFileSize(const PickedUploadFile& file);
QCoro::Task<qint64> createDraftItemId(MoodleClient& client, QString token);
QCoro::Task<void> uploadDraftFile(MoodleClient& client, qint64 draftItemId, PickedUploadFile file, QString token);
QCoro::Task<AssignmentSubmissionOutcome> confirmSubmissionState(MoodleClient& client, qint64 assignmentId,
                                                                bool draftsEnabled, QString token);

// The bodies, for the session runner.
// The site replaces a submission's files with the draft area's, so the draft area gets the files handed in
// (each fetched with the token and uploaded again) except those named in removedFiles (by address, or by
// name for a file without one), then the new files. The online text goes along as it stands, and the
// online-text save carries the files the same way: the site saves every submission type each time.
// A handed-in file that cannot be fetched fails with "已提交文件 " + name + " 无法取回，请稍后重试。"
// before anything is saved.
QCoro::Task<AssignmentSubmissionOutcome> saveAssignmentFileSubmission(MoodleClient& client, qint64 assignmentId,
                                                                      QList<PickedUploadFile> files, QString token,
                                                                      QStringList removedFiles = {});
QCoro::Task<AssignmentSubmissionOutcome> saveOnlineTextSubmission(MoodleClient& client, qint64 assignmentId,
                                                                  QString text, QString token);
QCoro::Task<AssignmentSubmissionOutcome> finalizeAssignmentSubmission(MoodleClient& client, qint64 assignmentId,
                                                                      bool statementAccepted, QString token);

// The controller operations.
QCoro::Task<AssignmentSubmissionOutcome> submitAssignmentFiles(SchoolSessionController& controller,
                                                               qint64 assignmentId, QList<PickedUploadFile> files,
                                                               QStringList removedFiles = {});
QCoro::Task<AssignmentSubmissionOutcome> saveAssignmentOnlineText(SchoolSessionController& controller,
                                                                  qint64 assignmentId, QString text);
QCoro::Task<AssignmentSubmissionOutcome> submitAssignmentForGrading(SchoolSessionController& controller,
                                                                    bool statementAccepted, qint64 assignmentId);

}  // namespace zota
