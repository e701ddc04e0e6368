/*
 * Holds the data of the grades screen and decides which load results may still be applied. open()
 * takes a session ticket, shows a cached report and starts a read; after the await, a result
 * counts only if the state is alive, its generation is unchanged and the ticket is still current.
 * dropData() raises the generation and clears the data whenever the session or controller moves
 * on.
 */
#include "app/services/grades/screens/grade_report_page_state.h"

#include "app/accounts/school_web/school_web_exception.h"
#include "app/ui/state/alive_guard.h"

#include <cmath>

namespace zota {

QString formatGradeGpa(const std::optional<double>& gpa) {
  if (!gpa) return kGradeMissingFigure;
  return QString::number(*gpa, 'f', 2);
}

QString formatGradeCredits(const std::optional<double>& credits) {
  if (!credits) return kGradeMissingFigure;
  QString text = QString::number(*credits, 'g', QLocale::FloatingPointShortest);
  if (text.endsWith(QLatin1String(".0"))) text.chop(2);
  return text;
}

// Trimming only serves the test for blankness; other texts keep their own spaces.
QString formatGradeText(const QString& text) { return text.trimmed().isEmpty() ? kGradeMissingFigure : text; }

GradeReportPageState::GradeReportPageState(SchoolSessionController* controller, QObject* parent)
    : ScreenState(parent), controller_(controller) {
  addRelease([this] { QObject::disconnect(listening_); });
}

void GradeReportPageState::open() {
  if (!controller_ || isDisposed()) return;
  ticket_ = controller_->currentSchoolSession();
  // open() runs again after a change of controller, so the earlier connection is cut first to keep
  // changes from being heard twice.
  QObject::disconnect(listening_);
  listening_ = connect(controller_.data(), &SchoolSessionController::changed, this, [this] { onControllerChanged(); });
  if (isPageCurrent()) {
    if (std::optional<GradeReport> cached = controller_->cachedGradeReport()) report_ = std::move(cached);
  }
  // Notifying before the load lets a cached report appear at once.
  notifyChanged();
  loadGradeReport();
}

void GradeReportPageState::setController(SchoolSessionController* controller) {
  if (controller == controller_ || isDisposed()) return;
  QObject::disconnect(listening_);
  controller_ = controller;
  // Must come before open(): it clears loading_, without which the new load would return at once,
  // and makes a load from the old controller stale.
  dropData();
  open();
}

bool GradeReportPageState::isPageCurrent() const {
  return !isDisposed() && controller_ && ticket_ && controller_->isSchoolSessionCurrent(*ticket_);
}

void GradeReportPageState::onControllerChanged() {
  if (isDisposed() || isPageCurrent()) return;
  dropData();
}

void GradeReportPageState::dropData() {
  advanceGeneration();
  report_.reset();
  selected_.reset();
  error_.reset();
  loading_ = false;
  notifyChanged();
}

QCoro::Task<void> GradeReportPageState::loadGradeReport(bool force) {
  if (loading_ || !isPageCurrent()) co_return;
  QPointer<GradeReportPageState> self(this);
  const GenerationGuard::Token started = generation();
  loading_ = true;
  error_.reset();
  notifyChanged();

  std::optional<GradeReport> result;
  std::optional<QString> failure;
  try {
    QCoro::Task<GradeReport> reading = controller_->readGradeReport(force);
    GradeReport report = co_await std::move(reading);
    result.emplace(std::move(report));
  } catch (const SchoolSignOnRefused& refusal) {
    // A refusal of the sign-on says what the user has to do; a retry alone would not get past it.
    failure = refusal.text();
  } catch (...) {
    failure = kGradeLoadFailedText;
  }
  // Nothing is reset here: dropData() has already cleared loading_, and a newer load may have set
  // it again.
  if (!self || isDisposed() || !isCurrent(started)) co_return;
  // Covers a session that ended without a change having been handled yet.
  if (!isPageCurrent()) {
    dropData();
    co_return;
  }
  if (result) {
    report_ = std::move(result);
    // Checked after report_ is replaced, because hasSemester() looks in the new report.
    if (selected_ && !hasSemester(*selected_)) selected_.reset();
  } else if (failure) {
    // report_ is left alone, so a failed reload keeps the earlier figures.
    error_ = std::move(failure);
  }
  loading_ = false;
  notifyChanged();
}

bool GradeReportPageState::offersSemesterChoice() const {
  return report_ && report_->availability == GradeReportAvailability::available && !report_->semesters.isEmpty();
}

bool GradeReportPageState::hasSemester(const QString& label) const {
  if (!report_) return false;
  for (const GradeSemester& semester : report_->semesters) {
    if (semester.label == label) return true;
  }
  return false;
}

QList<GradeSemester> GradeReportPageState::shownSemesters() const {
  if (!report_ || report_->availability != GradeReportAvailability::available) return {};
  if (!selected_) return report_->semesters;
  QList<GradeSemester> shown;
  for (const GradeSemester& semester : report_->semesters) {
    if (semester.label == *selected_) shown.append(semester);
  }
  return shown;
}

void GradeReportPageState::selectSemester(const std::optional<QString>& label) {
  if (assignIfChanged(selected_, label)) notifyChanged();
}

void GradeReportPageState::pickSemester(const std::optional<QString>& label) {
  if (!isPageCurrent()) return;
  // No label means all semesters and needs no check.
  if (label && !hasSemester(*label)) return;
  selectSemester(label);
}

}  // namespace zota

#include "moc_grade_report_page_state.cpp"
