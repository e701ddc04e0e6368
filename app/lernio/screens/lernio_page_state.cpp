#include "app/lernio/screens/lernio_page_state.h"

#include "app/ui/navigation/navigator.h"
#include "app/ui/navigation/route.h"

namespace zota {

LernioPageState::LernioPageState(SchoolSessionController& controller, QObject* parent)
    : QObject(parent), controller_(&controller) {
  state_.account = controller.userId();
  connect(&controller, &SchoolSessionController::changed, this, &LernioPageState::followAccount);
}

void LernioPageState::update(const std::function<void(State&)>& change) {
  change(state_);
  emit changed();
}

void LernioPageState::followAccount() {
  if (!controller_) return;
  const QString account = controller_->userId();
  if (account == state_.account) return;
  update([&account](State& state) {
    state.account = account;
    state.selectedCourse.reset();
    state.contents.clear();
    state.errorText.reset();
    state.loading = false;
  });
}

void dismissLernioOverlays(LernioPageState& page) {
  Navigator* navigator = page.innerNavigator();
  if (!navigator) return;
  while (navigator->routes().size() > 1 && navigator->currentRoute()->name() != u"lernio-section") {
    if (!navigator->pop()) break;
  }
}

QCoro::Task<void> selectCourseWorkspace(LernioPageState& page, MoodleCourse course, Navigator* popRouteOf) {
  if (popRouteOf) popRouteOf->pop();
  dismissLernioOverlays(page);
  page.update([&course](LernioPageState::State& state) {
    state.section = LernioSection::myCourses;
    state.courseListExpanded = true;
    state.selectedCourse = course;
    state.loading = true;
    state.errorText.reset();
    state.contents.clear();
  });
  return loadSelectedCourseContents(page, course.id);
}

QCoro::Task<void> loadSelectedCourseContents(LernioPageState& pageRef, qint64 courseId) {
  QPointer<LernioPageState> page(&pageRef);
  const QString account = page->state().account;
  QPointer<SchoolSessionController> controller = page->controller();
  std::optional<QList<MoodleSection>> contents;
  if (controller) {
    try {
      QCoro::Task<QList<MoodleSection>> loading = controller->fetchCourseContents(courseId);
      contents = co_await std::move(loading);
    } catch (...) {
      contents.reset();
    }
  }
  if (!page || !page->isMounted()) co_return;
  const LernioPageState::State& now = page->state();
  if (now.account != account || !now.selectedCourse || now.selectedCourse->id != courseId) co_return;
  page->update([&contents](LernioPageState::State& state) {
    if (contents) {
      state.contents = *contents;
    } else {
      state.errorText = QStringLiteral("课程内容加载失败，请稍后重试。");
    }
    state.loading = false;
  });
}

QCoro::Task<void> refreshLernioPage(LernioPageState& page) {
  if (!page.state().selectedCourse) {
    if (SchoolSessionController* controller = page.controller()) return controller->loadEnrolledCourses();
    return []() -> QCoro::Task<void> { co_return; }();
  }
  page.update([](LernioPageState::State& state) {
    state.loading = true;
    state.errorText.reset();
  });
  return loadSelectedCourseContents(page, page.state().selectedCourse->id);
}

}  // namespace zota
