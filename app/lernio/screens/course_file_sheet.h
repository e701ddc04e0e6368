// The batch pack's two questions: the selection sheet (which files, within 100 files and 512 MiB of known
// sizes) and the last confirmation. Both are dialog routes on the root navigator that a tap outside does
// not close. UI thread only.
#pragma once

#include "app/lernio/course_pack/course_file_selection.h"
#include "app/ui/navigation/confirm_dialog.h"

#include <QCoroTask>
#include <QSet>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace zota {

class ToneText;
class ZotaButton;

// The surface the two questions are drawn on: the theme's surface colour with rounded corners.
class QuestionSurface : public DialogSurface {
  Q_OBJECT

 public:
  using DialogSurface::DialogSurface;
};

// The sheet's content: candidates with tick rows, the count line, the notes and the error text.
class CourseFileSheet : public QuestionSurface {
  Q_OBJECT

 public:
  CourseFileSheet(BatchCandidateList list, AssistantCourseFileScope scope, QWidget* parent = nullptr);

  const QSet<QString>& selectedUrls() const { return selected_; }
  const QString& errorText() const { return error_; }
  QString countLine() const;
  QString notesLine() const;
  // Ticking refuses a 101st file and a known size past 512 MiB (the error text says which).
  void setTicked(const QString& url, bool ticked);
  void clearSelection();
  // The selected candidates in list order.
  QList<BatchFileCandidate> chosen() const;

 signals:
  void finished(bool accepted);

 private:
  void render();

  BatchCandidateList list_;
  AssistantCourseFileScope scope_;
  QSet<QString> selected_;
  QString error_;
  ToneText* count_;
  ToneText* notes_;
  ToneText* errorLabel_;
  QVBoxLayout* rows_;
  ZotaButton* next_;
};

// The confirmation's content; finished(true) for "生成 ZIP".
class CourseArchiveConfirmation : public QuestionSurface {
  Q_OBJECT

 public:
  CourseArchiveConfirmation(const QList<BatchFileCandidate>& chosen, bool fromAssistant, AssistantCourseFileScope scope,
                            QWidget* parent = nullptr);
  static QString titleFor(bool fromAssistant);
  static QString summaryFor(const QList<BatchFileCandidate>& chosen, bool fromAssistant, AssistantCourseFileScope scope);

 signals:
  void finished(bool accepted);
};

// None when cancelled.
QCoro::Task<std::optional<QList<BatchFileCandidate>>> showCourseFileSheet(QWidget* context, BatchCandidateList list,
                                                                          AssistantCourseFileScope scope);
QCoro::Task<bool> confirmCourseArchive(QWidget* context, QList<BatchFileCandidate> chosen, bool fromAssistant,
                                       AssistantCourseFileScope scope);

}  // namespace zota
