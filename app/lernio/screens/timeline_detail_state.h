// TimelineDetailPageState: what the activity detail page shows and its actions: the detail's load, the
// files of the submission panel (picked or dropped), the three submission writes with their toasts, the
// file picker opened once on arrival and the copy of a Mediasite link. The page's widgets render it and
// rebuild on changed(); the online-text sheet and the final confirmation dialog are the widgets' and hand
// their result to saveOnlineText and finalizeSubmission.
//
// The page belongs to the school session it was opened in: once that session is no longer current, its
// generation moves, the panel empties and the file actions stay off for the rest of its life. Every result
// that arrives after the host widget went (or unmount()) changes nothing and shows no toast. A file
// addition is dropped when the page's generation, the ticket or the shown detail moved while it ran.
// Toasts show in the host's root overlay. UI thread only.
#pragma once

#include "app/accounts/session/school_session_controller.h"
#include "app/lernio/activities/activity_detail.h"
#include "app/lernio/course_data/submission_panel.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace zota {

namespace plugins {
class FileSelectorService;
}

class TimelineDetailPageState : public QObject {
  Q_OBJECT

 public:
  struct Inputs {
    LernioActivityItem item;
    std::optional<LernioActivityDetail> initialDetail;
    QString initialOnlineText;
    // Told "assignment_submitted", "assignment_draft_saved" or "assignment_updated" after each write.
    std::function<void(const QString&)> onSubmissionOutcome;
    bool openFilePickerOnLoad = false;
    QList<PickedUploadFile> initialFiles;
  };

  struct State {
    std::optional<LernioActivityDetail> detail;
    bool loading = true;
    bool addingFiles = false;
    bool uploadingFiles = false;
    bool savingOnlineText = false;
    bool submittingFinal = false;
    std::optional<QString> errorText;
    int generation = 0;
    bool pendingAutoPick = false;
  };

  // `host` is the page widget (toasts, the mounted test and the route); `picker` may be null, and a pick
  // then shows the unreadable-file toast.
  TimelineDetailPageState(SchoolSessionController& controller, Inputs inputs, QWidget* host,
                          plugins::FileSelectorService* picker, QObject* parent = nullptr);
  ~TimelineDetailPageState() override;

  const State& state() const { return state_; }
  const Inputs& inputs() const { return inputs_; }
  const SubmissionFileList& pickedFiles() const { return pickedFiles_; }
  // Remove one picked file (only while idle).
  void removePickedFile(int index);
  // The handed-in files stay with every file save unless taken off here (only while idle and while the
  // file actions are on); a second call keeps the file again. Reset by every load and a session change.
  void toggleSubmittedFileRemoval(const MoodleAssignmentFile& file);
  bool isSubmittedFileRemoved(const MoodleAssignmentFile& file) const;
  const QStringList& removedSubmittedFiles() const { return removedSubmittedFiles_; }
  // A file save has something to do: picked files or a handed-in file taken off.
  bool hasFileChanges() const { return !pickedFiles_.files().isEmpty() || !removedSubmittedFiles_.isEmpty(); }

  // The online text while it is edited: the last text typed and not yet saved, else the page's
  // initialOnlineText (until it was saved or dropped), else the text the submission holds.
  QString onlineTextToEdit() const;
  // Differs, trimmed, from the text the submission holds.
  bool isUnsavedOnlineText(const QString& text) const;
  // Kept in the page until a save succeeds or the student drops it.
  void keepOnlineTextDraft(const QString& text);
  void discardOnlineTextDraft();

  bool isMounted() const { return mounted_ && host_; }
  void unmount();
  bool isIdle() const;
  bool hasCurrentTicket() const;
  // Idle, an assignment detail with an instance id, file submission on, editable and a current ticket.
  bool canSubmitAssignment() const;
  // The trimmed name of the loaded item, else of the opened item, else "Timeline".
  QString title() const;

  // Uses the initial detail, or loads. Called once by the page after it was built.
  QCoro::Task<void> start();
  // Never fails: a failure becomes the error text.
  QCoro::Task<void> loadTimelineDetail();

  QCoro::Task<void> pickSubmissionFiles();
  QCoro::Task<void> addDroppedSubmissionFiles(QStringList paths);
  QCoro::Task<void> submitPanelFiles();
  // The online-text sheet's result; blank does nothing. The text stays kept until the save succeeds.
  QCoro::Task<void> saveOnlineText(QString text);
  // After the confirmation dialog was confirmed, with the statement's acceptance.
  QCoro::Task<void> finalizeSubmission(bool statementAccepted);
  // Runs at most once: the picker, or "该作业当前不支持文件提交。".
  QCoro::Task<void> pickFilesOnArrival();
  void copyMediasiteLink();

  // For tests: the picker is opened after the next frame; this is what the page schedules.
  void setPostFrameScheduler(std::function<void(std::function<void()>)> scheduler);

 signals:
  void changed();

 private:
  enum class Write { files, onlineText, finalSubmission };
  struct WriteRequest {
    Write kind = Write::files;
    qint64 instance = 0;
    QList<PickedUploadFile> files;
    QStringList removedFiles;
    QString text;
    bool statementAccepted = false;
  };

  void update(const std::function<void(State&)>& change);
  void followSession();
  void toast(const QString& text);
  bool isTopmost() const;
  bool additionCurrent(int generation, const LernioActivityDetail& captured) const;
  QCoro::Task<QList<PickedUploadFile>> sourceFiles(std::optional<QStringList> dropped);
  QCoro::Task<void> addFiles(std::optional<QStringList> dropped);
  void markWrite(Write kind, bool on);
  QCoro::Task<AssignmentSubmissionOutcome> startWrite(WriteRequest request);
  QCoro::Task<void> runWrite(WriteRequest request);
  void scheduleAutoPick();

  QPointer<SchoolSessionController> controller_;
  Inputs inputs_;
  QPointer<QWidget> host_;
  plugins::FileSelectorService* picker_;
  State state_;
  SubmissionFileList pickedFiles_;
  QStringList removedSubmittedFiles_;
  std::optional<QString> onlineTextDraft_;
  bool initialTextPending_ = false;
  std::optional<SchoolSessionTicket> ticket_;
  bool mounted_ = true;
  std::function<void(std::function<void()>)> postFrame_;
  // Lives while the state does; late coroutine steps check it before touching the state.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace zota
