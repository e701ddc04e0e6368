// CourseWorkspace: the page of one course, as its host loaded it. A tab row picks one of five views
// (sections, assignments, announcements, files, grades); the first four list the shown sections
// (visible and visible to the user) with a header each and their shown modules that pass the view's test
// as rows (type icon, name, due line, completed mark or chevron); grades shows the course's grade report,
// read once per workspace. Wide enough and with more than one shown section, the sections view has a
// side list that narrows it to one section. Optionally a header with the course name and the
// "下载全部课件" button. While loading without a shown section it shows a spinner; a load failure shows a
// row that reloads; without any row "暂无内容". The lists sit in the pull-to-refresh area, which reloads.
//
// The host owns the data and hands it in again whenever it changes (setInputs); the view, the section
// chosen and the grade report stay. The view comes from the account habit "lernio.course.view" and is
// stored there when the user taps a tab. A tap on a module row runs the module action. UI thread only.
#pragma once

#include "app/documents/download_services.h"
#include "app/lernio/client/lernio_tool_readers.h"
#include "app/lernio/client/moodle_course_records.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QHBoxLayout;
class QStackedLayout;
class QVBoxLayout;

namespace zota {

class AccountHabitStore;
class PullRefreshList;
class SchoolSessionController;

struct CourseWorkspaceInputs {
  MoodleCourse course;
  QList<MoodleSection> sections;
  SchoolSessionController* controller = nullptr;
  bool loading = false;
  std::optional<QString> errorText;
  bool showHeader = false;
  std::function<QCoro::Task<void>()> onRefresh;
  std::function<QCoro::Task<void>(MoodleModule)> onOpenModule;
  // Where the view is read and stored; none: always sections, nothing stored.
  QPointer<AccountHabitStore> habits;
  // The course pack's downloads.
  DownloadServices downloads;
};

enum class CourseView { sections, assignments, announcements, files, grades };

inline constexpr CourseView kCourseViews[] = {CourseView::sections, CourseView::assignments,
                                               CourseView::announcements, CourseView::files, CourseView::grades};
inline constexpr int kCourseSectionListWidth = 270;
inline constexpr int kCourseWideWidth = 700;

// The habit's name of a view ("sections") and its tab label ("章节").
QString courseViewName(CourseView view);
QString courseViewLabel(CourseView view);
// The view a stored name gives; any other text gives sections.
CourseView courseViewNamed(const QString& name);
// Whether a module of the type is listed in the view (grades lists none).
bool isModuleInCourseView(const MoodleModule& module, CourseView view);

// One module row and the section it belongs to.
struct CourseModuleRow {
  const MoodleSection* section = nullptr;
  const MoodleModule* module = nullptr;
};
// The rows of a view: shown modules of shown sections that pass the view's test, in site order; in the
// sections view with a selected section only that section's. Points into `sections`.
QList<CourseModuleRow> courseModuleRows(const QList<MoodleSection>& sections, CourseView view,
                                        std::optional<qint64> selectedSectionId);
// Whether the side list of sections stands beside the body.
bool showsCourseSectionList(int availableWidth, CourseView view, int shownSections);

// The module's due line: "截止时间 · " and the first positive date whose data id holds "due", or none.
std::optional<QString> moduleDueLine(const MoodleModule& module, const QWidget* context);
// The date in campus time (UTC+8) with the long month: "2026年3月1日 08:00", "1 March 2026 08:00" in English.
QString formatDateTimeLocalized(qint64 secondsSinceEpoch, const QWidget* context);

// The header's "下载全部课件": a text button with the download icon (an icon button with the label as its
// tooltip when compact), opening the course pack dialog; disabled while a dialog it opened shows.
class CourseDownloadAllButton : public QWidget {
  Q_OBJECT

 public:
  CourseDownloadAllButton(SchoolSessionController* controller, MoodleCourse course, bool enabled, QString label,
                          bool compact, DownloadServices services, QWidget* parent = nullptr);

  bool isDialogShowing() const { return showing_; }
  // The pack dialog then offers only the course files with these URLs.
  void setSelection(std::optional<QSet<QString>> selection) { selection_ = std::move(selection); }
  const std::optional<QSet<QString>>& selection() const { return selection_; }
  void openPack();

 private:
  void restyle();

  QPointer<SchoolSessionController> controller_;
  MoodleCourse course_;
  bool enabled_;
  QString label_;
  DownloadServices services_;
  std::optional<QSet<QString>> selection_;
  bool showing_ = false;
  QWidget* button_ = nullptr;
};

class CourseWorkspace : public QWidget {
  Q_OBJECT

 public:
  explicit CourseWorkspace(CourseWorkspaceInputs inputs, QWidget* parent = nullptr);
  ~CourseWorkspace() override;

  void setInputs(CourseWorkspaceInputs inputs);
  const CourseWorkspaceInputs& inputs() const { return inputs_; }
  PullRefreshList* list() const { return list_; }

  CourseView view() const { return view_; }
  bool isViewSettled() const { return viewSettled_; }
  std::optional<qint64> selectedSectionId() const { return selectedSectionId_; }
  // A tab tap: shows the view and stores it as the habit.
  void chooseCourseView(CourseView view);
  // A side list tap; none: "全部".
  void selectCourseSection(std::optional<qint64> sectionId);
  // The grade report's retry: a new load.
  void reloadGradeReport();

  enum class GradeState { none, loading, failed, loaded };
  GradeState gradeState() const { return grades_->state; }
  int gradeLoadCount() const { return gradeLoads_; }

 signals:
  void rendered();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  struct GradeReport {
    GradeState state = GradeState::none;
    QList<LernioGradeReportItem> items;
  };

  void render();
  void renderHeader();
  void renderTabs();
  void renderSideList(bool shown);
  void renderModuleList();
  void renderGrades();
  void onHabitsChanged();
  void ensureGradeReport();
  QCoro::Task<void> loadGradeReport(quint64 generation);
  void openSectionSummary(const MoodleSection& section);
  QWidget* summaryRow(const MoodleSection& section, bool withName);
  QWidget* moduleRow(const MoodleModule& module);

  CourseWorkspaceInputs inputs_;
  CourseView view_ = CourseView::sections;
  bool viewSettled_ = false;
  std::optional<qint64> selectedSectionId_;
  std::shared_ptr<GradeReport> grades_ = std::make_shared<GradeReport>();
  quint64 gradeGeneration_ = 0;
  int gradeLoads_ = 0;
  bool lastWide_ = false;
  bool lastCompact_ = false;

  QWidget* header_;
  QHBoxLayout* headerLayout_;
  QWidget* tabs_;
  QHBoxLayout* tabsLayout_;
  QWidget* sideList_;
  QVBoxLayout* sideLayout_;
  QStackedLayout* bodyStack_;
  PullRefreshList* list_;
  QWidget* gradesPage_;
  QVBoxLayout* gradesLayout_;
};

}  // namespace zota
