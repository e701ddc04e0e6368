// TeacherReviewEditor: the form of one review of a teacher — the timetable evidence it carries, a choice
// for any of the five style dimensions, and the comment (at most 2,000 characters). "保存" asks for at least
// one choice, then hands the input to the save callback; two quick presses send once, and the input stays
// for another try when the save fails. UI thread only.
#pragma once

#include "app/community/records/teacher_review_records.h"
#include "app/ui/navigation/adaptive_modal.h"
#include "app/ui/state/screen_state.h"

#include <QCoroTask>
#include <QWidget>

#include <array>
#include <functional>
#include <map>
#include <optional>

class QPlainTextEdit;
class QVBoxLayout;

namespace zota {

class PrimaryActionButton;
class TapSurface;
class ToneText;

inline constexpr int kTeacherReviewCommentLimit = 2000;

// The input of a save: the chosen dimensions, the review's version (0 for a first one), the comment trimmed
// and the evidence as given.
TeacherReviewInput teacherReviewInputFrom(const TeacherStyleChoices& choices, const std::optional<TeacherReview>& review,
                                          const QString& comment, const QList<CourseEvidence>& evidence);

// The three options of a dimension stand one above the other when they would have less than 260 px, or when
// the text scale draws 14-px text larger than 20 px.
bool teacherStyleOptionsStacked(int availableWidth, qreal textScale);

class TeacherReviewEditorState : public ScreenState {
  Q_OBJECT

 public:
  using Save = std::function<QCoro::Task<void>(TeacherReviewInput input)>;
  TeacherReviewEditorState(std::optional<TeacherReview> review, QList<CourseEvidence> evidence, Save save,
                           QObject* parent = nullptr);

  // Chooses the value, or removes it when it is the chosen one.
  void choose(TeacherStyleDimension dimension, int value);
  void clear(TeacherStyleDimension dimension);
  QCoro::Task<void> saveTeacherReviewFromEditor(QString comment);

  const TeacherStyleChoices& choices() const { return choices_; }
  const std::optional<TeacherReview>& review() const { return review_; }
  const QList<CourseEvidence>& evidence() const { return evidence_; }
  bool isSaving() const { return saving_; }
  bool showsValidation() const { return showValidation_ && choices_.isEmpty(); }

 private:
  void changed();

  std::optional<TeacherReview> review_;
  QList<CourseEvidence> evidence_;
  Save save_;
  TeacherStyleChoices choices_;
  bool saving_ = false;
  bool showValidation_ = false;
};

class TeacherReviewEditor : public QWidget {
  Q_OBJECT

 public:
  TeacherReviewEditor(ZotaAdaptiveModalPresentation presentation, std::optional<TeacherReview> review,
                      QList<CourseEvidence> evidence, TeacherReviewEditorState::Save save, QWidget* parent = nullptr);

  TeacherReviewEditorState* state() const { return state_; }
  QPlainTextEdit* comment() const { return comment_; }
  // The desktop's text scale (1: 14-px text drawn at 14 px).
  void setTextScale(qreal scale);
  bool isStacked() const { return stacked_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Picker {
    QWidget* clear = nullptr;
    std::array<TapSurface*, 3> options{};
    std::array<ToneText*, 3> labels{};
  };
  void layOutPickers();
  void renderForm();
  QWidget* createPicker(TeacherStyleDimension dimension, Picker& picker);

  TeacherReviewEditorState* state_;
  PrimaryActionButton* save_;
  QPlainTextEdit* comment_;
  QVBoxLayout* pickers_;
  ToneText* count_ = nullptr;
  ToneText* validation_ = nullptr;
  std::map<TeacherStyleDimension, Picker> pickerWidgets_;
  qreal textScale_ = 1;
  bool stacked_ = false;
};

}  // namespace zota
