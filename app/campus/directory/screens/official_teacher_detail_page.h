// The teacher profile the timetable opens for a name it prints: the name is looked up in the public
// directory (resolveOfficialTeacher: the page the opener prefetched, else a search for 20), and the one entry that fits is shown
// as the directory person page. No fitting entry gives "该教师可能未被学校收录", any failure "教师档案加载失败";
// "重试" searches afresh, never reusing the prefetched page. Route "OfficialTeacherDetailPage". UI thread only.
#pragma once

#include "app/campus/directory/back_end_directory_client.h"
#include "app/campus/directory/official_teacher_lookup.h"
#include "app/campus/directory/screens/directory_person_views.h"
#include "app/ui/state/screen_state.h"

#include <QCoroTask>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QVBoxLayout;

namespace zota {

class Navigator;

inline const QString kOfficialTeacherDetailRouteName = QStringLiteral("OfficialTeacherDetailPage");

class OfficialTeacherDetailState : public ScreenState {
  Q_OBJECT

 public:
  enum class Outcome { loading, found, unlisted, failed };
  using PrefetchedPage = PrefetchedTeacherPage;

  OfficialTeacherDetailState(QString teacherName, std::shared_ptr<BackEndDirectoryClient> client,
                             PrefetchedPage prefetched, std::function<void()> onMatched, QObject* parent = nullptr);

  // The first load takes the prefetched page when there is one; a retry never does.
  QCoro::Task<void> load(bool usePrefetched);
  void retry() { load(false); }

  const QString& teacherName() const { return teacherName_; }
  Outcome outcome() const { return outcome_; }
  const std::optional<DirectoryPerson>& person() const { return person_; }

 private:
  QString teacherName_;
  std::shared_ptr<BackEndDirectoryClient> client_;
  PrefetchedPage prefetched_;
  std::function<void()> onMatched_;
  Outcome outcome_ = Outcome::loading;
  std::optional<DirectoryPerson> person_;
};

class OfficialTeacherDetailPage : public QWidget {
  Q_OBJECT

 public:
  struct Options {
    QString teacherName;
    DirectoryViewContext context;
    std::shared_ptr<BackEndDirectoryClient> client;  // null: the app's
    OfficialTeacherDetailState::PrefetchedPage prefetched;
    std::function<void()> onMatched;
  };

  explicit OfficialTeacherDetailPage(Options options, QWidget* parent = nullptr);
  ~OfficialTeacherDetailPage() override;
  OfficialTeacherDetailState* state() const { return state_; }

 private:
  void render();

  Options options_;
  OfficialTeacherDetailState* state_;
  QVBoxLayout* layout_;
  QWidget* shown_ = nullptr;
  OfficialTeacherDetailState::Outcome rendered_ = OfficialTeacherDetailState::Outcome::loading;
  bool renderedOnce_ = false;
};

// Registers "OfficialTeacherDetailPage" (arguments: the teacher name; an empty name opens nothing).
void registerOfficialTeacherDetailRoute(Navigator* navigator, DirectoryViewContext context);

}  // namespace zota
