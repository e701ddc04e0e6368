/*
 * Mutates the tab's view state through update(), which applies a change and then emits changed()
 * for the widgets to rebuild on. The free functions are the tab's actions: they close overlays,
 * update the state at once and then return a task for the slower part, a fetch or a write. Code
 * that resumes after a fetch compares the account and course it started with against the current
 * state before it applies anything. Account changes arrive through the controller's signal and
 * reset the course selection.
 */
#include "app/lernio/screens/lernio_page_state.h"

#include "app/base/preferences_store.h"
#include "app/settings/account_habit_store.h"
#include "app/settings/course_display_preference_store.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/navigation/route.h"

namespace zota {

namespace {

// Both keys serve the account habits and the plain preferences alike, so changing either string
// orphans choices already stored in both places.
const QString kDateFilterKey = QStringLiteral("lernio.dashboard.date_filter");
const QString kSortModeKey = QStringLiteral("lernio.dashboard.sort_mode");

// An empty user id becomes no owner, so the display store is never bound to an empty name.
std::optional<QString> ownerOf(const QString& userId) {
  if (userId.isEmpty()) return std::nullopt;
  return userId;
}

}  // namespace

QString lernioSitePath(LernioSection section) {
  switch (section) {
    case LernioSection::sitePagesBlogs: return QStringLiteral("/blog/index.php");
    case LernioSection::sitePagesBadges: return QStringLiteral("/badges/view.php?type=1");
    case LernioSection::sitePagesTags: return QStringLiteral("/tag/search.php");
    // sitePagesAnnouncements also ends here, despite its name: it has no site path.
    default: return {};
  }
}

LernioPageState::LernioPageState(SchoolSessionController& controller, QObject* parent)
    : LernioPageState(controller, Stores{}, parent) {}

LernioPageState::LernioPageState(SchoolSessionController& controller, Stores stores, QObject* parent)
    : QObject(parent), controller_(&controller), stores_(stores) {
  // Recorded before connecting, so a changed signal for the same account is ignored by
  // followAccount.
  state_.courseOwner = controller.userId();
  connect(&controller, &SchoolSessionController::changed, this, &LernioPageState::followAccount);
  if (stores_.courseDisplay) stores_.courseDisplay->bindCourseDisplayOwner(ownerOf(state_.courseOwner));
}

bool LernioPageState::noteInnerRoutes(bool hasPushed, bool popup) {
  if (hasPushed == state_.hasPushedPage && popup == state_.popupOpen) return false;
  // Compared before update() overwrites the old flag. Going from (pushed, no popup) to (pushed,
  // popup) emits changed() but returns false.
  const bool pushedChanged = hasPushed != state_.hasPushedPage;
  update([hasPushed, popup](State& state) {
    state.hasPushedPage = hasPushed;
    state.popupOpen = popup;
  });
  return pushedChanged;
}

void LernioPageState::noteSectionPagePopped() {
  // When the section is already the dashboard, a pop of the section page has nothing left to
  // reset.
  if (!mounted_ || state_.section == LernioSection::dashboard) return;
  update([](State& state) {
    state.section = LernioSection::dashboard;
    state.selectedCourse.reset();
    state.courseSections.clear();
  });
}

// Emits even if the change altered nothing, so callers that want no needless rebuild compare
// first.
void LernioPageState::update(const std::function<void(State&)>& change) {
  change(state_);
  emit changed();
}

void LernioPageState::followAccount() {
  if (!controller_) return;
  const QString account = controller_->userId();
  // The controller's signal also fires with the user id unchanged; going on then would close
  // overlays and drop the open course.
  if (account == state_.courseOwner) return;
  state_.courseOwner = account;
  if (stores_.courseDisplay) stores_.courseDisplay->bindCourseDisplayOwner(ownerOf(account));
  dismissLernioOverlays(*this);
  // After unmount the owner and the store binding still follow the account, but the rest stays as
  // it was and no changed() is emitted.
  if (!mounted_) return;
  update([](State& state) {
    state.selectedCourse.reset();
    state.courseSections.clear();
    state.courseContentsError.reset();
    state.courseContentsLoading = false;
  });
}

void selectLernioSection(LernioPageState& page, LernioSection section, Navigator* popRouteOf) {
  if (popRouteOf) popRouteOf->pop();
  dismissLernioOverlays(page);
  // Choosing the current section still closes the drawer and overlays above, but causes no
  // rebuild. The selected course is left untouched either way.
  if (page.state().section == section) return;
  page.update([section](LernioPageState::State& state) { state.section = section; });
}

QCoro::Task<void> refreshCurrentSection(LernioPageState& page) {
  const LernioSection section = page.state().section;
  switch (section) {
    case LernioSection::dashboard:
      if (SchoolSessionController* controller = page.controller()) return controller->refreshTimeline();
      break;
    case LernioSection::myCourses: return refreshLernioPage(page);
    case LernioSection::sitePagesBlogs:
    case LernioSection::sitePagesBadges:
    case LernioSection::sitePagesTags:
      // A section's first reload creates its counter at 0 and raises it to 1. Separate counters
      // keep one site page's reload apart from the others.
      page.update([section](LernioPageState::State& state) { ++state.sitePageReloads[section]; });
      break;
    case LernioSection::sitePagesAnnouncements: break;
  }
  // This function is no coroutine itself, so branches with nothing to await need a task that is
  // already finished.
  return []() -> QCoro::Task<void> { co_return; }();
}

void loadDashboardFilters(LernioPageState& page) {
  const LernioPageState::Stores& stores = page.stores();
  std::optional<QString> filterText;
  std::optional<QString> orderText;
  // Active habits exclude the preferences entirely: a missing or non-text habit does not fall back
  // to them.
  if (stores.habits && stores.habits->isActive()) {
    const Json filter = stores.habits->habitValue(kDateFilterKey, Json("all"));
    const Json order = stores.habits->habitValue(kSortModeKey, Json("byDates"));
    if (filter.is_string()) filterText = QString::fromStdString(filter.get<std::string>());
    if (order.is_string()) orderText = QString::fromStdString(order.get<std::string>());
  } else if (stores.preferences) {
    // A preferences file that does not read leaves the choices as they are.
    try {
      // If the second read throws, a filter text already obtained here is still used.
      filterText = missingIfOtherType([&] { return stores.preferences->readText(kDateFilterKey); });
      orderText = missingIfOtherType([&] { return stores.preferences->readText(kSortModeKey); });
    } catch (const std::exception&) {
    }
  }
  const std::optional<TimelineDateFilter> filter = filterText ? timelineDateFilterNamed(*filterText) : std::nullopt;
  const std::optional<TimelineSortMode> order = orderText ? timelineSortModeNamed(*orderText) : std::nullopt;
  if (!page.isMounted() || (!filter && !order)) return;
  // A choice that is missing or equal to the current one counts as no change: a stored filter
  // equal to the shown one with an unreadable order emits nothing.
  if ((!filter || *filter == page.state().dateFilter) && (!order || *order == page.state().sortMode)) return;
  page.update([filter, order](LernioPageState::State& state) {
    if (filter) state.dateFilter = *filter;
    if (order) state.sortMode = *order;
  });
}

namespace {

// The key and name are taken by value because the coroutine outlives the caller's arguments once
// it suspends.
QCoro::Task<void> storeDashboardChoice(QPointer<LernioPageState> page, QString key, QString name) {
  AccountHabitStore* habits = page->stores().habits;
  if (habits && habits->isActive()) {
    try {
      QCoro::Task<void> writing = habits->setHabit(key, Json(name.toStdString()));
      co_await std::move(writing);
    } catch (const std::exception&) {
    }
    co_return;
  }
  PreferencesStore* preferences = page->stores().preferences;
  if (!preferences) co_return;
  // Both names are read before the first await, since the page may be gone when the writes resume.
  const QString filterName = timelineDateFilterName(page->state().dateFilter);
  const QString orderName = timelineSortModeName(page->state().sortMode);
  try {
    // The writes run in sequence, so a failed filter write also skips the order write.
    QCoro::Task<void> writingFilter = preferences->setText(kDateFilterKey, filterName);
    co_await std::move(writingFilter);
    QCoro::Task<void> writingOrder = preferences->setText(kSortModeKey, orderName);
    co_await std::move(writingOrder);
  } catch (const std::exception&) {
  }
}

}  // namespace

QCoro::Task<void> changeDateFilter(LernioPageState& page, TimelineDateFilter filter) {
  if (page.state().dateFilter == filter) return []() -> QCoro::Task<void> { co_return; }();
  // The field must change before storing, because the preferences branch reads the names back from
  // the page state.
  page.update([filter](LernioPageState::State& state) { state.dateFilter = filter; });
  return storeDashboardChoice(QPointer<LernioPageState>(&page), kDateFilterKey, timelineDateFilterName(filter));
}

QCoro::Task<void> changeSortMode(LernioPageState& page, TimelineSortMode mode) {
  if (page.state().sortMode == mode) return []() -> QCoro::Task<void> { co_return; }();
  page.update([mode](LernioPageState::State& state) { state.sortMode = mode; });
  return storeDashboardChoice(QPointer<LernioPageState>(&page), kSortModeKey, timelineSortModeName(mode));
}

void dismissLernioOverlays(LernioPageState& page) {
  Navigator* navigator = page.innerNavigator();
  if (!navigator) return;
  // With root, section page and a dialog on the stack, only the dialog is popped; without a
  // section page, popping stops at the root.
  while (navigator->routes().size() > 1 && navigator->currentRoute()->name() != u"lernio-section") {
    // A refused pop ends the loop, which would otherwise never finish.
    if (!navigator->pop()) break;
  }
}

QCoro::Task<void> selectCourseWorkspace(LernioPageState& page, MoodleCourse course, Navigator* popRouteOf) {
  if (popRouteOf) popRouteOf->pop();
  dismissLernioOverlays(page);
  // Selection, loading flag and cleared contents change in one update, so no rebuild pairs the new
  // course with the old course's sections.
  page.update([&course](LernioPageState::State& state) {
    state.section = LernioSection::myCourses;
    state.coursesGroupExpanded = true;
    state.selectedCourse = course;
    state.courseContentsLoading = true;
    state.courseContentsError.reset();
    state.courseSections.clear();
  });
  return loadSelectedCourseContents(page, course.id);
}

QCoro::Task<void> loadSelectedCourseContents(LernioPageState& pageRef, qint64 courseId) {
  // The reference may dangle after the await, so later code goes through this guarded pointer.
  QPointer<LernioPageState> page(&pageRef);
  const QString account = page->state().courseOwner;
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
  // If course 7 is loading and the user picks 9, the result for 7 is dropped and the loading flag
  // stays for 9's own load. Two loads of the same course both apply, the later finisher winning.
  if (now.courseOwner != account || !now.selectedCourse || now.selectedCourse->id != courseId) co_return;
  page->update([&contents](LernioPageState::State& state) {
    if (contents) {
      state.courseSections = *contents;
    } else {
      // Also reached when the controller is gone, as no contents were fetched. Sections already
      // shown stay beside the error.
      state.courseContentsError = QStringLiteral("课程内容加载失败，请稍后重试。");
    }
    state.courseContentsLoading = false;
  });
}

QCoro::Task<void> refreshLernioPage(LernioPageState& page) {
  if (!page.state().selectedCourse) {
    if (SchoolSessionController* controller = page.controller()) return controller->loadEnrolledCourses();
    return []() -> QCoro::Task<void> { co_return; }();
  }
  // Unlike a new selection, a refresh keeps the current sections while loading.
  page.update([](LernioPageState::State& state) {
    state.courseContentsLoading = true;
    state.courseContentsError.reset();
  });
  return loadSelectedCourseContents(page, page.state().selectedCourse->id);
}

}  // namespace zota

#include "moc_lernio_page_state.cpp"
