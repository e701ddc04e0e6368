// The submission controls of an assignment on the activity detail page: the file panel (limits, drop
// zone, picked files, the upload button, the files already handed in), the online-text button with its
// sheet and the final submission with its statement dialog. They render the page's state and hand every
// action to it; they follow its changes without rebuilding the page. UI thread only.
#pragma once

#include "app/lernio/activities/activity_detail.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace zota {

class FileDropZone;
class KitIconButton;
class LoadingBar;
class ToneText;
class TimelineDetailPageState;
class ZotaButton;

// "最大文件数：3，单文件大小：10 MB"; "未限制" for a limit that is not above 0.
QString submissionLimitsText(qint64 maxFiles, qint64 maxBytes, const QWidget* context);
// "提交文件", or "保存文件草稿" with the drafts setting.
QString uploadButtonLabel(bool drafts);

// The final submission's question: "最终提交作业", and the statement's check row when the assignment
// requires one (the trimmed statement, else "接受 Lernio 作业提交声明"). The route's result is true when
// "最终提交" was pressed, which is enabled only while the statement is accepted.
class FinalSubmissionDialog : public QWidget {
  Q_OBJECT

 public:
  FinalSubmissionDialog(bool requiresStatement, const QString& statement, QWidget* parent = nullptr);
  bool isAccepted() const { return accepted_; }
  bool canConfirm() const;

 private:
  bool accepted_;
  ZotaButton* confirm_;
};

class AssignmentSubmissionControls : public QWidget {
  Q_OBJECT

 public:
  AssignmentSubmissionControls(LernioActivityDetail detail, TimelineDetailPageState* state, QWidget* parent = nullptr);

  FileDropZone* dropZone() const { return dropZone_; }
  ZotaButton* uploadButton() const { return upload_; }
  ZotaButton* onlineTextButton() const { return onlineText_; }
  ZotaButton* finalButton() const { return final_; }

  // "在线文本提交": the sheet, then the state's save of what it gave back.
  QCoro::Task<void> editOnlineText();
  // "最终提交作业": the dialog, then the state's final submission when confirmed.
  QCoro::Task<void> confirmFinalSubmission();

 private:
  void refresh();
  void rebuildPickedFiles();
  QWidget* buildFilePanel();
  QWidget* buildSubmittedFileRow(const MoodleAssignmentFile& file, QWidget* parent);

  struct SubmittedRow {
    MoodleAssignmentFile file;
    ToneText* line = nullptr;
    ToneText* removal = nullptr;
    KitIconButton* toggle = nullptr;
  };
  QList<SubmittedRow> submittedRows_;
  LernioActivityDetail detail_;
  QPointer<TimelineDetailPageState> state_;
  FileDropZone* dropZone_ = nullptr;
  ZotaButton* upload_ = nullptr;
  LoadingBar* adding_ = nullptr;
  QWidget* picked_ = nullptr;
  QVBoxLayout* pickedLayout_ = nullptr;
  ZotaButton* onlineText_ = nullptr;
  ZotaButton* final_ = nullptr;
  int shownGeneration_ = -1;
  qsizetype shownCount_ = -1;
};

}  // namespace zota
