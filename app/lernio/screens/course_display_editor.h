// CourseDisplayEditor: the "管理课程" sheet — one row per enrolled course (hidden ones included) in the
// saved order, then in site order, with rename, restore name, hide/show and moves (drag, the row menu's
// "上移"/"下移", or Ctrl+Up/Down on the current row).
//
// Names are saved at once by the rename dialog and read live from the store; hidden state and order are
// working copies written together by "保存" as the difference against the value seen at opening, so edits
// made meanwhile elsewhere (another device, a rename) survive. A course in the saved order that is no
// longer enrolled keeps its place behind the shown ones. A failed save (also one with the store unbound)
// keeps the editor open with "未能保存，请重试". When the store's binding moves to another account, the
// editor closes itself and any dialog above it. UI thread only.
#pragma once

#include "app/base/clock.h"
#include "app/lernio/client/moodle_course_records.h"
#include "app/settings/course_display_settings.h"

#include <QPointer>
#include <QWidget>

#include <optional>
#include <set>

class QListWidget;

namespace zota {

class CourseDisplayPreferenceStore;
class Route;
class ToneText;
class ZotaButton;
class ZotaSheetHeader;

class CourseDisplayEditor : public QWidget {
  Q_OBJECT

 public:
  CourseDisplayEditor(CourseDisplayPreferenceStore& store, QList<MoodleCourse> courses,
                      Sleeper& sleeper = systemSleeper(), QWidget* parent = nullptr);

  // The working rows in their order.
  const QList<MoodleCourse>& workingCourses() const { return working_; }
  const std::set<qint64>& workingHidden() const { return hidden_; }
  bool isSaving() const { return saving_; }
  const std::optional<QString>& errorText() const { return errorText_; }
  QListWidget* list() const { return list_; }

  // The row menu's actions: "rename", "restore-name", "hidden", "up", "down".
  void runCourseAction(qint64 courseId, const QString& action);
  // Moves the course at `from` to `to` of the remaining list.
  void moveCourse(int from, int to);
  QCoro::Task<void> saveCourseDisplay();
  QCoro::Task<void> restoreCourseName(qint64 courseId);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  int indexOf(qint64 courseId) const;
  void onStoreChanged();
  void closeForAccountChange();
  void onRowsMoved();
  void rebuildRows();
  QWidget* makeRow(qint64 courseId);
  void refreshRows();
  void presentRow(QWidget& row, int index, const CourseDisplaySettings& current);
  void fillReachableRows();
  int rowWidth() const;
  void refreshFooter();

  QPointer<CourseDisplayPreferenceStore> store_;
  QList<MoodleCourse> courses_;
  Sleeper& sleeper_;
  std::optional<QString> openOwner_;
  qint64 openGeneration_;
  CourseDisplaySettings snapshot_;
  QList<MoodleCourse> working_;
  std::set<qint64> hidden_;
  bool orderChanged_ = false;
  bool saving_ = false;
  bool closed_ = false;
  std::optional<QString> errorText_;
  std::optional<qint64> retryCourse_;
  ZotaSheetHeader* header_ = nullptr;
  ZotaButton* save_ = nullptr;
  QListWidget* list_ = nullptr;
  ToneText* error_ = nullptr;
  ZotaButton* retry_ = nullptr;
  bool rebuilding_ = false;
  bool filling_ = false;
};

// Opens the editor in the "管理课程" sheet (620 × 620, at most 0.76 of the window's height) over `context`;
// the route completes when the sheet closes.
Route* showCourseDisplayEditor(QWidget* context, CourseDisplayPreferenceStore& store, QList<MoodleCourse> courses,
                               Sleeper& sleeper = systemSleeper());

}  // namespace zota
