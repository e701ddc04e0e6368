// TeacherReviewsSection: the student reviews below a directory teacher's details — the style summary, the
// schedule-match filter, the feed with the user's own review first, the historical references and
// "加载更多". It draws nothing while the community policy does not allow reading. It loads at once, follows
// the application lifecycle and polls every 20 s in the foreground; it reloads when the teacher key, the
// account or the timetable object changes. UI thread only.
#pragma once

#include "app/community/teacher/teacher_reviews_section_state.h"
#include "app/ui/kit/expandable_tile.h"
#include "app/ui/text/app_text.h"

#include <QWidget>

class QVBoxLayout;

namespace zota {

class AppLifecycleSource;
class TeacherReviewsStart;

class TeacherReviewsSection : public QWidget {
  Q_OBJECT

 public:
  TeacherReviewsSection(TeacherReviewsServices services, DirectoryPerson teacher, std::optional<QString> account,
                        std::shared_ptr<const TimetableSnapshot> timetable, AppLifecycleSource* lifecycle,
                        QWidget* parent = nullptr);
  ~TeacherReviewsSection() override;

  TeacherReviewsSectionState* state() const { return state_; }
  TeacherReviewsStart* start() const { return start_; }
  void setInputs(DirectoryPerson teacher, std::optional<QString> account, std::shared_ptr<const TimetableSnapshot> timetable);
  // Binds the account when needed, then edits the own review in the titled sheet.
  QCoro::Task<void> openTeacherReviewEditor();

 private:
  void render();
  QWidget* createBody();
  QWidget* createSummary(const TeacherReviewSummary& summary);
  QWidget* createFilter();
  QWidget* createFeed();
  QWidget* createReviewCard(const TeacherReview& review, bool own);
  QWidget* createEmptyState();
  QWidget* createLoadMore();
  QWidget* createReferences(const QList<TeacherReviewReference>& references);
  QWidget* createReviewAction(const QString& key);

  TeacherReviewsSectionState* state_;
  TeacherReviewsStart* start_;
  QVBoxLayout* layout_;
  PageStorage expanded_;
};

// The end of a suspension in the computer's local time, in the mail date form ("2027年1月15日 18:00").
QString teacherReviewSuspensionEnd(const AppText& appText, Instant until);

// The course evidence rows in their accent-barred box (the cards and the editor show them alike).
QWidget* createCourseEvidenceList(const QList<CourseEvidence>& evidence);

}  // namespace zota
