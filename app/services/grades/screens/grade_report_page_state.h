// The state of the grades screen: the report shown, the chosen semester and the load's progress.
//
// The page takes a SchoolSessionTicket when it opens and is "current" while it is mounted and that ticket
// is still current. Whenever the page drops its data (the session moved, another controller) the state's
// generation is raised, so a load started before applies nothing. One load runs at a time; overlapping
// reads share one read at the controller. The figures are the report's own: nothing is computed here.
// UI thread only.
#pragma once

#include "app/accounts/session/school_session_controller.h"
#include "app/ui/kit/expandable_tile.h"
#include "app/ui/state/screen_state.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>

#include <optional>

namespace zota {

inline const QString kGradeSessionChangedText = QStringLiteral("登录状态已变化，请重新打开绩点");
inline const QString kGradeLoadFailedText = QStringLiteral("绩点读取失败，请重试");
inline const QString kGradeMissingFigure = QStringLiteral("—");

// GPA with two decimals; "—" when missing.
QString formatGradeGpa(const std::optional<double>& gpa);
// Credits and grade points in their shortest decimal form without a final ".0"; "—" when missing.
QString formatGradeCredits(const std::optional<double>& credits);
// A text of the report as it is; "—" when it is empty or only spaces.
QString formatGradeText(const QString& text);

class GradeReportPageState : public ScreenState {
  Q_OBJECT

 public:
  explicit GradeReportPageState(SchoolSessionController* controller, QObject* parent = nullptr);

  // Takes the ticket, listens to the controller, shows the cached report and starts a load.
  void open();
  // Another controller: the old one is no longer heard, the data goes, and the page opens again.
  void setController(SchoolSessionController* controller);
  QCoro::Task<void> loadGradeReport(bool force = false);

  bool isPageCurrent() const;
  SchoolSessionController* controller() const { return controller_; }
  const std::optional<GradeReport>& report() const { return report_; }
  const std::optional<QString>& selected() const { return selected_; }
  const std::optional<QString>& error() const { return error_; }
  bool isLoading() const { return loading_; }
  // An available report with at least one semester: the semester choice is offered.
  bool offersSemesterChoice() const;
  // The semesters the content list shows: all, or only the chosen one.
  QList<GradeSemester> shownSemesters() const;

  // A tap on a side entry: selects at once (none: all semesters).
  void selectSemester(const std::optional<QString>& label);
  // A pick from the semester menu: counts only while the page is current and the report still has the
  // semester.
  void pickSemester(const std::optional<QString>& label);
  // Open course tiles, kept while the page lives.
  PageStorage& tileStorage() { return tileStorage_; }

 private:
  void onControllerChanged();
  void dropData();
  bool hasSemester(const QString& label) const;

  QPointer<SchoolSessionController> controller_;
  QMetaObject::Connection listening_;
  std::optional<SchoolSessionTicket> ticket_;
  std::optional<GradeReport> report_;
  std::optional<QString> selected_;
  std::optional<QString> error_;
  bool loading_ = false;
  PageStorage tileStorage_;
};

}  // namespace zota
