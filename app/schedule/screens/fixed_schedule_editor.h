// The fixed schedule editor: an EditorSheet over FixedScheduleEditorState with the kind switch, the
// repeat / date / weeks section, the course or name and location section, the weekday and time section
// and the error line. "保存" closes the modal with the entry (a FixedScheduleEntry in the QVariant) when
// it validates; any other close gives no value. It stores nothing.
//
// The caller resolves the inputs with FixedScheduleEditorInputs::forTimetable.
//
// The course, date and weeks pickers are awaited from taps, one at a time; an answer is taken only while
// the editor is still shown. The week chooser of "添加其他周" is given by the caller; without one the
// date picker stands in, and the week of the picked day is added. UI thread only.
#pragma once

#include "app/schedule/screens/applicable_weeks_picker.h"
#include "app/schedule/screens/fixed_schedule_editor_state.h"

#include <QCoroTask>
#include <QWidget>

class QLineEdit;

namespace zota {

class EditorSheet;
class LabeledValueRow;
class Route;
class ToneText;
class ZotaButton;
class ZotaMenuButton;

class FixedScheduleEditor : public QWidget {
  Q_OBJECT

 public:
  FixedScheduleEditor(FixedScheduleEditorInputs inputs, WeekChooserFunction chooseWeek = {}, QWidget* parent = nullptr);

  FixedScheduleEditorState& state() { return state_; }
  EditorSheet* sheet() const { return sheet_; }

  QCoro::Task<void> pickLinkedCourse();
  QCoro::Task<void> pickSingleWeekDate();
  QCoro::Task<void> pickApplicableWeeks();
  void saveFixedSchedule();

 protected:
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct TextRow {
    QWidget* row = nullptr;
    QLineEdit* field = nullptr;
    ToneText* message = nullptr;
  };
  TextRow makeTextRow(const QString& key, const QString& label, bool time);
  void refresh();
  void restyle();
  bool isStillShown() const;
  // A picker's answer, kept only while the editor is still shown; no value otherwise.
  QCoro::Task<QVariant> awaitPicked(Route* route);
  // Slides the kind switch's pill under the chosen segment (at once when animated is false).
  void placeKindPill(bool animated);

  FixedScheduleEditorState state_;
  WeekChooserFunction chooseWeek_;
  EditorSheet* sheet_;
  ZotaButton* kindSchedule_;
  ZotaButton* kindTa_;
  QWidget* kindTrack_;
  QWidget* kindPill_;
  ZotaMenuButton* repeatMenu_;
  LabeledValueRow* dateRow_;
  ToneText* dateValue_;
  LabeledValueRow* weeksRow_;
  ToneText* weeksValue_;
  LabeledValueRow* courseRow_;
  ToneText* courseValue_;
  TextRow title_;
  TextRow location_;
  QWidget* weekdayRow_;
  ZotaMenuButton* weekdayMenu_;
  TextRow start_;
  TextRow end_;
  ToneText* errorLine_;
  bool picking_ = false;
};

// The course chooser "选择课程": one row per course of the timetable in its order, the linked one
// ticked; the route's result is the course's index in the timetable (an int), or no value.
Route* showLinkedCourseChooser(QWidget* context, const TimetableSnapshot* timetable, const TimetableCourse* linked);

// Opens the editor in the adaptive modal "ta-course-editor-modal" over `context` (titled "新增日程" for a
// new entry or a proposal, else "编辑日程"; 680 x 720 at most, 20 px corners).
Route* showFixedScheduleEditor(QWidget* context, FixedScheduleEditorInputs inputs, WeekChooserFunction chooseWeek = {});

}  // namespace zota
