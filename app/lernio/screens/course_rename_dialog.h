// CourseRenameDialog: edits one course's custom display name and saves it to the account's course display
// store while the student types — 400 ms after the last edit, never while an input method composes
// (pre-edit text shown), and once more before it closes.
//
// Saves are one loop at a time; edits made while a write runs are written by the next pass of the same
// loop. A name that breaks the store's limits (after trimming) is never written: the dialog says so until
// the next edit. Typing the default name or clearing the field stores no custom name; the name shown at
// opening stores what was stored then. Every way of closing ("完成", Enter, Escape, back, a tap outside)
// saves first and closes only on success. When the store's binding moves on (another account) saves end
// without effect and the opener closes the dialog. Open it with showCourseRenameDialog. UI thread only.
#pragma once

#include "app/base/clock.h"
#include "app/base/single_flight.h"
#include "app/lernio/client/moodle_course_records.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QPlainTextEdit;

namespace zota {

class CourseDisplayPreferenceStore;
class Route;
class ToneText;
class ZotaButton;

inline constexpr std::chrono::milliseconds kCourseRenameDebounce{400};

class CourseRenameDialog : public QWidget {
  Q_OBJECT

 public:
  CourseRenameDialog(CourseDisplayPreferenceStore& store, MoodleCourse course, QString shownName,
                     Sleeper& sleeper = systemSleeper(), QWidget* parent = nullptr);
  ~CourseRenameDialog() override;

  QPlainTextEdit* nameField() const;
  const std::optional<QString>& errorText() const { return errorText_; }
  bool isComposing() const { return composing_; }
  bool isSaving() const { return saves_.isRunning(); }
  // The save: joins the running one; true when every edit so far is written.
  QCoro::Task<bool> saveCourseName();
  // Saves, then closes the dialog's route when that succeeded.
  QCoro::Task<void> finishCourseRename();

 protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  class NameField;
  bool isCurrent() const;
  void onFieldChanged();
  QCoro::Task<void> runDebounce(quint64 token);
  QCoro::Task<bool> saveLoop();
  void startFinish();
  void refresh();
  void restyle();

  QPointer<CourseDisplayPreferenceStore> store_;
  MoodleCourse course_;
  QString shownName_;
  Sleeper& sleeper_;
  qint64 openGeneration_;
  std::optional<QString> storedName_;
  NameField* field_ = nullptr;
  ToneText* counter_;
  ToneText* error_;
  ToneText* status_;
  ZotaButton* retry_;
  QString lastText_;
  bool composing_ = false;
  bool lastComposing_ = false;
  int edits_ = 0;
  int savedEdits_ = 0;
  quint64 debounceToken_ = 0;
  SingleFlight<bool> saves_;
  bool finishing_ = false;
  bool canClose_ = false;
  bool closed_ = false;
  std::optional<QString> errorText_;
  QPointer<Route> route_;
  QString appliedSheet_;
};

// Opens the dialog over `context` (on its nearest navigator); the route completes when it closes.
Route* showCourseRenameDialog(QWidget* context, CourseDisplayPreferenceStore& store, const MoodleCourse& course,
                              const QString& shownName, Sleeper& sleeper = systemSleeper());

// The course's name without a custom one: its short name, else its full name.
QString defaultCourseDisplayName(const MoodleCourse& course);

}  // namespace zota
