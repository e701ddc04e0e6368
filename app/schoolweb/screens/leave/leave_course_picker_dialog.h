// LeaveCoursePickerDialog: the school's course picker, one page at a time, as a week grid. It turns the
// school's pages, reads the picker again, and hands a choice on: opened for a course row it closes its
// route with the LeaveCourseChoice; opened for a new course (onChoose given) it has the page apply each
// choice in place and stays open, the chosen candidates then marked. One operation at a time; while one
// runs the content is dimmed and inert and the dialog cannot be closed (back and Escape included). A choice
// is sent once: the banner's button only waits for it again (onRetryChoice) or reloads. UI thread only.
#pragma once

#include "app/schoolweb/leave/leave_bridge_protocol.h"

#include <QCoroTask>
#include <QMetaType>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QVBoxLayout;

namespace zota {

class KitIconButton;
class LeaveCourseWeekView;
class LoadingBar;
class ToneText;
class ZotaButton;

struct LeaveCoursePickerInputs {
  LeaveCoursePicker initialPicker;
  QList<LeaveCourseRow> initialCourses;
  std::function<QCoro::Task<LeaveBridgeReply>(LeaveCoursePicker, bool forward)> onTurnPage;
  std::function<QCoro::Task<LeaveBridgeReply>()> onReload;
  std::function<QCoro::Task<LeaveBridgeReply>(LeaveCourseChoice)> onChoose;       // only for a new course
  std::function<QCoro::Task<LeaveBridgeReply>(LeaveCourseChoice)> onRetryChoice;  // only with onChoose
};

class LeaveCoursePickerDialog : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWidth = 900;

  explicit LeaveCoursePickerDialog(LeaveCoursePickerInputs inputs, QWidget* parent = nullptr);
  ~LeaveCoursePickerDialog() override;

  const LeaveCoursePicker& currentPicker() const { return currentPicker_; }
  const QList<LeaveCourseRow>& chosenCourses() const { return chosenCourses_; }
  bool loading() const { return loading_; }
  bool failed() const { return failed_; }
  bool choiceUnconfirmed() const { return choiceUnconfirmed_; }
  bool addedWithoutPicker() const { return addedWithoutPicker_; }
  const std::optional<LeaveCourseChoice>& pendingChoice() const { return pendingChoice_; }
  LeaveCourseWeekView* weekView() const { return week_; }
  // The banner's message now, empty when hidden (tests).
  QString bannerText() const;

  QCoro::Task<void> turnPickerPage(bool forward);
  QCoro::Task<void> reloadPickerOrRetryChoice();
  QCoro::Task<void> chooseCandidate(LeaveCourseRow candidate);
  void closeWithNothing();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  QCoro::Task<void> runPickerChoice(std::function<QCoro::Task<LeaveBridgeReply>(LeaveCourseChoice)> action,
                                    LeaveCourseChoice choice);
  void takeChoiceReply(const LeaveBridgeReply& reply);
  void render();

  LeaveCoursePickerInputs inputs_;
  LeaveCoursePicker currentPicker_;
  QList<LeaveCourseRow> chosenCourses_;
  bool loading_ = false;
  bool failed_ = false;
  bool choiceUnconfirmed_ = false;
  bool addedWithoutPicker_ = false;
  std::optional<LeaveCourseChoice> pendingChoice_;
  bool ended_ = false;

  KitIconButton* close_;
  LoadingBar* progress_;
  QWidget* content_;
  LeaveCourseWeekView* week_;
  ToneText* empty_;
  QWidget* banner_;
  ToneText* bannerText_;
  ZotaButton* bannerButton_;
  QWidget* paging_;
  KitIconButton* previous_;
  KitIconButton* next_;
  ToneText* pageText_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace zota

Q_DECLARE_METATYPE(zota::LeaveCourseChoice)
