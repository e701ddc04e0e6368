#include "app/assistant/agent/context/assistant_local_tools.h"

#include "app/accounts/session/school_session_controller.h"
#include "app/lernio/client/moodle_site_info.h"
#include "app/schedule/calendar/calendar_days.h"
#include "app/schedule/calendar/official_document_download.h"
#include "app/schedule/fixed_schedule_store.h"

#include <algorithm>

namespace zota {

AssistantLocalTools::AssistantLocalTools(SchoolSessionController* session, AssistantScreenContextRegistry* registry,
                                         FixedScheduleStore* fixedSchedule, const Clock& clock,
                                         const CalendarDayRule* dayRule)
    : session_(session),
      registry_(registry),
      fixedSchedule_(fixedSchedule),
      clock_(clock),
      dayRule_(dayRule),
      lernio_(session, clock) {}

FixedScheduleStore* AssistantLocalTools::fixedSchedule() const { return fixedSchedule_; }

SchoolSessionController* AssistantLocalTools::session() const { return session_.data(); }

void AssistantLocalTools::setCalendarDocumentNetwork(OfficialDocumentNetwork network, QString registryHost) {
  calendarNetwork_ = std::move(network);
  registryHost_ = std::move(registryHost);
  calendarDocuments_.reset();
}

OfficialCalendarDocuments& AssistantLocalTools::calendarDocuments() {
  if (!calendarDocuments_) {
    constexpr std::chrono::seconds timeToLive{600};
    QPointer<SchoolSessionController> session = session_;
    OfficialCalendarDocuments::SemesterProvider semester = [session]() -> std::optional<AcademicCalendarSemester> {
      const TimetableSnapshot* timetable = session ? session->timetable() : nullptr;
      if (!timetable) return std::nullopt;
      return semesterForTimetable(timetable);
    };
    OfficialDocumentNetwork network = calendarNetwork_ ? *calendarNetwork_ : officialDocumentNetwork();
    calendarDocuments_ = std::make_unique<OfficialCalendarDocuments>(std::move(network), timeToLive, std::move(semester),
                                                                     clock_, registryHost_);
  }
  return *calendarDocuments_;
}

AssistantLocalData AssistantLocalTools::localData() const {
  AssistantLocalData data;
  data.now = clock_.now();
  data.dayRule = dayRule_ ? dayRule_ : &academicCalendarDayRule();
  data.fixedScheduleVersion2 = fixedScheduleVersion2_;
  if (session_) {
    data.timetable = session_->timetable();
    data.enrolledCourses = session_->courses();
    data.timeline = session_->timeline();
    if (session_->portalProfile()) data.portalDepartment = session_->portalProfile()->departmentName;
  }
  if (fixedSchedule_) {
    data.fixedEntries = fixedSchedule_->entries();
    data.fixedRevision = fixedSchedule_->revision();
  }
  return data;
}

ScreenContextSnapshot AssistantLocalTools::onScreenItems() const {
  return registry_ ? collectOnScreenItems(*registry_) : ScreenContextSnapshot();
}

bool AssistantLocalTools::screensProvideMailItems() const { return registry_ && hasOnScreenItems(*registry_); }

ContextSourceFacts AssistantLocalTools::sourceFacts() const {
  const AssistantLocalData data = localData();
  const ScreenContextSnapshot screens = onScreenItems();
  ContextSourceFacts facts;
  std::shared_ptr<const MoodleSiteInfo> site;
  if (session_) {
    facts.signedIn = !session_->userId().trimmed().isEmpty();
    site = session_->moodleClient().siteInfo();
  }
  facts.academicProfile = buildAcademicProfile(data).has_value();
  facts.enrolledCourses = !data.enrolledCourses.isEmpty();
  facts.timetableCourses = data.timetable && !data.timetable->courses.isEmpty();
  facts.timetableMeetings = data.timetable && std::any_of(data.timetable->courses.begin(), data.timetable->courses.end(),
                                                          [](const TimetableCourse& c) { return !c.meetings.isEmpty(); });
  facts.timelineItems = !data.timeline.isEmpty();
  facts.timelineDueItems = std::any_of(data.timeline.begin(), data.timeline.end(),
                                       [](const LernioActivityItem& item) { return item.dueAt.has_value(); });
  facts.catalogReadable = site && supportsCapability(*site, MoodleNormalizedCapability::courseCatalogRead);
  facts.quizzesReadable = site && supportsCapability(*site, MoodleNormalizedCapability::quizRead);
  facts.fixedEntries = !data.fixedEntries.isEmpty();
  facts.mailRows = !screens.items.isEmpty();
  facts.mailProviders = screensProvideMailItems();
  facts.selectedMail = screens.selectedMail.has_value();
  facts.currentPage = screens.page.has_value();
  return facts;
}

QCoro::Task<QList<AssistantSnapshotMailSummary>> AssistantLocalTools::collectMailSummaries() const {
  return collectMailItemsForAssistant(registry_);
}

QCoro::Task<void> AssistantLocalTools::refreshTimetable() {
  QPointer<SchoolSessionController> session = session_;
  if (!session) co_return;
  QCoro::Task<void> load = session->loadTimetable(false);
  co_await std::move(load);
}

QCoro::Task<FixedScheduleLoadResult> AssistantLocalTools::fixedScheduleEntriesForTools() {
  QPointer<FixedScheduleStore> store = fixedSchedule_;
  if (!store) co_return FixedScheduleLoadResult{};
  QCoro::Task<FixedScheduleLoadResult> load = store->currentFixedScheduleResult();
  FixedScheduleLoadResult result = co_await std::move(load);
  co_return result;
}

QList<AssistantContextSource> contextSourcesWithLocalData(const AssistantLocalTools& tools) {
  return contextSourcesWithLocalData(tools.sourceFacts());
}

QList<AssistantContextSource> availableContextSources(const AssistantLocalTools& tools) {
  return availableContextSources(tools.sourceFacts());
}

}  // namespace zota
