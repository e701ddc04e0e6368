// CourseWorkspace: the contents list of one course, as its host loaded it: the shown sections (visible and
// visible to the user) with a header each, and their shown modules as rows (type icon, name, due line,
// completed mark or chevron). While loading without a shown section it shows a spinner; a load failure
// shows a row that reloads; without any row "暂无内容". The list sits in the pull-to-refresh area, which
// reloads. The host owns the data and hands it in again whenever it changes. A tap on a module row runs
// the module action when one is given. UI thread only.
#pragma once

#include "app/lernio/client/moodle_course_records.h"

#include <QCoroTask>
#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

namespace zota {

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
};

// The module's due line: "截止时间 · " and the first positive date whose data id holds "due", or none.
std::optional<QString> moduleDueLine(const MoodleModule& module, const QWidget* context);
// The date in campus time (UTC+8) with the long month: "2026年3月1日 08:00", "1 March 2026 08:00" in English.
QString formatDateTimeLocalized(qint64 secondsSinceEpoch, const QWidget* context);

class CourseWorkspace : public QWidget {
  Q_OBJECT

 public:
  explicit CourseWorkspace(CourseWorkspaceInputs inputs, QWidget* parent = nullptr);

  void setInputs(CourseWorkspaceInputs inputs);
  const CourseWorkspaceInputs& inputs() const { return inputs_; }
  PullRefreshList* list() const { return list_; }

 private:
  void render();

  CourseWorkspaceInputs inputs_;
  PullRefreshList* list_;
};

}  // namespace zota
