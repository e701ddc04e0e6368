// The grades screen GradeReportPage: the cumulative GPA and credits, then a section per semester with its
// figures, Dean's List notes and course rows. From 880 px wide a side list chooses the semester; narrower,
// the app bar's semester menu does. Texts from the report are shown as they are; fixed texts are
// translated. UI thread only.
#pragma once

#include "app/services/grades/screens/grade_report_page_state.h"

#include <QWidget>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace zota {

class KitIconButton;
class PullRefreshList;
class ZotaAppBar;
class ZotaMenuButton;

inline constexpr int kGradeWideLayoutWidth = 880;

class GradeReportPage : public QWidget {
  Q_OBJECT

 public:
  explicit GradeReportPage(SchoolSessionController* controller, QWidget* parent = nullptr);
  ~GradeReportPage() override;

  GradeReportPageState* state() const { return state_; }
  void setController(SchoolSessionController* controller) { state_->setController(controller); }
  bool isWide() const { return width() >= kGradeWideLayoutWidth; }
  // The width of the side list at the current window width.
  int sidebarWidth() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void render();
  void renderSidebar();
  void placeBody();
  QList<QWidget*> contentRows();
  QWidget* semesterSection(const GradeSemester& semester);
  QWidget* courseRow(const GradeSemester& semester, const GradeCourse& course, int index);

  GradeReportPageState* state_;
  ZotaAppBar* bar_;
  ZotaMenuButton* semesterMenu_;
  KitIconButton* refresh_;
  QWidget* body_;
  QScrollArea* sidebar_;
  QWidget* divider_;
  PullRefreshList* content_;
  QLabel* sessionChanged_;
  bool renderedWide_ = false;
};

}  // namespace zota
