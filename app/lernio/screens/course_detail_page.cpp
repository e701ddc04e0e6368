/*
 * Loads one course's sections over the session controller and pushes them, with the loading and
 * error state, into a CourseWorkspace that does the drawing. The constructor builds the app bar
 * and the workspace, then starts the first load; reloadCourseDetail fetches, and render copies the
 * result into the workspace together with callbacks that lead back here. A generation counter
 * makes the newest load win, so overlapping reloads cannot overwrite each other. The
 * screen-context registration is taken on the first show and looked up again when a parent
 * changes.
 */
#include "app/lernio/screens/course_detail_page.h"

#include "app/accounts/session/school_session_controller.h"
#include "app/base/errors.h"
#include "app/lernio/client/moodle_api_exception.h"
#include "app/lernio/screens/course_batch_download_page.h"
#include "app/lernio/screens/course_module_pages.h"
#include "app/lernio/screens/course_workspace.h"
#include "app/ui/app_state/screen_context_descriptors.h"
#include "app/ui/app_state/screen_context_host.h"
#include "app/ui/icons/lucide_icon_view.h"
#include "app/ui/kit/kit_icon_button.h"
#include "app/ui/kit/zota_app_bar.h"
#include "app/ui/navigation/navigator.h"

#include <QEvent>
#include <QVBoxLayout>

namespace zota {

namespace {
constexpr char32_t kBatchDownloadIcon = 0xE0B2;  // download
}  // namespace

CourseDetailPage::CourseDetailPage(Options options, QWidget* parent) : QWidget(parent), options_(std::move(options)) {
  setObjectName(QStringLiteral("course-detail-page"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* batch = new KitIconButton(kBatchDownloadIcon, 24, QStringLiteral("批量下载课程文件"), this);
  batch->setObjectName(QStringLiteral("course-detail-batch-download"));
  batch->setAction([this] { openBatchDownload(); });
  auto* refresh = new KitIconButton(lucide::refresh, 24, QStringLiteral("刷新"), this);
  refresh->setObjectName(QStringLiteral("course-detail-refresh"));
  refresh->setAction([this] { reloadCourseDetail(); });
  ZotaAppBarOptions bar;
  bar.title = options_.course.fullName;
  bar.actions = {batch, refresh};
  layout->addWidget(new ZotaAppBar(bar, this));

  // The session, habits and download services are set here once; render starts from the
  // workspace's current inputs and replaces only sections, state and callbacks.
  CourseWorkspaceInputs inputs;
  inputs.course = options_.course;
  inputs.controller = options_.controller;
  inputs.loading = true;
  inputs.habits = options_.habits;
  inputs.downloads = options_.downloads;
  workspace_ = new CourseWorkspace(inputs, this);
  layout->addWidget(workspace_, 1);
  // Must come after workspace_ is set, because the reload calls render before its first wait.
  // Dropping the task does not stop a QCoro coroutine; it runs on by itself.
  QCoro::Task<void> loading = reloadCourseDetail();
  Q_UNUSED(loading);
}

CourseDetailPage::~CourseDetailPage() {
  if (registration_) registration_->unregister();
}

void CourseDetailPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  takeRegistry();
}

bool CourseDetailPage::event(QEvent* event) {
  // Before the first show there is no registration to move, so early reparenting is ignored and
  // showEvent does the first lookup.
  if (event->type() == QEvent::ParentChange && registration_) takeRegistry();
  return QWidget::event(event);
}

void CourseDetailPage::takeRegistry() {
  // The page callback holds its own copy of the course, so it never reaches into this widget.
  const MoodleCourse course = options_.course;
  followScreenContextRegistry(
      this, registration_,
      {.page = [course] { return courseScreenContext(course.id, course.fullName, course.category); }},
      ScreenContextMove::keepWhenNone);
}

void CourseDetailPage::openBatchDownload() {
  Navigator* navigator = Navigator::of(this);
  if (!navigator || !options_.controller) return;
  navigator->pushPage(new CourseBatchDownloadPage(options_.controller, options_.course, false,
                                                  AssistantCourseFileScope::all, options_.downloads));
}

QCoro::Task<void> CourseDetailPage::reloadCourseDetail() {
  QPointer<CourseDetailPage> self(this);
  // Each load takes a number: if a second reload starts while load 1 waits, generation_ becomes 2
  // and load 1 drops its result on return.
  const quint64 generation = ++generation_;
  loading_ = true;
  render();
  std::optional<QString> failure;
  std::optional<QList<MoodleSection>> sections;
  try {
    // A session that is gone takes the same path as a failed fetch and ends with the general
    // message.
    if (!options_.controller) throw StateError(QStringLiteral("No session"));
    QCoro::Task<QList<MoodleSection>> reading = options_.controller->fetchCourseContents(options_.course.id);
    QList<MoodleSection> read = co_await std::move(reading);
    sections = std::move(read);
  } catch (const MoodleApiException& error) {
    failure = error.text();
  } catch (...) {
    failure = QStringLiteral("课程内容加载失败，请稍后重试。");
  }
  // self is tested first, since the page may have been deleted during the wait and no member can
  // be read then.
  if (!self || self->generation_ != generation) co_return;
  // A failed reload leaves the sections of the last good load in place and only sets the error; a
  // good one clears the error, as failure is then empty.
  if (sections) self->sections_ = std::move(*sections);
  self->error_ = failure;
  self->loading_ = false;
  self->render();
}

void CourseDetailPage::render() {
  CourseWorkspaceInputs inputs = workspace_->inputs();
  inputs.sections = sections_;
  inputs.loading = loading_;
  inputs.errorText = error_;
  QPointer<CourseDetailPage> self(this);
  // This lambda is no coroutine itself: it returns the page's task, or an empty finished one when
  // the page is gone, so no coroutine frame depends on the lambda's captures.
  inputs.onRefresh = [self]() -> QCoro::Task<void> {
    if (self) return self->reloadCourseDetail();
    return []() -> QCoro::Task<void> { co_return; }();
  };
  inputs.onOpenModule = [self](MoodleModule module) -> QCoro::Task<void> {
    if (self) {
      CourseModuleOpenContext context;
      context.navigator = Navigator::of(self);
      context.controller = self->options_.controller;
      context.downloads = self->options_.downloads;
      context.openActivity = self->options_.openActivity;
      openCourseModule(context, self->options_.course, module, self->sections_);
    }
    return []() -> QCoro::Task<void> { co_return; }();
  };
  workspace_->setInputs(std::move(inputs));
}

}  // namespace zota

#include "moc_course_detail_page.cpp"
